/*
 * Checks Body::section, which cuts a body in place by a plane given as a normal and an offset and
 * keeps the part where normal · p + offset <= 0. Unit cubes are cut through the middle, missed by
 * the plane on either side, or given planes that must be refused with eBadPlane. The extent
 * helpers read the vertex list to show which half remains.
 */
#include "solid/modeler/Body.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Polyvar;
using namespace solidtest;

// Starts above any coordinate used here, so the first vertex replaces it; a body without vertices
// would give back 1e300. The axis is 0, 1 or 2 for x, y or z.
double lowest(const Body& body, int axis)
{
    double value = 1e300;
    for (const Vertex* v : verticesOf(body)) {
        value = std::min(value, v->point[static_cast<std::size_t>(axis)]);
    }
    return value;
}

double highest(const Body& body, int axis)
{
    double value = -1e300;
    for (const Vertex* v : verticesOf(body)) {
        value = std::max(value, v->point[static_cast<std::size_t>(axis)]);
    }
    return value;
}

TEST(BodySection, UnitCubeKeepsTheSideTheNormalPointsAwayFrom)
{
    const struct {
        const char* name;
        // The second plane gives -z + 0.5 <= 0, so z >= 0.5 stays: negating all four numbers swaps
        // the kept half.
        double plane[4];
        double low;
        double high;
    } cases[] = {
        {"keep z <= 0.5", {0, 0, 1, -0.5}, 0, 0.5},
        {"keep z >= 0.5", {0, 0, -1, 0.5}, 0.5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Body cube;
        buildBody(cube, cubeShape());
        cube.section(c.plane);
        EXPECT_NEAR(cube.volume(), 0.5, 1e-12);
        // Still six faces: one uncut end, four shortened sides and the new face in the cutting
        // plane.
        EXPECT_EQ(cube.faceCount(), 6u);
        EXPECT_EQ(cube.vertexCount(), 8u);
        EXPECT_NEAR(lowest(cube, 2), c.low, 1e-12);
        EXPECT_NEAR(highest(cube, 2), c.high, 1e-12);
        EXPECT_TRUE(isClosedManifold(cube));
        EXPECT_TRUE(cube.checkNewBody());
    }
}

TEST(BodySection, BodyWhollyOnOneSide)
{
    {
        SCOPED_TRACE("kept side: unchanged");
        Body cube;
        buildBody(cube, cubeShape());
        const double plane[4] = {0, 0, 1, -2}; // keeps z <= 2
        cube.section(plane);
        EXPECT_NEAR(cube.volume(), 1.0, 1e-12);
        EXPECT_EQ(cube.faceCount(), 6u);
        EXPECT_TRUE(cube.checkNewBody());
    }
    {
        SCOPED_TRACE("other side: empty");
        Body cube;
        buildBody(cube, cubeShape());
        const double plane[4] = {0, 0, 1, 2}; // keeps z <= -2
        cube.section(plane);
        EXPECT_EQ(cube.faces, nullptr);
        EXPECT_EQ(cube.vertices, nullptr);
    }
    {
        SCOPED_TRACE("a body without faces is left as it is");
        Body empty;
        const double plane[4] = {0, 0, 1, 0};
        empty.section(plane);
        EXPECT_EQ(empty.faces, nullptr);
    }
}

TEST(BodySection, PlaneNormalMustHaveUnitLength)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A length off by 1e-7 either way is already refused. The last plane has a unit normal, so its
    // offset has to be checked separately for NaN.
    const double planes[][4] = {
        {0, 0, 1.0000001, 0}, {0, 0, 0.9999999, 0}, {0, 0, 0, 0}, {nan, 0, 1, 0}, {0, 0, 1, nan}};
    for (const auto& plane : planes) {
        Body cube;
        buildBody(cube, cubeShape());
        try {
            cube.section(plane);
            ADD_FAILURE() << "no code thrown";
        } catch (ErrorCode code) {
            EXPECT_EQ(code, eBadPlane);
        }
        // Refused before anything was changed.
        EXPECT_EQ(cube.faceCount(), 6u);
    }
}

} // namespace
