#pragma once

// The convex region behind a list of planes (a point is behind a plane when its signed distance
// is at most 0); clip nodes keep their limit boxes as such filters. No planes: everything passes.

#include <tessaline/Export.h>
#include <tessaline/filters/GeometryVolumeFilter.h>

#include <common/QBPlane.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpLimitBoxList;
class MultiPlaneFilterNode;

class TESSALINE_ENGINE_API MultiPlaneFilter : public GeometryVolumeFilter {
public:
    // Type 0, no planes.
    MultiPlaneFilter();
    MultiPlaneFilter(const std::vector<QBPlane>& planes, GeoVolumeType type);
    // Volume type 0 and no limit-box planes; the planes.
    MultiPlaneFilter(const MultiPlaneFilter& other);
    MultiPlaneFilter& operator=(const MultiPlaneFilter& other);
    ~MultiPlaneFilter() override;

    // No planes 0; TestVoxelWithPlane in list order: a 1 answers 1 at once, else 2 when any gave
    // 2, else 0. (A box shrunk to a point on a plane answers 2.)
    FilterResult checkVoxel(const double* min, const double* max) const override;
    // No planes 0; 1 as soon as a plane has the point in front of it, else 0.
    FilterResult checkPoint(const double* point) const override;
    // The point test of every point: blocks whose box lies wholly behind the planes (or wholly in
    // front of one) answer as the box, the others point by point.
    void checkPointList(const double* x, const double* y, const double* z, unsigned int count,
                        FilterResult* result) const override;
    // Every plane carried by the transform, in order; type 0, no limit-box planes.
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override;
    // The planes, then the limit-box planes and the type.
    AQBSpatialFilter* clone() const override;
    void free() override;

    // The box against one plane: 0 when the corner furthest along the normal is behind it, 1 when
    // the nearest corner is in front of it, else 2.
    static FilterResult TestVoxelWithPlane(const double* min, const double* max, const QBPlane& plane);

    // The plane with normal (a, b, c) and distance d, as given.
    void AddPlane(double a, double b, double c, double d);
    void AddPlane(const QBPlane& plane);
    void ClearPlanes();
    unsigned int GetPlaneCount() const { return static_cast<unsigned int>(m_planes.size()); }
    const std::vector<QBPlane>& GetPlanes() const { return m_planes; }
    // Plane i; out of range: logged, and the default plane.
    QBPlane getPlaneEq(int i) const;

    // Into a clip node's "GeometryVolumeFilter" a multi-plane filter writes nothing (the base's).
    using GeometryVolumeFilter::onSave;
    // One "MultiPlaneFilter": its "PlaneList" (Index, normal, distance per plane), then
    // "GeometryVolumeType". A null list writes nothing.
    void onSave(CqmpLimitBoxList* list) const;
    // The record's planes replace the filter's; its type is taken. A null record changes nothing.
    void onLoad(const MultiPlaneFilterNode* record);

private:
    // The point test of every point, two at a time.
    void checkPointsOneByOne(const double* x, const double* y, const double* z, unsigned int count,
                             FilterResult* result) const;

    std::vector<QBPlane> m_planes;
};

} // namespace Marvane::Tessaline::SDK::Engine
