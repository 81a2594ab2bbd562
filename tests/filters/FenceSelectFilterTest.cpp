// The fence (lasso) and rectangle filters: the point rule, the two "definitely inside" rules, the
// volume accessors, saving and loading.

#include "filters/ElementTreeSupport.h"
#include "filters/VolumeFilterKinds.h"
#include "support/LogCapture.h"
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <gtest/gtest.h>

#include <random>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Passes a pointer into the caller's vector. Several callers hand in a temporary that is gone
// after the statement, so the filter has to hold its own copy of the volumes.
FenceSelectFilter fenceOf(const std::vector<ekTriangleSelectionVolume>& volumes)
{
    return FenceSelectFilter(volumes.data(), static_cast<int>(volumes.size()),
                             GeometryVolumeFilter::GEO_VOLUME_ADD);
}

// The two distances enclose the tolerance: a point 0.00005 outside the face still counts as
// inside, one 0.0002 outside does not.
TEST(FenceSelectFilter, APointWithinTheToleranceOfAFaceIsInside)
{
    const FenceSelectFilter fence = fenceOf({unitPrism()});
    // The face x = 0 of the unit prism, from outside.
    EXPECT_EQ(pointAnswer(fence, {-0.00005, 0.3, 0.0}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(pointAnswer(fence, {-0.0002, 0.3, 0.0}), AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(pointAnswer(fence, {0.2, 0.2, 0.5}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_TRUE(fence.isPointInsideVolume({0.2, 0.2, 0.5}, 0));
    // The fence has one volume, so index 1 is out of range and holds no point.
    EXPECT_FALSE(fence.isPointInsideVolume({0.2, 0.2, 0.5}, 1));
    // A volume that holds nothing (its default planes would admit every point).
    const FenceSelectFilter degenerate = fenceOf({ekTriangleSelectionVolume()});
    EXPECT_EQ(pointAnswer(degenerate, {0, 0, 0}), AQBSpatialFilter::FILTER_OUTSIDE);
    // The box surrounds the origin and still gets outside rather than partial, because a
    // degenerate volume must not take part in the box test either.
    EXPECT_EQ(boxAnswer(degenerate, {-1, -1, -1}, {1, 1, 1}), AQBSpatialFilter::FILTER_OUTSIDE);
}

// The filters keep a flattened copy of their planes with a box per volume for the point test;
// its answers must be those of the volumes' planes, also next to the faces and for volumes of a
// perspective view (slanted sides meeting behind the near cap).
TEST(FenceSelectFilter, ThePointTestAgreesWithTheVolumesOneByOne)
{
    // Adds a slanted and a degenerate volume to the lasso prisms, so the flattened planes are
    // tried on straight, slanted and empty volumes together.
    std::vector<ekTriangleSelectionVolume> volumes = lassoPrisms();
    // Sides along rays from an eye at (0.5, 0.5, 5).
    const QBVector3T<double> eye(0.5, 0.5, 5.0);
    ekTriangleSelectionVolume slanted;
    slanted.nearTriangle = {QBVector3T<double>(0.4, 0.4, 4), QBVector3T<double>(0.6, 0.4, 4),
                            QBVector3T<double>(0.5, 0.6, 4)};
    for (std::size_t i = 0; i < 3; ++i) {
        // Moves each near corner along its ray from the eye, to eight times the distance. The
        // corner (0.4, 0.4, 4) is (-0.1, -0.1, -1) from the eye, which gives the far corner (-0.3,
        // -0.3, -3).
        slanted.farTriangle[i] = eye + (slanted.nearTriangle[i] - eye) * 8.0;
    }
    // The planes are derived from the corners, so this must follow once both triangles are set.
    rebuildPlanes(slanted);
    // A precondition of the comparison: with a normal pointing inwards the volume would hold the
    // wrong side, and the test would measure something else.
    ASSERT_TRUE(normalsFaceOutwards(slanted));
    volumes.push_back(slanted);
    // Has to stay last, because pick leaves out the last volume.
    volumes.push_back(ekTriangleSelectionVolume());
    const FenceSelectFilter fence(volumes.data(), static_cast<int>(volumes.size()),
                                  GeometryVolumeFilter::GEO_VOLUME_ADD);
    // A fixed seed makes a failure repeatable.
    std::mt19937_64 random(21);
    std::uniform_real_distribution<double> coordinate(-2.0, 5.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Both bounds are inclusive, so size() - 2 stops just before the degenerate volume, whose
    // corners and planes give no useful face to sample.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(volumes.size()) - 2);
    int inside = 0;
    for (int i = 0; i < 20000; ++i) {
        // Even rounds use this point as it is, with z shifted to the range -3 to 4.
        QBVector3T<double> p(coordinate(random), coordinate(random), coordinate(random) - 1.0);
        if (i % 2 == 1) {
            // Next to a face of a volume: on a corner of it, moved a little along a face normal.
            const ekTriangleSelectionVolume& v = volumes[static_cast<std::size_t>(pick(random))];
            const QBVector3T<double> a = v.nearTriangle[static_cast<std::size_t>(i % 3)];
            // i % 3 and (i / 3) % 3 vary the near and the far corner independently of each other,
            // so the line between them can be a side edge or can cross a side.
            const QBVector3T<double> b = v.farTriangle[static_cast<std::size_t>((i / 3) % 3)];
            // The factor 0.0004 on a value from -0.5 to 0.5 moves the point by at most 0.0002
            // either way. That spans the tolerance of the point test, where rounding differences
            // between the two computations would show first.
            p = a + (b - a) * unit(random) +
                v.planes[static_cast<std::size_t>(i % 5)].getNormal() * ((unit(random) - 0.5) * 0.0004);
        }
        bool expected = false;
        for (std::size_t k = 0; k < volumes.size(); ++k) {
            // A fence is the union of its volumes, so one that holds the point is enough. This
            // asks the volumes by index, the other route to the answer than the point test checked
            // below.
            expected = expected || fence.isPointInsideVolume(p, k);
        }
        inside += expected ? 1 : 0;
        ASSERT_EQ(pointAnswer(fence, p) == AQBSpatialFilter::FILTER_INSIDE, expected)
            << p.x << ", " << p.y << ", " << p.z;
    }
    // Of the 20000 points, both answers must occur often enough for the agreement to mean
    // something.
    EXPECT_GT(inside, 1000);
    EXPECT_LT(inside, 19000);
}

// The fence calls a box inside only if a single volume holds all of it. The rectangle may also
// combine its two volumes, since together they form one convex region.
TEST(FenceSelectFilter, ABoxAcrossBothRectangleVolumesIsInsideForTheRectangleOnly)
{
    const auto volumes = rectanglePrisms();
    const RectangleSelectFilter rectangle(volumes.data(), GeometryVolumeFilter::GEO_VOLUME_ADD);
    const FenceSelectFilter fence = fenceOf(volumes);
    // Across the diagonal that splits the rectangle.
    const QBVector3T<double> min(0.5, 0.2, -0.5);
    // The box runs from x 0.5 to 1.5 and so has a part in each of the two prisms. Neither holds it
    // alone, hence partial for the fence.
    const QBVector3T<double> max(1.5, 0.8, 0.5);
    EXPECT_EQ(boxAnswer(rectangle, min, max), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(boxAnswer(fence, min, max), AQBSpatialFilter::FILTER_PARTIAL);
    // Within one volume both say inside; beyond both, outside.
    EXPECT_EQ(boxAnswer(fence, {1.5, 0.1, -0.5}, {1.9, 0.2, 0.5}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(boxAnswer(rectangle, {3, 3, 3}, {4, 4, 4}), AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(boxAnswer(fence, {3, 3, 3}, {4, 4, 4}), AQBSpatialFilter::FILTER_OUTSIDE);
    // Equal corners are the point test.
    EXPECT_EQ(boxAnswer(fence, {1, 0.5, 0}, {1, 0.5, 0}), AQBSpatialFilter::FILTER_INSIDE);
}

// Covers the copy constructor, assignment and clone() of both filters. Each must bring along the
// data used by the point test as well as the volumes.
TEST(FenceSelectFilter, CopiesClonesAndAssignedFiltersAnswerAsTheOriginal)
{
    const auto lasso = lassoPrisms();
    const FenceSelectFilter fence = fenceOf(lasso);
    const auto rect = rectanglePrisms();
    const RectangleSelectFilter rectangle(rect.data(), GeometryVolumeFilter::GEO_VOLUME_ADD);
    const FenceSelectFilter fenceCopy(fence);
    const RectangleSelectFilter rectangleCopy(rectangle);
    // Starts without volumes, so the assignment has to replace the empty state completely.
    FenceSelectFilter fenceAssigned;
    fenceAssigned = fence;
    RectangleSelectFilter rectangleAssigned;
    rectangleAssigned = rectangle;
    // Cloned through the filter interface and owned from here on, so the clones are released when
    // the test ends.
    const OwnedSpatialFilter fenceClone(fence.clone());
    const OwnedSpatialFilter rectangleClone(rectangle.clone());
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> coordinate(-1.0, 5.0);
    int inside = 0;
    for (int i = 0; i < 400; ++i) {
        // Covers x from -1 to 5, y from -0.5 to 2.5 and z from -1 to 2, a range around the test
        // volumes that gives points on both sides.
        const QBVector3T<double> p(coordinate(random), coordinate(random) * 0.5,
                                   coordinate(random) * 0.5 - 0.5);
        const auto expectedFence = pointAnswer(fence, p);
        const auto expectedRectangle = pointAnswer(rectangle, p);
        inside += expectedFence == AQBSpatialFilter::FILTER_INSIDE ? 1 : 0;
        EXPECT_EQ(pointAnswer(fenceCopy, p), expectedFence);
        EXPECT_EQ(pointAnswer(fenceAssigned, p), expectedFence);
        EXPECT_EQ(pointAnswer(*fenceClone, p), expectedFence);
        EXPECT_EQ(pointAnswer(rectangleCopy, p), expectedRectangle);
        EXPECT_EQ(pointAnswer(rectangleAssigned, p), expectedRectangle);
        EXPECT_EQ(pointAnswer(*rectangleClone, p), expectedRectangle);
    }
    // Without enough points inside, filters that had lost their volumes would pass the comparison
    // as well.
    EXPECT_GT(inside, 20);
}

TEST(FenceSelectFilter, WithoutVolumesEverythingIsOutside)
{
    const FenceSelectFilter fence;
    const RectangleSelectFilter rectangle;
    // The casts give both pointers the common base type, without which the braced list could not
    // be deduced.
    for (const AQBSpatialFilter* filter :
         {static_cast<const AQBSpatialFilter*>(&fence), static_cast<const AQBSpatialFilter*>(&rectangle)}) {
        EXPECT_EQ(pointAnswer(*filter, {0, 0, 0}), AQBSpatialFilter::FILTER_OUTSIDE);
        // Even a box that surrounds the origin widely is outside and not partial, as there is no
        // volume it could touch.
        EXPECT_EQ(boxAnswer(*filter, {-100, -100, -100}, {100, 100, 100}), AQBSpatialFilter::FILTER_OUTSIDE);
    }
    // A null array makes the filter empty whatever count comes with it: the 3 given here must not
    // lead to a read. The rectangle takes no count, but must treat null the same way.
    EXPECT_EQ(
        FenceSelectFilter(nullptr, 3, GeometryVolumeFilter::GEO_VOLUME_ADD).getNumTriangleSelectionVolume(),
        0);
    EXPECT_EQ(
        RectangleSelectFilter(nullptr, GeometryVolumeFilter::GEO_VOLUME_ADD).getNumTriangleSelectionVolume(),
        0);
}

TEST(FenceSelectFilter, VolumeAccessorsRefuseIndicesOutOfRange)
{
    FenceSelectFilter fence = fenceOf(lassoPrisms());
    EXPECT_EQ(fence.getNumTriangleSelectionVolume(), 3);
    EXPECT_EQ(fence.getTriangleSelectionVolume(2).nearTriangle[0], QBVector3T<double>(3, 0, 1));
    // Has to exist before the calls with bad indices, so that it catches their messages.
    LogCapture log;
    // An index out of range yields a degenerate volume and a logged error. The negative index is
    // refused in the same way.
    EXPECT_TRUE(fence.getTriangleSelectionVolume(3).isDegenerate());
    EXPECT_TRUE(fence.getTriangleSelectionVolume(-1).isDegenerate());
    EXPECT_TRUE(log.contains(
        L"Error --> FenceSelectFilter::getTriangleSelectionVolume(): expected an index below 3, got 3"));
    // Setting beyond the end neither appends a volume nor changes the count.
    fence.setTriangleSelectionVolume(5, unitPrism());
    EXPECT_EQ(fence.getNumTriangleSelectionVolume(), 3);
    // Replacing the third volume moves what the filter holds.
    fence.setTriangleSelectionVolume(2, prism({10, 0, 1}, {11, 0, 1}, {10, 1, 1}, {0, 0, -2}));
    EXPECT_EQ(pointAnswer(fence, {3.2, 0.2, 0}), AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(pointAnswer(fence, {10.2, 0.2, 0}), AQBSpatialFilter::FILTER_INSIDE);

    RectangleSelectFilter rectangle;
    // Index 0 is out of range as well when the filter has no volumes.
    EXPECT_TRUE(rectangle.getTriangleSelectionVolume(0).isDegenerate());
}

// The saved "RectangleSelection" / "LassoSelection": its type, then its volumes' planes.
template <typename Selection>
void expectSavedVolumes(const CqmpGeometryVolumeFilter& element, int type,
                        const std::vector<ekTriangleSelectionVolume>& volumes)
{
    // A failed ASSERT leaves only this helper, not the calling test. Within the helper it protects
    // the reads that follow.
    ASSERT_EQ(element.getChildren().size(), 1u);
    const auto* selection = childAs<Selection>(element, 0);
    ASSERT_NE(selection, nullptr);
    // The order counts, since the children are read by position below.
    EXPECT_EQ(childTags(*selection), (std::vector<std::wstring>{L"GeometryVolumeType", L"VolumeInfo"}));
    const auto* saved = childAs<CqmpGeometryVolumeType>(*selection, 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getValue(), type);
    const auto* info = childAs<CqmpVolumeInfo>(*selection, 1);
    ASSERT_NE(info, nullptr);
    // The count is stored separately from the list, so both must match the number of volumes.
    EXPECT_EQ(info->getNumVolumes(), static_cast<int>(volumes.size()));
    const auto* lists = childAs<CqmpVolumeLists>(*info, 0);
    ASSERT_NE(lists, nullptr);
    ASSERT_EQ(lists->getChildren().size(), volumes.size());
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const auto* volume = childAs<CqmpVolume>(*lists, i);
        ASSERT_NE(volume, nullptr);
        // Volumes and planes carry an explicit index that must equal their position in the list.
        EXPECT_EQ(volume->getIndex(), static_cast<int>(i));
        // Planes only: filters leave the corners out.
        EXPECT_EQ(childTags(*volume), std::vector<std::wstring>{L"Planes"});
        const auto* planes = childAs<CqmpPlanes>(*volume, 0);
        ASSERT_NE(planes, nullptr);
        // Two caps and three sides of a prism.
        ASSERT_EQ(planes->getChildren().size(), 5u);
        for (std::size_t j = 0; j < 5; ++j) {
            const auto* plane = childAs<CqmpPlane>(*planes, j);
            ASSERT_NE(plane, nullptr);
            EXPECT_EQ(plane->getIndex(), static_cast<int>(j));
            // Compared for exact equality, so the element tree must hold the values of the planes
            // without rounding.
            EXPECT_EQ(plane->getX(), volumes[i].planes[j].getNormal().x);
            EXPECT_EQ(plane->getY(), volumes[i].planes[j].getNormal().y);
            EXPECT_EQ(plane->getZ(), volumes[i].planes[j].getNormal().z);
            EXPECT_EQ(plane->getD(), volumes[i].planes[j].getDistance());
        }
    }
}

TEST(FenceSelectFilter, SavedElementTrees)
{
    const auto lasso = lassoPrisms();
    FenceSelectFilter fence(lasso.data(), 3, GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    CqmpGeometryVolumeFilter fenceElement;
    fence.onSave(&fenceElement);
    // The 1 is the saved type of a subtracting filter; the adding rectangle below is saved as 0.
    expectSavedVolumes<CqmpLassoSelection>(fenceElement, 1, lasso);

    const auto rect = rectanglePrisms();
    const RectangleSelectFilter rectangle(rect.data(), GeometryVolumeFilter::GEO_VOLUME_ADD);
    CqmpGeometryVolumeFilter rectangleElement;
    rectangle.onSave(&rectangleElement);
    expectSavedVolumes<CqmpRectangleSelection>(rectangleElement, 0, rect);
    // Nothing to compare here: saving into a null element just has to return.
    fence.onSave(nullptr);
}

// The records are filled by hand here, with the same volumes as the reference filters, so loading
// is tested apart from saving.
TEST(FenceSelectFilter, LoadedFiltersAnswerAsTheSavedOnes)
{
    const auto lasso = lassoPrisms();
    const auto rect = rectanglePrisms();
    const FenceSelectFilter fence(lasso.data(), 3, GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    const RectangleSelectFilter rectangle(rect.data(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);

    LassoGeometryVolumeFilterNode lassoRecord;
    // Loaded as GEO_VOLUME_SUBTRACT, matching the value written by the save test above.
    lassoRecord.volumeType = 1;
    lassoRecord.volumes = lasso;
    // One more volume in the list than the count uses.
    lassoRecord.volumes.push_back(prism({20, 0, 1}, {21, 0, 1}, {20, 1, 1}, {0, 0, -2}));
    // The list holds four volumes and the count says 3, so the prism at x = 20 must be left out.
    lassoRecord.volumeCount = 3;
    FenceSelectFilter loadedFence;
    loadedFence.onLoad(&lassoRecord);
    EXPECT_EQ(loadedFence.getNumTriangleSelectionVolume(), 3);
    EXPECT_EQ(loadedFence.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
    // A count beyond the list takes the list.
    lassoRecord.volumeCount = 99;
    FenceSelectFilter wholeList;
    wholeList.onLoad(&lassoRecord);
    EXPECT_EQ(wholeList.getNumTriangleSelectionVolume(), 4);

    RectangleGeometryVolumeFilterNode rectangleRecord;
    rectangleRecord.volumeType = 1;
    // The rectangle's record gets no count here; its two volumes are what the filter holds
    // afterwards.
    rectangleRecord.volumes = {rect[0], rect[1]};
    RectangleSelectFilter loadedRectangle;
    loadedRectangle.onLoad(&rectangleRecord);
    EXPECT_EQ(loadedRectangle.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);

    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> coordinate(-1.0, 5.0);
    for (int i = 0; i < 500; ++i) {
        const QBVector3T<double> p(coordinate(random), coordinate(random) * 0.5,
                                   coordinate(random) * 0.5 - 0.5);
        EXPECT_EQ(pointAnswer(loadedFence, p), pointAnswer(fence, p));
        EXPECT_EQ(pointAnswer(loadedRectangle, p), pointAnswer(rectangle, p));
        // Positive offsets keep each coordinate of q above that of p, so p and q form a valid box
        // with p as its lower corner.
        const QBVector3T<double> q = p + QBVector3T<double>(0.3, 0.2, 0.4);
        EXPECT_EQ(boxAnswer(loadedFence, p, q), boxAnswer(fence, p, q));
        EXPECT_EQ(boxAnswer(loadedRectangle, p, q), boxAnswer(rectangle, p, q));
    }

    // A null record changes nothing.
    loadedFence.onLoad(nullptr);
    // The counts and the type checked below must be those of the earlier load, so a null record
    // does not clear the filter.
    loadedRectangle.onLoad(nullptr);
    EXPECT_EQ(loadedFence.getNumTriangleSelectionVolume(), 3);
    EXPECT_EQ(loadedRectangle.getNumTriangleSelectionVolume(), 2);
    EXPECT_EQ(loadedFence.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_SUBTRACT);
}

} // namespace
} // namespace tessaline::test
