#pragma once

// One of three canned point queries, named by kind: 0 the temporary selection, 1 one scan at a
// coarse density, 2 the segment under a world point. The query factory turns it into a query over
// the engine state's project. A plain value.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;

struct TESSALINE_ENGINE_API DataFactoryDescriptionOption {
    static constexpr int kTemporarySelection = 0;
    static constexpr int kCoarseScan = 1;
    static constexpr int kSegmentUnderPoint = 2;

    // The kind, the engine state (its project and selection manager are used), the scan's index
    // into the project (kinds 1 and 2) and the world point (kind 2). A new record names no kind
    // (-1, which the factory refuses with 101), no engine state, scan 0 and the origin.
    int kind = -1;
    QBEngineState* engineState = nullptr;
    int scanIndex = 0;
    QBVector3T<double> worldPoint;
};

} // namespace Marvane::Tessaline::SDK::Engine
