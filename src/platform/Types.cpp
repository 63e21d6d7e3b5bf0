/*
 * Splits the free span on each axis in two and offsets the owner's corner by the result.
 */
#include "platform/Types.h"

namespace hxz::platform {

namespace {

int Half(int span, Rounding rounding) {
    const int half = span / 2;
    // 7 gives 4, 5 stays 2 and -3 gives -2.
    if (rounding == Rounding::HalfToEven && span % 2 != 0 && half % 2 != 0) {
        return half + (span > 0 ? 1 : -1);
    }
    return half;
}

}  // namespace

Rect CentreOver(const Rect& rect, const Rect& owner, Rounding rounding) {
    return {owner.left + Half(owner.width - rect.width, rounding),
            owner.top + Half(owner.height - rect.height, rounding), rect.width, rect.height};
}

}  // namespace hxz::platform
