/*
 * Finds the version texts a built program carries, telling the format by its first bytes. An ELF
 * program is searched for marked version strings, while a PE program is walked through its headers
 * and resource tree to the fixed version information. The input is treated as possibly cut short
 * or malformed: PE reads go through the bounds-checked Bytes, and a structure that doesn't fit
 * gives no version instead of an error.
 */
#include "ProgramFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/BuildProfile.h"
#include "update/ReleaseStatement.h"

namespace hxz::release {

namespace {

// Little-endian reads that stop at the end of the file.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

    bool Has(std::uint64_t at, std::uint64_t size) const {
        // Written as a subtraction after the first test, so a huge size can't wrap the sum around
        // and pass.
        return at <= bytes_.size() && size <= bytes_.size() - at;
    }
    std::optional<std::uint32_t> Read(std::uint64_t at, int size) const {
        if (!Has(at, static_cast<std::uint64_t>(size))) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        // Goes from the highest byte down, so the bytes 34 12 read as 0x1234 whatever the
        // machine's own byte order.
        for (int i = size - 1; i >= 0; --i) {
            value =
                (value << 8) | static_cast<unsigned char>(bytes_[at + static_cast<unsigned>(i)]);
        }
        return value;
    }
    std::optional<std::uint32_t> U16(std::uint64_t at) const { return Read(at, 2); }
    std::optional<std::uint32_t> U32(std::uint64_t at) const { return Read(at, 4); }
    std::string_view View() const { return bytes_; }

private:
    std::string_view bytes_;
};

constexpr std::uint32_t kResourceTypeVersion = 16;
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

// The file offset of a relative virtual address, through the section that holds it in the file.
std::optional<std::uint64_t> FileOffset(const Bytes& file, std::uint64_t sections, unsigned count,
                                        std::uint32_t rva) {
    // Section headers are 40 bytes each. With a section at address 0x3000, raw size 0x200 and raw
    // data at 0x800, the address 0x3010 becomes offset 0x810. The raw size is the limit because
    // memory beyond it has no bytes in the file. The result may still lie past the end of a
    // truncated file, so callers read through Bytes.
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t header = sections + 40ull * i;
        const auto address = file.U32(header + 12);
        const auto rawSize = file.U32(header + 16);
        const auto rawAt = file.U32(header + 20);
        if (!address || !rawSize || !rawAt) {
            return std::nullopt;
        }
        if (rva >= *address && rva - *address < *rawSize) {
            return static_cast<std::uint64_t>(*rawAt) + (rva - *address);
        }
    }
    return std::nullopt;
}

// The offset to data of a resource directory's entry: the entry with the number id, or with id
// empty the directory's first entry.
std::optional<std::uint32_t> DirectoryEntry(const Bytes& file, std::uint64_t directory,
                                            std::optional<std::uint32_t> id) {
    const auto named = file.U16(directory + 12);
    const auto numbered = file.U16(directory + 14);
    if (!named || !numbered) {
        return std::nullopt;
    }
    const std::uint32_t entries = *named + *numbered;
    // Entries of 8 bytes follow the 16-byte directory header, named ones before numbered ones. A
    // named entry has the top bit set in its first field, so it can't match a number.
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = directory + 16 + 8ull * i;
        const auto name = file.U32(entry);
        const auto data = file.U32(entry + 4);
        if (!name || !data) {
            return std::nullopt;
        }
        if (!id || (!(*name & kSubdirectory) && *name == *id)) {
            return data;
        }
    }
    return std::nullopt;
}

// Follows the PE header to the section table, the resource directory and its three levels, then
// the version block. Each step needs the one before, and the first that fails ends the search with
// nullopt.
std::optional<std::string> PeVersion(const Bytes& file) {
    const auto peAt = file.U32(0x3c);
    if (!peAt || !file.Has(*peAt, 4) ||
        file.View().substr(*peAt, 4) != std::string_view("PE\0\0", 4)) {
        return std::nullopt;
    }
    const std::uint64_t coff = *peAt + 4ull;
    const auto sectionCount = file.U16(coff + 2);
    const auto optionalSize = file.U16(coff + 16);
    const std::uint64_t optional = coff + 20;
    const auto magic = file.U16(optional);
    if (!sectionCount || !optionalSize || !magic) {
        return std::nullopt;
    }
    if (*magic != 0x10b && *magic != 0x20b) {
        return std::nullopt;
    }
    // The data directories of PE32 and PE32+; the resource table is the third.
    const std::uint64_t directories = optional + (*magic == 0x20b ? 112 : 96);
    // The number of data directories is stored in the four bytes just before them; fewer than
    // three means there is no resource entry to read.
    const auto directoryCount = file.U32(directories - 4);
    const auto resourceRva = file.U32(directories + 2 * 8);
    if (!directoryCount || *directoryCount < 3 || !resourceRva || *resourceRva == 0) {
        return std::nullopt;
    }
    // The section table starts after the optional header, whose size is taken from the file
    // because it varies.
    const std::uint64_t sections = optional + *optionalSize;
    const auto resources = FileOffset(file, sections, *sectionCount, *resourceRva);
    if (!resources) {
        return std::nullopt;
    }
    // Type, name and language: the version resource's type, then its first name and language.
    const auto byType = DirectoryEntry(file, *resources, kResourceTypeVersion);
    if (!byType || !(*byType & kSubdirectory)) {
        return std::nullopt;
    }
    // Offsets inside the tree count from the start of the resource directory, with the top bit
    // masked off as it only marks a subdirectory.
    const auto byName = DirectoryEntry(file, *resources + (*byType & ~kSubdirectory), std::nullopt);
    if (!byName || !(*byName & kSubdirectory)) {
        return std::nullopt;
    }
    const auto byLanguage =
        DirectoryEntry(file, *resources + (*byName & ~kSubdirectory), std::nullopt);
    if (!byLanguage || (*byLanguage & kSubdirectory)) {
        return std::nullopt;
    }
    const auto dataRva = file.U32(*resources + *byLanguage);
    const auto dataSize = file.U32(*resources + *byLanguage + 4);
    if (!dataRva || !dataSize) {
        return std::nullopt;
    }
    // Unlike the tree's offsets, the data's address is relative to the image, so it goes through
    // the section table again.
    const auto data = FileOffset(file, sections, *sectionCount, *dataRva);
    if (!data || !file.Has(*data, *dataSize)) {
        return std::nullopt;
    }
    // VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO" in UTF-16 with its
    // NUL, padding to four bytes, then VS_FIXEDFILEINFO.
    const Bytes info(file.View().substr(*data, *dataSize));
    static constexpr std::string_view kKey = "VS_VERSION_INFO";
    const auto valueSize = info.U16(2);
    // 52 is the size of VS_FIXEDFILEINFO; a shorter value can't hold it.
    if (!valueSize || *valueSize < 52 || !info.Has(6, 2 * (kKey.size() + 1))) {
        return std::nullopt;
    }
    // Runs one step past the key, so the closing NUL is compared too and a longer key is refused.
    for (std::size_t i = 0; i <= kKey.size(); ++i) {
        const char wanted = i < kKey.size() ? kKey[i] : '\0';
        if (info.U16(6 + 2 * i) != static_cast<std::uint32_t>(wanted)) {
            return std::nullopt;
        }
    }
    // The key has 15 characters, so it ends with its NUL at 6 + 2 * 16 = 38, which rounds up to
    // 40.
    const std::uint64_t fixed = (6 + 2 * (kKey.size() + 1) + 3) / 4 * 4;
    const auto signature = info.U32(fixed);
    const auto high = info.U32(fixed + 8);
    const auto low = info.U32(fixed + 12);
    if (!signature || *signature != kFixedFileInfoSignature || !high || !low) {
        return std::nullopt;
    }
    return std::to_string(*high >> 16) + "." + std::to_string(*high & 0xffff) + "." +
           std::to_string(*low >> 16) + "." + std::to_string(*low & 0xffff);
}

// Collects the valid versions that follow a marker, each once and in order of first appearance.
std::vector<std::string> MarkedVersions(std::string_view bytes) {
    // A version is at most four numbers of five digits and three dots.
    constexpr std::size_t kLongest = 23;
    std::vector<std::string> versions;
    const std::string_view marker = app::kProgramVersionMarker;
    for (std::size_t at = bytes.find(marker); at != std::string_view::npos;
         at = bytes.find(marker, at + 1)) {
        // One character more than the longest version leaves room for its NUL. If none is found in
        // that window, the text is too long or cut off, and the search goes on.
        const std::string_view rest = bytes.substr(at + marker.size(), kLongest + 1);
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) {
            continue;
        }
        const std::string version(rest.substr(0, end));
        if (update::ParseVersion(version) &&
            std::find(versions.begin(), versions.end(), version) == versions.end()) {
            versions.push_back(version);
        }
    }
    return versions;
}

}  // namespace

EmbeddedVersions ReadEmbeddedVersions(std::string_view program) {
    EmbeddedVersions found;
    // The literal is split because "\x7fE" would read the E as another hexadecimal digit. A
    // program with neither prefix keeps the default kind and an empty list.
    if (program.starts_with("\x7f"
                            "ELF")) {
        found.kind = ProgramKind::Elf;
        found.versions = MarkedVersions(program);
    } else if (program.starts_with("MZ")) {
        found.kind = ProgramKind::Pe;
        if (std::optional<std::string> version = PeVersion(Bytes(program))) {
            found.versions.push_back(std::move(*version));
        }
    }
    return found;
}

}  // namespace hxz::release
