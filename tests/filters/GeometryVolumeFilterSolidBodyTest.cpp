// The solid bodies of the volume filters: what the body holds against the filter's own point test
// cut to the limit box, when the body is rebuilt, what copies take, and one rebuild for many
// threads.

#include "filters/VolumeFilterKinds.h"
#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyImpl.h"
#include <tessaline/filters/OctreeSelectFilter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Marvane::Orvalis::SolidModeling::QBSolidBody;

// The six outward planes of a box in the frustum order (sides in opposite pairs, near, far).
std::vector<QBPlane> boxPlanes(const QBVector3T<double>& low, const QBVector3T<double>& high)
{
    // With outward normals, a point inside gives a negative value for all six planes. For x from
    // 0.5 to 3.5, the point x = 1 gives 1 - 3.5 = -2.5 and -1 + 0.5 = -0.5.
    return {QBPlane(1, 0, 0, -high.x), QBPlane(-1, 0, 0, low.x),  QBPlane(0, 1, 0, -high.y),
            QBPlane(0, -1, 0, low.y),  QBPlane(0, 0, 1, -high.z), QBPlane(0, 0, -1, low.z)};
}

bool insideBox(const QBVector3T<double>& p, const QBVector3T<double>& low, const QBVector3T<double>& high)
{
    // Strict comparisons put the faces themselves outside. The body test skips points this close
    // to a face, so it does not depend on that choice.
    return p.x > low.x && p.x < high.x && p.y > low.y && p.y < high.y && p.z > low.z && p.z < high.z;
}

// A rectangle filter that counts its body builds.
class CountingRectangle : public RectangleSelectFilter {
public:
    // The base constructor gets a bare pointer without a count, so the vector must hold the two
    // volumes of a rectangle.
    explicit CountingRectangle(const std::vector<ekTriangleSelectionVolume>& volumes)
        : RectangleSelectFilter(volumes.data(), GEO_VOLUME_ADD)
    {
    }
    // Written by hand because the atomic counter cannot be assigned, which would delete the
    // implicit operator. The counter is left as it is, so builds() goes on counting this object's
    // own builds across an assignment.
    CountingRectangle& operator=(const CountingRectangle& other)
    {
        RectangleSelectFilter::operator=(other);
        return *this;
    }
    int builds() const { return m_builds.load(); }

protected:
    // Reached through getSolidBody when the body is out of date. The counter is raised before the
    // base builds, so every entry counts, including a second thread that enters while the first is
    // still building.
    void updateSolidBody() const override
    {
        m_builds.fetch_add(1);
        RectangleSelectFilter::updateSolidBody();
    }

private:
    // Mutable because the override is const, and atomic because the concurrency test may reach it
    // from several threads.
    mutable std::atomic<int> m_builds{0};
};

// One filter kind with its limit box and the region that sample points are drawn from. The region
// must reach past the limit box on every side, otherwise some of its cuts would go untested.
struct BodyCase {
    const char* name;
    std::function<std::unique_ptr<GeometryVolumeFilter>()> make;
    QBVector3T<double> limitLow;
    QBVector3T<double> limitHigh;
    QBBox region;
};

std::vector<BodyCase> bodyCases()
{
    return {
        // The limit box cuts both prisms of the rectangle.
        {"rectangle",
         [] {
             const auto volumes = rectanglePrisms();
             return std::make_unique<RectangleSelectFilter>(volumes.data(),
                                                            GeometryVolumeFilter::GEO_VOLUME_ADD);
         },
         {0.5, -0.5, -0.5},
         {3.5, 0.7, 0.5},
         QBBox(QBVector3T<double>(-1, -1, -2), QBVector3T<double>(4, 2, 2))},
        // ... and the separate triangle of the lasso.
        {"fence",
         [] {
             const auto volumes = lassoPrisms();
             return std::make_unique<FenceSelectFilter>(volumes.data(), static_cast<int>(volumes.size()),
                                                        GeometryVolumeFilter::GEO_VOLUME_ADD);
         },
         {0.5, -0.5, -0.5},
         {3.5, 0.7, 0.5},
         QBBox(QBVector3T<double>(-1, -1, -2), QBVector3T<double>(5, 2, 2))},
        {"plane",
         [] {
             return std::make_unique<PlaneSelectFilter>(
                 QBPlane(QBVector3T<double>(0.3, -0.5, 0.8), QBVector3T<double>(0.5, 0.5, 0.5)), 0.4,
                 GeometryVolumeFilter::GEO_VOLUME_ADD);
         },
         {-1, -1, -1},
         {2, 2, 2},
         QBBox(QBVector3T<double>(-2, -2, -2), QBVector3T<double>(3, 3, 3))},
        // A normal of length 3: the slab is where |n . x + d| < t, as the point test measures it.
        {"plane with a long normal",
         [] {
             // Here |3z - 1.5| < 0.6 holds for z between 0.3 and 0.7. A body built from a
             // normalised plane without scaling the thickness too would reach from -0.1 to 1.1 and
             // fail.
             return std::make_unique<PlaneSelectFilter>(QBPlane(0.0, 0.0, 3.0, -1.5), 0.6,
                                                        GeometryVolumeFilter::GEO_VOLUME_ADD);
         },
         {-1, -1, -1},
         {2, 2, 2},
         QBBox(QBVector3T<double>(-2, -2, -2), QBVector3T<double>(3, 3, 3))},
    };
}

TEST(GeometryVolumeFilterSolidBody, BodyHoldsWhatThePointTestKeepsWithinTheLimitBox)
{
    // The fixed seed repeats the same sequence in each run. All cases draw from this one
    // generator, so inserting a case changes the points of those after it.
    std::mt19937_64 random(62);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double margin = 1e-3;
    for (const BodyCase& c : bodyCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GeometryVolumeFilter> filter = c.make();
        filter->setLimitBoxPlaneList(boxPlanes(c.limitLow, c.limitHigh));
        ASSERT_TRUE(filter->hasSolidBody());
        // The reference is to a body held by the filter, so the filter has to stay alive and
        // unchanged while the samples are compared.
        const QBSolidBody& body = filter->getSolidBody();
        ASSERT_TRUE(body.getImpl().hasFaces());
        // The expected answer joins the filter's point test with the limit box, since the body is
        // cut to that box.
        const auto expected = [&](const QBVector3T<double>& p) {
            return pointAnswer(*filter, p) == AQBSpatialFilter::FILTER_INSIDE &&
                   insideBox(p, c.limitLow, c.limitHigh);
        };
        int inside = 0;
        int compared = 0;
        const QBVector3T<double> size = c.region.getSize();
        for (int i = 0; i < 3000; ++i) {
            const QBVector3T<double> p =
                c.region.getMin() +
                QBVector3T<double>(size.x * unit(random), size.y * unit(random), size.z * unit(random));
            // Points within the margin of a surface are left out: on the surface the body and the
            // tolerant point test may differ.
            const bool answer = expected(p);
            // Steps the point by the margin both ways along each axis and drops it if the answer
            // changes. An inside point at x = 3.4995 steps to 3.5005, past a limit of 3.5, and is
            // skipped; one at 3.49 passes that check. Once a change is found, the short circuit
            // saves further point tests.
            bool nearSurface = false;
            for (int axis = 0; axis < 3 && !nearSurface; ++axis) {
                for (const double step : {-margin, margin}) {
                    QBVector3T<double> q = p;
                    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) += step;
                    nearSurface = nearSurface || expected(q) != answer;
                }
            }
            if (nearSurface) {
                continue;
            }
            // Counts just the points that were really compared, so compared - inside below is the
            // number of outside points.
            ++compared;
            inside += answer ? 1 : 0;
            EXPECT_EQ(body.getImpl().contains(p), answer) << p.x << ", " << p.y << ", " << p.z;
        }
        // Both answers occur often enough for the comparison to mean something.
        EXPECT_GT(inside, 20);
        EXPECT_GT(compared - inside, 20);
    }
}

TEST(GeometryVolumeFilterSolidBody, BodiesWithoutALimitBoxOrWithoutGeometry)
{
    // Without limit-box planes: the rectangle's prisms whole; the plane and octree filters hold
    // nothing.
    const auto volumes = rectanglePrisms();
    RectangleSelectFilter rectangle(volumes.data(), GeometryVolumeFilter::GEO_VOLUME_ADD);
    // The height z = 0.9 is beyond the 0.5 at which bodyCases cuts the same prisms, so it shows
    // that nothing is cut here.
    EXPECT_TRUE(rectangle.getSolidBody().getImpl().contains(QBVector3T<double>(1.5, 0.2, 0.9)));
    EXPECT_FALSE(rectangle.getSolidBody().getImpl().contains(QBVector3T<double>(2.5, 0.2, 0.0)));

    // A slab has no end along its plane, so without limit planes there is no closed body to build.
    // The origin passes the slab condition (0 < 0.5), yet the body does not hold it: hasSolidBody
    // tells that the kind supports a body, not that the body has content.
    const PlaneSelectFilter plane(QBPlane(0, 0, 1, 0), 0.5, GeometryVolumeFilter::GEO_VOLUME_ADD);
    EXPECT_TRUE(plane.hasSolidBody());
    EXPECT_FALSE(plane.getSolidBody().getImpl().hasFaces());
    EXPECT_FALSE(plane.getSolidBody().getImpl().contains(QBVector3T<double>(0, 0, 0)));

    // A slab of no thickness holds nothing, as the point test.
    PlaneSelectFilter thin(QBPlane(0, 0, 1, 0), 0.0, GeometryVolumeFilter::GEO_VOLUME_ADD);
    // With the limit box set, the thickness alone decides: at the origin |0| < 0 is false.
    thin.setLimitBoxPlaneList(boxPlanes({-1, -1, -1}, {1, 1, 1}));
    EXPECT_FALSE(thin.getSolidBody().getImpl().contains(QBVector3T<double>(0, 0, 0)));

    OctreeSelectFilter octree;
    EXPECT_TRUE(octree.hasSolidBody());
    EXPECT_FALSE(octree.getSolidBody().getImpl().hasFaces());
    // This octree filter has no structure, and its body is then the whole limit box. One point
    // sits just inside the far corner, the other passes x = 2 by 0.1.
    octree.setLimitBoxPlaneList(boxPlanes({0, 0, 0}, {2, 3, 4}));
    EXPECT_TRUE(octree.needsSolidBodyUpdate());
    EXPECT_TRUE(octree.getSolidBody().getImpl().contains(QBVector3T<double>(1.9, 2.9, 3.9)));
    EXPECT_FALSE(octree.getSolidBody().getImpl().contains(QBVector3T<double>(2.1, 1, 1)));

    // A default-constructed filter was given no volumes, and must still answer with an empty body.
    const RectangleSelectFilter none;
    EXPECT_FALSE(none.getSolidBody().getImpl().contains(QBVector3T<double>(1, 0.5, 0)));

    // Kinds without a body answer one that holds nothing.
    const double centre[3] = {0, 0, 0};
    // The centre is surely inside the sphere, so a false here comes from the empty body and not
    // from the choice of point.
    const SphereSpatialFilter sphere(centre, 1.0);
    EXPECT_FALSE(sphere.hasSolidBody());
    EXPECT_FALSE(sphere.getSolidBody().getImpl().contains(QBVector3T<double>(0, 0, 0)));
}

TEST(GeometryVolumeFilterSolidBody, GeometryChangesMarkTheBodyAndTheNextCallRebuilds)
{
    // Follows one filter through three builds. The body is built on demand, so the getSolidBody
    // calls inside the expectations count as well.
    CountingRectangle filter(rectanglePrisms());
    const QBVector3T<double> farEnd(1.8, 0.1, 0.0);
    EXPECT_TRUE(filter.needsSolidBodyUpdate());
    EXPECT_TRUE(filter.getSolidBody().getImpl().contains(farEnd));
    EXPECT_FALSE(filter.needsSolidBodyUpdate());
    // Nothing has changed since the last call, so this one must reuse the body and leave the count
    // at 1.
    filter.getSolidBody();
    EXPECT_EQ(filter.builds(), 1);

    // The new limit cuts at x = 1, so the point at x = 1.8 drops out. The setter just marks the
    // body; the build comes with the getSolidBody call below.
    filter.setLimitBoxPlaneList(boxPlanes({-1, -1, -1}, {1, 2, 2}));
    EXPECT_TRUE(filter.needsSolidBodyUpdate());
    EXPECT_FALSE(filter.getSolidBody().getImpl().contains(farEnd));
    EXPECT_EQ(filter.builds(), 2);

    // Replacing a volume by the first one leaves only the lower-right triangle of the rectangle.
    const QBVector3T<double> upperLeft(0.2, 0.8, 0.0);
    // Reads the body of the second build and adds none, which is why the count after the volume
    // change is 3.
    EXPECT_TRUE(filter.getSolidBody().getImpl().contains(upperLeft));
    filter.setTriangleSelectionVolume(1, filter.getTriangleSelectionVolume(0));
    EXPECT_TRUE(filter.needsSolidBodyUpdate());
    EXPECT_FALSE(filter.getSolidBody().getImpl().contains(upperLeft));
    EXPECT_EQ(filter.builds(), 3);

    PlaneSelectFilter plane(QBPlane(0, 0, 1, 0), 0.5, GeometryVolumeFilter::GEO_VOLUME_ADD);
    plane.setLimitBoxPlaneList(boxPlanes({-1, -1, -1}, {1, 1, 1}));
    // At z = 0.7 the point is outside a thickness of 0.5 and inside 0.8. The limit box reaches to
    // z = 1, so the change of answer is due to the thickness.
    EXPECT_FALSE(plane.getSolidBody().getImpl().contains(QBVector3T<double>(0, 0, 0.7)));
    plane.setPlaneThickness(0.8);
    EXPECT_TRUE(plane.needsSolidBodyUpdate());
    EXPECT_TRUE(plane.getSolidBody().getImpl().contains(QBVector3T<double>(0, 0, 0.7)));
}

TEST(GeometryVolumeFilterSolidBody, AssignmentTakesACurrentBodyAndBuildsItsOwnOtherwise)
{
    const std::vector<QBPlane> limitBox = boxPlanes({-1, -1, -1}, {1, 2, 2});
    const QBVector3T<double> inside(0.5, 0.2, 0.0);
    const QBVector3T<double> cutOff(1.8, 0.1, 0.0);

    CountingRectangle current(rectanglePrisms());
    current.setLimitBoxPlaneList(limitBox);
    // Brings the source up to date before the assignment. Without this call the test would
    // exercise the out-of-date case further down instead.
    current.getSolidBody();
    CountingRectangle target(rectanglePrisms());
    target = current;
    EXPECT_FALSE(target.needsSolidBodyUpdate());
    EXPECT_TRUE(target.getSolidBody().getImpl().contains(inside));
    EXPECT_FALSE(target.getSolidBody().getImpl().contains(cutOff));
    // The target was never built before or after the assignment, so the cut body it answers with
    // must have come from the source.
    EXPECT_EQ(target.builds(), 0);
    // Different addresses show that the target has a body object of its own and does not share the
    // source's.
    EXPECT_NE(&target.getSolidBody(), &current.getSolidBody());

    CountingRectangle outOfDate(rectanglePrisms());
    outOfDate.setLimitBoxPlaneList(limitBox);
    CountingRectangle second(rectanglePrisms());
    // Builds a body from the uncut prisms, which holds the point at x = 1.8. If the assignment
    // kept this stale body, the check for that point after it would fail.
    second.getSolidBody();
    EXPECT_TRUE(second.getSolidBody().getImpl().contains(cutOff));
    second = outOfDate;
    EXPECT_TRUE(second.needsSolidBodyUpdate());
    EXPECT_FALSE(second.getSolidBody().getImpl().contains(cutOff));
    EXPECT_TRUE(second.getSolidBody().getImpl().contains(inside));
    // One build before the assignment and one after it, as operator= does not touch the counter.
    EXPECT_EQ(second.builds(), 2);
    // The source was not built by the copy.
    EXPECT_TRUE(outOfDate.needsSolidBodyUpdate());
    EXPECT_EQ(outOfDate.builds(), 0);

    // Copy construction starts from a fresh base and builds its own body.
    const RectangleSelectFilter copy(current);
    EXPECT_TRUE(copy.needsSolidBodyUpdate());
    EXPECT_TRUE(copy.getSolidBody().getImpl().contains(cutOff));
}

TEST(GeometryVolumeFilterSolidBody, ConcurrencyEightThreadsGettingTheBodyRebuildItOnce)
{
    // Each round takes a new filter, so the threads meet an unbuilt body every time, and repeating
    // gives different interleavings a chance.
    for (int round = 0; round < 5; ++round) {
        CountingRectangle filter(rectanglePrisms());
        filter.setLimitBoxPlaneList(boxPlanes({-1, -1, -1}, {1, 2, 2}));
        // Start gate: each thread reports in and spins until all eight have, so that their calls
        // overlap. Otherwise the first thread could finish the build before the last one starts.
        std::atomic<int> ready{0};
        std::vector<const QBSolidBody*> seen(8, nullptr);
        // Each thread writes just its own element. The type is int because neighbouring elements
        // of a vector<bool> may share a byte, which would be a data race; -1 marks a slot that was
        // never written.
        std::vector<int> holds(8, -1);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference, so all threads must be joined before these locals go out of
            // scope.
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < 8) {
                    std::this_thread::yield();
                }
                const QBSolidBody& body = filter.getSolidBody();
                seen[t] = &body;
                holds[t] = body.getImpl().contains(QBVector3T<double>(0.5, 0.2, 0.0)) ? 1 : 0;
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Read after the joins, so all builds are counted and the slots can be read without
        // further locking.
        EXPECT_EQ(filter.builds(), 1);
        for (int t = 0; t < 8; ++t) {
            // Equal addresses show that every thread got the filter's one body, and holds shows
            // that it was already complete when each thread used it.
            EXPECT_EQ(seen[t], seen[0]);
            EXPECT_EQ(holds[t], 1);
        }
    }
}

} // namespace
} // namespace tessaline::test
