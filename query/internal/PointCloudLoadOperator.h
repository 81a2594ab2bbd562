#pragma once

// The one place through which a query reads a container's stored point records; a query makes
// one and every handle and output step reads through it (tests count the reads through a
// subclass).

#include <vector>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;
class VoxelLeafNode;

class PointCloudLoadOperator {
public:
    PointCloudLoadOperator() = default;

    // The container's first `count` stored records into `out`, through `file` or, when it is null,
    // a read-only file of the read's own (VoxelContainer::loadRawPoints): when 0 < count <= the
    // container's point count `out` holds them (emptied when they cannot be read); otherwise `out`
    // is left as it was. A null container leaves `out` as it was.
    virtual void loadRawPoints(const VoxelContainer* container, int count, QBMemoryMapFile* file,
                               std::vector<VoxelLeafNode>& out) const;

    virtual ~PointCloudLoadOperator();

protected:
    PointCloudLoadOperator(const PointCloudLoadOperator&) = default;
    PointCloudLoadOperator& operator=(const PointCloudLoadOperator&) = default;
};

} // namespace Marvane::Tessaline::SDK::Engine
