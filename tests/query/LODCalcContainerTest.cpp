// The level decision by calculator: what the calculator is handed (the container's local box and
// the scan's scale alone), the default spacing from the scan's octree diagonal, and the clamp
// into the container's levels.

#include "query/internal/LODCalcContainer.h"

#include "query/QueryTestScans.h"
#include "support/LogCapture.h"
#include <tessaline/query/DistLODCalculater.h>
#include <tessaline/query/ILODCalculator.h>
#include <tessaline/scan/VoxelContainer.h>

#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Marvane::Tessaline::SDK::Engine::DistLODCalculater;
using Marvane::Tessaline::SDK::Engine::ILODCalculator;
using Marvane::Tessaline::SDK::Engine::LODCalcContainer;
using Marvane::Tessaline::SDK::Engine::LODDecisionBaseContainer;
using Marvane::Tessaline::SDK::Engine::VoxelContainer;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;
using tessaline::test::query::containerWithLevels;
using tessaline::test::query::OpenedScan;

// Answers a fixed level and remembers what it was asked with.
class FixedCalculator : public ILODCalculator {
public:
    explicit FixedCalculator(int level) : m_level(level) {}
    int calcLOD(const QBVector3T<double>& boxMin, const QBVector3T<double>& boxMax,
                const QBTransform& transform) const override
    {
        // Records the arguments of the latest call alone, so a test has to read them after its own
        // calcLOD and before another one.
        seenMin = boxMin;
        seenMax = boxMax;
        seenTransform = transform;
        return m_level;
    }
    // The copy carries the level and its own set of recorded arguments. A call made on a clone
    // would therefore leave the original's records untouched, and the tests read the original.
    ILODCalculator* clone() const override { return new FixedCalculator(*this); }
    // Valid just for objects made with new, such as those from clone. The calculators in these
    // tests live on the stack, so calling free on one of them would be undefined behaviour.
    void free() const override { delete this; }

    // Mutable because calcLOD is const and still has to store what it was given.
    mutable QBVector3T<double> seenMin;
    mutable QBVector3T<double> seenMax;
    mutable QBTransform seenTransform;

private:
    int m_level;
};

// One lidar container whose cell is the scan's whole octree cube, with a diagonal of 100: its
// edge is 100 / sqrt(3) = 57.735. Two points 1 mm apart make its octree deep (about 17 levels).
ScanFileDescription diagonalHundredScan(double scale)
{
    ScanFileDescription description;
    description.kind = ScanKind::Lidar;
    ScanFileContainer cell;
    // A cube with edge a has the diagonal a x sqrt(3), so dividing 100 by sqrt(3) gives the wanted
    // edge.
    cell.cellSize = 100.0 / std::sqrt(3.0);
    ScanFilePoint near;
    ScanFilePoint nearer;
    // With one unit as 1 mm, this point is 1 mm from the first, and the far one at 50000 lies 50
    // along each axis, still inside the 57.735 cell.
    nearer.x = 1;
    ScanFilePoint far;
    far.x = 50000;
    far.y = 50000;
    far.z = 50000;
    cell.points = {near, nearer, far};
    description.containers = {cell};
    description.scale = {scale, scale, scale};
    // The translation and rotation are deliberately not zero: a transform that wrongly included
    // them would differ from the pure scaling the tests expect.
    description.translation = {10.0, 20.0, 30.0};
    description.rotation = {0.0, 0.0, 30.0};
    return description;
}

TEST(LODCalcContainer, WithoutCalculatorSpacesAThousandthOfTheOctreeDiagonal)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const OpenedScan opened(diagonalHundredScan(scale));
        const VoxelContainer* c = opened.container(0);
        ASSERT_NE(c, nullptr);
        // At least 13 levels means a last level of 12 or more, above both expected answers, so the
        // clamp can't turn a wrong deeper level into the right one.
        ASSERT_GE(c->getLevelCount(), 13) << "the test needs levels past the answer";
        const QBBox& bounds = opened.scan->getSvoBounds();
        // Holds for both scales, so the bounds are unscaled: the spacing stays 0.1 while the box
        // edge doubles to 115.47, and log2(1154.7) = 10.17 rounds up to 11.
        ASSERT_NEAR((bounds.getMax() - bounds.getMin()).length(), 100.0, 1e-9);
        // Spacing 0.1: the 57.735 edge needs ceil(log2(577.35)) = 10 halvings; a scale of 2 one more.
        const int expected = scale == 1.0 ? 10 : 11;
        EXPECT_EQ(LODCalcContainer(nullptr).calcLOD(c), expected);
    }
}

TEST(LODCalcContainer, HandsTheCalculatorTheLocalBoxAndTheScanScaleAlone)
{
    const OpenedScan opened(diagonalHundredScan(2.0));
    const VoxelContainer* c = opened.container(0);
    // Level 4 lies well within the container's levels, so it comes back through the clamp
    // unchanged.
    const FixedCalculator calculator(4);
    EXPECT_EQ(LODCalcContainer(&calculator).calcLOD(c), 4);
    // These records are filled by the calcLOD call above, and just because that call reaches this
    // very object.
    EXPECT_EQ(calculator.seenMin, c->getSVOBound().getMin());
    EXPECT_EQ(calculator.seenMax, c->getSVOBound().getMax());
    // No rotation and no translation, though the scan has both.
    EXPECT_EQ(calculator.seenTransform, QBTransform(QBRotationMatrix::uniformScaling(2.0)));

    // A real calculator confirms that the scale takes effect: without it, ceil(log2(57.735)) would
    // be 6.
    const DistLODCalculater oneUnit(1.0);
    // 57.735 x 2 / 1: ceil(log2(115.5)) = 7.
    EXPECT_EQ(LODCalcContainer(&oneUnit).calcLOD(c), 7);
}

TEST(LODCalcContainer, ClampsTheCalculatorsLevelIntoTheContainers)
{
    const OpenedScan opened(diagonalHundredScan(1.0));
    const VoxelContainer* c = opened.container(0);
    const int finest = c->getLevelCount() - 1;
    // Covers both sides of the range, its lower edge and one level inside it, which must pass
    // unchanged. The int limits show that extreme answers are clamped and don't wrap round.
    const struct {
        int answer;
        int level;
    } cases[] = {{-3, 0},
                 {0, 0},
                 {5, 5},
                 {40, finest},
                 {std::numeric_limits<int>::max(), finest},
                 {std::numeric_limits<int>::min(), 0}};
    for (const auto& entry : cases) {
        const FixedCalculator calculator(entry.answer);
        EXPECT_EQ(LODCalcContainer(&calculator).calcLOD(c), entry.level) << "answer " << entry.answer;
    }
    // Spacings with no finite level give the finest one.
    for (const double distance : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        // 57.735 / 0 is infinite and the logarithm of a negative number is NaN; neither converts
        // to an int in a defined way, yet each distance must still end at the last level.
        const DistLODCalculater calculator(distance);
        EXPECT_EQ(LODCalcContainer(&calculator).calcLOD(c), finest) << "distance " << distance;
    }
}

TEST(LODCalcContainer, ContainerWithoutScanAnswersZero)
{
    // Has to exist before the two calls, since both of their messages are looked for in it.
    LogCapture log;
    // Has three levels but no scan, so the 0 below can't be put down to a lack of levels.
    const auto orphan = containerWithLevels({1, 2, 4});
    EXPECT_EQ(LODCalcContainer(nullptr).calcLOD(orphan.get()), 0);
    EXPECT_EQ(LODCalcContainer(nullptr).calcLOD(nullptr), 0);
    // The two causes give different messages, so a log shows whether the container was null or
    // merely had no scan.
    EXPECT_TRUE(
        log.contains(L"Error --> LODCalcContainer::calcLOD(): expected a container of a scan, got one "
                     L"without a scan"));
    EXPECT_TRUE(
        log.contains(L"Error --> LODCalcContainer::calcLOD(): expected a container of a scan, got null"));
}

TEST(LODDecisionBaseContainer, SafeLODClampsIntoTheContainersLevels)
{
    // Twelve entries make twelve levels, so the last valid level is 11; the cases 11 and 12 test
    // both sides of that edge.
    const auto twelve = containerWithLevels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const struct {
        int lod;
        int level;
    } cases[] = {{-3, 0}, {0, 0}, {7, 7}, {11, 11}, {12, 11}, {40, 11}};
    for (const auto& entry : cases) {
        EXPECT_EQ(LODDecisionBaseContainer::safeLOD(twelve.get(), entry.lod), entry.level)
            << "lod " << entry.lod;
    }
    // A container without levels, and none at all, answer 0.
    EXPECT_EQ(LODDecisionBaseContainer::safeLOD(containerWithLevels({}).get(), 5), 0);
    // Starts after the check of the container without levels, so the message must come from the
    // null call.
    LogCapture log;
    EXPECT_EQ(LODDecisionBaseContainer::safeLOD(nullptr, 5), 0);
    EXPECT_TRUE(
        log.contains(L"Error --> LODDecisionBaseContainer::safeLOD(): expected a container, got null"));
}

} // namespace
