// The login window: the skinned window with the platform's login page, its load watchdog,
// its buttons, the tray icon and its menu.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/FormWindow.h"
#include "companions/Companions.h"
#include "config/LauncherSettings.h"
#include "login/GameBoot.h"
#include "login/LoginWatchdog.h"
#include "platform/Controls.h"
#include "platform/Types.h"
#include "platform/Ui.h"
#include "update/UpdateShared.h"

namespace hxz::login {

class Tkplloginfrm : public app::FormWindow {
public:
    // update: the worker's shared state, nothing without a worker.
    Tkplloginfrm(app::Context& context, app::WindowHost& host,
                 companions::CompanionState& companions, const update::UpdateShared* update);
    ~Tkplloginfrm() override;

    // Construction: FormCreate runs once the launcher holds the window, as construction's last
    // step (it arranges the launcher's windows, this one among them).
    void FinishConstruction();
    void FormCreate();

    // Page loading and the watchdog.
    void FormShow();
    void LoginWeb(const std::string& address);
    void tmr1Timer();
    void wbrwsrwth1DownloadBegin();
    void wbrwsrwth1DownloadComplete();
    void wbrwsrwth1StatusTextChange(const std::string& text);
    void wbrwsrwth1NavigateError(const std::string& url, std::int32_t status, bool& cancel);
    void wbrwsrwth1DocumentComplete(const std::string& url, bool topLevel);
    void wbrwsrwth1BeforeNavigate2(const std::string& url, bool topLevel, bool& cancel);
    void wbrwsrwth1NewWindow3(const std::string& url, bool& cancel);
    // The hidden Flash check browser (FlashCheck.h).
    void wbrwsrwthcheckflashverBeforeNavigate2(const std::string& url, bool& cancel);

    // Navigation interception and game start.
    // Hands a desktop-client boot address to the updater program and closes the launcher.
    void StartAirClient(const std::string& url);
    void ReadLoginPageElement();

    // Commands, tray and window order.
    void smgbtnmainwebClick();
    void smgbtnchongzhiClick();
    void smgbtnbbsClick();
    void smgbtnkefuClick();
    void smgother1Click();
    void smgbtnminiClick();
    void smgbtncloseClick();
    void mniNreloadwebClick();
    // Logs the reload and loads the login page again (the reload command and F5).
    void ReloadLoginPage();
    void mniNShowHideClick();
    void mniNclearClick();
    void mniHOSTS1Click();
    void NcloseClick();
    void trycn1DblClick();
    void FormActivate();
    void FormMove();
    void FormClose();
    void FormMouseDown(int button, int x, int y);
    void ConfirmQuit();

    // The application-wide exception handler: drops every error without a trace.
    void SwallowException(std::exception_ptr error);
    // The window is showing and target is its login browser or lies inside it.
    bool IsLoginBrowserWindow(platform::NativeWindow target) const;

    platform::WebBrowser& wbrwsrwth1() const { return *wbrwsrwth1_; }
    platform::WebBrowser& wbrwsrwthcheckflashver() const { return *wbrwsrwthcheckflashver_; }
    platform::Label& lblVer() const { return *lblVer_; }
    platform::ImageButton& smgbtnclose() const { return *smgbtnclose_; }
    platform::ImageButton& smgbtnmini() const { return *smgbtnmini_; }
    platform::ImageButton& smgbtnmainweb() const { return *smgbtnmainweb_; }
    platform::ImageButton& smgbtnkefu() const { return *smgbtnkefu_; }
    platform::ImageButton& smgbtnbbs() const { return *smgbtnbbs_; }
    platform::ImageButton& smgbtnchongzhi() const { return *smgbtnchongzhi_; }
    platform::ImageButton& smgbtnother() const { return *smgbtnother_; }
    platform::TrayIcon& trycn1() const { return *trycn1_; }
    platform::PopupMenu& pm1() const { return *pm1_; }
    platform::Timer& tmr1() const { return *tmr1_; }

    const config::SettingsState& Settings() const { return settings_; }

    // The page load's watchdog, fed here and applied by tmr1Timer.
    const LoginWatchdog& Watchdog() const { return watchdog_; }
    platform::Rect LoginBrowserBounds;

    bool AccountReadPending = false;
    std::string AccountText;
    // The Flash prompt is open.
    bool MessageBoxShowing = false;
    // A desktop-client boot address went to the updater program; it never happens twice.
    bool AirClientStarted = false;

    // Menu item indexes of pm1.
    int mniNreloadweb = -1;
    int mniNShowHide = -1;
    int mniNclear = -1;
    int mniHOSTS1 = -1;
    int Nclose = -1;

private:
    void CreateControls();
    void StartGame(const std::string& url, const LoginNavigation& nav, bool& cancel);
    void LoadButtonSkin(platform::ImageButton& button, const char* pressed, const char* hover,
                        const char* normal);
    void OpenInBrowser(const std::string& parameters);
    std::uint32_t Now() const;
    update::UpdateState WorkerState() const;

    std::unique_ptr<platform::Label> lblVer_;
    std::unique_ptr<platform::ImageButton> smgbtnmini_;
    std::unique_ptr<platform::ImageButton> smgbtnclose_;
    std::unique_ptr<platform::ImageButton> smgbtnkefu_;
    std::unique_ptr<platform::ImageButton> smgbtnother_;
    std::unique_ptr<platform::ImageButton> smgbtnmainweb_;
    std::unique_ptr<platform::ImageButton> smgbtnchongzhi_;
    std::unique_ptr<platform::ImageButton> smgbtnbbs_;
    std::unique_ptr<platform::WebBrowser> wbrwsrwth1_;
    std::unique_ptr<platform::WebBrowser> wbrwsrwthcheckflashver_;
    std::unique_ptr<platform::PopupMenu> pm1_;
    std::unique_ptr<platform::TrayIcon> trycn1_;
    std::unique_ptr<platform::Timer> tmr1_;
    config::SettingsState settings_;
    companions::CompanionState& companions_;
    const update::UpdateShared* update_;
    bool shownOnce_ = false;
    LoginWatchdog watchdog_;
};

}  // namespace hxz::login
