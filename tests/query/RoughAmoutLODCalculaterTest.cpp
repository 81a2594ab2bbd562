// The rough amount calculator: one level for a whole set of containers, never past the shallowest
// container, with level totals that do not wrap.

#include "query/QueryTestScans.h"
#include "support/LogCapture.h"
#include <tessaline/query/RoughAmoutLODCalculater.h>
#include <tessaline/scan/VoxelContainer.h>

#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::ILODCalculator;
using Marvane::Tessaline::SDK::Engine::RoughAmoutLODCalculater;
using Marvane::Tessaline::SDK::Engine::VoxelContainer;
using tessaline::test::query::containerWithLevels;

int levelOf(const RoughAmoutLODCalculater& calculator)
{
    // The box and transform are not used: any give the same level.
    return calculator.calcLOD({0, 0, 0}, {1, 1, 1}, QBTransform());
}

class RoughAmoutLODCalculaterTest : public testing::Test {
protected:
    // Five levels and three levels: 10, 20, 40, 80, 160 and 5, 10, 20 points.
    std::unique_ptr<VoxelContainer> deep = containerWithLevels({10, 20, 40, 80, 160});
    std::unique_ptr<VoxelContainer> shallow = containerWithLevels({5, 10, 20});
    std::vector<const VoxelContainer*> both = {deep.get(), shallow.get()};
};

TEST_F(RoughAmoutLODCalculaterTest, ChoosesTheFirstLevelWhoseTotalExceedsTheBudget)
{
    // Totals per level: 15, 30, 60 (the shallow container stops the search after three levels).
    const struct {
        unsigned long long amount; // per container: the budget is twice this
        int level;
    } cases[] = {
        {0, 0},       // 15 > 0 at once
        {7, 0},       // budget 14
        {8, 1},       // budget 16: level 0 fits, 30 does not
        {14, 1},      // budget 28
        {15, 2},      // budget 30 holds level 1 exactly, not 60
        {29, 2},      // budget 58
        {30, 3},      // budget 60: every level fits, the answer is the level count
        {1000000, 3}, // never above the shallowest container's three levels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount);
        const RoughAmoutLODCalculater calculator(c.amount, both.data(), static_cast<int>(both.size()));
        EXPECT_EQ(levelOf(calculator), c.level);
    }
}

TEST_F(RoughAmoutLODCalculaterTest, SumsLevelTotalsIn64Bits)
{
    // Two containers of 1.5, 2 and 2.1 billion points: the totals 3, 4 and 4.2 billion pass 2^31
    // and 2^32. With a budget of 4 billion, levels 0 and 1 fit and level 2 does not.
    const auto large = containerWithLevels({1500000000u, 2000000000u, 2100000000u});
    const auto twin = containerWithLevels({1500000000u, 2000000000u, 2100000000u});
    const VoxelContainer* pair[] = {large.get(), twin.get()};
    const RoughAmoutLODCalculater calculator(2000000000ull, pair, 2);
    EXPECT_EQ(levelOf(calculator), 2);
}

TEST_F(RoughAmoutLODCalculaterTest, BudgetSaturatesInsteadOfWrapping)
{
    // amount x 2 wraps to a small number without saturation, which would answer level 0.
    const RoughAmoutLODCalculater calculator(~0ull / 2 + 1, both.data(), 2);
    EXPECT_EQ(levelOf(calculator), 3);
}

TEST_F(RoughAmoutLODCalculaterTest, OwnsItsListAndCopiesIt)
{
    std::vector<const VoxelContainer*> list = both;
    auto calculator = std::make_unique<RoughAmoutLODCalculater>(8, list.data(), 2);
    // The caller's array may change or go.
    list.assign(2, nullptr);
    list.clear();
    EXPECT_EQ(levelOf(*calculator), 1);
    EXPECT_EQ(calculator->getContainerCount(), 2);

    const RoughAmoutLODCalculater copy(*calculator);
    RoughAmoutLODCalculater assigned(1, nullptr, 0);
    assigned = *calculator;
    const ILODCalculator* clone = calculator->clone();
    ASSERT_NE(clone, nullptr);
    calculator.reset();
    EXPECT_EQ(levelOf(copy), 1);
    EXPECT_EQ(levelOf(assigned), 1);
    EXPECT_EQ(clone->calcLOD({0, 0, 0}, {1, 1, 1}, QBTransform()), 1);
    clone->free();
}

TEST_F(RoughAmoutLODCalculaterTest, NoContainersAndNullEntries)
{
    tessaline::test::LogCapture log;
    // A null array with a count is refused; the calculator then has no container.
    const RoughAmoutLODCalculater refused(8, nullptr, 2);
    EXPECT_EQ(refused.getContainerCount(), 0);
    EXPECT_TRUE(log.contains(L"Error --> RoughAmoutLODCalculater::RoughAmoutLODCalculater(): expected a "
                             L"container array, got null with a count of 2"));
    // Without containers no level total exceeds anything: the search start, 10000, is the answer,
    // which callers clamp to each container's finest level.
    EXPECT_EQ(levelOf(refused), 10000);
    EXPECT_EQ(levelOf(RoughAmoutLODCalculater(8, both.data(), 0)), 10000);

    // Null entries are left out (the budget counts the real containers only).
    const VoxelContainer* withNull[] = {deep.get(), nullptr, shallow.get()};
    const RoughAmoutLODCalculater skipping(8, withNull, 3);
    EXPECT_EQ(skipping.getContainerCount(), 2);
    EXPECT_EQ(levelOf(skipping), 1);

    // A container without levels gives level 0.
    const auto empty = containerWithLevels({});
    const VoxelContainer* withEmpty[] = {deep.get(), empty.get()};
    EXPECT_EQ(levelOf(RoughAmoutLODCalculater(1000000, withEmpty, 2)), 0);
}

} // namespace
