#pragma once

// A ball: the points within the radius of the centre (a point on the sphere is inside).

#include <tessaline/Export.h>
#include <tessaline/filters/GeometryVolumeFilter.h>

#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API SphereSpatialFilter : public GeometryVolumeFilter {
public:
    // Centre as three floats (widened) or doubles, and the radius; volume type 0. A null centre
    // is the origin.
    SphereSpatialFilter(const float* centre, double radius);
    SphereSpatialFilter(const double* centre, double radius);
    // Volume type 0 and no limit-box planes; the centre and radius.
    SphereSpatialFilter(const SphereSpatialFilter& other);
    // The base (type, planes), then the centre and radius.
    SphereSpatialFilter& operator=(const SphereSpatialFilter& other);
    ~SphereSpatialFilter() override;

    // Box: equal corners are the point test. A corner counts inside when strictly within the
    // radius; all eight inside 0, some 2; none: 2 when the box meets the cube centre +- radius,
    // else 1.
    FilterResult checkVoxel(const double* min, const double* max) const override;
    // 1 when |centre - p|^2 > radius^2, else 0.
    FilterResult checkPoint(const double* point) const override;
    // Centre T c, the same radius, type 0, no limit-box planes.
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override;
    // The centre and radius, then the limit-box planes and the type.
    AQBSpatialFilter* clone() const override;
    void free() override;

    virtual double getRadius() const;
    virtual void setRadius(double radius);
    virtual QBVector3T<double> getCenter() const;
    virtual void setCenter(const QBVector3T<double>& centre);

private:
    QBVector3T<double> m_centre;
    double m_radius;
};

} // namespace Marvane::Tessaline::SDK::Engine
