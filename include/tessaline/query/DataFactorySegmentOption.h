#pragma once

// A query record narrowed to one segment of one scan: a DataFactoryOption over that scan, with
// a segment filter of its own that keeps the segment's points.

#include <tessaline/Export.h>
#include <tessaline/query/DataFactoryOption.h>

namespace Marvane::Tessaline::SDK::Engine {

class PointCloudSegmentFilter;

class TESSALINE_ENGINE_API DataFactorySegmentOption : public DataFactoryOption {
public:
    DataFactorySegmentOption();
    // Deletes the segment filter, then the record's own copies go.
    ~DataFactorySegmentOption() override;

    // DataFactoryOption::setOption over the one scan (101 for a null scan); when that answers 100,
    // the segment filter for the id and the scan, with the segment's box read from the scan file.
    // Any other answer is returned and nothing changes.
    QBCode setOption(const VoxelTreeRunTime* scan, PointDensityControlType densityType,
                     PointDensityController controller, int segmentId, bool serial,
                     const AQBSpatialFilter* spatialFilter, const IAttributeFilter* attributeFilter,
                     RequireType requireType, unsigned long long maxAmount, PointSourceType source, bool dump,
                     const wchar_t* dumpPath);

    // Null until setOption succeeded.
    const PointCloudSegmentFilter* getSegmentFilter() const { return m_segmentFilter; }

private:
    PointCloudSegmentFilter* m_segmentFilter = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
