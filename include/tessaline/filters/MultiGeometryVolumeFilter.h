#pragma once

// A volume filter that holds a list of other volume filters (not owned) and leaves every test,
// transformFilter, clone and free to a subclass.

#include <tessaline/Export.h>
#include <tessaline/filters/GeometryVolumeFilter.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API MultiGeometryVolumeFilter : public GeometryVolumeFilter {
public:
    // Type 0, an empty list.
    MultiGeometryVolumeFilter();
    // The base copy (type, planes), then the list.
    MultiGeometryVolumeFilter(const MultiGeometryVolumeFilter& other);
    MultiGeometryVolumeFilter& operator=(const MultiGeometryVolumeFilter& other);
    // Releases the list's storage only.
    ~MultiGeometryVolumeFilter() override;

    const std::vector<GeometryVolumeFilter*>& getVolumeFilters() const { return m_filters; }

protected:
    std::vector<GeometryVolumeFilter*> m_filters;
};

} // namespace Marvane::Tessaline::SDK::Engine
