/*
 * Works out window geometry from plain numbers: which sizing edge a point falls on, where the
 * title bar's controls go, and where a window opens. ChoosePlacement takes the saved values, fills
 * their gaps from DefaultGeometry and falls back to the whole default rectangle when the result is
 * unusable. The saved values travel through a profile file, read and written under the same four
 * keys. Nothing is kept between calls.
 */
#include "game/GameFrame.h"

#include <algorithm>
#include <cstdint>

#include "app/Text.h"
#include "platform/Config.h"

namespace hxz::game {

namespace {

constexpr const char* kParamSection = "param";

// The part of the title bar that must lie inside one work area for a window to be reachable:
// this wide (or the whole bar when narrower) and this high.
constexpr int kReachableTitleWidth = 100;
constexpr int kReachableTitleHeight = 20;

// Whether the title bar of a window at `window` can be taken with the pointer in `area`.
bool TitleBarReachable(const platform::Rect& area, const platform::Rect& window) {
    // The sums are made in 64 bits because saved values can lie anywhere in the int range, where
    // left + width could overflow an int.
    const std::int64_t left = std::max<std::int64_t>(area.left, window.left);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{area.left} + area.width,
                                                      std::int64_t{window.left} + window.width);
    const std::int64_t top = std::max<std::int64_t>(area.top, window.top);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{area.top} + area.height,
                               std::int64_t{window.top} + std::min(window.height, kTitleBarHeight));
    // Without an overlap the difference is negative and fails. In an area from 0 to 1920, a window
    // 800 wide at left 1850 shows 70 pixels and fails; at 1820 it shows exactly 100 and passes.
    return right - left >= std::min(window.width, kReachableTitleWidth) &&
           bottom - top >= std::min({window.height, kTitleBarHeight, kReachableTitleHeight});
}

std::optional<int> ReadInt(platform::ProfileFile& file, const char* key) {
    const auto value = app::ParseInteger(app::TrimBlanks(file.ReadString(kParamSection, key, "")));
    // A number outside the int range counts as absent, so the cast below cannot change a value.
    if (!value || *value < INT32_MIN || *value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

}  // namespace

HitArea HitTest(int w, int h, int x, int y, bool fixedOrMaximised) {
    if (fixedOrMaximised) {
        return HitArea::Client;
    }
    // The first matching row wins, so the corners come before the edges they overlap: point (5, 1)
    // lies in both the TopLeft and the Top row and answers TopLeft.
    const struct {
        Edges area;
        HitArea answer;
    } table[] = {
        {{0, 0, kCorner, kCorner}, HitArea::TopLeft},
        {{w - kCorner, h - kCorner, w, h}, HitArea::BottomRight},
        {{w - kCorner, 0, w, kCorner}, HitArea::TopRight},
        {{0, h - kCorner, kCorner, h}, HitArea::BottomLeft},
        {{kFrame, 0, w - kFrame, kFrame}, HitArea::Top},
        {{0, kFrame, kFrame, h - kFrame}, HitArea::Left},
        {{w - kFrame, kFrame, w, h - kFrame}, HitArea::Right},
        {{kFrame, h - kFrame, w - kFrame, h}, HitArea::Bottom},
    };
    for (const auto& row : table) {
        if (row.area.Contains(x, y)) {
            return row.answer;
        }
    }
    return HitArea::Client;
}

Chrome ArrangeChrome(int w, int h) {
    Chrome c;
    // For 1024 x 600 the browser is 1018 x 573 at (3, 24). The buttons are laid out from the
    // right: close at 1004, then 986, 968, 950 and the menu at 932, so the title zone ends at 930.
    c.browser = {kFrame, kTitleBarHeight, w - 2 * kFrame, h - kTitleBarHeight - kFrame};
    c.closeLeft = w - 2 - kButtonSize;
    c.maxLeft = c.closeLeft - kButtonSize;
    c.minLeft = c.maxLeft - kButtonSize;
    c.trayLeft = c.minLeft - kButtonSize;
    c.menuLeft = c.trayLeft - kButtonSize;
    c.titleZone = {32, 1, c.menuLeft - 2, 1 + kTitleBarHeight - 2};
    return c;
}

platform::Rect DefaultGeometry(int sw, int sh) {
    // A 1920 x 1080 screen gives 1664 x 880 at (128, 50): centred across, with a quarter of the
    // spare height above.
    const int w = sw < 1366 ? sw - 100 : sw - 256;
    const int h = sh < 960 ? sh - 80 : sh - 200;
    return {(sw - w) / 2, (sh - h) / 4, w, h};
}

SavedGeometry ReadSavedGeometry(platform::ProfileFiles& files, const std::string& path) {
    const auto file = files.Open(path);
    return {ReadInt(*file, "gx"), ReadInt(*file, "gy"), ReadInt(*file, "gw"), ReadInt(*file, "gh")};
}

void WriteSavedGeometry(platform::ProfileFiles& files, const std::string& path,
                        const platform::Rect& bounds) {
    const auto file = files.Open(path);
    file->WriteString(kParamSection, "gx", std::to_string(bounds.left));
    file->WriteString(kParamSection, "gy", std::to_string(bounds.top));
    file->WriteString(kParamSection, "gw", std::to_string(bounds.width));
    file->WriteString(kParamSection, "gh", std::to_string(bounds.height));
    file->Save();
}

platform::Rect ChoosePlacement(int sw, int sh, int workHeight, const SavedGeometry& saved,
                               const std::vector<platform::Rect>& workAreas) {
    const platform::Rect defaults = DefaultGeometry(sw, sh);
    const platform::Rect taken{saved.gx.value_or(defaults.left), saved.gy.value_or(defaults.top),
                               saved.gw.value_or(defaults.width),
                               saved.gh.value_or(defaults.height)};
    // A rectangle like this would make a restored window look maximised. The 5 pixels are a
    // tolerance: with a screen width of 1920 and a work height of 1040, 1915 x 1035 at (0, 0) is
    // already refused.
    const bool coversWorkArea = taken.left == 0 && taken.top == 0 && taken.width >= sw - 5 &&
                                taken.height >= workHeight - 5;
    if (coversWorkArea) {
        return defaults;
    }
    // This must come before the reachability test, where a negative width would lower the required
    // overlap below zero and could pass.
    if (taken.width <= 0 || taken.height <= 0) {
        return defaults;
    }
    const std::vector<platform::Rect> areas =
        workAreas.empty() ? std::vector<platform::Rect>{{0, 0, sw, sh}} : workAreas;
    const bool reachable = std::any_of(areas.begin(), areas.end(), [&](const platform::Rect& a) {
        return TitleBarReachable(a, taken);
    });
    return reachable ? taken : defaults;
}

platform::Rect MaximisedBounds(int sw, int workHeight) {
    return {0, 0, sw, workHeight};
}

}  // namespace hxz::game
