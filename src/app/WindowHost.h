// What a window asks of the launcher. The windows never reach each other; every flow that
// crosses windows (the game start, the way back, hiding and showing, the window order) runs in
// the launcher, which owns them all.
#pragma once

#include <optional>
#include <string>

#include "platform/Types.h"

namespace hxz::app {

class WindowHost {
public:
    // The login page booted the game. takeOver: the game window takes the game address over
    // and the login screen goes; bootPage: the address is the boot page, whose zone titles the
    // game window and whose server name is asked for.
    struct GameStart {
        std::string gameUrl;
        std::string zone;
        bool takeOver = false;
        bool bootPage = false;
    };
    virtual void StartGame(const GameStart& start) = 0;
    // The game page went back to the login page.
    virtual void BackToLogin() = 0;
    // The game page booted a zone: its server name is asked for.
    virtual void AskServerName() = 0;
    // A client command named the player: the tray's hint and the application's title.
    virtual void ShowPlayer(const std::string& label) = 0;

    // Commands of the menus, the tray, the title buttons and the keys.
    virtual void ToggleShown() = 0;
    virtual void Reload() = 0;
    virtual void ReloadLoginPage() = 0;
    virtual void OpenCacheDialog() = 0;
    virtual void OpenHosts() = 0;
    // Asks whether to quit while the game runs; OK ends the program.
    virtual void AskQuit() = 0;
    // A close button of the login or game window: hides or asks to quit, as the build says.
    virtual void CloseClicked() = 0;

    // The background and login windows stay together, the background below.
    virtual void ArrangeWindows() = 0;
    // Puts the login window on the background window's corner (force: also when it is there).
    virtual void PlaceLoginOnBackground(bool force) = 0;
    // The background window showed: the login window comes over it.
    virtual void BackgroundShown() = 0;
    // The size of the background picture (zero before it loaded).
    virtual platform::Size BackgroundPictureSize() const = 0;

    // The login page's load came to its watchdog's first decision: the page shows, or it is
    // loaded again because it stalled.
    virtual void LoginLoadDecided() = 0;

    // The update check, started when the login window first shows.
    virtual void StartUpdateCheck(bool autoUpdate) = 0;
    // The progress window: the login window is disabled while it asks, the version label
    // follows the program version, and the window is centred over the login window.
    virtual void EnableLogin(bool enabled) = 0;
    virtual void ShowProgramVersion() = 0;
    // Nothing without a login window.
    virtual std::optional<platform::Rect> LoginBounds() const = 0;

    // The login window is open; open and showing.
    virtual bool LoginOpen() const = 0;
    virtual bool LoginShowing() const = 0;
    // The start-up reports that go with the login window.
    virtual void StartAdReport() = 0;

    // The cache dialog's maintenance words.
    virtual bool GameShowing() const = 0;
    virtual void SetGameBounds(const platform::Rect& bounds) = 0;
    virtual void SavePageSources() = 0;
    virtual void ToggleDebugKeys() = 0;

protected:
    ~WindowHost() = default;
};

}  // namespace hxz::app
