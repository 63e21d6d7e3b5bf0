// Entry point of the Windows program: OLE, the backend objects, the launcher, the exit code.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <exception>
#include <string>
#include <vector>

#include "launcher/Launcher.h"
#include "platform/win32/Application.h"
#include "platform/win32/BrowserEmulation.h"
#include "platform/win32/System.h"
#include "platform/win32/SystemPlatform.h"
#include "platform/win32/WinHandles.h"
#include "platform/win32/WinText.h"

namespace {

using namespace hxz::platform::win32;

// Exit code of a start-up that ended with an error nobody handled.
constexpr int kUnhandledFailure = 3;

std::vector<std::string> ProgramArguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    UniqueLocal owner(reinterpret_cast<HLOCAL>(words));
    std::vector<std::string> arguments;
    for (int i = 1; words != nullptr && i < count; ++i) {
        arguments.push_back(Narrow(words[i]));
    }
    return arguments;
}

void ReportFailure(const std::string& text) {
    OutputDebugStringW(Widen("hxzlogin: unhandled failure: " + text + "\n").c_str());
}

int RunProgram() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    SystemPlatform system;

    // Before any browser control exists; a failed write leaves the control in its default mode.
    SetBrowserEmulation(system.registry, system.sys.ProgramPath());
    const hxz::app::BuildProfile profile = hxz::app::StartupProfile(system.platform.resources);
    hxz::app::Launcher launcher(system.platform, profile);
    return hxz::app::RunLauncher(launcher, ProgramArguments());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    // The browser control and the shell need OLE on the interface thread for the whole run.
    OleScope ole;
    try {
        return RunProgram();
    } catch (const std::exception& error) {
        ReportFailure(error.what());
    } catch (...) {
        ReportFailure("unknown error");
    }
    return kUnhandledFailure;
}
