// System services seam: folders, process facts, clock, randomness, shell links, debugger output.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace hxz::platform {

class System {
public:
    virtual ~System();

    // The user's temporary folder with its trailing path delimiter.
    virtual std::string TempFolder() = 0;
    // Full path of the running executable.
    virtual std::string ProgramPath() = 0;
    virtual std::uint32_t ProcessId() = 0;
    // Milliseconds of a monotonic clock, truncated to 32 bits (wraps).
    virtual std::uint32_t TickCount() = 0;
    virtual LocalTime Now() = 0;
    virtual void SeedRandom() = 0;
    // Uniform in [0, range).
    virtual std::uint32_t Random(std::uint32_t range) = 0;
    virtual std::string ExpandEnvironment(const std::string& text) = 0;
    // The current user's desktop folder, without trailing delimiter. Throws when unknown.
    virtual std::string DesktopFolder() = 0;
    // Writes the desktop's shortcut at link.linkPath (replacing an existing one); throws.
    virtual void WriteShellLink(const ShellLinkSpec& link) = 0;
    virtual void DebugOutput(const std::string& text) = 0;
    // Bytes of the text as the log file stores them (the ANSI code page on Windows).
    virtual std::string ToLogEncoding(const std::string& utf8) = 0;
    // Masks the floating-point unit's exceptions for the rest of the process.
    virtual void MaskFloatingPointExceptions() = 0;
    virtual char PathDelimiter() const = 0;
    // Hands a file or program to the shell (verb empty: the default verb); shown normally.
    // The result is whether the shell accepted it.
    virtual bool ShellOpen(const std::string& verb, const std::string& file,
                           const std::string& parameters, const std::string& folder,
                           NativeWindow owner) = 0;
};

}  // namespace hxz::platform
