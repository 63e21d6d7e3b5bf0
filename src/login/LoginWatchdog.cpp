/*
 * Keeps the load state of the login page from browser events and turns it into one decision per
 * timer tick. The events merely record state, a time and counters, and Tick compares these with
 * the current time. The caller passes the time in, so both sides must use the same millisecond
 * tick.
 */
#include "login/LoginWatchdog.h"

#include <algorithm>

namespace hxz::login {

namespace {

// Elapsed milliseconds from then to now on the wrapping 32-bit tick; negative while then
// still lies in the future.
std::int32_t Elapsed(std::uint32_t now, std::uint32_t then) {
    // Unsigned subtraction survives the wrap: now 5 and then 0xFFFFFFFB give 10.
    return static_cast<std::int32_t>(now - then);
}

}  // namespace

void LoginWatchdog::Navigating(std::uint32_t now) {
    downloads_ = 0;
    lastActivity_ = now;
    attempts_ = attempts_ + 1;
    if (state_ != PageLoad::Loaded) {
        state_ = PageLoad::Loading;
    }
}

void LoginWatchdog::Activity(std::uint32_t now) {
    // Dated one second ahead, so the 500 ms quiet test in Tick passes only after more than 1500 ms
    // without new activity.
    lastActivity_ = now + 1000;
}

void LoginWatchdog::DownloadComplete(std::uint32_t now) {
    Activity(now);
    downloads_ = downloads_ + 1;
}

void LoginWatchdog::NavigateFailed() {
    state_ = PageLoad::Failed;
    downloads_ = 0;
}

bool LoginWatchdog::DocumentComplete() {
    if (state_ == PageLoad::Failed) {
        return false;
    }
    state_ = PageLoad::Loaded;
    return true;
}

LoginWatchdog::Step LoginWatchdog::Tick(std::uint32_t now, bool updatePending) {
    if (state_ == PageLoad::Loaded) {
        if (!loadedSince_) {
            loadedSince_ = now;
        }
        if (updatePending && Elapsed(now, *loadedSince_) <= 200) {
            if (!waitLogged_) {
                waitLogged_ = true;
                return Step::WaitForUpdateFirst;
            }
            return Step::WaitForUpdate;
        }
        return Step::Show;
    }
    // A later load thereby gets its own 200 ms of waiting for the update.
    loadedSince_.reset();
    if (Elapsed(now, lastActivity_) > 500 && downloads_ >= 1 && state_ != PageLoad::Failed) {
        state_ = PageLoad::Loaded;
        return Step::CountAsLoaded;
    }
    // Patience grows with the attempts: more than 4000 ms at one, 5000 ms at two.
    if (Elapsed(now, lastActivity_) > 3000 + 1000 * attempts_) {
        lastActivity_ = now;
        attempts_ = std::min(attempts_ + 1, 20);
        state_ = PageLoad::Loading;
        downloads_ = 0;
        return Step::Refresh;
    }
    return Step::Wait;
}

}  // namespace hxz::login
