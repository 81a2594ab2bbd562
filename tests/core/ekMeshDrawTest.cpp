// Drawing of meshes and the limit box, recorded by a renderer that draws nothing.

#include "support/LogCapture.h"
#include "support/RecordingRenderer.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekMesh.h>

#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::RecordingRenderer;
using V3f = QBVector3T<float>;
using V3 = QBVector3T<double>;
using Color = QBVector4T<float>;

// The colour a mesh is drawn in when a test never calls setNodeColor. The shaded test multiplies
// it by each face's shade, and kOutline is expected for the second pass over a selected mesh.
const Color kGrey(0.5f, 0.5f, 0.5f, 1.0f);
const Color kOutline(0.5f, 1.0f, 0.5f, 1.0f);

// A camera looking along `view` with `up` as its up direction (an orthonormal pair).
ekCamera cameraLooking(const V3& view, const V3& up)
{
    ekCamera camera;
    // The third axis is derived so that callers need to give two directions: view (0, 0, -1) and
    // up (0, 1, 0) give the cross product (1, 0, 0). A pair that is not orthonormal would make
    // this no rotation at all.
    camera.setFromMatrices(QBProjection(), QBTransform(QBRotationMatrix(view.cross(up), up, view)));
    return camera;
}

::testing::AssertionResult nearColor(const Color& actual, const Color& expected)
{
    for (int i = 0; i < 4; ++i) {
        // Shaded colours are float products, so they are compared within 1e-6 per component. The
        // first component that differs ends the loop and is reported.
        if (std::abs(actual[i] - expected[i]) > 1e-6f) {
            return ::testing::AssertionFailure()
                   << "component " << i << ": " << actual[i] << " vs " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// The unit box: six quads, 24 edges.
void makeUnitBox(ekMesh& mesh)
{
    // The first three arguments are cell counts and the last three are sizes. Quads do not share
    // edges, so each of the cube's 12 edges exists twice, which gives 6 * 4 = 24 line calls.
    mesh.createBox(1, 1, 1, 1, 1, 1);
}

std::vector<std::string> repeated(const std::string& name, int count)
{
    // The count must not be negative, since the cast would turn it into a huge size.
    return std::vector<std::string>(static_cast<std::size_t>(count), name);
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> result;
    for (const auto& part : parts) {
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}

TEST(ekMesh, DrawCallsFollowTheModeAndTheSelection)
{
    const std::vector<std::string> depthFaces = {"setDepthRange"};
    // The outline pass sets its own depth range, draws all 24 edges and then sets the range once
    // more.
    const std::vector<std::string> outline =
        concat({{"setDepthRange"}, repeated("drawLine", 24), {"setDepthRange"}});
    struct Case {
        int mode;
        bool selected;
        std::vector<std::string> calls;
    };
    // The expected names are in call order. A selected mesh in mode 0 therefore records 1 + 24 +
    // 26 = 51 calls, while an unselected one sets no depth range.
    const Case cases[] = {
        {0, false, repeated("drawLine", 24)},
        {2, false, repeated("drawFilledRect", 6)},
        {1, false, {}},
        {0, true, concat({depthFaces, repeated("drawLine", 24), outline})},
        {2, true, concat({depthFaces, repeated("drawFilledRect", 6), outline})},
        // Other modes draw no faces but still the outline of a selected mesh.
        {1, true, concat({depthFaces, outline})},
    };
    const ekCamera camera = cameraLooking(V3(0, 0, -1), V3(0, 1, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " selected " << c.selected);
        // A fresh mesh and renderer for each case keep selection and recorded calls from leaking
        // into the next one.
        ekMesh mesh;
        makeUnitBox(mesh);
        mesh.setSelected(c.selected);
        RecordingRenderer renderer;
        // The return value is 1 even when nothing is drawn, as in mode 1 without selection.
        EXPECT_EQ(mesh.onDrawViewport(&camera, &renderer, c.mode), 1);
        EXPECT_EQ(renderer.names(), c.calls);
        // Without this the second comparison would also see the calls of onDrawViewport.
        renderer.clearCalls();
        EXPECT_EQ(mesh.onDrawRender(&camera, &renderer, c.mode), 1);
        EXPECT_EQ(renderer.names(), c.calls);
    }
}

TEST(ekMesh, SelectedMeshSetsTheDepthRangesAroundItsOutline)
{
    ekMesh mesh;
    makeUnitBox(mesh);
    mesh.setSelected(true);
    const ekCamera camera = cameraLooking(V3(0, 0, -1), V3(0, 1, 0));
    RecordingRenderer renderer;
    mesh.onDrawViewport(&camera, &renderer, 0);

    // The faces are pushed slightly back and the outline slightly forward, so that lines at equal
    // depth win. With the usual linear mapping, depth 0.5 becomes 0.50005 for the faces and
    // 0.499995 for the outline. The last range restores 0 to 1 for whatever is drawn next.
    const auto ranges = renderer.callsNamed("setDepthRange");
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_FLOAT_EQ(ranges[0].nearValue, 0.0001f);
    EXPECT_FLOAT_EQ(ranges[0].farValue, 1.0f);
    EXPECT_FLOAT_EQ(ranges[1].nearValue, 0.0f);
    EXPECT_FLOAT_EQ(ranges[1].farValue, 0.99999f);
    EXPECT_FLOAT_EQ(ranges[2].nearValue, 0.0f);
    EXPECT_FLOAT_EQ(ranges[2].farValue, 1.0f);

    const auto lines = renderer.callsNamed("drawLine");
    // 24 edges from the faces in the node colour, then the same number for the outline.
    ASSERT_EQ(lines.size(), 48u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].color, i < 24 ? kGrey : kOutline);
        EXPECT_EQ(lines[i].width, 1);
    }
}

TEST(ekMesh, WireModeDrawsEveryEdgeFromCornerToNextCorner)
{
    ekMesh mesh;
    auto* triangle = new ekRenderTriangle();
    const V3f corners[3] = {V3f(0, 0, 0), V3f(1, 0, 0), V3f(0, 1, 0)};
    for (int i = 0; i < 3; ++i) {
        triangle->getVertexAt(i)->position = corners[i];
    }
    // The corners are set before this call because addFace builds the plane from them. From here
    // on the mesh holds the pointer, and the test deletes nothing.
    mesh.addFace(triangle);
    mesh.setNodeColor(Color(1, 0, 0, 1));
    const ekCamera camera = cameraLooking(V3(0, 0, -1), V3(0, 1, 0));
    RecordingRenderer renderer;
    mesh.onDrawViewport(&camera, &renderer, 0);

    const auto lines = renderer.callsNamed("drawLine");
    ASSERT_EQ(lines.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The modulo closes the loop: for k = 2 the line runs from corner 2 back to corner 0.
        EXPECT_EQ(lines[k].points, (std::vector<V3f>{corners[k], corners[(k + 1) % 3]}));
        EXPECT_EQ(lines[k].color, Color(1, 0, 0, 1));
    }
}

TEST(ekMesh, ShadedModeScalesTheColourByHowFarEachFaceTurnsToTheViewer)
{
    ekMesh mesh;
    makeUnitBox(mesh);
    auto* triangle = new ekRenderTriangle();
    const V3f corners[3] = {V3f(0, 0, 2), V3f(1, 0, 2), V3f(0, 1, 2)};
    for (int i = 0; i < 3; ++i) {
        triangle->getVertexAt(i)->position = corners[i];
    }
    mesh.addFace(triangle);
    // The viewer sits towards (0, 0.8, 0.6): the top faces it at 0.6, the y+ side at 0.8; the
    // others turn away or edge-on and get the least shade, 0.2.
    const ekCamera camera = cameraLooking(V3(0, -0.8, -0.6), V3(0, -0.6, 0.8));
    RecordingRenderer renderer;
    EXPECT_EQ(mesh.onDrawViewport(&camera, &renderer, 2), 1);

    // Sorted first: the triangle, added last, now leads the list and is drawn first, then the
    // box's faces z-, z+, x-, x+, y-, y+.
    EXPECT_TRUE(mesh.isSorted());
    EXPECT_EQ(mesh.getFaceAt(0), triangle);
    ASSERT_EQ(renderer.names(), concat({{"drawFilledTriangle"}, repeated("drawFilledRect", 6)}));
    // In drawing order: the triangle, then z-, z+, x-, x+, y-, y+. A shade of 0.6 turns the grey
    // into (0.3, 0.3, 0.3, 0.6).
    const float shades[7] = {0.6f, 0.2f, 0.6f, 0.2f, 0.2f, 0.2f, 0.8f};
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const auto& call = renderer.calls()[i];
        // All four components, alpha too.
        EXPECT_TRUE(nearColor(call.color, kGrey * shades[i]));
    }
    EXPECT_EQ(renderer.calls()[0].points, (std::vector<V3f>{corners[0], corners[1], corners[2]}));
    // Each face makes one call here, so call 2 belongs to face 2 of the sorted list.
    EXPECT_EQ(renderer.calls()[2].points[0], mesh.getFaceAt(2)->getVertexAt(0)->position);
}

TEST(ekMesh, DrawingWithoutARendererOrCameraDrawsNothing)
{
    ekMesh mesh;
    makeUnitBox(mesh);
    const ekCamera camera = cameraLooking(V3(0, 0, -1), V3(0, 1, 0));
    RecordingRenderer renderer;
    tessaline::test::LogCapture log;
    // Either missing argument gives 0 instead of 1 and logs one message, hence two messages in
    // total.
    EXPECT_EQ(mesh.onDrawViewport(&camera, nullptr, 0), 0);
    EXPECT_EQ(mesh.onDrawViewport(nullptr, &renderer, 0), 0);
    EXPECT_EQ(log.texts().size(), 2u);
    EXPECT_TRUE(renderer.calls().empty());
}

TEST(ekLimitBox, DrawsNothingThroughEitherDrawingCall)
{
    ekLimitBox box(ekLimitBox::getDefaultBounds());
    // Visible and selected, so neither flag can be the reason that nothing is drawn. The same mode
    // 2 fills the faces of an ekMesh, yet here the call returns 0.
    box.setVisible(true);
    box.setSelected(true);
    const ekCamera camera = cameraLooking(V3(0, 0, -1), V3(0, 1, 0));
    RecordingRenderer renderer;
    EXPECT_EQ(box.onDrawViewport(&camera, &renderer, 2), 0);
    EXPECT_EQ(box.onDrawRender(&camera, &renderer, 0), 0);
    EXPECT_TRUE(renderer.calls().empty());
}

} // namespace
