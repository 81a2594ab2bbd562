// The multi-plane filter: no planes, the unit cube of six planes, the plane list operations, the
// single-plane box test, saving and loading.

#include "filters/ElementTreeSupport.h"
#include "filters/VolumeFilterKinds.h"
#include "support/LogCapture.h"
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <gtest/gtest.h>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// An empty plane list leaves nothing that could exclude a point or a box, so even a point a
// billion units out counts as inside. A filter that was never set up therefore clips nothing.
TEST(MultiPlaneFilter, WithoutPlanesEverythingIsInside)
{
    const MultiPlaneFilter none;
    EXPECT_EQ(pointAnswer(none, {1e9, -1e9, 0}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(boxAnswer(none, {-1, -1, -1}, {1, 1, 1}), AQBSpatialFilter::FILTER_INSIDE);
}

TEST(MultiPlaneFilter, TheUnitCube)
{
    const MultiPlaneFilter cube(unitCubePlanes(), GeometryVolumeFilter::GEO_VOLUME_ADD);
    struct Case {
        const char* name;
        QBVector3T<double> min;
        QBVector3T<double> max;
        AQBSpatialFilter::FilterResult expected;
    };
    // A plane that has the whole box on its outer side must win over a plane that merely cuts it.
    // The third box runs from x = 1.5 to 2, fully beyond the face at x = 1, while its y range from
    // -0.5 to 0.5 crosses the face at y = 0. The answer has to be outside, whichever of the two
    // faces is tested first.
    const Case cases[] = {
        {"a box inside", {0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}, AQBSpatialFilter::FILTER_INSIDE},
        {"a box across one face", {0.5, 0.5, 0.5}, {1.5, 0.8, 0.8}, AQBSpatialFilter::FILTER_PARTIAL},
        {"beyond one face while across another",
         {1.5, -0.5, 0.2},
         {2, 0.5, 0.8},
         AQBSpatialFilter::FILTER_OUTSIDE},
        // No point rule for boxes: a point on a face is partly inside.
        {"equal corners on a face", {1, 0.5, 0.5}, {1, 0.5, 0.5}, AQBSpatialFilter::FILTER_PARTIAL},
        {"equal corners inside", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, AQBSpatialFilter::FILTER_INSIDE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boxAnswer(cube, c.min, c.max), c.expected) << c.name;
    }
    EXPECT_EQ(pointAnswer(cube, {0.5, 0.5, 0.5}), AQBSpatialFilter::FILTER_INSIDE);
    // The corner (1, 1, 1) lies on three faces at once and still counts as inside, so the point
    // test includes the boundary. The box test differs: a box shrunk to a point on a face is
    // partial.
    EXPECT_EQ(pointAnswer(cube, {1, 1, 1}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(pointAnswer(cube, {0.5, 1.001, 0.5}), AQBSpatialFilter::FILTER_OUTSIDE);
}

TEST(MultiPlaneFilter, SinglePlaneBoxTest)
{
    // The inner side is where x - y is negative. The first box has its largest x - y at 1.5 - 2 =
    // -0.5, so all of it is inside, and flipping the plane turns the same box to outside.
    const QBPlane slanted(QBVector3T<double>(1, -1, 0), QBVector3T<double>(0, 0, 0));
    const double min[3] = {1, 2, 0};
    const double max[3] = {1.5, 3, 1};
    EXPECT_EQ(MultiPlaneFilter::TestVoxelWithPlane(min, max, slanted), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(MultiPlaneFilter::TestVoxelWithPlane(min, max, slanted.getFlipped()),
              AQBSpatialFilter::FILTER_OUTSIDE);
    // With this upper corner, x - y runs from 1 - 2 = -1 to 2.5 - 2 = 0.5. The sign changes within
    // the box, which makes it partial.
    const double across[3] = {2.5, 2, 0};
    EXPECT_EQ(MultiPlaneFilter::TestVoxelWithPlane(min, across, slanted), AQBSpatialFilter::FILTER_PARTIAL);
}

TEST(MultiPlaneFilter, PlaneListOperations)
{
    MultiPlaneFilter filter;
    // The four numbers are the normal and the distance term, so this plane keeps z - 1 <= 0. That
    // is why z = 0.5 is inside and z = 1.5 is outside below.
    filter.AddPlane(0, 0, 1, -1);
    EXPECT_EQ(filter.GetPlaneCount(), 1u);
    filter.AddPlane(QBPlane(1, 0, 0, 0));
    EXPECT_EQ(filter.GetPlaneCount(), 2u);
    EXPECT_EQ(filter.GetPlanes()[0], QBPlane(0, 0, 1, -1));
    EXPECT_EQ(filter.getPlaneEq(1), QBPlane(1, 0, 0, 0));
    EXPECT_EQ(pointAnswer(filter, {-1, 0, 0.5}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(pointAnswer(filter, {-1, 0, 1.5}), AQBSpatialFilter::FILTER_OUTSIDE);
    LogCapture log;
    // Index 2 equals the count and is the first invalid one. The call answers with a default plane
    // and a log line, and the capture has to exist before the call to see that line.
    EXPECT_EQ(filter.getPlaneEq(2), QBPlane());
    EXPECT_TRUE(log.contains(L"Error --> MultiPlaneFilter::getPlaneEq(): expected an index below 2, got 2"));
    filter.ClearPlanes();
    EXPECT_EQ(filter.GetPlaneCount(), 0u);
    EXPECT_EQ(pointAnswer(filter, {-1, 0, 1.5}), AQBSpatialFilter::FILTER_INSIDE);
}

TEST(MultiPlaneFilter, SavedElementTreeAndLoading)
{
    const std::vector<QBPlane> planes = unitCubePlanes();
    const MultiPlaneFilter cube(planes, GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    CqmpLimitBoxList list;
    // Saving twice shows that each call appends its own element and leaves earlier ones in the
    // list.
    cube.onSave(&list);
    cube.onSave(&list);
    ASSERT_EQ(list.getChildren().size(), 2u);
    const auto* element = childAs<CqmpMultiPlaneFilter>(list, 0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(childTags(*element), (std::vector<std::wstring>{L"PlaneList", L"GeometryVolumeType"}));
    const auto* planeList = childAs<CqmpPlaneList>(*element, 0);
    ASSERT_NE(planeList, nullptr);
    ASSERT_EQ(planeList->getChildren().size(), planes.size());
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const auto* plane = childAs<CqmpPlane>(*planeList, i);
        ASSERT_NE(plane, nullptr);
        // The index written with each plane has to match its place in the list, and the normal and
        // distance must come back exactly, without a tolerance.
        EXPECT_EQ(plane->getIndex(), static_cast<int>(i));
        EXPECT_EQ(plane->getX(), planes[i].getNormal().x);
        EXPECT_EQ(plane->getY(), planes[i].getNormal().y);
        EXPECT_EQ(plane->getZ(), planes[i].getNormal().z);
        EXPECT_EQ(plane->getD(), planes[i].getDistance());
    }
    const auto* type = childAs<CqmpGeometryVolumeType>(*element, 1);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getValue(), 1);

    // Into a clip node's volume element a multi-plane filter writes nothing.
    CqmpGeometryVolumeFilter volumeElement;
    // The call goes through the base type to reach the overload that takes a volume element.
    static_cast<const GeometryVolumeFilter&>(cube).onSave(&volumeElement);
    EXPECT_TRUE(volumeElement.getChildren().empty());

    MultiPlaneFilterNode record;
    record.volumeType = 1;
    record.planes = planes;
    MultiPlaneFilter loaded;
    // This plane is a leftover that the load must drop. If loading appended to the list, the
    // comparison with the record's planes would fail.
    loaded.AddPlane(0, 0, 1, 100);
    loaded.onLoad(&record);
    EXPECT_EQ(loaded.GetPlanes(), planes);
    EXPECT_EQ(loaded.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    // One point lies inside the cube, one beyond x = 1 and one below y = 0. The loaded filter must
    // agree with the saved one on each of them.
    for (const QBVector3T<double>& p : {QBVector3T<double>(0.5, 0.5, 0.5), QBVector3T<double>(1.5, 0.5, 0.5),
                                        QBVector3T<double>(0.5, -0.1, 0.5)}) {
        EXPECT_EQ(pointAnswer(loaded, p), pointAnswer(cube, p));
    }
    // A null record leaves the filter as it was and does not empty its plane list.
    loaded.onLoad(nullptr);
    EXPECT_EQ(loaded.GetPlanes(), planes);
    // A null target must be tolerated. There is nothing to compare afterwards, so the check is
    // that the call returns. The cast selects the list overload.
    cube.onSave(static_cast<CqmpLimitBoxList*>(nullptr));
}

} // namespace
} // namespace tessaline::test
