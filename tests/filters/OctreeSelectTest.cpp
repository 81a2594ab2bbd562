// The octree selection and its volume filter: occupied and empty cells, the staged box answers
// with the limit box, offset moves, a moved filter, the project-file data round trip and damaged
// data; and the unassigned selection's box and answers.

#include "filters/ClipTestSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "project/ScanProjectFixture.h"
#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/OctreeSelectFilter.h>
#include <tessaline/filters/UnassignedPointSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBOctreeStructureVec.h>
#include <common/QBRotationMatrix.h>
#include <utility/Compression.h>
#include <utility/QBStringUtils.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The cube [0, 16]^3 at depth 4 (cells of 1 m) with the box [2, 6] x [2, 6] x [2, 6] occupied.
std::unique_ptr<QBOctreeStructureVec> occupiedBlock()
{
    // A side of 16 split four times gives 16 / 2^4 = 1 per cell. The block's edges lie on cell
    // borders, so the cases can tell exactly where occupancy ends.
    auto structure = std::make_unique<QBOctreeStructureVec>(QBVector3T<double>(0, 0, 0), 16.0, 4);
    EXPECT_TRUE(structure->addBox(boxOf(2, 2, 2, 6, 6, 6)));
    return structure;
}

std::unique_ptr<VoxelTreeRunTime> visibleScan(QBEngineState* state)
{
    auto scan = std::make_unique<VoxelTreeRunTime>(state);
    scan->setId(L"S");
    scan->setVisible(true);
    return scan;
}

TEST(OctreeSelect, SelectsOccupiedCellsWithinTheLimitBox)
{
    TestEngineState state;
    auto scan = visibleScan(&state);
    // The container leads back to its scan, so the scan is declared first and outlives it.
    VoxelContainer container(scan.get());
    OctreeSelect selection(&state, 0);
    selection.addTree(scan.get());
    selection.setFilter(occupiedBlock());
    // The limit box ends at x = 4, through the occupied block.
    selection.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(-100, -100, -100, 4, 100, 100)));
    struct Case {
        const char* name;
        QBBox box;
        int answer;
    };
    // The answers are 0 for fully selected, 1 for not selected and 2 for partly. Both stages
    // count: the box from 3 to 5 lies in occupied cells, but the limit box cuts it at x = 4, so it
    // gives 2. The one starting at x = 4.5 is occupied too, yet lies wholly past the limit and
    // gives 1.
    const Case cases[] = {
        {"occupied, within the limit box", boxOf(2.5, 2.5, 2.5, 3.5, 3.5, 3.5), 0},
        {"occupied, across the limit box", boxOf(3, 3, 3, 5, 5, 5), 2},
        {"occupied, outside the limit box", boxOf(4.5, 3, 3, 5.5, 5, 5), 1},
        {"empty cells", boxOf(8, 8, 8, 9, 9, 9), 1},
        {"across the block's border", boxOf(1, 3, 3, 3, 4, 4), 2},
    };
    // The scan and its container are asked with the same box and must agree.
    for (const Case& c : cases) {
        EXPECT_EQ(selection.checkScan(c.box, scan.get()), c.answer) << c.name;
        EXPECT_EQ(selection.checkVoxelContainer(c.box, &container), c.answer) << c.name;
    }
    EXPECT_EQ(selection.checkPoint({3, 3, 3}, &container), 0);
    EXPECT_EQ(selection.checkPoint({8, 8, 8}, &container), 1);
    EXPECT_EQ(selection.checkPoint({5, 3, 3}, &container), 1) << "beyond the limit box";
    EXPECT_TRUE(selection.pointInsideSelection({3, 3, 3}, nullptr));
    // This box starts at x = 5.5, past the limit box that ends at x = 4, and still intersects. The
    // question looks at occupied cells and leaves the limit box planes out.
    EXPECT_TRUE(selection.intersects(boxOf(5.5, 5.5, 5.5, 6.5, 6.5, 6.5))) << "touches one occupied cell";
    EXPECT_FALSE(selection.intersects(boxOf(7, 7, 7, 8, 8, 8)));
    ekRectanglePointSelect rectangle;
    // The rectangle gets a bounding box and no volumes, so a true answer can only come from that
    // box.
    rectangle.setBoundingBox(boxOf(5, 5, 5, 7, 7, 7));
    EXPECT_TRUE(selection.intersects(&rectangle)) << "by the other's box";

    // With no structure the occupancy stage is skipped, so a point that passes the other stages is
    // selected. The state's limit box still applies and removes the point at z = -3.
    OctreeSelect withoutFilter(&state);
    withoutFilter.addTree(scan.get());
    EXPECT_EQ(withoutFilter.checkPoint({4, -4, 3}, &container), 0) << "what passes the stages";
    EXPECT_EQ(withoutFilter.checkPoint({4, -4, -3}, &container), 1) << "below the state's limit box";
}

TEST(OctreeSelect, AnOffsetMoveCarriesPointsIntoTheStructuresFrame)
{
    OctreeSelect selection;
    selection.setFilter(occupiedBlock());
    // The occupancy data stays in its own frame, and points are carried back into it. With the
    // offset (10, 0, 0), the point (13, 3, 3) becomes (3, 3, 3), which is occupied, while (3, 3,
    // 3) becomes (-7, 3, 3), outside the cube.
    ASSERT_TRUE(selection.updateSelectionVolumesByOffset(QBTransform(QBRotationMatrix(), {10, 0, 0})));
    EXPECT_EQ(selection.checkPoint({3, 3, 3}, nullptr), 1) << "the old place";
    EXPECT_EQ(selection.checkPoint({13, 3, 3}, nullptr), 0) << "moved with the offset";
    // The box lies inside the moved block, so the 1 comes from the missing scan alone. Point
    // questions accept a null container.
    EXPECT_EQ(selection.checkScan(boxOf(12.5, 2.5, 2.5, 13.5, 3.5, 3.5), nullptr), 1) << "no scan record";
    EXPECT_TRUE(selection.pointInsideSelection({13, 3, 3}, nullptr));
    EXPECT_FALSE(selection.pointInsideSelection({3, 3, 3}, nullptr));
    // A second move replaces the first.
    ASSERT_TRUE(selection.updateSelectionVolumesByOffset(QBTransform(QBRotationMatrix(), {0, 20, 0})));
    // Under the second offset alone, (3, 23, 3) goes back to (3, 3, 3). If the moves added up, it
    // would land at (-7, 3, 3) and be rejected.
    EXPECT_EQ(selection.checkPoint({3, 23, 3}, nullptr), 0);

    // A moved filter keeps its occupancy, so a moved clip volume still clips.
    OctreeSelectFilter filter;
    filter.setFilter(occupiedBlock());
    // The moved filter is a new object owned by the caller and released through free, hence the
    // custom deleter.
    std::unique_ptr<AQBSpatialFilter, void (*)(AQBSpatialFilter*)> moved(
        filter.transformFilter(QBTransform(QBRotationMatrix(), {0, 0, 100})),
        [](AQBSpatialFilter* f) { f->free(); });
    const double inside[3] = {3, 3, 103};
    const double old[3] = {3, 3, 3};
    EXPECT_EQ(moved->checkPoint(inside), 0);
    EXPECT_EQ(moved->checkPoint(old), 1);
    OctreeSelectFilter empty;
    // The bare filter treats a missing structure as empty space and rejects the point. The
    // selection above does the opposite and skips that stage.
    EXPECT_EQ(empty.checkPoint(old), 1) << "no structure holds nothing";
}

TEST(OctreeSelect, SavedDataDecodesToTheSameStructure)
{
    OctreeSelect selection;
    selection.setFilter(occupiedBlock());
    CqmpImpFilter filter;
    selection.onSave(&filter);
    const auto* kind = childAs<CqmpOctreeSelection>(filter, 0);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(childTags(*kind), (std::vector<std::wstring>{L"OctreeInfo", L"CommonProperties"}));
    const auto* info = childAs<CqmpOctreeInfo>(*kind, 0);
    ASSERT_NE(info, nullptr);
    // The selection took ownership of the block it was given, so an equal one is built again to
    // compare with.
    const std::unique_ptr<QBOctreeStructureVec> source = occupiedBlock();
    EXPECT_EQ(info->getElementNumber(), source->elementNumber());
    EXPECT_EQ(info->getMaxDepth(), 4u);

    OctreeSelectionNode record;
    // The element holds the cube's corner, size, depth, word count and encoded words separately.
    // Decoding needs all of them, since the data alone does not say how large or how deep the cube
    // is.
    record.structure = OctreeSelect::decodeOctreeData(
        QBVector3T<double>(info->getMinX(), info->getMinY(), info->getMinZ()), info->getSize(),
        info->getMaxDepth(), info->getElementNumber(), info->getData());
    ASSERT_NE(record.structure, nullptr);
    OctreeSelect loaded;
    loaded.onLoad(nullptr, &record);
    EXPECT_EQ(record.structure, nullptr) << "the selection took it over";
    // What comes back is a copy: the selection still answers the point question at the end of the
    // test, after this pointer was handed out.
    const std::unique_ptr<QBOctreeStructureVec> back = loaded.getFilter();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->minPoint(), source->minPoint());
    EXPECT_EQ(back->size(), source->size());
    EXPECT_EQ(back->maxDepth(), source->maxDepth());
    ASSERT_EQ(back->elementNumber(), source->elementNumber());
    // Equal sizes were checked just before, so comparing the raw words shows that the occupancy
    // itself survived packing and unpacking.
    EXPECT_EQ(std::vector<std::uint32_t>(back->data(), back->data() + back->elementNumber()),
              std::vector<std::uint32_t>(source->data(), source->data() + source->elementNumber()));
    EXPECT_EQ(loaded.checkPoint({3, 3, 3}, nullptr), 0);
}

TEST(OctreeSelect, DamagedDataGivesNoStructure)
{
    const std::unique_ptr<QBOctreeStructureVec> source = occupiedBlock();
    std::wstring good;
    // The intact text is the starting point for the damaged ones, so each case differs from valid
    // input in one respect.
    ASSERT_TRUE(OctreeSelect::encodeOctreeData(*source, good));
    const auto words = static_cast<std::uint32_t>(source->elementNumber());
    // Words that no structure has: every bit set.
    const std::vector<std::uint32_t> garbage(words, 0xFFFFFFFFu);
    std::vector<unsigned char> packed;
    // The size is in bytes, four for each 32-bit word. These words are packed correctly, so text,
    // stream and count are all in order and only a check of the structure itself can refuse them.
    ASSERT_TRUE(Compression::compress_buffer(garbage.data(), garbage.size() * 4, packed));
    const std::string garbageText = QBStringUtils::encodeBase64(packed);
    struct Case {
        const char* name;
        std::wstring data;
        std::uint32_t count;
        std::uint32_t depth;
    };
    // The cut case halves the text and rounds down to a multiple of 4, for example 100 characters
    // to 50 and then 48. Base64 works in groups of four, so the text still decodes and the failure
    // comes from the incomplete stream. The count one too high and the count of zero keep the data
    // intact and are wrong only in the number stated.
    const Case cases[] = {
        {"not Base64", L"!!!not base64!!!", words, 4},
        {"a character outside ASCII", good + L"\u00e9", words, 4},
        {"one word more than the stream", good, words + 1, 4},
        {"a cut stream", good.substr(0, good.size() / 2 / 4 * 4), words, 4},
        {"no words", good, 0, 4},
        {"a count beyond the cap", good, 0x7FFFFFFFu, 4},
        {"words of no structure", std::wstring(garbageText.begin(), garbageText.end()), words, 4},
        {"a depth beyond the finest", good, words, 99},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case makes the count below mean one message per refusal, with
        // none carried over.
        LogCapture log;
        EXPECT_EQ(
            OctreeSelect::decodeOctreeData(source->minPoint(), source->size(), c.depth, c.count, c.data),
            nullptr)
            << c.name;
        EXPECT_EQ(log.texts().size(), 1u) << c.name;
    }
    // The undamaged text decodes with the same corner and size, which shows that the failures
    // above come from the damage and not from the setup.
    EXPECT_NE(OctreeSelect::decodeOctreeData(source->minPoint(), source->size(), 4, words, good), nullptr);
}

TEST(UnassignedPointSelect, KeepsTheProjectsBoxOfItsMakingAndAnswersByRecords)
{
    ScanProject fixture;
    ASSERT_EQ(fixture.addScan(distinctScan(ScanKind::Terrestrial, 1, 10)), 0);
    // The selection is made between the two scans, because it takes the project's box at this
    // moment.
    UnassignedPointSelect selection(&fixture.state(), 2);
    EXPECT_EQ(selection.getSelectionType(), 2);
    const QBBox made = fixture.project().getBoundingBox();
    ASSERT_FALSE(made.isEmpty());
    ScanFileDescription far = distinctScan(ScanKind::Terrestrial, 1, 10);
    // The second scan is the same as the first but shifted far along x, so the project's box is
    // sure to grow past the stored one.
    far.translation = {1000, 0, 0};
    ASSERT_EQ(fixture.addScan(far), 1);
    EXPECT_FALSE(fixture.project().getBoundingBox().getMax() == made.getMax()) << "the project grew";
    EXPECT_EQ(selection.getBox().getMax(), made.getMax());
    // The far corner of the grown project lies outside the stored box, so the selection does not
    // follow the project.
    EXPECT_FALSE(selection.pointInsideSelection(fixture.project().getBoundingBox().getMax(), nullptr));
    EXPECT_TRUE(selection.pointInsideSelection(made.getCenter(), nullptr));

    VoxelContainer ofFirst(&fixture.scan(0));
    VoxelContainer ofSecond(&fixture.scan(1));
    // Only the first scan is recorded as affected. The second stays unrecorded, so the answers
    // below can be compared between the two.
    selection.addTree(&fixture.scan(0));
    EXPECT_EQ(selection.checkScan(made, &fixture.scan(1)), 1);
    EXPECT_EQ(selection.checkVoxelContainer(made, &ofSecond), 1);
    EXPECT_EQ(selection.checkPoint(made.getCenter(), nullptr), 1);
    // The record works in reverse here: a point of a recorded scan is refused and one of an
    // unrecorded scan is selected. Without a container the scan is unknown and the point is
    // refused. The box questions above answer 1 even for the unrecorded scan.
    EXPECT_EQ(selection.checkPoint(made.getCenter(), &ofFirst), 1) << "a recorded scan";
    EXPECT_EQ(selection.checkPoint(made.getCenter(), &ofSecond), 0);
    EXPECT_EQ(selection.transformFilter(QBTransform()), nullptr);
    EXPECT_TRUE(selection.intersects(made));
    CqmpImpFilter filter;
    selection.onSave(&filter);
    // Nothing is written for this kind, which is why a multi selection has to leave it out of its
    // saved list.
    EXPECT_TRUE(filter.getChildren().empty());
}

} // namespace
} // namespace tessaline::test
