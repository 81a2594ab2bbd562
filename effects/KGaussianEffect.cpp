/*
 * An effect without a shader program, whose init succeeds without calling OpenGL.
 */
#include <tessaline/effects/KGaussianEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KGaussianEffect::init()
{
    return true;
}

void KGaussianEffect::bindAttributeLocation()
{
}

} // namespace Marvane::Tessaline::SDK::Engine
