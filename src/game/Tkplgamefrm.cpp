/*
 * Runs the game window: builds its controls, places it, loads the game page, and turns the page's
 * navigations and new-window requests into changes of title, size and session. Size changes end in
 * ArrangeChrome, which moves the controls and TitleZone together. Two states steer much of the
 * rest. The visibility of the maximise and restore buttons is what Maximised() reads as the
 * window's mode, and WindowPlaced holds back saving until the first show has placed the window.
 * The message filter gathers a snapshot of all this, asks FilterMessage for a decision and carries
 * it out.
 */
#include "game/Tkplgamefrm.h"

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "app/Text.h"
#include "companions/Companions.h"
#include "game/GamePage.h"
#include "game/MessageFilter.h"
#include "platform/Config.h"

namespace hxz::game {

namespace {

constexpr int kDesignWidth = 1024;
constexpr int kDesignHeight = 600;
// The lowest byte is red and the highest blue: 1448476 is 0x161A1C, so red is 0x1C = 28, green
// 0x1A = 26 and blue 0x16 = 22.
constexpr platform::Color kBackground = 1448476;  // RGB(28, 26, 22)
constexpr platform::Color kTitleColor = 6002872;  // RGB(184, 152, 91)
constexpr int kTitleLabelWidth = 801;
constexpr int kTitleLabelHeight = 13;

platform::Rect ButtonAt(int left) {
    return {left, kButtonTop, kButtonSize, kButtonSize};
}

}  // namespace

Tkplgamefrm::Tkplgamefrm(app::Context& context, app::WindowHost& host, GameSession& session,
                         const companions::CompanionState& companions,
                         platform::WebBrowser* shareWith)
    : FormWindow(context, host,
                 {"Tkplgamefrm",
                  "kplgamefrm",
                  {0, 0, kDesignWidth, kDesignHeight},
                  true,
                  [this](int x, int y) { return FrameHitTest(x, y); },
                  nullptr}),
      session_(session),
      companions_(companions) {
    // The controls must exist before FormCreate, which sets captions, visibility and bounds on
    // them.
    CreateControls(shareWith);
    FormCreate();
}

Tkplgamefrm::~Tkplgamefrm() {
    // The handlers hold this object's pointer. They are dropped first, so that the form cannot
    // call into a window whose members are being destroyed.
    form_->events = {};
}

void Tkplgamefrm::CreateControls(platform::WebBrowser* shareWith) {
    platform::Application& app = context_.platform.app;
    form_->SetColor(kBackground, false);
    form_->SetMinimumSize(kMinimumWidth, kMinimumHeight);
    titleimage_ = form_->CreateImageButton({0, 0, kTitleBarHeight, kTitleBarHeight});
    stlbr_title_ = form_->CreateLabel({0, 0, kTitleLabelWidth, kTitleLabelHeight},
                                      {"Tahoma", -11, kTitleColor, true});
    // The game:: prefix is needed: inside the class, the plain name finds the member function
    // without parameters. These positions fit the design size only; FormCreate arranges everything
    // again from the form's real bounds.
    const Chrome chrome = game::ArrangeChrome(kDesignWidth, kDesignHeight);
    smgbtnmenu_ = form_->CreateImageButton(ButtonAt(chrome.menuLeft));
    smgbtntuopan_ = form_->CreateImageButton(ButtonAt(chrome.trayLeft));
    smgbtnmin_ = form_->CreateImageButton(ButtonAt(chrome.minLeft));
    smgbtnmax_ = form_->CreateImageButton(ButtonAt(chrome.maxLeft));
    // The restore button shares the maximise button's place, and the code shows one of the two at
    // a time.
    smgbtnhuifu_ = form_->CreateImageButton(ButtonAt(chrome.maxLeft));
    smgbtnclose_ = form_->CreateImageButton(ButtonAt(chrome.closeLeft));
    // The game page runs in the login page's web process: one engine process less for the
    // whole game, and no process start between the game boot and the game page. Both views
    // make the same settings and hide their scroll bars alike, so sharing them changes nothing
    // the game page sees; silent mode and the context menu stay each view's own.
    if (shareWith != nullptr) {
        wbrwsrwth_game_ = form_->CreateWebBrowserSharing(chrome.browser, *shareWith);
    } else {
        wbrwsrwth_game_ = form_->CreateWebBrowser(chrome.browser);
    }

    if (auto icon = context_.platform.resources.Find("gameicon")) {
        titleimage_->SetPicture(platform::ImageButton::Picture::Normal, *icon);
    }
    // The icon is part of the title bar: the pointer reaches the form's corner and caption
    // through it, as through the title.
    titleimage_->SetPassesPointer(true);
    LoadButtonSkin(*smgbtnmenu_, "gmenu");
    LoadButtonSkin(*smgbtntuopan_, "gtray");
    LoadButtonSkin(*smgbtnmin_, "gmin");
    LoadButtonSkin(*smgbtnmax_, "gmax");
    LoadButtonSkin(*smgbtnhuifu_, "grestore");
    LoadButtonSkin(*smgbtnclose_, "gclose");

    // The menu button listens for the mouse release instead of a click because placing the menu
    // needs both the point on the button and the cursor position.
    smgbtnmenu_->onMouseUp = [this](int button, platform::Point at, platform::Point cursor) {
        smgbtnmenuMouseUp(button, at, cursor);
    };
    smgbtntuopan_->onClick = [this] { smgbtntuopanClick(); };
    smgbtnmin_->onClick = [this] { smgbtnminClick(); };
    smgbtnmax_->onClick = [this] { smgbtnmaxClick(); };
    smgbtnhuifu_->onClick = [this] { smgbtnhuifuClick(); };
    smgbtnclose_->onClick = [this] { smgbtncloseClick(); };

    platform::WebBrowser& web = *wbrwsrwth_game_;
    web.onBeforeNavigate = [this](const std::string& url, bool, bool& cancel) {
        wbrwsrwth_gameBeforeNavigate2(url, cancel);
    };
    web.onNewWindow = [this](const std::string& url, bool& cancel) {
        wbrwsrwth_gameNewWindow3(url, cancel);
    };

    // The items call the host, except for the window reset, which acts on this window alone.
    pm1_ = app.CreatePopupMenu();
    pm1_->AddItem(app::ui::MenuReloadCaption, "F5", [this] { host_.Reload(); });
    pm1_->AddItem(app::ui::MenuShowHideCaption, "F9", [this] { host_.ToggleShown(); });
    pm1_->AddItem(app::ui::MenuClearCacheCaption, "", [this] { host_.OpenCacheDialog(); });
    pm1_->AddItem(app::ui::MenuHostsCaption, "", [this] { host_.OpenHosts(); });
    pm1_->AddSeparator();
    pm1_->AddItem(app::ui::MenuResetWindowCaption, "", [this] { mniNresetwinClick(); });
    pm1_->AddSeparator();
    pm1_->AddItem(app::ui::MenuQuitCaption, "", [this] { host_.AskQuit(); });

    platform::FormEvents& e = form_->events;
    e.onShow = [this] { FormShow(); };
    e.onActivate = [this] { FocusGamePage(); };
    e.onResize = [this] { FormResize(); };
    // A move alone saves once, when it ends, as a resize does.
    e.onMoveEnd = [this] { SaveGeometry(); };
    e.onClose = [this] { FormClose(); };
    e.onMouseDown = [this](int button, int x, int y) { FormMouseDown(button, x, y); };
    e.onSystemCommand = [this](platform::SystemCommand command, bool& runDefault) {
        runDefault = FormSystemCommand(command);
    };
    // A maximise that comes from the system gets the same rectangle as one from the title bar
    // button.
    e.onMaximizedBounds = [this](platform::Rect& bounds) { bounds = MaximizedBounds(); };
}

// Resource names are the button's name plus a state: gmin gives gmindown, gminover and gminup. A
// state without a resource is skipped and sets no picture.
void Tkplgamefrm::LoadButtonSkin(platform::ImageButton& button, const std::string& name) {
    const platform::Resources& resources = context_.platform.resources;
    using Picture = platform::ImageButton::Picture;
    for (auto [suffix, which] :
         {std::pair{"down", Picture::Pressed}, std::pair{"over", Picture::Hover},
          std::pair{"up", Picture::Normal}}) {
        if (auto bytes = resources.Find(name + suffix)) {
            button.SetPicture(which, *bytes);
        }
    }
}

void Tkplgamefrm::FormCreate() {
    const app::BuildProfile& profile = context_.profile;
    SetTitles(profile.GameTitleFormat);
    context_.platform.app.SetTitle(profile.AppTitleFormat);
    // This pair of visibilities is the state that Maximised() reads as not maximised.
    smgbtnmax_->SetVisible(true);
    smgbtnhuifu_->SetVisible(false);
    // The label starts 5 pixels right of the icon, at 29, and is centred in the bar: (24 - 13) / 2
    // gives top 5.
    stlbr_title_->SetBounds({kTitleBarHeight + 5, (kTitleBarHeight - kTitleLabelHeight) / 2,
                             kTitleLabelWidth, kTitleLabelHeight});
    smgbtntuopan_->SetHint(app::ui::TrayButtonHint);
    ArrangeChrome();
}

// The mode is read from the buttons, not from the form's own state. Code that changes the mode
// must therefore switch both buttons, or hit testing, dragging and saving follow the wrong mode.
bool Tkplgamefrm::Maximised() const {
    return !smgbtnmax_->Visible() && smgbtnhuifu_->Visible();
}

HitArea Tkplgamefrm::FrameHitTest(int x, int y) const {
    const platform::Rect bounds = form_->Bounds();
    return HitTest(bounds.width, bounds.height, x, y, FixedSizeMode || Maximised());
}

// The first work area stands for the one the window is fitted to; without any, the full screen
// height serves.
int Tkplgamefrm::WorkHeight() const {
    const std::vector<platform::Rect> areas = context_.platform.app.WorkAreas();
    return areas.empty() ? context_.platform.app.Screen().height : areas.front().height;
}

// Call this after the form has its new size, since it reads the current bounds. TitleZone has to
// move with the buttons because double clicks are tested against it: going from 1024 to 800 wide
// moves its right end from 930 to 706.
void Tkplgamefrm::ArrangeChrome() {
    const platform::Rect bounds = form_->Bounds();
    const Chrome c = game::ArrangeChrome(bounds.width, bounds.height);
    wbrwsrwth_game_->SetBounds(c.browser);
    smgbtnclose_->SetBounds(ButtonAt(c.closeLeft));
    smgbtnmax_->SetBounds(ButtonAt(c.maxLeft));
    smgbtnhuifu_->SetBounds(ButtonAt(c.maxLeft));
    smgbtnmin_->SetBounds(ButtonAt(c.minLeft));
    smgbtntuopan_->SetBounds(ButtonAt(c.trayLeft));
    smgbtnmenu_->SetBounds(ButtonAt(c.menuLeft));
    TitleZone = c.titleZone;
}

void Tkplgamefrm::PlaceWindow(bool useSaved) {
    const platform::Rect screen = context_.platform.app.Screen();
    // Left empty when useSaved is false, which makes ChoosePlacement build the rectangle from the
    // defaults alone.
    SavedGeometry saved;
    if (useSaved) {
        saved = ReadSavedGeometry(context_.platform.profiles, context_.start.UpdateParamPath);
    }
    // The form leaves the maximised state and the buttons are switched before the new bounds are
    // set, so that the resize already counts as one of a normal window and can be saved.
    form_->Restore();
    smgbtnmax_->SetVisible(true);
    smgbtnhuifu_->SetVisible(false);
    form_->SetBounds(ChoosePlacement(screen.width, screen.height, WorkHeight(), saved,
                                     context_.platform.app.WorkAreas()));
    FormResize();
}

void Tkplgamefrm::FormResize() {
    ArrangeChrome();
    SaveGeometry();
}

// Saves the normal placement only. The flag keeps bounds from before the first placement out of
// the profile, and the two state checks keep out maximised and minimised ones, which would
// otherwise replace the rectangle that PlaceWindow goes back to.
void Tkplgamefrm::SaveGeometry() {
    if (WindowPlaced && !Maximised() && form_->State() == platform::WindowState::Normal) {
        WriteSavedGeometry(context_.platform.profiles, context_.start.UpdateParamPath,
                           form_->Bounds());
    }
}

void Tkplgamefrm::FormShow() {
    // Only the first show places the window and loads the page; later shows just return the focus,
    // so hiding and showing does not restart the game. WindowPlaced is set last, so the placement
    // itself writes nothing to the profile.
    if (!WindowPlaced) {
        PlaceWindow(true);
        OpenGamePage(session_.Address());
        WindowPlaced = true;
    }
    FocusGamePage();
}

void Tkplgamefrm::FocusGamePage() {
    // Focus is a convenience for the callers, which show, maximise or restore the window; a
    // browser that refuses it must not stop them.
    try {
        wbrwsrwth_game_->Focus();
    } catch (...) {
    }
}

void Tkplgamefrm::FormClose() {
    // Closing the form ends the whole application at once. The close button in the title bar goes
    // through host_.CloseClicked() instead.
    context_.platform.app.Terminate();
}

void Tkplgamefrm::FormMouseDown(int /*button*/, int /*x*/, int /*y*/) {
    if (!FixedSizeMode && !Maximised()) {
        form_->BeginDragMove();
    }
}

platform::Rect Tkplgamefrm::MaximizedBounds() const {
    // The width is the screen's but the height is the work area's: a 1920 x 1080 screen with a
    // work area 1040 high gives 1920 x 1040, leaving 40 pixels free below.
    return MaximisedBounds(context_.platform.app.Screen().width, WorkHeight());
}

// The result tells the form whether its default handling should follow. Minimize answers false
// because the application has already been minimised and the form must not be minimised on its own
// as well.
bool Tkplgamefrm::FormSystemCommand(platform::SystemCommand command) {
    switch (command) {
        case platform::SystemCommand::Minimize:
            // The whole application goes, not this window alone.
            context_.platform.app.Minimize();
            return false;
        case platform::SystemCommand::Maximize:
            FocusGamePage();
            return true;
        case platform::SystemCommand::Restore:
            PlaceWindow(true);
            FocusGamePage();
            return true;
    }
    return true;
}

void Tkplgamefrm::smgbtnmaxClick() {
    // The buttons are switched before the form grows. Maximised() is then already true for resize
    // events during Maximize and for the FormResize below, so SaveGeometry leaves the normal
    // placement in the profile.
    smgbtnmax_->SetVisible(false);
    smgbtnhuifu_->SetVisible(true);
    form_->Maximize(MaximizedBounds());
    form_->Show();
    FormResize();
    FocusGamePage();
}

void Tkplgamefrm::smgbtnhuifuClick() {
    // The normal rectangle is not remembered in the window; it is read back from the profile,
    // where SaveGeometry last put it.
    PlaceWindow(true);
    form_->Show();
    smgbtnmax_->SetVisible(true);
    smgbtnhuifu_->SetVisible(false);
    ArrangeChrome();
}

void Tkplgamefrm::smgbtnminClick() {
    context_.platform.app.Minimize();
}

void Tkplgamefrm::smgbtntuopanClick() {
    host_.ToggleShown();
}

void Tkplgamefrm::smgbtncloseClick() {
    host_.CloseClicked();
}

void Tkplgamefrm::smgbtnmenuMouseUp(int /*button*/, platform::Point at, platform::Point cursor) {
    // The menu opens under the button: its lower-left corner, whichever button was released
    // wherever on it.
    pm1_->PopupAt({cursor.x - at.x, cursor.y - at.y + smgbtnmenu_->Bounds().height});
}

void Tkplgamefrm::mniNresetwinClick() {
    // Saved values are ignored here, and the FormResize at the end of PlaceWindow then saves the
    // default placement over them once the window has been placed.
    PlaceWindow(false);
}

// --- Game page ---------------------------------------------------------------------------

void Tkplgamefrm::OpenGamePage(const std::string& url) {
    // The address may be the session's own.
    const std::string address = url;
    // The session gets the address before the navigation starts, so a reader asked during loading
    // already finds the new one.
    session_.address_ = address;
    wbrwsrwth_game_->SetSilent(true);
    wbrwsrwth_game_->SetHostUi({false, false, false, true});
    wbrwsrwth_game_->Navigate(address);
}

void Tkplgamefrm::SetTitles(const std::string& title) {
    form_->SetCaption(title);
    stlbr_title_->SetCaption(title);
}

void Tkplgamefrm::SetZoneTitles(const std::string& zone, const std::optional<std::string>& player) {
    // The run's format is passed by reference, so a format that ZoneTitle replaces stays in effect
    // for later titles.
    SetTitles(ZoneTitle(context_.values.ZoneTitleFormat, context_.profile, zone, player));
}

void Tkplgamefrm::wbrwsrwth_gameBeforeNavigate2(const std::string& url, bool& cancel) {
    cancel = false;
    app::Context& l = context_;
    // An exception is logged here and does not travel back into the browser that raised the event.
    try {
        l.platform.sys.DebugOutput(url);
        const GameNavigation nav = ClassifyGameNavigation(url, context_.profile);
        switch (nav.kind) {
            case GameNavigation::Kind::BackToLogin:
                Log(app::Format("game stop jumpurl:%s", {app::CutForLog(url)}));
                // Set before the host is called, so the navigation stays cancelled even if going
                // back to the login throws.
                cancel = true;
                host_.BackToLogin();
                break;
            case GameNavigation::Kind::GameBoot:
                Log(app::Format("game find gameboot jumpurl:%s", {app::CutForLog(url)}));
                // A boot address with an empty zone still marks the game as running and clears the
                // old zone; only the titles keep their former text.
                session_.zone_ = nav.zone;
                session_.running_ = true;
                if (!session_.zone_.empty()) {
                    SetZoneTitles(session_.zone_, std::nullopt);
                }
                host_.AskServerName();
                break;
            case GameNavigation::Kind::Other:
                Log(app::Format("game jumpurl:%s", {app::CutForLog(url)}));
                break;
        }
    } catch (const std::exception& error) {
        Log(app::Format("game jumpurl:%s [error:%s]", {app::CutForLog(url), error.what()}));
    } catch (...) {
        Log(app::Format("game jumpurl:%s [error:%s]", {app::CutForLog(url), "unknown error"}));
    }
}

void Tkplgamefrm::wbrwsrwth_gameNewWindow3(const std::string& url, bool& cancel) {
    cancel = false;
    app::Context& l = context_;
    Log(app::Format("game NewWindow:%s", {app::CutForLog(url)}));
    const std::optional<ClientCommand> command = ParseClientCommand(url);
    if (!command) {
        // The request is not cancelled here, so an address that is no client command is left to
        // the browser.
        return;
    }
    // Set before the work begins: a client command opens no window, even when a step below throws.
    // Such an exception ends the remaining steps silently, while those already done stay.
    cancel = true;
    try {
        const platform::Rect screen = l.platform.app.Screen();
        const ScreenRequest size = ParseScreen(command->screen, screen.width, WorkHeight());
        switch (size.kind) {
            case ScreenRequest::Kind::None:
                break;
            case ScreenRequest::Kind::FreeSize:
                FixedSizeMode = false;
                break;
            case ScreenRequest::Kind::Full: {
                FixedSizeMode = false;
                // The window first returns to its normal placement, and saving is then switched
                // off while it is maximised. The flag gets its former value back, not simply true,
                // because the command may arrive before the first placement.
                PlaceWindow(true);
                const bool placed = WindowPlaced;
                WindowPlaced = false;
                smgbtnmaxClick();
                WindowPlaced = placed;
                break;
            }
            case ScreenRequest::Kind::Fixed: {
                FixedSizeMode = true;
                // The bounds are read after the restore, so a maximised window takes its normal
                // position and not the screen's corner. The window keeps its upper-left corner and
                // only changes size; FormResize then arranges the controls and saves the result if
                // the window has been placed.
                form_->Restore();
                const platform::Rect now = form_->Bounds();
                smgbtnmax_->SetVisible(true);
                smgbtnhuifu_->SetVisible(false);
                form_->SetBounds({now.left, now.top, size.width, size.height});
                form_->Show();
                FormResize();
                break;
            }
        }
        // The zone is replaced even by an empty server value, in which case the titles stay as
        // they are. Unlike a game boot, a command does not mark the game as running.
        session_.zone_ = command->server;
        const std::string label = context_.profile.AppTitleFormat + ":" + command->playername;
        // The tray's hint and the application's title (the taskbar button's text on Windows)
        // name the player alike.
        host_.ShowPlayer(label);
        if (!session_.zone_.empty()) {
            SetZoneTitles(session_.zone_, command->playername);
        }
        // This comes last, so the size, zone and titles are already in place if starting the
        // server throws.
        if (command->restart == "1") {
            companions::StartWrittenServer(l, companions_);
        }
    } catch (...) {
    }
}

// --- Message filter ----------------------------------------------------------------------

platform::FilterDecision Tkplgamefrm::ApplicationMessageFilter(
    const platform::QueuedMessage& message) {
    app::Context& l = context_;

    using Kind = platform::QueuedMessage::Kind;
    FilterEvent event;
    // Kinds without a case of their own stay Other. They cause no action but can still be routed
    // to the game browser.
    switch (message.kind) {
        case Kind::KeyDown:
            event.kind = FilterEvent::Kind::KeyDown;
            break;
        case Kind::KeyUp:
            event.kind = FilterEvent::Kind::KeyUp;
            break;
        case Kind::LeftDoubleClick:
            event.kind = FilterEvent::Kind::LeftDoubleClick;
            break;
        case Kind::HotKey:
            event.kind = FilterEvent::Kind::HotKey;
            break;
        case Kind::RightButtonDown:
        case Kind::Other:
            break;
    }
    event.key = message.key;
    event.x = message.x;
    event.y = message.y;
    // A target of 0 means no window and counts neither as the form nor as part of the browser.
    event.targetIsGameWindow = message.target != 0 && message.target == form_->Handle();
    event.targetInGameBrowser =
        message.target != 0 &&
        l.platform.app.IsSelfOrDescendant(message.target, wbrwsrwth_game_->Handle());

    FilterContext context;
    // The login browser is taken to exist whenever the login window does. The game browser is
    // created in CreateControls on either branch, so it is reported as present, and with the
    // in-place object also reported as available, only Busy() can hold back translation on the
    // browser's side.
    context.loginExists = host_.LoginOpen();
    context.loginShowing = host_.LoginShowing();
    context.loginHasBrowser = context.loginExists;
    context.gameShowing = form_->Visible();
    context.gameHasBrowser = true;
    context.gameBrowserBusy = wbrwsrwth_game_->Busy();
    context.inPlaceObjectAvailable = true;
    context.maxButtonVisible = smgbtnmax_->Visible();
    context.restoreButtonVisible = smgbtnhuifu_->Visible();
    context.titleZone = TitleZone;
    context.gameRunning = session_.Running();
    context.clientKind = context_.profile.ClientKind;
    context.debugKeysEnabled = session_.DebugKeys();

    // The decision rests on the state before the action runs. The action is carried out first and
    // the routing is returned afterwards, so F12 pressed in the game page with debug keys on opens
    // the login address and still reaches the browser.
    const FilterOutcome outcome = FilterMessage(event, context);
    switch (outcome.action) {
        case FilterAction::None:
            break;
        case FilterAction::Maximise:
            smgbtnmaxClick();
            break;
        case FilterAction::Restore:
            smgbtnhuifuClick();
            break;
        case FilterAction::ShowHide:
            host_.ToggleShown();
            break;
        case FilterAction::ReloadLoginPage:
            host_.ReloadLoginPage();
            break;
        case FilterAction::OpenLoginPageUrl: {
            // The settings keep the address without its scheme; the shell gets an address,
            // never a text it could take for a file.
            const std::string& address = l.values.LoginPageUrl;
            l.platform.shell.OpenAddress(
                address.find("://") == std::string::npos ? "http://" + address : address,
                form_->Handle());
            break;
        }
    }
    // Messages for the game page go through the browser's keyboard handling first.
    return {outcome.handled, outcome.routeToBrowser ? wbrwsrwth_game_.get() : nullptr,
            outcome.translateAccelerator};
}

}  // namespace hxz::game
