// The game window: the borderless frame that hosts the game page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/FormWindow.h"
#include "game/GameFrame.h"
#include "platform/Controls.h"
#include "platform/Types.h"

namespace hxz::game {

class Tkplgamefrm : public app::FormWindow {
public:
    explicit Tkplgamefrm(app::Launcher& launcher);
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

    std::string GameUrl;
    Edges TitleZone;
    bool FixedSizeMode = false;
    bool WindowPlaced = false;

private:
    void CreateControls();
    // The seam's hit test: sizing edges and corners of the normal, freely sized window.
    HitArea FrameHitTest(int x, int y) const;
    void LoadButtonSkin(platform::ImageButton& button, const std::string& name);
    // The screen's work-area height (the seam reports the screen).
    int WorkHeight() const;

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
