#pragma once

// What a host implements to receive the loaded points of a working set for one view. The project
// offers the points container by container; the manager copies or uploads what it takes. It has
// no data. It is never destroyed through this interface (the destructor is protected and not
// virtual): the host owns its manager.

#include <tessaline/Export.h>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;

class TESSALINE_ENGINE_API PointManager {
public:
    PointManager() = default;
    PointManager(const PointManager&) = default;
    PointManager& operator=(const PointManager&) = default;

    // Once per hand-over, before any container: the totals the hand-over will offer.
    virtual void beginPoints(unsigned int lidarPointCount, unsigned int terrestrialPointCount) = 0;
    // Once per lidar container, while its point lock is held: the first `count` records of its
    // 20-byte lidar buffer may be taken. The value left in `count` is kept as the entry's
    // handedCount for the view.
    virtual void addLidarPoints(const VoxelContainer* container, int& count, int scanIndex,
                                int containerIndex) = 0;
    // The same for a terrestrial container and its 12-byte buffer.
    virtual void addTerrestrialPoints(const VoxelContainer* container, int& count, int scanIndex,
                                      int containerIndex) = 0;

protected:
    ~PointManager() = default;
};

} // namespace Marvane::Tessaline::SDK::Engine
