/*
 * Reads the network adapters, prints each one's details to the debugger output and joins their MAC
 * addresses into one text. The formatting helpers serve that printout, and FormatMac also supplies
 * the strings that are sorted and joined. Lease times are converted to local time with integer
 * arithmetic, while the machine object formats the resulting date and time.
 */
#include "login/MachineIdentity.h"

#include <algorithm>
#include <string>

#include "app/Text.h"

namespace hxz::login {
namespace {

// Civil date of a day count since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    // Counts from 1 March of year 0, so that a leap day falls at the end of a counted year. Day 0
    // becomes 719468: era 4, year of era 369, day of year 306, which comes out as 1 January 1970.
    z += 719468;
    // Division truncates toward zero; the subtraction makes it round down for negative day counts.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the counted year that began the previous March, hence the
    // added 1.
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::string FormatMac(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out += '-';
        }
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

std::string FormatIpList(const std::vector<platform::IpEntry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        out += "A: " + e.address + " M: " + e.mask + "\r";
    }
    return out;
}

std::string FormatLeaseTime(platform::Machine& machine, std::int64_t seconds) {
    if (seconds == 0) {
        return {};
    }
    const platform::TimeZoneFacts tz = machine.TimeZone();
    const bool standard = tz.standardInForce;
    // The bias is what must be added to local time to reach UTC, so it is subtracted below. A
    // total of -60 minutes moves the time one hour forward.
    const std::int64_t biasMinutes = tz.bias + (standard ? tz.standardBias : tz.daylightBias);
    const std::string& zoneName = standard ? tz.standardName : tz.daylightName;

    const std::int64_t local = seconds - biasMinutes * 60;
    std::int64_t days = local / 86400;
    std::int64_t secondOfDay = local % 86400;
    // A negative remainder borrows a day: local -1 becomes day -1 and second 86399, the last
    // second of 31 December 1969.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, year, month, day);
    std::string text = machine.FormatShortDate(year, month, day);
    // Exactly midnight local time leaves the clock time out and gives just the date and zone name.
    if (secondOfDay != 0) {
        const int hour = static_cast<int>(secondOfDay / 3600);
        const int minute = static_cast<int>(secondOfDay / 60 % 60);
        const int second = static_cast<int>(secondOfDay % 60);
        text += ' ';
        text += machine.FormatLongTime(hour, minute, second);
    }
    text += ' ';
    text += zoneName;
    return text;
}

std::string CollectMacText(platform::Machine& machine, platform::System& sys) {
    const std::vector<platform::AdapterRecord> adapters = machine.Adapters();
    std::vector<std::string> macs;
    int n = 0;
    for (const platform::AdapterRecord& a : adapters) {
        ++n;
        sys.DebugOutput("============================");
        sys.DebugOutput("Adapter " + std::to_string(n));
        sys.DebugOutput(" ComboIndex: " + std::to_string(a.comboIndex));
        sys.DebugOutput(" Adapter name: " + a.adapterName);
        sys.DebugOutput(" Description: " + a.description);
        sys.DebugOutput(" Adapter address: " + FormatMac(a.address));
        sys.DebugOutput(" Index: " + std::to_string(a.index));
        sys.DebugOutput(" Type: " + std::to_string(a.type));
        sys.DebugOutput(" DHCP: " + std::to_string(a.dhcpEnabled));
        sys.DebugOutput(" Current IP: " + FormatIpList(a.currentIp));
        sys.DebugOutput(" IP addresses: " + FormatIpList(a.ipAddresses));
        sys.DebugOutput(" Gateways: " + FormatIpList(a.gateways));
        sys.DebugOutput(" DHCP servers: " + FormatIpList(a.dhcpServer));
        sys.DebugOutput(" Has WINS: " + std::to_string(a.haveWins ? 1 : 0));
        sys.DebugOutput(" Primary WINS: " + FormatIpList(a.primaryWins));
        sys.DebugOutput(" Secondary WINS: " + FormatIpList(a.secondaryWins));
        // An exception from the lease formatting ends the whole collection, so the caller gets no
        // MAC text.
        sys.DebugOutput(" Lease obtained: " + FormatLeaseTime(machine, a.leaseObtained));
        sys.DebugOutput(" Lease expires: " + FormatLeaseTime(machine, a.leaseExpires));
        std::string mac = FormatMac(a.address);
        // Adapters without an address are printed but add nothing to the result.
        if (!mac.empty()) {
            macs.push_back(std::move(mac));
        }
    }
    // Sorting makes the text independent of the order in which the adapters are listed. Equal
    // addresses are all kept.
    std::stable_sort(macs.begin(), macs.end(), [](const std::string& x, const std::string& y) {
        return app::ToLowerAscii(x) < app::ToLowerAscii(y);
    });
    std::string text;
    for (const std::string& mac : macs) {
        for (char c : mac) {
            // Addresses "00-1A" and "00-2B" would join to "001A002B".
            if (c != '-' && c != ' ') {
                text += c;
            }
        }
    }
    return text;
}

}  // namespace hxz::login
