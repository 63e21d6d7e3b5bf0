#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/Crc32.h"

namespace {

using CrcFunction = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);

struct Path {
    const char* name;
    CrcFunction crc;
};
// Crc32Update takes the carry-less multiply path where the CPU has it and the table path
// otherwise; Crc32UpdatePortable is always the table path.
const Path kPaths[] = {{"Crc32Update", hxz::app::Crc32Update},
                       {"Crc32UpdatePortable", hxz::app::Crc32UpdatePortable}};

// Bit by bit, sharing nothing with the code under test. Works on the register.
std::uint32_t ReferenceStep(std::uint32_t reg, unsigned char byte) {
    reg ^= byte;
    for (int k = 0; k < 8; ++k) {
        reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

std::uint32_t Reference(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    std::uint32_t reg = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        reg = ReferenceStep(reg, p[i]);
    }
    return ~reg;
}

std::vector<unsigned char> RandomBytes(std::size_t n) {
    std::mt19937 rng(12345);
    std::vector<unsigned char> v(n);
    for (auto& b : v) {
        b = static_cast<unsigned char>(rng());
    }
    return v;
}

TEST(Crc32Update, KnownVectors) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        EXPECT_EQ(path.crc(0, "abc", 3), 0x352441C2u);
        EXPECT_EQ(path.crc(0, "123456789", 9), 0xCBF43926u);
        EXPECT_EQ(path.crc(0, "", 0), 0u);
        EXPECT_EQ(path.crc(0, nullptr, 0), 0u);
        EXPECT_EQ(path.crc(0x1234ABCDu, nullptr, 0), 0x1234ABCDu);
    }
}

// Every length up to 300 at every start offset within 16 bytes: covers the byte tail, each
// number of 16-byte steps, the alignment head of the folding and the switch to it.
TEST(Crc32Update, MatchesReferenceForShortLengthsAtEveryAlignment) {
    constexpr std::size_t kMaxLength = 300;
    const std::vector<unsigned char> data = RandomBytes(kMaxLength + 16);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        const unsigned char* p = data.data() + offset;
        std::uint32_t expected = ~0u;  // the reference register, advanced one byte at a time
        for (std::size_t length = 0; length <= kMaxLength; ++length) {
            for (const Path& path : kPaths) {
                ASSERT_EQ(path.crc(0, p, length), ~expected)
                    << path.name << " offset " << offset << " length " << length;
            }
            if (length < kMaxLength) {
                expected = ReferenceStep(expected, p[length]);
            }
        }
    }
}

// Around the round of the three table streams (3 x 2048 bytes) and well past it, with a running
// value carried in.
TEST(Crc32Update, MatchesReferenceForLongInputs) {
    const std::vector<unsigned char> data = RandomBytes(300000 + 64);
    const std::size_t lengths[] = {4095,  4096,  6143,  6144,  6145,  12287,
                                   12288, 18449, 65536, 65599, 300000};
    for (const std::size_t length : lengths) {
        for (const std::size_t offset : {0, 5, 16, 63}) {
            const unsigned char* p = data.data() + offset;
            const std::uint32_t expected = Reference(0xDEADBEEFu, p, length);
            for (const Path& path : kPaths) {
                EXPECT_EQ(path.crc(0xDEADBEEFu, p, length), expected)
                    << path.name << " offset " << offset << " length " << length;
            }
        }
    }
}

TEST(Crc32Update, SplittingTheInputGivesTheSameValue) {
    const std::vector<unsigned char> data = RandomBytes(40000);
    const std::uint32_t whole = Reference(0, data.data(), data.size());
    const std::size_t cuts[] = {0, 1, 3, 16, 127, 128, 129, 4097, 6144, 20001, 39999, 40000};
    for (const Path& path : kPaths) {
        for (const std::size_t cut : cuts) {
            const std::uint32_t first = path.crc(0, data.data(), cut);
            EXPECT_EQ(path.crc(first, data.data() + cut, data.size() - cut), whole)
                << path.name << " cut at " << cut;
        }
        // Many small pieces of varying size.
        std::uint32_t running = 0;
        for (std::size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 % 997) {
            const std::size_t n = std::min(step, data.size() - pos);
            running = path.crc(running, data.data() + pos, n);
        }
        EXPECT_EQ(running, whole) << path.name << " in pieces";
    }
}

}  // namespace
