#include "query/internal/GenericDataHandleBase.h"

#include <tessaline/scan/VoxelContainer.h>

#include <algorithm>

namespace Marvane::Tessaline::SDK::Engine {

GenericDataHandleBase::GenericDataHandleBase(const std::vector<const VoxelTreeRunTime*>& scans,
                                             const std::vector<QBMemoryMapFile*>* files,
                                             RequireType requireType, PointSourceType source,
                                             const PointCloudLoadOperator& loadOperator)
    : PointCloudDataOutputInfo(scans, files, requireType, source, loadOperator)
{
}

GenericDataHandleBase::~GenericDataHandleBase() = default;

int GenericDataHandleBase::calcLOD(const VoxelContainer* container) const
{
    if (m_useLevelDecision && m_levelDecision != nullptr) {
        return m_levelDecision->calcLOD(container);
    }
    return std::max(0, container->getLevelCount() - 1);
}

} // namespace Marvane::Tessaline::SDK::Engine
