// Persistent deletion: the deleted flags of the loaded points written into the scan files and
// cleared again, and the shrink, which rewrites every scan file without its deleted points and
// starts the project again from the new files.
//
// The loader reads the scan files and walks the scans' containers on its own thread, and a
// reload destroys those containers, so every operation that touches a file first waits for a
// running pass (as the scan-list changes do). The host starts passes, and these run on its
// thread, so no new pass begins meanwhile.

#include <tessaline/QBCode.h>
#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBThread.h>

#include <algorithm>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

bool PointCloudProject::hasPersistentDeletedPoints() const
{
    return std::any_of(m_scans.begin(), m_scans.end(), [](const VoxelTreeRunTime* scan) {
        return scan != nullptr && scan->getHasPeristentDeletedPts();
    });
}

void PointCloudProject::closeScanFileStream(const VoxelTreeRunTime& scan) const
{
    if (m_engineState != nullptr) {
        m_engineState->closeFileStream(scan.getId());
    }
}

void PointCloudProject::openScanFileStream(const VoxelTreeRunTime& scan) const
{
    if (m_engineState != nullptr) {
        m_engineState->openFileStream(scan.getId(), scan.getFileName());
    }
}

void PointCloudProject::waitForLoaderViewComplete() const
{
    if (m_engineState == nullptr) {
        return;
    }
    const PointCloudRequests* loader = m_engineState->getPointCloudRequests();
    if (loader == nullptr) {
        return;
    }
    while (loader->IsRunning() && !loader->ViewComplete()) {
        QBThread::sleep(kLoaderWaitSliceMs);
    }
}

void PointCloudProject::updatePersistentDeleteFlags()
{
    waitForLoaderPass();
    for (VoxelTreeRunTime* scan : m_scans) {
        if (scan == nullptr) {
            continue;
        }
        closeScanFileStream(*scan);
        scan->updatePersistentDeleteFlags();
        openScanFileStream(*scan);
    }
}

void PointCloudProject::clearPersistentDeleteFlags()
{
    waitForLoaderPass();
    for (VoxelTreeRunTime* scan : m_scans) {
        if (scan == nullptr) {
            continue;
        }
        closeScanFileStream(*scan);
        scan->clearPersistentDeleteFlags();
        openScanFileStream(*scan);
    }
    // The loaded points carry the old flags: they load again from the cleared files.
    freeAllCache(true);
    markWorldDirty();
}

bool PointCloudProject::shrinkDeletedPoints(bool keepBackup)
{
    ekPointSelectionManager* selections =
        m_engineState != nullptr ? m_engineState->getPointSelectionManager() : nullptr;
    PointDeletionManager* deletion =
        selections != nullptr ? selections->getPointDeleteRegionManager() : nullptr;
    const bool deletionEmpty =
        deletion == nullptr || deletion->getImpOperationTree().getRootNode() == nullptr;
    if (!hasPersistentDeletedPoints() && deletionEmpty) {
        return true;
    }

    waitForLoaderPass();
    for (VoxelTreeRunTime* scan : m_scans) {
        if (scan == nullptr) {
            continue;
        }
        // The rewrite and the reload may change what the scan answers; the stream goes by what
        // it was opened under.
        const std::wstring id = scan->getId();
        const std::wstring path = scan->getFileName();
        if (m_engineState != nullptr) {
            m_engineState->closeFileStream(id);
        }
        bool wholeScanDeleted = false;
        QBCode code = scan->removeDeletedPoints(wholeScanDeleted, keepBackup);
        if (code == QBCodes::NOTHING_TO_REMOVE) {
            if (m_engineState != nullptr) {
                m_engineState->openFileStream(id, path);
            }
            continue;
        }
        if (code != QBCodes::SUCCESS) {
            // The scans before keep their new files; this one's stream stays closed.
            return false;
        }
        // The new file's placement is the one it stores, not a project's.
        scan->setLoadedFromProject(false);
        code = scan->reloadScan();
        if (code != QBCodes::SUCCESS && code != QBCodes::LEGACY_VERSION) {
            return false;
        }
        if (m_engineState != nullptr) {
            m_engineState->openFileStream(id, path);
        }
        // Placed again as addScan places a new scan.
        if (m_geoReference.length() > kGeoReferenceLengthTolerance) {
            scan->setGeoReference(m_geoReference);
            scan->setPosition(scan->getOriginalTranslation() - m_geoReference);
        }
        scan->setAdditionalTransform(m_toGlobalFromWorld);
        scan->updateAll();
    }
    updateProjectBounds();
    waitForLoaderViewComplete();
    freeAllCache(true);
    markWorldDirty();
    // The deleted points no longer exist in any file.
    if (deletion != nullptr) {
        deletion->getImpOperationTree().clear();
    }
    if (selections != nullptr) {
        if (selections->getPointClipManager() != nullptr) {
            selections->getPointClipManager()->applyClipNodeListEffect(*this);
        }
        // The layers and the temporary selection, on the reloaded scans; nothing is deleted now.
        selections->applySelectionEffect(*this, nullptr, nullptr, false);
    }
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
