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
// Every change of a filter's geometry marks its solid body out of date (runUpdateSolidBody); the
// next getSolidBody rebuilds it (updateSolidBody, slot 13) under the filter's solid-body lock.
// Copies take the source's body only while it is current, and otherwise build their own.
//
// Threads: the tests are const and may run on any number of threads at once, and so may
// getSolidBody (one thread rebuilds while the others wait); changing a filter while another
// thread tests it is not supported.

#include <tessaline/Export.h>
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBPlane.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {
class QBSolidBody;
}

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
    // The type and the limit-box planes; the source's body when it is current (taken under the
    // source's lock), else out of date.
    GeometryVolumeFilter(const GeometryVolumeFilter& other);
    // The type and the limit-box planes, and the body as the copy constructor (both locks, taken
    // together).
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
    // Copies the planes; the body out of date.
    virtual void setLimitBoxPlaneList(const std::vector<QBPlane>& planes);
    // False and an empty list here.
    virtual bool hasTriangleSelectionVolumes() const;
    virtual std::vector<ekTriangleSelectionVolume> getTriangleSelectionVolumes() const;
    // Slot 12: whether the kind builds a solid body (false here).
    virtual bool hasSolidBody() const;

    // The volume as a closed body: rebuilt under the lock when out of date, then returned. The
    // reference stays valid while the filter lives and its geometry does not change. A kind
    // without a body answers a body that holds nothing.
    const Orvalis::SolidModeling::QBSolidBody& getSolidBody() const;

    // Whether the geometry changed since the solid body was last built (true until then).
    bool needsSolidBodyUpdate() const { return m_needsUpdate.load(std::memory_order_acquire); }

protected:
    // Marks the solid body out of date.
    void runUpdateSolidBody() { m_needsUpdate.store(true, std::memory_order_release); }
    // Slot 13: builds the body from the geometry into setSolidBody; nothing here. Called by
    // getSolidBody with the lock held.
    virtual void updateSolidBody() const;
    // Replaces the body; only for updateSolidBody.
    void setSolidBody(Orvalis::SolidModeling::QBSolidBody body) const;

private:
    GeoVolumeType m_volumeType;
    std::vector<QBPlane> m_limitBoxPlanes;
    // The body built from the geometry (never null).
    mutable std::unique_ptr<Orvalis::SolidModeling::QBSolidBody> m_solidBody;
    // Whether m_solidBody must be rebuilt; read without the lock by needsSolidBodyUpdate.
    mutable std::atomic<bool> m_needsUpdate{true};
    // Guards the rebuild of m_solidBody and its reading by copies. Order: after a scan's filter
    // lock; a QBSolidBody::Impl mutex may be taken under it; two filters' locks only together
    // (std::scoped_lock in the copy assignment).
    mutable std::mutex m_solidBodyLock;
};

} // namespace Marvane::Tessaline::SDK::Engine
