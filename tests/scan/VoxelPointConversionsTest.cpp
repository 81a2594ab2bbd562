/*
 * Checks the conversions between the 16-byte stored leaf record, the terrestrial and lidar points
 * held in memory, world coordinates and the octree builder's import record. Stored records are
 * loaded into points and packed back, once into a fresh record and once into one with all bits
 * set, which shows the bits that packing rebuilds and those it leaves alone. The world decode
 * takes the cell's minimum corner from the container and the placement from the scan that the
 * container points to. The last test follows the region index from scan to container to point,
 * where index 61 means deleted.
 */
#include "scan/internal/VoxelPointConversions.h"

#include "support/TestEngineState.h"
#include <tessaline/scan/BasicOctreeImportPoint.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::TestEngineState;

// Bits 0-53 of the first stored word, room for three offsets of 18 bits, whose largest value is
// 262143.
constexpr std::uint64_t kCoordinateBits = (1ull << 54) - 1;
// Bits 0-45 of the second stored word: 14 bits of normal index and 32 bits of colour.
constexpr std::uint64_t kLowSecondWordBits = (1ull << 46) - 1;

// A container whose cell's minimum corner is (10, 20, 30).
OctreeLeafSaveData cellAt102030()
{
    OctreeLeafSaveData record;
    // The edge of 4.096 is 4096 steps of 0.001, so a 12-bit offset of 0 to 4095 stays inside the
    // cell.
    record.svoBound = QBBox(QBVector3T<double>(10.0, 20.0, 30.0), QBVector3T<double>(14.096, 24.096, 34.096));
    record.numLevels = 1;
    record.numPoints = 1;
    record.leafNodesPerLevel[0] = 1;
    return record;
}

// One offset step is 0.001, so a tolerance of 1e-9 absorbs rounding in doubles but still catches
// an offset that is wrong by one.
void expectNear(const QBVector3T<double>& actual, const QBVector3T<double>& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

// The format's example: offsets (1000, 2000, 4095) in a cell at (10, 20, 30) lie at
// (11, 22, 34.095) in the scan's frame.
TEST(VoxelPointConversions, WorldDecodeOfTheFormatsExampleUnderTheScansTransform)
{
    // The scan takes a pointer to the state and the container a pointer to the scan, so this order
    // of declaration keeps each one alive for as long as it is used.
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    VoxelContainer container(&scan);
    container.setFileRecord(cellAt102030(), 0, 0, 0, 0);

    VoxelTerrestialPoint terrestrial;
    terrestrial.setWorldCoord(1000, 2000, 4095);
    VoxelLidarPoint lidar;
    lidar.setWorldCoord(1000.0f, 2000.0f, 4095.0f);

    // A change of placement is followed by updateAll before points are decoded, here and again
    // after the setters below.
    scan.updateAll();
    expectNear(decodeTerrestrialPointWorld(container, terrestrial), QBVector3T<double>(11.0, 22.0, 34.095));
    expectNear(decodeLidarPointWorld(container, lidar), QBVector3T<double>(11.0, 22.0, 34.095));

    // Rotated 90 degrees about z ((x, y) -> (-y, x)), scaled by 2, moved by (100, 0, 0).
    scan.setPosition(QBVector3T<double>(100.0, 0.0, 0.0));
    scan.setRotation(QBVector3T<double>(0.0, 0.0, 90.0));
    scan.setScale(QBVector3T<double>(2.0, 2.0, 2.0));
    scan.updateAll();
    // The order is rotate, scale, move: (11, 22, 34.095) turns to (-22, 11, 34.095), doubles to
    // (-44, 22, 68.19) and moves to (56, 22, 68.19). Moving before scaling would give x = 156
    // instead.
    const QBVector3T<double> expected(100.0 - 2.0 * 22.0, 2.0 * 11.0, 2.0 * 34.095);
    expectNear(decodeTerrestrialPointWorld(container, terrestrial), expected);
    expectNear(decodeLidarPointWorld(container, lidar), expected);

    // A lidar offset keeps its fraction.
    lidar.setWorldCoord(1000.5f, 2000.0f, 4095.0f);
    // Offset 1000.5 is x = 11.0005 in the scan's frame; the rotation carries x into y, so the half
    // step shows up in y as 22.001.
    expectNear(decodeLidarPointWorld(container, lidar),
               QBVector3T<double>(100.0 - 44.0, 2.0 * 11.0005, 68.19));
}

TEST(VoxelPointConversions, TerrestrialPackRoundTripsTheStoredRecord)
{
    VoxelLeafNode stored;
    stored.setOffsetFromBoundingBox(4095, 0, 4095);
    stored.setNormal(16383);
    stored.setRGBA(QBVector4T<std::uint8_t>(0x11, 0x22, 0x33, 0x44));
    // The delete flag travels through the point as its filtered flag and comes back as the delete
    // flag when packed.
    stored.setDeleteFlag(true);
    VoxelTerrestialPoint point;
    // With intensity present the alpha byte 0x44 is kept; without it the load would put 1 there
    // and the second words would differ.
    point.setFromStoredRecord(stored, true);

    VoxelLeafNode packed;
    packTerrestialPoint(packed, point);
    EXPECT_EQ(packed.getFirstWord() & kCoordinateBits, stored.getFirstWord() & kCoordinateBits);
    EXPECT_TRUE(packed.getDeleteFlag());
    EXPECT_EQ(packed.getSecondWord(), stored.getSecondWord());

    // What a memory record does not hold stays in the target: word 0 bits 54-62, word 1 bits
    // 46-63; the rest is rebuilt.
    VoxelLeafNode target(~0ull, ~0ull);
    // The target starts with its delete flag set, so packing an unfiltered point has to clear that
    // bit, not just leave it.
    point.setFiltered(false);
    packTerrestialPoint(target, point);
    // Nine ones are bits 54-62 kept from the target; bit 63, the delete flag, has become 0.
    EXPECT_EQ(target.getFirstWord() >> 54, 0x1FFull);
    EXPECT_EQ(target.getFirstWord() & kCoordinateBits, stored.getFirstWord() & kCoordinateBits);
    EXPECT_EQ(target.getSecondWord() >> 46, (1ull << 18) - 1);
    EXPECT_EQ(target.getSecondWord() & kLowSecondWordBits, stored.getSecondWord() & kLowSecondWordBits);
}

TEST(VoxelPointConversions, LidarPackRoundTripsTheStoredRecord)
{
    VoxelLeafNode stored;
    stored.setOffsetFromBoundingBox(262143, 17, 100000);
    stored.setLidarClassification(0xA5);
    stored.setNormal(0x1234);
    stored.setRGBA(QBVector4T<std::uint8_t>(9, 8, 7, 6));
    stored.setDeleteFlag(true);
    VoxelLidarPoint point;
    point.setFromStoredRecord(stored, true);

    VoxelLeafNode packed;
    packLidarPoint(packed, point);
    // The whole first word can be compared here, because a lidar point also carries the
    // classification, which a terrestrial point does not.
    EXPECT_EQ(packed.getFirstWord(), stored.getFirstWord());
    EXPECT_EQ(packed.getSecondWord(), stored.getSecondWord());
    EXPECT_EQ(packed.getLidarClassification(), 0xA5);

    // Bit 62 and word 1 bits 46-63 stay; the classification is rebuilt.
    VoxelLeafNode target(~0ull, ~0ull);
    packLidarPoint(target, point);
    // Of the first word only bit 62 survives from the target. Bits 54-61 hold the classification
    // again and bit 63 the delete flag.
    EXPECT_EQ(target.getFirstWord(), stored.getFirstWord() | 1ull << 62);
    EXPECT_EQ(target.getSecondWord() >> 46, (1ull << 18) - 1);
}

TEST(VoxelPointConversions, LidarPackTruncatesAndKeepsOffsetsInRange)
{
    struct Case {
        float value;
        std::uint32_t stored;
    };
    // Fractions are cut, not rounded, so 12.9 gives 12. Values outside the range go to the nearest
    // bound: 300000 becomes 262143, where masking to 18 bits would give 37856. Infinities and NaN
    // need the same care before the cast, since converting them to an integer is undefined in C++.
    const std::vector<Case> cases = {
        {12.9f, 12},
        {-0.5f, 0},
        {-1.5f, 0},
        {0.0f, 0},
        {262143.9f, 262143},
        {300000.0f, 262143},
        {std::numeric_limits<float>::infinity(), 262143},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        VoxelLidarPoint point;
        // Only x and z take the tested value; the fixed y and the classification would change if
        // an extreme offset spilled into other bits.
        point.setWorldCoord(c.value, 5.0f, c.value);
        point.setLidarClassification(0x3C);
        VoxelLeafNode target;
        packLidarPoint(target, point);
        EXPECT_EQ(target.getOffsetX(), c.stored) << c.value;
        EXPECT_EQ(target.getOffsetY(), 5u) << c.value;
        EXPECT_EQ(target.getOffsetZ(), c.stored) << c.value;
        EXPECT_EQ(target.getLidarClassification(), 0x3C) << c.value;
        EXPECT_FALSE(target.getDeleteFlag()) << c.value;
    }
}

TEST(VoxelPointConversions, UnpackForTheOctreeBuilder)
{
    const QBVector3T<double> cellMinimum(10.0, 20.0, 30.0);
    VoxelTerrestialPoint terrestrial;
    terrestrial.setWorldCoord(1000, 2000, 4095);
    terrestrial.setNormalIndex(777);
    terrestrial.setColor(0x10203040u);
    // Layer 61 marks the point as deleted, yet unpacking still fills the import record; the layer
    // does not stop it.
    terrestrial.setLayerInfo(61);
    BasicOctreeImportPoint imported;
    // A value other than zero beforehand, so that the zero expected below proves that unpacking
    // writes this field.
    imported.primitiveClass = 9;
    unpackTerrestialPoint(imported, terrestrial, cellMinimum, 42);
    EXPECT_NEAR(imported.x, 11.0, 1e-12);
    EXPECT_NEAR(imported.y, 22.0, 1e-12);
    EXPECT_NEAR(imported.z, 34.095, 1e-12);
    EXPECT_EQ(imported.normalIndex, 777);
    EXPECT_EQ(imported.segmentId, 42);
    EXPECT_EQ(imported.rgba[0], 0x10);
    EXPECT_EQ(imported.rgba[1], 0x20);
    EXPECT_EQ(imported.rgba[2], 0x30);
    EXPECT_EQ(imported.rgba[3], 0x40);
    // Intensity is the alpha byte scaled to 0 to 1: 64 / 255 is about 0.251.
    EXPECT_FLOAT_EQ(imported.intensity, 0x40 / 255.0f);
    EXPECT_EQ(imported.lidarClassification, 0);
    EXPECT_EQ(imported.reserved[0] | imported.reserved[1], 0);
    EXPECT_EQ(imported.primitiveClass, 0);

    VoxelLidarPoint lidar;
    lidar.setWorldCoord(1000.5f, 0.0f, 262143.0f);
    lidar.setNormalIndex(0x3FFF);
    lidar.setRGBA(QBVector4T<std::uint8_t>(1, 2, 3, 255));
    lidar.setLidarClassification(6);
    // The lidar unpack takes no segment id, so the 7 set here must be replaced by 0 and not
    // carried over in the reused record.
    imported.segmentId = 7;
    unpackLidarPoint(imported, lidar, cellMinimum);
    EXPECT_NEAR(imported.x, 11.0005, 1e-12);
    EXPECT_NEAR(imported.y, 20.0, 1e-12);
    // 30 + 262143 * 0.001 = 292.143: lidar offsets reach much farther from the cell's corner than
    // the 4.095 of terrestrial ones.
    EXPECT_NEAR(imported.z, 292.143, 1e-9);
    EXPECT_EQ(imported.normalIndex, 0x3FFF);
    EXPECT_EQ(imported.segmentId, 0);
    EXPECT_EQ(imported.rgba[3], 255);
    EXPECT_FLOAT_EQ(imported.intensity, 1.0f);
    EXPECT_EQ(imported.lidarClassification, 6);
}

// Effective region index: the scan's word, then the container's, then the point's own layer.
TEST(VoxelPointConversions, RegionInheritanceOfBothRecords)
{
    struct Case {
        bool scanValid;
        std::uint8_t scanRegion;
        bool containerValid;
        std::uint8_t containerRegion;
        std::uint8_t pointLayer;
        std::uint8_t effective;
    };
    // The first valid index wins, even over a 61 further down: scan 5 hides 61 in both container
    // and point. In the last case both 61s are flagged invalid, so the point's own 0 counts and it
    // is not deleted.
    const std::vector<Case> cases = {
        {true, 5, true, 61, 61, 5}, {true, 61, true, 5, 3, 61},   {false, 5, true, 61, 3, 61},
        {false, 5, true, 7, 61, 7}, {false, 5, false, 7, 61, 61}, {false, 61, false, 61, 0, 0},
    };
    TestEngineState state;
    for (const Case& c : cases) {
        // A new scan and container for each case keep an invalid flag from leaking into the next
        // one.
        VoxelTreeRunTime scan(&state);
        scan.setRegionIndex(c.scanRegion);
        if (!c.scanValid) {
            // The index is set before it is invalidated, so a lookup that ignored the flag would
            // return the stale number and fail.
            scan.setRegionFlagInvalid();
        }
        VoxelContainer container(&scan);
        container.setRegionIndex(c.containerRegion);
        if (!c.containerValid) {
            container.setRegionFlagInvalid();
        }
        VoxelTerrestialPoint terrestrial;
        // The selection flag shares the top byte of word 0 with the layer, so it must neither show
        // up in the region index nor be lost when the layer is set.
        terrestrial.setInTempSelection(true);
        terrestrial.setLayerInfo(c.pointLayer);
        VoxelLidarPoint lidar;
        lidar.setLayerInfo(c.pointLayer);
        SCOPED_TRACE(std::to_string(c.scanValid) + std::to_string(c.containerValid) + " point " +
                     std::to_string(c.pointLayer));
        EXPECT_EQ(terrestrial.getInheritRegionIndex(&container), c.effective);
        EXPECT_EQ(lidar.getInheritRegionIndex(&container), c.effective);
        EXPECT_EQ(terrestrial.isDeleted(&container), c.effective == 61);
        EXPECT_EQ(lidar.isDeleted(&container), c.effective == 61);
        EXPECT_TRUE(terrestrial.getInTempSelection());
    }
    // Without a container only the point's own layer counts.
    VoxelTerrestialPoint alone;
    alone.setLayerInfo(61);
    EXPECT_TRUE(alone.isDeleted(nullptr));
}

} // namespace
