#pragma once

// Turns a point selection into the equivalent geometry volume filter, so that a selection made on
// screen can go wherever a spatial filter is wanted (a point query), and releases filters made
// this way. Static operations only.

#include <tessaline/Export.h>
#include <tessaline/QBCode.h>
#include <tessaline/filters/GeometryVolumeFilter.h>

namespace Marvane::Tessaline::SDK::Engine {

class MultiPlaneFilter;
class ekPointSelect;

class TESSALINE_ENGINE_API GeometryVolumeFilterFactory {
public:
    GeometryVolumeFilterFactory() = default;
    GeometryVolumeFilterFactory(const GeometryVolumeFilterFactory&) = default;
    // Does nothing: the factory has no state.
    GeometryVolumeFilterFactory& operator=(const GeometryVolumeFilterFactory&) { return *this; }

    // A new filter of `type` for the selection, tried in this order: a rectangle selection gives a
    // RectangleSelectFilter of its first two triangle volumes (none when it has fewer), a lasso a
    // FenceSelectFilter of all its volumes, a plane selection a PlaneSelectFilter of its own
    // filter's plane and half-thickness, an octree selection an OctreeSelectFilter holding a copy
    // of its occupancy structure. Each gets the selection's limit-box planes; `filter` holds it
    // (the caller's, released with destroyGeoVolFilter) and the answer is 100. Any other kind
    // (sphere, multi, unassigned) sets `filter` to null and answers 101; so does a failure to
    // allocate (logged).
    static QBCode generateGeoVolFilter(const ekPointSelect& selection,
                                       GeometryVolumeFilter::GeoVolumeType type,
                                       GeometryVolumeFilter*& filter);
    // Deletes the filter and nulls the pointer; 100 (also for a null pointer, which is left alone).
    static QBCode destroyGeoVolFilter(GeometryVolumeFilter*& filter);
    // The same for a multi-plane filter.
    static QBCode destroyMultiPlaneFuilter(MultiPlaneFilter*& filter);
};

} // namespace Marvane::Tessaline::SDK::Engine
