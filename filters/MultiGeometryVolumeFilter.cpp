/*
 * Adds the list m_filters to a geometry volume filter; copying and assignment let
 * GeometryVolumeFilter transfer type, limit box planes and body, then copy the list, while a
 * default one starts as an added volume.
 */
#include <tessaline/filters/MultiGeometryVolumeFilter.h>

namespace Marvane::Tessaline::SDK::Engine {

MultiGeometryVolumeFilter::MultiGeometryVolumeFilter() : GeometryVolumeFilter(GEO_VOLUME_ADD)
{
}

MultiGeometryVolumeFilter::MultiGeometryVolumeFilter(const MultiGeometryVolumeFilter& other)
    : GeometryVolumeFilter(other), m_filters(other.m_filters)
{
}

MultiGeometryVolumeFilter& MultiGeometryVolumeFilter::operator=(const MultiGeometryVolumeFilter& other)
{
    if (this == &other) {
        return *this;
    }
    GeometryVolumeFilter::operator=(other);
    m_filters = other.m_filters;
    return *this;
}

MultiGeometryVolumeFilter::~MultiGeometryVolumeFilter() = default;

} // namespace Marvane::Tessaline::SDK::Engine
