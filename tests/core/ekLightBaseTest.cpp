// The lights against a renderer that records its calls: their programs looked up by name, their
// pick cube and icon placement, what each kind draws hidden, visible and selected, and copies.

#include "support/RecordingRenderer.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekDirectionalLight.h>
#include <tessaline/core/ekLightBase.h>
#include <tessaline/core/ekPointLight.h>
#include <tessaline/core/ekSpotLight.h>
#include <tessaline/render/ekHardwareShader.h>

#include <common/QBBox.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::RecordingRenderer;
using V3 = QBVector3T<double>;
using V3f = QBVector3T<float>;
using Color = QBVector4T<float>;

// A registry entry standing for a default program: only its name matters here.
class NamedProgram : public ekHardwareShader {
public:
    explicit NamedProgram(const std::wstring& name) : ekHardwareShader(name) {}
    // Each override answers false or -1 and leaves its arguments alone, which is enough to make
    // the class concrete. The tests tell these programs apart by pointer and registry name and ask
    // nothing else of them.
    bool loadShader(std::wstring&) override { return false; }
    bool clear() override { return false; }
    bool beginUse() override { return false; }
    bool endUse() override { return false; }
    bool ekGetUniformHandle() override { return false; }
    bool setInt(const char*, int) override { return false; }
    bool setIntArray(const char*, const int*, int) override { return false; }
    bool setFloat(const char*, float) override { return false; }
    bool setFloatArray(const char*, const float*, int) override { return false; }
    bool setVector3(const char*, const QBVector3T<float>&) override { return false; }
    bool setVector3Array(const char*, const QBVector3T<float>*, int) override { return false; }
    bool setVector4(const char*, const QBVector4T<float>&) override { return false; }
    bool setVector4Array(const char*, const QBVector4T<float>*, int) override { return false; }
    bool setMatrix4(const char*, const QBProjection&) override { return false; }
    bool setMatrix4Tranpose(const char*, const QBProjection&) override { return false; }
    int getLocation(const char*) override { return -1; }
    int getAttributeLocation(const char*) override { return -1; }
    bool setSampler(const char*, ekHardwareTexture*, bool) override { return false; }
};

// The renderer a light keeps is protected; a member pointer named through a derived class reads
// it from any light.
struct LightRenderer : ekLightBase {
    // Access is checked against the class that names the member, so writing
    // &LightRenderer::getHardwareRenderer inside LightRenderer is allowed. The resulting pointer
    // has the type of the class that declares the function, so it applies to a plain ekLightBase
    // without a cast. Writing light.getHardwareRenderer() here would not compile.
    static ekHardwareRenderer* of(const ekLightBase& light)
    {
        return (light.*(&LightRenderer::getHardwareRenderer))();
    }
};

// One row per light kind, so a test can loop over the kinds and still know what to expect of each.
// The factory takes the renderer as an argument because some tests need a light on a particular
// renderer, or on none.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<ekLightBase>(ekHardwareRenderer*)> make;
    const wchar_t* className;
    const wchar_t* program;
};

// The vector is returned by value. A range-for directly over kinds() keeps that temporary alive
// for the whole loop, so the Kind references in the tests stay valid.
std::vector<Kind> kinds()
{
    return {
        {"point", [](ekHardwareRenderer* r) { return std::make_unique<ekPointLight>(r); }, L"ekPointLight",
         L"ekOmniShader"},
        {"directional", [](ekHardwareRenderer* r) { return std::make_unique<ekDirectionalLight>(r); },
         L"ekDirectionalLight", L"ekDirShader"},
        {"spot", [](ekHardwareRenderer* r) { return std::make_unique<ekSpotLight>(r); }, L"ekSpotLight",
         L"ekSpotShader"},
    };
}

// A camera at rest: its side is +x and its up +y.
ekCamera restingCamera()
{
    ekCamera camera;
    // The identity transform is what makes the icon corners easy to state: no rotation has to be
    // worked into the expected points.
    camera.setFromMatrices(QBProjection(), QBTransform());
    return camera;
}

::testing::AssertionResult near(const V3f& actual, const V3f& expected, float tolerance = 1e-6f)
{
    // A component fails only when it differs by more than the tolerance, so a difference of
    // exactly the tolerance passes. The failure text prints both vectors, which a bare boolean
    // would hide.
    if (std::abs(actual.x - expected.x) > tolerance || std::abs(actual.y - expected.y) > tolerance ||
        std::abs(actual.z - expected.z) > tolerance) {
        return ::testing::AssertionFailure()
               << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs (" << expected.x << ", "
               << expected.y << ", " << expected.z << ")";
    }
    return ::testing::AssertionSuccess();
}

// The four icon corners about p for a camera at rest (half width 0.25).
std::vector<V3f> iconCorners(const V3f& p)
{
    // The order is upper left, lower left, lower right, upper right, and the tests depend on it:
    // c[3] - c[0] runs across the icon and c[0] - c[1] runs up it. For p = (1, 2, 3) the first
    // corner is (0.75, 2.25, 3). Quarters are exact in float, so the corners can be compared with
    // ==.
    return {p + V3f(-0.25f, 0.25f, 0), p + V3f(-0.25f, -0.25f, 0), p + V3f(0.25f, -0.25f, 0),
            p + V3f(0.25f, 0.25f, 0)};
}

TEST(ekLightBase, ProgramIsLookedUpByNameAndTheIconIsDrawnEitherWay)
{
    RecordingRenderer withPrograms;
    // The names are registered before a light is made, so a lookup during construction can already
    // find them.
    for (const wchar_t* name : {L"ekOmniShader", L"ekDirShader", L"ekSpotShader"}) {
        withPrograms.addShader(new NamedProgram(name));
    }
    RecordingRenderer withoutPrograms;
    const ekCamera camera = restingCamera();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const auto found = kind.make(&withPrograms);
        ASSERT_NE(found->getShader(), nullptr);
        // Comparing with the registry's own pointer shows that the light took the program
        // registered for its kind, not just some non-null one.
        EXPECT_EQ(found->getShader(), withPrograms.getShader(kind.program));
        EXPECT_EQ(found->getNodeClassName(), kind.className);

        const auto missing = kind.make(&withoutPrograms);
        EXPECT_EQ(missing->getShader(), nullptr);
        missing->onDrawViewport(&camera, &withoutPrograms, 0);
        // Only the icon calls are counted, because the directional and spot lights also record a
        // line here.
        ASSERT_EQ(withoutPrograms.callsNamed("drawIcon").size(), 1u);
        // The three kinds share this renderer, so the record is emptied after each one. Otherwise
        // the second kind would find two icons instead of one.
        withoutPrograms.clearCalls();

        EXPECT_EQ(kind.make(nullptr)->getShader(), nullptr) << "no renderer, no program";
    }
}

// These are the values a light has before any setter runs. The copy test below picks different
// ones on purpose, so a default changed here may need a new value there.
TEST(ekLightBase, NewLightsCarryTheStatedSettings)
{
    RecordingRenderer renderer;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const auto light = kind.make(&renderer);
        EXPECT_EQ(light->getNodeColor(), Color(1.0f, 1.0f, 0.5f, 1.0f));
        EXPECT_EQ(light->getSelectionType(), 2);
        EXPECT_EQ(light->getDecayType(), 1);
        EXPECT_FALSE(light->isDirty());
        EXPECT_EQ(light->getBrighness(), 1.0f);
        EXPECT_FALSE(light->getShadows());
        EXPECT_TRUE(light->getDeferred());
        EXPECT_TRUE(light->getShowLightIcon());
        EXPECT_EQ(light->getIconWidth(), 0.5f);
        EXPECT_TRUE(light->isVisible());
        // The cube reaches half the icon width from the origin on each axis: 0.5 / 2 = 0.25.
        EXPECT_EQ(light->getBoundingBox().getMin(), V3(-0.25, -0.25, -0.25));
        EXPECT_EQ(light->getBoundingBox().getMax(), V3(0.25, 0.25, 0.25));
        EXPECT_EQ(LightRenderer::of(*light), &renderer);
        // Both illumination calls answer 0 even with null arguments, so at this level they must
        // not dereference them.
        EXPECT_EQ(light->onIlluminateDeferred(nullptr, nullptr), 0);
        EXPECT_EQ(light->onIlluminateForward(nullptr, 3, 7u), 0);
    }
    EXPECT_EQ(ekPointLight(&renderer).getRadius(), 2.0f);
    EXPECT_EQ(ekDirectionalLight(&renderer).getDirection(), V3f(0, 0, -1));
    const ekSpotLight spot(&renderer);
    EXPECT_EQ(spot.getInnerAngle(), 35.0f);
    EXPECT_EQ(spot.getOuterAngle(), 45.0f);
    EXPECT_EQ(spot.getDirection(), V3f(0, 0, -1));
}

// Two states are followed after one setPosition call: the bounding box, which changes immediately,
// and the drawn icon, which waits for updateAll. Code that moves a light and draws it without
// updateAll shows the icon at the old place.
TEST(ekLightBase, PositionMovesThePickCubeAtOnceAndTheIconAtUpdateAll)
{
    RecordingRenderer renderer;
    const ekCamera camera = restingCamera();
    ekPointLight light(&renderer);
    light.setPosition(V3(1, 2, 3));
    EXPECT_EQ(light.getBoundingBox().getMin(), V3(0.75, 1.75, 2.75));
    EXPECT_EQ(light.getBoundingBox().getMax(), V3(1.25, 2.25, 3.25));
    V3 hit;
    // The ray runs down the line x = 1, y = 2. It meets the new cube at z = 3.25 but passes the
    // old one, which reached only 0.25 from the origin, so a stale cube would give a miss.
    EXPECT_TRUE(light.intersectsRay(V3(1, 2, 10), V3(0, 0, -1), hit)) << "picked through the new cube";

    light.onDrawViewport(&camera, &renderer, 0);
    ASSERT_EQ(renderer.calls().size(), 1u);
    // This reference points into the renderer's record, so it may be used only until clearCalls
    // below. The second draw is therefore read through calls() again.
    const RecordingRenderer::Call& before = renderer.calls()[0];
    EXPECT_EQ(before.points, iconCorners(V3f(0, 0, 0))) << "the icon has not moved yet";
    EXPECT_EQ(before.textureName, L"ekSpotLightIcon");
    // The texture coordinates pair with the corners in order: the upper left corner gets (0, 0)
    // and the lower left (0, 1), so the second coordinate grows downwards.
    EXPECT_EQ(before.texCoords, (std::vector<QBVector2T<float>>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    EXPECT_EQ(before.color, light.getNodeColor());

    light.updateAll();
    renderer.clearCalls();
    light.onDrawViewport(&camera, &renderer, 0);
    ASSERT_EQ(renderer.calls().size(), 1u);
    EXPECT_EQ(renderer.calls()[0].points, iconCorners(V3f(1, 2, 3)));
}

TEST(ekLightBase, IconFacesTheCamera)
{
    // A camera looking along +x with +z up: its side (the first row of its transform) is -y.
    ekCamera camera;
    const V3 view(1, 0, 0);
    const V3 up(0, 0, 1);
    // The three vectors are the camera's side, up and view, in that order. The cross product of
    // (1, 0, 0) and (0, 0, 1) is (0, -1, 0), which gives the side named above.
    camera.setFromMatrices(QBProjection(), QBTransform(QBRotationMatrix(view.cross(up), up, view)));
    // The side is read back from the camera instead of being written out, so the check follows the
    // same row convention that the transform uses.
    const V3f side(getSide(camera.getCameraTransform()));
    RecordingRenderer renderer;
    ekSpotLight light(&renderer);
    light.onDrawViewport(&camera, &renderer, 0);
    const auto icons = renderer.callsNamed("drawIcon");
    ASSERT_EQ(icons.size(), 1u);
    const std::vector<V3f>& c = icons[0].points;
    // With the side at (0, -1, 0) and an icon 0.5 wide, the step from corner 0 to corner 3 is (0,
    // -0.5, 0). An icon fixed to the world axes would step along x and fail.
    EXPECT_TRUE(near(c[3] - c[0], side * 0.5f)) << "across: the camera's side";
    EXPECT_TRUE(near(c[0] - c[1], V3f(0, 0, 0.5f))) << "up: the camera's up";
}

// The table covers visibility for each kind. A hidden point or spot light draws nothing and
// returns 0, while a directional light draws the same two calls and returns 1 whether hidden or
// not.
TEST(ekLightBase, EachKindDrawsAsItsTableSays)
{
    const ekCamera camera = restingCamera();
    struct Case {
        const char* kind;
        bool visible;
        std::vector<std::string> calls;
        int result;
    };
    const std::vector<Case> cases = {
        {"point", true, {"drawIcon"}, 0},
        {"point", false, {}, 0},
        {"directional", true, {"drawIcon", "drawLine"}, 1},
        {"directional", false, {"drawIcon", "drawLine"}, 1},
        {"spot", true, {"drawIcon", "drawLine"}, 1},
        {"spot", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.visible ? " visible" : " hidden"));
        RecordingRenderer renderer;
        std::unique_ptr<ekLightBase> light;
        for (const Kind& kind : kinds()) {
            // Both names are C strings, so one is turned into a std::string to compare the text
            // and not the addresses. A kind misspelt in the table would match no row and leave the
            // light null.
            if (std::string(kind.name) == c.kind) {
                light = kind.make(&renderer);
            }
        }
        light->setVisible(c.visible);
        EXPECT_EQ(light->onDrawViewport(&camera, &renderer, 0), c.result);
        EXPECT_EQ(renderer.names(), c.calls);
        EXPECT_EQ(light->onDrawViewport(nullptr, &renderer, 0), 0) << "no camera";
        EXPECT_EQ(light->onDrawViewport(&camera, nullptr, 0), 0) << "no renderer";
        // The record is compared a second time to show that the two calls with a null argument
        // added nothing to it.
        EXPECT_EQ(renderer.names(), c.calls);
    }
    RecordingRenderer renderer;
    // The render pass records no calls for any kind, yet the spot light still returns 1. The
    // return value therefore does not tell whether something was drawn.
    EXPECT_EQ(ekPointLight(&renderer).onDrawRender(&camera, &renderer, 0), 0);
    EXPECT_EQ(ekDirectionalLight(&renderer).onDrawRender(&camera, &renderer, 0), 0);
    EXPECT_EQ(ekSpotLight(&renderer).onDrawRender(&camera, &renderer, 0), 1);
    EXPECT_TRUE(renderer.calls().empty());
}

TEST(ekLightBase, DirectionMarkersAreThreeAndOneDirectionLengthsLong)
{
    const ekCamera camera = restingCamera();
    RecordingRenderer renderer;
    ekDirectionalLight directional(&renderer);
    directional.setPosition(V3(1, 0, 0));
    // updateAll comes before the draw because a new position reaches the drawn icon only then.
    directional.updateAll();
    // A colour other than the default shows that the line takes the node colour. The spot light
    // below keeps its default, so both situations are covered.
    directional.setNodeColor(Color(0.2f, 0.4f, 0.6f, 1.0f));
    directional.onDrawViewport(&camera, &renderer, 0);
    ekSpotLight spot(&renderer);
    spot.setPosition(V3(0, 1, 0));
    spot.updateAll();
    spot.onDrawViewport(&camera, &renderer, 0);

    const auto lines = renderer.callsNamed("drawLine");
    // Both lights draw into one renderer, so the lines come in drawing order: index 0 is the
    // directional light's and index 1 the spot light's.
    ASSERT_EQ(lines.size(), 2u);
    // The end point is position plus three times the direction: (1, 0, 0) + 3 * (0, 0, -1) = (1,
    // 0, -3). The spot light uses the direction once: (0, 1, 0) + (0, 0, -1) = (0, 1, -1).
    EXPECT_EQ(lines[0].points, (std::vector<V3f>{V3f(1, 0, 0), V3f(1, 0, -3)}));
    EXPECT_EQ(lines[0].color, Color(0.2f, 0.4f, 0.6f, 1.0f));
    EXPECT_EQ(lines[0].width, 1);
    EXPECT_EQ(lines[1].points, (std::vector<V3f>{V3f(0, 1, 0), V3f(0, 1, -1)}));
    EXPECT_EQ(lines[1].color, spot.getNodeColor());
    EXPECT_EQ(lines[1].width, 2);
}

TEST(ekLightBase, SelectedLightsAddTheirIconsOutlineInWhite)
{
    const ekCamera camera = restingCamera();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        RecordingRenderer renderer;
        const auto light = kind.make(&renderer);
        light->onDrawViewport(&camera, &renderer, 0);
        // The number of calls differs by kind, so it is measured first and used as the offset at
        // which the outline must begin.
        const std::size_t unselected = renderer.calls().size();
        renderer.clearCalls();
        light->setSelected(true);
        light->onDrawViewport(&camera, &renderer, 0);
        if (std::string(kind.name) == "point") {
            EXPECT_EQ(renderer.calls().size(), unselected) << "a point light adds nothing";
            continue;
        }
        // The four edges come after the usual calls. For a spot light that is an icon and a line
        // at 0 and 1, then edges at 2 to 5.
        ASSERT_EQ(renderer.calls().size(), unselected + 4);
        const std::vector<V3f> corners = iconCorners(V3f(0, 0, 0));
        for (std::size_t i = 0; i < 4; ++i) {
            const RecordingRenderer::Call& edge = renderer.calls()[unselected + i];
            EXPECT_EQ(edge.name, "drawLine");
            // The modulo closes the outline: the edge with i = 3 runs from corner 3 back to corner
            // 0.
            EXPECT_EQ(edge.points, (std::vector<V3f>{corners[i], corners[(i + 1) % 4]}));
            EXPECT_EQ(edge.color, Color(1, 1, 1, 1));
            EXPECT_EQ(edge.width, 1);
        }
    }
}

TEST(ekLightBase, CopiesAreNamedWithCopyAndKeepKindSettingsProgramAndRenderer)
{
    RecordingRenderer renderer;
    for (const wchar_t* name : {L"ekOmniShader", L"ekDirShader", L"ekSpotShader"}) {
        renderer.addShader(new NamedProgram(name));
    }
    // This program is in no registry, so a copy that looked its program up by name would get a
    // different pointer. It is declared outside the loop so that it outlives the lights and copies
    // that hold its address.
    NamedProgram chosen(L"Chosen");
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const auto light = kind.make(&renderer);
        light->setNodeName(L"Key Light");
        light->setNodeColor(Color(0.3f, 0.6f, 0.9f, 1.0f));
        // From here on each setting gets a value other than its default, so a field left out of
        // the copy would show up as a default.
        light->setDecayType(2);
        light->setBrightness(4.5f);
        light->setShadows(true);
        light->setDeferred(false);
        light->setShowLightIcon(false);
        light->setIconWidth(1.0f);
        light->setShader(&chosen);
        light->setPosition(V3(4, 5, 6));
        light->updateAll();

        // The caller owns the node that onCopy returns, so it goes straight into a unique_ptr and
        // is freed even if a later assertion ends the test.
        std::unique_ptr<ekSceneNode> node(light->onCopy());
        // onCopy returns the general node type. The cast proves that the copy is a light, and the
        // class name checked below proves that it is the same kind of light.
        auto* copy = dynamic_cast<ekLightBase*>(node.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getNodeClassName(), kind.className);
        EXPECT_EQ(copy->getNodeName(), L"Key Light_Copy");
        EXPECT_EQ(copy->getNodeColor(), Color(0.3f, 0.6f, 0.9f, 1.0f));
        EXPECT_EQ(copy->getDecayType(), 2);
        EXPECT_EQ(copy->getBrighness(), 4.5f);
        EXPECT_TRUE(copy->getShadows());
        EXPECT_FALSE(copy->getDeferred());
        EXPECT_FALSE(copy->getShowLightIcon());
        EXPECT_EQ(copy->getIconWidth(), 1.0f);
        EXPECT_EQ(copy->getShader(), &chosen);
        EXPECT_EQ(LightRenderer::of(*copy), &renderer);
        EXPECT_EQ(copy->getPosition(), V3(4, 5, 6));
        // The copy's cube reflects both the changed width and the position: half of 1.0 is 0.5, so
        // the minimum is (4, 5, 6) less 0.5 on each axis.
        EXPECT_EQ(copy->getBoundingBox().getMin(), V3(3.5, 4.5, 5.5));
    }
}

TEST(ekLightBase, ViewportBoundsAreEmptied)
{
    RecordingRenderer renderer;
    ekSpotLight light(&renderer);
    // The result is an empty box, so a caller that merges or tests viewport bounds must be ready
    // for one from a spot light.
    light.calculateViewportBounds();
    EXPECT_TRUE(light.getViewportBounds().isEmpty());
}

} // namespace
