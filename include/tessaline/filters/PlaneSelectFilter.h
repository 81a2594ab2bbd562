#pragma once

// A slab: the points whose signed distance to the plane is strictly within the half-thickness.

#include <tessaline/Export.h>
#include <tessaline/filters/GeometryVolumeFilter.h>

#include <common/QBPlane.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class PlaneGeometryVolumeFilterNode;

class TESSALINE_ENGINE_API PlaneSelectFilter : public GeometryVolumeFilter {
public:
    // Exported for hosts; no operation of the filter reads it.
    static double g_planeThickness;

    // Type 0, the default plane and half-thickness 0 (an empty slab) until setPlaneThickness.
    PlaneSelectFilter();
    PlaneSelectFilter(const QBPlane& plane, double halfThickness, GeoVolumeType type);
    // The plane through the three points, with the normal of (b - a) x (c - a) (the default
    // plane for collinear points or a null array, logged for the latter).
    PlaneSelectFilter(const QBVector3T<double>* const points, double halfThickness, GeoVolumeType type);
    // Volume type 0 and no limit-box planes; the plane and half-thickness.
    PlaneSelectFilter(const PlaneSelectFilter& other);
    PlaneSelectFilter& operator=(const PlaneSelectFilter& other);
    ~PlaneSelectFilter() override;

    // Box: equal corners are the point test; all eight corners inside 0; else 2 when the box
    // reaches the slab, else 1.
    FilterResult checkVoxel(const double* min, const double* max) const override;
    // 0 when half-thickness > |signed distance|, else 1.
    FilterResult checkPoint(const double* point) const override;
    // The plane carried by the transform (unit normal afterwards, the half-thickness measured
    // the same way), the same type, no limit-box planes.
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override;
    AQBSpatialFilter* clone() const override;
    void free() override;

    // "PlaneSelection" with "PlaneInfo" (distance = half-thickness, the normal, the plane's
    // distance), then "GeometryVolumeType".
    void onSave(CqmpGeometryVolumeFilter* element) const override;
    void setLimitBoxPlaneList(const std::vector<QBPlane>& planes) override;

    // True: the part of the limit box within the slab (empty without limit-box planes).
    bool hasSolidBody() const override;
    void setPlaneThickness(double halfThickness);
    double getPlaneThickness() const { return m_halfThickness; }
    QBPlane getPlaneEq() const { return m_plane; }
    // The record's plane, half-thickness and type. A null record changes nothing.
    void onLoad(const PlaneGeometryVolumeFilterNode* record);

protected:
    void updateSolidBody() const override;

private:
    QBPlane m_plane;
    double m_halfThickness = 0.0;
};

} // namespace Marvane::Tessaline::SDK::Engine
