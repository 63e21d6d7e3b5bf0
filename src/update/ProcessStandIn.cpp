/*
 * Passes process start and exit to replaceable hooks that all callers share through one static
 * object.
 */
#include "update/ProcessStandIn.h"

#include <cstdlib>

namespace hxz::update::standin {

ProcessHooks& Hooks() {
    static ProcessHooks hooks;
    return hooks;
}

std::uint32_t StartHidden(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder) {
    // With no hook set, nothing is started and the result is 0.
    return Hooks().startHidden ? Hooks().startHidden(program, arguments, folder) : 0;
}

void ExitProcessNow(int code) {
    if (Hooks().exitProcessNow) {
        Hooks().exitProcessNow(code);
    }
    // Also reached when the hook returns, so this function never does.
    std::_Exit(code);
}

}  // namespace hxz::update::standin
