/*
 * Converts the scan file header and its chunk table between memory and a fixed-size byte block,
 * field by field at named offsets, so struct padding and host byte order stay out of the file.
 * serialize and deserialize must mirror each other: a field added to one needs the same offset in
 * the other. Chunk lookups and additions go through one clamped count, which bounds each access to
 * the table. The two text fields are narrow, fixed-width and NUL-padded, and the helpers here
 * convert them to and from wide strings.
 */
#include "scan/internal/LittleEndian.h"
#include <tessaline/scan/OctreeFileHeader.h>

#include <common/TextCodec.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Compared and copied by length with memcmp and memcpy, so it needs no terminator.
constexpr char kMagic[OctreeFileHeader::kMagicLength] = {'M', 'V', 'O', 'C', 'T'};

// These checks tie the offsets to the field lengths: changing a length without moving the fields
// behind it stops the build instead of silently shifting the file layout.
static_assert(OctreeFileHeader::Offsets::chunks +
                      OctreeFileHeader::kMaxChunks * OctreeFileChunk::kSerializedSize ==
                  OctreeFileHeader::kSerializedSize,
              "the chunk table ends the header");
static_assert(OctreeFileHeader::Offsets::id + OctreeFileHeader::kIdLength ==
              OctreeFileHeader::Offsets::originalCoordinateSystem);
static_assert(OctreeFileHeader::Offsets::originalCoordinateSystem +
                  OctreeFileHeader::kCoordinateSystemLength ==
              OctreeFileHeader::Offsets::numChunks);

// Takes 24 bytes: x at 0, y at 8 and z at 16. getVector reads the same order.
void putVector(unsigned char* out, const QBVector3T<double>& v)
{
    ScanBytes::putF64(out, v.x);
    ScanBytes::putF64(out + 8, v.y);
    ScanBytes::putF64(out + 16, v.z);
}

QBVector3T<double> getVector(const unsigned char* in)
{
    return {ScanBytes::getF64(in), ScanBytes::getF64(in + 8), ScanBytes::getF64(in + 16)};
}

// Turns a count read from a file into a usable loop bound: -1 becomes 0, and anything above
// kMaxChunks becomes kMaxChunks.
int clampChunkCount(std::int32_t count)
{
    return std::clamp(count, 0, OctreeFileHeader::kMaxChunks);
}

// The text of a fixed-width narrow field: up to its first NUL, or the whole width.
std::wstring fieldText(const char* field, std::size_t width)
{
    // memchr stops at width, so a field filled to its last byte, which has no NUL, is not read
    // past its end.
    const auto* end = static_cast<const char*>(std::memchr(field, '\0', width));
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - field) : width;
    return TextCodec::wideFromUtf8(std::string_view(field, length));
}

// Stores text as UTF-8 in a fixed-width field, cut before a character that would not fit whole,
// NUL-padded.
void setFieldText(char* field, std::size_t width, const std::wstring& text)
{
    // Clearing the whole field first removes the tail of a longer earlier text and supplies the
    // padding.
    std::memset(field, 0, width);
    std::size_t used = 0;
    for (wchar_t c : text) {
        const std::string bytes = TextCodec::utf8FromWide(std::wstring_view(&c, 1));
        // Stops at the first character that does not fit, even if a shorter one follows. With one
        // byte left, a two-byte character is dropped along with the rest of the text, so the field
        // never ends in half a UTF-8 sequence.
        if (used + bytes.size() > width) {
            break;
        }
        std::memcpy(field + used, bytes.data(), bytes.size());
        used += bytes.size();
    }
}

} // namespace

// Fills 24 bytes: id at 0, four zero bytes at 4, offset at 8 and size at 16. The zeros keep the
// two 64-bit values at multiples of 8 within the entry; deserialize skips them.
void OctreeFileChunk::serialize(unsigned char* out) const
{
    ScanBytes::putU32(out, id);
    ScanBytes::putU32(out + 4, 0);
    ScanBytes::putU64(out + 8, offset);
    ScanBytes::putU64(out + 16, size);
}

OctreeFileChunk OctreeFileChunk::deserialize(const unsigned char* in)
{
    return OctreeFileChunk(ScanBytes::getU32(in), ScanBytes::getU64(in + 8), ScanBytes::getU64(in + 16));
}

// Returns the first entry with the id, so a later duplicate is not seen. When nothing matches, out
// keeps its old value; a count of zero or less finds nothing.
bool findFileChunk(const OctreeFileChunk* entries, int count, std::uint32_t id, OctreeFileChunk& out)
{
    if (entries == nullptr) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (entries[i].id == id) {
            out = entries[i];
            return true;
        }
    }
    return false;
}

OctreeFileHeader::OctreeFileHeader()
{
    std::memcpy(magic, kMagic, kMagicLength);
    std::memset(id, 0, kIdLength);
    std::memset(originalCoordinateSystem, 0, kCoordinateSystemLength);
}

// The caller provides kSerializedSize bytes. They are zeroed first so that bytes no field covers
// have a fixed value, which matters because computeHeaderChecksum runs over this form.
void OctreeFileHeader::serialize(unsigned char* out) const
{
    std::memset(out, 0, kSerializedSize);
    std::memcpy(out + Offsets::magic, magic, kMagicLength);
    ScanBytes::putU32(out + Offsets::majorVersion, majorVersion);
    ScanBytes::putU32(out + Offsets::minorVersion, minorVersion);
    putVector(out + Offsets::translation, translation);
    putVector(out + Offsets::rotation, rotation);
    putVector(out + Offsets::scale, scale);
    putVector(out + Offsets::spareVector, spareVector);
    svoBounds.serialize(out + Offsets::svoBounds);
    bounds.serialize(out + Offsets::bounds);
    ScanBytes::putU32(out + Offsets::flags, flags);
    ScanBytes::putU32(out + Offsets::pointCloudProvider, pointCloudProvider);
    ScanBytes::putU64(out + Offsets::numPoints, numPoints);
    out[Offsets::hasRGB] = hasRGB ? 1 : 0;
    out[Offsets::hasNormals] = hasNormals ? 1 : 0;
    out[Offsets::hasIntensity] = hasIntensity ? 1 : 0;
    std::memcpy(out + Offsets::id, id, kIdLength);
    std::memcpy(out + Offsets::originalCoordinateSystem, originalCoordinateSystem, kCoordinateSystemLength);
    // Written as it stands; the clamping happens on reading.
    ScanBytes::putI32(out + Offsets::numChunks, numChunks);
    // Every entry is written, the unused ones too, so a header copied through this form keeps its
    // whole table.
    for (int i = 0; i < kMaxChunks; ++i) {
        chunks[i].serialize(out + Offsets::chunks +
                            static_cast<std::size_t>(i) * OctreeFileChunk::kSerializedSize);
    }
}

// Reads kSerializedSize bytes and does not judge them: the magic is copied even when it is wrong,
// and hasValidMagic tells afterwards whether it matches.
void OctreeFileHeader::deserialize(const unsigned char* in)
{
    std::memcpy(magic, in + Offsets::magic, kMagicLength);
    majorVersion = ScanBytes::getU32(in + Offsets::majorVersion);
    minorVersion = ScanBytes::getU32(in + Offsets::minorVersion);
    translation = getVector(in + Offsets::translation);
    rotation = getVector(in + Offsets::rotation);
    scale = getVector(in + Offsets::scale);
    spareVector = getVector(in + Offsets::spareVector);
    svoBounds = QBBox::deserialize(in + Offsets::svoBounds);
    bounds = QBBox::deserialize(in + Offsets::bounds);
    flags = ScanBytes::getU32(in + Offsets::flags);
    pointCloudProvider = ScanBytes::getU32(in + Offsets::pointCloudProvider);
    numPoints = ScanBytes::getU64(in + Offsets::numPoints);
    // Any nonzero byte counts as true, and serialize writes it back as 1.
    hasRGB = in[Offsets::hasRGB] != 0;
    hasNormals = in[Offsets::hasNormals] != 0;
    hasIntensity = in[Offsets::hasIntensity] != 0;
    std::memcpy(id, in + Offsets::id, kIdLength);
    std::memcpy(originalCoordinateSystem, in + Offsets::originalCoordinateSystem, kCoordinateSystemLength);
    numChunks = clampChunkCount(ScanBytes::getI32(in + Offsets::numChunks));
    for (int i = 0; i < kMaxChunks; ++i) {
        chunks[i] = OctreeFileChunk::deserialize(
            in + Offsets::chunks + static_cast<std::size_t>(i) * OctreeFileChunk::kSerializedSize);
    }
}

// Clamps again because numChunks may hold a value that did not pass through deserialize, and the
// result is used to index chunks.
int OctreeFileHeader::usedChunkCount() const
{
    return clampChunkCount(numChunks);
}

bool OctreeFileHeader::findChunk(std::uint32_t chunkId, OctreeFileChunk& out) const
{
    return findFileChunk(chunks, usedChunkCount(), chunkId, out);
}

// Appends behind the used entries and returns false, changing nothing, when the table is full. Ids
// are not compared, so after adding a duplicate findChunk still returns the earlier entry. A
// negative numChunks counts as an empty table: from -3 the entry goes to slot 0 and the count
// becomes 1.
bool OctreeFileHeader::addChunk(const OctreeFileChunk& chunk)
{
    const int used = usedChunkCount();
    if (used >= kMaxChunks) {
        return false;
    }
    chunks[used] = chunk;
    numChunks = used + 1;
    return true;
}

bool OctreeFileHeader::hasValidMagic() const
{
    return std::memcmp(magic, kMagic, kMagicLength) == 0;
}

std::wstring OctreeFileHeader::getIdText() const
{
    return fieldText(id, kIdLength);
}

// Text too long for the field is cut without notice, so getIdText may return less than was set
// here.
void OctreeFileHeader::setIdText(const std::wstring& text)
{
    setFieldText(id, kIdLength, text);
}

std::wstring OctreeFileHeader::getOriginalCoordinateSystemText() const
{
    return fieldText(originalCoordinateSystem, kCoordinateSystemLength);
}

void OctreeFileHeader::setOriginalCoordinateSystemText(const std::wstring& text)
{
    setFieldText(originalCoordinateSystem, kCoordinateSystemLength, text);
}

} // namespace Marvane::Tessaline::SDK::Engine
