// The plane (slab) filter: its strict point rule, box answers, constructors, transform of a plane
// given with a longer normal, saving and loading.

#include "filters/ElementTreeSupport.h"
#include "filters/VolumeFilterKinds.h"
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

TEST(PlaneSelectFilter, TheSlabOfHalfThicknessHalfAboutZZero)
{
    const PlaneSelectFilter slab(QBPlane(0, 0, 1, 0), 0.5, GeometryVolumeFilter::GEO_VOLUME_ADD);
    // A point is asked as a box whose two corners are equal, so one table covers both kinds of
    // question.
    struct Case {
        const char* name;
        QBVector3T<double> min;
        QBVector3T<double> max;
        AQBSpatialFilter::FilterResult expected;
    };
    // The rule is |z| < 0.5. The box from z = -3 to 3 has no corner in the slab and still must be
    // partial, so testing corners alone would not be enough.
    const Case cases[] = {
        {"a point just inside", {0, 0, 0.49}, {0, 0, 0.49}, AQBSpatialFilter::FILTER_INSIDE},
        {"a point on the face (strict)", {0, 0, 0.5}, {0, 0, 0.5}, AQBSpatialFilter::FILTER_OUTSIDE},
        {"a point on the other face", {0, 0, -0.5}, {0, 0, -0.5}, AQBSpatialFilter::FILTER_OUTSIDE},
        {"a flat box inside", {-1, -1, -0.1}, {1, 1, 0.1}, AQBSpatialFilter::FILTER_INSIDE},
        {"a box across the top face", {-1, -1, 0.4}, {1, 1, 2}, AQBSpatialFilter::FILTER_PARTIAL},
        {"a box above", {-1, -1, 1}, {1, 1, 2}, AQBSpatialFilter::FILTER_OUTSIDE},
        {"a box through the whole slab", {-1, -1, -3}, {1, 1, 3}, AQBSpatialFilter::FILTER_PARTIAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boxAnswer(slab, c.min, c.max), c.expected) << c.name;
    }
}

TEST(PlaneSelectFilter, Constructors)
{
    // Until a thickness is given the slab is empty.
    PlaneSelectFilter empty;
    // With thickness 0 the strict rule |d| < 0 holds for no point, not even for one on the plane.
    EXPECT_EQ(empty.getPlaneThickness(), 0.0);
    EXPECT_EQ(pointAnswer(empty, {0, 0, 0}), AQBSpatialFilter::FILTER_OUTSIDE);
    empty.setPlaneThickness(1.0);
    EXPECT_EQ(empty.getPlaneThickness(), 1.0);

    // Three points: the normal of (b - a) x (c - a).
    const QBVector3T<double> points[3] = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
    const PlaneSelectFilter throughPoints(points, 0.25, GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    EXPECT_TRUE(throughPoints.getPlaneEq().equals(QBPlane(0, 0, 1, -2), 1e-12));
    EXPECT_EQ(throughPoints.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    // 2.2 - 2 = 0.2 is below 0.25. The subtract type does not turn the answer round: the filter
    // only reports whether the point is in the slab.
    EXPECT_EQ(pointAnswer(throughPoints, {5, 5, 2.2}), AQBSpatialFilter::FILTER_INSIDE);
    // A class-wide value, separate from the thickness of a default-built object, which is 0 as
    // shown above.
    EXPECT_EQ(PlaneSelectFilter::g_planeThickness, 0.05);
}

TEST(PlaneSelectFilter, ATransformKeepsTheSlabOfAPlaneWithALongNormal)
{
    // Normal of length 2: the half-thickness 1 is half a unit of distance.
    const PlaneSelectFilter slab(QBPlane(0, 0, 2, 0), 1.0, GeometryVolumeFilter::GEO_VOLUME_ADD);
    const QBTransform move(QBRotationMatrix::rotX(0.7), QBVector3T<double>(1, 2, 3));
    const OwnedSpatialFilter moved(slab.transformFilter(move));
    for (const double z : {-0.6, -0.49, 0.0, 0.3, 0.49, 0.51, 0.8}) {
        const QBVector3T<double> p(0.3, -0.2, z);
        // The moved filter at the moved point must answer as the original does at the original
        // point; the heights stay 0.01 clear of the faces, so rounding in the move cannot flip an
        // answer.
        EXPECT_EQ(pointAnswer(*moved, move * p), pointAnswer(slab, p)) << z;
    }
}

TEST(PlaneSelectFilter, SavedElementTreeAndLoading)
{
    const QBPlane plane(QBVector3T<double>(0, 0.6, 0.8), -1.5);
    const PlaneSelectFilter slab(plane, 0.75, GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    CqmpGeometryVolumeFilter element;
    slab.onSave(&element);
    const auto* selection = childAs<CqmpPlaneSelection>(element, 0);
    ASSERT_NE(selection, nullptr);
    // The order counts, as the children are fetched by position below: the plane at 0 and the type
    // at 1.
    EXPECT_EQ(childTags(*selection), (std::vector<std::wstring>{L"PlaneInfo", L"GeometryVolumeType"}));
    const auto* info = childAs<CqmpPlaneInfo>(*selection, 0);
    ASSERT_NE(info, nullptr);
    // Two distances are stored: this one is the slab's half-thickness, while getPlaneDistance
    // gives the constant of the plane equation.
    EXPECT_EQ(info->getDistance(), 0.75);
    EXPECT_EQ(info->getPlaneX(), 0.0);
    EXPECT_EQ(info->getPlaneY(), 0.6);
    EXPECT_EQ(info->getPlaneZ(), 0.8);
    EXPECT_EQ(info->getPlaneDistance(), -1.5);
    const auto* type = childAs<CqmpGeometryVolumeType>(*selection, 1);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getValue(), 1);

    // Filled by hand with the values saved above, so loading is tested apart from reading
    // elements.
    PlaneGeometryVolumeFilterNode record;
    record.volumeType = 1;
    record.plane = plane;
    record.thickness = 0.75;
    PlaneSelectFilter loaded;
    loaded.onLoad(&record);
    EXPECT_EQ(loaded.getPlaneEq(), plane);
    EXPECT_EQ(loaded.getPlaneThickness(), 0.75);
    EXPECT_EQ(loaded.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    for (double t = -2.0; t <= 4.0; t += 0.1) {
        const QBVector3T<double> p(0.1, t, 0.5 * t);
        EXPECT_EQ(pointAnswer(loaded, p), pointAnswer(slab, p));
    }
    // A null record is accepted and leaves the filter as it was.
    loaded.onLoad(nullptr);
    EXPECT_EQ(loaded.getPlaneThickness(), 0.75);
}

} // namespace
} // namespace tessaline::test
