// The point owner search over containers loaded from files of the independent scan writer: the
// distance rule, the boxes that skip scans and containers, terrestrial and lidar positions under
// a moved and turned scan, and the scan index of a given list. The concurrency case searches while
// a loader pass appends levels to the same containers.

#include "project/ScanProjectFixture.h"
#include <tessaline/project/PointBelongerDectecter.h>
#include <tessaline/project/PointCloudRequests.h>

#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Owner = PointBelongerDectecter::PointBelonger;

// Points 0.5 apart on a diagonal of the cell (offsets in units of 0.001).
ScanFileContainer spacedContainer(std::array<double, 3> cellMin, double cellSize, int points)
{
    ScanFileContainer cell;
    cell.cellMin = cellMin;
    cell.cellSize = cellSize;
    for (int i = 0; i < points; ++i) {
        ScanFilePoint p;
        p.x = static_cast<std::uint32_t>(100 + 500 * i);
        p.y = static_cast<std::uint32_t>(200 + 500 * i);
        p.z = static_cast<std::uint32_t>(300 + 250 * i);
        cell.points.push_back(p);
    }
    return cell;
}

ScanFileDescription movedScan(ScanKind kind)
{
    ScanFileDescription description;
    description.kind = kind;
    const double size = kind == ScanKind::Lidar ? 262.144 : 4.096;
    description.containers.push_back(spacedContainer({1.0, 2.0, 3.0}, size, 6));
    description.containers.push_back(spacedContainer({1.0 + size, 2.0, 3.0}, size, 6));
    description.translation = {10.0, -20.0, 5.0};
    description.rotation = {0.0, 0.0, 30.0};
    return description;
}

// A project holding one written scan, with what was written.
class OwnerScene {
public:
    explicit OwnerScene(const ScanFileDescription& description) : m_cells(description.containers)
    {
        m_scan = m_project.addScan(description);
    }

    ScanProject& project() { return m_project; }
    QBEngineState* state() { return &m_project.state(); }
    int scanIndex() const { return m_scan; }
    VoxelTreeRunTime& scan() { return m_project.scan(m_scan); }
    VoxelContainer& container(int c) { return m_project.container(m_scan, c); }

    void load(int c)
    {
        if (scan().isLidarData()) {
            container(c).loadLidarLODInternal(31, nullptr, true);
        } else {
            container(c).loadTerrestialLODInternal(31, nullptr, true);
        }
    }

    // The world position of written point k of the container, placed independently of the
    // engine's decoding: cell minimum + 0.001 x offset in the scan's frame, then the scan's
    // transform.
    QBVector3T<double> writtenWorld(int c, int k)
    {
        const ScanFilePoint& p = written(c, k);
        const ScanFileContainer& cell = m_cells.at(static_cast<std::size_t>(container(c).getIndex()));
        const QBVector3T<double> local(cell.cellMin[0] + 0.001 * p.x, cell.cellMin[1] + 0.001 * p.y,
                                       cell.cellMin[2] + 0.001 * p.z);
        return scan().getTransform() * local;
    }

    // The buffer position of written point k (the writer shuffles the stored order).
    int bufferIndexOf(int c, int k)
    {
        const ScanFilePoint& p = written(c, k);
        VoxelContainer& held = container(c);
        if (scan().isLidarData()) {
            for (std::size_t j = 0; j < held.getLidarPoints().size(); ++j) {
                const QBVector3T<float> at = held.getLidarPoints()[j].getWorldCoord();
                if (at.x == static_cast<float>(p.x) && at.y == static_cast<float>(p.y) &&
                    at.z == static_cast<float>(p.z)) {
                    return static_cast<int>(j);
                }
            }
            return -1;
        }
        for (std::size_t j = 0; j < held.getTerrestialPoints().size(); ++j) {
            int x = 0;
            int y = 0;
            int z = 0;
            held.getTerrestialPoints()[j].getWorldCoord(x, y, z);
            if (x == static_cast<int>(p.x) && y == static_cast<int>(p.y) && z == static_cast<int>(p.z)) {
                return static_cast<int>(j);
            }
        }
        return -1;
    }

private:
    const ScanFilePoint& written(int c, int k)
    {
        return m_cells.at(static_cast<std::size_t>(container(c).getIndex()))
            .points.at(static_cast<std::size_t>(k));
    }

    ScanProject m_project;
    std::vector<ScanFileContainer> m_cells;
    int m_scan = -1;
};

TEST(PointBelongerDectecter, NearestLoadedPointOwnsAPointCloseEnough)
{
    struct Case {
        ScanKind kind;
        double distance;
        QBCode expected;
    };
    for (const Case& c : {Case{ScanKind::Terrestrial, 0.03, 1}, Case{ScanKind::Terrestrial, 0.04, 0},
                          Case{ScanKind::Lidar, 0.03, 1}, Case{ScanKind::Lidar, 0.04, 0}}) {
        OwnerScene scene(movedScan(c.kind));
        ASSERT_EQ(scene.scanIndex(), 0);
        scene.load(0);
        scene.load(1);
        for (int container = 0; container < 2; ++container) {
            // Off the point along a direction that is not an axis of the scan.
            const QBVector3T<double> query =
                scene.writtenWorld(container, 3) + QBVector3T<double>(0.6, 0.0, 0.8) * c.distance;
            Owner owner;
            EXPECT_EQ(PointBelongerDectecter::detectThePointBlonger(query, scene.state(), owner), c.expected)
                << c.distance;
            EXPECT_EQ(owner.scanIndex, 0);
            EXPECT_EQ(owner.scan, &scene.scan());
            EXPECT_EQ(owner.container, &scene.container(container));
            EXPECT_EQ(owner.pointIndex, scene.bufferIndexOf(container, 3));
        }
    }
}

TEST(PointBelongerDectecter, PointsOutsideEveryBoxOrInUnloadedContainersLeaveTheOwnerUntouched)
{
    OwnerScene scene(movedScan(ScanKind::Terrestrial));
    scene.load(0);
    const Owner untouched{42, nullptr, nullptr, 43};
    // Far from every scan box.
    Owner owner = untouched;
    EXPECT_EQ(PointBelongerDectecter::detectThePointBlonger(QBVector3T<double>(1000.0, 0.0, 0.0),
                                                            scene.state(), owner),
              0);
    EXPECT_EQ(owner.scanIndex, 42);
    EXPECT_EQ(owner.pointIndex, 43);
    // On a written point of the container that holds nothing.
    EXPECT_EQ(PointBelongerDectecter::detectThePointBlonger(scene.writtenWorld(1, 4), scene.state(), owner),
              0);
    EXPECT_EQ(owner.scanIndex, 42);
    EXPECT_EQ(owner.container, nullptr);
    // No engine state.
    EXPECT_EQ(PointBelongerDectecter::detectThePointBlonger(scene.writtenWorld(0, 4), nullptr, owner), 0);
    EXPECT_EQ(owner.scanIndex, 42);
}

TEST(PointBelongerDectecter, TheScanIndexIsThePositionInTheGivenList)
{
    OwnerScene scene(movedScan(ScanKind::Lidar));
    scene.load(0);
    scene.load(1);
    Owner owner;
    EXPECT_EQ(PointBelongerDectecter::detectThePointBlonger(scene.writtenWorld(1, 5),
                                                            {nullptr, nullptr, &scene.scan()}, owner),
              1);
    EXPECT_EQ(owner.scanIndex, 2);
    EXPECT_EQ(owner.container, &scene.container(1));
    EXPECT_EQ(owner.pointIndex, scene.bufferIndexOf(1, 5));
}

TEST(PointBelongerDectecter, ConcurrencySearchRunsWhileALoaderPassAppendsLevels)
{
    ScanProject fixture;
    const int scan = fixture.addScan(distinctScan(ScanKind::Terrestrial, 4, 3000));
    ASSERT_EQ(scan, 0);
    // Coarse levels first, so the pass appends to containers that already hold points.
    for (int c = 0; c < 4; ++c) {
        fixture.container(scan, c).loadTerrestialLODInternal(1, nullptr, true);
    }
    PointCloudRequests loader(&fixture.state());
    loader.SetWorkingSet(fixture.finestEntries(scan));
    const QBVector3T<double> query = fixture.scan(scan).getTransformedBounds().getCenter();
    ASSERT_TRUE(loader.Start());
    int searches = 0;
    while (loader.IsRunning() || searches < 20) {
        Owner owner;
        PointBelongerDectecter::detectThePointBlonger(query, &fixture.state(), owner);
        if (owner.container != nullptr) {
            // The named point lies inside the buffer it names.
            const std::lock_guard<QBMutex> lock(owner.container->getPointLock());
            EXPECT_LT(static_cast<std::size_t>(owner.pointIndex),
                      owner.container->getTerrestialPoints().size());
        }
        ++searches;
    }
    loader.Join();
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(fixture.holdsWrittenPrefix(scan, c));
    }
}

} // namespace
} // namespace tessaline::test
