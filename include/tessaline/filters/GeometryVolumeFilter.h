#pragma once

// The base of the volume filters that the host hands to scans, projects and point queries and
// that clip nodes combine: a volume type (its role in a clip node), the limit-box planes in force
// when the volume was made, and the SDK filter interface (0 inside, 1 outside, 2 partly inside).
//
// Copies: the base copy constructor takes the type and the limit-box planes; the kinds' own copy
// constructors mostly build the base afresh (type 0, no planes) and copy only their geometry,
// while every copy assignment assigns the base (type and planes) and then the geometry. clone
// keeps the type and the limit-box planes; transformFilter gives a filter without limit-box
// planes. Assigning a filter to itself changes nothing.
//
// Every change of a filter's geometry marks its derived volume out of date (runUpdateSolidBody);
// the closed solid body built from it is added beside the flag, after slot 11.
//
// Threads: the tests are const and may run on any number of threads at once; changing a filter
// while another thread tests it is not supported.

#include <tessaline/Export.h>
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBPlane.h>

#include <atomic>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpGeometryVolumeFilter;

class TESSALINE_ENGINE_API GeometryVolumeFilter : public AQBSpatialFilter {
public:
    // The role of the volume in a clip node's region: 0 adds it (union), any other value cuts it
    // out (subtraction).
    enum GeoVolumeType : int {
        GEO_VOLUME_ADD = 0,
        GEO_VOLUME_SUBTRACT = 1,
    };

    // The type, no limit-box planes, the derived volume out of date.
    explicit GeometryVolumeFilter(GeoVolumeType type);
    // The type and the limit-box planes.
    GeometryVolumeFilter(const GeometryVolumeFilter& other);
    // The type and the limit-box planes; the derived volume out of date.
    GeometryVolumeFilter& operator=(const GeometryVolumeFilter& other);
    ~GeometryVolumeFilter() override;

    GeoVolumeType getGeoVolType() const { return m_volumeType; }
    // The same operation under the name the savers use.
    GeoVolumeType getVolumeType() const { return m_volumeType; }
    void setGeoVolType(GeoVolumeType type) { m_volumeType = type; }
    bool isGeoVolType(GeoVolumeType type) const { return m_volumeType == type; }
    const std::vector<QBPlane>& getLimitBoxPlaneList() const { return m_limitBoxPlanes; }

    // Slots 8 to 11, after the SDK interface's.
    // Writes the filter's element into the clip node's "GeometryVolumeFilter"; nothing here.
    virtual void onSave(CqmpGeometryVolumeFilter* element) const;
    // Copies the planes.
    virtual void setLimitBoxPlaneList(const std::vector<QBPlane>& planes);
    // False and an empty list here.
    virtual bool hasTriangleSelectionVolumes() const;
    virtual std::vector<ekTriangleSelectionVolume> getTriangleSelectionVolumes() const;

    // Whether the geometry changed since the derived volume was last built (true until then).
    bool needsSolidBodyUpdate() const { return m_needsUpdate; }

protected:
    // Marks the derived volume out of date.
    void runUpdateSolidBody() { m_needsUpdate = true; }

private:
    GeoVolumeType m_volumeType;
    std::vector<QBPlane> m_limitBoxPlanes;
    std::atomic<bool> m_needsUpdate{true};
};

} // namespace Marvane::Tessaline::SDK::Engine
