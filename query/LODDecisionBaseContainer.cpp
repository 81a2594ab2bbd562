/*
 * Fits a proposed detail level to the range a container can answer, from 0 to its level count
 * minus one.
 */
#include "query/internal/LODDecisionBaseContainer.h"

#include <tessaline/scan/VoxelContainer.h>

#include <utility/QBLog.h>

#include <algorithm>

namespace Marvane::Tessaline::SDK::Engine {

LODDecisionBaseContainer::~LODDecisionBaseContainer() = default;

int LODDecisionBaseContainer::safeLOD(const VoxelContainer* container, int lod)
{
    if (container == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> LODDecisionBaseContainer::safeLOD(): expected a container, got null", true);
        return 0;
    }
    // With 5 levels, -3 gives 0 here and 9 gives min(9, 4) = 4 below.
    if (lod < 0) {
        return 0;
    }
    // A container without levels (never parsed) still answers level 0.
    return std::max(0, std::min(lod, container->getLevelCount() - 1));
}

} // namespace Marvane::Tessaline::SDK::Engine
