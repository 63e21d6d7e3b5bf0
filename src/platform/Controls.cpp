/*
 * Keeps the rules every backend shares: sorting failure codes, clamping positions and counting the
 * browser's replaced loads. Navigate and Refresh mark the downloads then open as replaced. The
 * begin and complete notes settle both counters, so that the completion of a replaced load is held
 * back.
 */
#include "platform/Controls.h"

#include "platform/Url.h"

namespace hxz::platform {

NavigationFailure CategoryOfNavigationStatus(std::int32_t status) {
    // The navstatus codes are negative as signed values, so none falls into this range.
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
    // An empty range gives its minimum.
    if (maximum < minimum) {
        return minimum;
    }
    return position < minimum ? minimum : (position > maximum ? maximum : position);
}

void WebBrowser::Navigate(const std::string& url) {
    // Marked before Open, so that KeepLoadUnderWay can still take the mark back.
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
    // One open load that was replaced gives 1 - 1 + 1 = 1; without a replacement it gives 2.
    openDownloads_ = openDownloads_ - replacedDownloads_ + 1;
    replacedDownloads_ = 0;
}

bool WebBrowser::NoteDownloadComplete() {
    if (openDownloads_ > 0) {
        --openDownloads_;
    }
    // Until the next begin, a completion is counted against the replaced loads first.
    if (replacedDownloads_ > 0) {
        --replacedDownloads_;
        return false;
    }
    return true;
}

}  // namespace hxz::platform
