#pragma once

// A viewport whose pick probe is scripted: it records every probe (x, row, mode) and answers a
// hit from a table keyed by window pixel (x, row from the top, as the host gave it), so the ring
// search and the engine state's picks can be watched without a context. Its render targets are
// never made; the camera is the viewport's own orbit camera, sized by updateViewport.

#include "support/TestEngineState.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekViewport.h>

#include <common/QBVector3T.h>

#include <map>
#include <utility>
#include <vector>

namespace tessaline::test {

// An engine state on which the test installs its viewport.
class PickEngineState : public TestEngineState {
public:
    void installViewport(Marvane::Tessaline::SDK::Engine::ekViewport* viewport)
    {
        m_activeViewport = viewport;
    }
};

class ScriptedPickViewport : public Marvane::Tessaline::SDK::Engine::ekViewport {
public:
    struct Probe {
        int x = 0;
        int row = 0;
        int mode = 0;
    };

    ScriptedPickViewport(Marvane::Tessaline::SDK::Engine::QBEngineState* state, int width, int height)
        : ekViewport(state, L"Scripted", kDeferredTargetFlag)
    {
        initialize(width, height);
        updateViewport(width, height);
    }

    // Answers `hit` for a probe of window pixel (x, y), rows from the top.
    void addHit(int x, int y, const QBVector3T<double>& hit) { m_hits[{x, y}] = hit; }
    // A hit on the pick ray through (x, y), `t` along it.
    QBVector3T<double> hitAlongRay(int x, int y, double t)
    {
        QBVector3T<double> origin;
        QBVector3T<double> direction;
        getCamera()->createRay(x, y, origin, direction);
        const QBVector3T<double> hit = origin + direction * t;
        addHit(x, y, hit);
        return hit;
    }
    // Takes the camera away, as a broken subclass might.
    void dropCamera()
    {
        delete m_camera;
        m_camera = nullptr;
    }

    std::vector<Probe> probes;

    bool getWorldCoordFromPick(int x, int row, QBVector3T<double>& position, int mode) override
    {
        probes.push_back({x, row, mode});
        const int height = getCamera()->getCameraHeight();
        const auto found = m_hits.find({x, height - row});
        if (found == m_hits.end()) {
            position = QBVector3T<double>(0.0, 0.0, 0.0);
            return false;
        }
        position = found->second;
        return true;
    }

protected:
    bool createDeferredRenderTarget() override { return true; }
    bool createNodeIndexRenderTarget() override { return true; }
    bool createSelectionRenderTarget() override { return true; }
    bool updateDeferredRenderTarget() override { return true; }
    bool updateNodeIndexRenderTarget() override { return true; }
    bool updateSelectionRenderTarget() override { return true; }

private:
    std::map<std::pair<int, int>, QBVector3T<double>> m_hits;
};

} // namespace tessaline::test
