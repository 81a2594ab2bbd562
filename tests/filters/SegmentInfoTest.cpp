// The 80-byte file form of a segment record.

#include "support/TempDir.h"
#include <tessaline/filters/SegmentInfo.h>

#include <common/QBMemoryMapFile.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Two records in a row show that reading one leaves the file position exactly at the start of the
// next.
TEST(SegmentInfo, WrittenAndReadBackAtOnePositionGivesTheRecord)
{
    TempDir dir;
    const auto path = dir.file("segments.bin");
    SegmentInfo first;
    first.box2D = QBBox2D(QBVector2T<double>(1.5, -2.0), QBVector2T<double>(3.25, 4.0));
    first.box = QBBox(QBVector3T<double>(-1, -2, -3), QBVector3T<double>(4, 5, 6.125));
    first.flag = true;
    // Only box is set, so the 2D box and the flag must come back as their defaults, empty and
    // false, and not as leftovers of the first record.
    SegmentInfo second;
    second.box = QBBox(QBVector3T<double>(7, 8, 9), QBVector3T<double>(10, 11, 12));
    {
        // This block ends the writer's life before the size is taken and the file is opened again
        // for reading.
        QBMemoryMapFile file(Filesystem::fromNativePath(path));
        ASSERT_TRUE(file.createFileHandle(true));
        // Behind 5 bytes of something else.
        ASSERT_TRUE(file.writeFile("head!", 5));
        SegmentInfo::serialize(first, file);
        SegmentInfo::serialize(second, file);
        EXPECT_FALSE(file.failed());
    }
    // With 80 bytes a record that is 5 + 160 = 165 bytes, so nothing is padded or aligned.
    EXPECT_EQ(std::filesystem::file_size(path), 5 + 2 * SegmentInfo::getSerializedSize());

    QBMemoryMapFile file(Filesystem::fromNativePath(path));
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    // Skips the 5 leading bytes; the records must work from an odd position.
    file.setFilePointer(5);
    const SegmentInfo readFirst = SegmentInfo::deserialize(file);
    const SegmentInfo readSecond = SegmentInfo::deserialize(file);
    EXPECT_FALSE(file.failed());
    EXPECT_EQ(readFirst.box2D, first.box2D);
    EXPECT_EQ(readFirst.box, first.box);
    EXPECT_TRUE(readFirst.flag);
    EXPECT_TRUE(readSecond.box2D.isEmpty());
    EXPECT_EQ(readSecond.box, second.box);
    EXPECT_FALSE(readSecond.flag);

    // Past the end: the read fails and says so.
    SegmentInfo::deserialize(file);
    EXPECT_TRUE(file.failed());
}

} // namespace
} // namespace tessaline::test
