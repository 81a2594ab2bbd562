/*
 * Keeps the solid bodies of a scan set built on demand and answers box and point tests against
 * them. An owner marks the state out of date, bringUpToDate refills the store through the owner's
 * callback, and find then serves bodies from an index of pointers into that store. Since the index
 * points into the store, each change of the store has to be followed by reindex before the next
 * lookup.
 */
#include "filters/internal/SolidBodyState.h"

#include "filters/internal/FilterLog.h"
#include "solid/QBSolidBodyImpl.h"

#include <oneapi/tbb/task_arena.h>

#include <exception>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

SolidBodyState::SolidBodyState() : m_store(startCube(), QBSolidBody::Impl::kExactContainment)
{
}

SolidBodyState::SolidBodyState(const SolidBodyState& other)
    : m_store(other.m_store), m_outOfDate(other.isOutOfDate())
{
    // The other's index points at the other's bodies, so this copy builds its own over m_store.
    // The rebuild count starts again at 0.
    reindex();
}

QBBox SolidBodyState::startCube()
{
    return QBBox(QBVector3T<double>(0.0, 0.0, 0.0), kStartCubeHalfSize);
}

std::vector<QBPlane> SolidBodyState::startCubePlanes()
{
    const double h = kStartCubeHalfSize;
    // Read as n . p + d, each plane is 0 on its face and -20000 at the origin, so the inside is
    // the negative side.
    return {QBPlane(-1.0, 0.0, 0.0, -h), QBPlane(1.0, 0.0, 0.0, -h),  QBPlane(0.0, -1.0, 0.0, -h),
            QBPlane(0.0, 1.0, 0.0, -h),  QBPlane(0.0, 0.0, -1.0, -h), QBPlane(0.0, 0.0, 1.0, -h)};
}

bool SolidBodyState::bringUpToDate(const std::function<void(QBSolidBodyManager&)>& rebuild,
                                   const wchar_t* where)
{
    if (!isOutOfDate()) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    // Another thread may have finished the rebuild while this one waited for the lock.
    if (!isOutOfDate()) {
        return false;
    }
    // The index goes first, as its pointers would dangle once the bodies are gone.
    m_index.clear();
    m_store.clear();
    try {
        tbb::this_task_arena::isolate([&] { rebuild(m_store); });
    } catch (const std::exception& error) {
        m_store.clear();
        const std::string reason = error.what();
        logFilterError(std::wstring(where) + L": expected the solid bodies to build, got " +
                       std::wstring(reason.begin(), reason.end()));
        // The flag is still set, so the next call tries the rebuild again.
        return false;
    }
    reindex();
    m_rebuilds.fetch_add(1, std::memory_order_relaxed);
    // Cleared last: a thread that reads false with acquire order also sees the finished store and
    // index.
    m_outOfDate.store(false, std::memory_order_release);
    return true;
}

const SolidBodyState::QBSolidBody* SolidBodyState::find(const std::wstring& id) const
{
    const auto found = m_index.find(id);
    return found != m_index.end() ? found->second : nullptr;
}

void SolidBodyState::reindex()
{
    m_index.clear();
    const auto& keys = m_store.getKeys();
    const auto& indices = m_store.getBodyIndices();
    const auto& bodies = m_store.getBodies();
    for (std::size_t i = 0; i < keys.size() && i < indices.size(); ++i) {
        if (indices[i] < bodies.size()) {
            // emplace keeps the first body when a key occurs twice.
            m_index.emplace(keys[i].wstring(), &bodies[indices[i]]);
        }
    }
}

EngineSpatialFilter::FilterResult SolidBodyState::boxAnswer(const QBSolidBody& body, const QBBox& box)
{
    return filterResultFromSolidBodyClassification(body.getImpl().intersectsBox(box));
}

EngineSpatialFilter::FilterResult SolidBodyState::pointAnswer(const QBSolidBody& body,
                                                              const QBVector3T<double>& point)
{
    return body.getImpl().contains(point) ? EngineSpatialFilter::FILTER_INSIDE
                                          : EngineSpatialFilter::FILTER_OUTSIDE;
}

} // namespace Marvane::Tessaline::SDK::Engine
