#include "login/FlashCheck.h"

#include "app/Context.h"
#include "app/Log.h"
#include "app/Text.h"
#include "app/WindowHost.h"
#include "platform/Controls.h"
#include "platform/Http.h"

namespace hxz::login {

namespace {

// Every occurrence, in one pass from the start; what a replacement makes is not looked at again.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos;
         at = text.find(pattern, from)) {
        out.append(text.substr(from, at - from));
        out.append(replacement);
        from = at + pattern.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

void StartFlashCheck(platform::WebBrowser& browser, const app::BuildProfile& profile) {
    try {
        platform::Rect bounds = browser.Bounds();
        bounds.left = 0;
        bounds.width = 0;
        browser.SetBounds(bounds);
        browser.SetSilent(true);
        browser.Navigate(profile.FlashCheckUrl + "?agent=" + profile.AgentId);
    } catch (...) {
    }
    try {
        browser.SetBounds({kCheckBrowserLeft, kCheckBrowserTop, 0, 0});
    } catch (...) {
    }
}

std::string FlashPromptText(std::string_view prompt, const std::string& address) {
    const std::string version = app::ReadParamValue(address, "fls_v");
    const std::string detail = ReplaceAll(app::ReadParamValue(address, "fls_rv"), "%20", " ");
    // Both values come from a web page: they are inserted as they are and never read as
    // placeholders themselves.
    return app::Format(prompt, {version, detail});
}

void CheckBrowserBeforeNavigate(app::Context& context, app::WindowHost& host,
                                bool& messageBoxShowing, platform::NativeWindow owner,
                                const std::string& url, bool& cancel, std::string_view prompt) {
    app::Context& l = context;
    l.log.Write(app::Format("checkflashver url:%s", {app::CutForLog(url)}));
    if (url.empty() || url.find(l.profile.FlashCheckPage) != std::string::npos) {
        return;
    }
    // The check page left its address: the installed player is too old.
    cancel = true;
    messageBoxShowing = true;
    try {
        if (!prompt.empty()) {
            host.ArrangeWindows();
            const std::string text = FlashPromptText(prompt, url);
            const platform::MsgResult answer = l.platform.app.ShowMessageBox(
                {text, app::ui::FlashTooOldCaption, platform::MsgButtons::OkCancel,
                 platform::MsgIcon::Question, 1, owner, true});
            if (answer == platform::MsgResult::Ok) {
                // The shell would open anything it is handed; a download address is a web
                // address.
                if (platform::IsHttpUrl(url)) {
                    l.platform.shell.OpenAddress(url, owner);
                } else {
                    l.log.Write(app::Format("checkflashver url refused:%s", {app::CutForLog(url)}));
                }
            }
        }
    } catch (...) {
    }
    messageBoxShowing = false;
    host.ArrangeWindows();
}

}  // namespace hxz::login
