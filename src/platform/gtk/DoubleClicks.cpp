/*
 * Pairs mouse presses into double clicks by remembering two of them. Completes changes that
 * memory, so it must see each press once and in order; Completed only reads it.
 */
#include "platform/gtk/DoubleClicks.h"

#include <cstdlib>

namespace hxz::platform::gtk {

bool DoubleClicks::Completes(const Press& press, std::uint32_t maxTimeMs, int maxDistance) {
    // The server's clock wraps: the unsigned difference stays right across the wrap.
    const bool completes =
        first_ && first_->window == press.window && first_->button == press.button &&
        press.time - first_->time <= maxTimeMs && std::abs(press.x - first_->x) <= maxDistance &&
        std::abs(press.y - first_->y) <= maxDistance;
    if (completes) {
        first_.reset();
        completed_ = press;
    } else {
        // A press that fails to pair becomes the new candidate: with a 400 ms limit, presses at 0,
        // 500 and 800 complete at 800.
        first_ = press;
    }
    return completes;
}

bool DoubleClicks::Completed(const Press& press) const {
    return completed_ && completed_->window == press.window && completed_->button == press.button &&
           completed_->time == press.time;
}

}  // namespace hxz::platform::gtk
