/*
 * Holds the scans of a query and, when given, one memory-mapped file per scan, matched by
 * position: file i belongs to scan i. The constructor either takes the whole file list or none of
 * it, and getFile answers from that list by scan index. Only pointers are stored, so neither
 * copying nor destroying a container touches the scans or files.
 */
#include "query/internal/ScanFileContainer.h"

#include <utility/QBLog.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

ScanFileContainer::ScanFileContainer() = default;

ScanFileContainer::ScanFileContainer(const std::vector<const VoxelTreeRunTime*>& scans,
                                     const std::vector<QBMemoryMapFile*>* files)
    : m_scans(scans)
{
    if (files == nullptr) {
        return;
    }
    // On a mismatch the scans are kept but no file is, so getFile returns null for every index.
    if (files->size() != scans.size()) {
        QBLog::getLogFile()->addMessage(
            L"Error --> ScanFileContainer::ScanFileContainer(): expected one file per "
            L"scan (" +
                std::to_wstring(scans.size()) + L"), got " + std::to_wstring(files->size()),
            true);
        return;
    }
    m_files = *files;
    m_hasFiles = true;
}

ScanFileContainer::ScanFileContainer(const ScanFileContainer& other) = default;
ScanFileContainer& ScanFileContainer::operator=(const ScanFileContainer& other) = default;
ScanFileContainer::~ScanFileContainer() = default;

QBMemoryMapFile* ScanFileContainer::getFile(std::size_t scanIndex) const
{
    return m_hasFiles && scanIndex < m_files.size() ? m_files[scanIndex] : nullptr;
}

void ScanFileContainer::clearTempMember()
{
    // Swapping with empty lists releases their storage, as clear alone would not.
    std::vector<const VoxelTreeRunTime*>().swap(m_scans);
    std::vector<QBMemoryMapFile*>().swap(m_files);
    m_hasFiles = false;
}

} // namespace Marvane::Tessaline::SDK::Engine
