// A query's container bookkeeping, on containers of a scan from the independent test writer:
// absent containers, clamped levels, amounts from the containers' own counts and from
// intersection records, level offsets and real levels, pass flags and copies.

#include "query/internal/TreeStructureContainer.h"

#include "query/QueryTestScans.h"
#include "support/LogCapture.h"
#include <tessaline/scan/VoxelContainer.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::TreeStructureContainer;
using Marvane::Tessaline::SDK::Engine::VoxelContainer;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::query::containerWithLevels;
using tessaline::test::query::OpenedScan;
using tessaline::test::query::spreadPoints;

// Fills the bookkeeping the way detection and refinement do.
class Bookkeeping : public TreeStructureContainer {
public:
    // The survivor lists get their size here, and the add methods index them without a check, so a
    // scan index must be below this count.
    explicit Bookkeeping(std::size_t scans) { m_survivingVoxels.resize(scans); }

    // A container goes into its scan's survivor list and into one of two level maps. The map
    // decides where amounts come from: for an inside container its own counts, for an intersecting
    // one its record.
    void addInside(std::size_t scan, const VoxelContainer* c, int level)
    {
        m_survivingVoxels[scan].push_back(c);
        m_insideVoxelWantedLevel[c] = level;
    }
    void addIntersecting(std::size_t scan, const VoxelContainer* c, int level)
    {
        m_survivingVoxels[scan].push_back(c);
        m_intersectVoxelWantedLevel[c] = level;
    }
    // The first call for a container creates its record, so calling this already changes the
    // bookkeeping: without it, an intersecting container counts as one whose pass has not run.
    IntersectVoxelInfo& record(const VoxelContainer* c) { return m_intersectVoxelInfo[c]; }
    // A recorded expectation takes the place of the wanted amount in getExpectationVoxelAmount()
    // and in the scan total.
    void recordExpected(const VoxelContainer* c, int amount) { m_voxelExpectationAmount[c] = amount; }
};

// Three containers of 40, 25 and 60 points: cells 4 wide, 1 wide and 4 wide.
ScanFileDescription threeContainers()
{
    ScanFileDescription description;
    description.kind = ScanKind::Terrestrial;
    description.containers.resize(3);
    description.containers[0].cellSize = 4.0;
    description.containers[0].points = spreadPoints(40, 4000);
    // The second cell starts at x = 8 and the third at y = 8, both beyond the first cell's width
    // of 4, so the cells do not overlap.
    description.containers[1].cellMin = {8.0, 0.0, 0.0};
    description.containers[1].cellSize = 1.0;
    // The second argument follows the cell width: 1000 for width 1, 4000 for width 4.
    description.containers[1].points = spreadPoints(25, 1000);
    description.containers[2].cellMin = {0.0, 8.0, 0.0};
    description.containers[2].cellSize = 4.0;
    description.containers[2].points = spreadPoints(60, 4000);
    return description;
}

class TreeStructureContainerTest : public testing::Test {
protected:
    // The container pointers are already set by the member initialisers. A fatal failure here
    // keeps the test body from running, so the tests use the pointers without checking them again.
    void SetUp() override
    {
        ASSERT_NE(wide, nullptr);
        ASSERT_NE(narrow, nullptr);
        ASSERT_NE(other, nullptr);
        // Level 3 of the wide container is used directly below, as a wanted level and as an index
        // into the written counts.
        ASSERT_GE(wide->getLevelCount(), 4) << "the test needs containers of several levels";
    }

    // This member has to be declared before the three pointers: members are initialised in
    // declaration order, and the pointers are read from the opened scan.
    OpenedScan opened{threeContainers()};
    const VoxelContainer* wide = opened.container(0);
    const VoxelContainer* narrow = opened.container(1);
    const VoxelContainer* other = opened.container(2);
};

TEST_F(TreeStructureContainerTest, AbsentContainersAnswerMinusOneAndAreNotWritten)
{
    Bookkeeping books(1);
    books.addInside(0, wide, 1);
    // -1 stands for a container the bookkeeping does not know. It differs from 0, which is a valid
    // level, offset or amount.
    EXPECT_EQ(books.getWantedLevelOfVoxel(narrow), -1);
    EXPECT_EQ(books.getVoxelLevelOffset(narrow), -1);
    EXPECT_EQ(books.getVoxelAmountAtSpecifiedLevel(narrow, 0), -1);
    EXPECT_EQ(books.getWantedVoxelAmount(narrow), -1);
    EXPECT_EQ(books.getExpectationVoxelAmount(narrow), -1);
    EXPECT_FALSE(books.checkPointInfoInsideList(narrow, 0));

    // Setting a level on an unknown container must not add it to a map, otherwise the getter below
    // would answer 2 instead of -1.
    books.setWantedLevelOfVoxel(narrow, 2);
    // The wide container has a level but no offset until computeOffsetToLeafNodeMap() runs, so its
    // real level cannot be converted and the wanted level stays 1.
    books.setRealLeafLevelOfVoxel(wide, 2); // no offsets yet
    EXPECT_EQ(books.getWantedLevelOfVoxel(narrow), -1);
    EXPECT_EQ(books.getWantedLevelOfVoxel(wide), 1);
}

TEST_F(TreeStructureContainerTest, SetLevelsAreClampedIntoTheContainersLevels)
{
    Bookkeeping books(1);
    books.addInside(0, wide, 0);
    books.addIntersecting(0, narrow, 0);
    // One container from each level map, so the clamp is checked on both paths of the setter.
    for (const VoxelContainer* c : {wide, narrow}) {
        const int finest = c->getLevelCount() - 1;
        // The row {2, 2} needs at least three levels in both containers; with fewer, the clamp
        // would answer a smaller number.
        const struct {
            int set;
            int level;
        } cases[] = {{-5, 0},
                     {0, 0},
                     {2, 2},
                     {finest, finest},
                     {finest + 1, finest},
                     {40, finest},
                     {std::numeric_limits<int>::max(), finest},
                     {std::numeric_limits<int>::min(), 0}};
        for (const auto& entry : cases) {
            books.setWantedLevelOfVoxel(c, entry.set);
            EXPECT_EQ(books.getWantedLevelOfVoxel(c), entry.level)
                << (c == wide ? "inside" : "intersecting") << ", set " << entry.set;
        }
    }
}

TEST_F(TreeStructureContainerTest, AmountsComeFromOwnCountsInsideAndFromTheRecordWhenIntersecting)
{
    Bookkeeping books(1);
    books.addInside(0, wide, 2);
    books.addIntersecting(0, narrow, 2);
    books.addIntersecting(0, other, 1);
    // The amounts 1, 3 and 6 are what the getter hands back for levels 0 to 2; they are not added
    // up. The field levelReached marks the last level that holds a count.
    TreeStructureContainer::IntersectVoxelInfo& info = books.record(narrow);
    info.amount[0] = 1;
    info.amount[1] = 3;
    info.amount[2] = 6;
    info.levelReached = 2;

    // Inside: the container's own counts, which are the writer's.
    const auto& written = opened.built.containers[0].lodPointCounts;
    for (int level = 0; level < wide->getLevelCount(); ++level) {
        EXPECT_EQ(books.getVoxelAmountAtSpecifiedLevel(wide, level), static_cast<int>(written[level]))
            << "level " << level;
    }
    // A level below 0 of a known container has no points, so the answer is 0 and not the -1 of an
    // unknown container.
    EXPECT_EQ(books.getVoxelAmountAtSpecifiedLevel(wide, -1), 0);
    // Intersecting: the record, whatever the container holds.
    EXPECT_EQ(books.getVoxelAmountAtSpecifiedLevel(narrow, 1), 3);
    EXPECT_EQ(books.getVoxelAmountAtSpecifiedLevel(narrow, 2), 6);
    EXPECT_EQ(books.getVoxelAmountAtSpecifiedLevel(narrow, -1), 0);
    // Past the level the record reached it has counted nothing more.
    EXPECT_EQ(books.getVoxelAmountAtSpecifiedLevel(narrow, 9), 6);
    // Level 400 is answered from level 2 just like level 9, so the level has to be limited by
    // levelReached before it is used as an index.
    EXPECT_EQ(books.getVoxelAmountAtSpecifiedLevel(narrow, 400), 6);
    // An intersecting container whose pass has not run yet has no passing points.
    EXPECT_EQ(books.getVoxelAmountAtSpecifiedLevel(other, 1), 0);

    EXPECT_EQ(books.getWantedVoxelAmount(wide), static_cast<int>(written[2]));
    EXPECT_EQ(books.getWantedVoxelAmount(narrow), 6);
    // With no expectation recorded, the wanted amount 6 is the answer. Once 4 is recorded, the two
    // getters differ.
    EXPECT_EQ(books.getExpectationVoxelAmount(narrow), 6);
    books.recordExpected(narrow, 4);
    EXPECT_EQ(books.getExpectationVoxelAmount(narrow), 4);
    EXPECT_EQ(books.getWantedVoxelAmount(narrow), 6);

    // The total adds expectations, not wanted amounts: written[2] for the wide container, the
    // recorded 4 (not 6) for the narrow one, and 0 for the one without a record.
    EXPECT_EQ(books.involvedTotalPointAmount(0), written[2] + 4u + 0u);
    LogCapture log;
    // With one scan, index 1 is the first invalid one: it gives 0 and a logged error.
    EXPECT_EQ(books.involvedTotalPointAmount(1), 0u);
    EXPECT_TRUE(log.contains(L"Error --> TreeStructureContainer::involvedTotalPointAmount(): expected a scan "
                             L"index below 1, got 1"));
}

TEST_F(TreeStructureContainerTest, OffsetsFollowTheCellWidthsOfEachScan)
{
    // Widths 4, 1 and 4 in one scan: log2(4 / 1) = 2 for the wide ones, 0 for the narrow one.
    Bookkeeping books(2);
    books.addInside(0, wide, 0);
    books.addIntersecting(0, narrow, 0);
    books.addInside(0, other, 0);
    // A second scan's list has its own smallest width: alone, the narrow-width rule gives 0.
    const auto threeWide = containerWithLevels({1, 2}, QBBox({0, 0, 0}, {3.0, 1, 1}));
    // These boxes differ in their x extent alone, which is the width the offsets are taken from.
    const auto oneWide = containerWithLevels({1, 2}, QBBox({0, 0, 0}, {1.0, 1, 1}));
    const auto sixWide = containerWithLevels({1, 2}, QBBox({0, 0, 0}, {6.0, 1, 1}));
    books.addInside(1, threeWide.get(), 0);
    books.addInside(1, oneWide.get(), 0);
    books.addInside(1, sixWide.get(), 0);
    // Offsets are relative to the smallest width in a scan's list, so the containers have to be
    // added before this call.
    books.computeOffsetToLeafNodeMap();
    EXPECT_EQ(books.getVoxelLevelOffset(wide), 2);
    EXPECT_EQ(books.getVoxelLevelOffset(narrow), 0);
    EXPECT_EQ(books.getVoxelLevelOffset(other), 2);
    // log2(3) + 0.5 = 2.08 and log2(6) + 0.5 = 3.08, truncated.
    EXPECT_EQ(books.getVoxelLevelOffset(threeWide.get()), 2);
    EXPECT_EQ(books.getVoxelLevelOffset(oneWide.get()), 0);
    EXPECT_EQ(books.getVoxelLevelOffset(sixWide.get()), 3);

    // Computed once: a later container gets none until the bookkeeping is cleared.
    const auto late = containerWithLevels({1}, QBBox({0, 0, 0}, {2.0, 1, 1}));
    // With width 2 beside the smallest width 1, a fresh computation would give log2(2) + 0.5 =
    // 1.5, truncated to 1. The -1 below shows that the second call computes nothing.
    books.addInside(1, late.get(), 0);
    books.computeOffsetToLeafNodeMap();
    EXPECT_EQ(books.getVoxelLevelOffset(late.get()), -1);
    // Clearing drops levels, offsets and expectations together, so the getters answer -1 again as
    // for an unknown container.
    books.clearTempMember();
    EXPECT_EQ(books.getVoxelLevelOffset(wide), -1);
    EXPECT_EQ(books.getWantedLevelOfVoxel(wide), -1);
    EXPECT_EQ(books.getExpectationVoxelAmount(wide), -1);
}

TEST_F(TreeStructureContainerTest, ZeroAndUnusableWidthsGiveOffsetZero)
{
    const auto zero = containerWithLevels({1}, QBBox({0, 0, 0}, {0.0, 1, 1}));
    const auto four = containerWithLevels({1}, QBBox({0, 0, 0}, {4.0, 1, 1}));
    const auto infinite =
        containerWithLevels({1}, QBBox({0, 0, 0}, {std::numeric_limits<double>::infinity(), 1, 1}));
    Bookkeeping books(2);
    books.addInside(0, zero.get(), 0);
    books.addInside(0, four.get(), 0);
    // The smallest width of this scan is 4. The wide container gets log2(4 / 4) + 0.5 = 0.5,
    // truncated to 0. The infinite one has an infinite ratio, which no int can hold, so its offset
    // is 0 too.
    books.addInside(1, wide, 0);
    books.addInside(1, infinite.get(), 0);
    books.computeOffsetToLeafNodeMap();
    // The smallest width is 0: no ratio to take, every offset of that scan is 0.
    EXPECT_EQ(books.getVoxelLevelOffset(zero.get()), 0);
    // 4 / 0 would be infinite, so a zero width has to be caught before the division's result is
    // converted to an int.
    EXPECT_EQ(books.getVoxelLevelOffset(four.get()), 0);
    EXPECT_EQ(books.getVoxelLevelOffset(wide), 0);
    EXPECT_EQ(books.getVoxelLevelOffset(infinite.get()), 0);
}

TEST_F(TreeStructureContainerTest, RealLevelsCountFromTheScansFinestCells)
{
    Bookkeeping books(1);
    // Own level 3 less offset 2 is real level 1. The narrow container has offset 0, so its own and
    // real levels are the same.
    books.addInside(0, wide, 3);
    books.addIntersecting(0, narrow, 1);
    TreeStructureContainer::IntersectVoxelInfo& info = books.record(narrow);
    info.amount[0] = 2;
    info.amount[1] = 5;
    info.levelReached = 1;
    books.computeOffsetToLeafNodeMap();
    ASSERT_EQ(books.getVoxelLevelOffset(wide), 2);

    EXPECT_EQ(books.getRealLeafLevelOfVoxel(wide), 1);
    EXPECT_EQ(books.getRealLeafLevelOfVoxel(narrow), 1);
    // The setter goes the other way: real level 0 plus offset 2 is own level 2.
    books.setRealLeafLevelOfVoxel(wide, 0);
    EXPECT_EQ(books.getWantedLevelOfVoxel(wide), 2);
    // Adding the offset 2 to the largest int would overflow; the answer must be the finest level,
    // not a wrapped negative clamped to 0.
    books.setRealLeafLevelOfVoxel(wide, std::numeric_limits<int>::max());
    EXPECT_EQ(books.getWantedLevelOfVoxel(wide), wide->getLevelCount() - 1);
    // -7 + 2 = -5, which is clamped to level 0.
    books.setRealLeafLevelOfVoxel(wide, -7);
    EXPECT_EQ(books.getWantedLevelOfVoxel(wide), 0);

    const auto& written = opened.built.containers[0].lodPointCounts;
    const int finest = wide->getLevelCount() - 1;
    // Real level r of the wide container is its level r + 2, capped at its finest.
    EXPECT_EQ(books.getVoxelPointAmountRealLeafLevel(wide, 1), static_cast<int>(written[3]));
    EXPECT_EQ(books.getVoxelPointAmountRealLeafLevel(wide, 100), static_cast<int>(written[finest]));
    // -5 + 2 = -3 is clamped to level 0 and gives that level's count. This differs from
    // getVoxelAmountAtSpecifiedLevel(), which answers 0 for a negative level.
    EXPECT_EQ(books.getVoxelPointAmountRealLeafLevel(wide, -5), static_cast<int>(written[0]));
    EXPECT_EQ(books.getVoxelPointAmountRealLeafLevel(narrow, 1), 5);

    std::vector<int> list;
    // The first number is the last real level and the second the offset: real levels 0 to 2 with
    // offset 2 read own levels 2, 3 and 4. The flag true takes the container's own counts, false
    // the record.
    books.getVoxelPointAmountRealLeafLevelList(wide, 2, 2, true, list);
    // The container is only known to have four levels, so own level 4 may lie past the finest one
    // and then repeats its count.
    EXPECT_EQ(list, (std::vector<int>{static_cast<int>(written[std::min(2, finest)]),
                                      static_cast<int>(written[std::min(3, finest)]),
                                      static_cast<int>(written[std::min(4, finest)])}));
    // From the record, which counted up to level 1.
    books.getVoxelPointAmountRealLeafLevelList(narrow, 2, 0, false, list);
    // The offset is 0, so levels 0, 1 and 2 are read. Level 2 is past levelReached and repeats the
    // 5 of level 1.
    EXPECT_EQ(list, (std::vector<int>{2, 5, 5}));
    // The list still holds three numbers from the call before. A last level below 0 must empty it,
    // not leave the old entries.
    books.getVoxelPointAmountRealLeafLevelList(wide, -1, 2, true, list);
    EXPECT_TRUE(list.empty());
}

TEST_F(TreeStructureContainerTest, PassFlagsAnswerFalseBeyondTheRecord)
{
    Bookkeeping books(1);
    books.addIntersecting(0, narrow, 0);
    books.record(narrow).passFlags = {1, 0, 1};
    EXPECT_TRUE(books.checkPointInfoInsideList(narrow, 0));
    EXPECT_FALSE(books.checkPointInfoInsideList(narrow, 1));
    EXPECT_TRUE(books.checkPointInfoInsideList(narrow, 2));
    EXPECT_FALSE(books.checkPointInfoInsideList(narrow, 3));
    // The largest index would wrap to 0 if one were added to it, so the bounds check has to
    // compare the index itself with the record's size.
    EXPECT_FALSE(books.checkPointInfoInsideList(narrow, ~0ull));
    // An inside container has no record.
    books.addInside(0, wide, 0);
    // False here means that there are no flags to read, not that point 0 failed a test.
    EXPECT_FALSE(books.checkPointInfoInsideList(wide, 0));
}

TEST_F(TreeStructureContainerTest, CopiesCarryEveryListMapAndRecord)
{
    Bookkeeping books(1);
    books.addInside(0, wide, 2);
    books.addIntersecting(0, narrow, 1);
    books.record(narrow).passFlags = {0, 1};
    books.record(narrow).amount[1] = 1;
    books.record(narrow).levelReached = 1;
    books.recordExpected(wide, 3);
    books.computeOffsetToLeafNodeMap();

    // The copy is of the base class. Nothing is lost by that, since Bookkeeping adds methods but
    // no fields.
    const TreeStructureContainer copy(books);
    // The original is cleared before the copy is read, so state shared between the two would show
    // up as -1 or false below.
    books.clearTempMember();
    EXPECT_EQ(copy.getWantedLevelOfVoxel(wide), 2);
    EXPECT_EQ(copy.getExpectationVoxelAmount(wide), 3);
    EXPECT_EQ(copy.getVoxelLevelOffset(wide), 2);
    EXPECT_EQ(copy.getVoxelAmountAtSpecifiedLevel(narrow, 1), 1);
    EXPECT_TRUE(copy.checkPointInfoInsideList(narrow, 1));
    // The wide container counts with its recorded 3 and the narrow one with the 1 of its wanted
    // level 1: 3 + 1 = 4.
    EXPECT_EQ(copy.involvedTotalPointAmount(0), 4u);
}

} // namespace
