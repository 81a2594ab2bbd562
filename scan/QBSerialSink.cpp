/*
 * Turns typed values into little-endian bytes in small local buffers and passes them to
 * writeBytes, the one way out.
 */
#include "scan/internal/LittleEndian.h"
#include <tessaline/scan/QBChecksum.h>

#include <common/TextCodec.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

QBSerialSink::~QBSerialSink() = default;

void QBSerialSink::writeUInt32(std::uint32_t value)
{
    unsigned char bytes[4];
    ScanBytes::putU32(bytes, value);
    writeBytes(bytes, sizeof(bytes));
}

void QBSerialSink::writeDouble(double value)
{
    unsigned char bytes[8];
    ScanBytes::putF64(bytes, value);
    writeBytes(bytes, sizeof(bytes));
}

// Text "ab" goes out as the count 2 and then four bytes. Empty text still writes its count, 0, so
// a reader always finds one.
void QBSerialSink::writeWString(const std::wstring& text)
{
    // The count is of UTF-16 code units, the form the characters are written in.
    const std::u16string units = TextCodec::utf16FromWide(text);
    writeUInt32(static_cast<std::uint32_t>(units.size()));
    std::vector<unsigned char> bytes(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        ScanBytes::putU16(bytes.data() + 2 * i, static_cast<std::uint16_t>(units[i]));
    }
    writeBytes(bytes.data(), bytes.size());
}

void QBSerialSink::writeBool(bool value)
{
    // A bool takes four bytes, as 1 or 0.
    writeUInt32(value ? 1u : 0u);
}

} // namespace Marvane::Tessaline::SDK::Engine
