#pragma once

// Which loaded points picking and closest-point search count, and what they read of a point:
// its position (scan frame and world), its world normal and its colour, for both record kinds.
// A point never counts when it is filtered (stored deleted) or clipped, when its effective region
// (the scan's, else the container's, else its own) is 61, or, unless the project is lightweight,
// when that region is a hidden layer.

#include "scan/internal/VoxelPointConversions.h"
#include <tessaline/scan/RegionVisibility.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/NormalUtils.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine::internal {

// The region rule of one operation: which of the 128 region indices count, decided once from
// the region manager's layers (which the host leaves alone while the operation runs).
class PickRegionRule {
public:
    PickRegionRule(const PointRegionManager* regions, bool lightWeight)
    {
        for (std::size_t r = 0; r < m_counts.size(); ++r) {
            const auto region = static_cast<unsigned char>(r);
            m_counts[r] = region != RegionVisibility::kDeletedRegion &&
                          (lightWeight || RegionVisibility::isRegionVisible(region, regions));
        }
    }
    bool counts(std::uint8_t region) const { return m_counts[region & 0x7Fu]; }

private:
    std::array<bool, 128> m_counts{};
};

// The per-container form of the rule: a container whose scan or own region word is valid has
// one region for all of its points, so only their flag bits are left to test.
class ContainerPointRule {
public:
    ContainerPointRule(const PickRegionRule& rule, const VoxelContainer& container)
        : m_rule(rule), m_uniform(container.isInheritRegionFlagValid()),
          m_uniformCounts(!m_uniform || rule.counts(container.getInheritRegionIndex()))
    {
    }
    // No point of the container can count.
    bool excludesAll() const { return m_uniform && !m_uniformCounts; }
    bool counts(const VoxelTerrestialPoint& p) const
    {
        return !p.isFiltered() && !p.isClipped() && (m_uniform || m_rule.counts(p.getLayerInfo()));
    }
    bool counts(const VoxelLidarPoint& p) const
    {
        return !p.isFiltered() && !p.isClipped() && (m_uniform || m_rule.counts(p.getLayerInfo()));
    }

private:
    const PickRegionRule& m_rule;
    bool m_uniform;
    bool m_uniformCounts;
};

inline QBVector3T<double> scanPositionOf(const VoxelContainer& container, const VoxelTerrestialPoint& p)
{
    return decodeTerrestrialPointScan(container, p);
}
inline QBVector3T<double> scanPositionOf(const VoxelContainer& container, const VoxelLidarPoint& p)
{
    return decodeLidarPointScan(container, p);
}
inline QBVector3T<double> worldPositionOf(const VoxelContainer& container, const VoxelTerrestialPoint& p)
{
    return decodeTerrestrialPointWorld(container, p);
}
inline QBVector3T<double> worldPositionOf(const VoxelContainer& container, const VoxelLidarPoint& p)
{
    return decodeLidarPointWorld(container, p);
}

// The normal of the point's index turned by the scan's transform (a container without a scan
// keeps it as stored).
template <typename Record>
QBVector3T<double> worldNormalOf(const VoxelContainer& container, const Record& p)
{
    const QBVector3T<double> normal(NormalUtils::normalForIndex(static_cast<int>(p.getNormalIndex())));
    const VoxelTreeRunTime* scan = container.getOwner();
    return scan != nullptr ? scan->getTransform().rotateOnly(normal) : normal;
}

// Terrestrial points carry no colour.
inline QBVector4T<unsigned char> colourOf(const VoxelTerrestialPoint&)
{
    return {};
}
inline QBVector4T<unsigned char> colourOf(const VoxelLidarPoint& p)
{
    return p.getRGBA();
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
