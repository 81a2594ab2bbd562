/*
 * Computes a checksum over bytes fed to a sink, with shortcuts for one buffer and for a file
 * header. The register carries over from call to call, so data can be passed in several pieces.
 */
#include "scan/internal/ScanChecksumKernels.h"
#include <tessaline/scan/OctreeFileHeader.h>
#include <tessaline/scan/QBChecksum.h>

#include <cstdint>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

QBChecksum::~QBChecksum() = default;

void QBChecksum::writeBytes(const void* data, std::size_t size)
{
    // Null or empty input leaves the register unchanged.
    if (data == nullptr || size == 0) {
        return;
    }
    m_register = ScanChecksumKernels::update(m_register, static_cast<const unsigned char*>(data), size);
}

std::uint32_t computeHeaderChecksum(const OctreeFileHeader& header)
{
    // Sums the serialized form, because padding inside the struct could differ between equal
    // headers.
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
