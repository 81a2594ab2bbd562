#pragma once

// The result of a point query: made empty by the query factory, filled once in place by the
// query's output (which sets the statuses and sizes the buffers), then handed to the host, which
// reads it through QBIPointCloudData and releases it with the factory's destroy operation.
// Its buffers are its own, so it cannot be copied.

#include <tessaline/Export.h>
#include <tessaline/query/DataHandleBase.h>

namespace Marvane::Tessaline::SDK::Engine {

class PointCloudDataOutputInfo;

class TESSALINE_ENGINE_API EnginePointCloudData : public DataHandleBase {
public:
    // Every status HAS_RESULT_NONE, every buffer empty.
    EnginePointCloudData();
    ~EnginePointCloudData() override;
    EnginePointCloudData(const EnginePointCloudData&) = delete;
    EnginePointCloudData& operator=(const EnginePointCloudData&) = delete;

private:
    // The query output writes the statuses and buffers in place.
    friend class PointCloudDataOutputInfo;
};

} // namespace Marvane::Tessaline::SDK::Engine
