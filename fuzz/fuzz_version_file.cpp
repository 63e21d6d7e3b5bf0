// The version file from the download host.
#include "FuzzSupport.h"
#include "update/VersionFile.h"

using namespace hxz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Text(data, size);
    const std::string body = update::StripEnclosingQuotes(text);
    fuzz::Require(body.size() <= text.size());
    std::size_t total = 0;
    // Fields are separate pieces of the body, so together they can't outgrow it. The single fields
    // also go through the policy and address checks, whose results are ignored: only a crash
    // counts there.
    for (const std::string& field : update::SplitVersionFields(body)) {
        fuzz::Require(!field.empty());
        total += field.size();
        update::RestartPolicy(field);
        update::IsWebAddress(field);
    }
    fuzz::Require(total <= body.size());
    return 0;
}
