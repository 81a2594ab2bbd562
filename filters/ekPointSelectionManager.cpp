#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

namespace Marvane::Tessaline::SDK::Engine {

ekPointSelectionManager::ekPointSelectionManager(QBEngineState* engineState)
    : m_engineState(engineState), m_clipManager(std::make_unique<PointClipManager>()),
      m_tempSelection(std::make_unique<PointTempSelectionManger>()),
      m_regionManager(std::make_unique<PointRegionManager>()),
      m_deletion(std::make_unique<PointDeletionManager>())
{
    if (m_engineState != nullptr) {
        m_clipManager->setPointCloudFilterOptions(m_engineState->getPointCloudFilterOptions());
    }
}

void ekPointSelectionManager::setPointCloudFilterOptions(const QBPointCloudFilterOptions& options)
{
    if (m_clipManager != nullptr) {
        m_clipManager->setPointCloudFilterOptions(options);
    }
}

ekPointSelectionManager::~ekPointSelectionManager() = default;

void ekPointSelectionManager::refineSelectionEffectOnVoxelContainer(VoxelContainer* container,
                                                                    unsigned long long /*first*/) const
{
    // The trees are not read yet (see the header): every tree counts as empty, and an empty tree
    // answers "outside" for every box. So no container
    // straddles a region, and the point passes that would start at `first` never run: a
    // container whose word is not uniform gets the uniform "outside" answer.
    if (container == nullptr || container->isClipFlag(CLIP_FLAG_CLIPPED)) {
        return;
    }
    const VoxelTreeRunTime* scan = container->getOwner();

    // Temporary selection: a uniform state of the container or of its scan already speaks for the
    // new points.
    const bool scanTempUniform = scan != nullptr && scan->isInTempSelectionFlagValid();
    if (!container->isInTempSelectionFlagValid() && !scanTempUniform) {
        container->setIsInTempSelection(false);
    }

    // Regions (layers and deletion): likewise, a uniform region above the points is left alone;
    // otherwise the deletion and every layer answer "outside" and the container is unassigned.
    if (!container->isInheritRegionFlagValid()) {
        container->setRegionIndex(0);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
