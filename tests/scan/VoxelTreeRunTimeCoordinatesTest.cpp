/*
 * Tests how a scan takes an original and a target coordinate system, and which of its boxes and
 * points move when the target changes. Each test writes a scan file into a temporary directory,
 * opens it on an engine state and compares the scan's getters with values worked out beside it, by
 * a separate PROJ transformation or from the raw file bytes. The expected positions go from global
 * to the world frame, through the transformation and back to global, so the engine state's geo
 * reference and to-global transform take part in them. Refused changes are checked by their code
 * and by getters that still show the state before the call.
 */
#include "support/DirectProj.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/QBCode.h>
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <spatialref/QBSpatialReference.h>
#include <utility/Filesystem.h>

#include "ByteReading.h"
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltScanFile;
using tessaline::test::DirectProj;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;
using V3 = QBVector3T<double>;

// An engineering system is tied to a local site datum and not to the Earth, so no transformation
// leads to it from a UTM zone. The case in which both systems are readable but cannot be joined
// rests on this.
const std::wstring kEngineeringSystem = L"ENGCRS[\"Site\",EDATUM[\"Site datum\"],CS[Cartesian,2],"
                                        L"AXIS[\"x\",east,LENGTHUNIT[\"metre\",1]],"
                                        L"AXIS[\"y\",north,LENGTHUNIT[\"metre\",1]]]";

// A world position in UTM zone 31, near Paris.
const V3 kInFrance(450000.0, 5400000.0, 10.0);

// A scan written by the test writer with the coordinate system its header names, opened on an
// engine state.
struct OpenedScan {
    // Writes the file first and opens it second. A constructor cannot use the ASSERT macros, so
    // the result of the open is kept in openCode, and each test asserts it before it relies on the
    // scan.
    OpenedScan(ScanKind kind, const std::string& coordinateSystem, int containers = 2)
    {
        ScanFileDescription description = ScanFileDescription::grid(kind, containers, 40, 3);
        description.coordinateSystem = coordinateSystem;
        // The shift and the turn are both other than zero, so a result that left out the scan's
        // own placement would land elsewhere.
        description.translation = {100.0, -50.0, 20.0};
        description.rotation = {0.0, 0.0, 30.0};
        description.umbrellaOctree = true;
        built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        scan = std::make_unique<VoxelTreeRunTime>(&state);
        openCode = scan->loadFromMedium(Filesystem::fromNativePath(built.path));
    }

    // Members are destroyed in reverse order: the scan goes first, while the engine state it
    // points to and the directory with its file still exist. Moving the scan above them would
    // break this.
    TempDir dir;
    TestEngineState state;
    BuiltScanFile built;
    std::unique_ptr<VoxelTreeRunTime> scan;
    QBCode openCode = 0;
};

TEST(VoxelTreeRunTimeCoordinates, RefusedTargetsChangeNothing)
{
    struct Case {
        const char* what;
        ScanKind kind;
        std::string original;
        std::wstring target;
        QBCode code;
    };
    // A system name missing on either side gives 1000001, while a name PROJ cannot resolve gives
    // kInvalidCoordinateSystem whichever side it stands on.
    const std::vector<Case> cases = {
        {"terrestrial scan", ScanKind::Terrestrial, "EPSG:32610", L"EPSG:4326", 1000004},
        {"no original system", ScanKind::Lidar, "", L"EPSG:4326", 1000001},
        {"empty target", ScanKind::Lidar, "EPSG:32610", L"", 1000001},
        {"target PROJ does not know", ScanKind::Lidar, "EPSG:32610", L"EPSG:999999",
         QBSpatialReference::kInvalidCoordinateSystem},
        {"original PROJ does not know", ScanKind::Lidar, "EPSG:999999", L"EPSG:4326",
         QBSpatialReference::kInvalidCoordinateSystem},
        {"no transformation between them", ScanKind::Lidar, "EPSG:32610", kEngineeringSystem,
         QBSpatialReference::kNoTransformation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedScan opened(c.kind, c.original);
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        // Taken before the refused call, so the last comparison shows that not even the bounds
        // were touched on the way to the refusal.
        const QBBox bounds = opened.scan->getTransformedBounds();
        EXPECT_EQ(opened.scan->setTargetCoordinateSystem(c.target, true), c.code);
        // A target that was never set reads as the original system, so this is what a refusal must
        // leave. Widening char by char is enough because these names are plain ASCII.
        EXPECT_EQ(opened.scan->getTargetCoordinateSystem(),
                  std::wstring(c.original.begin(), c.original.end()));
        EXPECT_EQ(opened.scan->getCorventTransformation(), nullptr);
        EXPECT_EQ(opened.scan->getTransformedBounds(), bounds);
    }
}

TEST(VoxelTreeRunTimeCoordinates, TheOriginalCoordinateSystemIsSetOnce)
{
    OpenedScan named(ScanKind::Lidar, "EPSG:32610");
    ASSERT_EQ(named.openCode, QBCodes::SUCCESS);
    // The header has already named a system here, so even the first explicit call is refused.
    EXPECT_EQ(named.scan->setOriginalCoordinateSystem(L"EPSG:26910"), 1000001);
    EXPECT_EQ(named.scan->getOriginalCoordinateSystem(), L"EPSG:32610");

    OpenedScan unnamed(ScanKind::Lidar, "");
    ASSERT_EQ(unnamed.openCode, QBCodes::SUCCESS);
    EXPECT_EQ(unnamed.scan->getTargetCoordinateSystem(), L"");
    EXPECT_EQ(unnamed.scan->setOriginalCoordinateSystem(L"EPSG:32610"), QBCodes::SUCCESS);
    // The second time it is refused: the points were made in the first.
    EXPECT_EQ(unnamed.scan->setOriginalCoordinateSystem(L"EPSG:26910"), 1000001);
    EXPECT_EQ(unnamed.scan->getOriginalCoordinateSystem(), L"EPSG:32610");
    // No target was asked for yet, so the target getter follows the original system that has just
    // been given.
    EXPECT_EQ(unnamed.scan->getTargetCoordinateSystem(), L"EPSG:32610");
    // Now it takes a target.
    EXPECT_EQ(unnamed.scan->setTargetCoordinateSystem(L"EPSG:26910", true), QBCodes::SUCCESS);
    EXPECT_EQ(unnamed.scan->getTargetCoordinateSystem(), L"EPSG:26910");
    EXPECT_EQ(unnamed.scan->getOriginalCoordinateSystem(), L"EPSG:32610");
}

// A lidar scan in UTM zone 31 (the engine state's geo reference puts it there; its to-global
// transform is turned and moved, so leaving out a world step shows), shown in a target system.
class TargetSystem : public testing::TestWithParam<const char*> {
protected:
    TargetSystem() : opened(ScanKind::Lidar, "EPSG:32631")
    {
        // The opened member has loaded its file by now, so the world frame is set after the open
        // but before a test sets a target.
        opened.state.getWorldCoordInfo()->setGeoReference(kInFrance);
        opened.state.getWorldCoordInfo()->setToGlobalFromWorld(
            QBTransform(QBRotationMatrix::rotZ(std::numbers::pi / 6), V3(3.0, 4.0, 5.0)));
    }

    // A global position through PROJ itself, as the scan's chain must take it: to the world frame,
    // the transformation, back to global.
    V3 throughProj(const DirectProj& direct, const V3& global) const
    {
        const std::optional<V3> moved = direct(opened.state.globalToWorld(global));
        // A function that returns a value cannot use ASSERT, so a failure is recorded here and
        // value_or lets the helper finish with the unmoved position instead of reading an empty
        // optional.
        EXPECT_TRUE(moved.has_value());
        return opened.state.worldToGlobal(moved.value_or(global));
    }

    OpenedScan opened;
};

TEST_P(TargetSystem, BoundsAndCentresGoThroughTheTransformation)
{
    const std::string target = GetParam();
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    VoxelTreeRunTime& scan = *opened.scan;
    const QBBox placed = scan.getTransformedBounds();
    const QBBox original = scan.getScanOriginalWorldBounds();
    // With no target set, both boxes agree. The check near the end, that the original bounds stay
    // put, starts from this.
    ASSERT_EQ(placed, original);

    ASSERT_EQ(scan.setTargetCoordinateSystem(std::wstring(target.begin(), target.end()), true),
              QBCodes::SUCCESS);
    EXPECT_EQ(scan.getTargetCoordinateSystem(), std::wstring(target.begin(), target.end()));
    ASSERT_NE(scan.getCorventTransformation(), nullptr);
    EXPECT_TRUE(scan.getCorventTransformation()->isValid());

    const DirectProj direct("EPSG:32631", target);
    ASSERT_TRUE(direct.usable());
    QBBox bounds = scan.getTransformedBounds();
    EXPECT_NE(bounds, placed);
    // Rounding of the frame steps aside, PROJ's own corners lie in the box.
    bounds.expand(1e-6);
    // The check runs one way: the transformed corners must lie in the box, but the box may be
    // larger, since a change of projection need not keep edges straight.
    std::array<V3, 8> corners;
    placed.getCorners(corners.data());
    for (const V3& corner : corners) {
        const V3 expected = throughProj(direct, corner);
        EXPECT_TRUE(bounds.pointInBox(expected)) << expected.x << " " << expected.y << " " << expected.z;
    }
    // Moving the scan's system leaves the bounds it was opened with.
    EXPECT_EQ(scan.getScanOriginalWorldBounds(), original);

    for (int i = 0; i < scan.getAmountOfVoxelContainers(); ++i) {
        const VoxelContainer& container = *scan.getVoxelContainerAt(i);
        // The container's transformed box is taken as still lying in the original system and its
        // transformed centre as already moved, so only the box's centre goes through PROJ here.
        const V3 expected = throughProj(direct, container.getTransformedSVOBound().getCenter());
        const V3 centre = container.getTransformedCenter();
        EXPECT_NEAR(centre.x, expected.x, 1e-6);
        EXPECT_NEAR(centre.y, expected.y, 1e-6);
        EXPECT_NEAR(centre.z, expected.z, 1e-6);
    }
}

// ED50 (a datum shift of about 200 m here) and geographic WGS 84.
INSTANTIATE_TEST_SUITE_P(VoxelTreeRunTimeCoordinates, TargetSystem,
                         testing::Values("EPSG:23031", "EPSG:4326"));

TEST(VoxelTreeRunTimeCoordinates, LoadedLidarPointsAreReprojectedThroughProj)
{
    OpenedScan opened(ScanKind::Lidar, "EPSG:32631", 1);
    opened.state.getWorldCoordInfo()->setGeoReference(kInFrance);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    VoxelTreeRunTime& scan = *opened.scan;
    ASSERT_EQ(scan.setTargetCoordinateSystem(L"EPSG:23031", true), QBCodes::SUCCESS);

    VoxelContainer& container = *scan.getVoxelOrignalVoxelContainerAt(0);
    const tessaline::test::BuiltContainer& stored = opened.built.containers[0];
    // The last level is the finest, and it must hold as many points as the writer stored, so that
    // both lists can be compared index by index below.
    container.loadLidarLODInternal(stored.numLevels - 1, nullptr, true);
    ASSERT_EQ(container.getLidarPoints().size(), stored.storedPoints.size());

    const DirectProj direct("EPSG:32631", "EPSG:23031");
    QBTransform inverse;
    // Loaded points are kept as offsets in scan coordinates, so a transformed global position has
    // to come back through the inverse of the scan's transform.
    ASSERT_TRUE(scan.getTransform().tryGetInverse(inverse));
    const V3 cellMin = container.getSVOBound().getMin();
    double largestShift = 0.0;
    for (std::size_t i = 0; i < stored.storedPoints.size(); ++i) {
        const tessaline::test::ScanFilePoint& p = stored.storedPoints[i];
        // Stored offsets are in millimetres from the cell's minimum corner: a stored 1500 becomes
        // 1.5 added to cellMin.
        const V3 local = cellMin + V3(p.x, p.y, p.z) * 0.001;
        const std::optional<V3> moved = direct(opened.state.globalToWorld(scan.getTransform() * local));
        ASSERT_TRUE(moved.has_value());
        // Undoes the steps in reverse order: world to global, global to scan coordinates, then
        // less the cell's corner, and times 1000 for millimetres again.
        const V3 expected = (inverse * opened.state.worldToGlobal(*moved) - cellMin) * 1000.0;
        const QBVector3T<float> offset = container.getLidarPoints()[i].getWorldCoord();
        // Floats near 2^18 mm hold steps of 1/32 mm.
        ASSERT_NEAR(offset.x, expected.x, 0.1) << i;
        ASSERT_NEAR(offset.y, expected.y, 0.1) << i;
        ASSERT_NEAR(offset.z, expected.z, 0.1) << i;
        // Sums the shifts along x and y in millimetres, so the limit of 100'000 below means 100 m.
        // Points left where they were stored would give about 0 and fail.
        largestShift = std::max(largestShift, std::abs(expected.x - p.x) + std::abs(expected.y - p.y));
    }
    // The datum shift moved the points by some 200 m.
    EXPECT_GT(largestShift, 100'000.0);
}

TEST(VoxelTreeRunTimeCoordinates, OctreeBoundsAreTheHeadersInScanCoordinates)
{
    OpenedScan opened(ScanKind::Terrestrial, "EPSG:32610", 3);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    const std::vector<unsigned char>& bytes = opened.built.bytes;
    // The box is six doubles in a row from byte 112, 8 bytes each: the minimum corner at 112, 120
    // and 128, the maximum at 136, 144 and 152. Reading them from the built bytes keeps the
    // expected box independent of the scan's own reading.
    const QBBox header(
        V3(scantest::f64At(bytes, 112), scantest::f64At(bytes, 120), scantest::f64At(bytes, 128)),
        V3(scantest::f64At(bytes, 136), scantest::f64At(bytes, 144), scantest::f64At(bytes, 152)));
    // Two empty boxes could agree without anything having been read.
    ASSERT_FALSE(header.isEmpty());
    EXPECT_EQ(opened.scan->getSvoBounds(), header);
    // Placement moves the transformed bounds, never the octree box.
    opened.scan->setPosition(V3(1000.0, 0.0, 0.0));
    // Runs the updates that follow a move before the octree box is read again.
    opened.scan->updateAll();
    EXPECT_EQ(opened.scan->getSvoBounds(), header);
}

} // namespace
