/*
 * Turns a container's bounding box and its scan's scale into a detail level. A supplied calculator
 * decides if there is one, otherwise a distance calculator sized from the whole scan does, and
 * safeLOD then fits either answer to the levels the container has. The supplied calculator is not
 * owned and must outlive this object.
 */
#include "query/internal/LODCalcContainer.h"

#include <tessaline/query/DistLODCalculater.h>
#include <tessaline/query/ILODCalculator.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <utility/QBLog.h>

namespace Marvane::Tessaline::SDK::Engine {

LODCalcContainer::LODCalcContainer(const ILODCalculator* calculator) : m_calculator(calculator)
{
}
// A copy shares the calculator pointer, so the calculator must outlive the copies too.
LODCalcContainer::LODCalcContainer(const LODCalcContainer& other) = default;
LODCalcContainer& LODCalcContainer::operator=(const LODCalcContainer& other) = default;
LODCalcContainer::~LODCalcContainer() = default;

int LODCalcContainer::calcLOD(const VoxelContainer* container) const
{
    // A null container and one without a scan both end up as a null scan here; the log message
    // tells them apart.
    const VoxelTreeRunTime* scan = container != nullptr ? container->getOwner() : nullptr;
    if (scan == nullptr) {
        QBLog::getLogFile()->addMessage(
            std::wstring(L"Error --> LODCalcContainer::calcLOD(): expected a container "
                         L"of a scan, got ") +
                (container == nullptr ? L"null" : L"one without a scan"),
            true);
        return 0;
    }
    // The scan's scale alone: the box stays in the scan's local frame, only its size counts.
    const QBTransform scaleOnly(QBRotationMatrix::scaling(scan->getScale()));
    const QBBox& box = container->getSVOBound();
    int lod = 0;
    if (m_calculator != nullptr) {
        lod = m_calculator->calcLOD(box.getMin(), box.getMax(), scaleOnly);
    } else {
        const QBBox& bounds = scan->getSvoBounds();
        // The default distance is the diagonal of the scan's bounds over the divisor: bounds of 3
        // by 4 by 12 have a diagonal of 13.
        const DistLODCalculater byDefault((bounds.getMax() - bounds.getMin()).length() /
                                          kDefaultDistanceDivisor);
        lod = byDefault.calcLOD(box.getMin(), box.getMax(), scaleOnly);
    }
    return safeLOD(container, lod);
}

} // namespace Marvane::Tessaline::SDK::Engine
