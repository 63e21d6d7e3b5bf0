/*
 * Checks how adapter records become the MAC text that identifies a machine, the debugger lines
 * written along the way, and the local text of lease times. A fake platform supplies adapters and
 * time zone facts and captures the debugger output, so a single call to CollectMacText can be
 * judged by its return value, its lines or its exception. The lease and list formatters are also
 * called directly for inputs that the collected text does not show.
 */
#include <gtest/gtest.h>

#include <system_error>

#include "TestSupport.h"
#include "login/MachineIdentity.h"

using namespace hxz;
using platform::AdapterRecord;

namespace {
AdapterRecord Adapter(std::vector<std::uint8_t> mac) {
    AdapterRecord a;
    a.adapterName = "{GUID}";
    a.description = "Test adapter";
    a.address = std::move(mac);
    // The current address is repeated as the first entry of the list, so the two IP lines of the
    // debugger output share a prefix and differ only by the second entry.
    a.currentIp = {{"192.168.1.5", "255.255.255.0"}};
    a.ipAddresses = {{"192.168.1.5", "255.255.255.0"}, {"10.0.0.2", "255.0.0.0"}};
    return a;
}
}  // namespace

TEST(MachineIdentity, MacTextIsSortedConcatenatedUpperCaseHex) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> macs;
        const char* expected;
    };
    const Case cases[] = {
        {"sorted whatever the order",
         {{0x08, 0x00, 0x27, 0xAA, 0xBB, 0xCC}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
         "001A2B3C4D5E080027AABBCC"},
        {"duplicates kept",
         {{0xAA, 0, 0, 0, 0, 1}, {0xAA, 0, 0, 0, 0, 1}},
         "AA0000000001AA0000000001"},
        {"no address contributes nothing",
         {{}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
         "001A2B3C4D5E"},
        {"eight-byte address", {{1, 2, 3, 4, 5, 6, 7, 8}}, "0102030405060708"},
        {"no adapter with an address", {{}}, ""},
    };
    // A fresh platform per case keeps adapters from piling up, since the loop below only appends.
    for (const auto& c : cases) {
        fake::FakePlatform fp;
        for (const auto& mac : c.macs) {
            fp.machine.adapters.push_back(Adapter(mac));
        }
        EXPECT_EQ(login::CollectMacText(fp.machine, fp.sys), c.expected) << c.name;
    }
}

// Address bytes are joined by hyphens here, unlike in the returned text. Each IP entry ends in its
// own carriage return, so two entries stay within one debug line, while empty lists and unset
// lease times leave just the label.
TEST(MachineIdentity, DebuggerLinesDescribeEveryAdapter) {
    fake::FakePlatform fp;
    auto a = Adapter({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    a.comboIndex = 3;
    a.index = 7;
    a.type = 6;
    a.dhcpEnabled = 1;
    fp.machine.adapters = {a};
    login::CollectMacText(fp.machine, fp.sys);
    const std::vector<std::string> expected = {
        "============================",
        "Adapter 1",
        " ComboIndex: 3",
        " Adapter name: {GUID}",
        " Description: Test adapter",
        " Adapter address: 00-1A-2B-3C-4D-5E",
        " Index: 7",
        " Type: 6",
        " DHCP: 1",
        " Current IP: A: 192.168.1.5 M: 255.255.255.0\r",
        " IP addresses: A: 192.168.1.5 M: 255.255.255.0\rA: 10.0.0.2 M: 255.0.0.0\r",
        " Gateways: ",
        " DHCP servers: ",
        " Has WINS: 0",
        " Primary WINS: ",
        " Secondary WINS: ",
        " Lease obtained: ",
        " Lease expires: ",
    };
    EXPECT_EQ(fp.sys.debugLines, expected);
}

TEST(MachineIdentity, FailuresOfTheSystemPropagate) {
    fake::FakePlatform fp;
    fp.machine.adaptersFail = true;
    EXPECT_THROW(login::CollectMacText(fp.machine, fp.sys), std::system_error);

    fake::FakePlatform tz;
    auto a = Adapter({1, 2, 3, 4, 5, 6});
    // The lease must be nonzero: zero formats as empty text, and the time zone failure is meant to
    // surface while this value is formatted.
    a.leaseObtained = 1700000000;
    tz.machine.adapters = {a};
    tz.machine.timeZoneFails = true;
    EXPECT_THROW(login::CollectMacText(tz.machine, tz.sys), std::system_error);
}

TEST(MachineIdentity, LeaseTimesInTheLocalZone) {
    fake::FakePlatform fp;
    struct Case {
        std::int64_t seconds;
        platform::TimeZoneFacts tz;
        const char* expected;
    };
    // The bias is in minutes to add to local time to get UTC, so -480 is eight hours ahead. For
    // Berlin in summer, -60 and the daylight -60 add up to two hours ahead, turning midnight UTC
    // into 2:00:00.
    const platform::TimeZoneFacts china{-480, 0, -60, "China Standard Time", "China Daylight Time",
                                        true};
    const platform::TimeZoneFacts berlinSummer{
        -60, 0, -60, "W. Europe Standard Time", "W. Europe Daylight Time", false};
    const Case cases[] = {
        {0, china, ""},
        {1700000000, china, "2023/11/15 6:13:20 China Standard Time"},  // 22:13:20 UTC
        {1699977600 + 8 * 3600, china, "2023/11/15 8:00:00 China Standard Time"},
        {1699977600, china, "2023/11/15 China Standard Time"},  // local midnight: no time
        {1688169600, berlinSummer, "2023/7/1 2:00:00 W. Europe Daylight Time"},
    };
    for (const auto& c : cases) {
        fp.machine.timeZone = c.tz;
        EXPECT_EQ(login::FormatLeaseTime(fp.machine, c.seconds), c.expected) << c.seconds;
    }
    EXPECT_EQ(login::FormatMac({}), "");
    EXPECT_EQ(login::FormatIpList({}), "");
}
