// The composition root: the launcher that owns every window, session and thread of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BuildProfile.h"
#include "app/Context.h"
#include "app/Log.h"
#include "app/WindowHost.h"
#include "companions/Companions.h"
#include "game/GameSession.h"
#include "platform/Platform.h"
#include "report/ReportThreads.h"
#include "update/UpdateSession.h"

namespace hxz::update {
class ProbationWatch;
class Tcheckupdate;
}  // namespace hxz::update
namespace hxz::login {
class TDLGBG;
class Tkplloginfrm;
}  // namespace hxz::login
namespace hxz::game {
class Tkplgamefrm;
}
namespace hxz::cache {
class Tclearfrm;
}
namespace hxz::desktop {
class TRvbDesktopAniS5;
}

namespace hxz::app {

// The launcher: owns the windows, the sessions, the update worker and the reporting threads,
// and is the one host every window talks to. The flows between windows run in Coordinator.cpp.
class Launcher : public Context, public WindowHost {
public:
    // The profile is finished before the launcher exists and outlives it.
    Launcher(platform::Platform& platform, const BuildProfile& profile);
    ~Launcher();

    // The ad report and server-name threads; they use the log and the platform, so teardown
    // stops and joins them first.
    report::ReportThreads reports;

    // The self-update: its worker, what the worker shares with the windows and the exit path,
    // the download's place, the own checksum and the version shown.
    update::UpdateSession update;

    // The game as the game window keeps it; what the companions step found and wrote.
    game::GameSession game;
    companions::CompanionState companions;

    std::unique_ptr<login::TDLGBG> background;
    std::unique_ptr<login::Tkplloginfrm> loginForm;
    std::unique_ptr<update::Tcheckupdate> checkUpdateForm;
    std::unique_ptr<game::Tkplgamefrm> gameForm;
    std::unique_ptr<cache::Tclearfrm> clearForm;
    // The only window of a desktop animation process.
    std::unique_ptr<desktop::TRvbDesktopAniS5> desktopAniForm;

    // Each builds its window with what it needs from the launcher.
    void BuildBackground();
    void BuildLoginWindow();
    void BuildProgressWindow();
    void BuildGameWindow();
    void BuildCacheDialog();
    void BuildDesktopAniWindow();

    // Set while the windows that start hidden (progress window, game window, cache dialog) and
    // the steps that need them are not built; those windows are null while it is set.
    // BuildHiddenWindows runs it once: from a task posted when the login page's load came to its
    // first decision, or at once when a flow needs one of those windows first.
    std::function<void()> hiddenWindowsPending;
    void BuildHiddenWindows();

    // The windows' host (Coordinator.cpp).
    void StartGame(const GameStart& start) override;
    void BackToLogin() override;
    void AskServerName() override;
    void ShowPlayer(const std::string& label) override;
    void ToggleShown() override;
    void Reload() override;
    void ReloadLoginPage() override;
    void OpenCacheDialog() override;
    void OpenHosts() override;
    void AskQuit() override;
    void CloseClicked() override;
    void ArrangeWindows() override;
    void PlaceLoginOnBackground(bool force) override;
    void BackgroundShown() override;
    platform::Size BackgroundPictureSize() const override;
    void LoginLoadDecided() override;
    void StartUpdateCheck(bool autoUpdate) override;
    void EnableLogin(bool enabled) override;
    void ShowProgramVersion() override;
    std::optional<platform::Rect> LoginBounds() const override;
    bool LoginOpen() const override;
    bool LoginShowing() const override;
    void StartAdReport() override;
    bool GameShowing() const override;
    void SetGameBounds(const platform::Rect& bounds) override;
    void SavePageSources() override;
    void ToggleDebugKeys() override;

    // A start on probation after a swap: watches that start-up completes within the profile's
    // probation limit, or ends the process ("swap probation timed out:<checksum>").
    void WatchProbation(const std::string& checksum);
    // Every window of a normal start is built, its hot key, filter and hook are in place and the
    // loop has caught up: the watch ends and so does the probation of a program a swap
    // installed.
    void StartupComplete();
    // The probe built its windows: the watch ends; the probation goes on until a normal start
    // completes.
    void ProbeComplete();

    // The launcher's windows are meant to be visible (F9 and the tray switch it).
    bool LauncherShown() const { return launcherShown_; }

private:
    bool launcherShown_ = true;
    std::unique_ptr<update::ProbationWatch> probationWatch_;
    // The checksum of this program while a start of it is on probation.
    std::string probationChecksum_;
};

// The profile this build runs with: the built-in one finished with the embedded
// configuration's overrides (none when the configuration cannot be read).
BuildProfile StartupProfile(const platform::Resources& resources);

// The process's start-up sequence, message loop and teardown. Returns the exit code; an
// exception escaping start-up runs the exit steps and is then rethrown to the entry point.
int RunLauncher(Launcher& launcher, const std::vector<std::string>& args);

// Sets AutoUpdate, StartAni, AutoRun, Probe and BadRelease from the first command-line argument.
void ApplySwitches(StartupValues& values, const std::string& firstArgument);
// The exit status of a launcher that cannot open its display, from its first argument: a
// probe's own "cannot judge" status, else 2.
int NoDisplayExitStatus(const std::string& firstArgument);
// The executable's own file name marks a debug copy that asks whether to update.
bool IsDebugCopyName(const std::string& exeFileName);
// The text of the debug-copy question.
std::string DebugCopyPrompt(const BuildProfile& profile, const RunTimeValues& values);

// The thread message hook's decision: true turns the message into a null message.
bool SuppressRightClickHook(const Launcher& launcher, const platform::QueuedMessage& message);

}  // namespace hxz::app
