#pragma once

// The throw-away engine state of the scan-file check: QBEngineState's constructor is protected,
// and the check needs an engine state only to make a scan on it. It adds nothing, except that as
// the host of its engine state it deletes the limit box the engine state made (as every host does).

#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekLimitBox.h>

namespace Marvane::Tessaline::SDK::Engine {

class DummyEngineState : public QBEngineState {
public:
    DummyEngineState() = default;
    ~DummyEngineState() override { delete getActiveLimitBox(); }
    DummyEngineState(const DummyEngineState&) = delete;
    DummyEngineState& operator=(const DummyEngineState&) = delete;
};

} // namespace Marvane::Tessaline::SDK::Engine
