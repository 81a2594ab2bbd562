/*
 * Keeps a stack of clip nodes inside one multi-filter and ties that stack to loading, saving and
 * cloning. The manager owns the multi-filter and frees it when it is replaced or when the manager
 * is destroyed. The pointer may also be null, so readers fall back to an empty answer and changes
 * do nothing. The point cloud options are stored beside the filter and handed to one that onLoad
 * or setImpMultiFilter puts in place, so they outlive a replacement. Saving walks the filters and
 * writes out those that are clip nodes.
 */
#include "solid/QBSolidBodyManager.h"
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

template <typename Element>
void saveInto(const PointClipManager& manager, Element* element)
{
    if (element == nullptr) {
        return;
    }
    if (CqmpMultiSpatialFilter* filter = element->addMultiSpatialFilter(); filter != nullptr) {
        manager.onSaveInternal(filter);
    }
}

} // namespace

PointClipManager::PointClipManager()
    : m_filter(new EngineMultiSpatialFilter(EngineMultiSpatialFilter::OPERATION_INTERSECT))
{
}

PointClipManager::~PointClipManager()
{
    if (m_filter != nullptr) {
        m_filter->free();
    }
}

PointClipManager* PointClipManager::clone() const
{
    auto* copy = new PointClipManager();
    copy->m_options = m_options;
    EngineMultiSpatialFilter* filter = nullptr;
    if (m_filter != nullptr) {
        // The multi-filter's clone is a multi-filter.
        filter = static_cast<EngineMultiSpatialFilter*>(m_filter->clone());
    }
    // The constructor has already given the copy a filter, which must be freed before the cloned
    // one takes its place. If this manager holds no filter, the copy ends up with none as well.
    copy->m_filter->free();
    copy->m_filter = filter;
    return copy;
}

void PointClipManager::free()
{
    delete this;
}

// Takes over ownership of the filter: it is freed here on the next replacement or by the
// destructor. Null is allowed and leaves the manager without a stack.
void PointClipManager::setImpMultiFilter(EngineMultiSpatialFilter* filter)
{
    // Setting the filter already held must stop here, or the code below would free it and then go
    // on using it.
    if (filter == m_filter) {
        return;
    }
    if (m_filter != nullptr) {
        m_filter->free();
    }
    m_filter = filter;
    if (m_filter != nullptr) {
        m_filter->setPointCloudFilterOptions(m_options);
    }
}

const EngineSpatialFilter* PointClipManager::getImpFilter() const
{
    return m_filter;
}

void PointClipManager::setPointCloudFilterOptions(const QBPointCloudFilterOptions& options)
{
    m_options = options;
    if (m_filter != nullptr) {
        m_filter->setPointCloudFilterOptions(options);
    }
}

const Orvalis::SolidModeling::QBSolidBodyManager& PointClipManager::getSolidBodyManager() const
{
    if (m_filter == nullptr) {
        static const Orvalis::SolidModeling::QBSolidBodyManager noBodies;
        return noBodies;
    }
    return m_filter->getSolidBodyManager();
}

// The filter to test against, with a shared empty intersection standing in for a missing one, so
// callers need no null test. The reference is good only until the filter is replaced.
const EngineSpatialFilter& PointClipManager::stack() const
{
    static const EngineMultiSpatialFilter emptyStack(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    return m_filter != nullptr ? static_cast<const EngineSpatialFilter&>(*m_filter) : emptyStack;
}

void PointClipManager::addClipNode(const PointClipNode& node)
{
    if (m_filter != nullptr) {
        m_filter->addFilter(node);
    }
}

void PointClipManager::popBackClipNode()
{
    if (m_filter != nullptr) {
        m_filter->popBackFilter();
    }
}

void PointClipManager::popAllClipNodes()
{
    if (m_filter != nullptr) {
        m_filter->popAllFilters();
    }
}

// Null when the stack is empty of a filter object, and also when the last filter is of another
// kind than a clip node.
const PointClipNode* PointClipManager::getBackClipNode() const
{
    return m_filter != nullptr ? dynamic_cast<const PointClipNode*>(m_filter->getBackFilter()) : nullptr;
}

bool PointClipManager::isEmpty() const
{
    return m_filter == nullptr || m_filter->isEmpty();
}

// Counts every filter held, whatever its kind, so the number can be larger than the count of nodes
// that onSaveInternal writes.
int PointClipManager::getClipNodeNum() const
{
    return m_filter != nullptr ? static_cast<int>(m_filter->getSize()) : 0;
}

void PointClipManager::onSave(CqmpClipFilters* element) const
{
    saveInto(*this, element);
}

void PointClipManager::onSave(CqmpClipManager* element) const
{
    saveInto(*this, element);
}

void PointClipManager::onSaveInternal(CqmpMultiSpatialFilter* element) const
{
    if (element == nullptr) {
        return;
    }
    if (CqmpOperationFlag* flag = element->addOperationFlag(); flag != nullptr) {
        // Without a filter the operation is still written, as an intersection, which is also what
        // the constructor starts with.
        flag->setValue(m_filter != nullptr ? m_filter->getOperationFlag()
                                           : EngineMultiSpatialFilter::OPERATION_INTERSECT);
    }
    CqmpAllSpatialFilters* all = element->addAllSpatialFilters();
    if (all == nullptr || m_filter == nullptr) {
        return;
    }
    for (auto it = m_filter->iterBegin(); it != m_filter->iterEnd(); ++it) {
        const auto* node = dynamic_cast<const PointClipNode*>(*it);
        if (node == nullptr) {
            continue;
        }
        CqmpClipNode* nodeElement = all->addClipNode();
        if (nodeElement == nullptr) {
            break;
        }
        node->onSave(nodeElement);
    }
}

void PointClipManager::onLoad(const ClipManagerNode* record)
{
    if (record == nullptr) {
        return;
    }
    auto* filter = new EngineMultiSpatialFilter(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    filter->setPointCloudFilterOptions(m_options);
    filter->setOperationFlag(static_cast<EngineMultiSpatialFilter::OperationFlag>(record->operationFlag));
    for (const ClipNode& nodeRecord : record->clipNodes) {
        PointClipNode node;
        node.onLoad(&nodeRecord);
        filter->addFilter(node);
    }
    // The old filter is freed only once the new one is filled, so the nodes of a record replace
    // the former stack rather than add to it. A null record has returned earlier and leaves that
    // stack in place.
    if (m_filter != nullptr) {
        m_filter->free();
    }
    m_filter = filter;
}

void PointClipManager::updateSelectionVolumeByOffset(const QBTransform& offset)
{
    if (m_filter == nullptr) {
        return;
    }
    for (auto it = m_filter->iterBegin(); it != m_filter->iterEnd(); ++it) {
        if (auto* node = dynamic_cast<PointClipNode*>(*it); node != nullptr) {
            node->updateSelectionVolumeByOffset(offset);
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
