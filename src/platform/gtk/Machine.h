// Machine facts on Linux: network interfaces as an adapter list, the time zone from the C
// library, dates in the user's locale, and the data root as the one "fixed drive".
#pragma once

#include "platform/Config.h"

namespace hxz::platform::gtk {

class LinuxMachine : public Machine {
public:
    // Every interface except loopback (Windows lists no loopback adapter), in the order the
    // system reports them; alias labels (eth0:1) count as their interface.
    std::vector<AdapterRecord> Adapters() override;
    TimeZoneFacts TimeZone() override;
    // strftime %x and %X: setlocale(LC_TIME, "") must have run for the user's formats.
    std::string FormatShortDate(int year, int month, int day) override;
    std::string FormatLongTime(int hour, int minute, int second) override;
    // $XDG_DATA_HOME (default ~/.local/share), with the free space of its nearest existing
    // folder.
    std::vector<DriveFacts> FixedDrives() override;
};

}  // namespace hxz::platform::gtk
