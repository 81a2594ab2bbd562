#pragma once

// The scans of a query, in query order, and optionally one scan file per scan that the caller
// has already opened read-only (not owned). Without such files each output step opens its own.
//
// Not to be confused with the test writer's container description of the same name, which lives
// in the tests' own namespace.

#include <cstddef>
#include <vector>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {

class VoxelTreeRunTime;

class ScanFileContainer {
public:
    ScanFileContainer();
    // The scans, and with `files` one opened file per scan. A file list whose length differs from
    // the scan list cannot be matched to the scans: it is refused with a log line and the scans'
    // files are then opened per step.
    explicit ScanFileContainer(const std::vector<const VoxelTreeRunTime*>& scans,
                               const std::vector<QBMemoryMapFile*>* files = nullptr);
    ScanFileContainer(const ScanFileContainer& other);
    ScanFileContainer& operator=(const ScanFileContainer& other);
    ~ScanFileContainer();

    const std::vector<const VoxelTreeRunTime*>& getScans() const { return m_scans; }
    std::size_t getScanCount() const { return m_scans.size(); }
    bool hasFiles() const { return m_hasFiles; }
    // The caller's file for the scan at `scanIndex`; null without a file list or past its end.
    QBMemoryMapFile* getFile(std::size_t scanIndex) const;

    // Frees both lists (and forgets that files were given).
    void clearTempMember();

protected:
    std::vector<const VoxelTreeRunTime*> m_scans;
    std::vector<QBMemoryMapFile*> m_files;
    bool m_hasFiles = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
