// Machine facts: adapters, time zone, the user's date and time formats, fixed drives.
#pragma once

#include "platform/Config.h"

namespace hxz::platform::win32 {

class Win32Machine : public Machine {
public:
    std::vector<AdapterRecord> Adapters() override;
    TimeZoneFacts TimeZone() override;
    std::string FormatShortDate(int year, int month, int day) override;
    std::string FormatLongTime(int hour, int minute, int second) override;
    std::vector<DriveFacts> FixedDrives() override;
};

}  // namespace hxz::platform::win32
