/*
 * Copies and moves a volume filter together with the limit box that cuts it. Results of clone and
 * transformFilter arrive as general filters and pass through asFilterOf, which hands on the wanted
 * kind or frees the object. Entries have no destructor that frees, so whoever holds one must call
 * release.
 */
#include "filters/internal/ClipNodeGeometry.h"

#include <tessaline/filters/GeometryVolumeFilter.h>
#include <tessaline/filters/MultiPlaneFilter.h>

#include <common/QBTransform.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The filter as a volume filter, or null (and released) when it is another kind.
template <typename Volume>
Volume* asFilterOf(AQBSpatialFilter* filter)
{
    auto* volume = dynamic_cast<Volume*>(filter);
    if (volume == nullptr && filter != nullptr) {
        filter->free();
    }
    return volume;
}

} // namespace

// Resetting the pointers makes a second call harmless, but another copy of the entry would still
// point at the freed filters.
void ClipVolumeEntry::release()
{
    if (volume != nullptr) {
        volume->free();
    }
    delete limitBox;
    volume = nullptr;
    limitBox = nullptr;
}

GeometryVolumeFilter* cloneVolumeFilter(const GeometryVolumeFilter& volume)
{
    return asFilterOf<GeometryVolumeFilter>(volume.clone());
}

GeometryVolumeFilter* transformVolumeFilter(const GeometryVolumeFilter& volume, const QBTransform& transform)
{
    GeometryVolumeFilter* moved = asFilterOf<GeometryVolumeFilter>(volume.transformFilter(transform));
    if (moved != nullptr) {
        // Set explicitly, so the type does not depend on what transformFilter carries over.
        moved->setGeoVolType(volume.getGeoVolType());
    }
    return moved;
}

ClipVolumeEntry makeClipVolumeEntry(const GeometryVolumeFilter& volume,
                                    const std::vector<QBPlane>& limitPlanes)
{
    return ClipVolumeEntry{cloneVolumeFilter(volume),
                           new MultiPlaneFilter(limitPlanes, GeometryVolumeFilter::GEO_VOLUME_ADD)};
}

ClipVolumeEntry moveClipVolumeEntry(const ClipVolumeEntry& source, const QBTransform& transform)
{
    if (source.volume == nullptr || source.limitBox == nullptr) {
        return {};
    }
    ClipVolumeEntry moved{transformVolumeFilter(*source.volume, transform),
                          asFilterOf<MultiPlaneFilter>(source.limitBox->transformFilter(transform))};
    // An entry is moved whole or not at all: if one half fails, the other is released and an empty
    // entry returned. The source keeps its filters either way.
    if (moved.volume == nullptr || moved.limitBox == nullptr) {
        moved.release();
        return {};
    }
    moved.volume->setLimitBoxPlaneList(moved.limitBox->GetPlanes());
    return moved;
}

} // namespace Marvane::Tessaline::SDK::Engine
