#pragma once

// An infinite circular cylinder: the points within the radius of the line through the centre
// along the axis. A zero axis measures the distance to the centre point alone.
//
// The box test answers 2 whenever the cylinder may pass through the box: when no corner and no
// edge lies within the radius, it still answers 2 while the axis line meets the box grown by the
// radius on every side (a cylinder through the middle of a large box touches none of its edges),
// and 1 only when it does not. So a box answered 1 never holds a point of the cylinder.

#include <tessaline/Export.h>
#include <tessaline/filters/GeometryVolumeFilter.h>

#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API CircleSpatialFilter : public GeometryVolumeFilter {
public:
    // Centre, axis (normalised; (0, 0, 0) when its length is not above 0) and radius, as doubles
    // or as floats (widened); volume type 0. Null arrays are the zero vector.
    CircleSpatialFilter(const double* centre, const double* axis, double radius);
    CircleSpatialFilter(const float* centre, const float* axis, double radius);
    // The base copy (type, planes), then centre, axis and radius.
    CircleSpatialFilter(const CircleSpatialFilter& other);
    CircleSpatialFilter& operator=(const CircleSpatialFilter& other);
    ~CircleSpatialFilter() override;

    // Box: equal corners are the point test. Corners are numbered with bit 2 the x, bit 1 the y
    // and bit 0 the z of the maximum corner; a corner is inside when strictly within the radius.
    // All inside 0, some 2; none: the twelve edges in order, the first strictly within the radius
    // of the axis line gives 2; then 2 while the axis line meets the box grown by the radius, else
    // 1.
    FilterResult checkVoxel(const double* min, const double* max) const override;
    // 1 when the squared distance to the axis line exceeds radius^2, else 0.
    FilterResult checkPoint(const double* point) const override;
    // Centre T c, the axis turned by T's linear part and normalised, the same radius, type 0.
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override;
    AQBSpatialFilter* clone() const override;
    void free() override;

    virtual double getRadius() const;
    virtual void setRadius(double radius);

    const QBVector3T<double>& getCenter() const { return m_centre; }
    const QBVector3T<double>& getAxis() const { return m_axis; }

private:
    double squaredDistanceToAxis(const QBVector3T<double>& q) const;
    double squaredDistanceOfEdgeToAxis(const QBVector3T<double>& a, const QBVector3T<double>& b) const;
    bool axisMeetsGrownBox(const QBVector3T<double>& min, const QBVector3T<double>& max) const;

    QBVector3T<double> m_centre;
    QBVector3T<double> m_axis;
    double m_radius;
};

} // namespace Marvane::Tessaline::SDK::Engine
