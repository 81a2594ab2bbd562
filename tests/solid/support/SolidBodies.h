#pragma once

// Solid bodies for the tests of the solid-body layer: bodies from builder descriptions, frustum
// planes from convex shapes, and independent measures of triangle sets.

#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyImpl.h"
#include "support/BodyBuilder.h"
#include "support/RandomShapes.h"

#include <common/QBPlane.h>
#include <common/QBTriangle.h>

#include <map>
#include <tuple>
#include <vector>

namespace solidtest {

using Marvane::Orvalis::SolidModeling::QBSolidBody;

// A solid body holding the description as its one body (added as a new body, so it must be valid).
inline QBSolidBody solidFromShape(const BodyShape& shape)
{
    QBSolidBody solid;
    Polyvar::Body body;
    buildBody(body, shape);
    solid.getImpl().addNewBody(body);
    return solid;
}

// A deep copy of the solid body's first body (an empty body when it has none). Copying writes only
// the source's working fields, which the test thread alone uses.
inline void copyFirstBody(const QBSolidBody& solid, Polyvar::Body& target)
{
    target.clear(true);
    const auto& bodies = solid.getImpl().getBodies();
    if (!bodies.empty()) {
        const_cast<Marvane::Orvalis::SolidModeling::QBBody&>(bodies.front()).copyInto(target);
    }
}

// The planes of a six-faced convex shape whose faces come in the order of cubeShape (x-min,
// x-max, y-min, y-max, z-min, z-max): two pairs of opposite sides, then near and far, as
// createFromFrustum takes them.
inline std::vector<QBPlane> frustumPlanes(const ConvexShape& shape)
{
    std::vector<QBPlane> planes;
    for (std::size_t i = 0; i < shape.normals.size(); ++i) {
        planes.emplace_back(shape.normals[i], shape.offsets[i]);
    }
    return planes;
}

// The signed volume the triangles enclose: the sum of the tetrahedra from the origin over them,
// a . (b x c) / 6, positive for triangles counter-clockwise seen from outside.
inline double signedVolume(const std::vector<QBTriangle>& triangles)
{
    double sum = 0;
    for (const QBTriangle& t : triangles) {
        sum += t.getPoint(0).dot(t.getPoint(1).cross(t.getPoint(2)));
    }
    return sum / 6;
}

// Whether every directed side a -> b of the triangles is matched by exactly as many sides b -> a
// (corners compared exactly: triangles of one body share their vertices' positions).
inline bool isClosedTriangleSet(const std::vector<QBTriangle>& triangles)
{
    using Key = std::tuple<double, double, double, double, double, double>;
    std::map<Key, int> sides;
    for (const QBTriangle& t : triangles) {
        for (int i = 0; i < 3; ++i) {
            const QBVector3T<double>& a = t.getPoint(i);
            const QBVector3T<double>& b = t.getPoint((i + 1) % 3);
            ++sides[Key(a.x, a.y, a.z, b.x, b.y, b.z)];
            --sides[Key(b.x, b.y, b.z, a.x, a.y, a.z)];
        }
    }
    for (const auto& [side, balance] : sides) {
        if (balance != 0) {
            return false;
        }
    }
    return true;
}

} // namespace solidtest
