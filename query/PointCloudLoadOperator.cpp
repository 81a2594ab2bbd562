/*
 * Loads raw point records by passing the call to the container, which is given the mapped file to
 * read from; a null container leaves the output vector unchanged.
 */
#include "query/internal/PointCloudLoadOperator.h"

#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelNodes.h>

namespace Marvane::Tessaline::SDK::Engine {

void PointCloudLoadOperator::loadRawPoints(const VoxelContainer* container, int count, QBMemoryMapFile* file,
                                           std::vector<VoxelLeafNode>& out) const
{
    if (container != nullptr) {
        container->loadRawPoints(count, file, out);
    }
}

PointCloudLoadOperator::~PointCloudLoadOperator() = default;

} // namespace Marvane::Tessaline::SDK::Engine
