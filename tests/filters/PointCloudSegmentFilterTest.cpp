// The segment filter on a scan of the test writer with segment chunks: the record read, the
// container and point answers, and the reads that refuse records and ids outside the file.

#include "filters/SegmentScanFixture.h"
#include "filters/internal/SegmentReads.h"
#include <tessaline/filters/PointCloudSegmentFilter.h>
#include <tessaline/filters/SegmentInfo.h>

#include <common/QBMemoryMapFile.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The fixture builds a new project for each test, since gtest makes a new fixture object every
// time. One test deletes the scan file from disk and depends on that, because no later test then
// finds its scan gone.
class PointCloudSegmentFilterTest : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so no test goes on to use scan 0 of a
    // project that has none.
    void SetUp() override { ASSERT_EQ(m_project.addScan(segmentedScan()), 0); }

    VoxelTreeRunTime& scan() { return m_project.scan(0); }
    VoxelContainer& container(int c) { return m_project.container(0, c); }
    // The container whose cell lies at the origin.
    VoxelContainer& segmentCell()
    {
        // The cell is picked by where its bound starts, below 5.0 in x, so the tests do not depend
        // on the order in which the two containers come out of the scan.
        return container(0).getSVOBound().getMin().x < 5.0 ? container(0) : container(1);
    }
    // Comparing addresses works because container() returns references into the project, not
    // copies. With two containers the one that is not the segment cell is the empty one.
    VoxelContainer& emptyCell() { return &segmentCell() == &container(0) ? container(1) : container(0); }

    ScanProject m_project;
};

TEST_F(PointCloudSegmentFilterTest, AValidSegmentExcludesTheContainersItsBoxMisses)
{
    ASSERT_TRUE(scan().hasSegmentInfo());
    // Record id holds the unit cube from (id, id, id) to (id + 1, id + 1, id + 1) in the scan's
    // own coordinates. Id 3, for example, spans 3 to 4 on each axis.
    for (int id = 0; id < static_cast<int>(kSegmentRecords); ++id) {
        const PointCloudSegmentFilter filter(id, &scan());
        ASSERT_TRUE(filter.isSegmentBoxValid()) << id;
        const QBBox local(QBVector3T<double>(id, id, id), QBVector3T<double>(id + 1.0, id + 1.0, id + 1.0));
        // The filter answers with a world box, so the expected local cube goes through the scan's
        // transform before the two are compared.
        const QBBox world = local.getTransformed(scan().getTransform());
        EXPECT_EQ(filter.getSegmentBoundingBox(), world) << id;
        EXPECT_EQ(filter.checkVoxel(&segmentCell()), SEGMENT_FILTER_INTERSECT) << id;
        EXPECT_EQ(filter.checkVoxel(&emptyCell()), SEGMENT_FILTER_OUTSIDE) << id;
        EXPECT_TRUE(filter.checkPoint(id));
        EXPECT_FALSE(filter.checkPoint(id + 1));
        EXPECT_FALSE(filter.checkPoint(-1));
    }
}

TEST_F(PointCloudSegmentFilterTest, TheRecordReadGivesTheWorldBoxTheTwoDimensionalBoxAndTheFlag)
{
    PointCloudSegmentFilter filter(3, &scan());
    SegmentInfo info;
    ASSERT_TRUE(filter.getSegmentInfoFromIO(info));
    EXPECT_EQ(info.box, filter.getSegmentBoundingBox());
    EXPECT_EQ(info.box2D, QBBox2D(QBVector2T<double>(3, 3), QBVector2T<double>(4, 4)));
    EXPECT_TRUE(info.flag);
    // A copied filter has to answer with the id, scan, box and validity of its source, so a valid
    // segment does not turn into an unknown one when filters are passed by value.
    const PointCloudSegmentFilter copy = filter;
    EXPECT_EQ(copy.getSegmentId(), 3);
    EXPECT_EQ(copy.getScan(), &scan());
    EXPECT_EQ(copy.getSegmentBoundingBox(), filter.getSegmentBoundingBox());
    EXPECT_TRUE(copy.isSegmentBoxValid());
}

TEST_F(PointCloudSegmentFilterTest, NoSegmentOrAnUnreadableRecordExcludesNothingOrEverything)
{
    struct Case {
        const char* name;
        int id;
        SegmentFilterResult everyContainer;
    };
    // Id -1: no segment, every container out. An id whose record would end past the chunk, or
    // below -1: the box is not known, so every container is read and the points decide.
    const Case cases[] = {
        {"no segment", -1, SEGMENT_FILTER_OUTSIDE},
        {"the first id past the chunk", static_cast<int>(kSegmentRecords), SEGMENT_FILTER_INTERSECT},
        {"far past the chunk", 1 << 30, SEGMENT_FILTER_INTERSECT},
        {"a negative id", -7, SEGMENT_FILTER_INTERSECT},
    };
    // The id 1 << 30 also tests the offset arithmetic: multiplied by a record size of two bytes or
    // more it no longer fits a signed 32-bit int, and a wrapped product could land back inside the
    // chunk.
    for (const Case& c : cases) {
        PointCloudSegmentFilter filter(c.id, &scan());
        EXPECT_FALSE(filter.isSegmentBoxValid()) << c.name;
        EXPECT_EQ(filter.checkVoxel(&container(0)), c.everyContainer) << c.name;
        EXPECT_EQ(filter.checkVoxel(&container(1)), c.everyContainer) << c.name;
        SegmentInfo info;
        // The flag is set beforehand to a value that differs from a cleared record. If a failed
        // read wrote to the caller's record, the check after the call would show it.
        info.flag = true;
        EXPECT_FALSE(filter.getSegmentInfoFromIO(info)) << c.name;
        EXPECT_TRUE(info.flag) << c.name;
    }
    // The ids are equal here, yet the point is refused: -1 stands for no segment and must not
    // match points that carry -1 themselves.
    EXPECT_FALSE(PointCloudSegmentFilter(-1, &scan()).checkPoint(-1));

    // The file gone: the record cannot be read.
    std::filesystem::remove(m_project.file(0).path);
    // The filter is built after the file is removed, so its box cannot come from a read that
    // happened earlier. Id 1 is valid in this scan, which leaves the missing file as the reason
    // for the failure.
    const PointCloudSegmentFilter unreadable(1, &scan());
    EXPECT_FALSE(unreadable.isSegmentBoxValid());
    EXPECT_EQ(unreadable.checkVoxel(&emptyCell()), SEGMENT_FILTER_INTERSECT);
    // The point test compares ids and needs no box, so it still works when the record could not be
    // read.
    EXPECT_TRUE(unreadable.checkPoint(1));
}

TEST_F(PointCloudSegmentFilterTest, AScanWithoutSegmentChunksGivesNoBox)
{
    ScanProject plain;
    ASSERT_EQ(plain.addScan(distinctScan(ScanKind::Terrestrial, 2, 10)), 0);
    // Id 0 has a valid record in the segmented scan, so the missing box here is due to the scan
    // and not to the id.
    const PointCloudSegmentFilter filter(0, &plain.scan(0));
    EXPECT_FALSE(filter.isSegmentBoxValid());
    EXPECT_EQ(filter.checkVoxel(&plain.container(0, 0)), SEGMENT_FILTER_INTERSECT);
}

TEST(SegmentReads, SegmentIdsAreReadWholeOrNotAtAll)
{
    ScanProject project;
    ASSERT_EQ(project.addScan(segmentedScan()), 0);
    VoxelContainer& cell = project.container(0, 0);
    const BuiltContainer& written = project.written(0, 0);
    std::unique_ptr<QBMemoryMapFile> file = openScanFileReadOnly(&project.scan(0));
    ASSERT_NE(file, nullptr);
    // Levels count from zero, so the finest is the count minus one. Its ids are compared with the
    // stored points one by one, in stored order.
    const int finest = cell.getLevelCount() - 1;
    const std::vector<unsigned short> ids = readSegmentIds(*file, cell, finest);
    ASSERT_EQ(ids.size(), written.storedPoints.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], written.storedPoints[i].segmentId) << i;
    }
    EXPECT_EQ(readSegmentIds(*file, cell, 0).size(), cell.getPointsOfLevel(0));

    // Offsets that put the block past the end of the file, or no offset at all.
    const auto size = static_cast<std::uint64_t>(file->getFileSize());
    // An offset of size - 2 leaves room for a single two-byte id, so a longer block runs past the
    // end. The last offset is two below the 64-bit limit: adding a block length of two or more
    // wraps to a small number, which a check of the end position alone would accept.
    for (const std::uint64_t offset :
         {size - 2, size, size + 1000, std::uint64_t{0}, ~std::uint64_t{0} - 1}) {
        // This changes the container itself, so the reads that need the true offset have to come
        // before the loop.
        cell.setSegmentIdOffset(offset);
        EXPECT_TRUE(readSegmentIds(*file, cell, finest).empty()) << offset;
    }
    EXPECT_EQ(openScanFileReadOnly(nullptr), nullptr);
}

} // namespace
} // namespace tessaline::test
