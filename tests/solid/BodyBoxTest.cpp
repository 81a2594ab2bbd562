/*
 * Exercises Body::box, which fills a body with a box given by a corner and three signed sizes. The
 * tests build through it and then read back counts, bounding box, face planes and flags, or the
 * code it throws. Refused sizes must leave the earlier contents in place, while accepted ones
 * replace them.
 */
#include "solid/modeler/Body.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

TEST(BodyBox, NegativeSizesSpanFromTheSmallerCorner)
{
    Body body;
    Body::box(body, {1, 1, 1}, {2, -1, 3});
    EXPECT_TRUE(isConsistent(body));
    EXPECT_TRUE(isClosedManifold(body));
    EXPECT_EQ(body.faceCount(), 6u);
    EXPECT_EQ(body.vertexCount(), 8u);
    // An Edge is one face's side of a segment, so 6 faces of 4 sides give 24, twice the 12
    // segments of a box.
    EXPECT_EQ(edgesOf(body).size(), 24u);
    const double* box = body.boundingBox(0.0);
    // Three minima, then three maxima: in y the corner 1 and the size -1 give the span 0 to 1.
    const double expected[6] = {1, 0, 1, 3, 1, 4};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(box[i], expected[i]) << i;
    }
}

TEST(BodyBox, FacesPointOutwardInTheKnownOrderAndAreFlaggedConvex)
{
    Body body;
    Body::box(body, {0, 0, 0}, {1, 2, 3});
    const Vector3 centre{0.5, 1, 1.5};
    const Vector3 normals[6] = {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    double area = 0;
    int index = 0;
    for (Face* f : facesOf(body)) {
        ASSERT_LT(index, 6);
        area += f->computePlane();
        EXPECT_NEAR((f->normal() - normals[index]).length(), 0.0, 1e-12) << "face " << index;
        // The face's plane has the centre behind it.
        EXPECT_LT(f->normal().dot(centre) + f->plane[3], 0.0) << "face " << index;
        EXPECT_NE(f->flags & EntityFlags::kFaceConvex, 0u) << "face " << index;
        EXPECT_EQ(f->edgeCount(), 4u);
        EXPECT_FALSE(f->isSelfIntersecting());
        ++index;
    }
    EXPECT_NEAR(area, 2 * (1 * 2 + 2 * 3 + 1 * 3), 1e-12);
}

TEST(BodyBox, TooSmallOrNonFiniteSizesRaise41AndLeaveTheBody)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The limit applies to the magnitude and takes in 1e-6 itself: -1e-6 is refused here, while
    // 1.1e-6 is accepted further down.
    const Vector3 sizes[] = {{1e-7, 1, 1}, {1, -1e-6, 1}, {1, 1, 0}, {nan, 1, 1}, {1, inf, 1}};
    for (const Vector3& s : sizes) {
        Body body;
        buildBody(body, tetrahedronShape());
        try {
            Body::box(body, {0, 0, 0}, s);
            ADD_FAILURE() << "no code thrown for " << s.x << "," << s.y << "," << s.z;
        } catch (ErrorCode code) {
            EXPECT_EQ(code, eBoxSizesMustNotBeZero);
        }
        // Four faces mean the tetrahedron is still there, so a refused size must not cost the body
        // its contents.
        EXPECT_EQ(body.faceCount(), 4u);
    }
    Body body;
    EXPECT_THROW(Body::box(body, {inf, 0, 0}, {1, 1, 1}), ErrorCode);
    Body::box(body, {0, 0, 0}, {1.1e-6, 1, 1}); // just above the limit
    EXPECT_EQ(body.faceCount(), 6u);
}

TEST(BodyBox, ReplacesWhatTheBodyHeld)
{
    Body body;
    buildBody(body, cubeShape({5, 5, 5}, {6, 6, 6}));
    Body::box(body, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(body.faceCount(), 6u);
    EXPECT_EQ(body.vertexCount(), 8u);
    // Index 3 is the largest x, which would be 6 if the old cube still counted.
    EXPECT_DOUBLE_EQ(body.boundingBox(0)[3], 1.0);
}

} // namespace
