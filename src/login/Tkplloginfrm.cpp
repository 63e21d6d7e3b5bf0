#include "login/Tkplloginfrm.h"

#include <algorithm>

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "app/Text.h"
#include "cache/CacheCleaning.h"
#include "cache/Tclearfrm.h"
#include "companions/Companions.h"
#include "config/LayoutConfiguration.h"
#include "game/GamePage.h"
#include "game/Tkplgamefrm.h"
#include "login/FlashCheck.h"
#include "login/MachineIdentity.h"
#include "login/TDLGBG.h"
#include "report/TGetServerInfo.h"
#include "report/TSendAdInfo.h"
#include "update/TThreadUpdateSelf.h"
#include "update/Tcheckupdate.h"

namespace hxz::login {

using app::Format;
using platform::Rect;

namespace {

// Elapsed milliseconds from then to now on the wrapping 32-bit tick; negative while then
// still lies in the future.
std::int32_t Elapsed(std::uint32_t now, std::uint32_t then) {
    return static_cast<std::int32_t>(now - then);
}

std::string Num(std::int64_t v) {
    return std::to_string(v);
}

}  // namespace

Tkplloginfrm::Tkplloginfrm(app::Launcher& launcher)
    : FormWindow(launcher, {"Tkplloginfrm", "kplloginfrm", {0, 0, 956, 611}, true}) {
    CreateControls();
    // An error escaping construction is shown in the standard error box; the window exists.
    launcher.platform.app.Dispatch([this] { FormCreate(); });
}

Tkplloginfrm::~Tkplloginfrm() {
    if (tmr1_) {
        tmr1_->SetEnabled(false);
    }
}

void Tkplloginfrm::CreateControls() {
    platform::Application& app = launcher_.platform.app;
    form_->SetColor(platform::kFuchsia, true);

    lblVer_ = form_->CreateLabel({760, 163, 66, 12}, {"宋体", -12, 3099227});
    lblVer_->SetCaption(std::string("ver:") + app::ProgramVersionText());
    smgbtnmini_ = form_->CreateImageButton({838, 161, 20, 20});
    smgbtnclose_ = form_->CreateImageButton({866, 161, 20, 20});
    smgbtnkefu_ = form_->CreateImageButton({258, 156, 78, 34});
    smgbtnother_ = form_->CreateImageButton({320, 116, 78, 34});
    smgbtnmainweb_ = form_->CreateImageButton({396, 156, 78, 34});
    smgbtnchongzhi_ = form_->CreateImageButton({533, 156, 78, 34});
    smgbtnbbs_ = form_->CreateImageButton({665, 156, 78, 34});
    wbrwsrwth1_ = form_->CreateWebBrowser({258, 205, 672, 384});
    // Loads its page at start-up beside the login page: one web process serves both.
    wbrwsrwthcheckflashver_ = form_->CreateWebBrowserSharing({128, 316, 97, 111}, *wbrwsrwth1_);
    wbrwsrwthcheckflashver_->onBeforeNavigate = [this](const std::string& url, bool, bool& cancel) {
        wbrwsrwthcheckflashverBeforeNavigate2(url, cancel);
    };

    smgbtnmini_->onClick = [this] { smgbtnminiClick(); };
    smgbtnclose_->onClick = [this] { smgbtncloseClick(); };
    smgbtnkefu_->onClick = [this] { smgbtnkefuClick(); };
    smgbtnother_->onClick = [this] { smgother1Click(); };
    smgbtnmainweb_->onClick = [this] { smgbtnmainwebClick(); };
    smgbtnchongzhi_->onClick = [this] { smgbtnchongzhiClick(); };
    smgbtnbbs_->onClick = [this] { smgbtnbbsClick(); };

    platform::WebBrowser& web = *wbrwsrwth1_;
    web.onDownloadBegin = [this] { wbrwsrwth1DownloadBegin(); };
    web.onDownloadComplete = [this] { wbrwsrwth1DownloadComplete(); };
    web.onStatusTextChange = [this](const std::string& text) { wbrwsrwth1StatusTextChange(text); };
    web.onNavigateError = [this](const std::string& url, bool,
                                 const platform::NavigationError& error, bool& cancel) {
        wbrwsrwth1NavigateError(url, error.status, cancel);
    };
    web.onDocumentComplete = [this](const std::string& url, bool topLevel) {
        wbrwsrwth1DocumentComplete(url, topLevel);
    };
    web.onBeforeNavigate = [this](const std::string& url, bool topLevel, bool& cancel) {
        wbrwsrwth1BeforeNavigate2(url, topLevel, cancel);
    };
    web.onNewWindow = [this](const std::string& url, bool& cancel) {
        wbrwsrwth1NewWindow3(url, cancel);
    };

    pm1_ = app.CreatePopupMenu();
    // The design captions are the UI texts; construction sets them again from there.
    mniNreloadweb =
        pm1_->AddItem(app::ui::MenuReloadCaption, "F5", [this] { mniNreloadwebClick(); });
    mniNShowHide =
        pm1_->AddItem(app::ui::MenuShowHideCaption, "F9", [this] { mniNShowHideClick(); });
    mniNclear = pm1_->AddItem(app::ui::MenuClearCacheCaption, "", [this] { mniNclearClick(); });
    mniHOSTS1 = pm1_->AddItem(app::ui::MenuHostsCaption, "", [this] { mniHOSTS1Click(); });
    pm1_->AddSeparator();
    Nclose = pm1_->AddItem(app::ui::MenuQuitCaption, "", [this] { NcloseClick(); });

    trycn1_ = app.CreateTrayIcon();
    trycn1_->SetPopupMenu(pm1_.get());
    trycn1_->onDoubleClick = [this] { trycn1DblClick(); };
    trycn1_->SetVisible(true);

    tmr1_ = app.CreateTimer([this] { tmr1Timer(); });
    tmr1_->SetInterval(200);
    tmr1_->SetEnabled(false);

    platform::FormEvents& e = form_->events;
    e.onShow = [this] { FormShow(); };
    e.onActivate = [this] { FormActivate(); };
    e.onMove = [this] { FormMove(); };
    e.onClose = [this] { FormClose(); };
    e.onMouseDown = [this](int button, int x, int y) { FormMouseDown(button, x, y); };
}

// --- Construction -------------------------------------------------------------------------

void Tkplloginfrm::LoadButtonSkin(platform::ImageButton& button, const char* pressed,
                                  const char* hover, const char* normal) {
    const platform::Resources& resources = launcher_.platform.resources;
    using Picture = platform::ImageButton::Picture;
    for (auto [name, which] :
         {std::pair{pressed, Picture::Pressed}, std::pair{hover, Picture::Hover},
          std::pair{normal, Picture::Normal}}) {
        if (auto bytes = resources.Find(name)) {
            button.SetPicture(which, *bytes);
        }
    }
    button.Repaint();
    button.SetAutoSize(true);
}

void Tkplloginfrm::FormCreate() {
    app::Launcher& l = launcher_;
    const app::BuildProfile& profile = launcher_.profile;
    try {
        config::ChooseDataFolder(l);
        config::ResolveDataFolder(l);
    } catch (...) {
    }
    try {
        l.MacText = CollectMacText(l.platform.machine, l.platform.sys);
    } catch (...) {
        l.MacText.clear();
    }
    if (l.loginScreen.BackgroundWidth > 0 && l.loginScreen.BackgroundHeight > 0) {
        Rect b = form_->Bounds();
        b.width = l.loginScreen.BackgroundWidth;
        b.height = l.loginScreen.BackgroundHeight;
        form_->SetBounds(b);
    }
    Log(Format("app param:(%s):(%s)", {l.DataFolder, l.MacText}));
    try {
        config::LoadLayoutConfiguration(
            l.platform.resources, {*wbrwsrwth1_, *lblVer_, *smgbtnclose_, *smgbtnmini_}, l.log);
        LoadButtonSkin(*smgbtnclose_, "closedown", "closeover", "closeup");
        LoadButtonSkin(*smgbtnmini_, "minidown", "miniover", "miniup");
    } catch (...) {
    }
    for (platform::ImageButton* link : {smgbtnmainweb_.get(), smgbtnkefu_.get(), smgbtnbbs_.get(),
                                        smgbtnchongzhi_.get(), smgbtnother_.get()}) {
        link->SetVisible(false);
    }
    config::LoadLauncherSettings(l, settings_);
    report::StartSendAdInfo(l);

    LoginBrowserBounds = wbrwsrwth1_->Bounds();
    Log(Format("back web window size:%d,%d,%d,%d",
               {Num(LoginBrowserBounds.left), Num(LoginBrowserBounds.top),
                Num(LoginBrowserBounds.width), Num(LoginBrowserBounds.height)}));
    form_->SetDoubleBuffered(true);
    wbrwsrwth1_->SetDoubleBuffered(true);

    companions::PrepareCompanions(l);

    if (!config::ProgramFolderHolds(l, profile.UpdaterExeName) &&
        !config::ProgramFolderHolds(l, "hxzhelper.exe") && !l.values.LoginPageUrl.empty()) {
        app::CreateDesktopShortcut(l.platform.sys, l.platform.sys.ProgramPath(), "",
                                   profile.AppTitleFormat + ".lnk", profile.AppTitleFormat);
    } else if (profile.ClientKind == app::GameClient::DesktopClient && l.values.UseDataFolder) {
        companions::ExtractUpdaterMovie(l);
    }
    config::ApplyDesktopClientSettings(l);
    if (profile.ClientKind == app::GameClient::LauncherWindow) {
        companions::StartCompanionServer(l);
    }
    LoadAttempts = 0;

    pm1_->SetItemCaption(mniNreloadweb, app::ui::MenuReloadCaption);
    pm1_->SetItemCaption(mniNShowHide, app::ui::MenuShowHideCaption);
    pm1_->SetItemCaption(mniNclear, app::ui::MenuClearCacheCaption);
    pm1_->SetItemCaption(mniHOSTS1, app::ui::MenuHostsCaption);
    pm1_->SetItemCaption(Nclose, app::ui::MenuQuitCaption);

    StartFlashCheck(*wbrwsrwthcheckflashver_, profile);
    ArrangeLauncherWindows();
}

void Tkplloginfrm::wbrwsrwthcheckflashverBeforeNavigate2(const std::string& url, bool& cancel) {
    CheckBrowserBeforeNavigate(launcher_, *this, url, cancel);
}

// --- Page loading and the watchdog ---------------------------------------------------------

std::uint32_t Tkplloginfrm::Now() const {
    return launcher_.platform.sys.TickCount();
}

update::UpdateState Tkplloginfrm::WorkerState() const {
    return launcher_.update.Worker() ? launcher_.update.Shared().State.load()
                                     : update::UpdateState::UpToDate;
}

void Tkplloginfrm::FormShow() {
    app::Launcher& l = launcher_;
    if (!l.loginScreen.LoginShownOnce) {
        try {
            wbrwsrwth1_->SetHostUi({false, false, false, false});
        } catch (...) {
        }
        try {
            form_->SetBounds(platform::CentreOver(form_->Bounds(), l.platform.app.Screen(),
                                                  platform::Rounding::HalfToEven));
        } catch (...) {
        }
        try {
            if (l.start.AutoUpdate) {
                Log("UpdateSelfThread.Start");
                l.update.StartWorker();
            } else if (l.update.Worker()) {
                l.update.Shared().MarkUpdatingOff();
            }
        } catch (...) {
        }
        l.loginScreen.LoginShownOnce = true;
        try {
            lblVer_->SetCaption("ver:" + l.update.ProgramVersion());
        } catch (...) {
        }
        try {
            wbrwsrwth1_->SetSilent(true);
        } catch (...) {
        }
        try {
            Log("call LoginWeb:" + l.values.LoginPageUrl);
        } catch (...) {
        }
        l.game.Running = false;
        LoginWeb(l.values.LoginPageUrl);
    }
    ArrangeLauncherWindows();
    // Placed by this window itself (centred on the first showing): back onto the background
    // window's corner, as a move by anyone else is.
    FormMove();
}

void Tkplloginfrm::LoginWeb(const std::string& address) {
    try {
        Log("LoginWeb:" + address);
        DownloadCompleteCount = 0;
        LastActivityTick = Now();
        LoadAttempts = LoadAttempts + 1;
        if (LoadState != PageLoad::Loaded) {
            LoadState = PageLoad::Loading;
        }
        Log("timer check start");
        tmr1_->SetEnabled(true);
        wbrwsrwth1_->Navigate(address);
        try {
            wbrwsrwth1_->SetSilent(true);
        } catch (...) {
        }
    } catch (...) {
        // Loading is watched by the timer; nothing here may stop the caller.
    }
}

void Tkplloginfrm::tmr1Timer() {
    try {
        app::Launcher& l = launcher_;
        const std::uint32_t now = Now();
        if (LoadState == PageLoad::Loaded) {
            if (!l.loginScreen.LoadedSinceTick) {
                l.loginScreen.LoadedSinceTick = now;
            }
            const update::UpdateState state = WorkerState();
            if ((state == update::UpdateState::Starting ||
                 state == update::UpdateState::Fetching) &&
                Elapsed(now, *l.loginScreen.LoadedSinceTick) <= 200) {
                if (!l.loginScreen.WaitUpdateLogged) {
                    l.loginScreen.WaitUpdateLogged = true;
                    Log("timer check login DownloadOk,wait update ver info!");
                }
                return;
            }
            Log("timer check stop");
            tmr1_->SetEnabled(false);
            Log(Format("timer check login DownloadOk(show_web):state===============%d",
                       {Num(static_cast<std::int32_t>(state))}));
            Rect b = wbrwsrwth1_->Bounds();
            b.width = LoginBrowserBounds.width;
            wbrwsrwth1_->SetBounds(b);
            b.left = LoginBrowserBounds.left;
            wbrwsrwth1_->SetBounds(b);
            b.height = LoginBrowserBounds.height;
            wbrwsrwth1_->SetBounds(b);
            b.top = LoginBrowserBounds.top;
            wbrwsrwth1_->SetBounds(b);
            const Rect placed = wbrwsrwth1_->Bounds();
            Log(Format("web window size:%d,%d,%d,%d",
                       {Num(placed.left), Num(placed.top), Num(placed.width), Num(placed.height)}));
            return;
        }
        l.loginScreen.LoadedSinceTick.reset();
        if (Elapsed(now, LastActivityTick) > 500 && DownloadCompleteCount >= 1 &&
            LoadState != PageLoad::Failed) {
            LoadState = PageLoad::Loaded;
            Log("timer check login DownloadComplete set load ok(500)!!!****");
            return;
        }
        if (Elapsed(now, LastActivityTick) > 3000 + 1000 * LoadAttempts) {
            Log("timer check login do:Refresh");
            LastActivityTick = now;
            LoadAttempts = std::min(LoadAttempts + 1, 20);
            LoadState = PageLoad::Loading;
            DownloadCompleteCount = 0;
            wbrwsrwth1_->Refresh();
        }
    } catch (...) {
        // The watchdog keeps running whatever one tick met.
    }
}

void Tkplloginfrm::wbrwsrwth1DownloadBegin() {
    Log("login DownloadBegin");
}

void Tkplloginfrm::wbrwsrwth1DownloadComplete() {
    LastActivityTick = Now() + 1000;
    DownloadCompleteCount = DownloadCompleteCount + 1;
    Log("login DownloadComplete==" + Num(DownloadCompleteCount));
}

void Tkplloginfrm::wbrwsrwth1StatusTextChange(const std::string& text) {
    if (text.empty()) {
        return;
    }
    LastActivityTick = Now() + 1000;
    Log(Format("login url StatusText:%s", {text}));
}

void Tkplloginfrm::wbrwsrwth1NavigateError(const std::string& url, std::int32_t status,
                                           bool& /*cancel*/) {
    tmr1_->SetEnabled(true);
    LoadState = PageLoad::Failed;
    DownloadCompleteCount = 0;
    Log(Format("login url(%s) error:%d", {url, Num(status)}));
    StartAirClient(url);
}

void Tkplloginfrm::wbrwsrwth1DocumentComplete(const std::string& url, bool topLevel) {
    try {
        const int readyState = wbrwsrwth1_->ReadyState();
        if (readyState == 4) {
            Log(Format("login DownloadOk[%d,%d]",
                       {Num(readyState), Num(static_cast<std::int32_t>(LoadState))}));
            if (LoadState != PageLoad::Failed) {
                LoadState = PageLoad::Loaded;
                // The watchdog decides at once instead of on its next tick.
                if (tmr1_->Enabled()) {
                    tmr1Timer();
                }
            }
        }
        if (AccountReadPending && LoadState == PageLoad::Loaded &&
            (topLevel || !wbrwsrwth1_->Busy())) {
            ReadLoginPageElement();
        }
        StartAirClient(url);
    } catch (...) {
    }
}

void Tkplloginfrm::wbrwsrwth1BeforeNavigate2(const std::string& url, bool /*topLevel*/,
                                             bool& cancel) {
    cancel = false;
    const platform::Rect web = wbrwsrwth1_->Bounds();
    Log(Format("login before navigate:%s", {url}));
    Log(Format("web window size:%d,%d,%d,%d",
               {Num(web.left), Num(web.top), Num(web.width), Num(web.height)}));
    app::Launcher& l = launcher_;
    try {
        l.platform.sys.DebugOutput(url);
        if (AccountReadPending) {
            AccountReadPending = false;
            ReadLoginPageElement();
        }
        const app::BuildProfile& profile = launcher_.profile;
        const LoginNavigation nav = ClassifyLoginNavigation(url, profile);
        switch (nav.kind) {
            case LoginNavigation::Kind::GameBoot:
                StartGame(url, nav, cancel);
                break;
            case LoginNavigation::Kind::DesktopClientBoot:
                cancel = true;
                StartAirClient(url);
                break;
            case LoginNavigation::Kind::LoginPage:
                Log(Format("login get account:%s", {url}));
                AccountReadPending = true;
                break;
            case LoginNavigation::Kind::Other:
                Log(Format("login jumpurl:%s", {url}));
                break;
        }
    } catch (const std::exception& error) {
        Log(Format("login jumpurl:%s [error:%s]", {url, error.what()}));
    } catch (...) {
        Log(Format("login jumpurl:%s [error:%s]", {url, "unknown error"}));
    }
}

void Tkplloginfrm::StartGame(const std::string& url, const LoginNavigation& nav, bool& cancel) {
    app::Launcher& l = launcher_;
    Log(Format("login stop jumpurl:%s", {url}));
    if (nav.takeOver) {
        cancel = true;
        form_->Hide();
        if (l.background) {
            l.background->Form().Hide();
        }
    }
    l.game.CurrentZone = nav.zone;
    game::Tkplgamefrm* game = l.gameForm.get();
    if (nav.takeOver) {
        l.game.Running = true;
        Log(Format("fix login stop jumpurl:%s", {nav.gameUrl}));
        if (game) {
            game->GameUrl = nav.gameUrl;
            game->Form().Show();
            wbrwsrwth1_->Stop();
            game->OpenGamePage(game->GameUrl);
        }
    }
    if (nav.bootPage) {
        if (!l.game.CurrentZone.empty() && game) {
            game->SetTitles(game::BootZoneTitle(l.values.ZoneTitleFormat, launcher_.profile,
                                                l.game.CurrentZone));
        }
        report::StartGetServerInfo(l);
    }
}

void Tkplloginfrm::StartAirClient(const std::string& url) {
    app::Launcher& l = launcher_;
    if (!TakeDesktopClientBoot(url, launcher_.profile, l.game.AirClientStarted)) {
        return;
    }
    LoadState = PageLoad::Loaded;
    Log(Format("进入air版本客户端(%s):%s:%s:%s",
               {url, app::ReadParamValue(url, "pid"), app::ReadParamValue(url, "qid"),
                app::ReadParamValue(url, "thisdomain")}));
    l.platform.sys.ShellOpen("open", launcher_.profile.UpdaterExeName, url,
                             config::ProgramFolder(l), 0);
    form_->Close();
}

void Tkplloginfrm::ReadLoginPageElement() {
    try {
        if (wbrwsrwth1_->Busy() || LoadState != PageLoad::Loaded) {
            return;
        }
        launcher_.platform.sys.DebugOutput(app::ui::PageLoadedNote);
        const std::string& name = launcher_.profile.LoginPageElementName;
        if (name.empty()) {
            return;
        }
        // A field that is there sets the account text, also when it is empty; a page without
        // it leaves the text as it was.
        wbrwsrwth1_->ElementValueByName(name, [this](std::optional<std::string> value) {
            if (value) {
                AccountText = std::move(*value);
                launcher_.platform.sys.DebugOutput(AccountText);
            }
        });
    } catch (...) {
    }
}

void Tkplloginfrm::wbrwsrwth1NewWindow3(const std::string& /*url*/, bool& /*cancel*/) {
    // The login page's new windows open as the browser decides.
}

// --- Commands, tray and window order -------------------------------------------------------

void Tkplloginfrm::OpenInBrowser(const std::string& parameters) {
    launcher_.platform.sys.ShellOpen("open", "iexplore.exe", parameters, "", form_->Handle());
}

void Tkplloginfrm::smgbtnmainwebClick() {
    OpenInBrowser(launcher_.profile.MainSiteUrl);
}
void Tkplloginfrm::smgbtnchongzhiClick() {
    OpenInBrowser(launcher_.profile.RechargeUrl);
}
void Tkplloginfrm::smgbtnbbsClick() {
    OpenInBrowser(launcher_.profile.ForumUrl);
}
void Tkplloginfrm::smgbtnkefuClick() {
    OpenInBrowser(launcher_.profile.CustomerServiceUrl);
}
void Tkplloginfrm::smgother1Click() {
    OpenInBrowser("");
}

void Tkplloginfrm::smgbtnminiClick() {
    launcher_.platform.app.Minimize();
}

void Tkplloginfrm::smgbtncloseClick() {
    if (launcher_.profile.CloseButtonHides) {
        mniNShowHideClick();
    } else {
        ConfirmQuit();
    }
}

void Tkplloginfrm::ConfirmQuit() {
    const auto answer = launcher_.platform.app.ShowMessageBox(
        {app::ui::QuitConfirmPrompt, app::ui::QuitConfirmCaption, platform::MsgButtons::OkCancel,
         platform::MsgIcon::Question, 1, form_->Handle()});
    if (answer == platform::MsgResult::Ok) {
        launcher_.platform.app.Terminate();
    }
}

void Tkplloginfrm::mniNShowHideClick() {
    app::Launcher& l = launcher_;
    const bool shown = !l.loginScreen.LauncherShown;
    l.loginScreen.LauncherShown = shown;
    platform::Form* background = l.background ? &l.background->Form() : nullptr;
    if (l.game.Running) {
        if (background) {
            background->Hide();
        }
        form_->Hide();
    } else {
        if (background) {
            shown ? background->Show() : background->Hide();
        }
        shown ? form_->Show() : form_->Hide();
    }
    if (l.gameForm) {
        platform::Form& game = l.gameForm->Form();
        (l.game.Running && shown) ? game.Show() : game.Hide();
    }
    // The cache dialog, while it is open, hides and shows with the other windows.
    if (l.clearForm && l.clearForm->Form().Modal()) {
        platform::Form& dialog = l.clearForm->Form();
        shown ? dialog.Show() : dialog.Hide();
    }
    if (shown) {
        l.platform.app.Restore();
        ArrangeLauncherWindows();
    }
}

void Tkplloginfrm::trycn1DblClick() {
    mniNShowHideClick();
}

void Tkplloginfrm::mniNreloadwebClick() {
    app::Launcher& l = launcher_;
    game::Tkplgamefrm* game = l.gameForm.get();
    if (game && game->Form().Visible() && !game->GameUrl.empty() && l.game.Running) {
        Log("F5 reload game_url!!!");
        game->OpenGamePage(game->GameUrl);
    }
    if (form_->Visible() && wbrwsrwth1_ && !l.game.Running) {
        ReloadLoginPage();
    }
}

void Tkplloginfrm::ReloadLoginPage() {
    Log("F5 reload login_url!!!");
    LoginWeb(launcher_.values.LoginPageUrl);
}

void Tkplloginfrm::mniNclearClick() {
    if (cache::Tclearfrm* dialog = launcher_.clearForm.get()) {
        dialog->ShowDialog();
    }
}

void Tkplloginfrm::mniHOSTS1Click() {
    cache::OpenHostsFile(launcher_.platform.sys, form_->Handle());
}

void Tkplloginfrm::NcloseClick() {
    ConfirmQuit();
}

void Tkplloginfrm::FormMove() {
    // Moved alone (by another program): back onto the background window's corner.
    if (launcher_.background) {
        launcher_.background->SyncLoginToBackground(false);
    }
}

void Tkplloginfrm::FormActivate() {
    ArrangeLauncherWindows();
}

void Tkplloginfrm::FormClose() {
    launcher_.platform.app.Terminate();
}

void Tkplloginfrm::FormMouseDown(int /*button*/, int /*x*/, int /*y*/) {
    // The see-through form lets presses reach the background window, which drags both.
}

bool Tkplloginfrm::ForceForeground(platform::Form& window) {
    if (window.IsForeground()) {
        return true;
    }
    return window.SetForeground();
}

void Tkplloginfrm::ArrangeLauncherWindows() {
    app::Launcher& l = launcher_;
    platform::Form* background = l.background ? &l.background->Form() : nullptr;
    if (!l.loginScreen.MessageBoxShowing) {
        Log("setwindowpos!");
        if (background) {
            background->BringToTop();
        }
        form_->SetTopMost(true);
        // The launcher is already in front while the login window has the foreground (the
        // user works in the page): taking it away would pull the keyboard out of the page and
        // make the two windows activate each other in turn.
        if (background && !form_->IsForeground()) {
            ForceForeground(*background);
        }
    } else {
        Log("setwindowpos on messagebox!");
        if (background) {
            background->BringToTop();
        }
        form_->BringToTop();
    }
    if (l.checkUpdateForm && l.checkUpdateForm->Form().Visible()) {
        Log("setwindowpos on checkupdate!");
        l.checkUpdateForm->Form().SetTopMost(true);
    }
    // The modal cache dialog stays above the top-most login window.
    if (l.clearForm && l.clearForm->Form().Visible()) {
        l.clearForm->Form().SetTopMost(true);
    }
}

void Tkplloginfrm::GetPageSource(platform::WebBrowser* browser,
                                 std::function<void(std::string)> done) {
    if (browser == nullptr) {
        done(std::string());
        return;
    }
    browser->PageSource(std::move(done));
}

void Tkplloginfrm::SwallowException(std::exception_ptr /*error*/) {}

bool Tkplloginfrm::IsLoginBrowserWindow(platform::NativeWindow target) const {
    return form_->Visible() && wbrwsrwth1_ &&
           launcher_.platform.app.IsSelfOrDescendant(target, wbrwsrwth1_->Handle());
}

}  // namespace hxz::login
