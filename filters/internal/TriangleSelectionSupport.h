#pragma once

// What the rectangle and lasso selections share beyond the selection base and the owned-filter
// steps (VolumeSelectionSteps.h): reading, writing back and re-projecting the triangle volumes of
// their filters. The filter templates take either kind (fence or rectangle filter).

#include "solid/QBSolidBodyManager.h"
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <cstddef>
#include <vector>

class QBBox;
class QBSpatialReference;

namespace Marvane::Tessaline::SDK::Engine {

// Every corner of every volume moved by the reference (near corner i, then far corner i), the
// planes rebuilt from them, and `box` the box of the moved corners. False, with the volumes and
// the box unchanged, when a corner cannot be transformed.
bool reprojectTriangleVolumes(const QBSpatialReference& reference,
                              std::vector<ekTriangleSelectionVolume>& volumes, QBBox& box);

// The filter's volumes; none without a filter.
template <class Filter>
std::vector<ekTriangleSelectionVolume> volumesOf(const Filter* filter)
{
    return filter != nullptr ? filter->getTriangleSelectionVolumes()
                             : std::vector<ekTriangleSelectionVolume>();
}

// Volume i of the filter replaced by volumes[i], for each i in order. The list is one the filter
// gave (volumesOf) and then changed in place, so it never holds more volumes than the filter; a
// missing filter has given none.
template <class Filter>
void storeVolumes(Filter* filter, const std::vector<ekTriangleSelectionVolume>& volumes)
{
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        filter->setTriangleSelectionVolume(static_cast<int>(i), volumes[i]);
    }
}

// The filter's solid body; the empty body without a filter.
template <class Filter>
const Orvalis::SolidModeling::QBSolidBody& volumeBodyOf(const Filter* filter)
{
    return filter != nullptr ? filter->getSolidBody() : Orvalis::SolidModeling::emptySolidBody();
}

} // namespace Marvane::Tessaline::SDK::Engine
