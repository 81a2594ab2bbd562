// What holds for every volume filter kind: transformFilter agrees with the filter on moved
// points, box answers never contradict the point test on the box's points, and the copy, clone
// and transform rules for the volume type and the limit-box planes.

#include "filters/VolumeFilterKinds.h"

#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

QBVector3T<double> randomPointIn(const QBBox& box, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const QBVector3T<double> size = box.getSize();
    return box.getMin() +
           QBVector3T<double>(size.x * unit(random), size.y * unit(random), size.z * unit(random));
}

QBTransform randomRigidTransform(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
    std::uniform_real_distribution<double> offset(-50.0, 50.0);
    const QBRotationMatrix turn = QBRotationMatrix::rotZ(angle(random)) *
                                  QBRotationMatrix::rotY(angle(random)) *
                                  QBRotationMatrix::rotX(angle(random));
    return QBTransform(turn, QBVector3T<double>(offset(random), offset(random), offset(random)));
}

TEST(GeometryVolumeFilter, TransformedFiltersAnswerForMovedPointsAsTheFilterForThePoints)
{
    std::mt19937_64 random(7);
    for (const VolumeKind& kind : everyVolumeKind()) {
        const auto filter = kind.make();
        int inside = 0;
        for (int t = 0; t < 20; ++t) {
            const QBTransform move = randomRigidTransform(random);
            const OwnedSpatialFilter moved(filter->transformFilter(move));
            ASSERT_NE(moved, nullptr) << kind.name;
            for (int i = 0; i < 200; ++i) {
                const QBVector3T<double> p = randomPointIn(kind.region, random);
                const auto expected = pointAnswer(*filter, p);
                inside += expected == AQBSpatialFilter::FILTER_INSIDE ? 1 : 0;
                ASSERT_EQ(pointAnswer(*moved, move * p), expected)
                    << kind.name << " at " << p.x << ", " << p.y << ", " << p.z;
            }
        }
        // The sampled region holds points on both sides.
        EXPECT_GT(inside, 0) << kind.name;
        EXPECT_LT(inside, 4000) << kind.name;
    }
}

TEST(GeometryVolumeFilter, BoxAnswersNeverContradictThePointsOfTheBox)
{
    std::mt19937_64 random(11);
    // Edges from 0.005 to 2, log-uniform, so small boxes fit inside thin volumes.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto extent = [&](std::mt19937_64& r) { return 0.005 * std::pow(400.0, unit(r)); };
    for (const VolumeKind& kind : everyVolumeKind()) {
        const auto filter = kind.make();
        int answered[3] = {0, 0, 0};
        for (int b = 0; b < 600; ++b) {
            const QBVector3T<double> min = randomPointIn(kind.region, random);
            const QBVector3T<double> max =
                min + QBVector3T<double>(extent(random), extent(random), extent(random));
            const auto answer = boxAnswer(*filter, min, max);
            ASSERT_GE(answer, 0);
            ASSERT_LE(answer, 2);
            ++answered[answer];
            if (answer == AQBSpatialFilter::FILTER_PARTIAL) {
                continue;
            }
            const QBBox box(min, max);
            QBVector3T<double> corners[8];
            box.getCorners(corners);
            std::vector<QBVector3T<double>> samples(corners, corners + 8);
            for (int s = 0; s < 64; ++s) {
                samples.push_back(randomPointIn(box, random));
            }
            for (const QBVector3T<double>& p : samples) {
                ASSERT_EQ(pointAnswer(*filter, p), answer)
                    << kind.name << " box " << min.x << ", " << min.y << ", " << min.z << " .. " << max.x
                    << ", " << max.y << ", " << max.z;
            }
        }
        // Every answer occurs, so the check above was exercised both ways (a box rarely fits the
        // thin cylinder, which is there for the boxes it crosses).
        if (kind.name != "thin circle") {
            EXPECT_GT(answered[0], 0) << kind.name;
        }
        EXPECT_GT(answered[1], 0) << kind.name;
        EXPECT_GT(answered[2], 0) << kind.name;
    }
}

// The point lists (optimised for the multi-plane, rectangle and fence kinds) answer what the point
// test answers: on scattered points, on clusters that lie wholly inside or outside (where the
// multi-plane filter answers a block by its box), on points exactly on planes, and beside a
// coordinate that is not a number.
TEST(GeometryVolumeFilter, PointListsAnswerAsThePointTest)
{
    std::mt19937_64 random(48);
    for (const VolumeKind& kind : everyVolumeKind()) {
        SCOPED_TRACE(kind.name);
        const auto filter = kind.make();
        std::vector<double> xs;
        std::vector<double> ys;
        std::vector<double> zs;
        const auto add = [&](const QBVector3T<double>& p) {
            xs.push_back(p.x);
            ys.push_back(p.y);
            zs.push_back(p.z);
        };
        for (int i = 0; i < 700; ++i) {
            add(randomPointIn(kind.region, random));
        }
        // Tight clusters of 100 points about single points of the region.
        for (int c = 0; c < 12; ++c) {
            const QBVector3T<double> centre = randomPointIn(kind.region, random);
            for (int i = 0; i < 100; ++i) {
                add(centre + QBVector3T<double>(1e-3 * (i % 7), 1e-3 * (i % 5), 1e-3 * (i % 3)));
            }
        }
        // The faces of the unit cube (the multi-plane kind's planes), a quiet NaN among them.
        for (int i = 0; i < 64; ++i) {
            add(QBVector3T<double>(i % 2, (i / 2) % 2, 0.25 * (i % 5)));
        }
        xs[xs.size() - 10] = std::nan("");
        std::vector<AQBSpatialFilter::FilterResult> answers(xs.size(), AQBSpatialFilter::FILTER_PARTIAL);
        filter->checkPointList(xs.data(), ys.data(), zs.data(), static_cast<unsigned int>(xs.size()),
                               answers.data());
        int inside = 0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double at[3] = {xs[i], ys[i], zs[i]};
            ASSERT_EQ(answers[i], filter->checkPoint(at)) << i;
            inside += answers[i] == AQBSpatialFilter::FILTER_INSIDE ? 1 : 0;
        }
        // Both answers occur (the thin cylinder holds few of the points).
        EXPECT_GT(inside, 0);
        EXPECT_LT(inside, static_cast<int>(xs.size()) - 20);
        // Null arrays with a count do nothing.
        filter->checkPointList(nullptr, ys.data(), zs.data(), 3, answers.data());
    }
}

TEST(GeometryVolumeFilter, ClonesKeepTypeAndLimitPlanesCopiesAndTransformsDoNot)
{
    const std::vector<QBPlane> limits = unitCubePlanes();
    for (const VolumeKind& kind : everyVolumeKind()) {
        const auto filter = kind.make();
        filter->setGeoVolType(GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
        filter->setLimitBoxPlaneList(limits);

        const OwnedSpatialFilter clone(filter->clone());
        const auto* cloned = dynamic_cast<const GeometryVolumeFilter*>(clone.get());
        ASSERT_NE(cloned, nullptr) << kind.name;
        EXPECT_EQ(cloned->getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT) << kind.name;
        EXPECT_EQ(cloned->getLimitBoxPlaneList(), limits) << kind.name;
        EXPECT_EQ(typeid(*cloned), typeid(*filter)) << kind.name;

        const OwnedSpatialFilter moved(filter->transformFilter(QBTransform()));
        const auto* transformed = dynamic_cast<const GeometryVolumeFilter*>(moved.get());
        ASSERT_NE(transformed, nullptr) << kind.name;
        EXPECT_TRUE(transformed->getLimitBoxPlaneList().empty()) << kind.name;
        EXPECT_TRUE(transformed->needsSolidBodyUpdate()) << kind.name;
    }
}

TEST(GeometryVolumeFilter, TypesAfterCopyConstructionAssignmentAndTransform)
{
    const std::vector<QBPlane> limits = unitCubePlanes();
    const auto prepare = [&](GeometryVolumeFilter& f) {
        f.setGeoVolType(GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
        f.setLimitBoxPlaneList(limits);
    };
    const auto expectFresh = [](const GeometryVolumeFilter& f, const char* what) {
        EXPECT_EQ(f.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_ADD) << what;
        EXPECT_TRUE(f.getLimitBoxPlaneList().empty()) << what;
    };
    const double centre[3] = {1, 2, 3};
    SphereSpatialFilter sphere(centre, 2.0);
    prepare(sphere);
    const SphereSpatialFilter sphereCopy(sphere);
    expectFresh(sphereCopy, "sphere copy");
    EXPECT_EQ(sphereCopy.getRadius(), 2.0);
    EXPECT_EQ(sphereCopy.getCenter(), QBVector3T<double>(1, 2, 3));

    const auto rectangle = rectanglePrisms();
    RectangleSelectFilter rect(rectangle.data(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    rect.setLimitBoxPlaneList(limits);
    expectFresh(RectangleSelectFilter(rect), "rectangle copy");
    EXPECT_EQ(RectangleSelectFilter(rect).getNumTriangleSelectionVolume(), 2);

    PlaneSelectFilter plane(QBPlane(0, 0, 1, 0), 0.5, GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    expectFresh(PlaneSelectFilter(plane), "plane copy");
    MultiPlaneFilter multi(limits, GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    expectFresh(MultiPlaneFilter(multi), "multi-plane copy");

    // The circle's copy keeps the base.
    const double axis[3] = {0, 0, 1};
    CircleSpatialFilter circle(centre, axis, 1.0);
    prepare(circle);
    const CircleSpatialFilter circleCopy(circle);
    EXPECT_EQ(circleCopy.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    EXPECT_EQ(circleCopy.getLimitBoxPlaneList(), limits);

    // Assignment takes the base, then the geometry; to itself it changes nothing.
    SphereSpatialFilter assigned(centre, 9.0);
    assigned = sphere;
    EXPECT_EQ(assigned.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    EXPECT_EQ(assigned.getLimitBoxPlaneList(), limits);
    EXPECT_EQ(assigned.getRadius(), 2.0);
    SphereSpatialFilter& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.getRadius(), 2.0);
    EXPECT_EQ(assigned.getLimitBoxPlaneList(), limits);

    // Transforms: sphere, circle and multi-plane become type 0; the others keep the type.
    const struct {
        const char* name;
        const AQBSpatialFilter* filter;
        GeometryVolumeFilter::GeoVolumeType type;
    } transforms[] = {
        {"sphere", &sphere, GeometryVolumeFilter::GEO_VOLUME_ADD},
        {"circle", &circle, GeometryVolumeFilter::GEO_VOLUME_ADD},
        {"rectangle", &rect, GeometryVolumeFilter::GEO_VOLUME_SUBTRACT},
        {"plane", &plane, GeometryVolumeFilter::GEO_VOLUME_SUBTRACT},
        {"multi-plane", &multi, GeometryVolumeFilter::GEO_VOLUME_ADD},
    };
    for (const auto& t : transforms) {
        const OwnedSpatialFilter moved(t.filter->transformFilter(QBTransform()));
        EXPECT_EQ(dynamic_cast<const GeometryVolumeFilter&>(*moved).getGeoVolType(), t.type) << t.name;
    }
}

TEST(GeometryVolumeFilter, GeometryChangesMarkTheDerivedVolumeOutOfDate)
{
    const auto rectangle = rectanglePrisms();
    RectangleSelectFilter rect(rectangle.data(), GeometryVolumeFilter::GEO_VOLUME_ADD);
    EXPECT_TRUE(rect.needsSolidBodyUpdate());
    EXPECT_TRUE(rect.hasTriangleSelectionVolumes());
    EXPECT_EQ(rect.getTriangleSelectionVolumes().size(), 2u);
    const double centre[3] = {0, 0, 0};
    const SphereSpatialFilter sphere(centre, 1.0);
    EXPECT_FALSE(sphere.hasTriangleSelectionVolumes());
    EXPECT_TRUE(sphere.getTriangleSelectionVolumes().empty());
}

} // namespace
} // namespace tessaline::test
