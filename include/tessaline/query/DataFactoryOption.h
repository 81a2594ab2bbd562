#pragma once

// The host's record of a point query: the scans, the density control, the filters, the wanted
// attributes, an upper bound on the number of points, where the points come from and whether the
// output runs on the calling thread alone. The record keeps copies of the host's objects (a clone
// of the level calculator and of the attribute filter, a PointCloudSpatialFilter over a clone of
// the spatial filter), so the host may release its own as soon as setOption returns.
//
// A record is filled once: later setOption calls answer 101 and change nothing, so a host uses a
// fresh record per query. It can be neither copied nor assigned.

#include <tessaline/Export.h>
#include <tessaline/QBCode.h>
#include <tessaline/query/DataFactoryOptionTypedef.h>
#include <tessaline/query/RequireType.h>

class AQBSpatialFilter;

namespace Marvane::Tessaline::SDK::Engine {

class IAttributeFilter;
class PointCloudSpatialFilter;
class VoxelTreeRunTime;

class TESSALINE_ENGINE_API DataFactoryOption {
public:
    using PointDensityControlType = DataFactoryOptionTypedef::PointDensityControlType;
    using PointDensityController = DataFactoryOptionTypedef::PointDensityController;
    using PointSourceType = DataFactoryOptionTypedef::PointSourceType;

    // Not filled: no scans, DENSITY_POINT_PRECISION with a zero controller, no filters, no
    // attributes, maximum 0, FROM_DISK, not serial.
    DataFactoryOption();
    DataFactoryOption(const DataFactoryOption&) = delete;
    DataFactoryOption& operator=(const DataFactoryOption&) = delete;
    // Frees the scan list, the calculator (DENSITY_VOXEL_LOD_CALC), both filters.
    virtual ~DataFactoryOption();

    // Fills the record: 100. 101 when it is already filled, or for a negative count, a null array
    // with a positive count, a null scan, or a calculator or filter whose clone answers null; 107
    // for a source above FROM_MEMORY_ONLY. Nothing changes unless the answer is 100. With `dump`,
    // the record is then written to the text file at `dumpPath` (see dumpFactoryOptionInfo).
    QBCode setOption(const VoxelTreeRunTime* const* scans, int count, PointDensityControlType densityType,
                     PointDensityController controller, bool serial, const AQBSpatialFilter* spatialFilter,
                     const IAttributeFilter* attributeFilter, RequireType requireType,
                     unsigned long long maxAmount, PointSourceType source, bool dump,
                     const wchar_t* dumpPath);

    bool isSet() const { return m_set; }
    const VoxelTreeRunTime* const* getScans() const { return m_scans; }
    int getScanCount() const { return m_scanCount; }
    PointDensityControlType getDensityType() const { return m_densityType; }
    // For DENSITY_VOXEL_LOD_CALC the record's own clone of the calculator.
    PointDensityController getController() const { return m_controller; }
    // Null for none.
    const PointCloudSpatialFilter* getSpatialFilter() const { return m_spatialFilter; }
    const IAttributeFilter* getAttributeFilter() const { return m_attributeFilter; }
    RequireType getRequireType() const { return m_requireType; }
    unsigned long long getMaxAmount() const { return m_maxAmount; }
    PointSourceType getSource() const { return m_source; }
    bool isSerial() const { return m_serial; }

private:
    // Writes the record as text to the file at `path` (created or truncated; UTF-8 name): a start
    // line, the scan count, the density type and its value, the maximum, whether each filter is
    // used, five attribute questions, the KNN line, the source and an end line. Numbers in the
    // classic locale, reals with six significant digits. A file that does not open gets nothing,
    // and nothing is reported.
    void dumpFactoryOptionInfo(const wchar_t* path) const;

    bool m_set = false;
    const VoxelTreeRunTime** m_scans = nullptr;
    int m_scanCount = 0;
    PointDensityControlType m_densityType = DataFactoryOptionTypedef::DENSITY_POINT_PRECISION;
    PointDensityController m_controller{};
    PointCloudSpatialFilter* m_spatialFilter = nullptr;
    IAttributeFilter* m_attributeFilter = nullptr;
    RequireType m_requireType;
    unsigned long long m_maxAmount = 0;
    PointSourceType m_source = DataFactoryOptionTypedef::FROM_DISK;
    bool m_serial = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
