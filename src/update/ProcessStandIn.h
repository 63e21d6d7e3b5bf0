// Hidden process start and immediate process end, reached through replaceable hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hxz::update::standin {

struct ProcessHooks {
    // Starts program with the arguments, hidden, in folder; the new process id or 0.
    std::function<std::uint32_t(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& folder)>
        startHidden;
    // Ends the process at once; may throw instead (tests).
    std::function<void(int code)> exitProcessNow;
};

ProcessHooks& Hooks();

std::uint32_t StartHidden(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder);
[[noreturn]] void ExitProcessNow(int code);

}  // namespace hxz::update::standin
