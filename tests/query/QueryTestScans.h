#pragma once

// Voxel containers for the query tests: free-standing ones with chosen per-level counts (no file
// behind them), and scans written by the independent test writer and opened as a host does.

#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekViewport.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tessaline::test::query {

// A container of no scan whose level k holds cumulative[k] points (non-decreasing), with the
// given cell box. Its level count is cumulative.size().
inline std::unique_ptr<Marvane::Tessaline::SDK::Engine::VoxelContainer>
containerWithLevels(const std::vector<std::uint32_t>& cumulative,
                    const QBBox& cell = QBBox({0, 0, 0}, {1, 1, 1}))
{
    Marvane::Tessaline::SDK::Engine::OctreeLeafSaveData record;
    record.svoBound = cell;
    record.pointsBound = cell;
    record.numLevels = static_cast<std::int32_t>(cumulative.size());
    std::uint32_t previous = 0;
    for (std::size_t level = 0; level < cumulative.size(); ++level) {
        // Leaves only: the cut at level k is every leaf of levels 0 .. k.
        record.leafNodesPerLevel[level] = cumulative[level] - previous;
        previous = cumulative[level];
    }
    record.numPoints = static_cast<std::int32_t>(previous);
    auto container = std::make_unique<Marvane::Tessaline::SDK::Engine::VoxelContainer>(nullptr);
    container->setFileRecord(record, 0, 0, 0, 0);
    return container;
}

// `count` points of a container at distinct offsets spread over a cell of `span` units.
inline std::vector<ScanFilePoint> spreadPoints(int count, std::uint32_t span)
{
    std::vector<ScanFilePoint> points;
    for (int i = 0; i < count; ++i) {
        ScanFilePoint p;
        const auto n = static_cast<std::uint32_t>(i);
        p.x = (n * 7919u) % span;
        p.y = (n * 104729u) % span;
        p.z = n % span;
        points.push_back(p);
    }
    return points;
}

// A host's engine state whose active viewport a test may install.
class ViewportEngineState : public TestEngineState {
public:
    void installViewport(Marvane::Tessaline::SDK::Engine::ekViewport* viewport)
    {
        m_activeViewport = viewport;
    }
};

// A scan file written by the test writer and opened.
class OpenedScan {
public:
    explicit OpenedScan(const ScanFileDescription& description)
    {
        built = writeScanFile(description, dir.file("scan.tsl"));
        scan = std::make_unique<Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime>(&state);
        const auto code = scan->loadFromMedium(Filesystem::fromNativePath(built.path));
        EXPECT_EQ(code, 100) << "the test scan did not open";
    }

    // The container written as description.containers[index].
    const Marvane::Tessaline::SDK::Engine::VoxelContainer* container(int index) const
    {
        return scan->getVoxelOrignalVoxelContainerAt(index);
    }

    // Installs a viewport showing the display type (5 colours by segment: the loaders then read
    // every level from the start).
    void showOnViewport(int displayType)
    {
        viewport = std::make_unique<Marvane::Tessaline::SDK::Engine::ekViewport>(&state, L"view", 0);
        viewport->setPointCloudDisplayType(displayType);
        state.installViewport(viewport.get());
    }

    TempDir dir;
    ViewportEngineState state;
    std::unique_ptr<Marvane::Tessaline::SDK::Engine::ekViewport> viewport;
    BuiltScanFile built;
    std::unique_ptr<Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime> scan;
};

} // namespace tessaline::test::query
