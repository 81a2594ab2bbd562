#pragma once

// What the selections over one owned volume filter (rectangle, lasso, plane) share: each owns a
// current and a reference filter of its own kind, copies them with the selection and moves them
// by transforms that must give a filter of the same kind again. Templates over the filter type, so
// each selection keeps its typed members and the exported headers stay as they are.

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBTransform.h>

namespace Marvane::Tessaline::SDK::Engine {

// An owned copy of the filter, or null for none.
template <class Filter>
Filter* copyOf(const Filter* filter)
{
    return filter != nullptr ? static_cast<Filter*>(filter->clone()) : nullptr;
}

// Frees the filter (if any) and leaves the slot null.
template <class Filter>
void release(Filter*& filter)
{
    if (filter != nullptr) {
        filter->free();
        filter = nullptr;
    }
}

// The slot's filter freed, then `next` (owned, may be null) in its place.
template <class Filter>
void replace(Filter*& slot, Filter* next)
{
    release(slot);
    slot = next;
}

// The filter moved by the transform, owned by the caller; null without a filter. A move that does
// not give a filter of the same kind is freed and gives null, so a caller never holds a filter it
// cannot use as its own.
template <class Filter>
Filter* movedCopy(const Filter* filter, const QBTransform& transform)
{
    if (filter == nullptr) {
        return nullptr;
    }
    AQBSpatialFilter* moved = filter->transformFilter(transform);
    auto* same = dynamic_cast<Filter*>(moved);
    if (same == nullptr && moved != nullptr) {
        moved->free();
    }
    return same;
}

// The filter does not answer 1 for the box; false without a filter.
inline bool filterTouchesBox(const AQBSpatialFilter* filter, const QBBox& box)
{
    if (filter == nullptr) {
        return false;
    }
    const double min[3] = {box.getMin().x, box.getMin().y, box.getMin().z};
    const double max[3] = {box.getMax().x, box.getMax().y, box.getMax().z};
    return filter->checkVoxel(min, max) != AQBSpatialFilter::FILTER_OUTSIDE;
}

} // namespace Marvane::Tessaline::SDK::Engine
