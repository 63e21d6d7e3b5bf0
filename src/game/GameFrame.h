// The game window's frame rules: edge hit testing, the title bar's arrangement, the default
// and saved placement, and the maximised bounds. Plain functions over sizes and rectangles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "platform/Ui.h"

namespace hxz::platform {
class ProfileFiles;
}

namespace hxz::game {

using platform::HitArea;

// A rectangle by its edges; contains (x, y) when left <= x < right and top <= y < bottom.
struct Edges {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
    bool operator==(const Edges&) const = default;
};

inline constexpr int kTitleBarHeight = 24;  // height of the title icon
inline constexpr int kButtonSize = 18;
inline constexpr int kButtonTop = 2;
inline constexpr int kFrame = 3;    // depth of the sizing edges and the browser's margin
inline constexpr int kCorner = 10;  // reach of a sizing corner along each edge
inline constexpr int kMinimumWidth = 130;
inline constexpr int kMinimumHeight = 50;

// The answer for client point (x, y) of a window of width w and height h. A window with a
// fixed page size or maximised answers Client everywhere.
HitArea HitTest(int w, int h, int x, int y, bool fixedOrMaximised);

// Positions of the title bar's controls for a window of width w and height h.
struct Chrome {
    platform::Rect browser;
    int closeLeft = 0;
    int maxLeft = 0;  // also the restore button's left
    int minLeft = 0;
    int trayLeft = 0;
    int menuLeft = 0;
    Edges titleZone;  // a double click here toggles maximise and restore
};
Chrome ArrangeChrome(int w, int h);

// Default geometry on a screen of sw x sh pixels.
platform::Rect DefaultGeometry(int sw, int sh);

// The four saved values of section param, each absent when missing or not an integer.
struct SavedGeometry {
    std::optional<int> gx, gy, gw, gh;
};
SavedGeometry ReadSavedGeometry(platform::ProfileFiles& files, const std::string& path);
void WriteSavedGeometry(platform::ProfileFiles& files, const std::string& path,
                        const platform::Rect& bounds);

// The placement of a window on screen sw x sh whose work area is workHeight high: the
// default geometry, replaced by the saved values (missing ones taken from the default) unless
// they cover the whole work area from the corner, have no positive width and height, or leave
// no part of the title bar of 100 x 20 pixels (the whole bar's width when narrower) inside one
// work area (the screen when there are none), where the pointer could take it.
platform::Rect ChoosePlacement(int sw, int sh, int workHeight, const SavedGeometry& saved,
                               const std::vector<platform::Rect>& workAreas);

// The maximised window: the screen's width by the work area's height, at (0, 0).
platform::Rect MaximisedBounds(int sw, int workHeight);

}  // namespace hxz::game
