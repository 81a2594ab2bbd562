/*
 * Carries points and boxes through a scan's coordinate transformation, stepping into the world
 * frame and back when there is an engine state. The constructor gathers what the chain needs once;
 * a null m_reference marks it inactive. reprojectInScanFrame wraps reprojectPlaced between the
 * scan's transform and its inverse.
 */
#include "scan/internal/ScanReprojection.h"

#include <tessaline/core/QBEngineState.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <spatialref/QBSpatialReference.h>

namespace Marvane::Tessaline::SDK::Engine {

ScanReprojection::ScanReprojection(const VoxelTreeRunTime* scan)
{
    if (scan == nullptr) {
        return;
    }
    const QBSpatialReference* reference = scan->getCorventTransformation();
    if (reference == nullptr || !reference->isValid()) {
        return;
    }
    m_reference = reference;
    m_engineState = scan->getWorld();
    m_scanTransform = scan->getTransform();
    // Reached only with a valid reference, so m_scanInvertible also stays false for an inactive
    // chain.
    m_scanInvertible = m_scanTransform.tryGetInverse(m_scanInverse);
}

bool ScanReprojection::reprojectPlaced(QBVector3T<double>& position) const
{
    if (m_reference == nullptr) {
        return false;
    }
    // The work is done on a copy, so a failed transformation leaves the caller's position as it
    // was.
    QBVector3T<double> p = m_engineState != nullptr ? m_engineState->globalToWorld(position) : position;
    if (!m_reference->transform(p)) {
        return false;
    }
    position = m_engineState != nullptr ? m_engineState->worldToGlobal(p) : p;
    return true;
}

bool ScanReprojection::reprojectPlacedBox(const QBBox& box, QBBox& out) const
{
    if (m_reference == nullptr) {
        return false;
    }
    const QBBox world = m_engineState != nullptr ? m_engineState->globalToWorld(box) : box;
    QBBox transformed;
    if (!m_reference->transformBounds(world, transformed)) {
        return false;
    }
    out = m_engineState != nullptr ? m_engineState->worldToGlobal(transformed) : transformed;
    return true;
}

bool ScanReprojection::reprojectInScanFrame(QBVector3T<double>& position) const
{
    if (!m_scanInvertible) {
        return false;
    }
    QBVector3T<double> p = m_scanTransform * position;
    if (!reprojectPlaced(p)) {
        return false;
    }
    // The inverse comes from the transform captured at construction, so placing and taking back
    // match even if the scan's transform changes in between.
    position = m_scanInverse * p;
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
