/*
 * Stores an interior node's single 32-bit word as bytes and reads it back, and checks with random
 * values that child index, child mask and leaf flag keep apart in that word.
 */
#include "scan/internal/LittleEndian.h"
#include "scan/internal/SelfTestLog.h"
#include <tessaline/scan/VoxelNodes.h>

#include <common/Math.h>

namespace Marvane::Tessaline::SDK::Engine {

void VoxelInteriorNode::serialize(unsigned char* out) const
{
    ScanBytes::putU32(out, m_word);
}

VoxelInteriorNode VoxelInteriorNode::deserialize(const unsigned char* in)
{
    return VoxelInteriorNode(ScanBytes::getU32(in));
}

bool VoxelInteriorNode::testData()
{
    constexpr int kRounds = 1000;
    bool allMatched = true;
    for (int round = 0; round < kRounds; ++round) {
        const auto index = static_cast<std::uint32_t>(Math::random(1, 512000));
        const auto mask = static_cast<std::uint32_t>(Math::random(0, 255));
        const auto leaf = static_cast<std::uint32_t>(Math::random(0, 1));

        VoxelInteriorNode node;
        // All three fields are set before any is read, so a setter that overwrites an earlier
        // field shows as a mismatch.
        node.setIndexToChild(index);
        node.setChildInfo(mask);
        node.setLeafInfo(leaf);

        const std::uint64_t before[] = {index, mask, leaf};
        const std::uint64_t after[] = {node.getChildIndex(), node.getChildInfo(), node.getLeafInfo()};
        // logRound stands left of &&, so later rounds are still logged after one fails.
        allMatched = SelfTestLog::logRound(before, after) && allMatched;
    }
    return allMatched;
}

} // namespace Marvane::Tessaline::SDK::Engine
