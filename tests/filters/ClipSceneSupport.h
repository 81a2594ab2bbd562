#pragma once

// Scans from the independent test writer in a project, for the tests of the clip manager: three
// containers in a row along x, every one loaded, and a box-shaped clip node whose region holds the
// first container, half of the second and none of the third. Expected clip bits come from the
// points the writer stored (world = scan transform x (cell minimum + 0.001 x offset)), not from
// the engine's decoding.

#include "filters/ClipTestSupport.h"
#include "project/ScanProjectFixture.h"
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace tessaline::test {

// Three containers of `points` points, moved off the origin (and by `shiftX` along x); every tenth
// point stored with the delete bit (loaded as a filtered point), so the filtered bits are not all
// equal.
inline ScanFileDescription clipTestScan(ScanKind kind, int points = 400, double shiftX = 0.0)
{
    ScanFileDescription description = distinctScan(kind, 3, points);
    description.translation = {5.5 + shiftX, -3.25, 1.0};
    for (ScanFileContainer& container : description.containers) {
        for (std::size_t i = 0; i < container.points.size(); i += 10) {
            container.points[i].deleted = true;
        }
    }
    return description;
}

inline Marvane::Tessaline::SDK::Engine::PointClipManager& clipManagerOf(ScanProject& fixture)
{
    return *fixture.state().getPointSelectionManager()->getPointClipManager();
}

inline int loadedCount(const Marvane::Tessaline::SDK::Engine::VoxelContainer& container)
{
    const bool lidar = container.getOwner()->isLidarData();
    return static_cast<int>(lidar ? container.getLidarPoints().size()
                                  : container.getTerrestialPoints().size());
}

inline bool clipBit(const Marvane::Tessaline::SDK::Engine::VoxelContainer& container, int i)
{
    const auto at = static_cast<std::size_t>(i);
    return container.getOwner()->isLidarData() ? container.getLidarPoints()[at].isClipped()
                                               : container.getTerrestialPoints()[at].isClipped();
}

inline void setClipBit(Marvane::Tessaline::SDK::Engine::VoxelContainer& container, int i, bool clipped)
{
    const auto at = static_cast<std::size_t>(i);
    if (container.getOwner()->isLidarData()) {
        container.getLidarPoints()[at].setClipped(clipped);
    } else {
        container.getTerrestialPoints()[at].setClipped(clipped);
    }
}

// The bytes of every loaded point with its clip bit cleared: what clipping must not change.
inline std::vector<std::uint8_t>
bytesBesideTheClipBits(const Marvane::Tessaline::SDK::Engine::VoxelContainer& container)
{
    using namespace Marvane::Tessaline::SDK::Engine;
    std::vector<std::uint8_t> bytes;
    const auto append = [&](const auto& points) {
        for (auto point : points) {
            point.setClipped(false);
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&point);
            bytes.insert(bytes.end(), raw, raw + sizeof(point));
        }
    };
    if (container.getOwner()->isLidarData()) {
        append(container.getLidarPoints());
    } else {
        append(container.getTerrestialPoints());
    }
    return bytes;
}

// A project holding clip-test scans, loaded whole.
class ClipScene {
public:
    using VoxelContainer = Marvane::Tessaline::SDK::Engine::VoxelContainer;
    using VoxelTreeRunTime = Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime;

    // A scan moved by `shiftX` along x, loaded whole unless asked not to.
    int addScan(ScanKind kind, int points = 400, bool load = true, double shiftX = 0.0)
    {
        const int index = m_fixture.addScan(clipTestScan(kind, points, shiftX));
        if (load) {
            for (int c = 0; c < 3; ++c) {
                loadLevel(index, c, m_fixture.finestLevel(index, c));
            }
        }
        return index;
    }
    void loadLevel(int scan, int c, int level)
    {
        if (m_fixture.scan(scan).isLidarData()) {
            container(scan, c).loadLidarLODInternal(level, nullptr, true);
        } else {
            container(scan, c).loadTerrestialLODInternal(level, nullptr, true);
        }
    }

    ScanProject& fixture() { return m_fixture; }
    Marvane::Tessaline::SDK::Engine::PointCloudProject& project() { return m_fixture.project(); }
    Marvane::Tessaline::SDK::Engine::PointClipManager& clip() { return clipManagerOf(m_fixture); }
    VoxelTreeRunTime& scan(int index) { return m_fixture.scan(index); }
    VoxelContainer& container(int scan, int c) { return m_fixture.container(scan, c); }

    // The world box of the scan's containers.
    QBBox scanBox(int scan)
    {
        QBBox box;
        for (int c = 0; c < 3; ++c) {
            box.updateBounds(container(scan, c).getTransformedSVOBound());
        }
        return box;
    }
    // A box over the first container and the first `fraction` of the second along x, with room
    // around the scan in y and z.
    QBBox keptBox(int scan, double fraction = 0.5)
    {
        const QBBox all = scanBox(scan);
        const QBBox second = container(scan, 1).getTransformedSVOBound();
        const double cut = second.getMin().x + fraction * (second.getMax().x - second.getMin().x);
        return QBBox(all.getMin() - QBVector3T<double>(1, 1, 1),
                     QBVector3T<double>(cut, all.getMax().y + 1, all.getMax().z + 1));
    }

    // The world position of loaded point i, from what the writer stored.
    QBVector3T<double> storedWorld(int scan, int c, int i)
    {
        const BuiltContainer& stored = m_fixture.written(scan, c);
        const ScanFilePoint& p = stored.storedPoints[static_cast<std::size_t>(i)];
        const QBVector3T<double> local(
            stored.cellMin[0] + 0.001 * static_cast<double>(static_cast<float>(p.x)),
            stored.cellMin[1] + 0.001 * static_cast<double>(static_cast<float>(p.y)),
            stored.cellMin[2] + 0.001 * static_cast<double>(static_cast<float>(p.z)));
        return m_fixture.scan(scan).getTransform() * local;
    }

    // Whether every loaded point of the container carries the clip bit exactly when `clipped`
    // says so (from its stored position), from point `first` on.
    template <typename Clipped>
    ::testing::AssertionResult bitsFollow(int scan, int c, Clipped clipped, int first = 0)
    {
        VoxelContainer& held = container(scan, c);
        const std::lock_guard<QBMutex> lock(held.getPointLock());
        int set = 0;
        for (int i = first; i < loadedCount(held); ++i) {
            const bool expected = clipped(storedWorld(scan, c, i));
            if (clipBit(held, i) != expected) {
                return ::testing::AssertionFailure()
                       << "point " << i << " of container " << c << " has clip bit " << clipBit(held, i);
            }
            set += expected ? 1 : 0;
        }
        return ::testing::AssertionSuccess() << set << " clipped";
    }
    ::testing::AssertionResult noBitSet(int scan, int c)
    {
        return bitsFollow(scan, c, [](const QBVector3T<double>&) { return false; });
    }

private:
    ScanProject m_fixture;
};

// The clip node keeping what lies in the box.
inline Marvane::Tessaline::SDK::Engine::PointClipNode keepInside(const QBBox& box)
{
    return clipNodeOf({boxVolume(box, Marvane::Tessaline::SDK::Engine::GeometryVolumeFilter::GEO_VOLUME_ADD)},
                      true);
}

} // namespace tessaline::test
