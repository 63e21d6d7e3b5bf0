#include "platform/gtk/GifFrames.h"

namespace hxz::platform::gtk {

int GifFrameCount(const std::string& bytes) {
    const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    if (bytes.size() < 13 || bytes.compare(0, 3, "GIF") != 0) {
        return 0;
    }
    std::size_t at = 13;
    // A global colour table follows the screen descriptor when its flag is set.
    if ((byte(10) & 0x80) != 0) {
        at += 3u << ((byte(10) & 0x07) + 1);
    }
    // Skips a chain of data sub-blocks; false when the bytes end first.
    const auto skipBlocks = [&]() {
        while (at < bytes.size()) {
            const std::size_t length = byte(at);
            at += 1 + length;
            if (length == 0) {
                return true;
            }
        }
        return false;
    };
    int frames = 0;
    while (at < bytes.size()) {
        const unsigned char kind = byte(at);
        if (kind == 0x3B) {
            return frames;  // trailer
        }
        if (kind == 0x21) {  // extension: label, then sub-blocks
            at += 2;
            if (!skipBlocks()) {
                return 0;
            }
        } else if (kind == 0x2C) {  // image: descriptor, colour table, LZW size, sub-blocks
            if (at + 10 > bytes.size()) {
                return 0;
            }
            const unsigned char flags = byte(at + 9);
            at += 10;
            if ((flags & 0x80) != 0) {
                at += 3u << ((flags & 0x07) + 1);
            }
            at += 1;
            if (!skipBlocks()) {
                return 0;
            }
            ++frames;
        } else {
            return 0;
        }
    }
    return 0;
}

}  // namespace hxz::platform::gtk
