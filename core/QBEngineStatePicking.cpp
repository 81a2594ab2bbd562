/*
 * Answers picks at a host pixel through the active viewport and its camera. Both pick methods
 * return false, with their outputs untouched, when there is no viewport or camera. Otherwise they
 * flip the row before asking the viewport, while the ray is made from the unflipped one.
 */
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekViewport.h>

namespace Marvane::Tessaline::SDK::Engine {

ekCamera* QBEngineState::getActiveCamera() const
{
    return m_activeViewport != nullptr ? m_activeViewport->getCamera() : nullptr;
}

bool QBEngineState::intersectWithGlobalTransform(int x, int y, QBVector3T<double>& hit,
                                                 QBVector3T<double>& rayOrigin,
                                                 QBVector3T<double>& rayDirection, int n)
{
    const ekCamera* camera = getActiveCamera();
    if (camera == nullptr) {
        return false;
    }
    QBVector3T<double> origin(0.0, 0.0, 0.0);
    QBVector3T<double> direction(0.0, 0.0, 0.0);
    QBVector3T<double> position(0.0, 0.0, 0.0);
    // Takes y as it came, because createRay does its own flip. For the pick, row 100 in a view 600
    // high becomes 500.
    camera->createRay(x, y, origin, direction);
    // Host rows run top down, the render targets' bottom up.
    const bool found = m_activeViewport->getWorldCoordFromPick(x, camera->getCameraHeight() - y, position, n);
    // Written whether or not the pick succeeded, so the ray is usable even on a miss.
    rayOrigin = origin;
    rayDirection = direction;
    hit = position;
    return found;
}

bool QBEngineState::getWorldCoordFromPickWithGlobalTransform(int x, int y, QBVector3T<double>& hit, int n)
{
    const ekCamera* camera = getActiveCamera();
    if (camera == nullptr) {
        return false;
    }
    return m_activeViewport->getWorldCoordFromPick(x, camera->getCameraHeight() - y, hit, n);
}

} // namespace Marvane::Tessaline::SDK::Engine
