#include "scan/internal/ScanChecksumKernels.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Marvane::Tessaline::SDK::Engine::ScanChecksumKernels {

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7u;

using Table = std::array<std::uint32_t, 256>;

// tables[0][b] is the register after feeding byte b into a zero register, MSB first: the
// standard table, with new = (old << 8) ^ tables[0][(old >> 24) ^ byte]. tables[k][b] is the same
// followed by k zero bytes, so eight bytes fold into the register with eight lookups (the byte
// fed j bytes before the end of the group uses tables[j]). Built at compile time, so threads
// share it without a lock.
constexpr std::array<Table, 8> makeTables()
{
    std::array<Table, 8> tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t value = byte << 24;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x80000000u) != 0 ? (value << 1) ^ kPolynomial : value << 1;
        }
        tables[0][byte] = value;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[k - 1][byte];
            tables[k][byte] = (previous << 8) ^ tables[0][previous >> 24];
        }
    }
    return tables;
}

constexpr std::array<Table, 8> kTables = makeTables();

static_assert(kTables[0][1] == kPolynomial, "one bit in the top byte gives the polynomial");

#if defined(__x86_64__)

// x^n mod P, the 32 coefficients below x^32 (P = x^32 + 0x04C11DB7).
constexpr std::uint64_t xPowerModP(int n)
{
    std::uint32_t remainder = 1;
    for (int i = 0; i < n; ++i) {
        remainder = (remainder & 0x80000000u) != 0 ? (remainder << 1) ^ kPolynomial : remainder << 1;
    }
    return remainder;
}

// A 128-bit register R = H x^64 + L stands for R(x), bit i the coefficient of x^i (the 16 message
// bytes byte-reversed, so the first byte's top bit is x^127). Moving R forward over d more bits,
// R x^d = H x^(d + 64) + L x^d, is congruent mod P to H (x^(d + 64) mod P) + L (x^d mod P): two
// 64 x 32-bit carry-less products of at most 95 bits, which fit the register again. Folding over
// four registers moves each forward by 512 bits; merging them moves one forward by 128.
constexpr std::uint64_t kFold512High = xPowerModP(512 + 64);
constexpr std::uint64_t kFold512Low = xPowerModP(512);
constexpr std::uint64_t kFold128High = xPowerModP(128 + 64);
constexpr std::uint64_t kFold128Low = xPowerModP(128);

__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i fold(__m128i value, __m128i constants)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(value, constants, 0x11),
                         _mm_clmulepi64_si128(value, constants, 0x00));
}

__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i loadReversed(const unsigned char* bytes,
                                                                           __m128i reverse)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), reverse);
}

__attribute__((target("pclmul,ssse3,sse4.1"))) std::uint32_t
carryLessBlocks(std::uint32_t crc, const unsigned char* bytes, std::size_t blocks64)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i fold512 =
        _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
    const __m128i fold128 =
        _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
    __m128i r0 = loadReversed(bytes, reverse);
    __m128i r1 = loadReversed(bytes + 16, reverse);
    __m128i r2 = loadReversed(bytes + 32, reverse);
    __m128i r3 = loadReversed(bytes + 48, reverse);
    // The register in flight goes onto the first 32 message bits: (crc x^n + M) x^32 mod P equals
    // (M + crc x^(n - 32)) x^32 mod P.
    r0 = _mm_xor_si128(r0, _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    bytes += 64;
    for (std::size_t block = 1; block < blocks64; ++block, bytes += 64) {
        r0 = _mm_xor_si128(fold(r0, fold512), loadReversed(bytes, reverse));
        r1 = _mm_xor_si128(fold(r1, fold512), loadReversed(bytes + 16, reverse));
        r2 = _mm_xor_si128(fold(r2, fold512), loadReversed(bytes + 32, reverse));
        r3 = _mm_xor_si128(fold(r3, fold512), loadReversed(bytes + 48, reverse));
    }
    r1 = _mm_xor_si128(r1, fold(r0, fold128));
    r2 = _mm_xor_si128(r2, fold(r1, fold128));
    r3 = _mm_xor_si128(r3, fold(r2, fold128));
    // What remains is R(x) x^32 mod P: the checksum of R's 16 bytes (big-endian) from a zero
    // register.
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(r3, reverse));
    return tableUpdate(0, rest, sizeof(rest));
}

// The same folding over 256-bit registers (VPCLMULQDQ): each holds two of the 128-bit registers
// above, lane 0 the earlier 16 bytes. Four of them keep eight registers in flight, so each moves
// forward by 1024 bits a step; at the end the eight merge in message order as before.
constexpr std::uint64_t kFold1024High = xPowerModP(1024 + 64);
constexpr std::uint64_t kFold1024Low = xPowerModP(1024);

__attribute__((target("vpclmulqdq,avx2"))) inline __m256i foldWide(__m256i value, __m256i constants)
{
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(value, constants, 0x11),
                            _mm256_clmulepi64_epi128(value, constants, 0x00));
}

__attribute__((target("vpclmulqdq,avx2"))) inline __m256i loadReversedWide(const unsigned char* bytes,
                                                                           __m256i reverse)
{
    // The shuffle works within each lane, so both lanes come out byte-reversed in place.
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), reverse);
}

__attribute__((target("vpclmulqdq,avx2,pclmul,ssse3,sse4.1"))) std::uint32_t
wideCarryLessBlocks(std::uint32_t crc, const unsigned char* bytes, std::size_t blocks128)
{
    const __m256i reverse =
        _mm256_broadcastsi128_si256(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m256i fold1024 =
        _mm256_set_epi64x(static_cast<long long>(kFold1024High), static_cast<long long>(kFold1024Low),
                          static_cast<long long>(kFold1024High), static_cast<long long>(kFold1024Low));
    __m256i y0 = loadReversedWide(bytes, reverse);
    __m256i y1 = loadReversedWide(bytes + 32, reverse);
    __m256i y2 = loadReversedWide(bytes + 64, reverse);
    __m256i y3 = loadReversedWide(bytes + 96, reverse);
    // The register in flight onto the first 32 message bits: the top of lane 0 of the first.
    y0 = _mm256_xor_si256(y0, _mm256_set_epi32(0, 0, 0, 0, static_cast<int>(crc), 0, 0, 0));
    bytes += 128;
    for (std::size_t block = 1; block < blocks128; ++block, bytes += 128) {
        y0 = _mm256_xor_si256(foldWide(y0, fold1024), loadReversedWide(bytes, reverse));
        y1 = _mm256_xor_si256(foldWide(y1, fold1024), loadReversedWide(bytes + 32, reverse));
        y2 = _mm256_xor_si256(foldWide(y2, fold1024), loadReversedWide(bytes + 64, reverse));
        y3 = _mm256_xor_si256(foldWide(y3, fold1024), loadReversedWide(bytes + 96, reverse));
    }
    const __m128i fold128 =
        _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
    const __m128i registers[8] = {_mm256_castsi256_si128(y0), _mm256_extracti128_si256(y0, 1),
                                  _mm256_castsi256_si128(y1), _mm256_extracti128_si256(y1, 1),
                                  _mm256_castsi256_si128(y2), _mm256_extracti128_si256(y2, 1),
                                  _mm256_castsi256_si128(y3), _mm256_extracti128_si256(y3, 1)};
    __m128i r = registers[0];
    for (int i = 1; i < 8; ++i) {
        r = _mm_xor_si128(registers[i], fold(r, fold128));
    }
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest),
                    _mm_shuffle_epi8(r, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
    return tableUpdate(0, rest, sizeof(rest));
}

#endif

} // namespace

std::uint32_t tableUpdate(std::uint32_t crc, const unsigned char* bytes, std::size_t size)
{
    while (size >= 8) {
        const std::uint32_t high =
            crc ^ (static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                   static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3]);
        crc = kTables[7][high >> 24] ^ kTables[6][(high >> 16) & 0xFF] ^ kTables[5][(high >> 8) & 0xFF] ^
              kTables[4][high & 0xFF] ^ kTables[3][bytes[4]] ^ kTables[2][bytes[5]] ^ kTables[1][bytes[6]] ^
              kTables[0][bytes[7]];
        bytes += 8;
        size -= 8;
    }
    for (; size > 0; --size, ++bytes) {
        crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ *bytes];
    }
    return crc;
}

bool hasCarryLessMultiply()
{
#if defined(__x86_64__)
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
#else
    return false;
#endif
}

std::uint32_t carryLessUpdate(std::uint32_t crc, const unsigned char* bytes, std::size_t size)
{
#if defined(__x86_64__)
    const std::size_t blocks64 = size / 64;
    if (blocks64 >= 1) {
        crc = carryLessBlocks(crc, bytes, blocks64);
        bytes += blocks64 * 64;
        size -= blocks64 * 64;
    }
#endif
    return tableUpdate(crc, bytes, size);
}

bool hasWideCarryLessMultiply()
{
#if defined(__x86_64__)
    static const bool available =
        hasCarryLessMultiply() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    return available;
#else
    return false;
#endif
}

std::uint32_t wideCarryLessUpdate(std::uint32_t crc, const unsigned char* bytes, std::size_t size)
{
#if defined(__x86_64__)
    const std::size_t blocks128 = size / 128;
    if (blocks128 >= 1) {
        crc = wideCarryLessBlocks(crc, bytes, blocks128);
        bytes += blocks128 * 128;
        size -= blocks128 * 128;
    }
#endif
    // The last 0 to 127 bytes: one 64-byte step at most, then the table.
    return carryLessUpdate(crc, bytes, size);
}

std::uint32_t update(std::uint32_t crc, const unsigned char* bytes, std::size_t size)
{
    // Below a few blocks the table kernel is as quick and needs no set-up.
    if (size < 256) {
        return tableUpdate(crc, bytes, size);
    }
    if (hasWideCarryLessMultiply()) {
        return wideCarryLessUpdate(crc, bytes, size);
    }
    if (hasCarryLessMultiply()) {
        return carryLessUpdate(crc, bytes, size);
    }
    return tableUpdate(crc, bytes, size);
}

} // namespace Marvane::Tessaline::SDK::Engine::ScanChecksumKernels
