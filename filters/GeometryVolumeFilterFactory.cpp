/*
 * Turns a point selection into the volume filter of the same kind. filterOf finds the kind by
 * trying dynamic casts in turn and builds the filter; generateGeoVolFilter then gives it the
 * selection's limit box and passes ownership to the caller through the reference parameter. The
 * caller can end that ownership with destroyGeoVolFilter, which deletes the filter and clears the
 * pointer.
 */
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/GeometryVolumeFilterFactory.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/OctreeSelectFilter.h>
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>

#include <common/QBOctreeStructureVec.h>
#include <utility/QBLog.h>

#include <memory>
#include <new>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The filter of the selection's kind, or null for a kind without one.
std::unique_ptr<GeometryVolumeFilter> filterOf(const ekPointSelect& selection,
                                               GeometryVolumeFilter::GeoVolumeType type)
{
    if (const auto* rectangle = dynamic_cast<const ekRectanglePointSelect*>(&selection)) {
        const std::vector<ekTriangleSelectionVolume> volumes = rectangle->getTriangleSelectionVolume();
        // The filter reads two volumes; a selection without them gives one that holds nothing.
        return std::make_unique<RectangleSelectFilter>(volumes.size() >= 2 ? volumes.data() : nullptr, type);
    }
    if (const auto* lasso = dynamic_cast<const ekLassoPointSelect*>(&selection)) {
        // The vector lives only until the return, which is enough because the FenceSelectFilter
        // constructor copies the range into its own list. An empty vector gives a filter without
        // volumes.
        const std::vector<ekTriangleSelectionVolume> volumes = lasso->getTriangleSelectionVolume();
        return std::make_unique<FenceSelectFilter>(volumes.data(), static_cast<int>(volumes.size()), type);
    }
    if (const auto* plane = dynamic_cast<const ekPlaneSelect*>(&selection)) {
        const PlaneSelectFilter* own = plane->getCurrentFilter();
        // Without a current filter there is no plane to read, so a default one stands in and only
        // its type is set.
        if (own == nullptr) {
            auto empty = std::make_unique<PlaneSelectFilter>();
            empty->setGeoVolType(type);
            return empty;
        }
        return std::make_unique<PlaneSelectFilter>(own->getPlaneEq(), own->getPlaneThickness(), type);
    }
    if (const auto* octree = dynamic_cast<const OctreeSelect*>(&selection)) {
        auto made = std::make_unique<OctreeSelectFilter>(type);
        made->setFilter(octree->getFilter());
        return made;
    }
    return nullptr;
}

} // namespace

QBCode GeometryVolumeFilterFactory::generateGeoVolFilter(const ekPointSelect& selection,
                                                         GeometryVolumeFilter::GeoVolumeType type,
                                                         GeometryVolumeFilter*& filter)
{
    // Cleared first so that the caller finds null, not an old pointer, when no filter is made.
    filter = nullptr;
    try {
        std::unique_ptr<GeometryVolumeFilter> made = filterOf(selection, type);
        if (made == nullptr) {
            return QBCodes::FAILED;
        }
        // The unique_ptr still owns the filter here, so an exception from this call frees it. Only
        // std::bad_alloc becomes FAILED; other exceptions reach the caller.
        made->setLimitBoxPlaneList(selection.getLimitBoxPlanes());
        filter = made.release();
        return QBCodes::SUCCESS;
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(L"Error --> GeometryVolumeFilterFactory::generateGeoVolFilter(): "
                                        L"expected memory for the filter, got none",
                                        true);
        return QBCodes::FAILED;
    }
}

// Deleting null does nothing and the pointer is cleared, so a second call with the same variable
// is harmless and also reports success.
QBCode GeometryVolumeFilterFactory::destroyGeoVolFilter(GeometryVolumeFilter*& filter)
{
    delete filter;
    filter = nullptr;
    return QBCodes::SUCCESS;
}

QBCode GeometryVolumeFilterFactory::destroyMultiPlaneFuilter(MultiPlaneFilter*& filter)
{
    delete filter;
    filter = nullptr;
    return QBCodes::SUCCESS;
}

} // namespace Marvane::Tessaline::SDK::Engine
