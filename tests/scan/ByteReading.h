#pragma once

// Little-endian reads for tests that look at bytes at the offsets of the format's tables.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace scantest {

inline std::uint64_t readLE(const unsigned char* in, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | in[i];
    }
    return value;
}

inline std::uint32_t u32At(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(readLE(bytes.data() + offset, 4));
}

inline std::uint64_t u64At(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return readLE(bytes.data() + offset, 8);
}

inline double f64At(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return std::bit_cast<double>(u64At(bytes, offset));
}

} // namespace scantest
