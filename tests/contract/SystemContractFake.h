// The system contract's harness for the fake system the unit tests use: its file operations
// work on real files; what it only records or is given by the test does not apply.
#pragma once

#include <map>
#include <string>

#include "FakePlatform.h"

namespace hxz::contract {

struct ClockHolder {
    fake::FakeClock clock;
};

class ContractFakeSystem : private ClockHolder, public fake::FakeSystem {
public:
    ContractFakeSystem() : FakeSystem(clock) {}
};

inline const char* NotApplicable(const std::string& test) {
    static const std::map<std::string, const char*> cases = {
        {"AMissingTemporaryFolderIsHandedOutAsItIs",
         "the fake's temporary folder is the one the test sets"},
        {"StartedProgramGetsEachArgumentWholeAndTheFolder", "the fake records starts only"},
        {"CommandScriptGetsArgumentsAsWrittenAndNoQuotes", "the fake records starts only"},
        {"MissingProgramIsNotStarted", "the fake records starts only"},
        {"AScriptOfLinesRunsAndItsOutputFileAppears", "the fake records starts only"},
#ifdef _WIN32
        {"TextIsStoredInTheSystemEncodingWithoutMark",
         "the fake writes text as UTF-8 on every system"},
#endif
    };
    const auto found = cases.find(test);
    return found == cases.end() ? nullptr : found->second;
}

}  // namespace hxz::contract
