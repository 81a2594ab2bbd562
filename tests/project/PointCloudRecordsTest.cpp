#include <tessaline/project/PointCloudRecords.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Records that differ in every field, so a record copied to the wrong place shows.
LodRecord recordFor(std::size_t i)
{
    return LodRecord{static_cast<std::uint8_t>(i + 1), static_cast<std::uint32_t>(100 * i + 7),
                     static_cast<std::uint32_t>(10 * i + 3)};
}

ScanContainerID entryWith(std::size_t records)
{
    ScanContainerID entry(2, 9, 2, 0);
    for (std::size_t i = 0; i < records; ++i) {
        entry.lods.push_back(recordFor(i));
    }
    return entry;
}

std::vector<LodRecord> recordsOf(const ScanContainerID& entry)
{
    return std::vector<LodRecord>(entry.lods.begin(), entry.lods.end());
}

// Counts on both sides of the records kept inside the entry.
const std::size_t kRecordCounts[] = {0, 1, LodRecordList::kInlineRecords, LodRecordList::kInlineRecords + 1,
                                     9};

TEST(ScanContainerID, CopiesAreDeepWhereverTheRecordsLive)
{
    for (const std::size_t count : kRecordCounts) {
        const ScanContainerID source = entryWith(count);
        ASSERT_EQ(source.lods.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(source.lods[i], recordFor(i)) << count << " " << i;
        }

        ScanContainerID copy = source;
        ScanContainerID assigned = entryWith(3);
        assigned = source;
        for (ScanContainerID* made : {&copy, &assigned}) {
            EXPECT_EQ(made->scanIndex, 2);
            EXPECT_EQ(made->containerIndex, 9);
            EXPECT_EQ(made->filterResult, 2);
            EXPECT_EQ(recordsOf(*made), recordsOf(source)) << count;
            if (count > 0) {
                made->lods[count - 1].pointCount = 999'999;
            }
            made->lods.push_back(LodRecord{31, 1, 1});
        }
        // Neither change reached the source.
        EXPECT_EQ(source.lods.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(source.lods[i], recordFor(i)) << count << " " << i;
        }
    }
}

TEST(ScanContainerID, MovesTakeTheRecordsAndLeaveTheSourceEmpty)
{
    for (const std::size_t count : kRecordCounts) {
        ScanContainerID source = entryWith(count);
        const std::vector<LodRecord> expected = recordsOf(source);
        ScanContainerID moved = std::move(source);
        EXPECT_EQ(recordsOf(moved), expected) << count;
        EXPECT_TRUE(
            source.lods.empty()); // NOLINT(bugprone-use-after-move): the moved-from state is specified

        // Over an entry whose records were on the heap, and then reused after the move.
        ScanContainerID target = entryWith(7);
        target = std::move(moved);
        EXPECT_EQ(recordsOf(target), expected) << count;
        EXPECT_TRUE(moved.lods.empty()); // NOLINT(bugprone-use-after-move)
        moved.lods.push_back(recordFor(5));
        EXPECT_EQ(moved.lods.size(), 1u);
        EXPECT_EQ(moved.lods[0], recordFor(5));
    }
}

TEST(LodRecordList, GrowsShrinksAndClearsLikeAVector)
{
    LodRecordList list(3);
    EXPECT_EQ(list.size(), 3u);
    for (const LodRecord& record : list) {
        EXPECT_EQ(record, LodRecord{});
    }
    list[1] = recordFor(1);
    // Growing keeps the records held and adds zero ones, also when the records leave the entry.
    list.resize(LodRecordList::kInlineRecords + 3);
    EXPECT_EQ(list[1], recordFor(1));
    EXPECT_EQ(list.back(), LodRecord{});
    // Appending one of its own records while the storage grows appends its value.
    list.resize(list.capacity());
    list[0] = recordFor(4);
    list.push_back(list[0]);
    EXPECT_EQ(list.back(), recordFor(4));
    EXPECT_EQ(list[1], recordFor(1));

    const std::size_t capacity = list.capacity();
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), capacity);
    // Records made zero again when the list grows over them.
    list.resize(2);
    EXPECT_EQ(list[1], LodRecord{});
    list.resize(1);
    EXPECT_EQ(list.size(), 1u);

    LodRecordList same;
    same.push_back(LodRecord{});
    EXPECT_TRUE(list == same);
    same[0].handedCount = 1;
    EXPECT_FALSE(list == same);

    // Assigning a list to itself keeps it.
    LodRecordList& alias = same;
    same = alias;
    EXPECT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].handedCount, 1u);
}

} // namespace
