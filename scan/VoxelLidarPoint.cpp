/*
 * Fills a point from a stored leaf record and answers for its normal, region and deletion. Region
 * and deletion depend on the container passed in, which can override what the point itself holds.
 */
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelNodes.h>

#include <common/NormalUtils.h>

#include <cstddef>

namespace Marvane::Tessaline::SDK::Engine {

void VoxelLidarPoint::setNormal(const QBVector3T<float>& normal)
{
    // The draw programs read the colour bytes at 12 and the misc word at 16; checked here, where
    // the private members are in reach.
    static_assert(offsetof(VoxelLidarPoint, m_rgba) == 12 && offsetof(VoxelLidarPoint, m_misc) == 16);
    // Only an index is kept, so getNormal returns the direction that index stands for, which may
    // differ slightly from the one given.
    setNormalIndex(static_cast<unsigned int>(NormalUtils::indexForNormal(normal)));
}

QBVector3T<float> VoxelLidarPoint::getNormal() const
{
    return NormalUtils::normalForIndex(getNormalIndex());
}

std::uint8_t VoxelLidarPoint::getInheritRegionIndex(const VoxelContainer* container) const
{
    if (container != nullptr && container->isInheritRegionFlagValid()) {
        return container->getInheritRegionIndex();
    }
    // Reached with a null container or one whose flag is not valid: the point's own value decides.
    return getLayerInfo();
}

bool VoxelLidarPoint::isDeleted(const VoxelContainer* container) const
{
    return getInheritRegionIndex(container) == kDeletedRegion;
}

bool VoxelLidarPoint::setFromStoredRecord(const VoxelLeafNode& stored, bool hasIntensity)
{
    // Offsets below 2^18 convert to float exactly.
    setWorldCoord(static_cast<float>(stored.getOffsetX()), static_cast<float>(stored.getOffsetY()),
                  static_cast<float>(stored.getOffsetZ()));
    QBVector4T<std::uint8_t> colour = stored.getRGBA();
    if (!hasIntensity) {
        // Without intensity the stored fourth byte is dropped and 1 takes its place.
        colour.w = 1;
    }
    setRGBA(colour);
    setNormalIndex(stored.getNormal());
    setLidarClassification(stored.getLidarClassification());
    const bool deleted = stored.getDeleteFlag();
    if (deleted) {
        // A deleted record is still copied in full; the return value tells the caller.
        setFiltered(true);
    }
    return deleted;
}

} // namespace Marvane::Tessaline::SDK::Engine
