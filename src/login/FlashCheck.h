// The Flash version check: a hidden browser on the login window loads the check page of the
// download host once; the page stays on its address while the installed player is recent and
// otherwise navigates to a download address carrying the installed version. That navigation
// is cancelled and answered with a prompt that offers the download in the system's browser.
#pragma once

#include <string>
#include <string_view>

#include "app/BuildProfile.h"
#include "platform/Types.h"

namespace hxz::app {
class Context;
class WindowHost;
}  // namespace hxz::app
namespace hxz::platform {
class WebBrowser;
}

namespace hxz::login {

// Where the check browser sits: never visible.
inline constexpr int kCheckBrowserLeft = -100;
inline constexpr int kCheckBrowserTop = -100;

// Loads the check page (FlashCheckUrl with the agent) into the hidden check browser, which
// ends up outside the window with no size, also when loading fails.
void StartFlashCheck(platform::WebBrowser& browser, const app::BuildProfile& profile);

// The prompt for a download address: its "fls_v" and "fls_rv" values ("%20" read as a blank)
// put in place of the prompt's two "%s", as plain text.
std::string FlashPromptText(std::string_view prompt, const std::string& address);

// A navigation of the check browser. One that stays on the check page goes ahead; any other
// is cancelled and, with a prompt text, answered with the prompt; OK opens the address in the
// system's browser (http and https addresses only).
// messageBoxShowing is set while the prompt is open; owner owns the prompt.
void CheckBrowserBeforeNavigate(app::Context& context, app::WindowHost& host,
                                bool& messageBoxShowing, platform::NativeWindow owner,
                                const std::string& url, bool& cancel,
                                std::string_view prompt = app::ui::FlashTooOldPrompt);

}  // namespace hxz::login
