/*
 * Converts one voxel record to and from its fixed-size little-endian form, as QBSWriter stores it
 * in the voxel table. Both directions use the same offsets and must be changed together. No value
 * is checked on reading, so code that loops over the levels has to limit numLevels itself.
 */
#include "scan/internal/LittleEndian.h"
#include <tessaline/scan/OctreeLeafSaveData.h>

#include <cstring>

namespace Marvane::Tessaline::SDK::Engine {

// Fails the build if kMaxLevels or an offset changes without the record size; records are stored
// back to back at that size, so a mismatch would shift all after the first.
static_assert(OctreeLeafSaveData::Offsets::leafNodesPerLevel + 4 * OctreeLeafSaveData::kMaxLevels + 4 ==
                  OctreeLeafSaveData::kSerializedSize,
              "four bytes of padding end the record");

void OctreeLeafSaveData::serialize(unsigned char* out) const
{
    // Gives the trailing padding a fixed value, so equal records produce equal bytes.
    std::memset(out, 0, kSerializedSize);
    svoBound.serialize(out + Offsets::svoBound);
    pointsBound.serialize(out + Offsets::pointsBound);
    ScanBytes::putI32(out + Offsets::numLevels, numLevels);
    ScanBytes::putI32(out + Offsets::numPoints, numPoints);
    ScanBytes::putI32(out + Offsets::containerDataSize, containerDataSize);
    // All kMaxLevels entries are written whatever numLevels says, which keeps the record size
    // constant. The two arrays stay separate in the file: level 2 lies 8 bytes into each.
    for (int level = 0; level < kMaxLevels; ++level) {
        ScanBytes::putU32(out + Offsets::interiorNodesPerLevel + 4 * level, interiorNodesPerLevel[level]);
        ScanBytes::putU32(out + Offsets::leafNodesPerLevel + 4 * level, leafNodesPerLevel[level]);
    }
}

OctreeLeafSaveData OctreeLeafSaveData::deserialize(const unsigned char* in)
{
    OctreeLeafSaveData record;
    record.svoBound = QBBox::deserialize(in + Offsets::svoBound);
    record.pointsBound = QBBox::deserialize(in + Offsets::pointsBound);
    record.numLevels = ScanBytes::getI32(in + Offsets::numLevels);
    record.numPoints = ScanBytes::getI32(in + Offsets::numPoints);
    record.containerDataSize = ScanBytes::getI32(in + Offsets::containerDataSize);
    for (int level = 0; level < kMaxLevels; ++level) {
        record.interiorNodesPerLevel[level] =
            ScanBytes::getU32(in + Offsets::interiorNodesPerLevel + 4 * level);
        record.leafNodesPerLevel[level] = ScanBytes::getU32(in + Offsets::leafNodesPerLevel + 4 * level);
    }
    return record;
}

} // namespace Marvane::Tessaline::SDK::Engine
