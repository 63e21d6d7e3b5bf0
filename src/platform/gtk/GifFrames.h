// The frame count of a GIF, which the animated picture needs before GDK has decoded it.
#pragma once

#include <string>

namespace hxz::platform::gtk {

// The number of frames of GIF bytes (0 when they are no GIF or are cut short).
int GifFrameCount(const std::string& bytes);

}  // namespace hxz::platform::gtk
