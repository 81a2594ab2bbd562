#include "core/internal/AngleWrap.h"

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine::internal {

double wrapDegrees(double degrees)
{
    if (!std::isfinite(degrees)) {
        return 0.0;
    }
    // fmod keeps the sign of its first argument: the remainder lies in (-360, 360), as repeated
    // steps of 360 towards zero would leave it.
    const double reduced = std::fmod(degrees, 360.0);
    if (std::abs(reduced) < 0.001) {
        return 0.0;
    }
    return reduced < 0.0 ? reduced + 360.0 : reduced;
}

int turnStep(double previousWrapped, double nextWrapped)
{
    // Both lie in [0, 360), so the truncation is in range.
    const int previousDegree = static_cast<int>(previousWrapped) % 360;
    const float next = static_cast<float>(nextWrapped);
    if (previousDegree > 315 && next < 45.0f) {
        return 1;
    }
    if (previousDegree < 45 && next > 315.0f) {
        return -1;
    }
    return 0;
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
