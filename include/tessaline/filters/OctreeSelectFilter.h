#pragma once

// A volume filter of the occupied cells of an octree structure: a point is inside when it lies in
// an occupied cell; a box is inside when it lies wholly in occupied cells, partly inside when it
// meets one. A filter without a structure holds nothing (every test answers 1).
//
// A moved filter (transformFilter) keeps a clone of the structure and the inverse of the move, so
// boxes and points are carried back into the structure's frame before the tests (a box as the box
// around its carried corners, which may only widen a partial answer).

#include <tessaline/Export.h>
#include <tessaline/filters/GeometryVolumeFilter.h>

#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <memory>

class QBBox;
class QBOctreeStructureVec;

namespace Marvane::Tessaline::SDK::Engine {

class OctreeGeometryVolumeFilterNode;

class TESSALINE_ENGINE_API OctreeSelectFilter : public GeometryVolumeFilter {
public:
    // No structure.
    explicit OctreeSelectFilter(GeoVolumeType type = GEO_VOLUME_ADD);
    // Type 0 and no limit-box planes; a clone of the source's structure and its frame.
    OctreeSelectFilter(const OctreeSelectFilter& other);
    // The base, then a clone of the source's structure and its frame.
    OctreeSelectFilter& operator=(const OctreeSelectFilter& other);
    ~OctreeSelectFilter() override;

    FilterResult checkVoxel(const double* min, const double* max) const override;
    FilterResult checkPoint(const double* point) const override;
    // A filter of the same type holding a clone of the structure, for points moved by the
    // transform.
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override;
    // The type, a clone of the structure and its frame, then the limit-box planes.
    AQBSpatialFilter* clone() const override;
    void free() override;
    void setLimitBoxPlaneList(const std::vector<QBPlane>& planes) override;
    // True: the limit-box body (empty without limit-box planes); the occupancy is not a body.
    bool hasSolidBody() const override;

    // Takes the structure (null allowed), releasing the previous one.
    void setFilter(std::unique_ptr<QBOctreeStructureVec> structure);
    // A clone of the structure, or null.
    std::unique_ptr<QBOctreeStructureVec> getFilter() const;
    const QBOctreeStructureVec* getStructure() const { return m_structure.get(); }
    // The structure's minimum corner and edge length ((0, 0, 0) and 0 without one).
    QBVector3T<double> getMinPoint() const;
    double getSize() const;
    // The record's volume type. A null record changes nothing.
    void onLoad(const OctreeGeometryVolumeFilterNode* record);

    // The box and point tests in the structure's own frame.
    FilterResult checkBox(const QBBox& box) const;
    FilterResult checkPosition(const QBVector3T<double>& point) const;

protected:
    void updateSolidBody() const override;

private:
    std::unique_ptr<QBOctreeStructureVec> m_structure;
    // Carries tested positions into the structure's frame (the identity until the filter is moved).
    QBTransform m_toStructure;
    bool m_moved = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
