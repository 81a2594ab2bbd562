#include <tessaline/scan/OctreeFileHeader.h>
#include <tessaline/scan/QBChecksum.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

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

std::uint32_t update(std::uint32_t crc, const unsigned char* bytes, std::size_t size)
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

} // namespace

QBChecksum::~QBChecksum() = default;

void QBChecksum::writeBytes(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0) {
        return;
    }
    m_register = update(m_register, static_cast<const unsigned char*>(data), size);
}

std::uint32_t computeHeaderChecksum(const OctreeFileHeader& header)
{
    std::vector<unsigned char> bytes(OctreeFileHeader::kSerializedSize);
    header.serialize(bytes.data());
    return computeBufferChecksum(bytes.data(), bytes.size());
}

std::uint32_t computeBufferChecksum(const void* bytes, std::size_t size)
{
    QBChecksum sink;
    sink.writeBytes(bytes, size);
    return sink.getChecksum();
}

} // namespace Marvane::Tessaline::SDK::Engine
