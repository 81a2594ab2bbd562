#pragma once

// A ready-made query over one scan.

#include <tessaline/Export.h>
#include <tessaline/query/DataFactoryDetailOption.h>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelTreeRunTime;

class TESSALINE_ENGINE_API DefaultFactoryOption {
public:
    // A default detail option over {scan} with DENSITY_VOXEL_LOD_CALC and a null calculator: each
    // container's level comes from the default spacing rule (a thousandth of the scan's octree
    // diagonal). No filters, no attributes, maximum 1,000,000, FROM_DISK. A null scan gives an
    // option without scans, with a log line.
    static DataFactoryDetailOption defaultDetailFatoryOption(const VoxelTreeRunTime* scan);
};

} // namespace Marvane::Tessaline::SDK::Engine
