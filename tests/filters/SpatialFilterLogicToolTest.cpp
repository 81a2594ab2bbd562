// The combination rules of filter answers, as one table for both instantiations.

#include <tessaline/filters/EngineSpatialFilter.h>
#include <tessaline/filters/SpatialFilterLogicTool.h>

#include <baseapi/AQBSpatialFilter.h>

#include <gtest/gtest.h>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Answers are held as plain ints so that one table can be cast to either filter's own result type.
// By the tables, 0 acts as inside, 1 as outside and 2 as partial.
struct Row {
    int a;
    int b;
    int unionOp;
    int intersectOp;
    int subtractOp;
};

// Rows a, columns b of the three tables, and the other values of b in subtractOp.
constexpr Row kRows[] = {
    {0, 0, 0, 0, 1}, {0, 1, 0, 1, 0}, {0, 2, 0, 2, 2}, {1, 0, 0, 1, 1}, {1, 1, 1, 1, 1},
    {1, 2, 2, 1, 1}, {2, 0, 0, 2, 1}, {2, 1, 2, 1, 2}, {2, 2, 2, 2, 2},
};

// Subtraction matches intersecting a with the inverse of b: for 0 - 2, invert(2) is 2 and 0 & 2
// gives 2, as the row says.
template <typename T>
void expectTables()
{
    using Tool = SpatialFilterLogicTool<T>;
    using Result = typename Tool::FilterResult;
    for (const Row& row : kRows) {
        const auto a = static_cast<Result>(row.a);
        const auto b = static_cast<Result>(row.b);
        EXPECT_EQ(Tool::unionOp(a, b), row.unionOp) << row.a << " | " << row.b;
        EXPECT_EQ(Tool::intersectOp(a, b), row.intersectOp) << row.a << " & " << row.b;
        EXPECT_EQ(Tool::subtractOp(a, b), row.subtractOp) << row.a << " - " << row.b;
    }
    // Values of b outside 0 to 2 subtract to 1 whatever a is.
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(Tool::subtractOp(static_cast<Result>(a), static_cast<Result>(7)), 1) << a;
        EXPECT_EQ(Tool::subtractOp(static_cast<Result>(a), static_cast<Result>(-1)), 1) << a;
    }
    // Inverting swaps 0 and 1 and keeps 2; the unknown values 7 and -1 become 1, which agrees with
    // the subtraction results above.
    const int inverted[][2] = {{0, 1}, {1, 0}, {2, 2}, {7, 1}, {-1, 1}};
    for (const auto& pair : inverted) {
        EXPECT_EQ(Tool::invert(static_cast<Result>(pair[0])), pair[1]) << pair[0];
    }
}

TEST(SpatialFilterLogicTool, TablesHoldForEveryInstantiation)
{
    expectTables<AQBSpatialFilter>();
    expectTables<EngineSpatialFilter>();
}

} // namespace
} // namespace tessaline::test
