// The point data base: what a new result answers, that every getter hands out its own buffer,
// that reservations only ever grow capacity, and that the subclasses' copies share nothing.

#include "support/LogCapture.h"
#include <tessaline/query/DataHandleBase.h>
#include <tessaline/query/EnginePointCloudData.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace {

using Marvane::Tessaline::SDK::Engine::DataHandleBase;
using Marvane::Tessaline::SDK::Engine::EnginePointCloudData;
using tessaline::test::LogCapture;

// A producer: reaches the protected reservations, statuses and buffers, and offers the base's copy.
class Producer : public DataHandleBase {
public:
    // The defaulted copy operations call the base's own, which a derived class may do even where
    // outside code may not. That lets the copy test below exercise them without a hand-written
    // copy here.
    Producer() = default;
    Producer(const Producer&) = default;
    Producer& operator=(const Producer&) = default;

    using DataHandleBase::colors;
    using DataHandleBase::getStatus;
    using DataHandleBase::intensities;
    using DataHandleBase::lidarClassifications;
    using DataHandleBase::normals;
    using DataHandleBase::points;
    using DataHandleBase::primitiveClassifications;
    using DataHandleBase::reserveForIntensity;
    using DataHandleBase::reserveForLidarClassification;
    using DataHandleBase::reserveForNormal;
    using DataHandleBase::reserveForPoints;
    using DataHandleBase::reserveForPrimiveClassification;
    using DataHandleBase::reserveForSegment;
    using DataHandleBase::reserveForTimeStamp;
    using DataHandleBase::reserverForColor;
    using DataHandleBase::segments;
    using DataHandleBase::setStatus;
    using DataHandleBase::timeStamps;
};

// Checked at compile time: copying an EnginePointCloudData by value is refused, while Producer
// above opts in. A change that made this class copyable would stop the test from building rather
// than fail at run time.
static_assert(!std::is_copy_constructible_v<EnginePointCloudData>);
static_assert(!std::is_copy_assignable_v<EnginePointCloudData>);

// Nothing is set or reserved before the questions, so each answer comes from construction alone. A
// status or buffer left uninitialised by the constructor would show here.
TEST(DataHandleBase, NewResultAnswersNoneForEveryAttributeAndHoldsEmptyBuffers)
{
    const EnginePointCloudData data;
    // The result is read through the interface, as a caller holding only a QBIPointCloudData does,
    // so the virtual overrides are what gets tested.
    const QBIPointCloudData& host = data;
    EXPECT_EQ(host.HasNormal(), QBIPointCloudData::HAS_RESULT_NONE);
    EXPECT_EQ(host.HasLidarClassification(), QBIPointCloudData::HAS_RESULT_NONE);
    EXPECT_EQ(host.HasPrimitiveClassification(), QBIPointCloudData::HAS_RESULT_NONE);
    EXPECT_EQ(host.HasColor(), QBIPointCloudData::HAS_RESULT_NONE);
    EXPECT_EQ(host.HasIntensity(), QBIPointCloudData::HAS_RESULT_NONE);
    EXPECT_EQ(host.HasSegmentInfo(), QBIPointCloudData::HAS_RESULT_NONE);
    EXPECT_EQ(host.HasTimeStamp(), QBIPointCloudData::HAS_RESULT_NONE);
    EXPECT_EQ(host.GetPoints().GetSize(), 0u);
    EXPECT_EQ(host.GetNormals().GetSize(), 0u);
    EXPECT_EQ(host.GetLidarClassifications().GetSize(), 0u);
    EXPECT_EQ(host.GetPrimitiveClassifications().GetSize(), 0u);
    EXPECT_EQ(host.GetColors().GetSize(), 0u);
    EXPECT_EQ(host.GetIntensity().GetSize(), 0u);
    EXPECT_EQ(host.GetSegmentInfo().GetSize(), 0u);
    EXPECT_EQ(host.GetTimeStamp().GetSize(), 0u);
}

// Works in two parts: the sizes tie each getter to its buffer, then a table of statuses ties each
// Has method to its attribute.
TEST(DataHandleBase, EachGetterAndStatusAnswersItsOwnAttribute)
{
    Producer data;
    // Distinct sizes, so a getter that hands out another attribute's buffer shows.
    data.points().Resize(1);
    data.normals().Resize(2);
    data.lidarClassifications().Resize(3);
    data.primitiveClassifications().Resize(4);
    data.colors().Resize(5);
    data.intensities().Resize(6);
    data.segments().Resize(7);
    data.timeStamps().Resize(8);
    const QBIPointCloudData& host = data;
    EXPECT_EQ(host.GetPoints().GetSize(), 1u);
    EXPECT_EQ(host.GetNormals().GetSize(), 2u);
    EXPECT_EQ(host.GetLidarClassifications().GetSize(), 3u);
    EXPECT_EQ(host.GetPrimitiveClassifications().GetSize(), 4u);
    EXPECT_EQ(host.GetColors().GetSize(), 5u);
    EXPECT_EQ(host.GetIntensity().GetSize(), 6u);
    EXPECT_EQ(host.GetSegmentInfo().GetSize(), 7u);
    EXPECT_EQ(host.GetTimeStamp().GetSize(), 8u);
    // The getters hand out the buffers themselves, never copies.
    EXPECT_EQ(&host.GetNormals(), &data.normals());
    // Equal sizes would also hold for a copy, so the addresses are compared as well.
    EXPECT_EQ(&host.GetTimeStamp(), &data.timeStamps());

    using Attribute = DataHandleBase::Attribute;
    // Pairs each attribute with the interface method that must report it. The pointers to members
    // still dispatch virtually, so calling one on a Producer reaches the override. A new attribute
    // needs a row here to be covered.
    const struct {
        Attribute attribute;
        QBIPointCloudData::HasResult (QBIPointCloudData::*has)() const;
    } statuses[] = {
        {DataHandleBase::ATTRIBUTE_NORMAL, &QBIPointCloudData::HasNormal},
        {DataHandleBase::ATTRIBUTE_LIDAR_CLASSIFICATION, &QBIPointCloudData::HasLidarClassification},
        {DataHandleBase::ATTRIBUTE_PRIMITIVE_CLASSIFICATION, &QBIPointCloudData::HasPrimitiveClassification},
        {DataHandleBase::ATTRIBUTE_COLOR, &QBIPointCloudData::HasColor},
        {DataHandleBase::ATTRIBUTE_INTENSITY, &QBIPointCloudData::HasIntensity},
        {DataHandleBase::ATTRIBUTE_SEGMENT_INFO, &QBIPointCloudData::HasSegmentInfo},
        {DataHandleBase::ATTRIBUTE_TIME_STAMP, &QBIPointCloudData::HasTimeStamp},
    };
    // Seven attributes, each set alone and then asked through seven methods: 49 answers, of which
    // only the 7 on the diagonal may be HAS_RESULT_SOME. A status written to the wrong position
    // fails twice, once where it is missing and once where it turned up.
    for (const auto& entry : statuses) {
        // A fresh object for each attribute, so that a status set in an earlier round can't
        // satisfy a later one.
        Producer one;
        one.setStatus(entry.attribute, QBIPointCloudData::HAS_RESULT_SOME);
        for (const auto& other : statuses) {
            // The parentheses around one.*other.has are needed, because a call binds tighter than
            // the .* operator.
            EXPECT_EQ((one.*other.has)(), other.attribute == entry.attribute
                                              ? QBIPointCloudData::HAS_RESULT_SOME
                                              : QBIPointCloudData::HAS_RESULT_NONE)
                << "status " << entry.attribute << ", asked " << other.attribute;
        }
    }
    // A position outside the table is neither written nor read.
    data.setStatus(static_cast<Attribute>(7), QBIPointCloudData::HAS_RESULT_ALL);
    // The write just above offered HAS_RESULT_ALL. Reading NONE back shows that the value was
    // dropped and that the read gives its fallback; ALL would mean both calls had used memory
    // behind the seven statuses.
    EXPECT_EQ(data.getStatus(static_cast<Attribute>(7)), QBIPointCloudData::HAS_RESULT_NONE);
}

// Elements are appended before the first reservation, so growing has to carry them over into the
// larger array.
TEST(DataHandleBase, ReservationsOnlyGrowCapacityAndKeepTheElements)
{
    Producer data;
    data.points().Append({1.0, 2.0, 3.0});
    data.segments().Append(42);
    ASSERT_TRUE(data.reserveForPoints(100));
    ASSERT_TRUE(data.reserveForSegment(50));
    EXPECT_EQ(data.points().GetCapacity(), 100u);
    EXPECT_EQ(data.points().GetSize(), 1u);
    EXPECT_EQ(data.points()[0], QBVector3T<double>(1.0, 2.0, 3.0));
    EXPECT_EQ(data.segments()[0], 42);

    // Smaller reservations change nothing, not even the array.
    const auto* array = data.points().GetData();
    // The array's address was taken after the growth to 100, since growing may move the elements.
    // From there on, a request for 10 succeeds without reallocating, so pointers into the buffer
    // stay valid.
    EXPECT_TRUE(data.reserveForPoints(10));
    EXPECT_EQ(data.points().GetCapacity(), 100u);
    EXPECT_EQ(data.points().GetData(), array);

    // Every other reservation reaches its own buffer.
    EXPECT_TRUE(data.reserveForNormal(2));
    // The counts differ from one another, so a reservation that grew another attribute's buffer
    // would show in the capacities below. Segments keep the 50 reserved earlier.
    EXPECT_TRUE(data.reserveForLidarClassification(3));
    EXPECT_TRUE(data.reserveForPrimiveClassification(4));
    EXPECT_TRUE(data.reserverForColor(5));
    EXPECT_TRUE(data.reserveForIntensity(6));
    EXPECT_TRUE(data.reserveForTimeStamp(8));
    EXPECT_EQ(data.normals().GetCapacity(), 2u);
    EXPECT_EQ(data.lidarClassifications().GetCapacity(), 3u);
    EXPECT_EQ(data.primitiveClassifications().GetCapacity(), 4u);
    EXPECT_EQ(data.colors().GetCapacity(), 5u);
    EXPECT_EQ(data.intensities().GetCapacity(), 6u);
    EXPECT_EQ(data.segments().GetCapacity(), 50u);
    EXPECT_EQ(data.timeStamps().GetCapacity(), 8u);
    // Reserving makes room but adds no elements: the capacity is 2 and the size is still 0.
    EXPECT_EQ(data.normals().GetSize(), 0u);
}

TEST(DataHandleBase, ReservationPastTheBufferSizeIsRefusedNotCut)
{
    Producer data;
    // Has to exist before the refused call, so that the message is logged while the capture is in
    // place.
    LogCapture log;
    // 2^32 + 4 cut to 32 bits would reserve 4 and report success.
    EXPECT_FALSE(data.reserveForIntensity((1ull << 32) + 4));
    // The refusal comes before the buffer is touched. A capacity of 4 here would mean that the
    // count had been narrowed first and checked afterwards.
    EXPECT_EQ(data.intensities().GetCapacity(), 0u);
    EXPECT_TRUE(log.contains(L"Error --> DataHandleBase::reserveForIntensity(): expected a count of at most "
                             L"4294967295, got 4294967300"));
}

// Covers both ways to copy: construction from a source, and assignment to an object that already
// exists.
TEST(DataHandleBase, CopiesOfferedBySubclassesShareNoBuffer)
{
    Producer source;
    source.points().Append({1.0, 1.0, 1.0});
    source.colors().Append({1, 2, 3, 4});
    source.setStatus(DataHandleBase::ATTRIBUTE_COLOR, QBIPointCloudData::HAS_RESULT_ALL);

    // The copy is made while the source holds one point and one colour; everything done to the
    // source afterwards must stay invisible in it.
    Producer copy(source);
    EXPECT_NE(copy.points().GetData(), source.points().GetData());
    // Changes an element in place, which would show through a shared array even where the two
    // sizes are kept apart.
    source.points()[0] = {9.0, 9.0, 9.0};
    source.colors().Append({5, 6, 7, 8});
    EXPECT_EQ(copy.points()[0], QBVector3T<double>(1.0, 1.0, 1.0));
    EXPECT_EQ(copy.colors().GetSize(), 1u);
    // The statuses travel with the buffers; a copy that lost them would hold colours and yet
    // report none.
    EXPECT_EQ(copy.HasColor(), QBIPointCloudData::HAS_RESULT_ALL);

    Producer assigned;
    assigned = source;
    // The source has two colours by now, so the assigned object gets two while the earlier copy
    // stays at one.
    EXPECT_EQ(assigned.colors().GetSize(), 2u);
    EXPECT_NE(assigned.colors().GetData(), source.colors().GetData());
}

} // namespace
