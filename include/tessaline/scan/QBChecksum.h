#pragma once

// A serial-writing interface and the sink that folds everything written to it into a 32-bit
// checksum; the checksums of a scan file's header and chunks are computed with it.
//
// The checksum is the 32-bit cyclic redundancy check of MPEG-2: polynomial 0x04C11DB7 processed
// most significant bit first, no reflection of input or output, initial register 0xFFFFFFFF, no
// final XOR ("123456789" gives 0x0376E6E7). It is not zlib's crc32, which reflects its bits and
// inverts the result.

#include <tessaline/Export.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class OctreeFileHeader;

// Writes values as little-endian bytes. Every operation ends in writeBytes, which a sink defines.
class TESSALINE_ENGINE_API QBSerialSink {
public:
    // The four bytes of the value, little-endian.
    virtual void writeUInt32(std::uint32_t value);
    // The eight bytes of the value, little-endian.
    virtual void writeDouble(double value);
    // The number of UTF-16 code units as a u32, then the code units, two little-endian bytes
    // each (wide characters are UTF-32 here, so one above U+FFFF counts two units).
    virtual void writeWString(const std::wstring& text);
    // A u32: 1 for true, 0 for false.
    virtual void writeBool(bool value);
    // The bytes as they stand.
    virtual void writeBytes(const void* data, std::size_t size) = 0;

    virtual ~QBSerialSink();

protected:
    QBSerialSink() = default;
    QBSerialSink(const QBSerialSink&) = default;
    QBSerialSink& operator=(const QBSerialSink&) = default;
};

class TESSALINE_ENGINE_API QBChecksum : public QBSerialSink {
public:
    // The register starts at 0xFFFFFFFF.
    QBChecksum() = default;
    QBChecksum(const QBChecksum&) = default;
    QBChecksum& operator=(const QBChecksum&) = default;
    ~QBChecksum() override;

    void writeBytes(const void* data, std::size_t size) override;

    // The checksum of everything written so far.
    std::uint32_t getChecksum() const { return m_register; }

private:
    std::uint32_t m_register = 0xFFFFFFFFu;
};

// The checksum of the header's 98,605-byte file form, from a fresh sink. For a header read from a
// file this equals the checksum of the bytes read whenever the file keeps its unused bytes and
// padding zero (as every writer does); readers that must cover the bytes exactly as they lie
// checksum those bytes with computeBufferChecksum.
TESSALINE_ENGINE_API std::uint32_t computeHeaderChecksum(const OctreeFileHeader& header);
// The checksum of a buffer, from a fresh sink.
TESSALINE_ENGINE_API std::uint32_t computeBufferChecksum(const void* bytes, std::size_t size);

} // namespace Marvane::Tessaline::SDK::Engine
