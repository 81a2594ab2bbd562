/*
 * Answers questions about coordinate-system names in the calling thread's own PROJ context, and
 * carries planes through the point transformation of a concrete object. The name queries need no
 * object set up; transformPlane relies on transform, which the PROJ class overrides.
 */
#include <spatialref/QBSpatialReference.h>

#include "ProjCoordinateSystem.h"
#include "ProjSpatialReference.h"
#include "ProjThreadContext.h"

#include <cmath>
#include <new>

std::unique_ptr<QBSpatialReference> QBSpatialReference::create()
{
    try {
        return spatialref::ProjSpatialReference::make();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int QBSpatialReference::isValidCoordinateSystem(const std::wstring& cs, bool& isGeographic, bool& isProjected)
{
    // Cleared before the early returns, so a failure leaves both flags false.
    isGeographic = false;
    isProjected = false;
    PJ_CONTEXT* context = spatialref::threadContext();
    if (context == nullptr) {
        return kUnavailable;
    }
    PJ* system = spatialref::createCoordinateSystem(context, cs);
    if (system == nullptr) {
        return kInvalidCoordinateSystem;
    }
    spatialref::classifyCoordinateSystem(context, system, isGeographic, isProjected);
    // Only the system is freed; the context belongs to the thread, which reuses it.
    proj_destroy(system);
    return kSuccess;
}

int QBSpatialReference::isValidCoordinateSystem(const std::wstring& cs)
{
    bool isGeographic = false;
    bool isProjected = false;
    return isValidCoordinateSystem(cs, isGeographic, isProjected);
}

double QBSpatialReference::getUnitInMeters(UnitType unit)
{
    return QBUnitService::getUnitInMeters(unit);
}

void QBSpatialReference::getUnitIdentifier(UnitType unit, QBString& identifier)
{
    identifier = QBString(QBUnitService::getUnitIdentifier(unit));
}

bool QBSpatialReference::transformPlane(QBPlane& plane) const
{
    const double length = plane.getNormal().length();
    // The negated test also rejects a NaN length.
    if (!(length > 0.0) || !std::isfinite(length)) {
        return false;
    }
    const QBVector3T<double> normal = plane.getNormal() * (1.0 / length);
    // Two unit directions in the plane: the normal crossed with the axis it is least aligned with.
    const QBVector3T<double> axis =
        std::abs(normal.x) < 0.9 ? QBVector3T<double>(1, 0, 0) : QBVector3T<double>(0, 1, 0);
    // For normal (0, 0, 1), u is (0, 1, 0) and v is (-1, 0, 0), so u cross v gives the normal
    // back.
    const QBVector3T<double> u = normal.cross(axis).normalized();
    const QBVector3T<double> v = normal.cross(u);
    const QBVector3T<double> origin = plane.getPointInPlane();
    QBVector3T<double> points[4] = {origin, origin + u, origin + v, origin + normal};
    for (QBVector3T<double>& point : points) {
        if (!transform(point)) {
            return false;
        }
    }
    // Rebuilt from in-plane points, because a transformed perpendicular need not stay
    // perpendicular.
    QBVector3T<double> moved = (points[1] - points[0]).cross(points[2] - points[0]);
    const double movedLength = moved.length();
    if (!(movedLength > 0.0) || !std::isfinite(movedLength)) {
        return false;
    }
    moved = moved * (1.0 / movedLength);
    // A transformation that swaps axes reverses the cross product; the fourth point marks the
    // original side.
    if (moved.dot(points[3] - points[0]) < 0.0) {
        moved = moved * -1.0;
    }
    plane = QBPlane(moved, -moved.dot(points[0]));
    return true;
}
