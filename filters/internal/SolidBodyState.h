#pragma once

// The per-scan solid bodies that a multi-filter, an operation tree and a point selection build
// on demand: the store (one body per scan id, new bodies start as a cube of half-size 20000 about
// the origin), an index from scan id to body for the tests, the out-of-date flag and the lock of
// the rebuild.

#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyManager.h"
#include <tessaline/filters/EngineSpatialFilter.h>

#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <common/QBVector3T.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class SolidBodyState {
public:
    using QBSolidBody = Orvalis::SolidModeling::QBSolidBody;
    using QBSolidBodyManager = Orvalis::SolidModeling::QBSolidBodyManager;

    static constexpr double kStartCubeHalfSize = 20000.0;

    // An empty store with the start cube, exact containment, out of date.
    SolidBodyState();
    // The other's store, flag and index (taken while no thread tests the other); a fresh lock.
    SolidBodyState(const SolidBodyState& other);
    SolidBodyState& operator=(const SolidBodyState&) = delete;

    // The start cube and its six outward planes (sides 0/1, 2/3, near 4, far 5).
    static QBBox startCube();
    static std::vector<QBPlane> startCubePlanes();

    void markOutOfDate() { m_outOfDate.store(true, std::memory_order_release); }
    bool isOutOfDate() const { return m_outOfDate.load(std::memory_order_acquire); }

    // When out of date: under the lock (checked again there), empties the store, runs `rebuild`
    // on it inside an isolated task arena (a worker waiting here never takes a task that waits on
    // this lock), indexes the result and clears the flag. A rebuild that throws leaves an empty
    // store, still out of date, and logs `where` with the reason. Answers whether a rebuild ran.
    bool bringUpToDate(const std::function<void(QBSolidBodyManager&)>& rebuild, const wchar_t* where);

    // The store; for the owner's thread or after bringUpToDate.
    const QBSolidBodyManager& getStore() const { return m_store; }
    QBSolidBodyManager& getStore() { return m_store; }
    // The body of a scan id, null when the store has none (valid until the next rebuild).
    const QBSolidBody* find(const std::wstring& id) const;
    // Reindexes after the owner changed the store directly.
    void reindex();
    std::uint64_t getRebuildCount() const { return m_rebuilds.load(std::memory_order_relaxed); }

    // Body answers in filter results: a box by filterResultFromSolidBodyClassification (1
    // outside, 0 inside, 2 across, any other answer 1); a point 0 when the body contains it,
    // else 1.
    static EngineSpatialFilter::FilterResult boxAnswer(const QBSolidBody& body, const QBBox& box);
    static EngineSpatialFilter::FilterResult pointAnswer(const QBSolidBody& body,
                                                         const QBVector3T<double>& point);

private:
    QBSolidBodyManager m_store;
    std::unordered_map<std::wstring, const QBSolidBody*> m_index;
    std::atomic<bool> m_outOfDate{true};
    std::atomic<std::uint64_t> m_rebuilds{0};
    // Guards the rebuild of m_store and m_index; taken after the lock of any owner that holds
    // this owner (tree, then selection, then clip stack), before a volume filter's solid-body lock.
    std::mutex m_lock;
};

} // namespace Marvane::Tessaline::SDK::Engine
