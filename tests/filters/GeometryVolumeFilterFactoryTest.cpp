// The volume filter factory: which selection kinds give which filter, with the selection's
// geometry, the requested volume type and the limit-box planes; the kinds without a filter; and
// the release of filters.

#include "filters/ClipTestSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/GeometryVolumeFilterFactory.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/OctreeSelectFilter.h>
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/filters/UnassignedPointSelect.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/filters/ekSphereSelect.h>

#include <common/QBOctreeStructureVec.h>
#include <common/QBPlane.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Factory = GeometryVolumeFilterFactory;

// Filter copies fall back to GEO_VOLUME_ADD, so asking for subtract shows that the requested type
// really reached the new filter.
constexpr auto kSubtract = GeometryVolumeFilter::GEO_VOLUME_SUBTRACT;

// A stand-in the factory must overwrite.
GeometryVolumeFilter* const kUntouched = reinterpret_cast<GeometryVolumeFilter*>(0x1);

// Points on a grid through [-2, 10]^3, to compare the answers of two filters.
std::vector<QBVector3T<double>> probePoints()
{
    // The steps 0.75 and 1.5 are exact in binary, so each loop hits 10.0 itself: 17 values in x
    // and y and 9 in z, which makes 2601 points.
    std::vector<QBVector3T<double>> points;
    for (double x = -2.0; x <= 10.0; x += 0.75) {
        for (double y = -2.0; y <= 10.0; y += 0.75) {
            for (double z = -2.0; z <= 10.0; z += 1.5) {
                points.emplace_back(x, y, z);
            }
        }
    }
    return points;
}

// Compares the factory's filter with a reference point by point. The first mismatch ends this
// helper but not the calling test, since ASSERT_EQ returns from the function it stands in.
void expectSameAnswers(const AQBSpatialFilter& made, const AQBSpatialFilter& own)
{
    // Two filters that answer outside everywhere would agree without proving anything, so the
    // reference must hold at least one probe.
    int inside = 0;
    for (const QBVector3T<double>& p : probePoints()) {
        const double xyz[3] = {p.x, p.y, p.z};
        ASSERT_EQ(made.checkPoint(xyz), own.checkPoint(xyz)) << p.x << ", " << p.y << ", " << p.z;
        inside += own.checkPoint(xyz) == AQBSpatialFilter::FILTER_INSIDE ? 1 : 0;
    }
    EXPECT_GT(inside, 0) << "the probes must reach into the volume";
}

// Shared set-up for the tests. A selection gets its limit planes through limit() before the
// factory is called, so that the planes found on the made filter can be compared with those of the
// selection.
class GeometryVolumeFilterFactoryTest : public testing::Test {
protected:
    void limit(ekPointSelect& selection) const { selection.setLimitBoxPlanes(limitBoxFacePlanes(limitBox)); }
    static void expectPlanes(const GeometryVolumeFilter& filter, const std::vector<QBPlane>& planes)
    {
        // A size mismatch returns from the helper here, which keeps the index in the loop below
        // within both lists.
        ASSERT_EQ(filter.getLimitBoxPlaneList().size(), planes.size());
        for (std::size_t i = 0; i < planes.size(); ++i) {
            EXPECT_TRUE(filter.getLimitBoxPlaneList()[i].equals(planes[i], 0.0)) << "plane " << i;
        }
    }

    // The selections are handed the address of this object. Being a fixture member, it outlives
    // the selections, which are local to the test bodies.
    TestEngineState state;
    const QBBox limitBox = boxOf(-1, -1, -1, 7, 8, 9);
};

TEST_F(GeometryVolumeFilterFactoryTest, SelectionsWithoutAVolumeFilterGive101AndNull)
{
    ekSphereSelect sphere(&state, 0, {ekSphereSelectionVolume{{1, 2, 3}, 4.0}});
    UnassignedPointSelect unassigned(&state);
    // Both selections go through the base class, as the factory takes them. The pointer is reset
    // to kUntouched in each round, so a null afterwards can come from that round's call alone.
    for (const ekPointSelect* selection : std::vector<const ekPointSelect*>{&sphere, &unassigned}) {
        GeometryVolumeFilter* filter = kUntouched;
        EXPECT_EQ(Factory::generateGeoVolFilter(*selection, kSubtract, filter), 101);
        EXPECT_EQ(filter, nullptr);
    }
}

TEST_F(GeometryVolumeFilterFactoryTest, LassoGivesAFenceOfAllItsVolumesWithTheLimitPlanes)
{
    ekLassoPointSelect lasso(&state, 0);
    std::vector<ekTriangleSelectionVolume> volumes;
    // Each prism starts at its own x (i = 2 has corners at x = 2, 3 and 2), so a dropped, repeated
    // or swapped volume shows in the comparison below.
    for (int i = 0; i < 7; ++i) {
        const double x = 1.0 * i;
        volumes.push_back(prism({x, 0, 5}, {x + 1, 0, 5}, {x, 1, 5}, {0, 0, -4}));
    }
    lasso.setVolumes(volumes);
    limit(lasso);

    GeometryVolumeFilter* filter = kUntouched;
    ASSERT_EQ(Factory::generateGeoVolFilter(lasso, kSubtract, filter), 100);
    // The cast checks which kind was made, and the assertion after it stops the test before a null
    // is dereferenced. The cast pointer refers to the same object as filter, so it must not be
    // used after destroyGeoVolFilter.
    const auto* fence = dynamic_cast<const FenceSelectFilter*>(filter);
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(fence->getGeoVolType(), kSubtract);
    EXPECT_EQ(fence->getNumTriangleSelectionVolume(), 7);
    expectSameVolumes(fence->getTriangleSelectionVolumes(), lasso.getTriangleSelectionVolume(), 0.0);
    expectPlanes(*fence, lasso.getLimitBoxPlanes());
    EXPECT_EQ(Factory::destroyGeoVolFilter(filter), 100);
    EXPECT_EQ(filter, nullptr);
}

TEST_F(GeometryVolumeFilterFactoryTest, RectangleGivesItsTwoVolumes)
{
    ekRectanglePointSelect rectangle(&state, 0);
    rectangle.setRectangleVolumes(squarePrism(0, 0, 4, 3, 6, -1));
    limit(rectangle);
    GeometryVolumeFilter* filter = nullptr;
    // Asks for add where the other tests ask for subtract, so a factory that ignored the argument
    // and used one fixed type would fail one of them.
    ASSERT_EQ(Factory::generateGeoVolFilter(rectangle, GeometryVolumeFilter::GEO_VOLUME_ADD, filter), 100);
    const auto* made = dynamic_cast<const RectangleSelectFilter*>(filter);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_ADD);
    expectSameVolumes(made->getTriangleSelectionVolumes(), rectangle.getTriangleSelectionVolume(), 0.0);
    expectPlanes(*made, rectangle.getLimitBoxPlanes());
    // Equal volumes alone do not show equal behaviour, so the made filter is also probed against
    // the one the selection itself uses.
    expectSameAnswers(*made, *rectangle.getCurrentFilter());
    Factory::destroyGeoVolFilter(filter);
}

TEST_F(GeometryVolumeFilterFactoryTest, PlaneAndOctreeFiltersAnswerAsTheSelectionsOwn)
{
    // The normal has length 1 (0.36 + 0.64). The probes at x = 4, y = 2.5 give 2.4 + 2.0 - 4 =
    // 0.4, well within 1.25, so the grid reaches into the slab.
    ekPlaneSelect plane(&state, 0, QBPlane(0.6, 0.8, 0.0, -4.0), 1.25);
    limit(plane);
    GeometryVolumeFilter* filter = nullptr;
    ASSERT_EQ(Factory::generateGeoVolFilter(plane, kSubtract, filter), 100);
    const auto* slab = dynamic_cast<const PlaneSelectFilter*>(filter);
    ASSERT_NE(slab, nullptr);
    EXPECT_EQ(slab->getGeoVolType(), kSubtract);
    // The factory leaves the solid body unbuilt; it is made when getSolidBody is first called.
    EXPECT_TRUE(slab->needsSolidBodyUpdate());
    expectPlanes(*slab, plane.getLimitBoxPlanes());
    expectSameAnswers(*slab, *plane.getCurrentFilter());
    Factory::destroyGeoVolFilter(filter);

    // The octree filter holds a copy: it answers the same after the selection is gone.
    auto octree = std::make_unique<OctreeSelect>(&state, 0);
    auto structure = std::make_unique<QBOctreeStructureVec>(QBVector3T<double>(0, 0, 0), 16.0, 4);
    // The box from 2 to 6 lies within the probe grid; the probe (2.5, 2.5, 4), for example, falls
    // inside it. The box has to be added before the structure is moved into the selection, as the
    // local pointer is null after that.
    ASSERT_TRUE(structure->addBox(boxOf(2, 2, 2, 6, 6, 6)));
    octree->setFilter(std::move(structure));
    limit(*octree);
    // The planes and the reference filter are taken while the selection still exists, because
    // neither can be asked of it after the reset below.
    const std::vector<QBPlane> planes = octree->getLimitBoxPlanes();
    OctreeSelectFilter reference(kSubtract);
    reference.setFilter(octree->getFilter());
    ASSERT_EQ(Factory::generateGeoVolFilter(*octree, kSubtract, filter), 100);
    octree.reset();
    const auto* cells = dynamic_cast<const OctreeSelectFilter*>(filter);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->getGeoVolType(), kSubtract);
    expectPlanes(*cells, planes);
    expectSameAnswers(*cells, reference);
    Factory::destroyGeoVolFilter(filter);
}

TEST_F(GeometryVolumeFilterFactoryTest, DestroyingNullAnswers100AndAFilterIsNulled)
{
    GeometryVolumeFilter* none = nullptr;
    EXPECT_EQ(Factory::destroyGeoVolFilter(none), 100);
    EXPECT_EQ(none, nullptr);
    // The release functions take the pointer by reference to null it, and a MultiPlaneFilter*
    // cannot bind to a GeometryVolumeFilter*&, so this kind has a release function of its own. As
    // the pointer is nulled and null answers 100, releasing the same variable twice does no harm.
    MultiPlaneFilter* noPlanes = nullptr;
    EXPECT_EQ(Factory::destroyMultiPlaneFuilter(noPlanes), 100);
    MultiPlaneFilter* planes = new MultiPlaneFilter();
    EXPECT_EQ(Factory::destroyMultiPlaneFuilter(planes), 100);
    EXPECT_EQ(planes, nullptr);
}

} // namespace
} // namespace tessaline::test
