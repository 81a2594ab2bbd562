#pragma once

// The scan checksum computed bit by bit from its definition (polynomial 0x04C11DB7, most
// significant bit first, no reflection, register starting at 0xFFFFFFFF, no final XOR), as an
// independent reference for the table-driven sink.

#include <cstddef>
#include <cstdint>

namespace scantest {

inline std::uint32_t bitwiseChecksum(const unsigned char* bytes, std::size_t size,
                                     std::uint32_t crc = 0xFFFFFFFFu)
{
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

} // namespace scantest
