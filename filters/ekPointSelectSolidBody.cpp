/*
 * Supplies the solid bodies of a selection, keyed by scan id, and rebuilds them on request. A
 * change just marks the shared state in m_solid out of date; getSolidBodyManager then passes
 * updateSolidBody to bringUpToDate before it returns the store. For a selection made of one
 * volume, buildSingleVolumeSolidBodies fills that store by cutting with the limit box, the volume
 * and finally the clip bodies of the single scans.
 */
#include "filters/internal/SolidBodyState.h"
#include "solid/QBSolidBodyImpl.h"
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/ekPointSelect.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

using Orvalis::SolidModeling::QBSolidBody;
using Orvalis::SolidModeling::QBSolidBodyManager;

bool ekPointSelect::hasSolidBody() const
{
    return false;
}

const QBSolidBodyManager& ekPointSelect::getSolidBodyManager() const
{
    m_solid->bringUpToDate([this](QBSolidBodyManager&) { updateSolidBody(); },
                           L"ekPointSelect::getSolidBodyManager()");
    return m_solid->getStore();
}

bool ekPointSelect::solidBodiesNeedUpdate() const
{
    return m_solid->isOutOfDate();
}

std::uint64_t ekPointSelect::getSolidBodyRebuildCount() const
{
    return m_solid->getRebuildCount();
}

void ekPointSelect::runUpdateSolidBody()
{
    m_solid->markOutOfDate();
}

void ekPointSelect::updateSolidBody() const
{
}

// The choice depends on whether a filter exists, not on m_limitBoxEnabled. Without one, the start
// cube supplies the planes, so a caller gets bounding planes in both cases.
std::vector<QBPlane> ekPointSelect::solidBodyLimitPlanes() const
{
    if (m_limitBoxFilter == nullptr) {
        return SolidBodyState::startCubePlanes();
    }
    return std::vector<QBPlane>(m_limitBoxPlanes.begin(), m_limitBoxPlanes.end());
}

void ekPointSelect::buildSingleVolumeSolidBodies(const QBSolidBody& volume) const
{
    QBSolidBodyManager& store = m_solid->getStore();
    // Only visible records: a hidden scan's points are outside the selection.
    std::vector<QBString> keys;
    for (const ekPointEditCloudSave& tree : m_trees) {
        if (tree.visible) {
            keys.emplace_back(tree.id);
        }
    }
    if (keys.empty()) {
        return;
    }
    // Every scan shares one body while the limit box and the volume cut it.
    store.update(keys);
    if (m_limitBoxFilter != nullptr) {
        const QBSolidBody limitBox = QBSolidBody::createFromFrustum(solidBodyLimitPlanes());
        store.combineWithBody(keys, limitBox, QBSolidBodyManager::kIntersect);
    }
    store.combineWithBody(keys, volume, QBSolidBodyManager::kIntersect);

    const EngineMultiSpatialFilter* clip =
        m_clipManager != nullptr ? m_clipManager->getImpMultiFilter() : nullptr;
    if (clip == nullptr || clip->isEmpty()) {
        return;
    }
    // A scan the snapshot holds no body for passes the snapshot whole.
    const QBSolidBodyManager& clipBodies = clip->getSolidBodyManager();
    // From here on the scans can differ, so each cut names a single key instead of the whole list.
    for (const QBString& key : keys) {
        const QBSolidBody& clipped = clipBodies.getBody(key);
        // The address is compared, not the content. A missing body and a body clipped away to
        // nothing both lack faces, yet the first must leave the scan whole and the second must
        // empty it.
        if (&clipped == &Orvalis::SolidModeling::emptySolidBody()) {
            continue;
        }
        if (clipped.getImpl().hasFaces()) {
            store.combineWithBody({key}, clipped, QBSolidBodyManager::kIntersect);
        } else {
            // The snapshot clips the whole scan.
            store.combineWithBody({key}, QBSolidBody(), QBSolidBodyManager::kIntersect);
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
