/*
 * Answers a query capped at an amount by giving each container its own detail level before points
 * are read. The base's container search fills two maps, one for inside and one for intersecting
 * containers, and a calculator built from the amount and the containers of both maps then rates
 * them one by one. The levels go back into the same maps, which the intersection pass and the
 * later base steps work from. The level decision holds a bare pointer to the calculator, so the
 * two are replaced and destroyed in a fixed order.
 */
#include "query/internal/GenericRoughAmountLimitationDataHandle.h"

#include "query/internal/LODCalcContainer.h"
#include <tessaline/query/RoughAmoutLODCalculater.h>

#include <utility/QBLog.h>

#include <limits>

namespace Marvane::Tessaline::SDK::Engine {

GenericRoughAmountLimitationDataHandle::GenericRoughAmountLimitationDataHandle(
    const std::vector<const VoxelTreeRunTime*>& scans, const std::vector<QBMemoryMapFile*>* files,
    unsigned long long amount, const EngineSpatialFilter* spatialFilter,
    const IAttributeFilter* attributeFilter, RequireType requireType, PointSourceType source,
    const PointCloudSegmentFilter* segmentFilter, const PointCloudLoadOperator& loadOperator)
    : GenericDataHandle(scans, files, spatialFilter, attributeFilter, requireType, source, segmentFilter,
                        loadOperator),
      m_amount(amount)
{
    m_useLevelDecision = true;
}

GenericRoughAmountLimitationDataHandle::~GenericRoughAmountLimitationDataHandle()
{
    // The level decision refers to the calculator: it goes first.
    m_levelDecision.reset();
}

void GenericRoughAmountLimitationDataHandle::detectSurvivingVoxelContainersAndComputeLODLevel()
{
    // Fills the two maps read below; their levels are placeholders until the loops at the end
    // overwrite them.
    computeInsideIntersectVoxelList();
    std::vector<const VoxelContainer*> containers;
    containers.reserve(m_insideVoxelWantedLevel.size() + m_intersectVoxelWantedLevel.size());
    for (const auto& [container, level] : m_insideVoxelWantedLevel) {
        containers.push_back(container);
    }
    for (const auto& [container, level] : m_intersectVoxelWantedLevel) {
        containers.push_back(container);
    }
    // The calculator takes its count as an int, so a longer list is logged and cut before the
    // cast.
    if (containers.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        QBLog::getLogFile()->addMessage(
            L"Error --> "
            L"GenericRoughAmountLimitationDataHandle::detectSurvivingVoxelContainersAndComputeLODLevel(): "
            L"expected at most 2147483647 containers, got " +
                std::to_wstring(containers.size()),
            true);
        containers.resize(static_cast<std::size_t>(std::numeric_limits<int>::max()));
    }
    // On a repeated call the old decision still points at the old calculator, which the next
    // assignment destroys, so it is dropped first.
    m_levelDecision.reset();
    m_roughCalculator = std::make_unique<RoughAmoutLODCalculater>(m_amount, containers.data(),
                                                                  static_cast<int>(containers.size()));
    m_levelDecision = std::make_unique<LODCalcContainer>(m_roughCalculator.get());
    // The level is bound by reference, so the assignment writes into the map itself. calcLOD has
    // already clamped it to the levels the container has.
    for (auto& [container, level] : m_insideVoxelWantedLevel) {
        level = m_levelDecision->calcLOD(container);
    }
    for (auto& [container, level] : m_intersectVoxelWantedLevel) {
        level = m_levelDecision->calcLOD(container);
    }
    // Runs after both loops, so that it finds the final levels in the maps.
    computeIntersectVoxelInfo();
}

void GenericRoughAmountLimitationDataHandle::refineTreeLODLevel(unsigned long long scanIndex)
{
    GenericDataHandleBase::refineTreeLODLevel(scanIndex);
}

void GenericRoughAmountLimitationDataHandle::computeTreeMaxPointNumberExpectationList()
{
    // The amount that drove the level choice is used again here, so both steps work from one
    // figure.
    limitToAmount(m_amount);
}

} // namespace Marvane::Tessaline::SDK::Engine
