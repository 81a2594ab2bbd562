#pragma once

// The construction of a triangle selection volume from one screen triangle, through the engine
// state's active camera, cut in depth to the active limit box. The point selections wrap it as
// their extractVolume.

#include <tessaline/filters/ekTriangleSelectionVolume.h>

class QBBox;

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;
class ekRenderTriangle;

// The triangle's corners (window pixels, origin at the top left, y downward; only x and y of
// each vertex position count) unprojected at depths 0 and 1; the depth plane through the near
// corners with the far cap's normal; the limit box's corners' depths [lo, hi] clamped to
// [0, depth of the first far corner]; each ray's corners at 0.95 lo and 1.05 hi along it (both
// at the ray start for a ray within 1e-6 of parallel to the far plane). `boundingBox` grows by
// the six corners and `referenceBoundingBox` becomes equal to it.
//
// Without an engine state, an active camera, a limit box or a triangle: logs "Error -->
// ekPointSelect::extractVolume(): ..." and answers a default volume (which holds nothing),
// leaving both boxes as they were.
ekTriangleSelectionVolume extractTriangleSelectionVolume(QBEngineState* state, ekRenderTriangle* triangle,
                                                         QBBox& boundingBox, QBBox& referenceBoundingBox);

} // namespace Marvane::Tessaline::SDK::Engine
