#pragma once

// The chain that carries positions of a scan into its target coordinate system. The scan's
// coordinate transformation works in the engine's world frame, while the scan's placed positions
// (T_scan p, the frame of the transformed boxes and centres) are global positions; so a placed
// position goes to the world frame (globalToWorld), through the transformation, and back
// (worldToGlobal). A position of the scan's own frame is first placed and afterwards taken back
// by the inverse of the scan's transform.
//
// The chain is active only while the scan has a valid transformation. It captures the scan's
// transform when it is made: make one per load (or per call) on the thread that uses it.

#include <common/QBBox.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

class QBSpatialReference;

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;
class VoxelTreeRunTime;

class ScanReprojection {
public:
    // Inactive for a null scan or a scan without a valid coordinate transformation.
    explicit ScanReprojection(const VoxelTreeRunTime* scan);

    bool active() const { return m_reference != nullptr; }

    // A placed position through the chain; false, with the position unchanged, when the
    // transformation fails (or the chain is inactive).
    bool reprojectPlaced(QBVector3T<double>& position) const;
    // The box around a placed box carried through the chain; false (out unchanged) on failure.
    bool reprojectPlacedBox(const QBBox& box, QBBox& out) const;
    // A position in the scan's own frame: placed, through the chain, and back into the scan's
    // frame. False, with the position unchanged, when the transformation fails or the scan's
    // transform cannot be inverted.
    bool reprojectInScanFrame(QBVector3T<double>& position) const;

private:
    const QBSpatialReference* m_reference = nullptr;
    // Null for a scan made without an engine state: the world steps are then left out.
    const QBEngineState* m_engineState = nullptr;
    QBTransform m_scanTransform;
    QBTransform m_scanInverse;
    bool m_scanInvertible = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
