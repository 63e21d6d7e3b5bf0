#pragma once

#include <cstddef>
#include <cstdint>

namespace hxz::app {

// CRC-32 of IEEE 802.3 / zlib / PNG. crc is the running value (0 to start).
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length);

// The same value computed by the table code alone, as on a CPU without carry-less multiply.
// Crc32Update picks the fastest path itself; this exists so tests and benchmarks can reach the
// fallback on any machine.
std::uint32_t Crc32UpdatePortable(std::uint32_t crc, const void* data, std::size_t length);

}  // namespace hxz::app
