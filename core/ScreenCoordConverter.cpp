/*
 * Finds the world point under a screen pixel, or under the closest pixels around it that have one.
 * It probes square rings of growing radius about the pixel and stops at the first ring with a hit,
 * returning 1; it returns 0 when a pointer is missing or nothing is found. The output is written
 * only on success.
 */
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ScreenCoordConverter.h>
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekViewport.h>

#include <algorithm>
#include <cstdlib>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The mode of the probe: the viewport searches its 11 x 11 window around the pixel.
constexpr int kProbeWindowMode = 5;

} // namespace

QBCode ScreenCoordConverter::convertScreenCoord2WorldCoord(int x, int y, QBEngineState* engineState,
                                                           QBVector3T<double>& world, int tolerance)
{
    if (engineState == nullptr) {
        return 0;
    }
    ekViewport* viewport = engineState->getActiveViewport();
    if (viewport == nullptr) {
        return 0;
    }
    const ekCamera* camera = viewport->getCamera();
    if (camera == nullptr) {
        return 0;
    }
    // A negative tolerance counts as 0, which probes the centre pixel alone, and a large one is
    // capped to bound the number of probes.
    const int radius = tolerance < 0 ? 0 : std::min(tolerance, maxWindowTolerance);
    const int height = camera->getCameraHeight();
    for (int ring = 0; ring <= radius; ++ring) {
        bool found = false;
        double nearest = 0.0;
        QBVector3T<double> kept;
        for (int dy = -ring; dy <= ring; ++dy) {
            for (int dx = -ring; dx <= ring; ++dx) {
                // Only the ring's border: the inner square was the previous rings.
                if (std::abs(dx) <= ring - 1 && std::abs(dy) <= ring - 1) {
                    continue;
                }
                const int px = x + dx;
                const int py = y + dy;
                QBVector3T<double> origin;
                QBVector3T<double> direction;
                camera->createRay(px, py, origin, direction);
                QBVector3T<double> hit;
                if (!viewport->getWorldCoordFromPick(px, height - py, hit, kProbeWindowMode)) {
                    continue;
                }
                // Depth of the hit along this pixel's own ray; the smallest wins, and on a tie the
                // first one found stays.
                const double t = (hit - origin).dot(direction);
                if (!found || t < nearest) {
                    found = true;
                    nearest = t;
                    kept = hit;
                }
            }
        }
        if (found) {
            world = kept;
            return 1;
        }
    }
    return 0;
}

} // namespace Marvane::Tessaline::SDK::Engine
