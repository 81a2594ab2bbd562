#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>

namespace Marvane::Tessaline::SDK::Engine {

std::uint8_t VoxelTerrestialPoint::getInheritRegionIndex(const VoxelContainer* container) const
{
    if (container != nullptr && container->isInheritRegionFlagValid()) {
        return container->getInheritRegionIndex();
    }
    return getLayerInfo();
}

bool VoxelTerrestialPoint::isDeleted(const VoxelContainer* container) const
{
    return getInheritRegionIndex(container) == kDeletedRegion;
}

bool VoxelTerrestialPoint::setFromStoredRecord(const VoxelLeafNode& stored, bool hasIntensity)
{
    // A terrestrial cell spans 4.096 units, so its 18-bit stored offsets stay below 4096 and fit
    // the 12-bit fields.
    setWorldCoord(stored.getOffsetX(), stored.getOffsetY(), stored.getOffsetZ());
    setNormalIndex(stored.getNormal());
    const auto colour = static_cast<std::uint32_t>(stored.getSecondWord() & VoxelLeafNode::kColourBits);
    // Without intensity the alpha byte carries no information; the draw programs read 1 there.
    setColor(hasIntensity ? colour : (colour & ~0xFFu) | 1u);
    const bool deleted = stored.getDeleteFlag();
    if (deleted) {
        setFiltered(true);
    }
    return deleted;
}

} // namespace Marvane::Tessaline::SDK::Engine
