// The checks a host runs on scan files: the header rule alone (checkFileFormat), and the
// checksums of the header and of every chunk (checkPointCloudFile).

#include "scan/ScanFileRules.h"
#include "scan/internal/DummyEngineState.h"
#include "scan/internal/FileRangeChecksum.h"
#include <tessaline/scan/QBChecksum.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <utility/StandardError.h>

#include <memory>
#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

bool usable(QBCode code)
{
    return code == QBCodes::SUCCESS || code == QBCodes::LEGACY_VERSION;
}

// The check's messages go to standard error as UTF-8, never to the shared log.
void reportToStandardError(const std::wstring& text)
{
    StandardError::writeWide(text);
}

} // namespace

QBCode VoxelTreeRunTime::checkFileFormat(const std::wstring& path) const
{
    try {
        const auto header = std::make_unique<OctreeFileHeader>();
        return readScanFileHeader(path, *header, nullptr);
    } catch (const std::bad_alloc&) {
        return QBCodes::NOT_A_SCAN;
    }
}

bool VoxelTreeRunTime::checkPointCloudFile(const std::wstring& path,
                                           std::vector<std::pair<int, unsigned int>>& checksums)
{
    checksums.clear();
    try {
        // Both live only for this call, on every path out of it.
        const auto state = std::make_unique<DummyEngineState>();
        const auto scan = std::make_unique<VoxelTreeRunTime>(state.get());
        std::uint32_t headerChecksum = 0;
        if (!usable(scan->readFileHeader(path, &headerChecksum))) {
            reportToStandardError(L"Error: couldn't parse header for |" + path + L"|\n");
            return false;
        }
        // Room for every pair up front, so a pair once computed is never lost to an allocation.
        checksums.reserve(scan->m_chunks.size() + 1);
        checksums.emplace_back(-1, headerChecksum);

        QBMemoryMapFile file{QBString(path)};
        if (!file.createFileHandleOnlyRead()) {
            reportToStandardError(L"Error: can't open |" + path + L"| to read chunks!\n");
            return false;
        }
        const long long fileSize = file.getFileSize();
        const std::uint64_t size = fileSize < 0 ? 0 : static_cast<std::uint64_t>(fileSize);
        for (const OctreeFileChunk& chunk : scan->m_chunks) {
            // Every chunk over its table size from its offset, chunk 13 too (its leading count
            // stays out), as hosts recorded the values. An entry that runs past the end of the
            // file is a failed read, found before anything is allocated for it.
            QBChecksum sink;
            const bool withinFile = chunk.offset <= size && chunk.size <= size - chunk.offset;
            if (!withinFile || !FileRangeChecksum::update(file, chunk.offset, chunk.size, sink)) {
                reportToStandardError(L"Error reading |" + path + L"| at chunk " + std::to_wstring(chunk.id) +
                                      L".\n");
                return false;
            }
            checksums.emplace_back(static_cast<int>(chunk.id), sink.getChecksum());
        }
        return true;
    } catch (const std::bad_alloc&) {
        // The engine state, the scan, the header or the list could not be made: nothing was
        // checksummed.
        reportToStandardError(L"Error: couldn't parse header for |" + path + L"|\n");
        return false;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
