/*
 * Combines a list of owned filter clones into one filter that lets through only what every filter
 * lets through. Without solid body mode, each query goes to the filters in turn and their answers
 * are merged. In solid body mode a query is answered from a body kept per scan, built from the
 * PointClipNode entries of the list. The bodies live in m_solid, which each change to the list
 * marks out of date, and body queries call updateSolidBody before they look a scan up.
 */
#include "filters/internal/FilterLogic.h"
#include "filters/internal/SolidBodyState.h"
#include "solid/QBSolidBodyImpl.h"
#include <tessaline/core/QBPointCloudFilterOptions.h>
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/GeometryVolumeFilter.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>

#include <algorithm>

namespace Marvane::Tessaline::SDK::Engine {

using Orvalis::SolidModeling::QBSolidBody;
using Orvalis::SolidModeling::QBSolidBodyManager;

namespace {

// The volume's body within its limit box. A node's current volumes need not carry their limit
// box's planes (only moved ones do), and a plane volume has no body without them: such a volume
// is asked through a copy that carries them.
QBSolidBody volumeBody(const GeometryVolumeFilter& volume, const MultiPlaneFilter* limitBox)
{
    const std::vector<QBPlane> planes = limitBox != nullptr ? limitBox->GetPlanes() : std::vector<QBPlane>();
    // An empty plane list leaves nothing to cut to, and an equal one means the volume already
    // carries these planes, so both cases use its own body and spare a clone.
    if (planes.empty() || volume.getLimitBoxPlaneList() == planes) {
        return volume.getSolidBody();
    }
    AQBSpatialFilter* copy = volume.clone();
    auto* bounded = dynamic_cast<GeometryVolumeFilter*>(copy);
    if (bounded == nullptr) {
        if (copy != nullptr) {
            copy->free();
        }
        return QBSolidBody();
    }
    bounded->setLimitBoxPlaneList(planes);
    // The result is held by value because freeing the copy destroys the body that getSolidBody
    // refers to.
    QBSolidBody body = bounded->getSolidBody();
    copy->free();
    return body;
}

} // namespace

EngineMultiSpatialFilter::EngineMultiSpatialFilter(OperationFlag flag)
    : m_operationFlag(flag), m_solid(std::make_unique<SolidBodyState>())
{
}

EngineMultiSpatialFilter::~EngineMultiSpatialFilter()
{
    // The list holds clones that must be released through free(), which destroying a vector of
    // pointers would not do. m_solid is still alive here, as popAllFilters needs, because members
    // are destroyed after this body ends.
    popAllFilters();
}

// Asks the filters in list order and keeps the strictest answer. An outside ends the walk at once,
// while a partial has to go on because a later filter may still refuse: inside, partial, outside
// gives outside, and inside, partial, inside gives partial. An empty list gives inside.
template <typename Test>
EngineSpatialFilter::FilterResult EngineMultiSpatialFilter::checkEach(Test test) const
{
    bool partial = false;
    for (const EngineSpatialFilter* filter : m_filters) {
        const FilterResult answer = test(*filter);
        if (answer == FILTER_OUTSIDE) {
            return FILTER_OUTSIDE;
        }
        partial = partial || answer == FILTER_PARTIAL;
    }
    return partial ? FILTER_PARTIAL : FILTER_INSIDE;
}

// A missing body and a body without faces get opposite answers, so the two checks cannot be
// merged. A null scan is treated like one without a body and gives inside.
EngineSpatialFilter::FilterResult
EngineMultiSpatialFilter::checkBoxWithBodies(const QBBox& bounds, const VoxelTreeRunTime* scan) const
{
    updateSolidBody();
    const QBSolidBody* body = scan != nullptr ? m_solid->find(scan->getId()) : nullptr;
    if (body == nullptr) {
        // No clip node affects the scan.
        return FILTER_INSIDE;
    }
    // The clip nodes left the scan nothing.
    return body->getImpl().hasFaces() ? SolidBodyState::boxAnswer(*body, bounds) : FILTER_OUTSIDE;
}

EngineSpatialFilter::FilterResult EngineMultiSpatialFilter::checkScan(const QBBox& bounds,
                                                                      const VoxelTreeRunTime* scan) const
{
    if (m_useSolidBody) {
        return checkBoxWithBodies(bounds, scan);
    }
    return checkEach([&](const EngineSpatialFilter& filter) { return filter.checkScan(bounds, scan); });
}

EngineSpatialFilter::FilterResult
EngineMultiSpatialFilter::checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const
{
    if (m_useSolidBody) {
        return checkBoxWithBodies(bounds, container != nullptr ? container->getOwner() : nullptr);
    }
    return checkEach(
        [&](const EngineSpatialFilter& filter) { return filter.checkVoxelContainer(bounds, container); });
}

EngineSpatialFilter::FilterResult EngineMultiSpatialFilter::checkPoint(const QBVector3T<double>& point,
                                                                       const VoxelContainer* container) const
{
    // Without a container the scan is unknown and no body can be chosen, so even in solid body
    // mode such a point goes to the filters themselves.
    if (m_useSolidBody && container != nullptr) {
        updateSolidBody();
        const VoxelTreeRunTime* scan = container->getOwner();
        const QBSolidBody* body = scan != nullptr ? m_solid->find(scan->getId()) : nullptr;
        if (body == nullptr) {
            return FILTER_INSIDE;
        }
        return body->getImpl().hasFaces() ? SolidBodyState::pointAnswer(*body, point) : FILTER_OUTSIDE;
    }
    return checkEach([&](const EngineSpatialFilter& filter) { return filter.checkPoint(point, container); });
}

bool EngineMultiSpatialFilter::isCheckPointListOptimized() const
{
    return true;
}

void EngineMultiSpatialFilter::checkPointList(const QBVector3T<double>* points, unsigned int count,
                                              FilterResult* result, const QBBox& bounds,
                                              const VoxelContainer* container) const
{
    if (count == 0 || points == nullptr || result == nullptr) {
        return;
    }
    if (m_useSolidBody && container != nullptr) {
        for (unsigned int i = 0; i < count; ++i) {
            result[i] = checkPoint(points[i], container);
        }
        return;
    }
    // Working in blocks keeps the answers buffer at a fixed size on the stack, whatever the count.
    // A count of 600 runs as blocks of 256, 256 and 88.
    constexpr unsigned int kBlock = 256;
    FilterResult answers[kBlock];
    for (unsigned int start = 0; start < count; start += kBlock) {
        const unsigned int n = std::min(kBlock, count - start);
        const QBVector3T<double>* block = points + start;
        FilterResult* combined = result + start;
        for (unsigned int i = 0; i < n; ++i) {
            combined[i] = FILTER_INSIDE;
        }
        for (const EngineSpatialFilter* filter : m_filters) {
            // A point outside stays outside: once every point is, the later filters are not asked.
            bool open = false;
            for (unsigned int i = 0; i < n; ++i) {
                open |= combined[i] != FILTER_OUTSIDE;
            }
            if (!open) {
                break;
            }
            // Either branch must fill the first n answers, since the buffer still holds the
            // previous filter's values. bounds is the box given for the full list, not one fitted
            // to this block.
            if (filter->isCheckPointListOptimized()) {
                filter->checkPointList(block, n, answers, bounds, container);
            } else {
                for (unsigned int i = 0; i < n; ++i) {
                    answers[i] = filter->checkPoint(block[i], container);
                }
            }
            for (unsigned int i = 0; i < n; ++i) {
                combined[i] =
                    static_cast<FilterResult>(filterrules::intersectAnswers(combined[i], answers[i]));
            }
        }
    }
}

EngineSpatialFilter* EngineMultiSpatialFilter::transformFilter(const QBTransform& /*transform*/) const
{
    return nullptr;
}

// The filters are cloned one by one, so each object owns and frees its own list. A filter whose
// clone is null is left out, as in addFilter. The solid state is copied along with the modes.
EngineSpatialFilter* EngineMultiSpatialFilter::clone() const
{
    auto* copy = new EngineMultiSpatialFilter(m_operationFlag);
    for (const EngineSpatialFilter* filter : m_filters) {
        if (EngineSpatialFilter* filterCopy = filter->clone(); filterCopy != nullptr) {
            copy->m_filters.push_back(filterCopy);
        }
    }
    copy->m_solidBodyMode = m_solidBodyMode;
    copy->m_solid = std::make_unique<SolidBodyState>(*m_solid);
    copy->m_useSolidBody = m_useSolidBody;
    copy->m_optionsMode = m_optionsMode;
    return copy;
}

void EngineMultiSpatialFilter::free()
{
    delete this;
}

void EngineMultiSpatialFilter::addFilter(const EngineSpatialFilter& filter)
{
    // A filter whose clone fails (an implementation answering null) adds nothing: the list never
    // holds a null entry.
    if (EngineSpatialFilter* copy = filter.clone(); copy != nullptr) {
        m_filters.push_back(copy);
    }
    // The rebuild is left to updateSolidBody, so adding ten filters in a row does not build the
    // bodies ten times.
    m_solid->markOutOfDate();
}

void EngineMultiSpatialFilter::popBackFilter()
{
    if (!m_filters.empty()) {
        m_filters.back()->free();
        m_filters.pop_back();
    }
    m_solid->markOutOfDate();
}

void EngineMultiSpatialFilter::popAllFilters()
{
    for (EngineSpatialFilter* filter : m_filters) {
        filter->free();
    }
    m_filters.clear();
    m_solid->markOutOfDate();
}

EngineSpatialFilter* EngineMultiSpatialFilter::getBackFilter() const
{
    return m_filters.empty() ? nullptr : m_filters.back();
}

// Picks between the two ways of answering. Turning the mode off clears m_useSolidBody but keeps
// the bodies and the last solid body mode; a mode not listed here is recorded in m_optionsMode and
// changes nothing else.
void EngineMultiSpatialFilter::setPointCloudFilterOptions(const QBPointCloudFilterOptions& options)
{
    m_optionsMode = options.getMode();
    switch (options.getMode()) {
    case QBPointCloudFilterOptions::MODE_OFF:
        m_useSolidBody = false;
        break;
    case QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT:
        m_useSolidBody = true;
        m_solidBodyMode = SOLID_BODY_EXACT;
        m_solid->getStore().applyContainmentMode(QBSolidBody::Impl::kExactContainment);
        break;
    case QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED:
        m_useSolidBody = true;
        m_solidBodyMode = SOLID_BODY_ACCELERATED;
        // Bodies already built get their acceleration structure now, before any test runs.
        m_solid->getStore().applyContainmentMode(QBSolidBody::Impl::kAcceleratedContainment);
        break;
    default:
        break;
    }
}

bool EngineMultiSpatialFilter::solidBodiesNeedUpdate() const
{
    return m_solid->isOutOfDate();
}

const QBSolidBodyManager& EngineMultiSpatialFilter::getSolidBodyManager() const
{
    updateSolidBody();
    return m_solid->getStore();
}

void EngineMultiSpatialFilter::updateSolidBody() const
{
    m_solid->bringUpToDate([this](QBSolidBodyManager& store) { rebuildSolidBodies(store); },
                           L"EngineMultiSpatialFilter::updateSolidBody()");
}

std::uint64_t EngineMultiSpatialFilter::getSolidBodyRebuildCount() const
{
    return m_solid->getRebuildCount();
}

void EngineMultiSpatialFilter::rebuildSolidBodies(QBSolidBodyManager& store) const
{
    // Only PointClipNode entries shape the bodies. Other filters in the list are passed over, so
    // they have no say in queries answered from bodies.
    for (const EngineSpatialFilter* filter : m_filters) {
        const auto* node = dynamic_cast<const PointClipNode*>(filter);
        if (node == nullptr) {
            continue;
        }
        // The node's region: added volumes united, cut-out volumes taken away, in order; each
        // volume cut to its limit box.
        QBSolidBody region;
        auto limitBox = node->limitBoxBegin();
        // Volumes and limit boxes are walked in step, box n belonging to volume n. The order of
        // the volumes matters: adding A, cutting B and then adding B gives A with B, while adding
        // A, adding B and then cutting B gives A without B.
        for (auto it = node->geoVolBegin(); it != node->geoVolEnd(); ++it, ++limitBox) {
            const GeometryVolumeFilter* volume = *it;
            if (volume == nullptr || !volume->hasSolidBody() || limitBox == node->limitBoxEnd()) {
                continue;
            }
            QBSolidBody term = volumeBody(*volume, *limitBox);
            if (volume->getVolumeType() == GeometryVolumeFilter::GEO_VOLUME_ADD) {
                region.getImpl().unite(term.getImpl());
            } else {
                region.getImpl().subtract(term.getImpl());
            }
        }
        const std::vector<QBString> scans = node->getAffectedFiles();
        if (scans.empty()) {
            continue;
        }
        // Clipping outside keeps what lies in the region, so the scans are intersected with it;
        // otherwise the region is taken out of them.
        store.combineWithBody(scans, region,
                              node->isClipOutside() ? QBSolidBodyManager::kIntersect
                                                    : QBSolidBodyManager::kSubtract);
    }
    // Called once after the last node, so that it works on the finished bodies and not on each
    // intermediate one.
    store.updateAccelerationStructures();
}

} // namespace Marvane::Tessaline::SDK::Engine
