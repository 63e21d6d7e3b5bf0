/*
 * Answers questions about the machine from getifaddrs, sysfs, the C library's time functions and
 * statvfs, shaped into the records a Windows-style caller expects. Facts that are not looked up
 * here, such as gateways and DHCP servers, get placeholder entries, so their lists are not empty.
 * No results are cached: a call asks the system afresh, and the methods share no members. Adapters
 * and TimeZone throw std::system_error when the system gives them nothing to report, while
 * FixedDrives still returns its one drive.
 */
#include "platform/gtk/Machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

namespace hxz::platform::gtk {

namespace {

constexpr std::uint32_t kTypeEthernet = 6;
constexpr std::uint32_t kTypeWireless = 71;

std::string Ipv4Text(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return "0.0.0.0";
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return text;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// strftime returns 0 when the text does not fit and then leaves the buffer's contents unspecified,
// so the string is built from the returned length: the result is empty in that case.
std::string FormatTm(const char* format, const std::tm& parts) {
    char buffer[256];
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, length);
}

}  // namespace

std::vector<AdapterRecord> LinuxMachine::Adapters() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        throw std::system_error(errno, std::generic_category(), "getifaddrs");
    }
    // Owns the list from here on, so it is freed even when building the records throws. The
    // entries point into it and must not be used after this method.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);

    std::vector<AdapterRecord> adapters;
    // Finds the record of an interface or appends one, because getifaddrs reports an interface
    // once per address. The reference is good only until the next append, which may move the
    // vector's storage; the loop below fetches it anew for each entry.
    auto adapterFor = [&adapters](const std::string& name) -> AdapterRecord& {
        for (AdapterRecord& a : adapters) {
            if (a.adapterName == name) {
                return a;
            }
        }
        AdapterRecord& a = adapters.emplace_back();
        a.adapterName = name;
        a.description = name;
        a.index = if_nametoindex(name.c_str());
        std::error_code error;
        // Wireless interfaces have a "wireless" folder in sysfs. The error_code overload does not
        // throw, so a failed lookup counts as Ethernet.
        a.type = std::filesystem::exists("/sys/class/net/" + name + "/wireless", error)
                     ? kTypeWireless
                     : kTypeEthernet;
        return a;
    };
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        std::string name = entry->ifa_name;
        // "eth0:1" becomes "eth0"; without a colon, find gives npos and substr keeps the whole
        // name.
        name = name.substr(0, name.find(':'));
        AdapterRecord& adapter = adapterFor(name);
        // The record already exists at this point, so an interface without an address is still
        // listed. The same holds for one that has only IPv6 addresses, which neither branch below
        // takes.
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // The reported hardware address length is capped at the size of the array it is read
            // from.
            const std::size_t length =
                std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
            adapter.address.assign(link->sll_addr, link->sll_addr + length);
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            adapter.ipAddresses.push_back(
                {Ipv4Text(entry->ifa_addr), Ipv4Text(entry->ifa_netmask)});
        }
    }
    if (adapters.empty()) {
        // Windows reports an empty adapter list as an error too.
        throw std::system_error(std::make_error_code(std::errc::no_such_device),
                                "no network adapter");
    }
    for (AdapterRecord& adapter : adapters) {
        if (!adapter.ipAddresses.empty()) {
            adapter.currentIp.push_back(adapter.ipAddresses.front());
        } else {
            adapter.ipAddresses.push_back({"0.0.0.0", "0.0.0.0"});
        }
        adapter.gateways.push_back({"0.0.0.0", "0.0.0.0"});
        adapter.dhcpServer.push_back({"", ""});
        adapter.primaryWins.push_back({"", ""});
        adapter.secondaryWins.push_back({"", ""});
    }
    return adapters;
}

TimeZoneFacts LinuxMachine::TimeZone() {
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm current{};
    if (localtime_r(&now, &current) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "localtime");
    }
    // Probe the year around now for the zone's standard and daylight offsets: the C library's
    // 'daylight' also counts rules that ended long ago.
    bool haveStandard = false;
    bool haveDaylight = false;
    std::tm standard{};
    std::tm daylight{};
    constexpr std::time_t kDay = 24 * 60 * 60;
    // Takes 25 samples, 15 days apart, from 180 days before now to 180 days after, and keeps the
    // first of each kind. Daylight periods of a few months therefore cannot fall between two
    // samples.
    for (int step = -12; step <= 12; ++step) {
        const std::time_t probe = now + step * 15 * kDay;
        std::tm parts{};
        if (localtime_r(&probe, &parts) == nullptr) {
            continue;
        }
        if (parts.tm_isdst > 0 && !haveDaylight) {
            daylight = parts;
            haveDaylight = true;
        } else if (parts.tm_isdst == 0 && !haveStandard) {
            standard = parts;
            haveStandard = true;
        }
    }
    if (!haveStandard) {
        standard = current;  // a zone in daylight time all year: take what is in force
    }
    TimeZoneFacts facts;
    // Windows counts bias as minutes to add to local time to reach UTC, the opposite sign of
    // tm_gmtoff. One hour east of UTC, 3600 seconds gives -60; daylight time at 7200 gives a
    // daylightBias of -(7200 - 3600) / 60 = -60, relative to standard time.
    facts.bias = static_cast<std::int32_t>(-standard.tm_gmtoff / 60);
    facts.standardBias = 0;
    facts.standardName = standard.tm_zone != nullptr ? standard.tm_zone : "";
    if (haveDaylight) {
        facts.daylightBias =
            static_cast<std::int32_t>(-(daylight.tm_gmtoff - standard.tm_gmtoff) / 60);
        facts.daylightName = daylight.tm_zone != nullptr ? daylight.tm_zone : "";
    } else {
        facts.daylightBias = 0;
        facts.daylightName =
            tzname[1] != nullptr && tzname[1][0] != '\0' ? tzname[1] : facts.standardName;
    }
    // As on Windows: standard time is "in force" only where a daylight rule exists and is not
    // in effect now.
    facts.standardInForce = haveDaylight && current.tm_isdst <= 0;
    return facts;
}

std::string LinuxMachine::FormatShortDate(int year, int month, int day) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    // A negative value lets mktime work out whether daylight time applies. mktime also carries
    // days that are out of range, so 31 April prints as 1 May.
    parts.tm_isdst = -1;
    std::tm normalised = parts;
    std::mktime(&normalised);  // fills in the weekday some locales show
    normalised.tm_hour = 0;
    return FormatTm("%x", normalised);
}

std::string LinuxMachine::FormatLongTime(int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = 100;
    parts.tm_mday = 1;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return FormatTm("%X", parts);
}

std::vector<DriveFacts> LinuxMachine::FixedDrives() {
    std::string root = Env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one.
    if (root.empty() || root.front() != '/') {
        std::string home = Env("HOME");
        while (home.size() > 1 && home.back() == '/') {
            home.pop_back();
        }
        root = home + "/.local/share";
    }
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    DriveFacts drive;
    drive.name = root;
    // The root ends in exactly one slash, so "/" must not get a second.
    drive.root = root == "/" ? root : root + "/";
    std::filesystem::path probe = root;
    std::error_code error;
    // statvfs needs an existing path, and the data folder may not have been made yet. With
    // /home/u/.local missing, the probe climbs from /home/u/.local/share to /home/u. It stops at
    // "/", which is its own parent, or when a relative path runs out of parents.
    while (!std::filesystem::exists(probe, error) && probe.has_parent_path() &&
           probe != probe.parent_path()) {
        probe = probe.parent_path();
    }
    struct statvfs facts {};
    if (statvfs(probe.c_str(), &facts) == 0) {
        // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The cast
        // comes first so that the product is computed in 64 bits. If statvfs fails, freeBytes
        // keeps its initial value.
        drive.freeBytes = static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
    }
    return {drive};
}

}  // namespace hxz::platform::gtk
