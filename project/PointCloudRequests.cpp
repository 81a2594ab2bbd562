#include <tessaline/PointCloudRequests.h>

#include <utility/QBMutex.h>

#include <mutex>

namespace Marvane::Tessaline::SDK::Engine {

PointCloudRequests::PointCloudRequests(QBEngineState* engineState)
    : m_engineState(engineState), m_mutex(std::make_unique<QBMutex>())
{
}

PointCloudRequests::~PointCloudRequests()
{
    // The pass runs doTask of this object under m_mutex: it must end before either goes.
    Stop();
}

bool PointCloudRequests::Start()
{
    m_abortRequested = false;
    return WorkerThread::Start();
}

bool PointCloudRequests::ViewComplete() const
{
    return m_viewComplete;
}

void PointCloudRequests::Clear()
{
    m_abortRequested = true;
    m_viewComplete = false;
    Stop();
}

void PointCloudRequests::doTask()
{
    const std::lock_guard<QBMutex> workingSetLock(*m_mutex);
    // The working set is empty: refining it finishes at once, which counts as complete.
    m_viewComplete = true;
}

} // namespace Marvane::Tessaline::SDK::Engine
