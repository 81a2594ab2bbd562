#pragma once

// Triangle selection volumes built by hand for the tests of the volumes and the volume filters:
// a prism whose far cap is its near cap moved by `extrusion`, planes rebuilt from the corners.

#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <common/QBVector3T.h>

namespace tessaline::test {

// The near corners must wind counter-clockwise seen from the side the extrusion points away
// from (the camera's side), so that every normal faces outwards.
inline Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume prism(const QBVector3T<double>& n0,
                                                                        const QBVector3T<double>& n1,
                                                                        const QBVector3T<double>& n2,
                                                                        const QBVector3T<double>& extrusion)
{
    Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume volume;
    volume.nearTriangle = {n0, n1, n2};
    volume.farTriangle = {n0 + extrusion, n1 + extrusion, n2 + extrusion};
    rebuildPlanes(volume);
    return volume;
}

// The corners' centroid.
inline QBVector3T<double> centroidOf(const Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume& volume)
{
    QBVector3T<double> sum(0.0, 0.0, 0.0);
    for (int i = 0; i < 3; ++i) {
        sum += volume.nearTriangle[static_cast<std::size_t>(i)];
        sum += volume.farTriangle[static_cast<std::size_t>(i)];
    }
    return sum * (1.0 / 6.0);
}

// Whether every plane faces away from the centroid.
inline bool normalsFaceOutwards(const Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume& volume)
{
    const QBVector3T<double> centre = centroidOf(volume);
    for (const QBPlane& plane : volume.planes) {
        if (!(plane.distanceToPlane(centre) < 0.0)) {
            return false;
        }
    }
    return true;
}

// The unit prism: the triangle (0, 0), (1, 0), (0, 1) from z = 1 (near) down to z = -1.
inline Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume unitPrism()
{
    return prism({0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, -2});
}

} // namespace tessaline::test
