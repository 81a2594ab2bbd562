#pragma once

// The order of a query's work on its handle: detection, expected amounts, refinement and the
// attribute statuses (once per handle), then the result's statuses, its buffers and the output.

#include <tessaline/QBCode.h>

namespace Marvane::Tessaline::SDK::Engine {

class EnginePointCloudData;
class GenericDataHandle;

class PointCloudDataFetchHelper {
public:
    PointCloudDataFetchHelper() = delete;

    // 100 when the output ran; the code of reserveCurQueryLength otherwise (105: no memory).
    static QBCode fetchPoints(GenericDataHandle& handle, EnginePointCloudData& data, bool parallel);
};

} // namespace Marvane::Tessaline::SDK::Engine
