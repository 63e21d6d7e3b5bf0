// The flows between the windows: each window asks through its host, and the launcher, which
// owns them all, carries the request across. Every flow reads top to bottom here.
#include <memory>
#include <optional>
#include <string>

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "app/Text.h"
#include "cache/Tclearfrm.h"
#include "desktop/TRvbDesktopAniS5.h"
#include "game/GamePage.h"
#include "game/Tkplgamefrm.h"
#include "launcher/Launcher.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"
#include "report/TGetServerInfo.h"
#include "report/TSendAdInfo.h"
#include "update/Probation.h"
#include "update/TThreadUpdateSelf.h"
#include "update/Tcheckupdate.h"

namespace hxz::app {

namespace {

constexpr const char* kGameSourcePath = "./gamesrcsave.html";
constexpr const char* kLoginSourcePath = "./loginsrcsave.html";

// Writes the page source of browser to path once the browser answered; the answer may come
// after every window is gone, and the system outlives them all.
void SaveSource(platform::System& sys, platform::WebBrowser& browser, const std::string& path) {
    browser.PageSource(
        [&sys, path](const std::string& source) { sys.WriteBinaryFile(path, source); });
}

}  // namespace

// --- Building the windows ------------------------------------------------------------------

void Launcher::BuildBackground() {
    background = std::make_unique<login::TDLGBG>(*this, *this);
}

void Launcher::BuildLoginWindow() {
    loginForm = std::make_unique<login::Tkplloginfrm>(
        *this, *this, companions, update.Worker() != nullptr ? &update.Shared() : nullptr);
    loginForm->FinishConstruction();
}

void Launcher::BuildProgressWindow() {
    checkUpdateForm = std::make_unique<update::Tcheckupdate>(*this, *this, update.Shared());
}

void Launcher::BuildGameWindow() {
    // The game page runs in the login page's web process when there is one.
    gameForm = std::make_unique<game::Tkplgamefrm>(*this, *this, game, companions,
                                                   loginForm ? &loginForm->wbrwsrwth1() : nullptr);
}

void Launcher::BuildCacheDialog() {
    clearForm = std::make_unique<cache::Tclearfrm>(*this, *this);
}

void Launcher::BuildDesktopAniWindow() {
    desktopAniForm = std::make_unique<desktop::TRvbDesktopAniS5>(*this, *this);
}

void Launcher::BuildHiddenWindows() {
    if (hiddenWindowsPending) {
        const std::function<void()> build = std::move(hiddenWindowsPending);
        hiddenWindowsPending = nullptr;
        build();
    }
}

void Launcher::LoginLoadDecided() {
    // Built from a task of their own, so the watchdog's tick that decided ends first.
    if (hiddenWindowsPending) {
        platform.app.Post([this] { BuildHiddenWindows(); });
    }
}

// --- The game ------------------------------------------------------------------------------

void Launcher::StartGame(const GameStart& start) {
    // A page may boot the game before its load was decided.
    BuildHiddenWindows();
    if (start.takeOver) {
        if (loginForm) {
            loginForm->Form().Hide();
        }
        if (background) {
            background->Form().Hide();
        }
    }
    if (gameForm) {
        gameForm->SetZone(start.zone);
    }
    if (start.takeOver) {
        if (gameForm) {
            gameForm->SetRunning(true);
        }
        log.Write(Format("fix login stop jumpurl:%s", {app::CutForLog(start.gameUrl)}));
        if (gameForm) {
            gameForm->SetGameAddress(start.gameUrl);
            gameForm->Form().Show();
            if (loginForm) {
                loginForm->wbrwsrwth1().Stop();
            }
            gameForm->OpenGamePage(start.gameUrl);
        }
    }
    if (start.bootPage) {
        if (!start.zone.empty() && gameForm) {
            gameForm->SetTitles(game::BootZoneTitle(values.ZoneTitleFormat, profile, start.zone));
        }
        AskServerName();
    }
}

void Launcher::BackToLogin() {
    if (gameForm) {
        gameForm->wbrwsrwth_game().Stop();
        gameForm->Form().Hide();
    }
    if (loginForm) {
        loginForm->LoginWeb(values.LoginPageUrl);
        // The background comes first and brings the login window over it, as at start: the
        // colour-keyed login window never shows without its skin.
        if (background) {
            background->Form().Show();
        }
        loginForm->Form().Show();
    }
    if (gameForm) {
        gameForm->SetRunning(false);
    }
}

void Launcher::AskServerName() {
    report::StartGetServerInfo(*this, reports, update.Shared().UpdateServerInfoUrl.Get(),
                               game.Zone(), [this](const std::string& name) {
                                   if (gameForm) {
                                       gameForm->SetTitles(name);
                                   }
                               });
}

void Launcher::ShowPlayer(const std::string& label) {
    // The tray's hint and the application's title (the taskbar button's text on Windows) name
    // the player alike.
    if (loginForm) {
        loginForm->trycn1().SetHint(label);
    }
    platform.app.SetTitle(label);
}

// --- Commands ------------------------------------------------------------------------------

void Launcher::ToggleShown() {
    if (!loginForm) {
        return;
    }
    const bool shown = !launcherShown_;
    launcherShown_ = shown;
    platform::Form& login = loginForm->Form();
    platform::Form* back = background ? &background->Form() : nullptr;
    if (game.Running()) {
        if (back) {
            back->Hide();
        }
        login.Hide();
    } else {
        if (back) {
            shown ? back->Show() : back->Hide();
        }
        shown ? login.Show() : login.Hide();
    }
    if (gameForm) {
        platform::Form& gameWindow = gameForm->Form();
        (game.Running() && shown) ? gameWindow.Show() : gameWindow.Hide();
    }
    // The cache dialog, while it is open, hides and shows with the other windows.
    if (clearForm && clearForm->Form().Modal()) {
        platform::Form& dialog = clearForm->Form();
        shown ? dialog.Show() : dialog.Hide();
    }
    if (shown) {
        platform.app.Restore();
        ArrangeWindows();
    }
}

void Launcher::Reload() {
    if (gameForm && gameForm->Form().Visible() && !game.Address().empty() && game.Running()) {
        log.Write("F5 reload game_url!!!");
        gameForm->OpenGamePage(game.Address());
    }
    if (loginForm && loginForm->Form().Visible() && !game.Running()) {
        loginForm->ReloadLoginPage();
    }
}

void Launcher::ReloadLoginPage() {
    if (loginForm) {
        loginForm->ReloadLoginPage();
    }
}

void Launcher::OpenCacheDialog() {
    BuildHiddenWindows();
    if (clearForm) {
        clearForm->ShowDialog();
    }
}

void Launcher::OpenHosts() {
    platform.shell.OpenHostsFile(loginForm ? loginForm->Form().Handle() : 0);
}

void Launcher::AskQuit() {
    const auto answer = platform.app.ShowMessageBox(
        {ui::QuitConfirmPrompt, ui::QuitConfirmCaption, platform::MsgButtons::OkCancel,
         platform::MsgIcon::Question, 1, loginForm ? loginForm->Form().Handle() : 0});
    if (answer == platform::MsgResult::Ok) {
        platform.app.Terminate();
    }
}

void Launcher::CloseClicked() {
    if (profile.CloseButtonHides) {
        ToggleShown();
    } else {
        AskQuit();
    }
}

// --- Window order --------------------------------------------------------------------------

void Launcher::ArrangeWindows() {
    if (!loginForm) {
        return;
    }
    platform::Form& login = loginForm->Form();
    platform::Form* back = background ? &background->Form() : nullptr;
    if (!loginForm->MessageBoxShowing) {
        log.Write("setwindowpos!");
        if (back) {
            back->BringToTop();
        }
        login.SetTopMost(true);
        // The launcher is already in front while the login window has the foreground (the
        // user works in the page): taking it away would pull the keyboard out of the page and
        // make the two windows activate each other in turn.
        if (back && !login.IsForeground() && !back->IsForeground()) {
            back->SetForeground();
        }
    } else {
        log.Write("setwindowpos on messagebox!");
        if (back) {
            back->BringToTop();
        }
        login.BringToTop();
    }
    if (checkUpdateForm && checkUpdateForm->Form().Visible()) {
        log.Write("setwindowpos on checkupdate!");
        checkUpdateForm->Form().SetTopMost(true);
    }
    // The modal cache dialog stays above the top-most login window.
    if (clearForm && clearForm->Form().Visible()) {
        clearForm->Form().SetTopMost(true);
    }
}

void Launcher::PlaceLoginOnBackground(bool force) {
    if (background && loginForm) {
        background->SyncLoginToBackground(loginForm->Form(), force);
    }
}

void Launcher::BackgroundShown() {
    PlaceLoginOnBackground(true);
    if (loginForm) {
        loginForm->Form().Show();
    }
}

platform::Size Launcher::BackgroundPictureSize() const {
    return background ? background->PictureSize() : platform::Size{};
}

// --- The update check and the progress window -----------------------------------------------

void Launcher::WatchProbation(const std::string& checksum) {
    probationChecksum_ = checksum;
    update::ProbationWatch::Setup watch;
    watch.limitMs = profile.ProbationLimitMs;
    watch.clock = [&sys = platform.sys] { return sys.TickCount(); };
    watch.pause = update::StopAwarePause;
    watch.onTimeout = [this, checksum] {
        log.Write(Format("swap probation timed out:%s", {checksum}));
        platform.sys.ExitProcessNow(update::kProbationTimedOutStatus);
    };
    probationWatch_ = std::make_unique<update::ProbationWatch>(std::move(watch));
}

void Launcher::ProbeComplete() {
    probationWatch_.reset();
}

void Launcher::StartupComplete() {
    probationWatch_.reset();
    update::ProbationSetup setup;
    setup.sys = &platform.sys;
    setup.profiles = &platform.profiles;
    setup.crypto = &platform.crypto;
    setup.verify = update::KeyVerifier(platform.crypto, profile.UpdatePublicKey);
    setup.platformId = profile.AgentId;
    setup.programPath = platform.sys.ProgramPath();
    setup.paramPath = start.UpdateParamPath;
    setup.tempFolder = start.TempFolder;
    setup.stateFolder = platform.sys.StateFolder();
    setup.buildTag = start.BuildTag;
    setup.remembered = update.Remembered();
    setup.ownChecksum = probationChecksum_;
    setup.log = &log;
    update::EndProbation(setup);
}

void Launcher::StartUpdateCheck(bool autoUpdate) {
    if (update.Worker() == nullptr) {
        return;
    }
    if (autoUpdate) {
        update.StartWorker();
    } else {
        update.Shared().MarkUpdatingOff();
    }
}

void Launcher::EnableLogin(bool enabled) {
    if (loginForm) {
        loginForm->Form().SetEnabled(enabled);
    }
}

void Launcher::ShowProgramVersion() {
    if (loginForm) {
        loginForm->lblVer().SetCaption("ver:" + update.ProgramVersion());
    }
}

std::optional<platform::Rect> Launcher::LoginBounds() const {
    if (!loginForm) {
        return std::nullopt;
    }
    return loginForm->Form().Bounds();
}

bool Launcher::LoginOpen() const {
    return loginForm != nullptr;
}

bool Launcher::LoginShowing() const {
    return loginForm && loginForm->Form().Visible();
}

void Launcher::StartAdReport() {
    report::StartSendAdInfo(*this, reports);
}

// --- The cache dialog's maintenance words ---------------------------------------------------

bool Launcher::GameShowing() const {
    return gameForm && gameForm->Form().Visible() && !game.Address().empty() && game.Running();
}

void Launcher::SetGameBounds(const platform::Rect& bounds) {
    if (gameForm) {
        gameForm->Form().SetBounds(bounds);
    }
}

void Launcher::SavePageSources() {
    if (GameShowing()) {
        SaveSource(platform.sys, gameForm->wbrwsrwth_game(), kGameSourcePath);
    }
    if (loginForm && loginForm->Form().Visible() && !game.Running()) {
        SaveSource(platform.sys, loginForm->wbrwsrwth1(), kLoginSourcePath);
    }
}

void Launcher::ToggleDebugKeys() {
    if (gameForm) {
        gameForm->ToggleDebugKeys();
    }
}

}  // namespace hxz::app
