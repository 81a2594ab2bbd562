#pragma once

// The volume of a screen rectangle: the prisms of its two triangles. Its tests are the fence
// filter's, except that a box is definitely inside when every corner lies in one of the two
// volumes (together they form a convex prism). A filter given fewer volumes holds what it was
// given.

#include <tessaline/Export.h>
#include <tessaline/filters/GeometryVolumeFilter.h>
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <common/QBVector3T.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class RectangleGeometryVolumeFilterNode;

class TESSALINE_ENGINE_API RectangleSelectFilter : public GeometryVolumeFilter {
public:
    // Type 0, no volumes.
    RectangleSelectFilter();
    // The first two volumes of the array (none for a null array) and the type.
    RectangleSelectFilter(const ekTriangleSelectionVolume* volumes, GeoVolumeType type);
    // Volume type 0 and no limit-box planes; the source's volumes.
    RectangleSelectFilter(const RectangleSelectFilter& other);
    RectangleSelectFilter& operator=(const RectangleSelectFilter& other);
    ~RectangleSelectFilter() override;

    // Equal corners: the point test. 0 when every corner lies in some volume; 2 when a volume
    // meets the box; else 1 (also without volumes).
    FilterResult checkVoxel(const double* min, const double* max) const override;
    FilterResult checkPoint(const double* point) const override;
    // The point test of every point.
    void checkPointList(const double* x, const double* y, const double* z, unsigned int count,
                        FilterResult* result) const override;
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override;
    AQBSpatialFilter* clone() const override;
    void free() override;

    // "RectangleSelection" with "GeometryVolumeType" and "VolumeInfo" (planes only, no points).
    void onSave(CqmpGeometryVolumeFilter* element) const override;
    void setLimitBoxPlaneList(const std::vector<QBPlane>& planes) override;
    bool hasTriangleSelectionVolumes() const override;
    std::vector<ekTriangleSelectionVolume> getTriangleSelectionVolumes() const override;
    // True: the union of the two prisms, cut to the limit box when there is one.
    bool hasSolidBody() const override;

    int getNumTriangleSelectionVolume() const { return static_cast<int>(m_volumes.size()); }
    // Volume i; out of range: logged, and a volume that holds nothing.
    const ekTriangleSelectionVolume& getTriangleSelectionVolume(int i) const;
    // Replaces volume i; out of range: logged, nothing changes.
    void setTriangleSelectionVolume(int i, const ekTriangleSelectionVolume& volume);
    bool isPointInsideVolume(const QBVector3T<double>& point, unsigned long long index) const;
    // Appends the record's two volumes and takes its type. A null record changes nothing.
    void onLoad(const RectangleGeometryVolumeFilterNode* record);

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
