#pragma once

// The arithmetic of mirror-ball picking, apart from OpenGL: a pick pixel's index and the test that
// keeps a ball from covering the view of a camera standing at its scan position.

#include <common/QBTransform.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine::MirrorBallPicking {

// R + 256 G + 65536 B + 16777216 A of a pixel read back as four bytes: the inverse of
// KMirrorBallRenderManager::packIndex for the four low bytes. A cleared pixel (all 255) gives
// 4,294,967,295, which names no ball.
unsigned long long decodePickPixel(const unsigned char rgba[4]);

// True when |centre - inverseOrigin x cameraEye| < 3 x radius (in double precision): the centre is
// given in the frame of the ball positions, the eye in the frame of the projection.
bool centreCloseToEye(const QBTransform& inverseOrigin, const QBVector3T<double>& cameraEye, float radius,
                      const QBVector3T<double>& centre);

} // namespace Marvane::Tessaline::SDK::Engine::MirrorBallPicking
