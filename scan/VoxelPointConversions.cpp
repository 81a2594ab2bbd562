/*
 * Converts voxel points between three forms: compact memory records with offsets from a cell's
 * minimum corner in steps of 0.001, two-word packed leaf nodes, and import points with absolute
 * double coordinates. The scan decoders add the scaled offset to the container's minimum, while
 * the world decoders go through ContainerPointDecoder, which also picks up the owning tree's
 * transform. Packing rewrites a node in place and merges with the bits already there, so the
 * target must hold valid words beforehand; unpacking overwrites its target completely.
 */
#include "scan/internal/VoxelPointConversions.h"

#include <tessaline/scan/BasicOctreeImportPoint.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Word 0 of a stored record: bits 0-53 the offsets, 54-61 the classification, 62 unused, 63 the
// delete flag. Word 1: bits 0-31 colour, 32-45 normal index, 46-63 the primitive class and unused
// bits, which a memory record does not hold.
constexpr std::uint64_t kTerrestrialKeptFirstWordBits = ((1ull << 9) - 1) << 54;
// The lidar mask omits bits 54-61 because a lidar record supplies its own classification, whereas
// a terrestrial one leaves the node's value alone. Neither mask includes bit 63, so the delete
// flag is rebuilt on each pack.
constexpr std::uint64_t kLidarKeptFirstWordBits = 1ull << 62;
constexpr std::uint64_t kKeptSecondWordBits = ~((1ull << 46) - 1);
constexpr double kMaxStoredOffset = static_cast<double>(VoxelLeafNode::kOffsetMask);

// Places x at bit 0, y at bit 18 and z at bit 36. The masks stop a large value from spilling into
// its neighbour, but they wrap instead of clamping: 262144 would become 0.
std::uint64_t packedOffsets(std::uint64_t x, std::uint64_t y, std::uint64_t z)
{
    return (x & VoxelLeafNode::kOffsetMask) | (y & VoxelLeafNode::kOffsetMask) << 18 |
           (z & VoxelLeafNode::kOffsetMask) << 36;
}

// A float offset truncated toward zero into 0 .. 2^18 - 1. Clamping (rather than masking a
// negative integer) keeps a point that re-projection moved just outside its cell at the cell's
// edge, and keeps the conversion defined for any float.
std::uint64_t storedOffset(float value)
{
    const double truncated = std::trunc(static_cast<double>(value));
    // The negated test also catches NaN, which fails every comparison, so NaN and negatives both
    // give 0.
    if (!(truncated > 0.0)) {
        return 0;
    }
    // The limit is tested before the cast because converting an out-of-range double to an integer
    // is undefined. 1500.7 gives 1500, while 300000 or infinity gives 262143.
    return truncated >= kMaxStoredOffset ? VoxelLeafNode::kOffsetMask : static_cast<std::uint64_t>(truncated);
}

} // namespace

QBVector3T<double> decodeTerrestrialPointScan(const VoxelContainer& container,
                                              const VoxelTerrestialPoint& record)
{
    int x = 0;
    int y = 0;
    int z = 0;
    record.getWorldCoord(x, y, z);
    const QBVector3T<double>& cellMinimum = container.getSVOBound().getMin();
    // The offsets pass through float, as the draw programs take them; exact below 4096.
    return {cellMinimum.x + 0.001 * static_cast<double>(static_cast<float>(x)),
            cellMinimum.y + 0.001 * static_cast<double>(static_cast<float>(y)),
            cellMinimum.z + 0.001 * static_cast<double>(static_cast<float>(z))};
}

// With a cell minimum of 10.0, an offset of 1500 decodes to 11.5. No transform is applied here.
QBVector3T<double> decodeLidarPointScan(const VoxelContainer& container, const VoxelLidarPoint& record)
{
    const QBVector3T<float> offset = record.getWorldCoord();
    const QBVector3T<double>& cellMinimum = container.getSVOBound().getMin();
    return {cellMinimum.x + 0.001 * static_cast<double>(offset.x),
            cellMinimum.y + 0.001 * static_cast<double>(offset.y),
            cellMinimum.z + 0.001 * static_cast<double>(offset.z)};
}

ContainerPointDecoder::ContainerPointDecoder(const VoxelContainer& container)
    : m_cellMinimum(container.getSVOBound().getMin())
{
    if (const VoxelTreeRunTime* scan = container.getOwner(); scan != nullptr) {
        // Only the address is kept, so the transform must outlive this decoder. A container
        // without an owner skips this assignment.
        m_transform = &scan->getTransform();
    }
}

QBVector3T<double> decodeTerrestrialPointWorld(const VoxelContainer& container,
                                               const VoxelTerrestialPoint& record)
{
    // A decoder is built for each call; for many points of one container, construct it once and
    // reuse it.
    return ContainerPointDecoder(container)(record);
}

QBVector3T<double> decodeLidarPointWorld(const VoxelContainer& container, const VoxelLidarPoint& record)
{
    return ContainerPointDecoder(container)(record);
}

void packTerrestialPoint(VoxelLeafNode& target, const VoxelTerrestialPoint& point)
{
    int x = 0;
    int y = 0;
    int z = 0;
    point.getWorldCoord(x, y, z);
    std::uint64_t first = (target.getFirstWord() & kTerrestrialKeptFirstWordBits) |
                          packedOffsets(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y),
                                        static_cast<std::uint64_t>(z));
    // The flag was masked out above, so packing an unfiltered point clears an earlier deletion.
    if (point.isFiltered()) {
        first |= VoxelLeafNode::kDeleteBit;
    }
    // The normal index must fit in 14 bits, or it would be ORed into the kept bits from 46 up.
    const std::uint64_t second = (target.getSecondWord() & kKeptSecondWordBits) | point.getColor() |
                                 static_cast<std::uint64_t>(point.getNormalIndex()) << 32;
    target.setWords(first, second);
}

void packLidarPoint(VoxelLeafNode& target, const VoxelLidarPoint& point)
{
    const QBVector3T<float> offset = point.getWorldCoord();
    std::uint64_t first =
        (target.getFirstWord() & kLidarKeptFirstWordBits) |
        packedOffsets(storedOffset(offset.x), storedOffset(offset.y), storedOffset(offset.z)) |
        static_cast<std::uint64_t>(point.getLidarClassification()) << 54;
    if (point.isFiltered()) {
        first |= VoxelLeafNode::kDeleteBit;
    }
    const QBVector4T<std::uint8_t> rgba = point.getRGBA();
    // Bytes 0x11, 0x22, 0x33, 0x44 become 0x11223344. Widening before the shift keeps a high x
    // byte from overflowing a signed int.
    const std::uint64_t colour = static_cast<std::uint64_t>(rgba.x) << 24 |
                                 static_cast<std::uint64_t>(rgba.y) << 16 |
                                 static_cast<std::uint64_t>(rgba.z) << 8 | rgba.w;
    const std::uint64_t second = (target.getSecondWord() & kKeptSecondWordBits) | colour |
                                 static_cast<std::uint64_t>(point.getNormalIndex()) << 32;
    target.setWords(first, second);
}

void unpackTerrestialPoint(BasicOctreeImportPoint& target, const VoxelTerrestialPoint& point,
                           const QBVector3T<double>& cellMinimum, std::uint16_t segmentId)
{
    int x = 0;
    int y = 0;
    int z = 0;
    point.getWorldCoord(x, y, z);
    // Resetting first gives the fields not assigned below their defaults, so a reused target
    // carries nothing over from its previous point.
    target = BasicOctreeImportPoint();
    target.x = cellMinimum.x + 0.001 * x;
    target.y = cellMinimum.y + 0.001 * y;
    target.z = cellMinimum.z + 0.001 * z;
    target.normalIndex = static_cast<std::uint16_t>(point.getNormalIndex());
    target.segmentId = segmentId;
    const QBVector4T<std::uint8_t> rgba = point.getRGBA();
    target.rgba[0] = rgba.x;
    target.rgba[1] = rgba.y;
    target.rgba[2] = rgba.z;
    target.rgba[3] = rgba.w;
    // The fourth colour byte doubles as intensity, scaled to 0..1: 51 gives 0.2.
    target.intensity = static_cast<float>(rgba.w / 255.0);
}

// The result is in whatever frame cellMinimum is given in. The filtered state is not transferred,
// so a caller that cares must check it on the record.
void unpackLidarPoint(BasicOctreeImportPoint& target, const VoxelLidarPoint& point,
                      const QBVector3T<double>& cellMinimum)
{
    const QBVector3T<float> offset = point.getWorldCoord();
    target = BasicOctreeImportPoint();
    target.x = cellMinimum.x + 0.001 * static_cast<double>(offset.x);
    target.y = cellMinimum.y + 0.001 * static_cast<double>(offset.y);
    target.z = cellMinimum.z + 0.001 * static_cast<double>(offset.z);
    target.normalIndex = static_cast<std::uint16_t>(point.getNormalIndex());
    const QBVector4T<std::uint8_t> rgba = point.getRGBA();
    target.rgba[0] = rgba.x;
    target.rgba[1] = rgba.y;
    target.rgba[2] = rgba.z;
    target.rgba[3] = rgba.w;
    target.intensity = static_cast<float>(rgba.w / 255.0);
    target.lidarClassification = point.getLidarClassification();
}

} // namespace Marvane::Tessaline::SDK::Engine
