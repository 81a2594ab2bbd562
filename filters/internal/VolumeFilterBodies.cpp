#include "filters/internal/VolumeFilterBodies.h"

#include "solid/QBSolidBodyImpl.h"

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

using Orvalis::SolidModeling::QBSolidBody;

QBSolidBody triangleVolumesBody(const std::vector<ekTriangleSelectionVolume>& volumes,
                                const std::vector<QBPlane>& limitBoxPlanes)
{
    std::vector<std::vector<QBPlane>> planes;
    planes.reserve(volumes.size());
    for (const ekTriangleSelectionVolume& volume : volumes) {
        planes.emplace_back(volume.planes.begin(), volume.planes.end());
    }
    QBSolidBody body = QBSolidBody::createFromTriangleVolumes(planes);
    if (!limitBoxPlanes.empty()) {
        const QBSolidBody limitBox = QBSolidBody::createFromFrustum(limitBoxPlanes);
        body.getImpl().intersect(limitBox.getImpl());
    }
    return body;
}

QBSolidBody slabBody(const QBPlane& plane, double halfThickness, const std::vector<QBPlane>& limitBoxPlanes)
{
    if (limitBoxPlanes.empty()) {
        return QBSolidBody();
    }
    QBSolidBody body = QBSolidBody::createFromFrustum(limitBoxPlanes);
    if (!body.getImpl().hasFaces()) {
        return body;
    }
    // A slab of no thickness (or an unusable one) holds nothing, as the point test.
    if (!(halfThickness > 0.0) || !std::isfinite(halfThickness)) {
        return QBSolidBody();
    }
    // section keeps n . x + d <= 0: the two faces of the slab, each facing out of it.
    const QBVector3T<double>& n = plane.getNormal();
    const double d = plane.getDistance();
    body.getImpl().section(QBPlane(n, d - halfThickness));
    body.getImpl().section(QBPlane(-n, -d - halfThickness));
    return body;
}

} // namespace Marvane::Tessaline::SDK::Engine
