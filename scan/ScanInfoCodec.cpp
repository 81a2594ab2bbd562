/*
 * Turns the two scan-information records into little-endian chunk bytes and back. The text record
 * is positional: its strings, then its doubles. The keyed record is driven by one table, whose
 * rows give each key a value type; the type sets the size in the file and the function that finds
 * the field. The size functions count what the encoders append without building it, so the two
 * must change together. The decoders check the remaining bytes before each read, and those that
 * return bool fill a local record first, so a failure leaves the caller's record as it was.
 */
#include "scan/ScanInfoCodec.h"

#include "scan/internal/LittleEndian.h"

#include <common/TextCodec.h>

#include <cstring>
#include <iterator>
#include <string_view>

namespace Marvane::Tessaline::SDK::Engine::ScanInfoCodec {

namespace {

using Info = OtherScanInfoStruct;

// The value types of the known keys, with their sizes in the file.
enum class ValueType { Bool, Float, Int, Double, Classes };

// These are sizes in the file, not of the C++ members: a bool takes one byte, and the classes take
// one byte per classification. The encoder, the decoder and the chunk size all rely on this
// function.
std::size_t sizeOf(ValueType type)
{
    switch (type) {
    case ValueType::Bool:
        return 1;
    case ValueType::Float:
    case ValueType::Int:
        return 4;
    case ValueType::Double:
        return 8;
    case ValueType::Classes:
        return Info::kClassificationCount;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

// The type selects the field function, and the key then selects the field within it, so a row with
// the wrong type would reach a field of another key.
struct KnownKey {
    std::int32_t key;
    ValueType type;
};

// The writing order; 302 is written for lidar data only.
constexpr KnownKey kKnownKeys[] = {
    {Info::KEY_NORMALIZE_INTENSITY, ValueType::Bool},
    {Info::KEY_MAX_INTENSITY, ValueType::Float},
    {Info::KEY_MIN_INTENSITY, ValueType::Float},
    {Info::KEY_RANGE_IMAGE_WIDTH, ValueType::Int},
    {Info::KEY_RANGE_IMAGE_HEIGHT, ValueType::Int},
    {Info::KEY_RANGE_IMAGE_HORIZONTAL_START_ANGLE, ValueType::Double},
    {Info::KEY_RANGE_IMAGE_HORIZONTAL_END_ANGLE, ValueType::Double},
    {Info::KEY_RANGE_IMAGE_VERTICAL_START_ANGLE, ValueType::Double},
    {Info::KEY_RANGE_IMAGE_VERTICAL_END_ANGLE, ValueType::Double},
    {Info::KEY_LIDAR_DATA, ValueType::Bool},
    {Info::KEY_LIDAR_CLASSIFICATION_TYPES, ValueType::Classes},
};

// This counts rows only. A new key also needs its own branch in the field function of its type,
// because the last branch there takes every key it does not name.
static_assert(std::size(kKnownKeys) == 11, "one row per key of OtherScanInfoStruct::Key");

// Returns a pointer into the constant table, valid for the whole run, or null for a key without a
// row, which the decoder then skips.
const KnownKey* findKey(std::int32_t key)
{
    for (const KnownKey& known : kKnownKeys) {
        if (known.key == key) {
            return &known;
        }
    }
    return nullptr;
}

// The field of a key, const or not as the record is.
template <typename Record>
auto* boolField(Record& info, std::int32_t key)
{
    // Any key but the first lands on isLidarData, so the caller must pass the key of a Bool row.
    return key == Info::KEY_NORMALIZE_INTENSITY ? &info.normalizeIntensity : &info.isLidarData;
}

template <typename Record>
auto* floatField(Record& info, std::int32_t key)
{
    return key == Info::KEY_MAX_INTENSITY ? &info.maxIntensity : &info.minIntensity;
}

template <typename Record>
auto* intField(Record& info, std::int32_t key)
{
    return key == Info::KEY_RANGE_IMAGE_WIDTH ? &info.rangeImageWidth : &info.rangeImageHeight;
}

template <typename Record>
auto* doubleField(Record& info, std::int32_t key)
{
    switch (key) {
    case Info::KEY_RANGE_IMAGE_HORIZONTAL_START_ANGLE:
        return &info.rangeImageHorizontalStartAngle;
    case Info::KEY_RANGE_IMAGE_HORIZONTAL_END_ANGLE:
        return &info.rangeImageHorizontalEndAngle;
    case Info::KEY_RANGE_IMAGE_VERTICAL_START_ANGLE:
        return &info.rangeImageVerticalStartAngle;
    // Stands for the vertical end angle, the one Double row not named above.
    default:
        return &info.rangeImageVerticalEndAngle;
    }
}

void appendBytes(std::vector<unsigned char>& out, const unsigned char* bytes, std::size_t size)
{
    out.insert(out.end(), bytes, bytes + size);
}

void appendI32(std::vector<unsigned char>& out, std::int32_t value)
{
    unsigned char bytes[4];
    ScanBytes::putI32(bytes, value);
    appendBytes(out, bytes, sizeof(bytes));
}

void appendF64(std::vector<unsigned char>& out, double value)
{
    unsigned char bytes[8];
    ScanBytes::putF64(bytes, value);
    appendBytes(out, bytes, sizeof(bytes));
}

// Must append exactly sizeOf(known.type) bytes, since encodeOtherScanInfo has already written that
// number as the entry's value size.
void appendValue(std::vector<unsigned char>& out, const Info& info, const KnownKey& known)
{
    unsigned char bytes[8];
    switch (known.type) {
    case ValueType::Bool:
        out.push_back(*boolField(info, known.key) ? 1 : 0);
        return;
    case ValueType::Float:
        ScanBytes::putF32(bytes, *floatField(info, known.key));
        appendBytes(out, bytes, 4);
        return;
    case ValueType::Int:
        appendI32(out, *intField(info, known.key));
        return;
    case ValueType::Double:
        appendF64(out, *doubleField(info, known.key));
        return;
    case ValueType::Classes:
        for (bool present : info.lidarClassificationTypes) {
            out.push_back(present ? 1 : 0);
        }
        return;
    }
}

// Does no bounds check: the caller must have made sure that sizeOf(known.type) bytes lie at `in`.
// Any nonzero byte reads as true.
void readValue(const unsigned char* in, Info& info, const KnownKey& known)
{
    switch (known.type) {
    case ValueType::Bool:
        *boolField(info, known.key) = in[0] != 0;
        return;
    case ValueType::Float:
        *floatField(info, known.key) = ScanBytes::getF32(in);
        return;
    case ValueType::Int:
        *intField(info, known.key) = ScanBytes::getI32(in);
        return;
    case ValueType::Double:
        *doubleField(info, known.key) = ScanBytes::getF64(in);
        return;
    case ValueType::Classes:
        for (std::size_t i = 0; i < info.lidarClassificationTypes.size(); ++i) {
            info.lidarClassificationTypes[i] = in[i] != 0;
        }
        return;
    }
}

// Everything but the classification types is always written. The size, the entry count and the
// entries all ask this function, which keeps them consistent.
bool writesKey(const Info& info, const KnownKey& known)
{
    return known.key != Info::KEY_LIDAR_CLASSIFICATION_TYPES || info.isLidarData;
}

} // namespace

// Counts converted bytes, not wide characters: a text of one "é" gives 2.
std::int32_t stringPropertySize(const std::wstring& text)
{
    return static_cast<std::int32_t>(TextCodec::utf8FromWide(text).size());
}

void appendStringProperty(std::vector<unsigned char>& out, const std::wstring& text)
{
    const std::string narrow = TextCodec::utf8FromWide(text);
    appendI32(out, static_cast<std::int32_t>(narrow.size()));
    appendBytes(out, reinterpret_cast<const unsigned char*>(narrow.data()), narrow.size());
}

bool readStringProperty(const unsigned char* bytes, std::size_t size, std::size_t& position,
                        std::wstring& text)
{
    // The position is compared first because the subtraction is unsigned and would wrap to a huge
    // value if the position lay past the end.
    if (position > size || size - position < 4) {
        return false;
    }
    const std::int32_t count = ScanBytes::getI32(bytes + position);
    // Must come before the cast to an unsigned size, which would make a negative count enormous.
    // Only the four count bytes are consumed.
    if (count <= 0) {
        text.clear();
        position += 4;
        return true;
    }
    const auto length = static_cast<std::size_t>(count);
    // Subtracting from the size, rather than adding to the position, cannot overflow; the first
    // check guarantees that at least four bytes remain.
    if (size - position - 4 < length) {
        return false;
    }
    const auto* start = reinterpret_cast<const char*>(bytes + position + 4);
    const auto* end = static_cast<const char*>(std::memchr(start, '\0', length));
    text = TextCodec::wideFromUtf8(std::string_view(start, end != nullptr ? end - start : length));
    // Moves by the full stored length even when a NUL cut the text short: a count of 5 over the
    // bytes "ab", NUL, "cd" yields "ab" and advances 9, to the next property.
    position += 4 + length;
    return true;
}

std::uint64_t scanInfoChunkSize(const ScanInfo& info)
{
    // The fixed part is a 4-byte count per text and 8 bytes per value, so a record whose texts are
    // all empty takes 76 bytes.
    std::uint64_t size = 4 * ScanInfo::kTextCount + 8 * ScanInfo::kValueCount;
    for (const std::wstring& text : info.texts) {
        size += static_cast<std::uint64_t>(stringPropertySize(text));
    }
    return size;
}

std::vector<unsigned char> encodeScanInfo(const ScanInfo& info)
{
    std::vector<unsigned char> out;
    for (const std::wstring& text : info.texts) {
        appendStringProperty(out, text);
    }
    for (double value : info.values) {
        appendF64(out, value);
    }
    return out;
}

bool decodeScanInfo(const unsigned char* bytes, std::size_t size, ScanInfo& info)
{
    ScanInfo read;
    std::size_t position = 0;
    for (std::wstring& text : read.texts) {
        if (!readStringProperty(bytes, size, position, text)) {
            return false;
        }
    }
    // A successful string read never leaves the position past the size, so this cannot wrap. Bytes
    // left over after the values are ignored.
    if (size - position < 8 * ScanInfo::kValueCount) {
        return false;
    }
    for (double& value : read.values) {
        value = ScanBytes::getF64(bytes + position);
        position += 8;
    }
    info = read;
    return true;
}

// Without lidar data there are 10 entries holding 50 value bytes, so the size is 4 + 80 + 50 =
// 134. Lidar data adds 8 plus one byte per classification.
std::uint64_t otherScanInfoChunkSize(const OtherScanInfoStruct& info)
{
    std::uint64_t size = 4;
    for (const KnownKey& known : kKnownKeys) {
        if (writesKey(info, known)) {
            size += 8 + sizeOf(known.type);
        }
    }
    return size;
}

std::vector<unsigned char> encodeOtherScanInfo(const OtherScanInfoStruct& info)
{
    std::vector<unsigned char> out;
    // The count precedes the entries in the chunk, so a first pass over the table finds it before
    // anything is appended.
    std::int32_t entries = 0;
    for (const KnownKey& known : kKnownKeys) {
        entries += writesKey(info, known) ? 1 : 0;
    }
    appendI32(out, entries);
    for (const KnownKey& known : kKnownKeys) {
        if (writesKey(info, known)) {
            appendI32(out, known.key);
            appendI32(out, static_cast<std::int32_t>(sizeOf(known.type)));
            appendValue(out, info, known);
        }
    }
    return out;
}

OtherScanInfoEntries decodeOtherScanInfoEntries(const unsigned char* bytes, std::size_t size,
                                                OtherScanInfoStruct& info)
{
    OtherScanInfoEntries result;
    if (size < 4) {
        return result;
    }
    result.declared = ScanBytes::getU32(bytes);
    std::size_t position = 4;
    // Every entry takes at least 8 bytes, so a damaged count ends at the chunk's end.
    for (std::uint32_t entry = 0; entry < result.declared; ++entry) {
        // The position never passes the size, as each step forward was checked, so the subtraction
        // is sound.
        if (size - position < 8) {
            return result;
        }
        const std::int32_t key = ScanBytes::getI32(bytes + position);
        const std::int32_t valueSize = ScanBytes::getI32(bytes + position + 4);
        const KnownKey* known = findKey(key);
        std::size_t length = 0;
        // A known key takes its length from the table even if its size field disagrees: an entry
        // for 101 that states 8 still consumes 4 value bytes.
        if (known != nullptr) {
            length = sizeOf(known->type);
        } else if (valueSize >= 0) {
            length = static_cast<std::size_t>(valueSize);
        } else {
            // Without a usable length the start of the next entry cannot be found, so decoding has
            // to stop.
            return result;
        }
        if (size - position - 8 < length) {
            return result;
        }
        // A key that occurs twice keeps its later value. An unknown key changes nothing but still
        // counts as decoded.
        if (known != nullptr) {
            readValue(bytes + position + 8, info, *known);
        }
        position += 8 + length;
        ++result.decoded;
    }
    // Reached only when no entry was cut short; a declared count of 0 also ends here, with nothing
    // decoded.
    result.whole = true;
    return result;
}

bool decodeOtherScanInfo(const unsigned char* bytes, std::size_t size, OtherScanInfoStruct& info)
{
    // Starts from the caller's values, not from defaults, so fields whose keys are absent survive
    // the assignment below.
    OtherScanInfoStruct read = info;
    if (!decodeOtherScanInfoEntries(bytes, size, read).whole) {
        return false;
    }
    info = read;
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine::ScanInfoCodec
