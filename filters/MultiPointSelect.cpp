/*
 * Combines an ordered list of point selections into one, where later members add to or cut from
 * what earlier ones left. The filter checks fold the members' answers through union and
 * subtraction, while the point and box tests step a small state machine over the members that hold
 * what is asked, so list order matters in both. The object owns its members, either clones of what
 * it was given or ones built on load, and releases them through free(). Saving numbers members
 * across their kinds, and loading sorts them back by that number. updateVolumes() rebuilds the
 * group's boxes from the members.
 */
#include "filters/internal/FilterLog.h"
#include <tessaline/filters/MultiPointSelect.h>
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/SpatialFilterLogicTool.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/filters/ekSphereSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using Logic = SpatialFilterLogicTool<EngineSpatialFilter>;

// None means no member has started the selection yet, Out means it was started and then cut. They
// are kept apart because the condition for reaching In differs between them.
enum class MemberState { None, In, Out };

// The state rule over the members that hold what is asked, in order.
MemberState nextState(MemberState state, const ekPointSelect& member)
{
    const int type = member.getSelectionType();
    switch (state) {
    case MemberState::None:
        // A cut that comes first has nothing to cut and leaves None. Starting takes type 0
        // together with source 0; a type 0 member with another source is passed over here, yet can
        // still bring back what was cut.
        return type == 0 && member.getSelectionSource() == 0 ? MemberState::In : MemberState::None;
    case MemberState::In:
        return type == 1 ? MemberState::Out : MemberState::In;
    case MemberState::Out:
        // Coming back looks at the type alone. Holding members of types 0, 1, 0, the first with
        // source 0, go In, Out, In.
        return type == 0 ? MemberState::In : MemberState::Out;
    }
    return state;
}

// Folds the members from first to last, with the running result as the left operand. Moving a
// subtracting member in the list can therefore change the answer.
template <typename Test>
EngineSpatialFilter::FilterResult combineMembers(const std::vector<ekPointSelect*>& members, Test test)
{
    // Starting from outside means that an empty list, or one holding nothing but null entries,
    // selects nothing.
    EngineSpatialFilter::FilterResult acc = EngineSpatialFilter::FILTER_OUTSIDE;
    for (const ekPointSelect* member : members) {
        if (member == nullptr) {
            continue;
        }
        const EngineSpatialFilter::FilterResult r = test(*member);
        // Here every type other than 0 subtracts, whereas nextState() cuts on type 1 alone. A new
        // type value has to be considered in both places.
        acc = member->getSelectionType() == 0 ? Logic::unionOp(acc, r) : Logic::subtractOp(acc, r);
    }
    return acc;
}

void logLoad(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Warning --> MultiPointSelect::onLoad(): " + text, true);
}

} // namespace

MultiPointSelect::MultiPointSelect() = default;

MultiPointSelect::MultiPointSelect(QBEngineState* state) : ekPointSelect(state)
{
}

// The type given here is the group's own, which decides how it acts when it is itself a member of
// another group. The constructors that take a pointer and a count use 0.
MultiPointSelect::MultiPointSelect(QBEngineState* state, int type,
                                   const std::vector<ekPointSelect*>& selections)
    : ekPointSelect(state)
{
    setSelectionType(type);
    setSelectionList(selections.data(), selections.size());
}

MultiPointSelect::MultiPointSelect(const ekPointSelect* const* selections, unsigned long long count)
{
    setSelectionType(0);
    setSelectionList(selections, count);
}

MultiPointSelect::MultiPointSelect(QBEngineState* state, const ekPointSelect* const* selections,
                                   unsigned long long count)
    : ekPointSelect(state)
{
    setSelectionType(0);
    setSelectionList(selections, count);
}

// The member pointers must not be shared, or both destructors would free the same objects.
// setSelectionList() fills the new object's list with clones instead.
MultiPointSelect::MultiPointSelect(const MultiPointSelect& other) : ekPointSelect(other)
{
    setSelectionList(other.m_selections.data(), other.m_selections.size());
}

MultiPointSelect::~MultiPointSelect()
{
    releaseMembers();
}

// Members go through their own free() rather than delete here. Emptying the list afterwards lets
// onLoad() fill it again without old pointers left in it.
void MultiPointSelect::releaseMembers()
{
    for (ekPointSelect* member : m_selections) {
        if (member != nullptr) {
            member->free();
        }
    }
    m_selections.clear();
}

// Appends clones and releases nothing, so a second call adds to the members already held. The
// caller keeps ownership of the selections it passes.
void MultiPointSelect::setSelectionList(const ekPointSelect* const* selections, unsigned long long count)
{
    if (selections == nullptr && count > 0) {
        logFilterError(L"MultiPointSelect::setSelectionList(): expected " + std::to_wstring(count) +
                       L" selections, got none");
        // With the count at 0 the loop is skipped, and the steps after it just write back the
        // trees and box already held.
        count = 0;
    }
    m_selections.reserve(m_selections.size() + static_cast<std::size_t>(count));
    // Starting from the trees this object already reports keeps them in the list that is written
    // back after the loop.
    std::vector<ekPointEditCloudSave> trees = getAllPointCloudEditTrees();
    for (unsigned long long i = 0; i < count; ++i) {
        const ekPointSelect* selection = selections[i];
        if (selection == nullptr) {
            logFilterError(L"MultiPointSelect::setSelectionList(): expected a selection at " +
                           std::to_wstring(i) + L", got none");
            continue;
        }
        ekPointSelect* member = selection->clone();
        m_selections.push_back(member);
        // Trees are merged by id and the first one found wins. With ids 3 and 5 held, a member
        // that brings 5 and 8 adds just 8.
        for (const ekPointEditCloudSave& tree : member->getAllPointCloudEditTrees()) {
            const bool known = std::any_of(trees.begin(), trees.end(), [&](const ekPointEditCloudSave& held) {
                return held.id == tree.id;
            });
            if (!known) {
                trees.push_back(tree);
            }
        }
        m_boundingBox.updateBounds(member->getBoundingBox());
    }
    setPointCloudEditTrees(trees);
    // The reference box starts out equal to the bounding box. updateVolumes() later derives it
    // through the inverse world-to-global transform instead.
    m_referenceBoundingBox = m_boundingBox;
}

EngineSpatialFilter::FilterResult MultiPointSelect::checkScan(const QBBox& bounds,
                                                              const VoxelTreeRunTime* scan) const
{
    return combineMembers(m_selections, [&](const ekPointSelect& m) { return m.checkScan(bounds, scan); });
}

EngineSpatialFilter::FilterResult MultiPointSelect::checkVoxelContainer(const QBBox& bounds,
                                                                        const VoxelContainer* container) const
{
    return combineMembers(m_selections,
                          [&](const ekPointSelect& m) { return m.checkVoxelContainer(bounds, container); });
}

EngineSpatialFilter::FilterResult MultiPointSelect::checkPoint(const QBVector3T<double>& point,
                                                               const VoxelContainer* container) const
{
    return combineMembers(m_selections,
                          [&](const ekPointSelect& m) { return m.checkPoint(point, container); });
}

// There is no transformed form of a group: the result is null for every transform, so a caller has
// to test it before use.
EngineSpatialFilter* MultiPointSelect::transformFilter(const QBTransform&) const
{
    return nullptr;
}

MultiPointSelect* MultiPointSelect::clone() const
{
    return new MultiPointSelect(*this);
}

// The object must have been created with new, as clone() does, and no pointer to it may be used
// afterwards.
void MultiPointSelect::free()
{
    delete this;
}

// Answers for the group without asking the members, so true can go together with an empty list
// from getTriangleSelectionVolume().
bool MultiPointSelect::hasTriangleSelectionVolume() const
{
    return true;
}

// Joins the members' volumes in list order, cutting members included. Nothing is subtracted here.
std::vector<ekTriangleSelectionVolume> MultiPointSelect::getTriangleSelectionVolume() const
{
    std::vector<ekTriangleSelectionVolume> volumes;
    for (const ekPointSelect* member : m_selections) {
        if (member != nullptr && member->hasTriangleSelectionVolume()) {
            const std::vector<ekTriangleSelectionVolume> own = member->getTriangleSelectionVolume();
            volumes.insert(volumes.end(), own.begin(), own.end());
        }
    }
    return volumes;
}

// Members that miss the point leave the state alone. A point held by an adding member and then by
// a type 1 member ends Out and gives false; a third, adding member that also holds it turns the
// answer back to true.
bool MultiPointSelect::pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan)
{
    MemberState state = MemberState::None;
    for (ekPointSelect* member : m_selections) {
        if (member != nullptr && member->pointInsideSelection(p, scan)) {
            state = nextState(state, *member);
        }
    }
    return state == MemberState::In;
}

// Asks whether at least one member meets the other selection. Types are not looked at, so a
// cutting member counts too, and true does not say that the combined selection reaches it.
bool MultiPointSelect::intersects(const ekPointSelect* other) const
{
    return std::any_of(m_selections.begin(), m_selections.end(), [&](const ekPointSelect* member) {
        return member != nullptr && member->intersects(other);
    });
}

// As with the overload for selections, one touching member of either type is enough, and an empty
// group gives false.
bool MultiPointSelect::intersects(const QBBox& box) const
{
    return std::any_of(m_selections.begin(), m_selections.end(), [&](const ekPointSelect* member) {
        return member != nullptr && member->intersects(box);
    });
}

// True means the whole box is selected; false covers both outside and undecided. If member 0 holds
// the box and member 1 merely clips a corner, the answer is false whatever member 1's type is,
// because the box is no longer uniform with respect to each member.
bool MultiPointSelect::isBoundDefniteInside(const QBBox& box, const VoxelTreeRunTime* scan)
{
    MemberState state = MemberState::None;
    for (ekPointSelect* member : m_selections) {
        if (member == nullptr) {
            continue;
        }
        if (member->isBoundDefniteInside(box, scan)) {
            state = nextState(state, *member);
        } else if (member->intersects(box)) {
            // Neither holding the box nor missing it: no definite answer.
            return false;
        }
    }
    return state == MemberState::In;
}

void MultiPointSelect::onSave(CqmpImpFilter* element) const
{
    if (element != nullptr) {
        writeSelectionElement(element->addMultiSelection());
    }
}

void MultiPointSelect::writeSelectionElement(CqmpMultiSelection* element) const
{
    if (element == nullptr) {
        return;
    }
    if (CqmpMultiSelectionList* list = element->addMultiSelectionList(); list != nullptr) {
        // One counter runs over all kinds, since the records are kept by kind and would otherwise
        // lose the order between kinds. A rectangle, a sphere and a rectangle get 0, 1 and 2;
        // onLoad() meets them as 0, 2, 1 and sorts them back.
        std::int32_t order = 0;
        // Sets the written member's order; members of no saved kind take no position.
        auto placed = [&order](auto* child) {
            if (child != nullptr) {
                child->setSelectionOrder(order++);
            }
            return child;
        };
        for (const ekPointSelect* member : m_selections) {
            if (member == nullptr) {
                continue;
            }
            if (const auto* rectangle = dynamic_cast<const ekRectanglePointSelect*>(member);
                rectangle != nullptr) {
                rectangle->writeSelectionElement(placed(list->addRectangleSelection()));
            } else if (const auto* lasso = dynamic_cast<const ekLassoPointSelect*>(member);
                       lasso != nullptr) {
                lasso->writeSelectionElement(placed(list->addLassoSelection()));
            } else if (const auto* plane = dynamic_cast<const ekPlaneSelect*>(member); plane != nullptr) {
                plane->writeSelectionElement(placed(list->addPlaneSelection()));
            } else if (const auto* octree = dynamic_cast<const OctreeSelect*>(member); octree != nullptr) {
                octree->writeSelectionElement(placed(list->addOctreeSelection()));
            } else if (const auto* sphere = dynamic_cast<const ekSphereSelect*>(member); sphere != nullptr) {
                sphere->writeSelectionElement(placed(list->addSphereSelection()));
            } else if (const auto* multi = dynamic_cast<const MultiPointSelect*>(member); multi != nullptr) {
                // A nested group writes its own list by the same method, and its members are
                // numbered from 0 again.
                multi->writeSelectionElement(placed(list->addMultiSelection()));
            }
        }
    }
    // Written even when the member list could not be added.
    populateCommonProperties(element->addCommonProperties());
}

// Replaces the current members with those of the record; a null record changes nothing. The
// members' boxes are not merged here, which is left to updateVolumes().
void MultiPointSelect::onLoad(QBEngineState* state, MultiSelectionNode* record)
{
    if (record == nullptr) {
        return;
    }
    ekPointSelect::onLoad(state, record);
    releaseMembers();

    // The orders are checked against the count without sizing anything by it.
    const long long count = std::max(0, record->memberCount);
    std::vector<std::pair<int, ekPointSelect*>> placed;
    std::set<int> taken;
    // Takes over the member: it is either listed in placed or freed, so the loops below must not
    // touch it after the call. The range test comes before the insert, so a refused order is not
    // marked as taken. With two equal orders the first one met stays, in the sequence of kinds
    // used below.
    auto place = [&](ekPointSelect* member, int order, const wchar_t* kind) {
        if (order < 0 || order >= count || !taken.insert(order).second) {
            logLoad(std::wstring(L"expected a free order below ") + std::to_wstring(count) + L" for a " +
                    kind + L" member, got " + std::to_wstring(order) + L"; the member is left out");
            member->free();
            return;
        }
        placed.emplace_back(order, member);
    };
    for (RectangleSelectionNode& r : record->rectangles) {
        auto* member = new ekRectanglePointSelect(state);
        member->onLoad(state, &r);
        place(member, r.selectionOrder, L"rectangle");
    }
    for (LassoSelectionNode& r : record->lassos) {
        auto* member = new ekLassoPointSelect(state);
        member->onLoad(state, &r);
        place(member, r.selectionOrder, L"lasso");
    }
    for (SphereSelectionNode& r : record->spheres) {
        auto* member = new ekSphereSelect(state);
        member->onLoad(state, &r);
        place(member, r.selectionOrder, L"sphere");
    }
    for (PlaneSelectionNode& r : record->planes) {
        auto* member = new ekPlaneSelect(state);
        member->onLoad(state, &r);
        place(member, r.selectionOrder, L"plane");
    }
    for (OctreeSelectionNode& r : record->octrees) {
        auto* member = new OctreeSelect(state);
        member->onLoad(state, &r);
        place(member, r.selectionOrder, L"octree");
    }
    for (MultiSelectionNode& r : record->multiSelections) {
        auto* member = new MultiPointSelect(state);
        member->onLoad(state, &r);
        place(member, r.selectionOrder, L"multi");
    }
    // For a count of 3 with orders 0, 2 and 2, the second 2 is dropped, this message reports 2
    // members instead of 3, and the list ends up with indices 0 and 1.
    if (static_cast<long long>(placed.size()) != count) {
        logLoad(L"expected " + std::to_wstring(count) + L" members, got " + std::to_wstring(placed.size()) +
                L"; the members close up");
    }
    // The records arrive grouped by kind. Sorting by saved order restores the sequence that union,
    // subtraction and nextState() depend on; orders are unique by now, so no ties arise.
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, member] : placed) {
        m_selections.push_back(member);
    }
}

void MultiPointSelect::setLayerIndex(int index)
{
    ekPointSelect::setLayerIndex(index);
    setLayerIndexForAllSelections(index);
}

// Passes the index to the members without changing the group's own, which setLayerIndex() sets
// first.
void MultiPointSelect::setLayerIndexForAllSelections(int index)
{
    for (ekPointSelect* member : m_selections) {
        if (member != nullptr) {
            member->setLayerIndex(index);
        }
    }
}

std::wstring MultiPointSelect::getSelectionName() const
{
    return ekPointSelect::getSelectionName(MultiSelection);
}

// The limit box of one member is enough, and a group without members holds no point.
bool MultiPointSelect::pointInLimitBox(const QBVector3T<float>& p) const
{
    return std::any_of(m_selections.begin(), m_selections.end(), [&](const ekPointSelect* member) {
        return member != nullptr && member->pointInLimitBox(p);
    });
}

// All members are updated before the group's boxes are touched. The first failure ends the call
// with the boxes as they were, though members before it have already been updated.
bool MultiPointSelect::updateVolumes(QBEngineState* state)
{
    for (ekPointSelect* member : m_selections) {
        if (member != nullptr && !member->updateVolumes(state)) {
            return false;
        }
    }
    // Cleared first so that the extents the members had before the update do not linger in the
    // merged box.
    m_boundingBox.clear();
    for (const ekPointSelect* member : m_selections) {
        if (member != nullptr) {
            m_boundingBox.updateBounds(member->getBoundingBox());
        }
    }
    m_referenceBoundingBox = m_boundingBox.getTransformed(getWorldToGlobalTransform().getInverse());
    return true;
}

// Stops at the first member that fails; members before it keep the new offset.
bool MultiPointSelect::updateSelectionVolumesByOffset(const QBTransform& offset)
{
    for (ekPointSelect* member : m_selections) {
        if (member != nullptr && !member->updateSelectionVolumesByOffset(offset)) {
            return false;
        }
    }
    return true;
}

// Reaches the planes listed directly in this group. Planes inside a nested group are not visited.
void MultiPointSelect::updatePlaneSelectThickness(double thickness)
{
    for (ekPointSelect* member : m_selections) {
        if (auto* plane = dynamic_cast<ekPlaneSelect*>(member); plane != nullptr) {
            plane->setPlaneThickness(thickness);
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
