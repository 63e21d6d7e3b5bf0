#include "platform/Controls.h"

#include "platform/Url.h"

namespace hxz::platform {

NavigationFailure CategoryOfNavigationStatus(std::int32_t status) {
    if (status >= 400 && status <= 999) {
        return NavigationFailure::HttpStatus;
    }
    switch (status) {
        case navstatus::HostNotFound:
            return NavigationFailure::HostNotFound;
        case navstatus::TimedOut:
            return NavigationFailure::TimedOut;
        case navstatus::UnknownProtocol:
            return NavigationFailure::UnknownProtocol;
        case navstatus::SecurityProblem:
            return NavigationFailure::RefusedAddress;
        case navstatus::InvalidCertificate:
            return NavigationFailure::Certificate;
        default:
            return NavigationFailure::Connection;
    }
}

int ClampPosition(int position, int minimum, int maximum) {
    if (maximum < minimum) {
        return minimum;
    }
    return position < minimum ? minimum : (position > maximum ? maximum : position);
}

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

void WebBrowser::Navigate(const std::string& url) {
    replacedDownloads_ = openDownloads_;
    Open(WithDefaultScheme(url));
}

void WebBrowser::SetDoubleBuffered(bool on) {
    if (on != doubleBuffered_) {
        doubleBuffered_ = on;
        DoubleBufferingChanged();
    }
}

void WebBrowser::Refresh() {
    replacedDownloads_ = openDownloads_;
    const std::string address = PageAddress();
    if (!PageCommitted() && !address.empty()) {
        Open(address);
    } else {
        Reload();
    }
}

void WebBrowser::NoteDownloadBegun() {
    openDownloads_ = openDownloads_ - replacedDownloads_ + 1;
    replacedDownloads_ = 0;
}

bool WebBrowser::NoteDownloadComplete() {
    if (openDownloads_ > 0) {
        --openDownloads_;
    }
    if (replacedDownloads_ > 0) {
        --replacedDownloads_;
        return false;
    }
    return true;
}

}  // namespace hxz::platform
