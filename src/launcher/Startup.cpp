// The process's spine: switches, profile, start-up values, windows, hot key, hook, loop, exit.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "app/Text.h"
#include "cache/Tclearfrm.h"
#include "config/LayoutConfiguration.h"
#include "desktop/DesktopAni.h"
#include "desktop/TRvbDesktopAniS5.h"
#include "game/Tkplgamefrm.h"
#include "launcher/Launcher.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"
#include "platform/Paths.h"
#include "update/Probation.h"
#include "update/SwapScript.h"
#include "update/TThreadUpdateSelf.h"
#include "update/Tcheckupdate.h"
#include "update/UpdateParamFile.h"

namespace hxz::app {

Launcher::Launcher(platform::Platform& p, const BuildProfile& finished) : Context(p, finished) {}

Launcher::~Launcher() {
    reports.StopAndWait();
    // Windows go in the reverse order of their creation, before the worker.
    desktopAniForm.reset();
    clearForm.reset();
    gameForm.reset();
    checkUpdateForm.reset();
    loginForm.reset();
    background.reset();
    update.StopWorker();
}

BuildProfile StartupProfile(const platform::Resources& resources) {
    ProfileOverrides overrides;
    try {
        overrides = config::EmbeddedSetupOverrides(resources);
    } catch (...) {
        // An unreadable configuration replaces nothing.
    }
    return FinishBuildProfile(BuiltInProfile(), overrides);
}

void ApplySwitches(StartupValues& values, const std::string& firstArgument) {
    if (ReadParamValue(firstArgument, "noupdate") == "1") {
        values.AutoUpdate = false;
    }
    if (ReadParamValue(firstArgument, "startani") == "1") {
        values.StartAni = true;
    }
    if (ReadParamValue(firstArgument, "autorun") == "1") {
        values.AutoRun = true;
    }
    if (ReadParamValue(firstArgument, "probe") == "1") {
        values.Probe = true;
    }
    values.BadRelease = ReadParamValue(firstArgument, "badmd5");
}

int NoDisplayExitStatus(const std::string& firstArgument) {
    return ReadParamValue(firstArgument, "probe") == "1" ? update::kProbeCannotJudgeStatus : 2;
}

bool IsDebugCopyName(const std::string& exeFileName) {
    const bool upxBuild = exeFileName.find("_upx_") != std::string::npos &&
                          exeFileName.find("login_20") != std::string::npos;
    return upxBuild || exeFileName == "gamelogin.exe" || exeFileName == "kpllogin_upx.exe";
}

std::string DebugCopyPrompt(const BuildProfile& p, const RunTimeValues& values) {
    return Format("%s(%s:%s)调试版：是否关闭自动更新??",
                  {p.AgentId, p.GameTitleFormat, values.LoginPageUrl});
}

bool SuppressRightClickHook(const Launcher& launcher, const platform::QueuedMessage& message) {
    return message.kind == platform::QueuedMessage::Kind::RightButtonDown && launcher.loginForm &&
           launcher.loginForm->IsLoginBrowserWindow(message.target);
}

namespace {

class ExitSteps {
public:
    explicit ExitSteps(Launcher& launcher) : launcher_(launcher) {}

    void Run() {
        if (done_) {
            return;
        }
        done_ = true;
        ++launcher_.start.ExitStepsRun;
        platform::Application& app = launcher_.platform.app;
        if (launcher_.start.HotKeyId != 0 &&
            launcher_.profile.ClientKind != GameClient::DesktopClient) {
            app.UnregisterHotKey(launcher_.start.HotKeyId);
        }
        if (launcher_.start.MessageHookSet) {
            app.RemoveMessageHook();
            launcher_.start.MessageHookSet = false;
        }
        // At the session's end a pending swap waits for the next start, which offers it again.
        if (!launcher_.start.SessionEnding) {
            update::doCopyOnExit(launcher_, launcher_.update.Shared());
        }
    }

private:
    Launcher& launcher_;
    bool done_ = false;
};

// The windows that start hidden, in this order.
void BuildHiddenForms(Launcher& launcher) {
    launcher.BuildProgressWindow();
    launcher.BuildGameWindow();
    launcher.BuildCacheDialog();
}

// The windows that start hidden and the steps that need them, in this order.
void BuildWindowsThatStartHidden(Launcher& launcher) {
    platform::Application& app = launcher.platform.app;
    BuildHiddenForms(launcher);

    launcher.start.HotKeyId = app.HotKeyId("MyHotKey");
    if (launcher.profile.ClientKind != GameClient::DesktopClient) {
        // A second instance finds F9 taken; that is expected and not reported.
        app.RegisterHotKey(launcher.start.HotKeyId, 0, platform::vk::F9);
    }

    game::Tkplgamefrm* game = launcher.gameForm.get();
    app.SetMessageFilter([game](const platform::QueuedMessage& message) {
        return game->ApplicationMessageFilter(message);
    });
    // The poll reads the worker's state as it is at each tick, so its first tick shows what the
    // worker reached before this window existed.
    launcher.checkUpdateForm->tmr1().SetEnabled(true);
    launcher.start.MessageHookSet =
        app.InstallMessageHook([&launcher](const platform::QueuedMessage& message) {
            return SuppressRightClickHook(launcher, message);
        });
    app.PostWhenIdle([&launcher] { launcher.StartupComplete(); });
}

void RunNormalMode(Launcher& launcher) {
    platform::Application& app = launcher.platform.app;
    const BuildProfile& profile = launcher.profile;
    if (profile.DesktopAniEnabled && !app.TopLevelWindowExists(desktop::kDesktopAniClassName)) {
        desktop::StartDesktopAni(launcher);
    }

    launcher.BuildBackground();
    launcher.BuildLoginWindow();
    login::Tkplloginfrm* login = launcher.loginForm.get();
    app.SetExceptionHandler([login](std::exception_ptr error) { login->SwallowException(error); });

    // The loop's showing of the main form shows the login window, whose first showing requests
    // the login page's load. The hidden windows wait until the watchdog decided that load: built
    // while it counts, they would hold its ticks for as long as they take.
    launcher.hiddenWindowsPending = [&launcher] { BuildWindowsThatStartHidden(launcher); };
    app.Run();
}

// The windows of a normal start, built and never shown; the loop does not run.
void RunProbe(Launcher& launcher) {
    launcher.platform.app.SetShowMainForm(false);
    launcher.BuildBackground();
    launcher.BuildLoginWindow();
    BuildHiddenForms(launcher);
    launcher.ProbeComplete();
}

void RunDesktopAniOnlyMode(Launcher& launcher) {
    platform::Application& app = launcher.platform.app;
    if (app.TopLevelWindowExists(desktop::kDesktopAniClassName)) {
        return;
    }
    app.SetShowMainForm(false);
    launcher.BuildDesktopAniWindow();
    platform::Form& form = launcher.desktopAniForm->Form();
    form.Show();
    form.SendToBottom();
    app.Run();
}

}  // namespace

int RunLauncher(Launcher& launcher, const std::vector<std::string>& args) {
    ExitSteps exitSteps(launcher);
    platform::System& sys = launcher.platform.sys;
    StartupValues& start = launcher.start;
    platform::Application& app = launcher.platform.app;
    // The session ends: the exit steps run at once, without a swap, and the loop ends.
    app.SetSessionEndHandler([&exitSteps, &start, &app] {
        start.SessionEnding = true;
        exitSteps.Run();
        app.Terminate();
    });
    struct HandlerReset {
        platform::Application& app;
        ~HandlerReset() { app.SetSessionEndHandler(nullptr); }
    } handlerReset{app};
    try {
        const BuildProfile& profile = launcher.profile;
        start.BuildTag = "hxz_" + profile.AgentId;
        const std::size_t argumentCount = args.size();

        start.AutoUpdate = true;
        start.StartAni = false;
        start.AutoRun = false;
        if (argumentCount >= 1) {
            ApplySwitches(start, args[0]);
        }

        if (!start.Probe && IsDebugCopyName(platform::FileNameOf(sys.ProgramPath(), '\\'))) {
            const auto answer = launcher.platform.app.ShowMessageBox(
                {DebugCopyPrompt(profile, launcher.values), "hint", platform::MsgButtons::YesNo,
                 platform::MsgIcon::Question, 0, 0});
            if (answer == platform::MsgResult::Yes) {
                start.AutoUpdate = false;
            }
        }

        sys.SeedRandom();
        start.TempFolder = sys.TempFolder();
        launcher.log.SetPath(start.TempFolder + profile.UpdateLogNameFormat);
        if (const std::string fallback = sys.TempFolderFallback(); !fallback.empty()) {
            launcher.log.Write(Format("临时目录不可用,改用:%s", {fallback}));
        }
        start.UpdateParamPath = start.TempFolder + profile.UpdateParamNameFormat;

        const std::string probationPath =
            sys.StateFolder() + update::ProbationFileName(start.BuildTag);
        if (!start.Probe) {
            update::RecordBadRelease(sys, launcher.platform.profiles, start.UpdateParamPath,
                                     probationPath, start.BadRelease);
        }
        update::initloaclparam(launcher, launcher.update);

        // The desktop figure's copy is no start of the launcher's; the probe is watched but not
        // counted.
        if (!(start.StartAni && profile.DesktopAniEnabled)) {
            const update::ProbationStart probation = update::CountProbationStart(
                sys, launcher.log, probationPath, sys.ProgramPath(), !start.Probe);
            if (probation.kind == update::ProbationStart::Kind::Revert) {
                // Ends the process once the script runs; when it cannot, the release stays
                // and is no longer on probation.
                update::StartRevert(launcher, probation.checksum);
                sys.RemoveFile(probationPath);
            } else if (probation.kind == update::ProbationStart::Kind::OnProbation) {
                launcher.WatchProbation(probation.checksum);
            }
        }

        launcher.update.SetTempPath(start.TempFolder, sys.ProcessId(), start.BuildTag);
        start.VersionRequestUrl = profile.VersionFileUrlFormat + "?cldver=";

        if (start.UpdateMode != 1 && start.UpdateMode != 2) {
            exitSteps.Run();
            return 0;
        }

        start.VersionRequestUrl +=
            std::to_string(sys.TickCount()) + "_" + std::to_string(sys.Random(2147483647u));

        update::WorkerSetup setup;
        setup.versionUrl = start.VersionRequestUrl;
        setup.updateMode = start.UpdateMode;
        setup.tempFolder = start.TempFolder;
        setup.buildTag = start.BuildTag;
        setup.programPath = sys.ProgramPath();
        setup.paramPath = start.UpdateParamPath;
        setup.sizeLimit = profile.UpdateSizeLimit;
        setup.http = &launcher.platform.http;
        setup.profiles = &launcher.platform.profiles;
        setup.sys = &launcher.platform.sys;
        setup.verify = update::KeyVerifier(launcher.platform.crypto, profile.UpdatePublicKey);
        setup.crypto = &launcher.platform.crypto;
        setup.platformId = profile.AgentId;
        setup.restartNow = [&launcher] { update::RestartNow(launcher, launcher.update.Shared()); };
        setup.post = [&app = launcher.platform.app](std::function<void()> task) {
            app.Post(std::move(task));
        };
        setup.log = &launcher.log;
        launcher.update.CreateWorker(std::move(setup));
        if (!start.AutoUpdate) {
            launcher.update.Shared().MarkUpdatingOff();
        }

        sys.MaskFloatingPointExceptions();

        if (start.Probe) {
            RunProbe(launcher);
        } else if (start.StartAni && profile.DesktopAniEnabled) {
            RunDesktopAniOnlyMode(launcher);
        } else {
            RunNormalMode(launcher);
        }

        launcher.update.StopWorker();
        exitSteps.Run();
        return 0;
    } catch (...) {
        exitSteps.Run();
        throw;
    }
}

}  // namespace hxz::app
