// What a launcher's program file says about itself: the version its build embedded, read from
// either kind of program, so that the Windows program can be published from Linux.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hxz::release {

enum class ProgramKind { Elf, Pe, Other };

struct EmbeddedVersions {
    ProgramKind kind = ProgramKind::Other;
    // Each distinct version found, in the order found; empty when the program carries none.
    std::vector<std::string> versions;
};

// A PE program's version is its version resource's file version (VS_FIXEDFILEINFO); an ELF
// program's is each text behind app::kProgramVersionMarker that is a version ended by a NUL.
// Any other file carries none. A malformed file carries none; nothing is read out of bounds.
EmbeddedVersions ReadEmbeddedVersions(std::string_view program);

}  // namespace hxz::release
