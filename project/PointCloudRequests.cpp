#include <tessaline/core/QBEngineState.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRequests.h>

#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The level the first registered view wants of the entry; 0 without records.
int firstViewLevel(const ScanContainerID& entry)
{
    return entry.lods.empty() ? 0 : static_cast<int>(entry.lods.front().level);
}

// The entries in the order a sorted pass refines them: the first view's wanted level, highest
// first, so the containers the first view wants most arrive first. The sort is stable: entries of
// one level keep their order, so a pass over the same set always runs the same way.
std::vector<ScanContainerID> sortedCopy(const std::vector<ScanContainerID>& entries)
{
    std::vector<const ScanContainerID*> order;
    order.reserve(entries.size());
    for (const ScanContainerID& entry : entries) {
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(), [](const ScanContainerID* a, const ScanContainerID* b) {
        return firstViewLevel(*a) > firstViewLevel(*b);
    });
    std::vector<ScanContainerID> sorted;
    sorted.reserve(entries.size());
    for (const ScanContainerID* entry : order) {
        sorted.push_back(*entry);
    }
    return sorted;
}

} // namespace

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
    // Only the host's thread starts passes, so a loader found idle here stays idle until
    // WorkerThread::Start takes the running mark.
    if (IsRunning()) {
        return false;
    }
    m_abortRequested = false;
    m_viewComplete = false;
    return WorkerThread::Start();
}

void PointCloudRequests::SetWorkingSet(const std::vector<ScanContainerID>& ids)
{
    // Copied before the lock is taken: a copy that runs out of memory leaves the old set.
    std::vector<ScanContainerID> copy;
    try {
        copy = ids;
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudRequests::SetWorkingSet(): expected memory for " +
                std::to_wstring(ids.size()) + L" working-set entries, got none; the old set stays",
            true);
        return;
    }
    const std::lock_guard<QBMutex> workingSetLock(*m_mutex);
    m_workingSet.swap(copy);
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
    // No pass runs any more; the lock keeps the rule that the set is touched only under it.
    const std::lock_guard<QBMutex> workingSetLock(*m_mutex);
    std::vector<ScanContainerID>().swap(m_workingSet);
}

void PointCloudRequests::doTask()
{
    const std::lock_guard<QBMutex> workingSetLock(*m_mutex);
    PointCloudProject* project = m_engineState != nullptr ? m_engineState->getPointCloudProject() : nullptr;
    if (project == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudRequests::doTask(): expected an engine state with a project, got none",
            true);
        return;
    }
    project->freeLRUCache();
    if (!m_sortNodes) {
        m_viewComplete = false;
        const float refined = project->refineVoxels(m_workingSet, -1, m_abortRequested, nullptr);
        m_viewComplete = refined != 0.0f && !project->refineFellShort();
        return;
    }
    // The counts the pass writes stay in the sorted copy, which goes with the pass; the next
    // frame's culling counts again from the loaded levels.
    std::vector<ScanContainerID> sorted = sortedCopy(m_workingSet);
    m_viewComplete = false;
    const float refined = project->refineVoxels(sorted, -1, m_abortRequested, nullptr);
    // A container that stayed below what it was asked for (a failed read) leaves the view
    // incomplete, so the host keeps asking and sees the pass's log line.
    m_viewComplete = refined != 0.0f && !project->refineFellShort();
}

} // namespace Marvane::Tessaline::SDK::Engine
