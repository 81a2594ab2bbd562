#pragma once

// The flat record a point query runs on: the host may fill one itself, and the query factory
// makes one from every other option record. A plain value: copies share the filters, which stay
// with whoever made them.

#include <tessaline/Export.h>
#include <tessaline/QBCode.h>
#include <tessaline/query/DataFactoryOptionTypedef.h>
#include <tessaline/query/RequireType.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class EngineSpatialFilter;
class IAttributeFilter;
class PointCloudSegmentFilter;
class VoxelTreeRunTime;

struct TESSALINE_ENGINE_API DataFactoryDetailOption {
    using PointDensityControlType = DataFactoryOptionTypedef::PointDensityControlType;
    using PointDensityController = DataFactoryOptionTypedef::PointDensityController;
    using PointSourceType = DataFactoryOptionTypedef::PointSourceType;

    static constexpr unsigned long long kDefaultMaxAmount = 1000000;

    // No scans and no filters, DENSITY_POINT_PRECISION with a zero controller, no attributes,
    // maximum 1,000,000, FROM_DISK, neither serial nor approximate.
    DataFactoryDetailOption();

    // Replaces the scan list with the `count` scans and stores every other argument; the segment
    // filter keeps its value. 100; 101, changing nothing, for a negative count, a null array with
    // a positive count or a null scan (the query refuses an unsupported source).
    QBCode setOption(const VoxelTreeRunTime* const* scanArray, int count, PointDensityControlType type,
                     PointDensityController densityController, bool serialOutput, bool approximateCount,
                     const EngineSpatialFilter* spatial, const IAttributeFilter* attribute,
                     RequireType required, unsigned long long maximum, PointSourceType pointSource);

    std::vector<const VoxelTreeRunTime*> scans;
    // Not owned; null for none.
    const EngineSpatialFilter* spatialFilter = nullptr;
    const IAttributeFilter* attributeFilter = nullptr;
    const PointCloudSegmentFilter* segmentFilter = nullptr;
    PointDensityControlType densityType = DataFactoryOptionTypedef::DENSITY_POINT_PRECISION;
    PointDensityController controller{};
    RequireType requireType;
    unsigned long long maxAmount = kDefaultMaxAmount;
    PointSourceType source = DataFactoryOptionTypedef::FROM_DISK;
    // The output runs on the calling thread alone.
    bool serial = false;
    // Count queries only: intersecting containers count by extrapolation above level 8.
    bool approximate = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
