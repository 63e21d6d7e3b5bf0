#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ProgramFile.h"
#include "app/BuildProfile.h"

using namespace hxz;

namespace {

void Put(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    if (bytes.size() < at + static_cast<std::size_t>(size)) {
        bytes.resize(at + static_cast<std::size_t>(size));
    }
    for (int i = 0; i < size; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// A 64-bit PE program as the resource compiler and linker lay it out, reduced to what holds the
// version: the headers, one section .rsrc at file offset 0x200 and address 0x1000, and in it the
// resource tree type 16 (version), name 1, language 0x804, with a VS_VERSIONINFO whose fixed
// part has the file version ms.ls.
std::string PeProgram(std::uint32_t ms, std::uint32_t ls) {
    std::string pe(0x200, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    Put(pe, 0x3c, 0x40, 4);
    pe.replace(0x40, 4, std::string("PE\0\0", 4));
    const std::size_t coff = 0x44;
    Put(pe, coff, 0x8664, 2);    // machine
    Put(pe, coff + 2, 1, 2);     // one section
    Put(pe, coff + 16, 240, 2);  // size of the optional header
    const std::size_t optional = coff + 20;
    Put(pe, optional, 0x20b, 2);     // PE32+
    Put(pe, optional + 108, 16, 4);  // data directories
    const std::size_t section = optional + 240;
    pe.replace(section, 5, ".rsrc");

    std::string rsrc(0x58, '\0');
    // Root: one numbered entry, type 16, to the directory at 0x18.
    Put(rsrc, 14, 1, 2);
    Put(rsrc, 16, 16, 4);
    Put(rsrc, 20, 0x80000000u | 0x18, 4);
    // Names: one numbered entry, 1, to the directory at 0x30.
    Put(rsrc, 0x18 + 14, 1, 2);
    Put(rsrc, 0x18 + 16, 1, 4);
    Put(rsrc, 0x18 + 20, 0x80000000u | 0x30, 4);
    // Languages: one numbered entry, 0x804, to the data entry at 0x48.
    Put(rsrc, 0x30 + 14, 1, 2);
    Put(rsrc, 0x30 + 16, 0x804, 4);
    Put(rsrc, 0x30 + 20, 0x48, 4);
    // VS_VERSIONINFO at 0x58: header, key, padding to 40, VS_FIXEDFILEINFO (52 bytes).
    std::string info(40 + 52, '\0');
    Put(info, 0, static_cast<std::uint32_t>(info.size()), 2);
    Put(info, 2, 52, 2);
    const std::string key = "VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i) {
        Put(info, 6 + 2 * i, static_cast<unsigned char>(key[i]), 2);
    }
    Put(info, 40, 0xFEEF04BDu, 4);
    Put(info, 44, 0x00010000, 4);
    Put(info, 48, ms, 4);
    Put(info, 52, ls, 4);
    Put(rsrc, 0x48, 0x1000 + 0x58, 4);  // the data's address
    Put(rsrc, 0x4c, static_cast<std::uint32_t>(info.size()), 4);
    rsrc += info;

    Put(pe, section + 8, static_cast<std::uint32_t>(rsrc.size()), 4);   // virtual size
    Put(pe, section + 12, 0x1000, 4);                                   // address
    Put(pe, section + 16, static_cast<std::uint32_t>(rsrc.size()), 4);  // size in the file
    Put(pe, section + 20, 0x200, 4);                                    // offset in the file
    Put(pe, optional + 112 + 16, 0x1000, 4);  // the resource table's address and size
    Put(pe, optional + 112 + 20, static_cast<std::uint32_t>(rsrc.size()), 4);
    return pe + rsrc;
}

std::string Marked(const std::string& version) {
    return std::string(app::kProgramVersionMarker) + version + std::string(1, '\0');
}

const std::string kElf = std::string(
                             "\x7f"
                             "ELF\x02\x01\x01",
                             7) +
                         std::string(100, '\0');

}  // namespace

TEST(EmbeddedVersion, PeProgramsSayTheirVersionResourcesFileVersion) {
    const release::EmbeddedVersions found =
        release::ReadEmbeddedVersions(PeProgram(0x00010000, 0x00090001));
    EXPECT_EQ(found.kind, release::ProgramKind::Pe);
    EXPECT_EQ(found.versions, std::vector<std::string>{"1.0.9.1"});
    EXPECT_EQ(release::ReadEmbeddedVersions(PeProgram(0xffff0002, 0x0003fffe)).versions,
              std::vector<std::string>{"65535.2.3.65534"});
    // The marker is no version of a PE program: only its resource counts.
    EXPECT_EQ(release::ReadEmbeddedVersions(PeProgram(0x00010000, 0) + Marked("7.7.7.7")).versions,
              std::vector<std::string>{"1.0.0.0"});
}

TEST(EmbeddedVersion, DamagedPeProgramsSayNothingAndAreReadInBounds) {
    const std::string pe = PeProgram(0x00010000, 0x00080000);
    // Every shortened copy: none may be read past its end (the sanitizers watch).
    for (std::size_t size = 0; size < pe.size(); ++size) {
        const release::EmbeddedVersions found =
            release::ReadEmbeddedVersions(std::string_view(pe.data(), size));
        EXPECT_TRUE(found.versions.empty()) << size;
    }
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int size;
    };
    const Damage damages[] = {
        {"PE signature", 0x40, 0, 4},
        {"optional header magic", 0x58, 0x999, 2},
        {"no resource table", 0x58 + 112 + 16, 0, 4},
        {"resource table outside every section", 0x58 + 112 + 16, 0x5000, 4},
        {"no version type", 0x200 + 16, 3, 4},
        {"name level is data", 0x200 + 20, 0x18, 4},
        {"data address outside the file", 0x200 + 0x48, 0x1000 + 0x4000, 4},
        {"key", 0x200 + 0x58 + 6, 'W', 2},
        {"fixed-info signature", 0x200 + 0x58 + 40, 0xFEEF04BC, 4},
        {"section header at offset beyond the file", 0x58 + 240 + 20, 0x7fffffff, 4},
    };
    for (const Damage& d : damages) {
        std::string damaged = pe;
        Put(damaged, d.at, d.value, d.size);
        EXPECT_TRUE(release::ReadEmbeddedVersions(damaged).versions.empty()) << d.what;
    }
    // A root directory that claims 65535 entries, none of them the version type.
    std::string counted = pe;
    Put(counted, 0x200 + 14, 0xffff, 2);
    Put(counted, 0x200 + 16, 3, 4);
    EXPECT_TRUE(release::ReadEmbeddedVersions(counted).versions.empty());
}

TEST(EmbeddedVersion, ElfProgramsSayTheVersionBehindTheMarker) {
    struct Case {
        std::string program;
        std::vector<std::string> versions;
    };
    const Case cases[] = {
        {kElf + Marked("1.0.8.0") + "more", {"1.0.8.0"}},
        // The same version twice (a copy in the debugging data) is one version.
        {kElf + Marked("1.0.8.0") + Marked("1.0.8.0"), {"1.0.8.0"}},
        {kElf + Marked("1.0.8.0") + Marked("1.0.9.1"), {"1.0.8.0", "1.0.9.1"}},
        // Not ended by a NUL, not a version, or at the very end: nothing.
        {kElf + std::string(app::kProgramVersionMarker) + "1.0.8.0", {}},
        {kElf + Marked("1.0.8"), {}},
        {kElf + Marked("1.0.8.0 "), {}},
        {kElf + Marked("1.0.70000.0"), {}},
        {kElf + Marked("1.0.8.0.0.0.0.0.0.0.0.0"), {}},
        {kElf + "no marker", {}},
    };
    for (const Case& c : cases) {
        const release::EmbeddedVersions found = release::ReadEmbeddedVersions(c.program);
        EXPECT_EQ(found.kind, release::ProgramKind::Elf);
        EXPECT_EQ(found.versions, c.versions) << c.program.substr(kElf.size());
    }
}

TEST(EmbeddedVersion, OtherFilesCarryNone) {
    for (const std::string& other : {std::string("#!/bin/sh\nexit 3\n") + Marked("1.0.9.0"),
                                     std::string(), std::string("M")}) {
        const release::EmbeddedVersions found = release::ReadEmbeddedVersions(other);
        EXPECT_EQ(found.kind, release::ProgramKind::Other);
        EXPECT_TRUE(found.versions.empty());
    }
}

TEST(EmbeddedVersion, ALinkedProgramSaysTheBuildsVersion) {
    // This test program links the build's version as the launcher does; the linker kept the
    // marked text in the file.
    std::ifstream in("/proc/self/exe", std::ios::binary);
    const std::string self((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(self.empty());
    const release::EmbeddedVersions found = release::ReadEmbeddedVersions(self);
    EXPECT_EQ(found.kind, release::ProgramKind::Elf);
    EXPECT_EQ(found.versions, std::vector<std::string>{app::ProgramVersionText()});
}
