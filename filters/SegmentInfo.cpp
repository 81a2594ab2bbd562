/*
 * Writes a segment's boxes and flag as one fixed 80-byte record and reads it back. Both directions
 * use the same offsets, so the layout must change for both at once.
 */
#include <tessaline/filters/SegmentInfo.h>

#include <common/LegacyBox2f.h>
#include <common/QBMemoryMapFile.h>

#include <array>
#include <cstddef>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr std::size_t kRecordSize = 80;
constexpr std::size_t kBoxOffset = LegacyBox2f::kSerializedSize;
// The 48 bytes before the flag belong to the serialized box.
constexpr std::size_t kFlagOffset = kBoxOffset + 48;

} // namespace

void SegmentInfo::serialize(const SegmentInfo& info, QBMemoryMapFile& file)
{
    // Zero-filled, so the bytes after the flag are written as zeros.
    std::array<unsigned char, kRecordSize> bytes{};
    info.box2D.toLegacyBox().serialize(bytes.data());
    info.box.serialize(bytes.data() + kBoxOffset);
    bytes[kFlagOffset] = info.flag ? 1 : 0;
    file.writeFile(bytes.data(), static_cast<int>(bytes.size()));
}

SegmentInfo SegmentInfo::deserialize(QBMemoryMapFile& file)
{
    std::array<unsigned char, kRecordSize> bytes{};
    SegmentInfo info;
    if (!file.readFile(bytes.data(), static_cast<int>(bytes.size()))) {
        // A failed read yields a default-constructed record.
        return info;
    }
    info.box2D = LegacyBox2f::deserialize(bytes.data()).toQBBox2D();
    info.box = QBBox::deserialize(bytes.data() + kBoxOffset);
    info.flag = bytes[kFlagOffset] != 0;
    return info;
}

} // namespace Marvane::Tessaline::SDK::Engine
