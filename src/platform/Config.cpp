#include "platform/Config.h"

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Ascii.h"

namespace hxz::platform {
namespace {

// Key by key through the file calls; the writes wait for Save (or for a read of one of their
// keys), in the order made.
class KeyByKeyProfileFile : public ProfileFile {
public:
    KeyByKeyProfileFile(ProfileFiles& files, std::string path)
        : files_(files), path_(std::move(path)) {}

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) override {
        // A key written before Save is read back as the file keeps it: the writes go first.
        for (const Write& w : pending_) {
            if (ascii::EqualsIgnoreCase(w.section, section) &&
                ascii::EqualsIgnoreCase(w.key, key)) {
                Flush();
                break;
            }
        }
        return files_.ReadString(path_, section, key, defaultValue);
    }
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override {
        RequireProfileLineText(section, key, value);
        pending_.push_back({section, key, value});
    }
    void Save() override { Flush(); }

private:
    struct Write {
        std::string section;
        std::string key;
        std::string value;
    };
    void Flush() {
        std::vector<Write> writes = std::move(pending_);
        pending_.clear();
        for (const Write& w : writes) {
            files_.WriteString(path_, w.section, w.key, w.value);
        }
    }

    ProfileFiles& files_;
    std::string path_;
    std::vector<Write> pending_;
};

}  // namespace

void RequireProfileLineText(const std::string& section, const std::string& key,
                            const std::string& value) {
    constexpr std::string_view kLineEnds("\r\n\0", 3);
    for (const std::string* text : {&section, &key, &value}) {
        if (text->find_first_of(kLineEnds) != std::string::npos) {
            throw std::runtime_error("a profile entry may not hold a line break or NUL");
        }
    }
}

std::unique_ptr<ProfileFile> ProfileFiles::Open(const std::string& path) {
    return std::make_unique<KeyByKeyProfileFile>(*this, path);
}

}  // namespace hxz::platform
