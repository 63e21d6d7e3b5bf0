// Double clicks counted the way Windows counts them. A press completes a double click when the
// press before it, on the same window with the same button, came within the double-click time
// and near enough; the press after a double click starts over. GDK's own count takes a press
// within twice the double-click time of a double click's first press for a triple click, so a
// double click that soon follows another would pass unseen.
#pragma once

#include <cstdint>
#include <optional>

namespace hxz::platform::gtk {

class DoubleClicks {
public:
    struct Press {
        const void* window = nullptr;
        unsigned button = 0;
        std::uint32_t time = 0;  // the X server's milliseconds
        int x = 0;               // on the screen
        int y = 0;
    };

    // Whether press completes a double click, with presses at most maxTimeMs apart and at
    // most maxDistance pixels apart on each axis.
    bool Completes(const Press& press, std::uint32_t maxTimeMs, int maxDistance);
    // Whether press is the one that completed the last double click.
    bool Completed(const Press& press) const;

private:
    std::optional<Press> first_;      // the press a next one may complete
    std::optional<Press> completed_;  // the press that completed the last double click
};

}  // namespace hxz::platform::gtk
