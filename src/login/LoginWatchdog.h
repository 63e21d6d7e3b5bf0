// The login page's load watchdog as a model: fed the browser's events and the timer's ticks,
// it decides whether to wait, show the page or load it again. It holds no window; the login
// window applies its decisions.
#pragma once

#include <cstdint>
#include <optional>

namespace hxz::login {

// The login page's load state as the watchdog sees it: a failed navigation stays failed until
// the page is loaded again.
enum class PageLoad : std::int32_t { Failed = -1, Loading = 0, Loaded = 1 };

class LoginWatchdog {
public:
    // What one tick decided.
    enum class Step {
        Wait,                // nothing yet
        WaitForUpdateFirst,  // loaded, the version check still runs: the first such tick
        WaitForUpdate,       // loaded, the version check still runs
        Show,                // loaded and nothing to wait for: show the page, stop ticking
        CountAsLoaded,       // downloads went quiet: counted as loaded from now
        Refresh,             // no activity for too long: load the page again
    };

    // A load of the login page was asked for.
    void Navigating(std::uint32_t now);
    // The browser reported activity (a status text), or a finished download, which counts.
    void Activity(std::uint32_t now);
    void DownloadComplete(std::uint32_t now);
    // The navigation failed: the page stays failed until a load succeeds.
    void NavigateFailed();
    // The document is complete; true when it counts as loaded (the load had not failed).
    bool DocumentComplete();
    // The page is taken as loaded (a desktop-client boot leaves it).
    void MarkLoaded() { state_ = PageLoad::Loaded; }
    // The window's construction finished: the load attempts count from none.
    void ResetAttempts() { attempts_ = 0; }
    // One timer tick; updatePending: the version check is still starting or fetching.
    Step Tick(std::uint32_t now, bool updatePending);

    PageLoad State() const { return state_; }
    std::uint32_t LastActivityTick() const { return lastActivity_; }
    std::int32_t LoadAttempts() const { return attempts_; }
    std::int32_t DownloadCompleteCount() const { return downloads_; }

private:
    PageLoad state_ = PageLoad::Loading;
    std::uint32_t lastActivity_ = 0;
    std::int32_t attempts_ = 0;
    std::int32_t downloads_ = 0;
    std::optional<std::uint32_t> loadedSince_;  // first tick the page was seen loaded
    bool waitLogged_ = false;
};

}  // namespace hxz::login
