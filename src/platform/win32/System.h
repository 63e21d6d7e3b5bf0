// System services: folders, process facts, clock, randomness, shell links, debugger output.
#pragma once

#include <random>

#include "platform/System.h"

namespace hxz::platform::win32 {

class Win32System : public System {
public:
    std::string TempFolder() override;
    std::string ProgramPath() override;
    std::uint32_t ProcessId() override;
    std::uint32_t TickCount() override;
    LocalTime Now() override;
    void SeedRandom() override;
    std::uint32_t Random(std::uint32_t range) override;
    std::string ExpandEnvironment(const std::string& text) override;
    std::string DesktopFolder() override;
    void WriteShellLink(const ShellLinkSpec& shortcut) override;
    void DebugOutput(const std::string& text) override;
    std::string ToLogEncoding(const std::string& utf8) override;
    void MaskFloatingPointExceptions() override;
    char PathDelimiter() const override { return '\\'; }
    bool ShellOpen(const std::string& verb, const std::string& file, const std::string& parameters,
                   const std::string& folder, NativeWindow owner) override;

private:
    std::mt19937 random_;
};

}  // namespace hxz::platform::win32
