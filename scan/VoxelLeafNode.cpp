/*
 * Writes a leaf record's two 64-bit words as 16 bytes and checks the record's packing. Each test
 * round fills a fresh record through its setters, reads it back through its getters and hands both
 * lists to the log helper, whose verdicts are combined.
 */
#include "scan/internal/LittleEndian.h"
#include "scan/internal/SelfTestLog.h"
#include <tessaline/scan/VoxelNodes.h>

#include <common/Math.h>

namespace Marvane::Tessaline::SDK::Engine {

void VoxelLeafNode::serialize(unsigned char* out) const
{
    ScanBytes::putU64(out, m_words[0]);
    // The second word starts at byte 8, so the caller provides 16 bytes.
    ScanBytes::putU64(out + 8, m_words[1]);
}

bool VoxelLeafNode::testData()
{
    constexpr int kRounds = 1000;
    bool allMatched = true;
    // Values from 128 up have the top bit set, so a field cut to seven bits is caught: 200 would
    // come back as 72.
    const auto randomByte = [] { return static_cast<std::uint8_t>(Math::random(128, 255)); };
    for (int round = 0; round < kRounds; ++round) {
        const auto x = static_cast<std::uint32_t>(Math::random(1, 100000));
        const auto y = static_cast<std::uint32_t>(Math::random(1, 100000));
        const auto z = static_cast<std::uint32_t>(Math::random(1, 100000));
        // 16383 is 2^14 - 1, the largest value a 14-bit normal index can hold.
        const auto normal = static_cast<std::uint32_t>(Math::random(0, 16383));
        const QBVector4T<std::uint8_t> colour(randomByte(), randomByte(), randomByte(), randomByte());
        const std::uint8_t classification = randomByte();

        VoxelLeafNode record;
        record.setOffsetFromBoundingBox(x, y, z);
        record.setNormal(normal);
        record.setRGBA(colour);
        record.setLidarClassification(classification);

        // Float holds whole numbers up to 2^24 exactly, so offsets up to 100000 lose nothing
        // before the casts back to integers.
        const QBVector3T<float> offsets = record.getOffsetFromBoundingBox();
        const QBVector4T<std::uint8_t> readColour = record.getRGBA();
        const std::uint64_t before[] = {x,        y,        z,        normal,        colour.x,
                                        colour.y, colour.z, colour.w, classification};
        const std::uint64_t after[] = {static_cast<std::uint64_t>(offsets.x),
                                       static_cast<std::uint64_t>(offsets.y),
                                       static_cast<std::uint64_t>(offsets.z),
                                       record.getNormal(),
                                       readColour.x,
                                       readColour.y,
                                       readColour.z,
                                       readColour.w,
                                       record.getLidarClassification()};
        allMatched = SelfTestLog::logRound(before, after) && allMatched;
    }
    return allMatched;
}

} // namespace Marvane::Tessaline::SDK::Engine
