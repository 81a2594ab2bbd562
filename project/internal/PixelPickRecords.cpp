#include "project/internal/PixelPickRecords.h"

#include <tessaline/core/ekCamera.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine::internal {

std::optional<PixelLanding> landPoint(const ekCamera& camera, const QBVector3T<double>& world, int x, int y,
                                      int width, int height)
{
    if (!camera.getFrustum().pointInFrustum(world)) {
        return std::nullopt;
    }
    const QBVector3T<double> window = camera.getDeviceCoordinates(QBVector4T<double>(world, 1.0), true);
    // Inside the frustum the window position is finite and within the window, so the floor of
    // the shifted value is its truncation; the range checks below keep a rounding stray out.
    const double px = std::floor(window.x + 0.5);
    const double py = std::floor(window.y + 0.5);
    const double column = px - static_cast<double>(x);
    const double row = py - static_cast<double>(y);
    if (!(column >= 0.0 && column < static_cast<double>(width) && row >= 0.0 &&
          row < static_cast<double>(height))) {
        return std::nullopt;
    }
    PixelLanding landing;
    landing.x = static_cast<int>(px);
    landing.y = static_cast<int>(py);
    landing.depth = window.z;
    landing.index =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
    return landing;
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
