// The traversal's point container: statuses from the scan and the request, the conversion of
// terrestrial and lidar records into world positions and attributes, fillers that keep every
// buffer aligned with the positions, merging of batches, reset and copies.

#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/query/RequireType.h>
#include <tessaline/scan/PointCloudTraversalData.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/NormalUtils.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;
using HasResult = QBIPointCloudData::HasResult;

constexpr HasResult ALL = QBIPointCloudData::HAS_RESULT_ALL;
constexpr HasResult SOME = QBIPointCloudData::HAS_RESULT_SOME;
constexpr HasResult NONE = QBIPointCloudData::HAS_RESULT_NONE;

// The statuses in their stored order: normal, lidar class, primitive class, colour, intensity,
// segment, time stamp.
std::array<HasResult, 7> statuses(const QBIPointCloudData& data)
{
    // LoosePointData::status uses the same order, index 0 for normals up to index 6 for time
    // stamps, and so do the expected arrays in the tests. Changing the order here means changing
    // all of them together.
    return {data.HasNormal(),   data.HasLidarClassification(), data.HasPrimitiveClassification(),
            data.HasColor(),    data.HasIntensity(),           data.HasSegmentInfo(),
            data.HasTimeStamp()};
}

// A quarter turn about z, then a move by (10, 20, 30): (x, y, z) -> (10 - y, 20 + x, 30 + z).
QBTransform turnAndMove()
{
    // The rotation acts first and the move second. The point (2, 4, 6) turns to (-4, 2, 6) and
    // moves to (6, 22, 36); with the steps swapped it would land at (-24, 12, 36), so the position
    // checks also pin down the order.
    return QBTransform(QBRotationMatrix::fromRows({0, -1, 0}, {1, 0, 0}, {0, 0, 1}), {10, 20, 30});
}

// Coordinates are integers in thousandths of a world unit, so 1000 becomes 1.0. The colour is one
// packed word with red in the top byte, and its lowest byte is what the container later reports as
// intensity.
VoxelTerrestialPoint terrestrial(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t normal,
                                 std::uint32_t rgba)
{
    VoxelTerrestialPoint p;
    p.setWorldCoord(x, y, z);
    p.setNormalIndex(normal);
    p.setColor(rgba);
    return p;
}

// Coordinates are in thousandths here too, but as floats, so fractions of a thousandth survive.
// The fourth component of rgba is the value that the container reports as intensity.
VoxelLidarPoint lidar(float x, float y, float z, std::uint32_t normal, std::uint8_t cls,
                      const QBVector4T<std::uint8_t>& rgba)
{
    VoxelLidarPoint p;
    p.setWorldCoord(x, y, z);
    p.setNormalIndex(normal);
    p.setLidarClassification(cls);
    p.setRGBA(rgba);
    // Flag bits that must not leak into the attributes.
    p.setLayerInfo(61);
    p.setClipped(true);
    return p;
}

// Point data of a kind of its own, with buffers of any length.
class LoosePointData : public QBIPointCloudData {
public:
    // Nothing ties the length of one buffer to another or to the points. A test can therefore hand
    // combineTraversalData a batch whose attributes are too short, too long or absent.
    QBBuffer<QBVector3T<double>> points;
    QBBuffer<QBVector3T<double>> normals;
    QBBuffer<unsigned char> classes;
    QBBuffer<unsigned char> primitives;
    QBBuffer<QBVector4T<unsigned char>> colors;
    QBBuffer<unsigned char> intensities;
    QBBuffer<unsigned short> segments;
    QBBuffer<double> stamps;
    // The statuses are set by hand and do not follow the buffers. A test that fills buffers and
    // leaves this alone offers data whose status is still NONE.
    std::array<HasResult, 7> status = {NONE, NONE, NONE, NONE, NONE, NONE, NONE};

    // The getters return references to the members, so a merge sees whatever the test has appended
    // up to that moment.
    const QBBuffer<QBVector3T<double>>& GetPoints() const override { return points; }
    HasResult HasNormal() const override { return status[0]; }
    const QBBuffer<QBVector3T<double>>& GetNormals() const override { return normals; }
    HasResult HasLidarClassification() const override { return status[1]; }
    const QBBuffer<unsigned char>& GetLidarClassifications() const override { return classes; }
    HasResult HasPrimitiveClassification() const override { return status[2]; }
    const QBBuffer<unsigned char>& GetPrimitiveClassifications() const override { return primitives; }
    HasResult HasColor() const override { return status[3]; }
    const QBBuffer<QBVector4T<unsigned char>>& GetColors() const override { return colors; }
    HasResult HasIntensity() const override { return status[4]; }
    const QBBuffer<unsigned char>& GetIntensity() const override { return intensities; }
    HasResult HasSegmentInfo() const override { return status[5]; }
    const QBBuffer<unsigned short>& GetSegmentInfo() const override { return segments; }
    HasResult HasTimeStamp() const override { return status[6]; }
    const QBBuffer<double>& GetTimeStamp() const override { return stamps; }
};

// An attribute is ALL when the scan has it and the request names it, otherwise NONE. SOME does not
// occur here, because it arises from merging batches.
TEST(PointCloudTraversalData, StatusesFollowTheScanAndTheRequest)
{
    struct Case {
        const char* what;
        ScanKind kind;
        bool rgb;
        bool normals;
        bool intensity;
        bool segments;
        std::uint8_t required;
        std::array<HasResult, 7> expected;
    };
    const std::uint8_t every = RequireType::kAllAttributes;
    // Each row changes the scan or the request and keeps the rest fixed. Intensity is judged apart
    // from colour although both come from the same record value: the third row has no RGB and
    // still reports intensity ALL, and the fourth has the reverse. With a scan present, primitive
    // classes stay NONE even under the full request, and lidar classes depend on the kind of scan.
    const std::vector<Case> cases = {
        {"a terrestrial scan with everything",
         ScanKind::Terrestrial,
         true,
         true,
         true,
         true,
         every,
         {ALL, NONE, NONE, ALL, ALL, ALL, NONE}},
        {"a lidar scan with everything",
         ScanKind::Lidar,
         true,
         true,
         true,
         true,
         every,
         {ALL, ALL, NONE, ALL, ALL, ALL, NONE}},
        {"a terrestrial scan lacking colour, normals and segments",
         ScanKind::Terrestrial,
         false,
         false,
         true,
         false,
         every,
         {NONE, NONE, NONE, NONE, ALL, NONE, NONE}},
        {"a scan lacking intensity",
         ScanKind::Lidar,
         true,
         true,
         false,
         false,
         every,
         {ALL, ALL, NONE, ALL, NONE, NONE, NONE}},
        {"nothing asked of a full scan",
         ScanKind::Lidar,
         true,
         true,
         true,
         true,
         0,
         {NONE, NONE, NONE, NONE, NONE, NONE, NONE}},
        {"colour only",
         ScanKind::Terrestrial,
         true,
         true,
         true,
         true,
         RequireType::kColor,
         {NONE, NONE, NONE, ALL, NONE, NONE, NONE}},
        {"colour asked of a scan without RGB",
         ScanKind::Terrestrial,
         false,
         true,
         true,
         true,
         RequireType::kColor,
         {NONE, NONE, NONE, NONE, NONE, NONE, NONE}},
        {"time stamp alone",
         ScanKind::Lidar,
         true,
         true,
         true,
         true,
         RequireType::kTimeStamp,
         {NONE, NONE, NONE, NONE, NONE, NONE, NONE}},
    };
    for (const Case& c : cases) {
        // The rows share one set of checks, so the trace is what names the failing row in the
        // output.
        SCOPED_TRACE(c.what);
        ScanFileDescription description = ScanFileDescription::grid(c.kind, 1, 20);
        description.hasRGB = c.rgb;
        description.hasNormals = c.normals;
        description.hasIntensity = c.intensity;
        description.segments = c.segments;
        // The order of these locals matters at the end of the iteration. They are destroyed in
        // reverse, so the scan goes before the state it points to and before the directory object
        // that its file belongs to.
        const TempDir dir;
        const auto built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        TestEngineState state;
        VoxelTreeRunTime scan(&state);
        // A fatal assertion, because the statuses would otherwise be read from a scan that did not
        // load. It leaves the whole test, so later rows are not run either.
        ASSERT_EQ(scan.loadFromMedium(Filesystem::fromNativePath(built.path)), 100);
        // The container is const and receives no points, which shows that the statuses are settled
        // by the constructor and do not wait for data.
        const PointCloudTraversalData data(&scan, RequireType(c.required));
        EXPECT_EQ(statuses(data), c.expected);
        // The request is kept as it was given, even where the scan could not meet it.
        EXPECT_EQ(data.getRequireType().getMask(), c.required);
    }
}

// With a null scan nothing limits the request, so requested attributes become ALL. Primitive
// classes show the difference: ALL here, NONE when a scan is given. The time stamp status stays
// NONE in both situations.
TEST(PointCloudTraversalData, StatusesWithoutAScanTakeTheRequest)
{
    EXPECT_EQ(statuses(PointCloudTraversalData(nullptr, RequireType(RequireType::kAllAttributes))),
              (std::array<HasResult, 7>{ALL, ALL, ALL, ALL, ALL, ALL, NONE}));
    EXPECT_EQ(statuses(PointCloudTraversalData(
                  nullptr, RequireType(RequireType::kIntensity | RequireType::kPrimitiveClassification))),
              (std::array<HasResult, 7>{NONE, NONE, ALL, NONE, ALL, NONE, NONE}));
    // A default RequireType asks for nothing, so it gives the same result as a mask of 0.
    EXPECT_EQ(statuses(PointCloudTraversalData(nullptr, RequireType())),
              (std::array<HasResult, 7>{NONE, NONE, NONE, NONE, NONE, NONE, NONE}));
}

// Follows two records through the whole conversion: scale to world units, add the offset, turn and
// move, then append one entry to the buffer of each attribute that the record can supply.
TEST(PointCloudTraversalData, TerrestrialPointsUnderATurnAndAMove)
{
    PointCloudTraversalData data(nullptr, RequireType(RequireType::kAllAttributes));
    // Records hold a normal as an index, not as a vector. An axis direction is used so that the
    // decoded vector can be compared with exact components.
    const int east = NormalUtils::indexForNormal(QBVector3T<float>(1, 0, 0));
    const VoxelTerrestialPoint a =
        terrestrial(1000, 2000, 3000, static_cast<std::uint32_t>(east), 0x11223344u);
    // The four colour bytes differ from one another, so channels read in the wrong order would
    // fail the comparison.
    const VoxelTerrestialPoint b = terrestrial(4095, 0, 7, static_cast<std::uint32_t>(east), 0xFF0080FEu);
    // The offset (1, 2, 3) is added in world units before the transform is applied, so it is
    // turned along with the point.
    ASSERT_TRUE(data.appendTerrestialPoint(&a, {1, 2, 3}, turnAndMove(), 7));
    ASSERT_TRUE(data.appendTerrestialPoint(&b, {0, 0, 0}, turnAndMove(), 0xFFFF));
    // A null record is accepted and appends nothing. The call returns true and the sizes below
    // stay at 2, so a caller cannot tell from the result that a point was skipped.
    ASSERT_TRUE(data.appendTerrestialPoint(nullptr, {0, 0, 0}, turnAndMove(), 3));

    // The size checks are fatal because the lines after them index into the buffer.
    ASSERT_EQ(data.GetPoints().GetSize(), 2u);
    // a: (1, 2, 3) + (1, 2, 3) = (2, 4, 6) -> (10 - 4, 20 + 2, 30 + 6).
    EXPECT_NEAR(data.GetPoints()[0].x, 6.0, 1e-12);
    EXPECT_NEAR(data.GetPoints()[0].y, 22.0, 1e-12);
    EXPECT_NEAR(data.GetPoints()[0].z, 36.0, 1e-12);
    // b: (4.095, 0, 0.007) -> (10, 24.095, 30.007).
    EXPECT_NEAR(data.GetPoints()[1].x, 10.0, 1e-12);
    EXPECT_NEAR(data.GetPoints()[1].y, 24.095, 1e-12);
    EXPECT_NEAR(data.GetPoints()[1].z, 30.007, 1e-12);
    // The normal turns with the scan and does not move: (1, 0, 0) -> (0, 1, 0).
    ASSERT_EQ(data.GetNormals().GetSize(), 2u);
    // The tolerance is wider than for positions because the normal has been through its stored
    // index, while the positions are computed from exact integers.
    EXPECT_NEAR(data.GetNormals()[0].x, 0.0, 1e-6);
    EXPECT_NEAR(data.GetNormals()[0].y, 1.0, 1e-6);
    EXPECT_NEAR(data.GetNormals()[0].z, 0.0, 1e-6);
    ASSERT_EQ(data.GetColors().GetSize(), 2u);
    EXPECT_EQ(data.GetColors()[0], (QBVector4T<unsigned char>(0x11, 0x22, 0x33, 0x44)));
    EXPECT_EQ(data.GetColors()[1], (QBVector4T<unsigned char>(0xFF, 0x00, 0x80, 0xFE)));
    ASSERT_EQ(data.GetIntensity().GetSize(), 2u);
    // Intensity is the lowest byte of the packed colour: 0x44 from 0x11223344 and 0xFE from
    // 0xFF0080FE. It therefore equals the fourth colour component of the same point.
    EXPECT_EQ(data.GetIntensity()[0], 0x44);
    EXPECT_EQ(data.GetIntensity()[1], 0xFE);
    ASSERT_EQ(data.GetSegmentInfo().GetSize(), 2u);
    EXPECT_EQ(data.GetSegmentInfo()[0], 7);
    // The largest 16-bit value is stored unchanged, so the segment argument is not narrowed or
    // replaced on its way into the buffer.
    EXPECT_EQ(data.GetSegmentInfo()[1], 0xFFFF);
    // Terrestrial records carry no classes and the container never fills primitive classes or
    // time stamps.
    EXPECT_EQ(data.GetLidarClassifications().GetSize(), 0u);
    EXPECT_EQ(data.GetPrimitiveClassifications().GetSize(), 0u);
    EXPECT_EQ(data.GetTimeStamp().GetSize(), 0u);
}

// The lidar path differs from the terrestrial one in two attributes: the record supplies a class,
// and the append call takes no segment, so a marker is stored in its place.
TEST(PointCloudTraversalData, LidarPointsCarryTheirClassAndNoSegment)
{
    PointCloudTraversalData data(nullptr, RequireType(RequireType::kAllAttributes));
    const int up = NormalUtils::indexForNormal(QBVector3T<float>(0, 0, 1));
    // The class 200 lies above 127, so passing it through a signed byte would turn it into -56.
    // The values 250000.5 and 12.25 are exact as floats, which leaves the conversion as the one
    // source of rounding.
    const VoxelLidarPoint p = lidar(250000.5f, 12.25f, 0.0f, static_cast<std::uint32_t>(up), 200,
                                    QBVector4T<std::uint8_t>(1, 2, 3, 250));
    ASSERT_TRUE(data.appendLidarPoint(&p, {100, 200, 300}, turnAndMove()));
    ASSERT_TRUE(data.appendLidarPoint(nullptr, {0, 0, 0}, turnAndMove()));
    ASSERT_EQ(data.GetPoints().GetSize(), 1u);
    // (100 + 250.0005, 200 + 0.01225, 300) -> (10 - 200.01225, 20 + 350.0005, 330).
    EXPECT_NEAR(data.GetPoints()[0].x, -190.01225, 1e-9);
    // The scaling has to be done in double. Floats near 250 are about 0.000015 apart, so a product
    // rounded to float would miss 250.0005 by more than the tolerance of 1e-9.
    EXPECT_NEAR(data.GetPoints()[0].y, 370.0005, 1e-9);
    EXPECT_NEAR(data.GetPoints()[0].z, 330.0, 1e-9);
    // The turn is about z, so an upward normal comes out unchanged.
    EXPECT_NEAR(data.GetNormals()[0].z, 1.0, 1e-6);
    EXPECT_EQ(data.GetColors()[0], (QBVector4T<unsigned char>(1, 2, 3, 250)));
    EXPECT_EQ(data.GetIntensity()[0], 250);
    ASSERT_EQ(data.GetLidarClassifications().GetSize(), 1u);
    EXPECT_EQ(data.GetLidarClassifications()[0], 200);
    ASSERT_EQ(data.GetSegmentInfo().GetSize(), 1u);
    // The segment buffer still gets an entry for the point. Leaving it out would shift the
    // segments of later points against their positions.
    EXPECT_EQ(data.GetSegmentInfo()[0], PointCloudTraversalData::kNoSegmentId);
}

TEST(PointCloudTraversalData, MissingAttributesGetFillers)
{
    // A scan without RGB, normals and intensity, asked for them: statuses 2, and each point gets
    // the fillers, so the buffers stay aligned with the positions.
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Lidar, 1, 20);
    description.hasRGB = false;
    description.hasNormals = false;
    description.hasIntensity = false;
    const TempDir dir;
    const auto built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(Filesystem::fromNativePath(built.path)), 100);

    // The request and the scan disagree on purpose. Colour, normal and intensity are asked for but
    // absent from the scan, while segments and classes are present in the records or arguments but
    // not asked for.
    PointCloudTraversalData data(&scan, RequireType(RequireType::kColor | RequireType::kNormal |
                                                    RequireType::kIntensity | RequireType::kTimeStamp));
    // The records carry real colours and normals, yet the fillers are expected. What the scan
    // declares decides, not what happens to be in the record.
    const VoxelLidarPoint p = lidar(1, 2, 3, 5, 9, QBVector4T<std::uint8_t>(9, 8, 7, 6));
    const VoxelTerrestialPoint t = terrestrial(1, 2, 3, 5, 0x01020304u);
    ASSERT_TRUE(data.appendLidarPoint(&p, {0, 0, 0}, QBTransform()));
    // One container accepts both record types and keeps their entries in the order of the calls.
    // Segment 4 is dropped because the request does not name segments.
    ASSERT_TRUE(data.appendTerrestialPoint(&t, {0, 0, 0}, QBTransform(), 4));
    EXPECT_EQ(data.HasColor(), NONE);
    ASSERT_EQ(data.GetColors().GetSize(), 2u);
    // The colour filler has all four components at 0, so the fourth is 0 as well and not an opaque
    // 255.
    EXPECT_EQ(data.GetColors()[0], (QBVector4T<unsigned char>(0, 0, 0, 0)));
    EXPECT_EQ(data.GetColors()[1], (QBVector4T<unsigned char>(0, 0, 0, 0)));
    ASSERT_EQ(data.GetNormals().GetSize(), 2u);
    // The normal filler is the unit vector along z, not a zero vector, so code that reads it still
    // gets a direction of length 1.
    EXPECT_EQ(data.GetNormals()[1], QBVector3T<double>(0, 0, 1));
    ASSERT_EQ(data.GetIntensity().GetSize(), 2u);
    EXPECT_EQ(data.GetIntensity()[0], 0);
    // Asked for but never filled.
    EXPECT_EQ(data.HasTimeStamp(), NONE);
    // A requested attribute can thus have an empty buffer. A reader has to check the status or the
    // size before indexing by point.
    EXPECT_EQ(data.GetTimeStamp().GetSize(), 0u);
    // Not asked for: not filled.
    EXPECT_EQ(data.GetSegmentInfo().GetSize(), 0u);
    EXPECT_EQ(data.GetLidarClassifications().GetSize(), 0u);
}

// Three things are decided separately in a merge: the status from both statuses, whether a buffer
// is appended from the receiver's request, and fillers from what the other side lacks.
TEST(PointCloudTraversalData, CombiningMergesStatusesAndFillsWhatTheOtherLacks)
{
    // Receiver asks for normals, colours, classes and segments; statuses ALL.
    const RequireType asked(RequireType::kNormal | RequireType::kColor | RequireType::kLidarClassification |
                            RequireType::kSegment);
    PointCloudTraversalData receiver(nullptr, asked);
    const VoxelLidarPoint p = lidar(0, 0, 0, 5, 3, QBVector4T<std::uint8_t>(1, 1, 1, 1));
    // The receiver's own point takes index 0, so point i of the other batch ends up at index i +
    // 1.
    ASSERT_TRUE(receiver.appendLidarPoint(&p, {0, 0, 0}, QBTransform()));

    // Ten points without normals, with normal status NONE, colours ALL, no class buffer.
    LoosePointData other;
    // The index is written into the position, the red component and the segment, so the origin of
    // each merged entry can be read back. Colour 4 of the result, for example, must have red 3.
    for (int i = 0; i < 10; ++i) {
        other.points.Append(QBVector3T<double>(i, 0, 0));
        other.colors.Append(QBVector4T<unsigned char>(static_cast<unsigned char>(i), 0, 0, 255));
        other.segments.Append(static_cast<unsigned short>(i));
    }
    other.status = {NONE, NONE, ALL, ALL, NONE, ALL, ALL};
    // Primitive classes and time stamps are offered with status ALL and one entry for ten points.
    // The merge has to leave them out, whatever the other side claims.
    other.primitives.Append(3);
    other.stamps.Append(1.5);
    ASSERT_TRUE(receiver.combineTraversalData(&other));

    ASSERT_EQ(receiver.GetPoints().GetSize(), 11u);
    EXPECT_EQ(receiver.GetPoints()[10], QBVector3T<double>(9, 0, 0));
    EXPECT_EQ(receiver.HasNormal(), SOME);              // ALL + NONE
    EXPECT_EQ(receiver.HasColor(), ALL);                // ALL + ALL
    EXPECT_EQ(receiver.HasLidarClassification(), SOME); // ALL + NONE
    EXPECT_EQ(receiver.HasIntensity(), NONE);           // NONE + NONE
    EXPECT_EQ(receiver.HasSegmentInfo(), ALL);
    // Primitive classes and time stamps are neither merged nor appended.
    EXPECT_EQ(receiver.HasPrimitiveClassification(), NONE);
    EXPECT_EQ(receiver.HasTimeStamp(), NONE);
    EXPECT_EQ(receiver.GetPrimitiveClassifications().GetSize(), 0u);
    EXPECT_EQ(receiver.GetTimeStamp().GetSize(), 0u);

    ASSERT_EQ(receiver.GetNormals().GetSize(), 11u);
    // Index 0 is left out because it holds the receiver's own decoded normal. Indexes 1 to 10
    // belong to the batch without normals and hold the filler.
    for (unsigned int i = 1; i < 11; ++i) {
        EXPECT_EQ(receiver.GetNormals()[i], QBVector3T<double>(0, 0, 1)) << i;
    }
    ASSERT_EQ(receiver.GetColors().GetSize(), 11u);
    EXPECT_EQ(receiver.GetColors()[4], (QBVector4T<unsigned char>(3, 0, 0, 255)));
    ASSERT_EQ(receiver.GetLidarClassifications().GetSize(), 11u);
    EXPECT_EQ(receiver.GetLidarClassifications()[0], 3);
    // Classes missing on the other side are filled with 0, while the receiver's own class 3 stays
    // at the front.
    EXPECT_EQ(receiver.GetLidarClassifications()[10], 0);
    ASSERT_EQ(receiver.GetSegmentInfo().GetSize(), 11u);
    EXPECT_EQ(receiver.GetSegmentInfo()[0], PointCloudTraversalData::kNoSegmentId);
    EXPECT_EQ(receiver.GetSegmentInfo()[10], 9);
    // Not asked for by the receiver: not appended.
    EXPECT_EQ(receiver.GetIntensity().GetSize(), 0u);

    // Null is ignored.
    ASSERT_TRUE(receiver.combineTraversalData(nullptr));
    EXPECT_EQ(receiver.GetPoints().GetSize(), 11u);
}

// After a merge each requested buffer must be as long as the positions, because an index is the
// one link between a point and its attributes. Short buffers are padded and long ones cut.
TEST(PointCloudTraversalData, CombiningKeepsBuffersAlignedWithThePositions)
{
    PointCloudTraversalData receiver(nullptr, RequireType(RequireType::kNormal | RequireType::kIntensity));
    // The statuses are left at NONE although normals and intensities are supplied. They are copied
    // all the same, so the merge goes by the length of the buffers and not by the status.
    LoosePointData other;
    for (int i = 0; i < 5; ++i) {
        other.points.Append(QBVector3T<double>(0, i, 0));
    }
    // Three normals for five points, seven intensities.
    for (int i = 0; i < 3; ++i) {
        other.normals.Append(QBVector3T<double>(1, 0, 0));
    }
    for (int i = 0; i < 7; ++i) {
        other.intensities.Append(static_cast<unsigned char>(10 + i));
    }
    ASSERT_TRUE(receiver.combineTraversalData(&other));
    ASSERT_EQ(receiver.GetNormals().GetSize(), 5u);
    EXPECT_EQ(receiver.GetNormals()[2], QBVector3T<double>(1, 0, 0));
    // Three normals are copied and two fillers make up the five. The fillers go at the end, so the
    // supplied normals stay with the first three points.
    EXPECT_EQ(receiver.GetNormals()[3], QBVector3T<double>(0, 0, 1));
    EXPECT_EQ(receiver.GetNormals()[4], QBVector3T<double>(0, 0, 1));
    ASSERT_EQ(receiver.GetIntensity().GetSize(), 5u);
    // Seven intensities, 10 to 16, are cut to five, so the last one kept is 14. The surplus 15 and
    // 16 would otherwise be taken for the first points of the next batch.
    EXPECT_EQ(receiver.GetIntensity()[4], 14);

    // Statuses: ALL + ALL stays ALL, two batches of a scan merged into each other.
    PointCloudTraversalData first(nullptr, RequireType(RequireType::kNormal));
    PointCloudTraversalData second(nullptr, RequireType(RequireType::kNormal));
    const VoxelTerrestialPoint t = terrestrial(0, 0, 0, 0, 0);
    ASSERT_TRUE(second.appendTerrestialPoint(&t, {0, 0, 0}, QBTransform(), 0));
    ASSERT_TRUE(first.combineTraversalData(&second));
    EXPECT_EQ(first.HasNormal(), ALL);
    // An object merged into itself doubles.
    ASSERT_TRUE(first.combineTraversalData(&first));
    // Source and destination are the same buffers here. The count of points has to be fixed before
    // appending, and the entries must still be readable if a buffer moves as it grows. One point
    // becomes exactly two.
    EXPECT_EQ(first.GetPoints().GetSize(), 2u);
    EXPECT_EQ(first.GetNormals().GetSize(), 2u);
}

// A reset container can take another batch for the same scan and request without being built
// again. What it loses is the data and the storage for it.
TEST(PointCloudTraversalData, ResetEmptiesTheBuffersAndKeepsStatuses)
{
    PointCloudTraversalData data(nullptr, RequireType(RequireType::kAllAttributes));
    const VoxelLidarPoint p = lidar(1, 2, 3, 5, 9, QBVector4T<std::uint8_t>(9, 8, 7, 6));
    // One call reserves for the positions and the requested attributes together. The capacities
    // are compared with at least 100, which leaves a buffer free to reserve more.
    ASSERT_TRUE(data.reserve(100));
    EXPECT_GE(data.GetPoints().GetCapacity(), 100u);
    EXPECT_GE(data.GetColors().GetCapacity(), 100u);
    // Room is set aside for primitive classes although the append calls leave them empty, unlike
    // time stamps, which get none.
    EXPECT_GE(data.GetPrimitiveClassifications().GetCapacity(), 100u);
    // Time stamps are never filled: nothing is reserved for them.
    EXPECT_EQ(data.GetTimeStamp().GetCapacity(), 0u);
    ASSERT_TRUE(data.appendLidarPoint(&p, {0, 0, 0}, QBTransform()));
    // Taken after the append and before the reset, so the comparison shows the effect of the reset
    // alone.
    const auto before = statuses(data);
    data.reset();
    EXPECT_EQ(statuses(data), before);
    EXPECT_EQ(data.getRequireType().getMask(), RequireType::kAllAttributes);
    EXPECT_EQ(data.GetPoints().GetSize(), 0u);
    EXPECT_EQ(data.GetNormals().GetSize(), 0u);
    // The capacity drops to 0 along with the size, so the memory is given back and not kept for
    // reuse. A caller that relies on an earlier reserve has to call it again after a reset.
    for (const unsigned int capacity :
         {data.GetColors().GetCapacity(), data.GetIntensity().GetCapacity(),
          data.GetLidarClassifications().GetCapacity(), data.GetSegmentInfo().GetCapacity()}) {
        EXPECT_EQ(capacity, 0u);
    }
    // A reservation past a buffer's 32-bit size is refused.
    EXPECT_FALSE(data.reserve(1ull << 33));
}

// Covers copy construction and assignment. Both carry over the points, statuses and request, and
// afterwards either object can grow without affecting the other.
TEST(PointCloudTraversalData, CopiesShareNoBuffer)
{
    PointCloudTraversalData original(nullptr, RequireType(RequireType::kColor | RequireType::kSegment));
    const VoxelTerrestialPoint t = terrestrial(1, 2, 3, 0, 0xAABBCCDDu);
    ASSERT_TRUE(original.appendTerrestialPoint(&t, {0, 0, 0}, QBTransform(), 12));
    PointCloudTraversalData copy(original);
    EXPECT_EQ(statuses(copy), statuses(original));
    EXPECT_EQ(copy.getRequireType(), original.getRequireType());
    ASSERT_EQ(copy.GetPoints().GetSize(), 1u);
    // Comparing the pointers means something because one point has been stored. Two empty buffers
    // could both report null.
    EXPECT_NE(copy.GetPoints().GetData(), original.GetPoints().GetData());
    EXPECT_EQ(copy.GetSegmentInfo()[0], 12);
    ASSERT_TRUE(copy.appendTerrestialPoint(&t, {0, 0, 0}, QBTransform(), 13));
    // The copy now holds two points and the original still one, which a shared buffer or a shared
    // size would break.
    EXPECT_EQ(original.GetPoints().GetSize(), 1u);

    // This target asks for normals, which the source does not, so any part of its old state that
    // outlives the assignment would show in the checks below.
    PointCloudTraversalData assigned(nullptr, RequireType(RequireType::kNormal));
    assigned = copy;
    EXPECT_EQ(assigned.GetPoints().GetSize(), 2u);
    // The status was ALL before the assignment. It changes to NONE together with the request,
    // because a status left over from the old request would promise normals that the buffer does
    // not hold.
    EXPECT_EQ(assigned.HasNormal(), NONE);
    EXPECT_EQ(assigned.getRequireType(), copy.getRequireType());
    EXPECT_NE(assigned.GetColors().GetData(), copy.GetColors().GetData());
}

} // namespace
