// The game window: the borderless frame that hosts the game page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/FormWindow.h"
#include "companions/Companions.h"
#include "game/GameFrame.h"
#include "game/GameSession.h"
#include "platform/Controls.h"
#include "platform/Types.h"

namespace hxz::game {

class Tkplgamefrm : public app::FormWindow {
public:
    // shareWith: the browser whose web process the game page shares (none: a process of its
    // own).
    Tkplgamefrm(app::Context& context, app::WindowHost& host, GameSession& session,
                const companions::CompanionState& companions, platform::WebBrowser* shareWith);
    ~Tkplgamefrm() override;

    // Frame.
    void FormCreate();
    void FormShow();
    void FormResize();
    // Saves the normal geometry of a placed window (never the maximised one).
    void SaveGeometry();
    void FormClose();
    void FormMouseDown(int button, int x, int y);
    void ArrangeChrome();
    void PlaceWindow(bool useSaved);
    void FocusGamePage();
    void smgbtnmaxClick();
    void smgbtnhuifuClick();
    void smgbtnminClick();
    void smgbtntuopanClick();
    void smgbtncloseClick();
    // A mouse button released on the menu button at point at of the button, with the
    // pointer at cursor on the screen.
    void smgbtnmenuMouseUp(int button, platform::Point at, platform::Point cursor);
    // The system's own minimise, maximise or restore request; false keeps the system's own
    // handling from running.
    bool FormSystemCommand(platform::SystemCommand command);
    // Where the system's own maximise puts the window.
    platform::Rect MaximizedBounds() const;
    void mniNresetwinClick();
    bool Maximised() const;

    // Game page.
    void OpenGamePage(const std::string& url);
    // The game session, written here only.
    const GameSession& Session() const { return session_; }
    void SetGameAddress(const std::string& url) { session_.address_ = url; }
    void SetZone(const std::string& zone) { session_.zone_ = zone; }
    void SetRunning(bool running) { session_.running_ = running; }
    void ToggleDebugKeys() { session_.debugKeys_ = !session_.debugKeys_; }
    void wbrwsrwth_gameBeforeNavigate2(const std::string& url, bool& cancel);
    void wbrwsrwth_gameNewWindow3(const std::string& url, bool& cancel);
    // Sets the window caption and the title label to the same text.
    void SetTitles(const std::string& title);
    // Titles for zone (not empty); player is set for a title from a client command.
    void SetZoneTitles(const std::string& zone, const std::optional<std::string>& player);

    // The application-wide message filter, installed by start-up once all windows exist.
    platform::FilterDecision ApplicationMessageFilter(const platform::QueuedMessage& message);

    platform::WebBrowser& wbrwsrwth_game() const { return *wbrwsrwth_game_; }
    platform::Label& stlbr_title() const { return *stlbr_title_; }
    platform::ImageButton& titleimage() const { return *titleimage_; }
    platform::ImageButton& smgbtnmenu() const { return *smgbtnmenu_; }
    platform::ImageButton& smgbtntuopan() const { return *smgbtntuopan_; }
    platform::ImageButton& smgbtnmin() const { return *smgbtnmin_; }
    platform::ImageButton& smgbtnmax() const { return *smgbtnmax_; }
    platform::ImageButton& smgbtnhuifu() const { return *smgbtnhuifu_; }
    platform::ImageButton& smgbtnclose() const { return *smgbtnclose_; }
    platform::PopupMenu& pm1() const { return *pm1_; }

    Edges TitleZone;
    bool FixedSizeMode = false;
    bool WindowPlaced = false;

private:
    void CreateControls(platform::WebBrowser* shareWith);
    // The seam's hit test: sizing edges and corners of the normal, freely sized window.
    HitArea FrameHitTest(int x, int y) const;
    void LoadButtonSkin(platform::ImageButton& button, const std::string& name);
    // The screen's work-area height (the seam reports the screen).
    int WorkHeight() const;

    GameSession& session_;
    const companions::CompanionState& companions_;
    std::unique_ptr<platform::ImageButton> titleimage_;
    std::unique_ptr<platform::Label> stlbr_title_;
    std::unique_ptr<platform::ImageButton> smgbtnmenu_;
    std::unique_ptr<platform::ImageButton> smgbtntuopan_;
    std::unique_ptr<platform::ImageButton> smgbtnmin_;
    std::unique_ptr<platform::ImageButton> smgbtnmax_;
    std::unique_ptr<platform::ImageButton> smgbtnhuifu_;
    std::unique_ptr<platform::ImageButton> smgbtnclose_;
    std::unique_ptr<platform::WebBrowser> wbrwsrwth_game_;
    std::unique_ptr<platform::PopupMenu> pm1_;
};

}  // namespace hxz::game
