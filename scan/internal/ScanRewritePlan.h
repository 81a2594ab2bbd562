#pragma once

// What the rewrite of a scan without its deleted points decides for each container before it
// writes the new file: where the container's data lies in the scan file, what it becomes, and the
// record it gets in the new voxel table.

#include "scan/ScanFileLayout.h"
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainerStatus.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

struct ScanRewritePlan {
    // The rewrite's temporary folder, ending with its separator.
    std::wstring tempFolder;
    // Per container, in voxel-table order: where its block, segment ids and time stamps lie in
    // the scan file (from the voxel table and the chunk table as read for the rewrite).
    std::vector<ContainerFileLayout> sourceLayouts;
    // Its record in the new file (a rebuilt container's from its new octree).
    std::vector<OctreeLeafSaveData> records;
    // Its temporary name ("<scan>_<i>.temp11"; the files drop the ".temp11").
    std::vector<std::wstring> tempNames;
    std::vector<VoxelContainerStatus> statuses;
};

} // namespace Marvane::Tessaline::SDK::Engine
