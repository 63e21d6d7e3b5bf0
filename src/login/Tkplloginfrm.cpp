/*
 * Runs the login window: it lays out the controls, loads the login page in an embedded browser and
 * watches the load until the page can be shown. Browser events feed watchdog_, and tmr1Timer asks
 * it for the next step and applies it. Addresses are classified before the browser follows them,
 * so that a game boot goes to host_ and a desktop-client boot to the updater program.
 * FinishConstruction has to run before the page is shown, because FormCreate records the
 * LoginBrowserBounds that tmr1Timer restores. Commands that concern more than this window are
 * passed to host_.
 */
#include "login/Tkplloginfrm.h"

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "app/Text.h"
#include "companions/Companions.h"
#include "config/LayoutConfiguration.h"
#include "login/FlashCheck.h"
#include "login/MachineIdentity.h"

namespace hxz::login {

using app::Format;
using platform::Rect;

namespace {

std::string Num(std::int64_t v) {
    return std::to_string(v);
}

}  // namespace

Tkplloginfrm::Tkplloginfrm(app::Context& context, app::WindowHost& host,
                           companions::CompanionState& companions,
                           const update::UpdateShared* update)
    : FormWindow(context, host, {"Tkplloginfrm", "kplloginfrm", {0, 0, 956, 611}, true}),
      companions_(companions),
      update_(update) {
    // The handlers attached in there capture this, so the window has to stay at its address from
    // here on.
    CreateControls();
}

void Tkplloginfrm::FinishConstruction() {
    // An error escaping construction is shown in the standard error box; the window exists.
    context_.platform.app.Dispatch([this] { FormCreate(); });
}

// The timer's callback uses watchdog_, which is declared after tmr1_ and so destroyed before it.
// Stopping the timer first keeps a late tick from reaching a watchdog that is gone.
Tkplloginfrm::~Tkplloginfrm() {
    if (tmr1_) {
        tmr1_->SetEnabled(false);
    }
}

void Tkplloginfrm::CreateControls() {
    platform::Application& app = context_.platform.app;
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
    // Has to exist before the Flash check browser, which is created from a reference to it. As the
    // earlier member it is also destroyed after that one.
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

    // The results of AddItem are kept because FormCreate addresses the items by index when it sets
    // the captions.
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
    // The tray icon gets a plain pointer. pm1_ is declared before trycn1_, so the menu is
    // destroyed after the icon that uses it.
    trycn1_->SetPopupMenu(pm1_.get());
    trycn1_->onDoubleClick = [this] { trycn1DblClick(); };
    trycn1_->SetVisible(true);

    // Stays off until LoginWeb or a navigation error enables it, then ticks every 200 ms, about
    // five times a second.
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
    const platform::Resources& resources = context_.platform.resources;
    using Picture = platform::ImageButton::Picture;
    for (auto [name, which] :
         {std::pair{pressed, Picture::Pressed}, std::pair{hover, Picture::Hover},
          std::pair{normal, Picture::Normal}}) {
        // A picture that the resources lack is skipped, so the button keeps whatever it had for
        // that state.
        if (auto bytes = resources.Find(name)) {
            button.SetPicture(which, *bytes);
        }
    }
    button.Repaint();
    button.SetAutoSize(true);
}

// Runs as one dispatched callback. A step inside its own try block may fail and the rest still
// runs; an error from any other step leaves all later steps undone and ends in Dispatch.
void Tkplloginfrm::FormCreate() {
    app::Context& l = context_;
    const app::BuildProfile& profile = context_.profile;
    try {
        config::ChooseDataFolder(l);
        config::ResolveDataFolder(l);
    } catch (...) {
    }
    try {
        l.MacText = CollectMacText(l.platform.machine, l.platform.sys);
    } catch (...) {
        // The failed assignment may have left an earlier value in place, so the text is emptied
        // explicitly.
        l.MacText.clear();
    }
    // The form takes the size of the background picture and keeps its position. Without a usable
    // picture the design size of 956 by 611 stays.
    if (const platform::Size picture = host_.BackgroundPictureSize();
        picture.width > 0 && picture.height > 0) {
        Rect b = form_->Bounds();
        b.width = picture.width;
        b.height = picture.height;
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
    // The link buttons start hidden but keep the click handlers from CreateControls, so making one
    // visible is enough to put it to use.
    for (platform::ImageButton* link : {smgbtnmainweb_.get(), smgbtnkefu_.get(), smgbtnbbs_.get(),
                                        smgbtnchongzhi_.get(), smgbtnother_.get()}) {
        link->SetVisible(false);
    }
    config::LoadLauncherSettings(l, settings_);
    host_.StartAdReport();

    // Recorded after LoadLayoutConfiguration, which is handed the browser, so that any placement
    // made there is included. tmr1Timer puts the browser back to this rectangle when the page is
    // to be shown.
    LoginBrowserBounds = wbrwsrwth1_->Bounds();
    Log(Format("back web window size:%d,%d,%d,%d",
               {Num(LoginBrowserBounds.left), Num(LoginBrowserBounds.top),
                Num(LoginBrowserBounds.width), Num(LoginBrowserBounds.height)}));
    form_->SetDoubleBuffered(true);
    wbrwsrwth1_->SetDoubleBuffered(true);

    companions::PrepareCompanions(l, companions_);

    // The shortcut is made only when neither helper program lies in the program folder and a login
    // address is known. If one of these conditions fails, the second branch is tried: with the
    // updater present, a DesktopClient profile that uses the data folder gets the movie extracted
    // instead.
    if (!config::ProgramFolderHolds(l, profile.UpdaterExeName) &&
        !config::ProgramFolderHolds(l, "hxzhelper.exe") && !l.values.LoginPageUrl.empty()) {
        app::CreateDesktopShortcut(l.platform.sys, l.platform.sys.ProgramPath(), "",
                                   profile.AppTitleFormat + ".lnk", profile.AppTitleFormat);
    } else if (profile.ClientKind == app::GameClient::DesktopClient && l.values.UseDataFolder) {
        companions::ExtractUpdaterMovie(l);
    }
    config::ApplyDesktopClientSettings(l);
    // Works on the same companions_ that PrepareCompanions was given above, so it stays after that
    // call.
    if (profile.ClientKind == app::GameClient::LauncherWindow) {
        companions::StartCompanionServer(l, companions_);
    }
    watchdog_.ResetAttempts();

    pm1_->SetItemCaption(mniNreloadweb, app::ui::MenuReloadCaption);
    pm1_->SetItemCaption(mniNShowHide, app::ui::MenuShowHideCaption);
    pm1_->SetItemCaption(mniNclear, app::ui::MenuClearCacheCaption);
    pm1_->SetItemCaption(mniHOSTS1, app::ui::MenuHostsCaption);
    pm1_->SetItemCaption(Nclose, app::ui::MenuQuitCaption);

    // The navigations of this browser come back through wbrwsrwthcheckflashverBeforeNavigate2,
    // which CreateControls has attached already.
    StartFlashCheck(*wbrwsrwthcheckflashver_, context_.profile);
    host_.ArrangeWindows();
}

void Tkplloginfrm::wbrwsrwthcheckflashverBeforeNavigate2(const std::string& url, bool& cancel) {
    CheckBrowserBeforeNavigate(context_, host_, MessageBoxShowing, form_->Handle(), url, cancel);
}

// --- Page loading and the watchdog ---------------------------------------------------------

std::uint32_t Tkplloginfrm::Now() const {
    // The one clock for the watchdog: starts, activity, finished downloads and ticks are all
    // stamped with it, so their times can be compared.
    return context_.platform.sys.TickCount();
}

update::UpdateState Tkplloginfrm::WorkerState() const {
    // Without a worker the state counts as UpToDate, so tmr1Timer does not hold the page back for
    // an update that nobody fetches.
    return update_ != nullptr ? update_->State.load() : update::UpdateState::UpToDate;
}

void Tkplloginfrm::FormShow() {
    app::Context& l = context_;
    // Only the first showing centres the window, asks for the update check and loads the page;
    // later ones just arrange the windows. The steps are guarded one by one, so that a failure in
    // one does not keep the page from loading.
    if (!shownOnce_) {
        try {
            wbrwsrwth1_->SetHostUi({false, false, false, false});
        } catch (...) {
        }
        try {
            // A leftover half pixel goes to the even number: a form 611 high on a screen 1080 high
            // would start at 234.5, which becomes 234.
            form_->SetBounds(platform::CentreOver(form_->Bounds(), l.platform.app.Screen(),
                                                  platform::Rounding::HalfToEven));
        } catch (...) {
        }
        try {
            // Only the log line depends on the flag. The host is called either way and gets the
            // flag passed on.
            if (l.start.AutoUpdate) {
                Log("UpdateSelfThread.Start");
            }
            host_.StartUpdateCheck(l.start.AutoUpdate);
        } catch (...) {
        }
        // Set before the page load, so that a showing raised during the steps below does not start
        // a second load or update check.
        shownOnce_ = true;
        try {
            host_.ShowProgramVersion();
        } catch (...) {
        }
        try {
            wbrwsrwth1_->SetSilent(true);
        } catch (...) {
        }
        try {
            Log("call LoginWeb:" + app::CutForLog(l.values.LoginPageUrl));
        } catch (...) {
        }
        LoginWeb(l.values.LoginPageUrl);
    }
    host_.ArrangeWindows();
    // Placed by this window itself (centred on the first showing): back onto the background
    // window's corner, as a move by anyone else is.
    FormMove();
}

void Tkplloginfrm::LoginWeb(const std::string& address) {
    try {
        Log("LoginWeb:" + app::CutForLog(address));
        // The watchdog and the timer are started before Navigate. The browser may raise events
        // during that call, and if it throws, the ticks are already running to deal with the load.
        watchdog_.Navigating(Now());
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

// Applies one decision of the watchdog. The timer calls it, and so does wbrwsrwth1DocumentComplete
// when a finished document should not wait for the next tick. Only Show leaves the switch; the
// other steps return with the timer still on, so the next tick asks again.
void Tkplloginfrm::tmr1Timer() {
    try {
        const update::UpdateState state = WorkerState();
        // Only these two states hold the page back. Any other, UpToDate included, counts as no
        // update pending.
        const bool updatePending =
            state == update::UpdateState::Starting || state == update::UpdateState::Fetching;
        switch (watchdog_.Tick(Now(), updatePending)) {
            case LoginWatchdog::Step::Wait:
            case LoginWatchdog::Step::WaitForUpdate:
                return;
            case LoginWatchdog::Step::WaitForUpdateFirst:
                Log("timer check login DownloadOk,wait update ver info!");
                return;
            case LoginWatchdog::Step::CountAsLoaded:
                Log("timer check login DownloadComplete set load ok(500)!!!****");
                return;
            case LoginWatchdog::Step::Refresh:
                Log("timer check login do:Refresh");
                wbrwsrwth1_->Refresh();
                // The host hears of a refresh as well as of the final showing, so it can be told
                // several times for one load.
                host_.LoginLoadDecided();
                return;
            case LoginWatchdog::Step::Show:
                break;
        }
        Log("timer check stop");
        // The page is about to be shown, so there is nothing to watch until LoginWeb or a
        // navigation error turns the timer on again.
        tmr1_->SetEnabled(false);
        Log(Format("timer check login DownloadOk(show_web):state===============%d",
                   {Num(static_cast<std::int32_t>(state))}));
        // Width, left, height and top are applied one by one, and the browser passes through the
        // rectangles between. From 0,0,0,0 to a saved 258,205,672,384 (left, top, width, height)
        // it goes through 0,0,672,0, then 258,0,672,0, then 258,0,672,384.
        Rect b = wbrwsrwth1_->Bounds();
        b.width = LoginBrowserBounds.width;
        wbrwsrwth1_->SetBounds(b);
        b.left = LoginBrowserBounds.left;
        wbrwsrwth1_->SetBounds(b);
        b.height = LoginBrowserBounds.height;
        wbrwsrwth1_->SetBounds(b);
        b.top = LoginBrowserBounds.top;
        wbrwsrwth1_->SetBounds(b);
        // Read back from the browser instead of logging b, so that the log shows the placement it
        // really took.
        const Rect placed = wbrwsrwth1_->Bounds();
        Log(Format("web window size:%d,%d,%d,%d",
                   {Num(placed.left), Num(placed.top), Num(placed.width), Num(placed.height)}));
        host_.LoginLoadDecided();
    } catch (...) {
        // The watchdog keeps running whatever one tick met.
    }
}

void Tkplloginfrm::wbrwsrwth1DownloadBegin() {
    Log("login DownloadBegin");
}

void Tkplloginfrm::wbrwsrwth1DownloadComplete() {
    watchdog_.DownloadComplete(Now());
    Log("login DownloadComplete==" + Num(watchdog_.DownloadCompleteCount()));
}

void Tkplloginfrm::wbrwsrwth1StatusTextChange(const std::string& text) {
    // A cleared status text is no sign of progress and must not reach the watchdog as activity.
    if (text.empty()) {
        return;
    }
    watchdog_.Activity(Now());
    Log(Format("login url StatusText:%s", {app::CutForLog(text)}));
}

void Tkplloginfrm::wbrwsrwth1NavigateError(const std::string& url, std::int32_t status,
                                           bool& /*cancel*/) {
    // An earlier Show may have stopped the timer. Without ticks nothing would act on the failure
    // recorded next.
    tmr1_->SetEnabled(true);
    watchdog_.NavigateFailed();
    Log(Format("login url(%s) error:%d", {app::CutForLog(url), Num(status)}));
    // A desktop-client address can also arrive as a failed navigation. AirClientStarted keeps it
    // from being handed over a second time.
    StartAirClient(url);
}

void Tkplloginfrm::wbrwsrwth1DocumentComplete(const std::string& url, bool topLevel) {
    try {
        const int readyState = wbrwsrwth1_->ReadyState();
        if (readyState == 4) {
            Log(Format("login DownloadOk[%d,%d]",
                       {Num(readyState), Num(static_cast<std::int32_t>(watchdog_.State()))}));
            // The watchdog decides at once instead of on its next tick.
            if (watchdog_.DocumentComplete() && tmr1_->Enabled()) {
                tmr1Timer();
            }
        }
        // The flag stays set after this read, so later documents can read the field again. The
        // next navigation clears it and tries a last read.
        if (AccountReadPending && watchdog_.State() == PageLoad::Loaded &&
            (topLevel || !wbrwsrwth1_->Busy())) {
            ReadLoginPageElement();
        }
        StartAirClient(url);
    } catch (...) {
    }
}

void Tkplloginfrm::wbrwsrwth1BeforeNavigate2(const std::string& url, bool /*topLevel*/,
                                             bool& cancel) {
    // The default is to let the browser go on. Only a desktop-client boot, or a game boot with
    // takeOver set, cancels the navigation below.
    cancel = false;
    const platform::Rect web = wbrwsrwth1_->Bounds();
    Log(Format("login before navigate:%s", {app::CutForLog(url)}));
    Log(Format("web window size:%d,%d,%d,%d",
               {Num(web.left), Num(web.top), Num(web.width), Num(web.height)}));
    app::Context& l = context_;
    try {
        l.platform.sys.DebugOutput(url);
        // The old page is still there, so its field can be read as the user left it. This comes
        // before the classification because a new login page address sets the flag again for the
        // page to come.
        if (AccountReadPending) {
            AccountReadPending = false;
            ReadLoginPageElement();
        }
        const app::BuildProfile& profile = context_.profile;
        const LoginNavigation nav = ClassifyLoginNavigation(url, profile);
        switch (nav.kind) {
            case LoginNavigation::Kind::GameBoot:
                StartGame(url, nav, cancel);
                break;
            case LoginNavigation::Kind::DesktopClientBoot:
                // Cancelled in any case, also when StartAirClient does nothing because the client
                // was started before.
                cancel = true;
                StartAirClient(url);
                break;
            case LoginNavigation::Kind::LoginPage:
                Log(Format("login get account:%s", {app::CutForLog(url)}));
                AccountReadPending = true;
                break;
            case LoginNavigation::Kind::Other:
                Log(Format("login jumpurl:%s", {app::CutForLog(url)}));
                break;
        }
    } catch (const std::exception& error) {
        // An error ends in the log and cancel keeps the value it had: if starting the desktop
        // client throws, the navigation stays cancelled.
        Log(Format("login jumpurl:%s [error:%s]", {app::CutForLog(url), error.what()}));
    } catch (...) {
        Log(Format("login jumpurl:%s [error:%s]", {app::CutForLog(url), "unknown error"}));
    }
}

void Tkplloginfrm::StartGame(const std::string& url, const LoginNavigation& nav, bool& cancel) {
    Log(Format("login stop jumpurl:%s", {app::CutForLog(url)}));
    // Without takeOver the browser follows the address itself, and the host is told of the game
    // all the same.
    if (nav.takeOver) {
        cancel = true;
    }
    host_.StartGame({nav.gameUrl, nav.zone, nav.takeOver, nav.bootPage});
}

void Tkplloginfrm::StartAirClient(const std::string& url) {
    app::Context& l = context_;
    // Three browser handlers pass their addresses here, so most are ordinary pages and one boot
    // address can arrive more than once. Both cases end at this test.
    if (!TakeDesktopClientBoot(url, context_.profile, AirClientStarted)) {
        return;
    }
    watchdog_.MarkLoaded();
    Log(Format("进入air版本客户端(%s):%s:%s:%s",
               {app::CutForLog(url), app::CutForLog(app::ReadParamValue(url, "pid")),
                app::CutForLog(app::ReadParamValue(url, "qid")),
                app::CutForLog(app::ReadParamValue(url, "thisdomain"))}));
    l.platform.shell.StartProgram(context_.profile.UpdaterExeName, url, config::ProgramFolder(l),
                                  0);
    // Closing raises onClose, and FormClose terminates the application, so the updater program has
    // to be started before this.
    form_->Close();
}

void Tkplloginfrm::ReadLoginPageElement() {
    try {
        // A busy browser or a page not yet loaded is skipped without a retry here; a later
        // document or navigation event may try again while AccountReadPending is set.
        if (wbrwsrwth1_->Busy() || watchdog_.State() != PageLoad::Loaded) {
            return;
        }
        context_.platform.sys.DebugOutput(app::ui::PageLoadedNote);
        const std::string& name = context_.profile.LoginPageElementName;
        // A profile without a field name turns the reading off.
        if (name.empty()) {
            return;
        }
        // A field that is there sets the account text, also when it is empty; a page without
        // it leaves the text as it was.
        wbrwsrwth1_->ElementValueByName(name, [this](std::optional<std::string> value) {
            if (value) {
                AccountText = std::move(*value);
                context_.platform.sys.DebugOutput(AccountText);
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
    // Starts Internet Explorer by name, whatever the user's default browser is, with the address
    // as its command line.
    context_.platform.shell.StartProgram("iexplore.exe", parameters, "", form_->Handle());
}

void Tkplloginfrm::smgbtnmainwebClick() {
    OpenInBrowser(context_.profile.MainSiteUrl);
}
void Tkplloginfrm::smgbtnchongzhiClick() {
    OpenInBrowser(context_.profile.RechargeUrl);
}
void Tkplloginfrm::smgbtnbbsClick() {
    OpenInBrowser(context_.profile.ForumUrl);
}
void Tkplloginfrm::smgbtnkefuClick() {
    OpenInBrowser(context_.profile.CustomerServiceUrl);
}
void Tkplloginfrm::smgother1Click() {
    OpenInBrowser("");
}

void Tkplloginfrm::smgbtnminiClick() {
    context_.platform.app.Minimize();
}

void Tkplloginfrm::smgbtncloseClick() {
    // The host decides what this click does. The quit item of the tray menu takes another way,
    // through ConfirmQuit to AskQuit.
    host_.CloseClicked();
}

void Tkplloginfrm::ConfirmQuit() {
    host_.AskQuit();
}

void Tkplloginfrm::mniNShowHideClick() {
    host_.ToggleShown();
}

void Tkplloginfrm::trycn1DblClick() {
    mniNShowHideClick();
}

void Tkplloginfrm::mniNreloadwebClick() {
    // Goes to the host first; the loading itself is in ReloadLoginPage.
    host_.Reload();
}

void Tkplloginfrm::ReloadLoginPage() {
    Log("F5 reload login_url!!!");
    // Going through LoginWeb starts the watchdog and the timer over, just as for the first load.
    LoginWeb(context_.values.LoginPageUrl);
}

void Tkplloginfrm::mniNclearClick() {
    host_.OpenCacheDialog();
}

void Tkplloginfrm::mniHOSTS1Click() {
    host_.OpenHosts();
}

void Tkplloginfrm::NcloseClick() {
    ConfirmQuit();
}

void Tkplloginfrm::FormMove() {
    // Moved alone (by another program): back onto the background window's corner.
    host_.PlaceLoginOnBackground(false);
}

void Tkplloginfrm::FormActivate() {
    host_.ArrangeWindows();
}

void Tkplloginfrm::FormClose() {
    // Form::Close ends the application by itself only for the main form. This ends it whenever the
    // login window closes, main form or not.
    context_.platform.app.Terminate();
}

void Tkplloginfrm::FormMouseDown(int /*button*/, int /*x*/, int /*y*/) {
    // The see-through form lets presses reach the background window, which drags both.
}

// Installed as the application's exception handler, it also suppresses the standard error box,
// since Dispatch returns once a handler has been called.
void Tkplloginfrm::SwallowException(std::exception_ptr /*error*/) {}

bool Tkplloginfrm::IsLoginBrowserWindow(platform::NativeWindow target) const {
    // The tests run from left to right, so no handle is asked of a browser that does not exist.
    return form_->Visible() && wbrwsrwth1_ &&
           context_.platform.app.IsSelfOrDescendant(target, wbrwsrwth1_->Handle());
}

}  // namespace hxz::login
