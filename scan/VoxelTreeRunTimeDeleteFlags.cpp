// The scan's persistent-deletion operations: the delete bits of every container written into the
// scan file, or cleared again, through one read-write handle of the file.

#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void logUnopenedFile(const wchar_t* method, const std::wstring& path)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> VoxelTreeRunTime::") + method +
                                        L"(): expected the scan file " + path +
                                        L" to open for reading and writing, got a failure",
                                    true);
}

} // namespace

void VoxelTreeRunTime::resetTraversal()
{
    m_traversalContainerCursor = 0;
    m_traversalPointCursor = 0;
}

void VoxelTreeRunTime::updatePersistentDeleteFlags()
{
    QBMemoryMapFile file{QBString(m_fileName)};
    if (!file.createFileHandle(false)) {
        logUnopenedFile(L"updatePersistentDeleteFlags", m_fileName);
        resetTraversal();
        return;
    }
    for (VoxelContainer* container : m_containers) {
        container->updatePersistentDeleteFlags(&file);
    }
}

void VoxelTreeRunTime::clearPersistentDeleteFlags()
{
    QBMemoryMapFile file{QBString(m_fileName)};
    if (!file.createFileHandle(false)) {
        logUnopenedFile(L"clearPersistentDeleteFlags", m_fileName);
        resetTraversal();
        return;
    }
    for (VoxelContainer* container : m_containers) {
        container->clearPersistentDeleteFlags(&file);
    }
    // Each container that cleared its bits cleared the scan's flag too; one that could not keeps
    // the scan's flag up.
    if (std::any_of(m_containers.begin(), m_containers.end(),
                    [](const VoxelContainer* c) { return c->getHasPeristentDeletedPts(); })) {
        m_hasPersistentDeletedPoints = true;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
