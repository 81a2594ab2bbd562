#pragma once

// A host's engine state and test loaders, for the tests of the engine state and of the loader.
//
// TestEngineState is what a host derives: it installs the members the engine state leaves to
// the host and deletes the limit box, which the engine state leaves to its host.
//
// GatedLoader is a loader whose pass waits at a gate until the test opens it (or, when asked,
// until the pass is aborted), so tests can act while a pass is known to run. After the gate the
// pass reads what the engine state owns (the project's geo reference and scan list, the
// can-draw-world flag):
// a pass that outlived the objects it uses would read freed memory, which the sanitizer lanes
// report. What the pass saw is kept in a PassRecord that the test owns, so it outlives the loader.
//
// Header-only: the support library does not link the engine; the test executables that include
// this link it.

#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRequests.h>

#include <common/QBVector3T.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaline::test {

class TestEngineState : public Marvane::Tessaline::SDK::Engine::QBEngineState {
public:
    TestEngineState() = default;
    ~TestEngineState() override { delete getActiveLimitBox(); }

    void installLoader(Marvane::Tessaline::SDK::Engine::PointCloudRequests* loader)
    {
        m_pointCloudRequests = loader;
    }
    void installRenderer(Marvane::Tessaline::SDK::Engine::ekHardwareRenderer* renderer)
    {
        m_hardwareRenderer = renderer;
    }
    void installColorRampTexture(Marvane::Tessaline::SDK::Engine::ekHardwareTexture* texture)
    {
        m_activeColorRampTexture = texture;
    }
};

// What the passes of a GatedLoader did. Owned by the test.
struct PassRecord {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    // The abort flag as the last pass found it when it began.
    std::atomic<bool> abortedAtBegin{false};
    // What the last pass read of the engine state after the gate.
    QBVector3T<double> geoReferenceSeen;
    std::atomic<bool> canDrawWorldSeen{false};
    // The number of scans of the project, read the way a pass reads the scan list.
    std::atomic<int> amountOfScansSeen{-1};

    // Waits until at least n passes have begun.
    void waitForStarted(int n) const
    {
        while (started.load() < n) {
            std::this_thread::yield();
        }
    }
};

class GatedLoader : public Marvane::Tessaline::SDK::Engine::PointCloudRequests {
public:
    // releaseOnAbort: the pass also leaves the gate when its abort flag is raised, as a real
    // pass stops at its next entry, or when the loader is being stopped.
    GatedLoader(Marvane::Tessaline::SDK::Engine::QBEngineState* state, PassRecord& record,
                bool releaseOnAbort)
        : PointCloudRequests(state), m_record(record), m_releaseOnAbort(releaseOnAbort)
    {
    }
    // The pass runs this class's doTask: it must end before this class's members go.
    ~GatedLoader() override { Stop(); }

    void openGate()
    {
        {
            const std::lock_guard<std::mutex> lock(m_gateMutex);
            m_gateOpen = true;
        }
        m_gateChanged.notify_all();
    }

private:
    void doTask() override
    {
        m_record.abortedAtBegin = m_abortRequested.load();
        m_record.started++;
        {
            std::unique_lock<std::mutex> lock(m_gateMutex);
            // The abort and stop flags are raised without a notification, so the wait looks again
            // every millisecond.
            while (!m_gateOpen &&
                   !(m_releaseOnAbort && (m_abortRequested.load() || m_stopRequested.load()))) {
                m_gateChanged.wait_for(lock, std::chrono::milliseconds(1));
            }
        }
        m_record.geoReferenceSeen = m_engineState->getPointCloudProject()->getGeoReference();
        m_record.amountOfScansSeen = m_engineState->getPointCloudProject()->getAmountOfScans();
        m_record.canDrawWorldSeen = m_engineState->getCanDrawWorld();
        m_viewComplete = !m_abortRequested.load();
        m_record.ended++;
    }

    PassRecord& m_record;
    const bool m_releaseOnAbort;
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = false;
};

} // namespace tessaline::test
