// The gizmo shapes: their batches with the model-view matrix of the moment (so orientation and
// placement are read as GL applies them), their pixels where the shape matters, the blending and
// colour they leave, and the renderer's forwards to them.

#include "render/ClientArrayRecorder.h"
#include "render/RendererTestSupport.h"
#include "render/gl/GL.h"
#include "support/GLImageCompare.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include <tessaline/render/EngineShapeRender.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using V3f = QBVector3T<float>;
using V3 = QBVector3T<double>;
using Color = QBVector4T<float>;

// With identity matrices the visible range -1 to 1 spans these 64 pixels, so one unit is 32 pixels
// and the origin falls on the corner shared by pixels 31 and 32.
constexpr int kSize = 64;
constexpr float kPi = 3.1415927f;
// The torus and the cone take no colour argument and are expected to draw in exactly this one. Its
// half alpha is what the cylinder's two-layer pixel values are worked out from.
const Color kYellow(1.0f, 1.0f, 0.0f, 0.5f);

::testing::AssertionResult nearVector(const V3& actual, const V3& expected, double tolerance = 1e-6)
{
    // Each component is compared on its own, so the tolerance bounds the error along x, y and z,
    // not the length of the difference.
    if (std::abs(actual.x - expected.x) > tolerance || std::abs(actual.y - expected.y) > tolerance ||
        std::abs(actual.z - expected.z) > tolerance) {
        return ::testing::AssertionFailure()
               << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs (" << expected.x << ", "
               << expected.y << ", " << expected.z << ")";
    }
    return ::testing::AssertionSuccess();
}

// Read before and after a draw: equal depths show that each matrix the shape pushed was popped
// again, also when it returned early.
GLint matrixDepth()
{
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    return depth;
}

// Gives each test a cleared offscreen target and a known GL state. The expectations on pixels,
// blending and eye coordinates depend on that state, so a change in SetUp changes what the tests
// prove.
class EngineShapeRenderGL : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before any GL object is made.
        if (HasFatalFailure()) {
            return;
        }
        m_target = std::make_unique<GLOffscreenTarget>(kSize, kSize);
        ASSERT_TRUE(m_target->complete());
        m_target->bind();
        // The background is opaque: the cylinder test counts on a destination alpha of 1 when it
        // works out the blended alpha.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        // This differs from the function the torus is expected to set, so a recorded GL_SRC_ALPHA
        // must come from the shape itself and not from the set-up.
        glBlendFunc(GL_ONE, GL_ZERO);
        // With both matrices at identity, eye coordinates equal the coordinates passed to the
        // shapes, and the model-view matrix recorded with a batch holds only what the shape
        // applied.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    void TearDown() override
    {
        // TearDown also runs after a SetUp that returned early, when the target was never made.
        // Otherwise it is unbound and freed before the base class tears down.
        if (m_target != nullptr) {
            m_target->unbind();
            m_target.reset();
        }
        GLTest::TearDown();
    }

    std::unique_ptr<GLOffscreenTarget> m_target;
};

// Reads the turn from the recorded matrix by sending the three local unit axes through it, so a
// wrong sign or a mirrored axis shows even where the torus itself would look the same.
TEST_F(EngineShapeRenderGL, TorusTurnsItsLocalZOntoTheAxis)
{
    struct Case {
        const char* name;
        V3f axis;
        // Where local x, y and z end up.
        V3 x, y, z;
    };
    // The axes of length 2 and 3 show that only the direction counts. The axis (0.1, 0, 0.995)
    // leans about 6 degrees from z and still gets no turn, so directions close to +z are treated
    // as +z. For +x, a quarter turn about y takes z to x and x to -z.
    const Case cases[] = {
        {"along +z: no turn", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"nearly +z: no turn", {0.1f, 0, 0.995f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"along +x: 90 degrees about y", {2, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"along -z: half a turn about x", {0, 0, -3}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {"zero axis: no turn", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    const V3f center(1.0f, 2.0f, 3.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew in each round, before the draw, as the value the depth must come back to.
        const GLint depth = matrixDepth();
        ClientArrayRecorder recorder;
        EngineShapeRender::drawTorus(center, c.axis, 2.0f, 0.5f);
        ASSERT_EQ(recorder.batches().size(), 15u);
        for (const DrawBatch& band : recorder.batches()) {
            EXPECT_EQ(band.mode, static_cast<GLenum>(GL_QUAD_STRIP));
            // 62 vertices are 31 pairs: 30 steps around the ring and one more pair that closes it.
            EXPECT_EQ(band.count, 62);
            EXPECT_EQ(band.colors, std::vector<Color>(62, kYellow));
        }
        const DrawBatch& band = recorder.batches()[0];
        // The local origin must land on the center, while the axes below are compared without it:
        // turned gives directions, so the translation must not show in them.
        EXPECT_TRUE(nearVector(band.toEye(V3f()), V3(center)));
        EXPECT_TRUE(nearVector(band.turned(V3(1, 0, 0)), c.x));
        EXPECT_TRUE(nearVector(band.turned(V3(0, 1, 0)), c.y));
        EXPECT_TRUE(nearVector(band.turned(V3(0, 0, 1)), c.z));
        EXPECT_EQ(band.blendSource, GL_SRC_ALPHA);
        EXPECT_EQ(band.blendDestination, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_FALSE(band.blend) << "the torus blends as the caller left it";
        EXPECT_EQ(matrixDepth(), depth);
    }
    EXPECT_NO_GL_ERROR();
}

// Checks the shape in its own coordinates: each vertex must be 0.5 away from the circle of radius
// 2 at the middle of the tube.
TEST_F(EngineShapeRenderGL, TorusVerticesLieOnTheTube)
{
    ClientArrayRecorder recorder;
    // Centred at the origin and along +z there is neither a move nor a turn, so the raw positions
    // can be used without the matrix.
    EngineShapeRender::drawTorus(V3f(), V3f(0, 0, 1), 2.0f, 0.5f);
    ASSERT_EQ(recorder.batches().size(), 15u);
    // Both start beyond the opposite end of the tube's range of -0.5 to 0.5, so the first vertices
    // replace them.
    float lowest = 1.0f;
    float highest = -1.0f;
    for (const DrawBatch& band : recorder.batches()) {
        ASSERT_EQ(band.positions.size(), 62u);
        // The strip closes around the ring: its last pair repeats its first.
        EXPECT_TRUE(nearVector(V3(band.positions[60]), V3(band.positions[0]), 1e-5));
        for (const V3f& p : band.positions) {
            // The distance from the z axis less the ring radius; together with z it places the
            // point in the tube's cross-section. The point (2.5, 0, 0) gives 0.5 with z = 0, which
            // is exactly on the tube.
            const float ring = std::sqrt(p.x * p.x + p.y * p.y) - 2.0f;
            EXPECT_NEAR(std::sqrt(ring * ring + p.z * p.z), 0.5f, 1e-5f);
            lowest = std::min(lowest, p.z);
            highest = std::max(highest, p.z);
        }
    }
    // Half-step angles: the tube's top and bottom lie between vertices.
    EXPECT_LT(highest, 0.5f);
    // 15 bands are 24 degrees apart, so half steps come as near to the top as 84 degrees, and 0.5
    // x sin 84 is about 0.497.
    EXPECT_GT(highest, 0.49f);
    EXPECT_GT(lowest, -0.5f);
    EXPECT_NO_GL_ERROR();
}

// The two radii are distances along the axis from the apex: the surface has to start 0.5 below it
// and end 2 below it, on the side away from the axis direction.
TEST_F(EngineShapeRenderGL, ConeCoversTheBandBetweenItsRadiiBelowTheApex)
{
    ClientArrayRecorder recorder;
    const V3f apex(1.0f, 2.0f, 3.0f);
    EngineShapeRender::drawCone(apex, V3f(0, 0, 1), 0.5f, 2.0f, kPi / 4.0f);
    ASSERT_EQ(recorder.batches().size(), 2500u);
    // Both start outside the expected range of -2 to -0.5, on the wrong side, so the first vertex
    // replaces them.
    double lowest = 0.0;
    double highest = -10.0;
    for (const DrawBatch& quad : recorder.batches()) {
        // The assertions in this loop stop at the first bad quad instead of repeating a failure
        // for up to 2500 of them.
        ASSERT_EQ(quad.mode, static_cast<GLenum>(GL_POLYGON));
        ASSERT_EQ(quad.positions.size(), 4u);
        ASSERT_EQ(quad.colors, std::vector<Color>(4, kYellow));
        for (const V3f& p : quad.positions) {
            // The quad's own matrix carries the placement and the turn, so its positions are taken
            // to eye space first and then measured from the apex.
            const V3 e = quad.toEye(p);
            const double x = e.x - apex.x, y = e.y - apex.y, z = e.z - apex.z;
            // Half angle 45 degrees: the radius equals the depth below the apex.
            ASSERT_NEAR(std::sqrt(x * x + y * y), -z, 1e-4);
            lowest = std::min(lowest, z);
            highest = std::max(highest, z);
        }
    }
    EXPECT_NEAR(lowest, -2.0, 1e-5);
    EXPECT_NEAR(highest, -0.5, 1e-4);
    EXPECT_NO_GL_ERROR();
}

TEST_F(EngineShapeRenderGL, ConeWithoutAUsableTangentDrawsNothing)
{
    // The tangent is 0 for the first angle and NaN for the other two, infinity included. In each
    // case the call must end without a batch, a GL error or a matrix left on the stack.
    const float angles[] = {0.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (const float angle : angles) {
        SCOPED_TRACE(angle);
        const GLint depth = matrixDepth();
        ClientArrayRecorder recorder;
        EngineShapeRender::drawCone(V3f(), V3f(0, 0, 1), 0.5f, 2.0f, angle);
        EXPECT_TRUE(recorder.batches().empty());
        EXPECT_EQ(matrixDepth(), depth);
        EXPECT_NO_GL_ERROR();
    }
}

// 4 stacks by 6 slices give the 24 quads. Blending is on while they are drawn and off afterwards,
// whatever the caller had set.
TEST_F(EngineShapeRenderGL, SphereIsStacksBySlicesQuadsAndLeavesBlendingOff)
{
    // Switched on beforehand so that the final check proves something: the sphere turns blending
    // off and does not restore the caller's setting.
    glEnable(GL_BLEND);
    ClientArrayRecorder recorder;
    const Color color(0.2f, 0.4f, 0.6f, 0.8f);
    EngineShapeRender::drawSphere(V3f(1, 1, 1), 3.0f, color, 4, 6);
    ASSERT_EQ(recorder.batches().size(), 24u);
    for (const DrawBatch& quad : recorder.batches()) {
        EXPECT_TRUE(quad.blend);
        ASSERT_EQ(quad.positions.size(), 4u);
        EXPECT_EQ(quad.colors, std::vector<Color>(4, color));
        for (const V3f& p : quad.positions) {
            // Undoes the placement at (1, 1, 1); every corner must then be 3 away from that
            // center.
            const V3 e = quad.toEye(p);
            EXPECT_NEAR(std::sqrt((e.x - 1) * (e.x - 1) + (e.y - 1) * (e.y - 1) + (e.z - 1) * (e.z - 1)), 3.0,
                        1e-5);
        }
    }
    // From the south pole up.
    EXPECT_NEAR(recorder.batches().front().toEye(recorder.batches().front().positions[0]).z, -2.0, 1e-5);
    // The poles are at z = 1 - 3 = -2 and z = 1 + 3 = 4. The first quad starts at the lower one,
    // and the third corner of the last quad reaches the upper one.
    EXPECT_NEAR(recorder.batches().back().toEye(recorder.batches().back().positions[2]).z, 4.0, 1e-5);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_NO_GL_ERROR();
}

// The path without quads must leave the same state as a full draw: blending off and the matrix
// stack level.
TEST_F(EngineShapeRenderGL, SphereWithoutStacksDrawsNothingAndLeavesBlendingOff)
{
    for (const int stacks : {0, -2}) {
        SCOPED_TRACE(stacks);
        // Needed in each round, because the call before has left blending off.
        glEnable(GL_BLEND);
        const GLint depth = matrixDepth();
        ClientArrayRecorder recorder;
        EngineShapeRender::drawSphere(V3f(), 1.0f, kYellow, stacks, 8);
        EXPECT_TRUE(recorder.batches().empty());
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
        EXPECT_EQ(matrixDepth(), depth);
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(EngineShapeRenderGL, CylinderDrawsTranslucentYellowAndKeepsTheCurrentColour)
{
    // A colour that differs from yellow in each channel, so a cylinder that left its own behind
    // would be noticed.
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    const GLint depth = matrixDepth();
    // Lying along x (tilted a quarter turn about y), across the middle of the target.
    EngineShapeRender::drawCylinder(0.2f, 1.5f, V3f(), 0.0f, kPi / 2.0f);
    EXPECT_EQ(matrixDepth(), depth);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);

    // The pixels are read because the cylinder is drawn by GLU, which does not pass through the
    // client arrays the recorder watches.
    RgbaImage image = m_target->readColor();
    // The open tube's near and far sides, each yellow at half alpha, over opaque black: colour
    // 1 - 0.5 x 0.5, alpha 0.5 x 0.5 + 0.5 x (0.5 x 0.5 + 0.5 x 1).
    const RgbaColor twoLayers{191, 191, 0, 159};
    // 0.75 x 255 is 191 and 0.625 x 255 is 159, with one step allowed for rounding. Pixels 16 and
    // 48 lie half a unit to either side of the origin, so the length of 1.5 must be centred there.
    // Row 8 is about 0.73 below the middle, far outside the radius of 0.2.
    EXPECT_TRUE(colorsMatch(twoLayers, image.at(16, 32), 1));
    EXPECT_TRUE(colorsMatch(twoLayers, image.at(48, 32), 1));
    EXPECT_TRUE(colorsMatch(RgbaColor{0, 0, 0, 255}, image.at(32, 8), 0));

    GLfloat current[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(Color(current[0], current[1], current[2], current[3]), Color(0.25f, 0.5f, 0.75f, 1.0f));
    // The next draw takes that colour too.
    glPointSize(1.0f);
    glBegin(GL_POINTS);
    // A pixel is 2 / 64 wide, so 1 / 64 in from the corner is the centre of pixel (0, 0). Blending
    // is off, so the point's colour is stored as it is.
    glVertex2f(-1.0f + 1.0f / kSize, -1.0f + 1.0f / kSize);
    glEnd();
    image = m_target->readColor();
    EXPECT_TRUE(colorsMatch(RgbaColor{64, 128, 191, 255}, image.at(0, 0), 1));
    EXPECT_NO_GL_ERROR();
}

TEST_F(EngineShapeRenderGL, OneColourPolygonFillsAHexagon)
{
    // Drawn through the renderer, so this covers its one-colour overload as well as the filled
    // result.
    ekHardwareRendererOGL renderer(nullptr, sharedRenderContext());
    V3f hexagon[6];
    for (int i = 0; i < 6; ++i) {
        // Corners 60 degrees apart from angle 0 put one corner on +x and make the top and bottom
        // edges flat, at 0.75 x sin 60 = 0.65.
        const float a = static_cast<float>(i) * kPi / 3.0f;
        hexagon[i] = V3f(0.75f * std::cos(a), 0.75f * std::sin(a), 0.0f);
    }
    ClientArrayRecorder recorder;
    renderer.drawPolygon(hexagon, Color(0.0f, 1.0f, 0.0f, 1.0f), 6);
    ASSERT_EQ(recorder.batches().size(), 1u);
    EXPECT_EQ(recorder.batches()[0].mode, static_cast<GLenum>(GL_POLYGON));
    EXPECT_EQ(recorder.batches()[0].count, 6);

    // Pixel 54 has its centre at x = 0.70, just inside the corner at 0.75. Row 55 has its centre
    // at y = 0.73, just above the top edge.
    const RgbaImage image = m_target->readColor();
    const RgbaColor green{0, 255, 0, 255};
    const RgbaColor black{0, 0, 0, 255};
    EXPECT_TRUE(colorsMatch(green, image.at(32, 32), 0));
    // Near the corner on +x, and beyond the flat top edge at y = 0.65.
    EXPECT_TRUE(colorsMatch(green, image.at(54, 32), 0));
    EXPECT_TRUE(colorsMatch(black, image.at(32, 32 + 23), 0));
    EXPECT_TRUE(colorsMatch(black, image.at(2, 2), 0));
    // The area of a regular hexagon, 3 sqrt(3) / 2 r^2, in pixels (32 to a unit).
    const double area = 1.5 * std::sqrt(3.0) * (0.75 * 32) * (0.75 * 32);
    // The area comes to about 1496 pixels. The 3 percent, about 45 pixels, leaves room for edge
    // pixels that are either filled or not.
    EXPECT_NEAR(image.countNear(green, 0), area, area * 0.03);
    EXPECT_NO_GL_ERROR();
}

TEST_F(EngineShapeRenderGL, CircleAndLinesAreLineStrips)
{
    ClientArrayRecorder recorder;
    // Set to another width first, so the recorded 1.0 must have been set by drawCircle.
    glLineWidth(4.0f);
    const Color red(1, 0, 0, 1);
    EngineShapeRender::drawCircle(1.5f, V3f(1, 2, 3), V3f(0, 0, 1), red, 12);
    ASSERT_EQ(recorder.batches().size(), 1u);
    const DrawBatch& circle = recorder.batches()[0];
    EXPECT_EQ(circle.mode, static_cast<GLenum>(GL_LINE_STRIP));
    // 12 segments need 13 points, the last one repeating the first because a line strip does not
    // close itself.
    ASSERT_EQ(circle.positions.size(), 13u);
    EXPECT_EQ(circle.positions[12], circle.positions[0]);
    // The positions already include the center, so no matrix is applied before measuring.
    for (const V3f& p : circle.positions) {
        EXPECT_NEAR(std::hypot(p.x - 1.0f, p.y - 2.0f), 1.5f, 1e-5f);
        EXPECT_FLOAT_EQ(p.z, 3.0f);
    }
    EXPECT_FLOAT_EQ(circle.lineWidth, 1.0f);

    // Lets the next size check count only the lines. The reference to the circle's batch points
    // into the recorder and must not be used after this.
    recorder.clear();
    const V3f points[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const Color colors[3] = {red, red, red};
    // The count comes first and the line width second; both are 3 here and are checked separately
    // below.
    EngineShapeRender::drawLines(points, colors, 3, 3);
    ASSERT_EQ(recorder.batches().size(), 1u);
    EXPECT_EQ(recorder.batches()[0].mode, static_cast<GLenum>(GL_LINE_STRIP));
    EXPECT_EQ(recorder.batches()[0].count, 3);
    EXPECT_FLOAT_EQ(recorder.batches()[0].lineWidth, 3.0f);
    EXPECT_NO_GL_ERROR();
}

// Each refused call must leave exactly one log line and reach GL with nothing, so no GL error
// follows either.
TEST_F(EngineShapeRenderGL, BadCountsDrawNothing)
{
    // The arrays are real and long enough, so in the first four cases only the count is at fault;
    // the last case has a good count and no points.
    const V3f points[4] = {};
    const Color colors[4] = {};
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"circle 0", [] { EngineShapeRender::drawCircle(1.0f, V3f(), V3f(0, 0, 1), kYellow, 0); }},
        {"lines -2", [&] { EngineShapeRender::drawLines(points, colors, -2, 1); }},
        {"polygon -6", [&] { EngineShapeRender::drawPolygon(points, colors, -6); }},
        {"one-colour polygon -6", [&] { EngineShapeRender::drawPolygon(points, kYellow, -6); }},
        {"polygon without points", [&] { EngineShapeRender::drawPolygon(nullptr, kYellow, 3); }},
    };
    for (const auto& [name, draw] : cases) {
        SCOPED_TRACE(name);
        // Log and recorder are made anew for each case, so the single line counted belongs to this
        // call.
        LogCapture log;
        ClientArrayRecorder recorder;
        draw();
        EXPECT_TRUE(recorder.batches().empty());
        EXPECT_EQ(log.texts().size(), 1u);
        EXPECT_NO_GL_ERROR();
    }
}

// Draws each shape directly and through the renderer with the same arguments and expects the same
// batches, so a swapped or changed argument in a forward shows.
TEST_F(EngineShapeRenderGL, RendererForwardsEachShapeUnchanged)
{
    ekHardwareRendererOGL renderer(nullptr, sharedRenderContext());
    const V3f points[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 1.5f, 0}, {0, 1, 0}};
    const Color colors[5] = {kYellow, kYellow, kYellow, kYellow, kYellow};
    // Both calls must be given identical arguments; the comparison means nothing otherwise.
    struct Case {
        const char* name;
        std::function<void()> direct;
        std::function<void()> forwarded;
    };
    const std::vector<Case> cases = {
        {"torus", [] { EngineShapeRender::drawTorus(V3f(1, 0, 0), V3f(0, 1, 0), 1.0f, 0.25f); },
         [&] { renderer.drawTorus(V3f(1, 0, 0), V3f(0, 1, 0), 1.0f, 0.25f); }},
        {"cone", [] { EngineShapeRender::drawCone(V3f(0, 0, 1), V3f(1, 0, 0), 0.1f, 0.4f, 0.3f); },
         [&] { renderer.drawCone(V3f(0, 0, 1), V3f(1, 0, 0), 0.1f, 0.4f, 0.3f); }},
        {"sphere", [] { EngineShapeRender::drawSphere(V3f(0, 1, 0), 0.5f, kYellow, 3, 5); },
         [&] { renderer.drawSphere(V3f(0, 1, 0), 0.5f, kYellow, 3, 5); }},
        {"polygon", [&] { EngineShapeRender::drawPolygon(points, colors, 5); },
         [&] { renderer.drawPolygon(points, colors, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientArrayRecorder direct;
        c.direct();
        // A copy, because the recorder is cleared and used again for the forwarded call.
        const std::vector<DrawBatch> expected = direct.batches();
        direct.clear();
        c.forwarded();
        const std::vector<DrawBatch>& actual = direct.batches();
        ASSERT_EQ(actual.size(), expected.size());
        // Two empty recordings would compare as equal and prove nothing.
        ASSERT_FALSE(actual.empty());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            // Exact comparison is right here: both ways run the same arithmetic on the same
            // numbers. The matrix is included because some placements appear only there and not in
            // the positions.
            EXPECT_EQ(actual[i].mode, expected[i].mode);
            EXPECT_EQ(actual[i].positions, expected[i].positions);
            EXPECT_EQ(actual[i].modelView, expected[i].modelView);
        }
    }
    // The cylinder draws through GLU, outside the client arrays: it is compared by its pixels.
    glClear(GL_COLOR_BUFFER_BIT);
    renderer.drawCylinder(0.3f, 1.0f, V3f(), 0.5f, 1.0f);
    const RgbaImage forwarded = m_target->readColor();
    // Without this the second cylinder would blend over the first and could not match it.
    glClear(GL_COLOR_BUFFER_BIT);
    EngineShapeRender::drawCylinder(0.3f, 1.0f, V3f(), 0.5f, 1.0f);
    EXPECT_TRUE(imagesMatch(m_target->readColor(), forwarded, 0));
    // The image must hold both black and other pixels, so the match above is not one between two
    // blank or two filled images.
    EXPECT_GT(forwarded.countNear(RgbaColor{0, 0, 0, 255}, 0), 0);
    EXPECT_LT(forwarded.countNear(RgbaColor{0, 0, 0, 255}, 0), kSize * kSize);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
