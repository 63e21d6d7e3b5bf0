/*
 * Reads adapter, time zone, date format and drive facts from Win32 and returns them as plain
 * structs and strings, keeping no state between calls. Each query fills a system structure or
 * buffer, checks the result, then copies the fields out, with text going through Narrow. A failed
 * adapter, time zone or format call throws std::system_error carrying the Windows code. The drive
 * listing does not throw on a failed system call: a drive whose free space cannot be read is still
 * listed.
 */
#include "platform/win32/Machine.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <system_error>

#include "platform/win32/WinText.h"

namespace hxz::platform::win32 {
namespace {

// Room for 16 adapter records. The list is never asked again with a larger buffer: a
// machine with more adapters gets the failure, as the launcher has always behaved.
constexpr ULONG kAdapterBuffer = 10240;

// Adapter names and descriptions come in the ANSI code page.
std::string FromAnsi(std::string_view text) {
    // Goes by way of wide text, since the ANSI bytes must first be decoded with their own code
    // page.
    return Narrow(Widen(text, CP_ACP));
}

// Follows the Next pointers from the given head and copies address and mask as text. A null head
// gives an empty chain.
std::vector<IpEntry> IpChain(const IP_ADDR_STRING* entry) {
    std::vector<IpEntry> chain;
    // The chain lies inside the caller's buffer; the bound only guards against a loop.
    for (int guard = 0; entry != nullptr && guard < 256; ++guard, entry = entry->Next) {
        chain.push_back({std::string(FieldText(entry->IpAddress.String)),
                         std::string(FieldText(entry->IpMask.String))});
    }
    return chain;
}

AdapterRecord ToRecord(const IP_ADAPTER_INFO& info) {
    AdapterRecord record;
    record.comboIndex = info.ComboIndex;
    record.adapterName = FromAnsi(FieldText(info.AdapterName));
    record.description = FromAnsi(FieldText(info.Description));
    // The reported length is capped at the size of the array, so the copy below stays inside it.
    // An Ethernet adapter reports 6 and gets 6 bytes.
    const std::size_t length = std::min<std::size_t>(info.AddressLength, sizeof info.Address);
    record.address.assign(info.Address, info.Address + length);
    record.index = info.Index;
    record.type = info.Type;
    record.dhcpEnabled = info.DhcpEnabled;
    // This field is a pointer and may be null, which gives an empty chain. The address, gateway,
    // DHCP and WINS lists below have their first entry embedded in the record, so their chains
    // hold at least one element.
    record.currentIp = IpChain(info.CurrentIpAddress);
    record.ipAddresses = IpChain(&info.IpAddressList);
    record.gateways = IpChain(&info.GatewayList);
    record.dhcpServer = IpChain(&info.DhcpServer);
    record.haveWins = info.HaveWins != FALSE;
    record.primaryWins = IpChain(&info.PrimaryWinsServer);
    record.secondaryWins = IpChain(&info.SecondaryWinsServer);
    record.leaseObtained = static_cast<std::int64_t>(info.LeaseObtained);
    record.leaseExpires = static_cast<std::int64_t>(info.LeaseExpires);
    return record;
}

// Must be called directly after the failing function, before another Win32 call can replace the
// thread's error code.
std::system_error LastError(const char* what) {
    return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

std::vector<AdapterRecord> Win32Machine::Adapters() {
    // The records hold 64-bit lease times: the buffer is laid out for them.
    static_assert(kAdapterBuffer % sizeof(std::uint64_t) == 0);
    // 10240 / 8 = 1280 elements. The records and their Next pointers all lie in this buffer, so
    // everything is copied out before it goes.
    std::vector<std::uint64_t> buffer(kAdapterBuffer / sizeof(std::uint64_t));
    auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    ULONG size = kAdapterBuffer;
    // The error comes back as the return value, so LastError is not used here. A machine with no
    // adapters yields ERROR_NO_DATA and therefore throws too, instead of giving an empty list.
    const DWORD result = GetAdaptersInfo(first, &size);
    if (result != NO_ERROR) {
        throw std::system_error(static_cast<int>(result), std::system_category(),
                                "GetAdaptersInfo");
    }
    std::vector<AdapterRecord> adapters;
    for (const IP_ADAPTER_INFO* info = first; info != nullptr; info = info->Next) {
        adapters.push_back(ToRecord(*info));
    }
    return adapters;
}

TimeZoneFacts Win32Machine::TimeZone() {
    TIME_ZONE_INFORMATION info{};
    const DWORD result = GetTimeZoneInformation(&info);
    if (result == TIME_ZONE_ID_INVALID) {
        throw LastError("GetTimeZoneInformation");
    }
    TimeZoneFacts facts;
    // Biases are in minutes, with UTC = local time + bias: a zone one hour ahead of UTC has -60.
    facts.bias = info.Bias;
    facts.standardBias = info.StandardBias;
    facts.daylightBias = info.DaylightBias;
    facts.standardName = Narrow(FieldText(info.StandardName));
    facts.daylightName = Narrow(FieldText(info.DaylightName));
    // False in daylight time, and also for a zone without daylight changes, where Windows answers
    // TIME_ZONE_ID_UNKNOWN.
    facts.standardInForce = result == TIME_ZONE_ID_STANDARD;
    return facts;
}

std::string Win32Machine::FormatShortDate(int year, int month, int day) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    wchar_t buffer[128];
    // Windows checks the date, so an impossible one such as 30 February returns 0 and throws. A
    // result too long for the buffer also fails; it is not cut.
    const int length = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, buffer,
                                      static_cast<int>(std::size(buffer)));
    if (length <= 0) {
        throw LastError("GetDateFormatW");
    }
    // The returned length counts the terminating NUL: "1/2/2000" gives 9, and 8 characters are
    // kept.
    return Narrow(std::wstring_view(buffer, static_cast<std::size_t>(length - 1)));
}

std::string Win32Machine::FormatLongTime(int hour, int minute, int second) {
    SYSTEMTIME time{};
    // The date part is ignored by the time format but must still be a valid date.
    time.wYear = 2000;
    time.wMonth = 1;
    time.wDay = 1;
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    wchar_t buffer[128];
    // With no flags and no format string, the user's own long time format applies, seconds
    // included.
    const int length = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, buffer,
                                      static_cast<int>(std::size(buffer)));
    if (length <= 0) {
        throw LastError("GetTimeFormatW");
    }
    return Narrow(std::wstring_view(buffer, static_cast<std::size_t>(length - 1)));
}

std::vector<DriveFacts> Win32Machine::FixedDrives() {
    std::vector<DriveFacts> drives;
    // Bit 0 stands for A:, bit 1 for B: and so on, so a mask of 12 (binary 1100) means C: and D:.
    // A failed call returns 0 and leads to an empty list.
    const DWORD present = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if ((present & (DWORD{1} << i)) == 0) {
            continue;
        }
        const wchar_t letter = static_cast<wchar_t>(L'A' + i);
        // GetDriveTypeW needs the trailing backslash to recognise the root.
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        if (GetDriveTypeW(root) != DRIVE_FIXED) {
            continue;
        }
        DriveFacts drive;
        drive.name = std::string{static_cast<char>('A' + i), ':'};
        drive.root = drive.name + "\\";
        ULARGE_INTEGER available{};
        // Asks for the bytes available to the calling user, which a disk quota can make smaller
        // than the free space of the whole drive. On failure freeBytes keeps its initial value.
        if (GetDiskFreeSpaceExW(root, &available, nullptr, nullptr)) {
            drive.freeBytes = available.QuadPart;
        }
        drives.push_back(std::move(drive));
    }
    return drives;
}

}  // namespace hxz::platform::win32
