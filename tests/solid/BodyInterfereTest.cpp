/*
 * Checks the integer Body::interfere returns for two solids: 1 when they are apart or only touch
 * from outside, 0 when the second lies inside the first, and 2 when they cross or the first lies
 * inside the second, so argument order matters. Most cases build two boxes from their corners and
 * compare the answer. The rest cover one body passed twice, an empty body, and a negated body,
 * which must raise an error code.
 */
#include "solid/modeler/Body.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Random.h"
#include "support/BodyBuilder.h"

#include <gtest/gtest.h>

namespace {

using namespace Polyvar;
using namespace solidtest;

// Body::box takes a corner and a size, hence the subtraction: corners (1, 1, 2) and (2, 2, 3) give
// the size (1, 1, 1).
Body boxBody(const Vector3& low, const Vector3& high)
{
    Body body;
    Body::box(body, low, high - low);
    return body;
}

TEST(BodyInterfere, AnswersForBoxesApartWithinAndCrossing)
{
    const struct {
        const char* name;
        Vector3 lowA, highA, lowB, highB;
        int expected;
    } cases[] = {
        {"disjoint", {0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {3, 1, 1}, 1},
        {"disjoint, boxes overlapping", {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 1.5}, {2, 2, 2}, 1},
        {"small in large, large first", {0, 0, 0}, {3, 3, 3}, {1, 1, 1}, {2, 2, 2}, 0},
        {"small in large, small first", {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {3, 3, 3}, 2},
        {"crossing", {0, 0, 0}, {2, 2, 2}, {1, 1, 1}, {3, 3, 3}, 2},
        {"crossing through", {0, 0, 0}, {3, 3, 3}, {1, 1, -1}, {2, 2, 4}, 2},
        // Touching from outside: a face plane shared, the boxes on its two sides.
        {"touching a face from outside", {0, 0, 0}, {3, 3, 3}, {1, 1, 3}, {2, 2, 4}, 1},
        {"touching a whole face from outside", {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {2, 1, 1}, 1},
        {"touching an edge from outside", {0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {2, 2, 1}, 1},
        {"touching a corner from outside", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}, 1},
    };
    reseedRandomForTesting(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Body a = boxBody(c.lowA, c.highA);
        Body b = boxBody(c.lowB, c.highB);
        EXPECT_EQ(Body::interfere(a, b), c.expected);
        // Neither body changes.
        EXPECT_EQ(a.faceCount(), 6u);
        EXPECT_EQ(b.faceCount(), 6u);
        EXPECT_NEAR(a.volume(), (c.highA.x - c.lowA.x) * (c.highA.y - c.lowA.y) * (c.highA.z - c.lowA.z),
                    1e-12);
        EXPECT_TRUE(a.checkNewBody());
        EXPECT_TRUE(b.checkNewBody());
    }
}

TEST(BodyInterfere, BoxInsideSharingAFacePlaneIsNeverApart)
{
    reseedRandomForTesting(4);
    Body a = boxBody({0, 0, 0}, {3, 3, 3});
    Body b = boxBody({1, 1, 2}, {2, 2, 3});
    // The top of b lies in the plane z = 3 of a's top, so both 0 and 2 are accepted, while 1,
    // apart, fails.
    const int answer = Body::interfere(a, b);
    EXPECT_TRUE(answer == 0 || answer == 2) << answer;
}

TEST(BodyInterfere, SelfEmptyAndNegated)
{
    Body a = boxBody({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(Body::interfere(a, a), 2);
    Body empty;
    EXPECT_EQ(Body::interfere(a, empty), 1);
    EXPECT_EQ(Body::interfere(empty, a), 1);
    Body negated = boxBody({0, 0, 0}, {1, 1, 1});
    negated.negate();
    // A negated body must be refused in either position. ADD_FAILURE is reached only when the call
    // returns normally, and the loop then still tries the other order.
    for (int order = 0; order < 2; ++order) {
        try {
            order == 0 ? Body::interfere(a, negated) : Body::interfere(negated, a);
            ADD_FAILURE() << "no code thrown";
        } catch (ErrorCode code) {
            EXPECT_EQ(code, eInputBodiesMustNotBeNegated);
        }
    }
}

} // namespace
