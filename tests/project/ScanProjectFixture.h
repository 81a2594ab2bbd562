#pragma once

// A project of scans written by the independent test writer, for the tests of the memory budget,
// the refinement pass and the loader: each scan is written into a private folder, opened and
// added to the engine state's project. Views with fixed levels stand in for cameras, and working
// sets are built by hand, as culling would build them.

#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekView.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessaline::test {

// A view that wants every volume at one level.
class FixedLevelView : public Marvane::Tessaline::SDK::Engine::ekView {
public:
    explicit FixedLevelView(int level, std::uint16_t reduction = 0) : m_level(level), m_reduction(reduction)
    {
    }
    int calcLOD(const QBVector3T<double>&, double) const override { return m_level; }
    int calcLOD(const QBBox&) const override { return m_level; }
    std::uint16_t getLODReduction() const override { return m_reduction; }

private:
    int m_level;
    std::uint16_t m_reduction;
};

// `containers` cells in a row, each holding `points` points at distinct offsets (point i of a
// cell at key i x an odd constant modulo 2^(3 x bits), a bijection cut into three bit fields), so
// a scan of any size is quick to make. Lidar points carry rising time stamps when asked.
inline ScanFileDescription distinctScan(ScanKind kind, int containers, int points, bool timeStamps = false)
{
    ScanFileDescription description;
    description.kind = kind;
    description.timeStamps = timeStamps;
    const bool lidar = kind == ScanKind::Lidar;
    const int bits = lidar ? 18 : 12;
    const std::uint64_t mask = (1ull << bits) - 1;
    const std::uint64_t keyMask = (1ull << (3 * bits)) - 1;
    std::uint64_t stamp = 1000;
    for (int c = 0; c < containers; ++c) {
        ScanFileContainer cell;
        cell.cellSize = lidar ? 262.144 : 4.096;
        cell.cellMin = {100.0 + cell.cellSize * c, 200.0, 300.0};
        for (int i = 0; i < points; ++i) {
            const std::uint64_t key = (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull +
                                       977 * static_cast<std::uint64_t>(c)) &
                                      keyMask;
            ScanFilePoint p;
            p.x = static_cast<std::uint32_t>(key & mask);
            p.y = static_cast<std::uint32_t>((key >> bits) & mask);
            p.z = static_cast<std::uint32_t>((key >> (2 * bits)) & mask);
            p.red = static_cast<std::uint8_t>(key >> 3);
            p.green = static_cast<std::uint8_t>(key >> 11);
            p.blue = static_cast<std::uint8_t>(key >> 19);
            p.alpha = static_cast<std::uint8_t>(key >> 27);
            p.normalIndex = static_cast<std::uint16_t>(key % 16384);
            p.timeStamp = stamp++;
            cell.points.push_back(p);
        }
        description.containers.push_back(std::move(cell));
    }
    return description;
}

class ScanProject {
public:
    using ScanContainerID = Marvane::Tessaline::SDK::Engine::ScanContainerID;
    using VoxelContainer = Marvane::Tessaline::SDK::Engine::VoxelContainer;
    using VoxelTreeRunTime = Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime;

    Marvane::Tessaline::SDK::Engine::PointCloudProject& project() { return *m_state.getPointCloudProject(); }
    TestEngineState& state() { return m_state; }

    // Writes the scan, opens it and adds it to the project; answers its scan index. Fails the test
    // (and answers -1) when it does not open or is refused.
    int addScan(const ScanFileDescription& description)
    {
        const std::string name = "scan" + std::to_string(m_built.size()) + ".tsl";
        // Each scan gets an identifier of its own, so the project takes it.
        ScanFileDescription described = description;
        described.id[1] = static_cast<char>('A' + m_built.size());
        m_built.push_back(writeScanFile(described, m_dir.file(name)));
        auto scan = std::make_unique<VoxelTreeRunTime>(&m_state);
        if (scan->loadFromMedium(Filesystem::fromNativePath(m_built.back().path)) != 100) {
            ADD_FAILURE() << name << " did not open";
            return -1;
        }
        if (!project().addScan(scan.get())) {
            ADD_FAILURE() << name << " was refused";
            return -1;
        }
        scan.release();
        return static_cast<int>(m_built.size()) - 1;
    }

    VoxelTreeRunTime& scan(int scanIndex) { return *project().getScanAt(scanIndex); }
    // The container at position c of the scan's working list.
    VoxelContainer& container(int scanIndex, int c)
    {
        return *scan(scanIndex).getVoxelContainerList()[static_cast<std::size_t>(c)];
    }
    // What the writer wrote for that container.
    const BuiltContainer& written(int scanIndex, int c)
    {
        return m_built[static_cast<std::size_t>(scanIndex)]
            .containers[static_cast<std::size_t>(container(scanIndex, c).getIndex())];
    }
    const BuiltScanFile& file(int scanIndex) { return m_built[static_cast<std::size_t>(scanIndex)]; }
    int finestLevel(int scanIndex, int c) { return container(scanIndex, c).getLevelCount() - 1; }

    // An entry for the container with one record per level given (one per view).
    static ScanContainerID entry(int scanIndex, int c, const std::vector<int>& levels)
    {
        ScanContainerID id;
        id.scanIndex = scanIndex;
        id.containerIndex = c;
        id.filterResult = 0;
        for (int level : levels) {
            Marvane::Tessaline::SDK::Engine::LodRecord record;
            record.level = static_cast<std::uint8_t>(level);
            id.lods.push_back(record);
        }
        return id;
    }

    // One entry per container of the scan, each wanting its finest level in every one of `views`
    // records.
    std::vector<ScanContainerID> finestEntries(int scanIndex, int views = 1)
    {
        std::vector<ScanContainerID> ids;
        for (int c = 0; c < scan(scanIndex).getAmountOfVoxelContainers(); ++c) {
            ids.push_back(entry(
                scanIndex, c, std::vector<int>(static_cast<std::size_t>(views), finestLevel(scanIndex, c))));
        }
        return ids;
    }

    // Whether the container holds exactly the written points of its loaded level, in stored order
    // (compared by their offsets, so a zero-filled point shows).
    ::testing::AssertionResult holdsWrittenPrefix(int scanIndex, int c)
    {
        VoxelContainer& held = container(scanIndex, c);
        const BuiltContainer& stored = written(scanIndex, c);
        const std::lock_guard<QBMutex> pointLock(held.getPointLock());
        const bool lidar = scan(scanIndex).isLidarData();
        const std::size_t count = lidar ? held.getLidarPoints().size() : held.getTerrestialPoints().size();
        const std::size_t expected = held.getPointsOfLevel(held.getLoadedLevel());
        if (count != expected) {
            return ::testing::AssertionFailure()
                   << "holds " << count << " points, level " << held.getLoadedLevel() << " has " << expected;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const ScanFilePoint& p = stored.storedPoints[i];
            bool same = false;
            if (lidar) {
                const QBVector3T<float> at = held.getLidarPoints()[i].getWorldCoord();
                same = at.x == static_cast<float>(p.x) && at.y == static_cast<float>(p.y) &&
                       at.z == static_cast<float>(p.z);
            } else {
                int x = 0;
                int y = 0;
                int z = 0;
                held.getTerrestialPoints()[i].getWorldCoord(x, y, z);
                same = x == static_cast<int>(p.x) && y == static_cast<int>(p.y) && z == static_cast<int>(p.z);
            }
            if (!same) {
                return ::testing::AssertionFailure() << "point " << i << " is not the written one";
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    TempDir m_dir;
    TestEngineState m_state;
    std::vector<BuiltScanFile> m_built;
};

} // namespace tessaline::test
