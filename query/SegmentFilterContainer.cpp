#include "query/internal/SegmentFilterContainer.h"

namespace Marvane::Tessaline::SDK::Engine {

SegmentFilterResult SegmentFilterContainer::checkVoxel(const VoxelContainer* container) const
{
    if (m_segmentFilter == nullptr) {
        return SEGMENT_FILTER_INSIDE;
    }
    // The filter's own test follows the same rules (2 for no segment, 1 without a box, else by the
    // boxes; never 0).
    return m_segmentFilter->checkVoxel(container);
}

bool SegmentFilterContainer::checkPoint(int segmentId) const
{
    return m_segmentFilter == nullptr || m_segmentFilter->checkPoint(segmentId);
}

} // namespace Marvane::Tessaline::SDK::Engine
