#pragma once

// The level records one preview operation makes (new VoxelRunTimeLod each), deleted when the
// operation ends on every path.

#include <tessaline/scan/VoxelTreeRunTime.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

struct OwnedLevelList {
    std::vector<VoxelRunTimeLod*> list;

    OwnedLevelList() = default;
    OwnedLevelList(const OwnedLevelList&) = delete;
    OwnedLevelList& operator=(const OwnedLevelList&) = delete;
    ~OwnedLevelList()
    {
        for (VoxelRunTimeLod* level : list) {
            delete level;
        }
    }
};

} // namespace Marvane::Tessaline::SDK::Engine
