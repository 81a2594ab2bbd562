// The three overlap tests of triangle selection volumes, the plane rebuild and the project-file
// form of a volume list.

#include "filters/SelectionVolumeTestSupport.h"
#include "projectfile/RecordingStream.h"
#include <tessaline/filters/ekTriangleSelectionVolume.h>
#include <tessaline/projectfile/CqmpElements.h>

#include <common/QBBox.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

QBBox box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return QBBox(QBVector3T<double>(x0, y0, z0), QBVector3T<double>(x1, y1, z1));
}

TEST(ekTriangleSelectionVolume, HandBuiltPrismsHaveOutwardNormals)
{
    // The overlap tests below rely on this: a plane facing inwards would swap the inside and the
    // outside of its face.
    EXPECT_TRUE(normalsFaceOutwards(unitPrism()));
    // The plane table's convention: the near cap of a counter-clockwise triangle faces the camera.
    EXPECT_NEAR(unitPrism().planes[0].getNormal().z, 1.0, 1e-12);
    // Plane 1 is the far cap, so its normal points the opposite way to that of plane 0.
    EXPECT_NEAR(unitPrism().planes[1].getNormal().z, -1.0, 1e-12);
}

TEST(ekTriangleSelectionVolume, BoxTest)
{
    struct Case {
        const char* name;
        QBBox box;
        bool expected;
    };
    // Touching counts as overlap here, and the tolerance lies between 0.00005, still a hit, and
    // 0.005, a miss. The box beyond the slanted face starts at x + y = 1.6. An empty box overlaps
    // nothing.
    const Case cases[] = {
        {"inside", box(0.1, 0.1, -0.5, 0.2, 0.2, 0.5), true},
        {"containing the prism", box(-5, -5, -5, 5, 5, 5), true},
        {"straddling the face x = 0", box(-0.5, 0.2, 0, 0.2, 0.3, 0.5), true},
        {"touching the face x = 0 from outside", box(-1, 0.2, 0, 0, 0.3, 0.5), true},
        // Within the point test's tolerance of the face: its points are selected, so the box must
        // not be answered outside.
        {"0.00005 outside the face x = 0", box(-1, 0.2, 0, -0.00005, 0.3, 0.5), true},
        {"0.005 outside the face x = 0", box(-1, 0.2, 0, -0.005, 0.3, 0.5), false},
        {"beyond the slanted face", box(0.8, 0.8, -0.5, 0.9, 0.9, 0.5), false},
        {"above the near cap", box(0.1, 0.1, 1.5, 0.2, 0.2, 2.0), false},
        {"far away", box(100, 100, 100, 101, 101, 101), false},
        {"empty", QBBox(), false},
    };
    const ekTriangleSelectionVolume volume = unitPrism();
    for (const Case& c : cases) {
        EXPECT_EQ(volume.intersects(c.box), c.expected) << c.name;
    }
    // A volume with a collinear face holds nothing.
    EXPECT_FALSE(ekTriangleSelectionVolume().intersects(box(-5, -5, -5, 5, 5, 5)));
    // A default-constructed volume is the degenerate case. The box just tried would contain the
    // whole unit prism, so the false answer comes from the volume and not from the box's position.
    EXPECT_TRUE(ekTriangleSelectionVolume().isDegenerate());
}

TEST(ekTriangleSelectionVolume, VolumeTest)
{
    // A thin prism along z about the z axis, and thin ones along x at height y: they cross like
    // skew lines, so no face of either separates them; only the axis of their edges (y) does.
    const ekTriangleSelectionVolume alongZ = prism({0, 0, 1}, {0.1, 0, 1}, {0, 0.1, 1}, {0, 0, -2});
    // The triangle is 0.1 wide in y, centred on the given height, and is drawn out from x = 1 to x
    // = -1.
    const auto alongX = [](double y) {
        return prism({1, y - 0.05, -0.05}, {1, y + 0.05, -0.05}, {1, y, 0.05}, {-2, 0, 0});
    };
    // The corner order decides which way the faces point, so the hand-written prisms are checked
    // first; with inward normals the answers below would mean nothing.
    ASSERT_TRUE(normalsFaceOutwards(alongZ));
    ASSERT_TRUE(normalsFaceOutwards(alongX(0.5)));
    struct Case {
        const char* name;
        ekTriangleSelectionVolume a;
        ekTriangleSelectionVolume b;
        bool expected;
    };
    // Unlike a box, a volume that merely shares a face does not overlap. At height 0.5 the second
    // prism covers y from 0.45 to 0.55, which leaves a gap of 0.35 above the first one's 0.1. At
    // height 0.05 it covers 0 to 0.1 and the two run through each other.
    const Case cases[] = {
        {"itself", unitPrism(), unitPrism(), true},
        {"overlapping", unitPrism(), prism({0.2, 0.2, 1}, {1.2, 0.2, 1}, {0.2, 1.2, 1}, {0, 0, -2}), true},
        {"sharing the face x = 0", unitPrism(), prism({0, 0, 1}, {0, 1, 1}, {-1, 0, 1}, {0, 0, -2}), false},
        {"far apart", unitPrism(), prism({10, 0, 1}, {11, 0, 1}, {10, 1, 1}, {0, 0, -2}), false},
        {"apart only along an edge-pair axis", alongZ, alongX(0.5), false},
        {"crossing", alongZ, alongX(0.05), true},
        {"a volume that holds nothing", unitPrism(), ekTriangleSelectionVolume(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.expected) << c.name;
        // Swapping the operands must not change the answer, including when the volume that holds
        // nothing is the one asked.
        EXPECT_EQ(c.b.intersects(c.a), c.expected) << c.name << " (reversed)";
    }
}

TEST(ekTriangleSelectionVolume, ThickPlaneTest)
{
    const QBPlane horizontal(QBVector3T<double>(0, 0, 1), 0.0);
    // The plane's distance term is the negated height: a point lies on the plane when z + d = 0,
    // so d = -z.
    const auto atHeight = [&](double z) { return QBPlane(QBVector3T<double>(0, 0, 1), -z); };
    struct Case {
        const char* name;
        QBPlane plane;
        double thickness;
        bool expected;
    };
    // The prism ends at z = 1 and z = -1. A plane at 1.05 with thickness 0.1 reaches the near cap,
    // while one at 1.2 stops short of it. The slanted planes are x + y = 0.8, which cuts the
    // prism, and x + y = 1.8, which passes outside its slanted face.
    const Case cases[] = {
        {"through the middle", horizontal, 0.1, true},
        {"through the middle, no thickness", horizontal, 0.0, true},
        {"containing the prism", horizontal, 5.0, true},
        {"dipping in from above", atHeight(1.05), 0.1, true},
        {"dipping in from below", atHeight(-1.05), 0.1, true},
        {"just above", atHeight(1.2), 0.1, false},
        {"far below", atHeight(-10), 0.1, false},
        {"slanted across the prism", QBPlane(QBVector3T<double>(1, 1, 0), QBVector3T<double>(0.4, 0.4, 0)),
         0.0, true},
        {"slanted beyond the prism", QBPlane(QBVector3T<double>(1, 1, 0), QBVector3T<double>(0.9, 0.9, 0)),
         0.0, false},
    };
    const ekTriangleSelectionVolume volume = unitPrism();
    for (const Case& c : cases) {
        EXPECT_EQ(volume.intersects(c.plane, c.thickness), c.expected) << c.name;
    }
    // The plane runs through the origin with ample thickness, so only the volume's being
    // degenerate can make this false.
    EXPECT_FALSE(ekTriangleSelectionVolume().intersects(horizontal, 1.0));
}

TEST(ekTriangleSelectionVolume, RebuildAfterMovingTheCornersGivesTheMovedPlanes)
{
    ekTriangleSelectionVolume volume = unitPrism();
    // Turning about all three axes and shifting as well changes every plane, so one that was not
    // rebuilt shows up below.
    QBTransform move(QBRotationMatrix::rotZ(1.1) * QBRotationMatrix::rotY(-0.7) * QBRotationMatrix::rotX(0.3),
                     QBVector3T<double>(5, -2, 8));
    ekTriangleSelectionVolume moved = volume;
    // Only the corners move here. The planes still describe the old position until rebuildPlanes
    // derives them from the corners again, so the volume must not be tested for overlap in
    // between.
    for (auto* corners : {&moved.nearTriangle, &moved.farTriangle}) {
        for (auto& corner : *corners) {
            corner = move * corner;
        }
    }
    rebuildPlanes(moved);
    // Comparing index by index also checks that the rebuild keeps the order of the planes. The
    // tolerance covers rounding, since one side is computed from moved corners and the other by
    // transforming the plane itself.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(moved.planes[i].equals(volume.planes[i].getTransformed(move), 1e-9)) << i;
    }
    EXPECT_TRUE(normalsFaceOutwards(moved));
}

TEST(ekTriangleSelectionVolume, VolumeListElementTree)
{
    const std::vector<ekTriangleSelectionVolume> volumes = {
        unitPrism(), prism({2, 0, 1}, {3, 0, 1}, {2, 1, 1}, {0, 0, -4})};
    CqmpVolumeInfo info;
    writeVolumeList(&info, volumes);
    EXPECT_EQ(info.getNumVolumes(), 2);
    ASSERT_EQ(info.getChildren().size(), 1u);
    const auto* lists = dynamic_cast<const CqmpVolumeLists*>(info.getChildren()[0].get());
    ASSERT_NE(lists, nullptr);
    ASSERT_EQ(lists->getChildren().size(), 2u);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const auto* volume = dynamic_cast<const CqmpVolume*>(lists->getChildren()[i].get());
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->getIndex(), static_cast<int>(i));
        // Each volume element holds its planes first and its points second; the casts below depend
        // on that order.
        ASSERT_EQ(volume->getChildren().size(), 2u);
        const auto* planes = dynamic_cast<const CqmpPlanes*>(volume->getChildren()[0].get());
        const auto* points = dynamic_cast<const CqmpPoints*>(volume->getChildren()[1].get());
        ASSERT_NE(planes, nullptr);
        ASSERT_NE(points, nullptr);
        ASSERT_EQ(planes->getChildren().size(), 5u);
        // A prism has five faces, the two caps and three sides. Values are compared exactly
        // because they are meant to be copied, not recomputed.
        for (std::size_t j = 0; j < 5; ++j) {
            const auto* plane = dynamic_cast<const CqmpPlane*>(planes->getChildren()[j].get());
            ASSERT_NE(plane, nullptr);
            const QBPlane& source = volumes[i].planes[j];
            EXPECT_EQ(plane->getIndex(), static_cast<int>(j));
            EXPECT_EQ(plane->getX(), source.getNormal().x);
            EXPECT_EQ(plane->getY(), source.getNormal().y);
            EXPECT_EQ(plane->getZ(), source.getNormal().z);
            EXPECT_EQ(plane->getD(), source.getDistance());
        }
        ASSERT_EQ(points->getChildren().size(), 6u);
        for (std::size_t k = 0; k < 6; ++k) {
            const auto* position = dynamic_cast<const CqmpPosition*>(points->getChildren()[k].get());
            ASSERT_NE(position, nullptr);
            // The six points are the near corners followed by the far ones, so k = 4 is
            // farTriangle[1].
            const QBVector3T<double>& corner =
                k < 3 ? volumes[i].nearTriangle[k] : volumes[i].farTriangle[k - 3];
            EXPECT_EQ(position->getX(), corner.x);
            EXPECT_EQ(position->getY(), corner.y);
            EXPECT_EQ(position->getZ(), corner.z);
        }
    }
    // A position writes its three coordinates and leaves its end-point type out.
    RecordingWriter recording;
    // The path leads to the first volume, its points and then the first near corner, which is (0,
    // 0, 1) for the unit prism.
    lists->getChildren()[0]->getChildren()[1]->getChildren()[0]->writeAttributes(recording.writer);
    EXPECT_EQ(recording.stream.insertions,
              concatenate({attributeInsertions(L"x", 0.0), attributeInsertions(L"y", 0.0),
                           attributeInsertions(L"z", 1.0)}));
}

TEST(ekTriangleSelectionVolume, EmptyVolumeListWritesACountOfZeroAndAnEmptyList)
{
    CqmpVolumeInfo info;
    // The count starts at 5 so that the zero below can only come from writeVolumeList.
    info.setNumVolumes(5);
    writeVolumeList(&info, {});
    EXPECT_EQ(info.getNumVolumes(), 0);
    ASSERT_EQ(info.getChildren().size(), 1u);
    EXPECT_EQ(info.getChildren()[0]->getTag(), L"VolumeLists");
    EXPECT_TRUE(info.getChildren()[0]->getChildren().empty());
    // A null target has to be tolerated even when there are volumes to write. Nothing is expected
    // afterwards; getting past the call is the check.
    writeVolumeList(nullptr, {unitPrism()});
}

} // namespace
} // namespace tessaline::test
