// Frustums from six planes and axis-aligned boxes, added to a solid body.

#include "solid/BodyFromPoints.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/internal/ModelerErrorReport.h"
#include "solid/modeler/ErrorCode.h"

#include <common/QBLine3d.h>

#include <cmath>
#include <utility>

namespace Marvane::Orvalis::SolidModeling {

namespace {

bool isFinite(const QBVector3T<double>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool isFinite(const QBPlane& plane)
{
    return isFinite(plane.getNormal()) && std::isfinite(plane.getDistance());
}

} // namespace

void QBSolidBody::Impl::addBox(const std::vector<QBPlane>& planes)
{
    if (planes.size() != 6) {
        return;
    }
    markChanged();
    for (const QBPlane& plane : planes) {
        if (!isFinite(plane)) {
            return;
        }
    }
    // Side lines: where neighbouring sides meet, going round the frustum (P0 and P1 are opposite
    // sides, P2 and P3 the other pair).
    const int sidePairs[4][2] = {{0, 2}, {2, 1}, {1, 3}, {3, 0}};
    QBLine3d lines[4];
    for (int i = 0; i < 4; ++i) {
        if (!planes[sidePairs[i][0]].intersect(planes[sidePairs[i][1]], lines[i])) {
            return;
        }
    }
    std::vector<QBVector3T<double>> nearRing(4);
    std::vector<QBVector3T<double>> farRing(4);
    for (int i = 0; i < 4; ++i) {
        if (!planes[4].intersect(lines[i], nearRing[i]) || !planes[5].intersect(lines[i], farRing[i]) ||
            !isFinite(nearRing[i]) || !isFinite(farRing[i])) {
            return;
        }
    }
    // With u along the near ring's first side, v along its second and w from the near ring to the
    // far one, (u x v) . w > 0 means the near ring runs counter-clockwise seen from the far side;
    // reversing both rings makes it run clockwise, which the body's cap of ring A needs to face
    // outwards.
    const QBVector3T<double> u = (nearRing[1] - nearRing[0]).normalized();
    const QBVector3T<double> v = (nearRing[2] - nearRing[1]).normalized();
    const QBVector3T<double> w = (farRing[1] - nearRing[1]).normalized();
    if (u.cross(v).dot(w) > 0.0) {
        std::swap(nearRing[1], nearRing[3]);
        std::swap(farRing[1], farRing[3]);
    }
    try {
        Polyvar::Body body = createBodyFromPoints(nearRing, farRing);
        addNewBody(body);
    } catch (Polyvar::ErrorCode code) {
        printModelerException("Marvane::Orvalis::SolidModeling::QBSolidBody::Impl::addBox:", 545, code);
    }
}

void QBSolidBody::Impl::addBox(const QBBox& box)
{
    if (box.isEmpty() || !isFinite(box.getMin()) || !isFinite(box.getMax())) {
        return;
    }
    markChanged();
    try {
        Polyvar::Body body;
        Polyvar::Body::box(body, box.getMin(), box.getMax() - box.getMin());
        addNewBody(body);
    } catch (Polyvar::ErrorCode code) {
        // The modeler refuses a box of size 1e-6 or less on some axis.
        printModelerException("Marvane::Orvalis::SolidModeling::QBSolidBody::Impl::addBox:", 561, code);
    }
}

} // namespace Marvane::Orvalis::SolidModeling
