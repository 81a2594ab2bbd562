/*
 * Turns a triangle on the screen into a selection volume that reaches through the active limit
 * box. Each corner is unprojected to a near and a far point, giving three rays; the limit box's
 * depth range then decides where along each ray the near and far caps lie. The corners also
 * enlarge the caller's bounding box, and the planes are built from them at the end.
 */
#include "filters/internal/TriangleVolumeExtraction.h"

#include "filters/internal/SelectionGeometry.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekLimitBox.h>

#include <common/QBBox.h>
#include <common/QBVector4T.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Rays closer than this to parallel with the far plane keep both corners at their start.
constexpr double kParallelRay = 1e-6;
// The near cap comes 5 % nearer than the limit box's nearest depth, the far cap 5 % beyond its
// farthest.
constexpr double kNearFactor = 0.95;
constexpr double kFarFactor = 1.05;

// A zero vector stays zero instead of dividing by 0; a ray without length then has cosine 0 and
// keeps both corners at its start.
QBVector3T<double> unitOrZero(const QBVector3T<double>& v)
{
    const double length = v.length();
    return length > 0.0 ? v * (1.0 / length) : QBVector3T<double>(0.0, 0.0, 0.0);
}

void logMissing(const wchar_t* what)
{
    QBLog::getLogFile()->addMessage(
        std::wstring(L"Error --> ekPointSelect::extractVolume(): expected ") + what + L", got none", true);
}

} // namespace

// When the state, camera, limit box or triangle is null, the reason is logged and a default volume
// returned, with both boxes untouched.
ekTriangleSelectionVolume extractTriangleSelectionVolume(QBEngineState* state, ekRenderTriangle* triangle,
                                                         QBBox& boundingBox, QBBox& referenceBoundingBox)
{
    ekTriangleSelectionVolume volume;
    if (state == nullptr) {
        logMissing(L"an engine state");
        return volume;
    }
    const ekCamera* camera = state->getActiveCamera();
    if (camera == nullptr) {
        logMissing(L"an active camera");
        return volume;
    }
    const ekLimitBox* limitBox = state->getActiveLimitBox();
    if (limitBox == nullptr) {
        logMissing(L"an active limit box");
        return volume;
    }
    if (triangle == nullptr) {
        logMissing(L"a screen triangle");
        return volume;
    }

    std::array<QBVector3T<double>, 3> starts;
    std::array<QBVector3T<double>, 3> ends;
    for (int i = 0; i < 3; ++i) {
        const QBVector3T<float>& corner = triangle->getVertexAt(i)->position;
        const double x = corner.x;
        const double y = corner.y;
        // A failed unprojection gives the origin; the construction goes on with it.
        bool ok = false;
        // Depth 0 gives the ray's start and depth 1 its end, for the same screen position.
        starts[static_cast<std::size_t>(i)] =
            camera->unProjectCameraWithGlobalTransform(QBVector4T<double>(x, y, 0.0, 1.0), ok, true);
        ends[static_cast<std::size_t>(i)] =
            camera->unProjectCameraWithGlobalTransform(QBVector4T<double>(x, y, 1.0, 1.0), ok, true);
    }

    // Depth along the far cap's normal, measured from the plane through the first near corner.
    const QBVector3T<double> normal = planeThroughPoints(ends[0], ends[1], ends[2]).getNormal();
    // With normal (0, 0, 1) and a first start at z = 10, the offset is -10, and a point at z = 4
    // has depth -(4 - 10) = 6.
    const double depthOffset = -normal.dot(starts[0]);
    const auto depth = [&](const QBVector3T<double>& q) { return -(normal.dot(q) + depthOffset); };

    QBVector3T<double> boxCorners[8];
    limitBox->getBoundingBox().getCorners(boxCorners);
    // Starting from the opposite extremes lets the first corner set both limits.
    double lo = std::numeric_limits<double>::max();
    double hi = -std::numeric_limits<double>::max();
    for (const QBVector3T<double>& corner : boxCorners) {
        lo = std::min(lo, depth(corner));
        hi = std::max(hi, depth(corner));
    }
    // Depths are held between the start plane and the far cap. With a far depth of 100, a box
    // reaching from -3 to 40 gives 0 and 40.
    const double farDepth = depth(ends[0]);
    const auto clamp = [&](double value) {
        return value < 0.0 ? 0.0 : (value > farDepth ? farDepth : value);
    };
    lo = clamp(lo);
    hi = clamp(hi);

    for (std::size_t i = 0; i < 3; ++i) {
        const QBVector3T<double> u = unitOrZero(ends[i] - starts[i]);
        // c is the cosine between ray and normal, so depth / c is the length along the ray: depth
        // 10 at cosine 0.5 lies 20 along it.
        const double c = std::abs(u.dot(normal));
        double tNear = 0.0;
        double tFar = 0.0;
        if (c >= kParallelRay) {
            tNear = lo / c;
            tFar = hi / c;
        }
        // Applied after the clamp, so a far corner can lie 5 % beyond the far cap, while a near
        // length of 0 stays 0. Lengths 100 and 200 become 95 and 210.
        tNear *= kNearFactor;
        tFar *= kFarFactor;
        volume.nearTriangle[i] = starts[i] + u * tNear;
        volume.farTriangle[i] = starts[i] + u * tFar;
        boundingBox.updateBounds(volume.nearTriangle[i]);
        boundingBox.updateBounds(volume.farTriangle[i]);
    }
    // The box is enlarged without being cleared here, so what the caller had in it stays part of
    // both results.
    referenceBoundingBox = boundingBox;
    rebuildPlanes(volume);
    return volume;
}

} // namespace Marvane::Tessaline::SDK::Engine
