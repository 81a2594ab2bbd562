#pragma once

// Little-endian loads and stores at explicit byte positions, for the scan file's field-by-field
// serialisers. On little-endian hosts the stores compile to single moves and the loads are single
// copies.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Marvane::Tessaline::SDK::Engine::ScanBytes {

template <typename T>
inline void putUnsigned(unsigned char* out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

template <typename T>
inline T getUnsigned(const unsigned char* in)
{
    T value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // g++ does not fuse the descending byte loop; the copy is one load.
        std::memcpy(&value, in, sizeof(T));
    } else {
        for (std::size_t i = sizeof(T); i-- > 0;) {
            value = static_cast<T>((value << 8) | in[i]);
        }
    }
    return value;
}

inline void putU16(unsigned char* out, std::uint16_t value)
{
    putUnsigned(out, value);
}
inline void putU32(unsigned char* out, std::uint32_t value)
{
    putUnsigned(out, value);
}
inline void putU64(unsigned char* out, std::uint64_t value)
{
    putUnsigned(out, value);
}
inline void putI32(unsigned char* out, std::int32_t value)
{
    putUnsigned(out, static_cast<std::uint32_t>(value));
}
inline void putF32(unsigned char* out, float value)
{
    putUnsigned(out, std::bit_cast<std::uint32_t>(value));
}
inline void putF64(unsigned char* out, double value)
{
    putUnsigned(out, std::bit_cast<std::uint64_t>(value));
}

inline std::uint16_t getU16(const unsigned char* in)
{
    return getUnsigned<std::uint16_t>(in);
}
inline std::uint32_t getU32(const unsigned char* in)
{
    return getUnsigned<std::uint32_t>(in);
}
inline std::uint64_t getU64(const unsigned char* in)
{
    return getUnsigned<std::uint64_t>(in);
}
inline std::int32_t getI32(const unsigned char* in)
{
    return static_cast<std::int32_t>(getU32(in));
}
inline float getF32(const unsigned char* in)
{
    return std::bit_cast<float>(getU32(in));
}
inline double getF64(const unsigned char* in)
{
    return std::bit_cast<double>(getU64(in));
}

} // namespace Marvane::Tessaline::SDK::Engine::ScanBytes
