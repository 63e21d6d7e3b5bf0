// The first command-line argument: ReadParamValue and the switches read from it.
#include "FuzzSupport.h"
#include "app/Text.h"
#include "launcher/Launcher.h"

using namespace hxz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [source, key] = fuzz::TwoTexts(data, size);
    // Fixed names reach the lookup even when the input has no NUL byte and its key half is
    // therefore empty. A value is part of the source, so it can't be longer.
    for (const char* known : {"noupdate", "startani", "autorun", ""}) {
        const std::string value = app::ReadParamValue(source, known);
        fuzz::Require(value.size() <= source.size());
    }
    const std::string value = app::ReadParamValue(source, key);
    fuzz::Require(value.size() <= source.size());
    app::StartupValues values;
    app::ApplySwitches(values, source);
    app::IsDebugCopyName(source);
    return 0;
}
