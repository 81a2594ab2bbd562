/*
 * Turns a read-back pixel into an index and compares a ball's distance from the eye with three
 * radii, without any OpenGL call.
 */
#include "effects/internal/MirrorBallPicking.h"

namespace Marvane::Tessaline::SDK::Engine::MirrorBallPicking {

unsigned long long decodePickPixel(const unsigned char rgba[4])
{
    // Each byte is widened before its shift, so a high alpha cannot reach an int's sign bit. Bytes
    // 1, 2, 0, 0 give 513.
    return static_cast<unsigned long long>(rgba[0]) | static_cast<unsigned long long>(rgba[1]) << 8 |
           static_cast<unsigned long long>(rgba[2]) << 16 | static_cast<unsigned long long>(rgba[3]) << 24;
}

bool centreCloseToEye(const QBTransform& inverseOrigin, const QBVector3T<double>& cameraEye, float radius,
                      const QBVector3T<double>& centre)
{
    const QBVector3T<double> eye = inverseOrigin * cameraEye;
    return static_cast<double>(radius) * 3.0 > (centre - eye).length();
}

} // namespace Marvane::Tessaline::SDK::Engine::MirrorBallPicking
