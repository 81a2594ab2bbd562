/*
 * Supplies the fallback behaviour of EngineSpatialFilter: a filter that overrides none of it
 * answers point lists through checkPoint and reports no triangle volumes and no clip manager. It
 * also maps solid body classification codes to filter results.
 */
#include <tessaline/filters/EngineSpatialFilter.h>

#include <common/QBBox.h>

namespace Marvane::Tessaline::SDK::Engine {

// Every member is inline; these make sure both instantiations compile.
template class SpatialFilterLogicTool<AQBSpatialFilter>;
template class SpatialFilterLogicTool<EngineSpatialFilter>;

// bounds is not read, as each point gets its own checkPoint call.
void EngineSpatialFilter::checkPointList(const QBVector3T<double>* points, unsigned int count,
                                         FilterResult* result, const QBBox& /*bounds*/,
                                         const VoxelContainer* container) const
{
    if (count == 0 || points == nullptr || result == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        result[i] = checkPoint(points[i], container);
    }
}

bool EngineSpatialFilter::isCheckPointListOptimized() const
{
    return false;
}

bool EngineSpatialFilter::hasTriangleSelectionVolume() const
{
    return false;
}

std::vector<ekTriangleSelectionVolume> EngineSpatialFilter::getTriangleSelectionVolume() const
{
    return noTriangleSelectionVolumes();
}

bool EngineSpatialFilter::hasClipManager() const
{
    return false;
}

const PointClipManager* EngineSpatialFilter::getClipManager() const
{
    return nullptr;
}

// Codes 0, 1 and 2 are outside, inside and partial. Any other code, such as 3 or -1, falls to
// outside, so an unexpected classification never lets a point or box through.
EngineSpatialFilter::FilterResult filterResultFromSolidBodyClassification(int classification)
{
    switch (classification) {
    case 0:
        return AQBSpatialFilter::FILTER_OUTSIDE;
    case 1:
        return AQBSpatialFilter::FILTER_INSIDE;
    case 2:
        return AQBSpatialFilter::FILTER_PARTIAL;
    default:
        return AQBSpatialFilter::FILTER_OUTSIDE;
    }
}

std::vector<ekTriangleSelectionVolume> noTriangleSelectionVolumes()
{
    return {};
}

} // namespace Marvane::Tessaline::SDK::Engine
