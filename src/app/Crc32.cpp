#include "app/Crc32.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HXZ_CRC32_CLMUL 1
#endif

// Reflected CRC-32, polynomial 0x04C11DB7 (0xEDB88320 bit-reversed). The byte-by-byte table
// algorithm defines the value; the faster paths below are exact rearrangements of it:
//  - slicing-by-16: sixteen tables let one step consume 16 bytes with independent lookups;
//  - three streams: long inputs are cut into rounds of three chunks whose registers advance side
//    by side (a single register is a chain of dependent lookups) and are then joined by
//    multiplying with powers of x modulo the polynomial;
//  - carry-less multiplication folding (x86 PCLMULQDQ): the message is folded 64 bytes at a
//    time into four 128-bit remainders that are congruent modulo the polynomial, so only the
//    last 16 bytes go through the tables.
// All of them work on the register, the complemented running value.

namespace hxz::app {
namespace {

constexpr std::uint32_t kPoly = 0xEDB88320u;

using Tables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? kPoly ^ (c >> 1) : c >> 1;
        }
        t[0][i] = c;
    }
    // t[k][i]: the register after byte i followed by k zero bytes.
    for (std::size_t k = 1; k < t.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();

// Little-endian loads through memcpy: the data may sit at any address.
inline std::uint64_t Load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

inline std::uint32_t Step16(std::uint32_t c, const unsigned char* p) {
    const auto& t = kTables;
    const std::uint64_t a = Load64(p) ^ c;
    const std::uint64_t b = Load64(p + 8);
    return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
           t[12][(a >> 24) & 0xFF] ^ t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^
           t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^ t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^
           t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^ t[3][(b >> 32) & 0xFF] ^
           t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
}

std::uint32_t SliceBy16(std::uint32_t c, const unsigned char* p, std::size_t n) {
    for (; n >= 16; p += 16, n -= 16) {
        c = Step16(c, p);
    }
    for (; n > 0; ++p, --n) {
        c = kTables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    }
    return c;
}

// Polynomials modulo P in the reflected 32-bit form: bit i holds the coefficient of x^(31-i).
constexpr std::uint32_t MulModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        product ^= b & (0u - static_cast<std::uint32_t>((a & bit) != 0));
        b = (b >> 1) ^ (kPoly & (0u - (b & 1)));  // b *= x
    }
    return product;
}

constexpr std::uint32_t XPowModP(std::uint64_t n) {
    std::uint32_t result = 0x80000000u;  // x^0
    std::uint32_t square = 0x40000000u;  // x^1, x^2, x^4, ...
    for (; n != 0; n >>= 1) {
        if (n & 1) {
            result = MulModP(result, square);
        }
        square = MulModP(square, square);
    }
    return result;
}

constexpr std::size_t kChunk = 2048;
constexpr std::size_t kRound = 3 * kChunk;
// A register that is followed by one or two more chunks moves by these factors.
constexpr std::uint32_t kShiftChunk = XPowModP(8 * kChunk);
constexpr std::uint32_t kShiftTwoChunks = XPowModP(16 * kChunk);

std::uint32_t Streams(std::uint32_t c, const unsigned char* p, std::size_t n) {
    for (; n >= kRound; p += kRound, n -= kRound) {
        // Hardware prefetchers do not always keep up with three streams: ask for the next
        // round's lines while this round is computed.
        const bool prefetch = n >= 2 * kRound;
        std::uint32_t c1 = 0;
        std::uint32_t c2 = 0;
        for (std::size_t i = 0; i < kChunk; i += 64) {
            if (prefetch) {
                __builtin_prefetch(p + kRound + i);
                __builtin_prefetch(p + kRound + kChunk + i);
                __builtin_prefetch(p + kRound + 2 * kChunk + i);
            }
            for (std::size_t j = i; j < i + 64; j += 16) {
                c = Step16(c, p + j);
                c1 = Step16(c1, p + kChunk + j);
                c2 = Step16(c2, p + 2 * kChunk + j);
            }
        }
        c = MulModP(c, kShiftTwoChunks) ^ MulModP(c1, kShiftChunk) ^ c2;
    }
    return SliceBy16(c, p, n);
}

#if defined(HXZ_CRC32_CLMUL)

// A 128-bit register loaded from memory holds x^127 in bit 0 and x^0 in bit 127; its low
// quadword is H (the x^64..x^127 half), its high quadword L. Moving it D bits further into the
// message multiplies it by x^D: H*x^(D+64) + L*x^D, reduced to multiplications by the 32-bit
// constants x^(D+64) mod P and x^D mod P. A reflected carry-less product comes out one place
// too low (it multiplies by an extra x^-1), which the constants absorb: they are x^(D+63) and
// x^(D-1). Shifted into the top half of a quadword, a constant of degree < 32 sits where a
// reflected 64-bit operand keeps x^31..x^0.
constexpr std::uint64_t FoldConstant(unsigned exponent) {
    return static_cast<std::uint64_t>(XPowModP(exponent)) << 32;
}

// The pair that moves a 128-bit register distanceBits further: low quadword for H, high for L.
struct FoldPair {
    std::uint64_t lo;
    std::uint64_t hi;
};
constexpr FoldPair FoldConstants(unsigned distanceBits) {
    return {FoldConstant(distanceBits + 63), FoldConstant(distanceBits - 1)};
}

constexpr std::size_t kBlock = 64;  // four 16-byte lanes
constexpr FoldPair kFoldBlock = FoldConstants(kBlock * 8);
constexpr FoldPair kFold16 = FoldConstants(128);
// Below this the set-up of the folding costs more than it saves.
constexpr std::size_t kClmulMinLength = 2 * kBlock;
// The folding outruns the hardware prefetchers of some machines (virtual ones in particular):
// asking for the line 4 KiB ahead made 64 MiB two to three times faster there.
constexpr std::size_t kPrefetchAhead = 4096;

#define HXZ_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

HXZ_CLMUL_TARGET inline __m128i ToVector(FoldPair k) {
    return _mm_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

HXZ_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

HXZ_CLMUL_TARGET inline __m128i Load128(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Needs n >= kClmulMinLength. Consumes an alignment head and then whole 16-byte blocks, returns
// the register and leaves fewer than 16 bytes at p for the caller.
HXZ_CLMUL_TARGET std::uint32_t FoldClmul(std::uint32_t c, const unsigned char*& p, std::size_t& n) {
    // Aligned 16-byte loads never straddle a cache line.
    const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(p) & 15)) & 15;
    c = SliceBy16(c, p, head);
    p += head;
    n -= head;

    // The register enters as if it had been XORed into the first four message bytes.
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = Load128(p + 16);
    __m128i x2 = Load128(p + 32);
    __m128i x3 = Load128(p + 48);
    p += kBlock;
    n -= kBlock;

    const __m128i kByBlock = ToVector(kFoldBlock);
    while (n >= kBlock) {
        if (n > kPrefetchAhead) {
            __builtin_prefetch(p + kPrefetchAhead);
        }
        x0 = _mm_xor_si128(Fold(x0, kByBlock), Load128(p));
        x1 = _mm_xor_si128(Fold(x1, kByBlock), Load128(p + 16));
        x2 = _mm_xor_si128(Fold(x2, kByBlock), Load128(p + 32));
        x3 = _mm_xor_si128(Fold(x3, kByBlock), Load128(p + 48));
        p += kBlock;
        n -= kBlock;
    }

    const __m128i kBy16 = ToVector(kFold16);
    x1 = _mm_xor_si128(Fold(x0, kBy16), x1);
    x2 = _mm_xor_si128(Fold(x1, kBy16), x2);
    x3 = _mm_xor_si128(Fold(x2, kBy16), x3);
    while (n >= 16) {
        x3 = _mm_xor_si128(Fold(x3, kBy16), Load128(p));
        p += 16;
        n -= 16;
    }

    // x3 is congruent to everything consumed so far: its CRC from a zero register is the
    // register after the whole prefix.
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
    return SliceBy16(0, rest, sizeof rest);
}

#undef HXZ_CLMUL_TARGET

bool HasClmul() {
    static const bool has = [] {
        // Needed where this runs before libgcc's own constructor has filled in the CPU model.
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}

#endif  // HXZ_CRC32_CLMUL

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = ~crc;
#if defined(HXZ_CRC32_CLMUL)
    if (length >= kClmulMinLength && HasClmul()) {
        c = FoldClmul(c, p, length);
        return ~SliceBy16(c, p, length);
    }
#endif
    return ~Streams(c, p, length);
}

std::uint32_t Crc32UpdatePortable(std::uint32_t crc, const void* data, std::size_t length) {
    return ~Streams(~crc, static_cast<const unsigned char*>(data), length);
}

}  // namespace hxz::app
