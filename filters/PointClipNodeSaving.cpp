/*
 * Writes a clip node's volumes, limit boxes, affected ids and clip side to project-file elements,
 * and rebuilds the node from a loaded record. Saving walks the reference volumes and stores each
 * one's list position as its order. Loading gathers the rectangle, lasso and plane records into
 * one list of entries, sorts it by order and then replaces the node's geometry. Volume i and limit
 * box i belong together, so the paired lists must grow in step. The loaded objects go into the
 * working lists and copies of them into the reference lists.
 */
#include "filters/internal/ClipNodeGeometry.h"
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void logLoadWarning(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Warning --> PointClipNode::onLoad(): " + text, true);
}

// A volume with its limit box, held under its order until the entries of the three kinds can be
// sorted together.
struct LoadedEntry {
    int order = 0;
    ClipVolumeEntry entry;
};

// The volume records of one kind with their limit-box records: each record whose order is free
// and in range, and whose limit-box record exists, becomes an entry (the volume made by `load`).
template <typename Record, typename Load>
void collectEntries(const std::vector<Record>& records, const std::vector<MultiPlaneFilterNode>& limitBoxes,
                    const wchar_t* kind, int count, std::set<int>& taken, std::vector<LoadedEntry>& entries,
                    Load load)
{
    // Record k and limit box k belong together by position within their kind, so a skipped record
    // still uses up its k and the later pairs stay matched.
    for (std::size_t k = 0; k < records.size(); ++k) {
        const int order = records[k].order;
        const std::wstring which = std::wstring(kind) + L" volume " + std::to_wstring(k);
        if (order < 0 || order >= count) {
            logLoadWarning(L"expected an order below " + std::to_wstring(count) + L" for the " + which +
                           L", got " + std::to_wstring(order) + L"; the volume is left out");
            continue;
        }
        if (k >= limitBoxes.size()) {
            logLoadWarning(L"expected a limit box for the " + which + L", got " +
                           std::to_wstring(limitBoxes.size()) + L" limit boxes; the volume is left out");
            continue;
        }
        // The order is claimed after the other checks, so a record left out above does not block a
        // later one with the same order. The set is shared by the three kinds: if a rectangle
        // holds order 2, a lasso with order 2 is left out.
        if (!taken.insert(order).second) {
            logLoadWarning(L"expected order " + std::to_wstring(order) + L" once, got it again for the " +
                           which + L"; the volume is left out");
            continue;
        }
        // No check follows, so both raw pointers reach an entry, and onLoad hands them on to the
        // node's lists.
        GeometryVolumeFilter* volume = load(records[k]);
        auto* limitBox = new MultiPlaneFilter();
        limitBox->onLoad(&limitBoxes[k]);
        volume->setLimitBoxPlaneList(limitBox->GetPlanes());
        entries.push_back(LoadedEntry{order, ClipVolumeEntry{volume, limitBox}});
    }
}

} // namespace

void PointClipNode::onSave(CqmpClipNode* element) const
{
    if (element == nullptr) {
        return;
    }
    if (CqmpAllGeometryVolumeFilters* all = element->addAllGeometryVolumeFilters(); all != nullptr) {
        for (std::size_t i = 0; i < m_referenceVolumes.size(); ++i) {
            CqmpGeometryVolumeFilter* volume = all->addGeometryVolumeFilter();
            if (volume == nullptr) {
                break;
            }
            // The position serves as the order, so saved orders run from 0 without gaps, even
            // where loading had closed up empty positions.
            volume->setGeometryVolumeFilterOrder(static_cast<std::int32_t>(i));
            m_referenceVolumes[i]->onSave(volume);
        }
    }
    if (CqmpLimitBoxList* list = element->addLimitBoxList(); list != nullptr) {
        for (const MultiPlaneFilter* limitBox : m_referenceLimitBoxes) {
            limitBox->onSave(list);
        }
    }
    if (CqmpTreeList* trees = element->addTreeList(); trees != nullptr) {
        std::int32_t index = 0;
        for (const std::wstring& id : m_affectedIds) {
            CqmpTree* tree = trees->addTree();
            if (tree == nullptr) {
                break;
            }
            tree->setIndex(index++);
            if (CqmpFileId* fileId = tree->addFileId(); fileId != nullptr) {
                fileId->setValue(id);
            }
        }
    }
    if (CqmpClipOutSide* clipOutside = element->addClipOutSide(); clipOutside != nullptr) {
        clipOutside->setValue(m_clipOutside ? 1 : 0);
    }
}

void PointClipNode::onLoad(const ClipNode* record)
{
    if (record == nullptr) {
        return;
    }
    // Orders are checked against the record's count, but nothing is sized by it: a damaged count
    // cannot make the load allocate.
    const int count = std::max(record->filterCount, 0);
    std::set<int> taken;
    std::vector<LoadedEntry> entries;
    collectEntries(record->rectangleFilters, record->rectangleLimitBoxes, L"rectangle", count, taken, entries,
                   [](const RectangleGeometryVolumeFilterNode& r) {
                       auto* volume = new RectangleSelectFilter();
                       volume->onLoad(&r);
                       return volume;
                   });
    collectEntries(record->lassoFilters, record->lassoLimitBoxes, L"lasso", count, taken, entries,
                   [](const LassoGeometryVolumeFilterNode& r) {
                       auto* volume = new FenceSelectFilter();
                       volume->onLoad(&r);
                       return volume;
                   });
    collectEntries(record->planeFilters, record->planeLimitBoxes, L"plane", count, taken, entries,
                   [](const PlaneGeometryVolumeFilterNode& r) {
                       auto* volume = new PlaneSelectFilter();
                       volume->onLoad(&r);
                       return volume;
                   });
    // With a count of 3 and only orders 0 and 2 read, the warning reports 2 of 3, and the volumes
    // end up at positions 0 and 1.
    if (entries.size() < static_cast<std::size_t>(count)) {
        logLoadWarning(L"expected " + std::to_wstring(count) + L" volumes, got " +
                       std::to_wstring(entries.size()) + L"; the empty positions are closed up");
    }
    // Entries arrive grouped by kind, so the sort restores the sequence across kinds. Orders are
    // unique by now, so no two entries compare equal.
    std::sort(entries.begin(), entries.end(),
              [](const LoadedEntry& a, const LoadedEntry& b) { return a.order < b.order; });

    // The old geometry is released once the new entries are complete and before the lists are
    // filled below. A null record returns earlier and leaves the node as it was.
    releaseGeometry();
    m_clipOutside = record->clipOutside;
    m_affectedIds.insert(record->treeIds.begin(), record->treeIds.end());
    m_transform = QBTransform();
    for (LoadedEntry& loaded : entries) {
        m_volumes.push_back(loaded.entry.volume);
        m_limitBoxes.push_back(loaded.entry.limitBox);
        // Every loaded kind clones into a volume filter of its own kind.
        m_referenceVolumes.push_back(cloneVolumeFilter(*loaded.entry.volume));
        m_referenceLimitBoxes.push_back(new MultiPlaneFilter(*loaded.entry.limitBox));
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
