// Loading legacy octree files (header, property region, slice table, leaf depth), the slice
// cache, and the cutting of the tree into render blocks. Every file comes from the independent
// writer in tests/support.

#include "scan/LegacyOctreeTestSupport.h"
#include "support/LogCapture.h"
#include <tessaline/projectfile/SceneLoadRecords.h>
#include <tessaline/scan/ekRunTimeSlice.h>
#include <tessaline/scan/ekSVORenderLeafNode.h>
#include <tessaline/scan/ekSvoTree.h>

#include <common/QBMemoryMapFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// A tree whose root has children in octants 1, 4 and 6; child 4 has children 0 and 7, the others
// are leaves. Leaves carry distinct colours.
LegacyOctreeDescription sparseTree()
{
    // Mask 0x52 has bits 1, 4 and 6 set, so nodes 1, 2 and 3 are those children in octant order.
    // Node 2, in octant 4, is the one interior child; its mask 0x81 stands for octants 0 and 7,
    // stored from node 4 on. Its colour 22 must therefore be absent from a list of leaf colours.
    LegacyOctreeDescription d;
    d.nodes.resize(6);
    d.nodes[0].childMask = 0x52;
    d.nodes[0].firstChild = 1;
    d.nodes[1] = {0, true, 10, {11, 0, 0, 255}, 0};
    d.nodes[2] = {0x81, false, 20, {22, 0, 0, 255}, 4};
    d.nodes[3] = {0, true, 30, {33, 0, 0, 255}, 0};
    d.nodes[4] = {0, true, 40, {44, 0, 0, 255}, 0};
    d.nodes[5] = {0, true, 50, {55, 0, 0, 255}, 0};
    return d;
}

TEST(ekSvoTree, ConstructsAsAVoxelTreeSceneNode)
{
    ekSvoTree tree;
    ekSvoTree other;
    EXPECT_EQ(tree.getNodeClassName(), L"ekVoxelTree");
    EXPECT_EQ(tree.getSelectionType(), 2);
    EXPECT_FALSE(tree.getId().empty());
    EXPECT_NE(tree.getId(), other.getId());
    for (float channel : {tree.getNodeColor().x, tree.getNodeColor().y, tree.getNodeColor().z}) {
        EXPECT_GE(channel, 0.5f);
        EXPECT_LE(channel, 1.0f);
    }
    EXPECT_EQ(tree.getNodeColor().w, 1.0f);
    EXPECT_EQ(tree.onDrawViewport(nullptr, nullptr, 0), 0);
    EXPECT_EQ(tree.onDrawRender(nullptr, nullptr, 2), 0);
    EXPECT_EQ(tree.onCopy(), nullptr);
    EXPECT_EQ(tree.getNumSlices(), 0);
    EXPECT_EQ(tree.getSlicePosition(), 0);
    EXPECT_EQ(tree.getRenderLeafNodeAt(0), nullptr);
    // With no preview loaded the call returns null and leaves size as it was, so a caller must
    // test the pointer and not the size.
    int size = 7;
    EXPECT_EQ(tree.getPreviewImage(size), nullptr);
    EXPECT_EQ(size, 7);
}

TEST(ekSvoTree, ReadsTheHeaderFields)
{
    LegacyFiles files;
    // Depth 2 with eight children per node gives 8 * 8 = 64 leaves, the number both leaf counters
    // report below. The fields set here get values that differ from field to field, so reading
    // them in the wrong order would show.
    LegacyOctreeDescription d = fullLegacyTree(2);
    d.structured = 1;
    d.position = {1.0, 2.0, 3.0};
    d.rotation = {0.0, 0.0, 90.0};
    d.scale = {2.0, 2.0, 2.0};
    d.box = {-1.0, -2.0, -3.0, 3.0, 2.0, 1.0};
    d.originKnown = 1;
    d.origin = {5.0, 6.0, 7.0};
    d.provider = 12;
    d.minReflection = -0.5;
    d.maxReflection = 0.75;
    d.otherFlags = 0x100;
    const LegacyOctreeFile file = files.write(d);

    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
    EXPECT_EQ(tree.getVersion(), 4u);
    EXPECT_TRUE(tree.isStructured());
    EXPECT_EQ(tree.getPosition(), QBVector3T<double>(1.0, 2.0, 3.0));
    EXPECT_EQ(tree.getRotation(), QBVector3T<double>(0.0, 0.0, 90.0));
    EXPECT_EQ(tree.getScale(), QBVector3T<double>(2.0, 2.0, 2.0));
    EXPECT_EQ(tree.getBoundingBox().getMin(), QBVector3T<double>(-1.0, -2.0, -3.0));
    EXPECT_EQ(tree.getBoundingBox().getMax(), QBVector3T<double>(3.0, 2.0, 1.0));
    EXPECT_TRUE(tree.isScanOriginKnown());
    EXPECT_EQ(tree.getScanOrigin(), QBVector3T<double>(5.0, 6.0, 7.0));
    EXPECT_EQ(tree.getNumLeafVoxels(), 64);
    EXPECT_EQ(tree.getNumberOfLeafVoxels(), 64);
    EXPECT_EQ(tree.getPointCloudProvider(), 12u);
    EXPECT_EQ(tree.getMinReflection(), -0.5);
    EXPECT_EQ(tree.getMaxReflection(), 0.75);
    EXPECT_EQ(tree.getFlags(), 0x100u);
    EXPECT_EQ(tree.getFileName(), files.widePath(file));
    EXPECT_EQ(tree.getNumSlices(), 1);
    EXPECT_EQ(tree.getLeafDepth(), 2);
    // Loading leaves no slice resident.
    EXPECT_EQ(tree.getNumLoadedSlices(), 0);
    EXPECT_FALSE(tree.getSlice(0)->getLoaded());
}

TEST(ekSvoTree, RefusesAWrongMagicOrVersion)
{
    LegacyFiles files;
    struct Case {
        const char* what;
        std::string magic;
        std::uint32_t version;
    };
    // Versions on both sides of 4 are refused, so the check is for equality and not for a minimum.
    // A refused file leaves the tree without slices.
    const Case cases[] = {{"version 3", "EKSVO", 3}, {"version 5", "EKSVO", 5}, {"magic", "EKSVP", 4}};
    for (const Case& c : cases) {
        LegacyOctreeDescription d = fullLegacyTree(1);
        d.magic = c.magic;
        d.version = c.version;
        ekSvoTree tree;
        EXPECT_FALSE(tree.loadFromMedium(files.widePath(files.write(d)))) << c.what;
        EXPECT_EQ(tree.getNumSlices(), 0) << c.what;
    }
    ekSvoTree tree;
    EXPECT_FALSE(tree.loadFromMedium((files.dir().path() / "missing.svo").wstring()));
}

TEST(ekSvoTree, LoadedFromProjectKeepsItsPlacementAndStillReadsTheBox)
{
    LegacyFiles files;
    LegacyOctreeDescription d = fullLegacyTree(1);
    d.position = {1.0, 2.0, 3.0};
    d.box = {-4.0, -4.0, -4.0, 4.0, 4.0, 4.0};
    d.origin = {8.0, 9.0, 10.0};
    const LegacyOctreeFile file = files.write(d);

    ekSvoTree tree;
    tree.setPosition(QBVector3T<double>(7.0, 7.0, 7.0));
    // This must be set before loading: it makes loadFromMedium keep the position and scale already
    // on the tree. The file's position (1, 2, 3) is passed over, while its box and scan origin are
    // still taken.
    tree.setLoadedFromProject(true);
    EXPECT_TRUE(tree.getLoadedFromProject());
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
    EXPECT_EQ(tree.getPosition(), QBVector3T<double>(7.0, 7.0, 7.0));
    EXPECT_EQ(tree.getScale(), QBVector3T<double>(1.0, 1.0, 1.0));
    EXPECT_EQ(tree.getBoundingBox().getMin(), QBVector3T<double>(-4.0, -4.0, -4.0));
    EXPECT_EQ(tree.getScanOrigin(), QBVector3T<double>(8.0, 9.0, 10.0));
}

TEST(ekSvoTree, ReadsThePropertyRecordsInAnyOrder)
{
    LegacyFiles files;
    LegacyOctreeDescription d = fullLegacyTree(1);
    d.records = {LegacyRecord::Preview, LegacyRecord::TreeInformation, LegacyRecord::Properties};
    // The nine strings stand in the order of the getters checked below, from scan name to hardware
    // version. The last one is UTF-8: its bytes C3 A9 become the single character U+00E9 in the
    // wide string.
    d.strings = {"Scan 7", "north wall", "{guid}", "SN-1",       "vendor",
                 "model",  "sw 1.2",     "fw 3",   "hw \xC3\xA9"};
    d.doubles = {10.0, 20.0, 21.5, 0.4, 1013.25};
    d.hasFlags = {true, true, false};
    d.preview = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const LegacyOctreeFile file = files.write(d);

    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
    int size = 0;
    const char* preview = tree.getPreviewImage(size);
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(size, 10);
    EXPECT_EQ(std::vector<std::uint8_t>(preview, preview + 10), d.preview);
    EXPECT_EQ(tree.getScanName(), L"Scan 7");
    EXPECT_EQ(tree.getScanDescription(), L"north wall");
    EXPECT_EQ(tree.getScanGuid(), L"{guid}");
    EXPECT_EQ(tree.getSensorSerialNumber(), L"SN-1");
    EXPECT_EQ(tree.getSensorVendor(), L"vendor");
    EXPECT_EQ(tree.getSensorModel(), L"model");
    EXPECT_EQ(tree.getSensorSoftwareVersion(), L"sw 1.2");
    EXPECT_EQ(tree.getSensorFirmwareVersion(), L"fw 3");
    EXPECT_EQ(tree.getSensorHardwareVersion(), L"hw \u00e9");
    EXPECT_EQ(tree.getScanStartTime(), 10.0);
    EXPECT_EQ(tree.getScanEndTime(), 20.0);
    EXPECT_EQ(tree.getTemperature(), 21.5);
    EXPECT_EQ(tree.getRelativeHumidity(), 0.4);
    EXPECT_EQ(tree.getAtmosphericPressure(), 1013.25);
    EXPECT_TRUE(tree.hasRGB());
    EXPECT_TRUE(tree.hasNormals());
    EXPECT_FALSE(tree.hasIntensity());
    EXPECT_TRUE(tree.getGPS().empty());
    EXPECT_TRUE(tree.getINS().empty());
}

TEST(ekSvoTree, EmptyAndNegativeStringLengthsGiveEmptyStringsAndTheNextFieldFollowsTheCount)
{
    LegacyFiles files;
    LegacyOctreeDescription d = fullLegacyTree(1);
    d.strings = {"", "", "after", "", "", "", "", "", "last"};
    // These replace the counts written in front of the strings. After a zero or negative count the
    // reader goes straight on to the next field. If it moved by -100000 instead, "last" and the
    // fifth double, 5.0, would be read from the wrong place.
    d.stringLengths[0] = 0;
    d.stringLengths[1] = -1;
    d.stringLengths[3] = -100000;
    d.doubles = {1.0, 2.0, 3.0, 4.0, 5.0};
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(d))));
    EXPECT_TRUE(tree.getScanName().empty());
    EXPECT_TRUE(tree.getScanDescription().empty());
    EXPECT_EQ(tree.getScanGuid(), L"after");
    EXPECT_TRUE(tree.getSensorSerialNumber().empty());
    EXPECT_EQ(tree.getSensorHardwareVersion(), L"last");
    EXPECT_EQ(tree.getAtmosphericPressure(), 5.0);
}

TEST(ekSvoTree, DamagedCountsAndSizesOfThePropertyRegionAreRefused)
{
    LegacyFiles files;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. loads separates
        // two outcomes: a bad record count fails the whole file, while a bad preview or string
        // length costs the affected item and the load goes on.
        void (*damage)(LegacyOctreeDescription&);
        bool loads;
    };
    // The preview size is a 64-bit value, while getPreviewImage reports an int. 2^31 is one more
    // than the largest 32-bit int, and the low 32 bits of 2^40 are all zero, so narrowing either
    // size before checking it would give a negative number or 0.
    const Case cases[] = {
        {"a record count past the region", [](LegacyOctreeDescription& d) { d.recordCount = 26215; }, false},
        {"a negative record count", [](LegacyOctreeDescription& d) { d.recordCount = -1; }, false},
        {"a huge preview", [](LegacyOctreeDescription& d) { d.previewSize = std::int64_t(1) << 40; }, true},
        {"a preview of 2^31 bytes", [](LegacyOctreeDescription& d) { d.previewSize = std::int64_t(1) << 31; },
         true},
        {"a preview past the end", [](LegacyOctreeDescription& d) { d.previewSize = 100'000'000; }, true},
        {"a negative preview size", [](LegacyOctreeDescription& d) { d.previewSize = -5; }, true},
        {"a preview before the region", [](LegacyOctreeDescription& d) { d.previewOffset = 100; }, true},
        {"a string past the end", [](LegacyOctreeDescription& d) { d.stringLengths[2] = 0x7FFFFFFF; }, true},
    };
    for (const Case& c : cases) {
        LegacyOctreeDescription d = fullLegacyTree(1);
        d.strings[0] = "name";
        d.strings[2] = "guid";
        d.preview = {9, 8, 7};
        c.damage(d);
        ekSvoTree tree;
        EXPECT_EQ(tree.loadFromMedium(files.widePath(files.write(d))), c.loads) << c.what;
        if (c.loads) {
            // The name is the first string and stands before the damaged third one, so it is read
            // even when the rest of the record cannot be.
            EXPECT_EQ(tree.getScanName(), L"name") << c.what;
            EXPECT_EQ(tree.getNumSlices(), 1) << c.what;
        }
    }
    // A damaged preview never replaces the one a tree already holds.
    LegacyOctreeDescription good = fullLegacyTree(1);
    good.preview = {1, 2, 3};
    LegacyOctreeDescription bad = fullLegacyTree(1);
    bad.preview = {4, 5, 6};
    // The second file holds other bytes, 4 to 6, so a replaced preview would show. Its load still
    // succeeds, and size 3 with first byte 1 proves the earlier preview was kept.
    bad.previewSize = 100'000'000;
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(good, "good.svo"))));
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(bad, "bad.svo"))));
    int size = 0;
    const char* preview = tree.getPreviewImage(size);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(preview[0], 1);
}

TEST(ekSvoTree, FillsAScanRecordFromTheHeaderAndProperties)
{
    LegacyFiles files;
    LegacyOctreeDescription d = fullLegacyTree(2);
    d.position = {1.0, 2.0, 3.0};
    d.scale = {3.0, 3.0, 3.0};
    d.hasFlags = {false, true, true};
    // The slice table plays no part.
    d.sliceCount = -4;
    const LegacyOctreeFile file = files.write(d);
    ekSvoTree tree;
    // The record joins two sources: id, name and registration come from the tree object, while
    // point count, placement and the property flags come from the file. filledFromFile stays false
    // for the refused version 3 file below.
    tree.setNodeName(L"Legacy");
    tree.setRegistered(true);
    VoxelTreeNode record;
    ASSERT_TRUE(tree.getVoxelTreeInformation(files.widePath(file), record));
    EXPECT_EQ(record.id, tree.getId());
    EXPECT_FALSE(record.hasRGB);
    EXPECT_TRUE(record.hasNormals);
    EXPECT_TRUE(record.hasIntensity);
    EXPECT_EQ(record.nodeName, L"Legacy");
    EXPECT_EQ(record.numPoints, 64u);
    EXPECT_EQ(record.path, files.widePath(file));
    EXPECT_TRUE(record.registered);
    EXPECT_EQ(record.position, QBVector3T<double>(1.0, 2.0, 3.0));
    EXPECT_EQ(record.scale, QBVector3T<double>(3.0, 3.0, 3.0));
    EXPECT_TRUE(record.filledFromFile);
    EXPECT_EQ(tree.getNumSlices(), 0);

    LegacyOctreeDescription wrong = fullLegacyTree(1);
    wrong.version = 3;
    VoxelTreeNode untouched;
    EXPECT_FALSE(tree.getVoxelTreeInformation(files.widePath(files.write(wrong, "v3.svo")), untouched));
    EXPECT_FALSE(untouched.filledFromFile);
}

TEST(ekSvoTree, FindsTheSliceTableBehindEitherFormOfTheGap)
{
    LegacyFiles files;
    for (const std::uint64_t gap : {std::uint64_t{0}, std::uint64_t{1000}}) {
        LegacyOctreeDescription d = fullLegacyTree(3);
        d.gap = gap;
        // A full tree of depth 3 has 1 + 8 + 64 + 512 = 585 nodes, so 100 slots per slice force
        // several slices. Their offsets come out right only if the gap in front of the table is
        // skipped correctly.
        d.slotsPerSlice = 100;
        const LegacyOctreeFile file = files.write(d, "gap" + std::to_string(gap) + ".svo");
        ekSvoTree tree;
        ASSERT_TRUE(tree.loadFromMedium(files.widePath(file))) << gap;
        EXPECT_EQ(tree.getNumSlices(), static_cast<int>(file.sliceOffsets.size())) << gap;
        EXPECT_GT(tree.getNumSlices(), 1) << gap;
        EXPECT_EQ(tree.getSlice(1)->getFileOffset(), file.sliceOffsets[1]) << gap;
        EXPECT_EQ(tree.getLeafDepth(), 3) << gap;
        bool ok = false;
        EXPECT_EQ(leafColours(tree, ok).size(), 512u) << gap;
        EXPECT_TRUE(ok) << gap;
    }
}

TEST(ekSvoTree, RefusesSliceTablesThatAreMissingNegativeOrNotInTheFile)
{
    LegacyFiles files;
    struct Case {
        const char* what;
        std::int32_t sliceCount;
        std::uint64_t gap;
        const wchar_t* line;
    };
    // The cases are told apart by their log lines. A tree of depth 1 has nine nodes, so its file
    // has nowhere near the room for a table of 50 million slices, and a gap of 2^62 bytes points
    // far behind its end.
    const Case cases[] = {
        {"negative", -1, 0, L"num of slices is less than 0"},
        {"none", 0, 0, L"Error --> ekSvoTree::loadFromMedium() The file holds no slices"},
        {"more than the file holds", 50'000'000, 0,
         L"Error --> ekSvoTree::loadFromMedium() The slice table of 50000000 slices is not all in the file"},
        {"a gap past the end", 1, std::uint64_t(1) << 62,
         L"Error --> ekSvoTree::loadFromMedium() The slice table cannot be read"},
    };
    for (const Case& c : cases) {
        LegacyOctreeDescription d = fullLegacyTree(1);
        d.sliceCount = c.sliceCount;
        d.gap = 0;
        LegacyOctreeFile file = files.write(d);
        if (c.gap != 0) {
            // Only the gap field says so; the writer would otherwise write the gap's bytes.
            std::fstream patch(file.path, std::ios::binary | std::ios::in | std::ios::out);
            patch.seekp(static_cast<std::streamoff>(file.sliceTableOffset));
            patch.write(reinterpret_cast<const char*>(&c.gap), sizeof c.gap);
        }
        LogCapture log;
        ekSvoTree tree;
        EXPECT_FALSE(tree.loadFromMedium(files.widePath(file))) << c.what;
        EXPECT_TRUE(log.contains(c.line)) << c.what;
        EXPECT_EQ(tree.getNumSlices(), 0) << c.what;
    }
}

TEST(ekSvoTree, PackedAndUnpackedChildrenReachTheSameLeaves)
{
    LegacyFiles files;
    std::multiset<std::uint32_t> reached[2];
    for (const bool packed : {false, true}) {
        LegacyOctreeDescription d = sparseTree();
        d.packedChildren = packed;
        ekSvoTree tree;
        ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(d, packed ? "packed.svo" : "plain.svo"))));
        EXPECT_EQ((tree.getFlags() & ekSvoTree::kPackedChildrenFlag) != 0, packed);
        // The probe follows the first child present, here octant 1, a leaf at depth 1. The leaves
        // below octant 4 lie at depth 2 and do not affect the result, so this is not the greatest
        // depth of the tree.
        EXPECT_EQ(tree.getLeafDepth(), 1);
        bool ok = false;
        reached[packed ? 1 : 0] = leafColours(tree, ok);
        EXPECT_TRUE(ok);
        // Octant 6 of the root is its third child: colour 33 in either layout.
        const ekSVOStorageNode* root = tree.getRootNode();
        ASSERT_NE(root, nullptr);
        const ekSVOStorageNode* sixth = tree.getChildNode(*root, 6);
        ASSERT_NE(sixth, nullptr);
        EXPECT_EQ(sixth->getColor(0), 33);
        // Bit 0 of the root's mask is clear. An absent child is answered with null, not with the
        // first child stored.
        EXPECT_EQ(tree.getChildNode(*root, 0), nullptr);
    }
    EXPECT_EQ(reached[0], (std::multiset<std::uint32_t>{11, 33, 44, 55}));
    EXPECT_EQ(reached[0], reached[1]);
}

TEST(ekSvoTree, ASliceThatFailsInTheProbeFailsTheLoadWithItsLines)
{
    LegacyFiles files;
    LegacyOctreeDescription d = fullLegacyTree(2);
    d.compressed = true;
    // The first slice is replaced by 64 equal bytes that do not decompress. Each layer adds its
    // own line: the decompression, then loadSlice, then calculateLeafDepth, whose failure makes
    // loadFromMedium return false.
    d.firstSliceBytes = std::vector<std::uint8_t>(64, 0x55);
    LogCapture log;
    ekSvoTree tree;
    EXPECT_FALSE(tree.loadFromMedium(files.widePath(files.write(d))));
    EXPECT_TRUE(log.contains(L"Error --> ekRunTimeSlice::decompressSlice() Error code is -3"));
    EXPECT_TRUE(log.contains(L"Error --> ekSvoTree::loadSlice() Invalid Slice"));
    EXPECT_TRUE(log.contains(L"Error --> ekSvoTree::calculateLeafDepth() The root cannot be read"));
    EXPECT_EQ(tree.getNumLoadedSlices(), 0);
}

// The bytes of `node`'s place in a file written from `d`, patched to `bytes`.
void patchNode(LegacyOctreeDescription& d, const LegacyOctreeFile& plain, std::uint32_t node,
               const std::array<std::uint8_t, 13>& bytes)
{
    // A node takes 13 bytes, so it lies 13 times its index behind the start of its slice: index 3
    // is 39 bytes in. The places come from a file written earlier without patches, so d must lay
    // out its nodes exactly as that file does.
    const LegacyNodePlace place = plain.places[node];
    const std::uint64_t at = plain.sliceOffsets[static_cast<std::size_t>(place.slice)] +
                             static_cast<std::uint64_t>(place.index) * 13;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        d.patches.emplace_back(at + i, bytes[i]);
    }
}

TEST(ekSvoTree, ACutStopsAtANodeItCannotReachAndKeepsItsBlocks)
{
    LegacyFiles files;
    const LegacyOctreeDescription full = fullLegacyTree(2);
    const LegacyOctreeFile plain = files.write(full, "plain.svo");
    struct Case {
        const char* what;
        std::uint32_t sliceId;
        std::uint16_t offset;
    };
    // Children 0, 1 and 2 of the root are made leaves, so they become blocks as the walk meets
    // them; child 3 has its children in a slice past the table, or past the slice's slots.
    const Case cases[] = {{"a slice past the table", 9, 1}, {"slots past the slice", 0, 65530}};
    for (const Case& c : cases) {
        LegacyOctreeDescription d = full;
        for (std::uint32_t leaf = 0; leaf < 3; ++leaf) {
            // Bit 8 marks the leaf, and the eight mask bits below it are clear. The child's number
            // goes in as its first colour byte, so block 2 can be recognised by its colour 2.
            patchNode(d, plain, full.nodes[0].firstChild + leaf,
                      legacyNodeBytes(1u << 8, {static_cast<std::uint8_t>(leaf), 0, 0, 255}, 0, 0));
        }
        patchNode(d, plain, full.nodes[0].firstChild + 3,
                  legacyNodeBytes(0xFF, {1, 2, 3, 4}, c.sliceId, c.offset));
        ekSvoTree tree;
        // Loading succeeds because the probe goes down child 0, which is now a leaf, and does not
        // meet the broken child 3.
        ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(d)))) << c.what;
        LogCapture log;
        // Block size 0 leaves the depth to the second argument, 2. Children 0, 1 and 2 become
        // blocks because leaves cannot be split; then reading below child 3 fails and ends the
        // walk, so children 4 to 7 yield nothing.
        tree.preLoadNodes(0.0f, 2);
        ASSERT_EQ(tree.getNumRenderLeafNodes(), 3) << c.what;
        EXPECT_EQ(tree.getRenderLeafNodeAt(2)->root.getColor(0), 2) << c.what;
        EXPECT_TRUE(log.contains(L"Error --> ekSvoTree::loadSlice() Invalid Slice")) << c.what;
        EXPECT_TRUE(
            log.contains(L"Error --> ekSvoTree::preLoadNodes() A node of the tree cannot be read; the walk "
                         L"stopped with 3 render blocks"))
            << c.what;
        EXPECT_TRUE(log.contains(L"Amount of render blocks 3")) << c.what;
        EXPECT_EQ(tree.getNumLoadedSlices(), 0) << c.what;
    }
}

TEST(ekSvoTree, ACyclicFileNeitherHangsTheProbeNorTheCut)
{
    LegacyFiles files;
    const LegacyOctreeDescription full = fullLegacyTree(2);
    const LegacyOctreeFile plain = files.write(full, "plain.svo");
    // An interior node whose children are the root's own children, itself among them.
    const auto cyclic = legacyNodeBytes(0xFF, {1, 2, 3, 4}, 0, 1);

    // As child 7 the cycle lies off the probe's path; the cut ends when the halved cubes have
    // no extent left, with a bounded number of blocks.
    LegacyOctreeDescription seventh = full;
    patchNode(seventh, plain, full.nodes[0].firstChild + 7, cyclic);
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(seventh, "cyclic7.svo"))));
    // Size 0 with a negative depth sets no depth limit. Seven of the eight nodes in the cycle are
    // ordinary, so each round gives 7 * 8 = 56 leaves, and two rounds already exceed the 64 blocks
    // of the plain tree.
    tree.preLoadNodes(0.0f, -1);
    EXPECT_GT(tree.getNumRenderLeafNodes(), 64);
    EXPECT_LT(tree.getNumRenderLeafNodes(), 65535);
    EXPECT_EQ(tree.getNumLoadedSlices(), 0);

    // As child 0 it is the probe's own path: the probe gives up at its depth limit.
    LegacyOctreeDescription zeroth = full;
    patchNode(zeroth, plain, full.nodes[0].firstChild, cyclic);
    LogCapture log;
    ekSvoTree probed;
    EXPECT_FALSE(probed.loadFromMedium(files.widePath(files.write(zeroth, "cyclic0.svo"))));
    EXPECT_TRUE(
        log.contains(L"Error --> ekSvoTree::calculateLeafDepth() The node at depth 129 on the way to a "
                     L"leaf cannot be read"));
    EXPECT_EQ(probed.getNumLoadedSlices(), 0);
}

TEST(ekSvoTree, ARootLeafHasDepthZeroAndIsTheOnlyBlock)
{
    LegacyFiles files;
    LegacyOctreeDescription d;
    d.nodes.push_back({0, true, 77, {5, 6, 7, 8}, 0});
    d.box = {0.0, 0.0, 0.0, 2.0, 2.0, 2.0};
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(d))));
    EXPECT_EQ(tree.getLeafDepth(), 0);
    // A size of 0.5 asks for two halvings of the 2 m cube, to 1 and then 0.5. A leaf cannot be
    // split, so the root itself becomes the block, at depth 0. Block ids start at 100 and are kept
    // as floats.
    tree.preLoadNodes(0.5f, 0);
    ASSERT_EQ(tree.getNumRenderLeafNodes(), 1);
    const ekSVORenderLeafNode* block = tree.getRenderLeafNodeAt(0);
    EXPECT_EQ(block->depth, 0u);
    EXPECT_EQ(block->root.getNormal(), 77);
    EXPECT_EQ(tree.getRenderBlockIds(), std::vector<float>{100.0f});
}

TEST(ekSvoTree, CutsAFullTreeIntoBlocksBreadthFirst)
{
    LegacyFiles files;
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(fullLegacyTree(4, 4.0)))));
    EXPECT_EQ(tree.getLeafDepth(), 4);
    LogCapture log;
    tree.preLoadNodes(0.0f, 2);
    ASSERT_EQ(tree.getNumRenderLeafNodes(), 64);
    EXPECT_EQ(tree.getMaxDepth(), 2);
    ASSERT_EQ(tree.getRenderBlockIds().size(), 64u);
    ASSERT_EQ(tree.getRenderBlockCentres().size(), 64u);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(tree.getRenderBlockIds()[static_cast<std::size_t>(k)], static_cast<float>(100 + k));
        // Block k is child k mod 8 of child k div 8 of the root: octant bits pick the halves.
        const int a = k / 8;
        const int b = k % 8;
        const QBVector3T<double> expectedMin((a & 1) * 2.0 + (b & 1) * 1.0,
                                             (a >> 1 & 1) * 2.0 + (b >> 1 & 1) * 1.0,
                                             (a >> 2 & 1) * 2.0 + (b >> 2 & 1) * 1.0);
        const ekSVORenderLeafNode* block = tree.getRenderLeafNodeAt(k);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->localBox.getMin(), expectedMin) << k;
        EXPECT_EQ(block->localBox.getSize(), QBVector3T<double>(1.0, 1.0, 1.0)) << k;
        EXPECT_EQ(block->depth, 2u);
        EXPECT_EQ(block->tree, &tree);
        // Breadth-first colours: the depth-2 nodes are nodes 9 to 72.
        EXPECT_EQ(block->root.getColor(0), 10 + k) << k;
        EXPECT_EQ(tree.getRenderBlockCentres()[static_cast<std::size_t>(k)].x,
                  static_cast<float>(expectedMin.x + 0.5));
    }
    EXPECT_EQ(tree.getRenderLeafNodeAt(-1), nullptr);
    EXPECT_EQ(tree.getRenderLeafNodeAt(64), nullptr);
    EXPECT_EQ(tree.getNumLoadedSlices(), 0);
    const std::vector<std::wstring> lines = log.texts();
    // The capture was opened after loading, so these three lines are all that the cut logs. The
    // dimension is the edge halved twice, 4 / 4 = 1.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], L"Loaded File: " + tree.getFileName());
    EXPECT_EQ(lines[1], L"Amount of render blocks 64");
    EXPECT_EQ(lines[2], L"Render block dimension 1.000000 meter");

    // A second cut appends another set, its ids counting on.
    tree.preLoadNodes(4.0f, 0);
    ASSERT_EQ(tree.getNumRenderLeafNodes(), 65);
    EXPECT_EQ(tree.getRenderBlockIds().back(), 164.0f);
    EXPECT_EQ(tree.getMaxDepth(), 0);
}

TEST(ekSvoTree, BlockDepthCountsHalvingsOfTheRootCubeDownToTheBlockSize)
{
    LegacyFiles files;
    const LegacyOctreeFile file = files.write(fullLegacyTree(3, 4.0));
    struct Case {
        float blockSize;
        int blockDepth;
        int blocks;
    };
    // 4 m halves to 2, 1, 0.5: one halving for 2 m, two for 1.5 m. A size at least the extent
    // keeps the root whole; a tiny size stops at 64 halvings and at the leaves.
    const Case cases[] = {{4.0f, 0, 1}, {100.0f, 0, 1}, {2.0f, 1, 8}, {1.5f, 2, 64}, {1e-30f, 64, 512}};
    for (const Case& c : cases) {
        ekSvoTree tree;
        ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
        // The second argument is 7 in each case and shows in no result: a positive block size
        // takes its place.
        tree.preLoadNodes(c.blockSize, 7);
        EXPECT_EQ(tree.getMaxDepth(), c.blockDepth) << c.blockSize;
        EXPECT_EQ(tree.getNumRenderLeafNodes(), c.blocks) << c.blockSize;
    }
}

TEST(ekSvoTree, ACutNeverHoldsMoreThanAHundredSlices)
{
    LegacyFiles files;
    // Every child group in a slice of its own: 586 compressed slices.
    LegacyOctreeDescription d = fullLegacyTree(4, 4.0);
    d.compressed = true;
    d.slotsPerSlice = 8;
    const LegacyOctreeFile file = files.write(d);
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
    // The tree has 1 + 8 + 64 + 512 = 585 nodes with children, hence 585 child groups, and the
    // root takes one slice more.
    ASSERT_EQ(tree.getNumSlices(), 586);
    // The load's own probe has already raised the peak, so it is reset to measure the cut alone.
    // The lower bound of 99 shows that slices are kept up to the limit and not dropped after each
    // use.
    tree.resetPeakLoadedSlices();
    tree.preLoadNodes(0.0f, 4);
    EXPECT_EQ(tree.getNumRenderLeafNodes(), 4096);
    EXPECT_LE(tree.getPeakLoadedSlices(), 100);
    EXPECT_GE(tree.getPeakLoadedSlices(), 99);
    EXPECT_EQ(tree.getNumLoadedSlices(), 0);
}

TEST(ekSvoTree, UpdateAllCarriesTheBoxesThroughThePlacement)
{
    LegacyFiles files;
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(fullLegacyTree(2, 4.0)))));
    tree.preLoadNodes(2.0f, 0);
    ASSERT_EQ(tree.getNumRenderLeafNodes(), 8);
    tree.setPosition(QBVector3T<double>(10.0, 20.0, 30.0));
    // The cut ran before the move, so the world boxes are brought up to date here. Block 7 is the
    // upper octant on each axis: its local corner (2, 2, 2) plus (10, 20, 30) gives (12, 22, 32),
    // and its centre lies 1 m further, as the blocks are 2 m wide.
    tree.updateAll();
    EXPECT_EQ(tree.getWorldTranslation(), QBVector3T<float>(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(tree.getRootEdge(), 4.0f);
    EXPECT_EQ(tree.getTransformedBoundingBox().getMin(), QBVector3T<double>(10.0, 20.0, 30.0));
    const ekSVORenderLeafNode* last = tree.getRenderLeafNodeAt(7);
    EXPECT_EQ(last->worldBox.getMin(), QBVector3T<double>(12.0, 22.0, 32.0));
    EXPECT_EQ(last->worldCentre, QBVector3T<float>(13.0f, 23.0f, 33.0f));
}

} // namespace
} // namespace tessaline::test
