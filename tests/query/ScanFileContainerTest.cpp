// The scans of a query and the files a caller opened for them.

#include "query/internal/ScanFileContainer.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::ScanFileContainer;
using Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime;
using tessaline::test::LogCapture;

// Stand-ins: the container only stores and hands back the pointers.
const auto* kScanA = reinterpret_cast<const VoxelTreeRunTime*>(0x1000);
// The addresses are distinct so that a mixed-up index shows, and they must never be dereferenced.
const auto* kScanB = reinterpret_cast<const VoxelTreeRunTime*>(0x2000);
auto* const kFileA = reinterpret_cast<QBMemoryMapFile*>(0x3000);
auto* const kFileB = reinterpret_cast<QBMemoryMapFile*>(0x4000);

TEST(ScanFileContainer, KeepsOneCallerFilePerScan)
{
    const std::vector<QBMemoryMapFile*> files = {kFileA, kFileB};
    ScanFileContainer scans({kScanA, kScanB}, &files);
    EXPECT_TRUE(scans.hasFiles());
    EXPECT_EQ(scans.getScans(), (std::vector<const VoxelTreeRunTime*>{kScanA, kScanB}));
    EXPECT_EQ(scans.getFile(1), kFileB);
    // Index 2 is one past the last file: the answer is null, not an access out of bounds.
    EXPECT_EQ(scans.getFile(2), nullptr);

    // The copy is taken before the original is cleared, so finding kFileA in it afterwards shows
    // that it keeps its own list.
    const ScanFileContainer copy(scans);
    scans.clearTempMember();
    EXPECT_FALSE(scans.hasFiles());
    EXPECT_EQ(scans.getScanCount(), 0u);
    EXPECT_EQ(scans.getFile(0), nullptr);
    EXPECT_EQ(copy.getFile(0), kFileA);
}

TEST(ScanFileContainer, WithoutFilesEveryStepOpensItsOwn)
{
    const ScanFileContainer scans({kScanA});
    EXPECT_FALSE(scans.hasFiles());
    EXPECT_EQ(scans.getFile(0), nullptr);
    EXPECT_FALSE(ScanFileContainer().hasFiles());
}

TEST(ScanFileContainer, FileListOfAnotherLengthIsRefused)
{
    // The capture has to exist before the constructor runs, because the message is logged there.
    LogCapture log;
    const std::vector<QBMemoryMapFile*> files = {kFileA};
    const ScanFileContainer scans({kScanA, kScanB}, &files);
    // One file for two scans cannot be paired, so the whole file list is dropped, even the entry
    // for scan 0, while both scans stay.
    EXPECT_FALSE(scans.hasFiles());
    EXPECT_EQ(scans.getFile(0), nullptr);
    EXPECT_EQ(scans.getScanCount(), 2u);
    EXPECT_TRUE(
        log.contains(L"Error --> ScanFileContainer::ScanFileContainer(): expected one file per scan (2), "
                     L"got 1"));
}

} // namespace
