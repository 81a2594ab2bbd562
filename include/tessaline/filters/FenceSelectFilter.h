#pragma once

// The volume of a lasso: the union of the prisms of its screen triangles. A point is inside when
// some volume has it within 0.0001 of the inner side of each of its five planes; a box is
// definitely inside only when one volume holds all eight corners (the prisms of a lasso need not
// form a convex whole). A volume with a face of zero normal holds nothing.

#include <tessaline/Export.h>
#include <tessaline/filters/GeometryVolumeFilter.h>
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <common/QBVector3T.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class LassoGeometryVolumeFilterNode;

class TESSALINE_ENGINE_API FenceSelectFilter : public GeometryVolumeFilter {
public:
    // Type 0, no volumes.
    FenceSelectFilter();
    // The first `count` volumes (none for a null array or a count of 0 or below) and the type.
    FenceSelectFilter(const ekTriangleSelectionVolume* volumes, int count, GeoVolumeType type);
    // Volume type 0 and no limit-box planes; the source's volumes.
    FenceSelectFilter(const FenceSelectFilter& other);
    // The base (type, planes), then the volumes.
    FenceSelectFilter& operator=(const FenceSelectFilter& other);
    ~FenceSelectFilter() override;

    // Equal corners: the point test. 0 when one volume holds every corner; 2 when a volume meets
    // the box; else 1 (also without volumes).
    FilterResult checkVoxel(const double* min, const double* max) const override;
    FilterResult checkPoint(const double* point) const override;
    // The point test of every point.
    void checkPointList(const double* x, const double* y, const double* z, unsigned int count,
                        FilterResult* result) const override;
    // Every volume carried by the transform (planes and corners), the same type, no limit-box
    // planes.
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override;
    // The volumes, then the limit-box planes and the type.
    AQBSpatialFilter* clone() const override;
    void free() override;

    // "LassoSelection" with "GeometryVolumeType" and "VolumeInfo" (planes only, no points).
    void onSave(CqmpGeometryVolumeFilter* element) const override;
    void setLimitBoxPlaneList(const std::vector<QBPlane>& planes) override;
    bool hasTriangleSelectionVolumes() const override;
    std::vector<ekTriangleSelectionVolume> getTriangleSelectionVolumes() const override;
    // True: the union of the prisms, cut to the limit box when there is one.
    bool hasSolidBody() const override;

    int getNumTriangleSelectionVolume() const { return static_cast<int>(m_volumes.size()); }
    // Volume i; out of range: logged, and a volume that holds nothing.
    const ekTriangleSelectionVolume& getTriangleSelectionVolume(int i) const;
    // Replaces volume i; out of range: logged, nothing changes.
    void setTriangleSelectionVolume(int i, const ekTriangleSelectionVolume& volume);
    // The point test against volume `index` alone (false out of range).
    bool isPointInsideVolume(const QBVector3T<double>& point, unsigned long long index) const;
    // Appends the record's first volumeCount volumes (clamped to its list) and takes its type. A
    // null record changes nothing.
    void onLoad(const LassoGeometryVolumeFilterNode* record);

protected:
    void updateSolidBody() const override;

private:
    // Rebuilds the flattened planes of the point test after every change of the volumes.
    void refreshPointTestPlanes();

    std::vector<ekTriangleSelectionVolume> m_volumes;
    // The planes of the volumes that can hold points, side planes first (the per-point test's
    // form of m_volumes).
    std::vector<double> m_pointTestPlanes;
};

} // namespace Marvane::Tessaline::SDK::Engine
