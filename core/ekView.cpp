/*
 * Gives a view's default answers: no camera parameters, with the caller's structure left
 * untouched, and a LOD reduction of 0.
 */
#include <tessaline/core/ekView.h>

namespace Marvane::Tessaline::SDK::Engine {

ekView::~ekView() = default;

bool ekView::hasCameraParameters() const
{
    return false;
}

void ekView::getCameraParameters(CameraViewParams& /*params*/) const
{
}

std::uint16_t ekView::getLODReduction() const
{
    return 0;
}

} // namespace Marvane::Tessaline::SDK::Engine
