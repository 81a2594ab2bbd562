// The output part of the handles: statuses handed to the result, and the one sizing of its buffers
// from the expected amounts (in 64 bits, refused past a buffer's 32-bit size).

#include "query/internal/PointCloudDataOutputInfo.h"

#include "query/QueryTestScans.h"
#include "query/internal/GenericDataHandleBase.h"
#include "query/internal/LODCalcContainer.h"
#include "query/internal/PointCloudLoadOperator.h"
#include "support/LogCapture.h"
#include <tessaline/query/EnginePointCloudData.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::LogCapture;
using tessaline::test::query::containerWithLevels;

// Fills the bookkeeping as detection and refinement do, and sets the statuses as the status step
// will.
class TestOutput : public PointCloudDataOutputInfo {
public:
    TestOutput(RequireType required, const PointCloudLoadOperator& loader)
        : PointCloudDataOutputInfo({nullptr}, nullptr, required, DataFactoryOptionTypedef::FROM_DISK, loader)
    {
        // addInside indexes slot 0 directly, so that slot has to exist before the first container
        // is recorded.
        m_survivingVoxels.resize(1);
    }
    // Records the container twice: in the list of slot 0 and, with its wanted level, in the level
    // map. Both keep a raw pointer, so the caller's container has to outlive this object. With no
    // expect() for it, a container adds the points it holds at that level to the total.
    void addInside(const VoxelContainer* c, int level)
    {
        m_survivingVoxels[0].push_back(c);
        m_insideVoxelWantedLevel[c] = level;
    }
    // An expected amount replaces the count of the wanted level: a container holding 300 points at
    // level 2 with 120 expected adds 120.
    void expect(const VoxelContainer* c, int amount) { m_voxelExpectationAmount[c] = amount; }
    // In the result, 0 reads as HAS_RESULT_ALL, 1 as HAS_RESULT_SOME and an untouched 2 as
    // HAS_RESULT_NONE.
    void setStatus(int attribute, unsigned int status) { m_status[attribute] = status; }
};

// A handle base whose three steps do nothing, to reach calcLOD.
class TestBase : public GenericDataHandleBase {
public:
    explicit TestBase(const PointCloudLoadOperator& loader)
        : GenericDataHandleBase({}, nullptr, RequireType(), DataFactoryOptionTypedef::FROM_DISK, loader)
    {
    }
    void refineTreeLODLevel(unsigned long long) override {}
    void detectSurvivingVoxelContainersAndComputeLODLevel() override {}
    void computeTreeMaxPointNumberExpectationList() override {}
    // Takes ownership of the decision. The flag is separate so that a test can install a decision
    // that is present but not used, or switch the use on with no decision at all.
    void decideBy(std::unique_ptr<LODDecisionBaseContainer> decision, bool use)
    {
        m_levelDecision = std::move(decision);
        m_useLevelDecision = use;
    }
};

class PointCloudDataOutputInfoTest : public testing::Test {
protected:
    const PointCloudLoadOperator loader;
    // The counts are cumulative: level 0 holds 10 points, level 1 holds 40 and level 2 holds 100.
    // As fixture members, both containers stay alive while a test's output keeps raw pointers to
    // them.
    std::unique_ptr<VoxelContainer> small = containerWithLevels({10, 40, 100});
    std::unique_ptr<VoxelContainer> large = containerWithLevels({20, 80, 300});
};

TEST_F(PointCloudDataOutputInfoTest, NewOutputStartsWithNoneAndPositionsOnlyWithoutAttributes)
{
    const TestOutput none(RequireType(), loader);
    EXPECT_TRUE(none.isPositionsOnly());
    const TestOutput some(RequireType(RequireType::kTimeStamp), loader);
    EXPECT_FALSE(some.isPositionsOnly());
    // A wanted attribute does not change the start value: with the time stamp required, each
    // status, its own included, still begins at 2.
    for (int i = 0; i < PointCloudDataOutputInfo::kStatusCount; ++i) {
        EXPECT_EQ(some.getStatus(i), 2u);
    }
}

TEST_F(PointCloudDataOutputInfoTest, HandsItsStatusesToTheResult)
{
    TestOutput output(RequireType(RequireType::kColor), loader);
    output.setStatus(DataHandleBase::ATTRIBUTE_COLOR, 0);
    // Only colour is required here, yet this status has to arrive too: the hand-over does not
    // depend on what was asked for.
    output.setStatus(DataHandleBase::ATTRIBUTE_LIDAR_CLASSIFICATION, 1);
    EnginePointCloudData data;
    // The statuses are set before this call because it is the step that carries them into data.
    output.setQueryOutputPosition(data);
    EXPECT_EQ(data.HasColor(), QBIPointCloudData::HAS_RESULT_ALL);
    EXPECT_EQ(data.HasLidarClassification(), QBIPointCloudData::HAS_RESULT_SOME);
    EXPECT_EQ(data.HasNormal(), QBIPointCloudData::HAS_RESULT_NONE);
    EXPECT_EQ(data.HasTimeStamp(), QBIPointCloudData::HAS_RESULT_NONE);
}

TEST_F(PointCloudDataOutputInfoTest, SizesThePointsAndTheWantedAttributesToTheExpectedTotal)
{
    RequireType required;
    required.setIfReqNormal(true);
    required.setIfReqColor(true);
    required.setIfReqSegment(true);
    required.setIfReqTimeStamp(true);
    TestOutput output(required, loader);
    output.addInside(small.get(), 1); // 40 points at level 1
    output.addInside(large.get(), 2); // 300 at level 2, but 120 expected
    output.expect(large.get(), 120);
    EnginePointCloudData data;
    output.setQueryOutputPosition(data);
    // 100 is the success code, not a size. The total is 40 + 120 = 160, and the size checks below
    // mean nothing if this step failed, hence the ASSERT.
    ASSERT_EQ(output.reserveCurQueryLength(), 100);
    EXPECT_EQ(data.GetPoints().GetSize(), 160u);
    EXPECT_EQ(data.GetNormals().GetSize(), 160u);
    EXPECT_EQ(data.GetColors().GetSize(), 160u);
    EXPECT_EQ(data.GetSegmentInfo().GetSize(), 160u);
    EXPECT_EQ(data.GetTimeStamp().GetSize(), 160u);
    // What was not asked for is not sized.
    EXPECT_EQ(data.GetIntensity().GetSize(), 0u);
    EXPECT_EQ(data.GetLidarClassifications().GetSize(), 0u);
    EXPECT_EQ(data.GetPrimitiveClassifications().GetSize(), 0u);

    TestOutput positions(RequireType(), loader);
    // No amount is expected for this container, so its level 2 count of 100 is the total. That it
    // equals the success code checked below is a coincidence.
    positions.addInside(small.get(), 2);
    EnginePointCloudData onlyPoints;
    positions.setQueryOutputPosition(onlyPoints);
    ASSERT_EQ(positions.reserveCurQueryLength(), 100);
    EXPECT_EQ(onlyPoints.GetPoints().GetSize(), 100u);
    EXPECT_EQ(onlyPoints.GetNormals().GetSize(), 0u);
    EXPECT_EQ(onlyPoints.GetColors().GetSize(), 0u);
}

TEST_F(PointCloudDataOutputInfoTest, TotalPastTheBufferSizeAnswers105InsteadOfWrapping)
{
    // Three containers expected at 2^31 - 1 each: 6.4 billion points, which 32 bits would cut to
    // about 2.1 billion and then write past.
    const auto third = containerWithLevels({1});
    TestOutput output(RequireType(RequireType::kColor), loader);
    // It takes three containers to pass the limit: two at 2147483647 make 4294967294, which still
    // fits in 32 bits. The third brings the sum to 6442450941, whose low 32 bits are 2147483645, a
    // plausible size that would hide the overflow.
    for (const VoxelContainer* c : {small.get(), large.get(), third.get()}) {
        output.addInside(c, 0);
        output.expect(c, std::numeric_limits<int>::max());
    }
    EnginePointCloudData data;
    output.setQueryOutputPosition(data);
    // Created before the call under test so that the error it logs is captured.
    LogCapture log;
    EXPECT_EQ(output.reserveCurQueryLength(), 105);
    // The refusal has to come before any buffer is sized, so the points stay empty.
    EXPECT_EQ(data.GetPoints().GetSize(), 0u);
    EXPECT_TRUE(log.contains(L"Error --> PointCloudDataOutputInfo::reserveCurQueryLength(): expected at most "
                             L"4294967295 points, got 6442450941"));
}

TEST_F(PointCloudDataOutputInfoTest, WithoutAResultNothingIsSized)
{
    TestOutput output(RequireType(), loader);
    LogCapture log;
    // setQueryOutputPosition was never called, so there is no result to size. This has its own
    // code, 101, apart from the 105 for a total that is too large.
    EXPECT_EQ(output.reserveCurQueryLength(), 101);
    EXPECT_TRUE(
        log.contains(L"Error --> PointCloudDataOutputInfo::reserveCurQueryLength(): expected an output "
                     L"object, got none"));
}

TEST_F(PointCloudDataOutputInfoTest, StartingLevelFromTheLevelDecisionOnlyWhenUsed)
{
    class Fixed : public LODDecisionBaseContainer {
    public:
        // 1 differs from the finest level of the large container, which is 2, so the answer shows
        // whether the decision was consulted.
        int calcLOD(const VoxelContainer*) const override { return 1; }
    };
    TestBase handle(loader);
    EXPECT_EQ(handle.calcLOD(large.get()), 2) << "no decision: the finest level";
    handle.decideBy(std::make_unique<Fixed>(), false);
    EXPECT_EQ(handle.calcLOD(large.get()), 2) << "a decision that is not used";
    handle.decideBy(std::make_unique<Fixed>(), true);
    EXPECT_EQ(handle.calcLOD(large.get()), 1);
    // Use is switched on with nothing to use, so calcLOD has to cope with a null decision and fall
    // back to the finest level.
    handle.decideBy(nullptr, true);
    // Level count minus one would give -1 here, and the answer has to be 0. The temporary
    // container lives until the end of the full expression, so the raw pointer is valid during the
    // call.
    EXPECT_EQ(handle.calcLOD(containerWithLevels({}).get()), 0) << "a container without levels";
    // Nothing in this test sets either value, so these two checks pin what a newly built handle
    // base reports.
    EXPECT_TRUE(handle.needsRefinement());
    EXPECT_EQ(handle.getRatio(), 1.0);
}

} // namespace
