// The viewport without a GL context: display settings and their world-dirty rule, filter flags,
// the refusals of initialize and updateViewport, what the virtual create and update slots are
// asked for and when, the camera updates and forwards, passes without usable targets and the
// zeroing of the feedback images. Targets on a real context: ekViewportGLTest.cpp.

#include "support/LogCapture.h"
#include "support/RecordingRenderer.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/render/ekImage.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Passing this to the constructor asks initialize for three targets at once. The tests that need a
// subset combine the single flags instead.
constexpr int kAllTargets =
    ekViewport::kDeferredTargetFlag | ekViewport::kNodeIndexTargetFlag | ekViewport::kSelectionTargetFlag;

// A viewport whose create and update slots record that they were called and answer what the test
// chose, so the base class's initialize and updateViewport can be watched without a context.
class SlotViewport : public ekViewport {
public:
    using ekViewport::ekViewport;

    std::vector<std::string> calls;
    // One answer serves the three create slots, so setting it to false fails whichever targets the
    // flags ask for. It has to be set before initialize, which is what calls those slots.
    bool createAnswer = true;
    // This is separate from createAnswer so that a test can let creation succeed and then fail
    // only the resize.
    bool updateAnswer = true;

    // Puts a plain camera where the orbit camera was, as a subclass may.
    void replaceCameraWithPlainCamera()
    {
        // The old camera is destroyed here, so a pointer taken earlier from getCamera() dangles
        // after this call. A test must finish with such a pointer first and go through the
        // viewport from then on.
        delete m_camera;
        m_camera = new ekCamera();
    }

protected:
    // None of these six overrides calls the base version, so a SlotViewport never makes a render
    // target and needs no renderer. What remains under test is the base class's decision whether,
    // when and in what order to call them.
    bool createDeferredRenderTarget() override { return record("createDeferred", createAnswer); }
    bool createNodeIndexRenderTarget() override { return record("createNodeIndex", createAnswer); }
    bool createSelectionRenderTarget() override { return record("createSelection", createAnswer); }
    bool updateDeferredRenderTarget() override { return record("updateDeferred", updateAnswer); }
    bool updateNodeIndexRenderTarget() override { return record("updateNodeIndex", updateAnswer); }
    bool updateSelectionRenderTarget() override { return record("updateSelection", updateAnswer); }

private:
    // The name is stored before the answer is returned, so a slot that answers false still shows
    // up in calls. The tests on failures rely on this to see that the later slots were still
    // asked.
    bool record(const char* name, bool answer)
    {
        calls.emplace_back(name);
        return answer;
    }
};

// Every begin and end operation, for tests that expect all of them to refuse.
std::vector<std::pair<const char*, std::function<bool(ekViewport&)>>> passOperations()
{
    // The names serve only as failure messages, since a loop over std::function objects could not
    // otherwise say which operation gave the wrong answer.
    return {
        {"beginDeferredUsage", [](ekViewport& v) { return v.beginDeferredUsage(); }},
        {"endDeferredUsage", [](ekViewport& v) { return v.endDeferredUsage(); }},
        {"beginNodeIndexUsage", [](ekViewport& v) { return v.beginNodeIndexUsage(); }},
        {"endNodeIndexUsage", [](ekViewport& v) { return v.endNodeIndexUsage(); }},
        {"beginSelectionUsage", [](ekViewport& v) { return v.beginSelectionUsage(); }},
        {"endSelectionUsage", [](ekViewport& v) { return v.endSelectionUsage(); }},
    };
}

// The orbit camera after what updateViewport(width, height) asks of it.
void sizeLikeUpdateViewport(ekKeppaCamera& camera, int width, int height)
{
    // The tests run this on a second camera and compare matrices, so no matrix values are written
    // out by hand. It must mirror the orbit camera calls in the two-argument updateViewport: if
    // those change, this sequence has to change with them, or the comparison fails for a correct
    // viewport.
    camera.setSize(width, height);
    camera.calcProjection(width, height);
    camera.calcModelviewMat();
    camera.apply();
}

bool isIdentity(const QBProjection& matrix)
{
    // This relies on a default-constructed QBProjection being the identity. The tolerance of 0.0
    // lets only an exact identity pass, which is enough to tell an untouched matrix from a
    // computed one.
    return matrix.equals(QBProjection(), 0.0);
}

// GoogleTest builds a new fixture object for each test, so a renderer or a dirty flag set in one
// test does not reach the next. The viewports are locals of the test bodies and are therefore
// destroyed before m_state, whose address they hold.
class ekViewportTest : public ::testing::Test {
protected:
    // Tests call this only when they need a renderer; leaving it out is how the case without a
    // renderer is set up.
    void installRecordingRenderer()
    {
        m_renderer = new RecordingRenderer();
        m_state.installRenderer(m_renderer);
    }

    TestEngineState m_state;
    // Owned by m_state once installed.
    RecordingRenderer* m_renderer = nullptr;
};

// Other tests build on these values: the rows marked unchanged in the world-dirty test, for
// example, set the point size, display type and scan location defaults checked here.
TEST_F(ekViewportTest, StartsWithItsDefaults)
{
    ekViewport viewport(&m_state, L"Main", kAllTargets);

    EXPECT_EQ(viewport.getViewportName(), L"Main");
    EXPECT_EQ(viewport.getViewportFlags(), kAllTargets);
    EXPECT_EQ(viewport.getViewportWidth(), 0);
    EXPECT_EQ(viewport.getViewportHeight(), 0);
    EXPECT_FALSE(viewport.getAllInitialized());
    EXPECT_EQ(viewport.getDeferredRenderTarget(), nullptr);
    EXPECT_EQ(viewport.getNodeIndexRenderTarget(), nullptr);
    EXPECT_EQ(viewport.getSelectionRenderTarget(), nullptr);
    EXPECT_EQ(viewport.getNodeIndexFeedBackImage().getPixels(), nullptr);
    EXPECT_EQ(viewport.getSelectionFeedBackImage().getPixels(), nullptr);
    EXPECT_FLOAT_EQ(viewport.getFeedBackNodeImageScale(), 0.75f);
    // The orbit camera exists from construction, before initialize. That lets other tests fetch
    // and configure it on a viewport that has no size yet.
    EXPECT_NE(dynamic_cast<ekKeppaCamera*>(viewport.getCamera()), nullptr);

    EXPECT_EQ(viewport.getMeshRenderType(), 0);
    EXPECT_EQ(viewport.getLightingType(), 1);
    EXPECT_FALSE(viewport.getDoubleSidedLighting());
    EXPECT_FALSE(viewport.getEdgeLighting());
    EXPECT_EQ(viewport.getEdgeLightingMode(), 1);
    // The second set of lighting settings has its own getters and starts with the same values as
    // the first set above.
    EXPECT_EQ(viewport.getLightingType2(), 1);
    EXPECT_FALSE(viewport.getDoubleSidedLighting2());
    EXPECT_FALSE(viewport.getEdgeLighting2());
    EXPECT_EQ(viewport.getEdgeLightingMode2(), 1);
    EXPECT_FALSE(viewport.getShowLidarClassification());
    EXPECT_EQ(viewport.getShadingModel(), 1);
    EXPECT_EQ(viewport.getPointCloudDisplayType(), 2);
    EXPECT_TRUE(viewport.getShowLayerColors());
    EXPECT_TRUE(viewport.getShowGrid());
    EXPECT_FALSE(viewport.getDrawDebug());
    EXPECT_FALSE(viewport.getHighlightLimitBoxPoints());
    EXPECT_EQ(viewport.getHighLightLimitBoxPointColor(), QBVector3T<float>(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(viewport.getFilterFlags(), 0);
    EXPECT_FALSE(viewport.getShowScanLocations());
    EXPECT_FLOAT_EQ(viewport.getPointSize(), 2.0f);
    EXPECT_FLOAT_EQ(viewport.getDensitySize(), 100.0f);
    EXPECT_FALSE(viewport.getUsePointCloudDegradation());
    EXPECT_EQ(viewport.getMaxDisplayPointsAdaptive(), 2000000);
    EXPECT_EQ(viewport.getMaxDisplayPoints(), 2000000);
    EXPECT_EQ(viewport.getMaxDisplayPointsStatic(), 50000000);
    EXPECT_EQ(viewport.getTopColor(), QBVector4T<float>(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(viewport.getBottomColor(), QBVector4T<float>(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_FALSE(viewport.getShowRegions());
    EXPECT_EQ(viewport.getCurrentActiveRegion(), -1);
    EXPECT_EQ(viewport.getTransitionMode4VS(), 0);
    EXPECT_FLOAT_EQ(viewport.getInterpFactor4VS(), 0.0f);
    EXPECT_EQ(viewport.getColorDisplayType4VSTransition(), 0);
    EXPECT_FALSE(viewport.testGetShowSegment());

    // The budget has one store under two names.
    viewport.setMaxDisplayPointsAdaptive(123);
    // The value goes in through the adaptive setter and comes out through the other getter, so two
    // separate stores would still give 2000000 here.
    EXPECT_EQ(viewport.getMaxDisplayPoints(), 123);
}

TEST_F(ekViewportTest, OnlyDisplayTypeScanLocationsAndPointSizeMarkTheWorldDirtyAndOnlyOnChange)
{
    // One row is a setter call and whether it should leave the engine state's world marked dirty.
    struct Case {
        const char* what;
        std::function<void(ekViewport&)> set;
        bool marksDirty;
    };
    // The first six rows come in pairs, one setting the default and one a different value, so they
    // test the comparison as well as the marking. If a default changes, the matching unchanged row
    // must change too. The remaining rows change a setting and still expect a clean world.
    const std::vector<Case> cases = {
        {"point size 2.0 (unchanged)", [](ekViewport& v) { v.setPointSize(2.0f); }, false},
        {"point size 3.0", [](ekViewport& v) { v.setPointSize(3.0f); }, true},
        {"display type 2 (unchanged)", [](ekViewport& v) { v.setPointCloudDisplayType(2); }, false},
        {"display type 5", [](ekViewport& v) { v.setPointCloudDisplayType(5); }, true},
        {"scan locations off (unchanged)", [](ekViewport& v) { v.setShowScanLocations(false); }, false},
        {"scan locations on", [](ekViewport& v) { v.setShowScanLocations(true); }, true},
        {"grid off", [](ekViewport& v) { v.setShowGrid(false); }, false},
        {"density size", [](ekViewport& v) { v.setDensitySize(7.0f); }, false},
        {"filter flags", [](ekViewport& v) { v.setFilterFlags(3); }, false},
        {"layer colours off", [](ekViewport& v) { v.setShowLayerColors(false); }, false},
        {"show segment", [](ekViewport& v) { v.testSetShowSegment(true); }, false},
        {"static budget", [](ekViewport& v) { v.setMaxDisplayPointsStatic(5); }, false},
    };
    for (const Case& c : cases) {
        // A new viewport for each row keeps the defaults in place, so an unchanged row is not
        // affected by the setter of the row before it.
        ekViewport viewport(&m_state, L"Main", 0);
        // The flag is cleared after the constructor has run, so only the setter under test can
        // turn it on.
        m_state.setWorldDirty(false);
        c.set(viewport);
        EXPECT_EQ(m_state.getWorldDirty(), c.marksDirty) << c.what;
    }

    // The new value is stored in every case, and setting it again is no change.
    ekViewport viewport(&m_state, L"Main", 0);
    viewport.setPointSize(3.0f);
    viewport.setPointCloudDisplayType(5);
    viewport.setShowScanLocations(true);
    EXPECT_FLOAT_EQ(viewport.getPointSize(), 3.0f);
    EXPECT_EQ(viewport.getPointCloudDisplayType(), 5);
    EXPECT_TRUE(viewport.getShowScanLocations());
    // The first round of setters has just marked the world dirty, so the flag must be cleared
    // before the repeated calls can show that they leave it alone.
    m_state.setWorldDirty(false);
    viewport.setPointSize(3.0f);
    viewport.setPointCloudDisplayType(5);
    viewport.setShowScanLocations(true);
    EXPECT_FALSE(m_state.getWorldDirty());

    // Without an engine state there is nothing to mark.
    ekViewport detached(nullptr, L"Detached", 0);
    // 4.0 differs from the default of 2.0, so this takes the path that would mark the world, with
    // a null engine state behind it.
    detached.setPointSize(4.0f);
    EXPECT_FLOAT_EQ(detached.getPointSize(), 4.0f);
}

// The rule is (flags & asked) == asked. For flags 4 and asked 6 the common bits are 4, not 6, so
// the answer is false, although a test for any shared bit would say true. For asked 0 the rule
// holds trivially and the answer is true.
TEST_F(ekViewportTest, HasFilterFlagNeedsEveryBitOfItsArgument)
{
    struct Case {
        int flags;
        int asked;
        bool expected;
    };
    const Case cases[] = {
        {4, 6, false}, {6, 6, true}, {7, 6, true}, {2, 6, false}, {0, 1, false}, {5, 4, true}, {0, 0, true},
    };
    ekViewport viewport(&m_state, L"Main", 0);
    for (const Case& c : cases) {
        // Setting replaces the whole value rather than adding to it, which is why one viewport can
        // serve all the rows.
        viewport.setFilterFlags(c.flags);
        EXPECT_EQ(viewport.hasFilterFlag(c.asked), c.expected) << c.flags << " has " << c.asked;
    }

    viewport.setFilterFlags(4);
    // Adding keeps the bits already set: 4 | 3 is 7.
    viewport.addFilterFlag(3);
    EXPECT_EQ(viewport.getFilterFlags(), 7);
    // Removing clears just the named bits: 7 without 5 (bits 4 and 1) leaves 2.
    viewport.removeFilterFlag(5);
    EXPECT_EQ(viewport.getFilterFlags(), 2);
    // Bit 8 is not set, so removing it must change nothing. Subtracting would give -6 and toggling
    // would give 10.
    viewport.removeFilterFlag(8);
    EXPECT_EQ(viewport.getFilterFlags(), 2);
}

TEST_F(ekViewportTest, InitializeRefusesASizeWithoutPixelsAndMakesNothing)
{
    installRecordingRenderer();
    // The sizes cover a zero on either side, zero on both, and a negative value on either side, so
    // a check of only one dimension or only for zero would let one through.
    const std::pair<int, int> sizes[] = {{0, 600}, {800, 0}, {0, 0}, {-800, 600}, {800, -1}};
    for (const auto& [width, height] : sizes) {
        SlotViewport viewport(&m_state, L"Main", kAllTargets);
        EXPECT_FALSE(viewport.initialize(width, height)) << width << " x " << height;
        EXPECT_FALSE(viewport.getAllInitialized());
        EXPECT_EQ(viewport.getViewportWidth(), 0);
        EXPECT_EQ(viewport.getViewportHeight(), 0);
        EXPECT_TRUE(viewport.calls.empty()) << width << " x " << height;
    }
    // The slots of SlotViewport do not touch the renderer, so a call recorded here would come from
    // the base class itself.
    EXPECT_TRUE(m_renderer->calls().empty());
}

// The return value of initialize does not tell whether the targets exist. It is true with no
// flags, and true when every create slot failed.
TEST_F(ekViewportTest, InitializeMakesTheFlaggedTargetsInOrderAndGoesOnAfterAFailure)
{
    struct Case {
        int flags;
        std::vector<std::string> calls;
    };
    // The fourth row names selection before deferred, yet expects deferred first: the order is
    // fixed by initialize and not by how the flags are combined.
    const std::vector<Case> cases = {
        {0, {}},
        {ekViewport::kDeferredTargetFlag, {"createDeferred"}},
        {ekViewport::kNodeIndexTargetFlag, {"createNodeIndex"}},
        {ekViewport::kSelectionTargetFlag | ekViewport::kDeferredTargetFlag,
         {"createDeferred", "createSelection"}},
        // Bit 1 names no target.
        {2, {}},
        {kAllTargets, {"createDeferred", "createNodeIndex", "createSelection"}},
    };
    for (const Case& c : cases) {
        SlotViewport viewport(&m_state, L"Main", c.flags);
        EXPECT_TRUE(viewport.initialize(800, 600));
        EXPECT_EQ(viewport.calls, c.calls) << "flags " << c.flags;
        EXPECT_TRUE(viewport.getAllInitialized());
        EXPECT_EQ(viewport.getViewportWidth(), 800);
        EXPECT_EQ(viewport.getViewportHeight(), 600);
    }

    LogCapture log;
    SlotViewport failing(&m_state, L"Main", kAllTargets);
    failing.createAnswer = false;
    // Each failure is logged and the next target is still tried. The viewport then counts as
    // initialised, so code that needs a target has to check the target itself.
    EXPECT_TRUE(failing.initialize(800, 600));
    EXPECT_EQ(failing.calls,
              (std::vector<std::string>{"createDeferred", "createNodeIndex", "createSelection"}));
    EXPECT_TRUE(failing.getAllInitialized());
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{
                               L"Error --> ekViewport::initialize() Cannot Create Deferred Render Target",
                               L"Error --> ekViewport::initialize() Cannot Create Node Index Render Target",
                               L"Error --> ekViewport::initialize() Cannot Create Selection Render Target",
                           }));
}

TEST_F(ekViewportTest, UpdateViewportResizesTargetsOnlyWhenTheSizeOrTheScaleChanged)
{
    SlotViewport viewport(&m_state, L"Main", kAllTargets);
    // The viewport keeps this same camera through the whole test, so the pointer shows directly
    // what each update did to it.
    auto* camera = dynamic_cast<ekKeppaCamera*>(viewport.getCamera());
    ASSERT_NE(camera, nullptr);

    // Before initialize: false, and nothing is touched.
    EXPECT_FALSE(viewport.updateViewport(1024, 768));
    EXPECT_TRUE(viewport.calls.empty());
    EXPECT_EQ(viewport.getViewportWidth(), 0);
    EXPECT_EQ(camera->getCameraWidth(), 0);

    ASSERT_TRUE(viewport.initialize(800, 600));
    // This drops the create calls, so that what follows sees update calls only.
    viewport.calls.clear();

    // The same size: no target is touched, but the camera is sized and its matrices rebuilt.
    camera->setDistance(50.0);
    // The distance was changed directly on the camera, so its matrices are out of date. Returning
    // early because the size is unchanged would leave them that way and fail the comparison below.
    EXPECT_TRUE(viewport.updateViewport(800, 600));
    EXPECT_TRUE(viewport.calls.empty());
    // The reference camera gets the same distance and the same calls, but never belongs to a
    // viewport.
    ekKeppaCamera expected;
    expected.setDistance(50.0);
    sizeLikeUpdateViewport(expected, 800, 600);
    EXPECT_EQ(camera->getCameraWidth(), 800);
    EXPECT_EQ(camera->getCameraHeight(), 600);
    EXPECT_FALSE(isIdentity(camera->getProjectionMatrix()));
    EXPECT_TRUE(camera->getProjectionMatrix().equals(expected.getProjectionMatrix(), 1e-12));
    // Both transforms are wrapped in a QBProjection so that its equals, with a tolerance, can
    // compare them.
    EXPECT_TRUE(QBProjection(camera->getCameraTransform())
                    .equals(QBProjection(expected.getCameraTransform()), 1e-12));
    // The combined matrix is compared with 1e-9, a looser bound than the 1e-12 used for the two
    // matrices before it.
    EXPECT_TRUE(
        camera->getCameraModelViewProjectionMat().equals(expected.getCameraModelViewProjectionMat(), 1e-9));

    // A zero size changes nothing at all.
    for (const auto& [width, height] : {std::pair{0, 768}, std::pair{1024, 0}, std::pair{-1, 768}}) {
        // The valid halves, 1024 and 768, differ from the stored 800 and 600. Storing one
        // dimension before checking the other would therefore show up.
        EXPECT_FALSE(viewport.updateViewport(width, height));
        EXPECT_TRUE(viewport.calls.empty());
        EXPECT_EQ(viewport.getViewportWidth(), 800);
        EXPECT_EQ(viewport.getViewportHeight(), 600);
        EXPECT_EQ(camera->getCameraWidth(), 800);
    }

    // A new size: every target, in order, and the size is stored.
    const std::vector<std::string> allUpdates = {"updateDeferred", "updateNodeIndex", "updateSelection"};
    EXPECT_TRUE(viewport.updateViewport(1024, 768));
    EXPECT_EQ(viewport.calls, allUpdates);
    EXPECT_EQ(viewport.getViewportWidth(), 1024);
    EXPECT_EQ(viewport.getViewportHeight(), 768);
    EXPECT_EQ(camera->getCameraWidth(), 1024);
    viewport.calls.clear();

    // Only the height changes.
    EXPECT_TRUE(viewport.updateViewport(1024, 700));
    EXPECT_EQ(viewport.calls, allUpdates);
    viewport.calls.clear();

    // The same size with a new feedback scale; then the scale is in force and nothing happens.
    viewport.setFeedBackNodeImageScale(0.5f);
    // The scale went from its default of 0.75 to 0.5. The setter only stores it, and the targets
    // are resized at the next update; a resize from the setter as well would leave more than three
    // entries in calls.
    EXPECT_TRUE(viewport.updateViewport(1024, 700));
    EXPECT_EQ(viewport.calls, allUpdates);
    viewport.calls.clear();
    // A second update with nothing changed shows that the scale in force is remembered, and not
    // compared with the default each time.
    EXPECT_TRUE(viewport.updateViewport(1024, 700));
    EXPECT_TRUE(viewport.calls.empty());
}

TEST_F(ekViewportTest, UpdateViewportLogsEveryTargetItCouldNotResize)
{
    // The node index flag is left out, so that target must appear neither among the calls nor in
    // the log.
    SlotViewport viewport(&m_state, L"Main",
                          ekViewport::kDeferredTargetFlag | ekViewport::kSelectionTargetFlag);
    ASSERT_TRUE(viewport.initialize(800, 600));
    // The answer is switched only after initialize, so both creations succeed and only the resizes
    // fail.
    viewport.updateAnswer = false;
    LogCapture log;
    // As with initialize, a target that fails does not make the call fail. The log is the only
    // report of it.
    EXPECT_TRUE(viewport.updateViewport(640, 480));
    // updateSelection follows even though updateDeferred answered false, so one failure does not
    // stop the rest.
    EXPECT_EQ(viewport.calls, (std::vector<std::string>{"createDeferred", "createSelection", "updateDeferred",
                                                        "updateSelection"}));
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> ekViewport::updateViewport() Cannot Update Deferred Render Target",
                  L"Error --> ekViewport::updateViewport() Cannot Update Selection Render Target",
              }));
    // The new size is stored even though neither target accepted it.
    EXPECT_EQ(viewport.getViewportWidth(), 640);
}

TEST_F(ekViewportTest, OrthographicUpdateSetsTheCameraFromTheGivenExtentsAndTransform)
{
    SlotViewport viewport(&m_state, L"Main", kAllTargets);
    auto* camera = dynamic_cast<ekKeppaCamera*>(viewport.getCamera());
    ASSERT_NE(camera, nullptr);
    // The extents passed below describe a parallel view, so the camera is put in orthographic mode
    // first, and the reference camera further down likewise.
    camera->setOrtho(true);
    QBTransform worldToEye;
    worldToEye.setTranslation(QBVector3T<double>(1.0, -2.0, -30.0));

    // Both refusals must come before the camera is touched: its width is still 0 and its
    // projection still the identity afterwards.
    EXPECT_FALSE(viewport.updateViewport(0, 600, 40.0, 30.0, worldToEye));
    EXPECT_FALSE(viewport.updateViewport(800, 0, 40.0, 30.0, worldToEye));
    EXPECT_EQ(camera->getCameraWidth(), 0);
    EXPECT_TRUE(isIdentity(camera->getProjectionMatrix()));

    // Unlike the two-argument form it needs no initialize; before it there is no target to resize.
    EXPECT_TRUE(viewport.updateViewport(800, 600, 40.0, 30.0, worldToEye));
    EXPECT_TRUE(viewport.calls.empty());
    // The size is stored although initialize has not run.
    EXPECT_EQ(viewport.getViewportWidth(), 800);

    ekKeppaCamera expected;
    expected.setOrtho(true);
    expected.setSize(800, 600);
    // The extents 40 by 30 have the same 4:3 ratio as 800 by 600 pixels.
    expected.calcProjection(800, 600, 40.0, 30.0);
    // Here the view matrix is handed over ready-made and applied with applyAutoCam, where the
    // two-argument form computes it from the orbit camera's own settings and calls apply.
    expected.setModelViewMat(worldToEye);
    expected.applyAutoCam();
    EXPECT_EQ(camera->getCameraWidth(), 800);
    EXPECT_FALSE(isIdentity(camera->getProjectionMatrix()));
    EXPECT_TRUE(camera->getProjectionMatrix().equals(expected.getProjectionMatrix(), 1e-12));
    // The tolerance of 0.0 asks for the given transform itself. A matrix recomputed from orbit
    // parameters would not match it.
    EXPECT_TRUE(QBProjection(camera->getCameraTransform()).equals(QBProjection(worldToEye), 0.0));
    EXPECT_TRUE(
        camera->getCameraModelViewProjectionMat().equals(expected.getCameraModelViewProjectionMat(), 1e-9));

    // Once initialised, a new size resizes the targets as the two-argument form does.
    ASSERT_TRUE(viewport.initialize(800, 600));
    viewport.calls.clear();
    // The extents were halved from 40 by 30 to 20 by 15, but the pixel size is the same, so no
    // target is resized. Only the pixel size counts here, not the extents.
    EXPECT_TRUE(viewport.updateViewport(800, 600, 20.0, 15.0, worldToEye));
    EXPECT_TRUE(viewport.calls.empty());
    EXPECT_TRUE(viewport.updateViewport(400, 300, 20.0, 15.0, worldToEye));
    EXPECT_EQ(viewport.calls,
              (std::vector<std::string>{"updateDeferred", "updateNodeIndex", "updateSelection"}));
}

TEST_F(ekViewportTest, CameraForwardsAnswerTheOrbitCameraOrTheirFallbacks)
{
    SlotViewport viewport(&m_state, L"Main", 0);
    auto* camera = dynamic_cast<ekKeppaCamera*>(viewport.getCamera());
    ASSERT_NE(camera, nullptr);

    EXPECT_DOUBLE_EQ(viewport.getCameraNearPlane(), camera->getCameraNearPlane());
    // The setter answers true for a change, then false for the same value and false for a negative
    // one. False therefore does not by itself mean that the value is invalid.
    EXPECT_TRUE(viewport.setCameraNearPlane(0.5));
    EXPECT_FALSE(viewport.setCameraNearPlane(0.5));
    EXPECT_FALSE(viewport.setCameraNearPlane(-1.0));
    EXPECT_DOUBLE_EQ(camera->getCameraNearPlane(), 0.5);
    EXPECT_DOUBLE_EQ(viewport.getCameraNearPlane(), 0.5);
    EXPECT_TRUE(viewport.setCameraFarPlane(250.0));
    EXPECT_DOUBLE_EQ(viewport.getCameraFarPlane(), 250.0);
    EXPECT_TRUE(viewport.setCameraFieldOfView(30.0));
    // 120 is refused and the earlier 30 stays in force, as the next line checks.
    EXPECT_FALSE(viewport.setCameraFieldOfView(120.0));
    EXPECT_DOUBLE_EQ(viewport.getCameraFieldOfView(), 30.0);
    EXPECT_FALSE(viewport.isCameraOrtho());
    camera->setOrtho(true);
    EXPECT_TRUE(viewport.isCameraOrtho());
    EXPECT_EQ(viewport.getUpAxis(), 1);
    EXPECT_TRUE(viewport.setUpAxis(3));
    // A refused axis leaves the previous one in place, so both the viewport and the camera still
    // report 3.
    EXPECT_FALSE(viewport.setUpAxis(9));
    EXPECT_EQ(viewport.getUpAxis(), 3);
    EXPECT_EQ(camera->getUpAxis(), 3);
    EXPECT_FALSE(viewport.getLock());
    EXPECT_TRUE(viewport.setLock(true));
    EXPECT_TRUE(viewport.getLock());
    EXPECT_TRUE(camera->getLock());

    // From here on the variable camera points to a deleted object, so the checks below go only
    // through the viewport.
    viewport.replaceCameraWithPlainCamera();
    // Without an orbit camera the getters fall back to 0.0 or false and the setters answer false.
    EXPECT_DOUBLE_EQ(viewport.getCameraNearPlane(), 0.0);
    EXPECT_FALSE(viewport.setCameraNearPlane(0.25));
    EXPECT_DOUBLE_EQ(viewport.getCameraFarPlane(), 0.0);
    EXPECT_FALSE(viewport.setCameraFarPlane(500.0));
    EXPECT_DOUBLE_EQ(viewport.getCameraFieldOfView(), 0.0);
    EXPECT_FALSE(viewport.setCameraFieldOfView(30.0));
    EXPECT_FALSE(viewport.isCameraOrtho());
    // The fallback here is -1, unlike the zero returned for the planes and the field of view.
    EXPECT_EQ(viewport.getUpAxis(), -1);
    EXPECT_FALSE(viewport.setUpAxis(2));
    EXPECT_FALSE(viewport.setLock(true));
    EXPECT_FALSE(viewport.getLock());

    // A plain camera is not an orbit camera: updateViewport leaves it alone, and the node-index
    // pass, which rebuilds the orbit camera's matrices, refuses.
    ASSERT_TRUE(viewport.initialize(800, 600));
    EXPECT_TRUE(viewport.updateViewport(640, 480));
    // The viewport took the size 640 by 480, but the plain camera was never sized, so its width is
    // still 0.
    EXPECT_EQ(viewport.getCamera()->getCameraWidth(), 0);
    EXPECT_FALSE(viewport.beginNodeIndexUsage());
}

TEST_F(ekViewportTest, WithoutTargetFlagsEveryBeginAndEndAnswersFalse)
{
    // With a renderer present, the missing target flags are the only reason left for the
    // operations to refuse.
    installRecordingRenderer();
    ekViewport viewport(&m_state, L"Main", 0);
    EXPECT_TRUE(viewport.initialize(800, 600));
    EXPECT_TRUE(viewport.getAllInitialized());
    for (const auto& [name, operation] : passOperations()) {
        EXPECT_FALSE(operation(viewport)) << name;
    }
    EXPECT_EQ(viewport.getDeferredRenderTarget(), nullptr);
    EXPECT_EQ(viewport.getNodeIndexRenderTarget(), nullptr);
    EXPECT_EQ(viewport.getSelectionRenderTarget(), nullptr);
    EXPECT_TRUE(m_renderer->calls().empty());
}

TEST_F(ekViewportTest, ADeferredTargetTheRendererCouldNotMakeLeavesItsPassesFalse)
{
    // The recording renderer's factory answers null, as a renderer whose framebuffer failed does.
    installRecordingRenderer();
    LogCapture log;
    // This is a plain ekViewport, so its real create slot runs and asks the renderer for the
    // target.
    ekViewport viewport(&m_state, L"Main", ekViewport::kDeferredTargetFlag);
    EXPECT_TRUE(viewport.initialize(800, 600));
    EXPECT_EQ(log.texts(), std::vector<std::wstring>{
                               L"Error --> ekViewport::initialize() Cannot Create Deferred Render Target"});
    // The renderer is asked exactly once; a null answer is not followed by another attempt.
    EXPECT_EQ(m_renderer->names(), std::vector<std::string>{"createRenderTarget"});
    EXPECT_EQ(viewport.getDeferredRenderTarget(), nullptr);

    // The creation request is dropped, so the check further down sees only calls made by the
    // passes and helpers.
    m_renderer->clearCalls();
    for (const auto& [name, operation] : passOperations()) {
        EXPECT_FALSE(operation(viewport)) << name;
    }
    // The position starts with non-zero values because a failed pick has to overwrite it with
    // zeros. Starting from zero could not show that.
    QBVector3T<double> position(7.0, 8.0, 9.0);
    EXPECT_FALSE(viewport.getWorldCoordFromPick(10, 10, position, 1));
    EXPECT_EQ(position, QBVector3T<double>(0.0, 0.0, 0.0));
    // These three return nothing, so the test can only check that they come back without a target
    // and reach no renderer function.
    viewport.clearPositionRT();
    viewport._debugSetDiffuseRT();
    viewport._debugDumpDiffuseRT();
    EXPECT_TRUE(m_renderer->calls().empty());

    // A resize of the missing target is a failure too, logged rather than dereferenced.
    log.clear();
    // Two messages are expected for one failure: the update slot logs the missing target, then
    // updateViewport logs that the slot answered false.
    EXPECT_TRUE(viewport.updateViewport(640, 480));
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> ekViewport::updateDeferredRenderTarget() Cannot Resize Render Target",
                  L"Error --> ekViewport::updateViewport() Cannot Update Deferred Render Target",
              }));
}

TEST_F(ekViewportTest, WithoutARendererNoTargetIsMadeAndNoPassRuns)
{
    LogCapture log;
    ekViewport viewport(&m_state, L"Main", kAllTargets);
    EXPECT_TRUE(viewport.initialize(800, 600));
    // Counting single messages, rather than comparing the whole log, leaves room for further
    // messages from the create slots.
    EXPECT_EQ(log.count(L"Error --> ekViewport::initialize() Cannot Create Deferred Render Target"), 1u);
    EXPECT_EQ(log.count(L"Error --> ekViewport::initialize() Cannot Create Node Index Render Target"), 1u);
    EXPECT_EQ(log.count(L"Error --> ekViewport::initialize() Cannot Create Selection Render Target"), 1u);
    EXPECT_EQ(viewport.getDeferredRenderTarget(), nullptr);
    EXPECT_EQ(viewport.getNodeIndexRenderTarget(), nullptr);
    EXPECT_EQ(viewport.getSelectionRenderTarget(), nullptr);
    for (const auto& [name, operation] : passOperations()) {
        EXPECT_FALSE(operation(viewport)) << name;
    }
    QBVector3T<double> position;
    EXPECT_FALSE(viewport.getWorldCoordFromPick(1, 1, position, 5));
}

TEST_F(ekViewportTest, UnLoadZeroesEveryByteOfBothFeedbackImages)
{
    ekViewport viewport(&m_state, L"Main", 0);
    // 8 and 4 bytes per pixel; odd sizes, and the selection image with mip levels and two slices,
    // so a count of width x height (or twice it) bytes would leave bytes behind.
    struct Filled {
        ekImage* image;
        int format, width, height, mipCount, slices;
        // The expected byte count over all mip levels and slices, used to check the layout, to
        // fill the buffer and to compare afterwards.
        int bytes;
    };
    const Filled images[] = {
        // 7 x 5 pixels of 8 bytes.
        {&viewport.getNodeIndexFeedBackImage(), 8, 7, 5, 1, 1, 280},
        // (8 x 4 + 4 x 2) pixels of 4 bytes, twice.
        {&viewport.getSelectionFeedBackImage(), 4, 8, 4, 2, 2, 320},
    };
    for (const Filled& f : images) {
        // The image keeps ownership of the buffer; the pointer is used only to fill it.
        unsigned char* pixels = f.image->create(f.format, f.width, f.height, 1, f.mipCount, f.slices);
        ASSERT_NE(pixels, nullptr);
        // This must stop the test before the fill, which writes f.bytes bytes and would run past a
        // smaller buffer. For the second image one slice is 40 pixels of 4 bytes, or 160, and two
        // slices make 320.
        ASSERT_EQ(f.image->getMipMappedSize(0, f.mipCount) * f.slices, f.bytes);
        // A non-zero pattern makes any byte that unLoad misses visible. Clearing only width x
        // height bytes would leave 245 of the first image's 280 bytes at 0xAB.
        std::fill_n(pixels, f.bytes, static_cast<unsigned char>(0xAB));
    }

    viewport.unLoad();

    for (const Filled& f : images) {
        const unsigned char* pixels = f.image->getPixels();
        const std::vector<unsigned char> bytes(pixels, pixels + f.bytes);
        EXPECT_EQ(bytes, std::vector<unsigned char>(static_cast<std::size_t>(f.bytes), 0))
            << "format " << f.format;
        // The images keep their size and format.
        EXPECT_EQ(f.image->getWidth(), f.width);
        EXPECT_EQ(f.image->getFormat(), f.format);
    }

    // Images without pixels are left as they are.
    ekViewport empty(&m_state, L"Empty", 0);
    // Both images have a null pixel pointer here, so unLoad must skip them and not write through
    // it.
    empty.unLoad();
    EXPECT_EQ(empty.getNodeIndexFeedBackImage().getPixels(), nullptr);
}

TEST(ekViewportConcurrencyTest, TheLoaderThreadReadsDisplayTypeAndShowSegmentWhileTheHostWrites)
{
    // With a null engine state, the display type setter has no world flag to write, so the two
    // threads share only the viewport and the atomics below.
    ekViewport viewport(nullptr, L"Main", 0);
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::atomic<bool> reading{false};
    // Only the loader thread touches this counter, so it does not need to be atomic.
    long long segmentReads = 0;
    std::thread loader([&] {
        while (!done.load()) {
            reading = true;
            const int type = viewport.getPointCloudDisplayType();
            // Only values the host wrote; the thread sanitizer lane checks that neither read races.
            if (type != 2 && type != 5) {
                ++unexpected;
            }
            segmentReads += viewport.testGetShowSegment() ? 1 : 0;
        }
    });
    // The writes overlap the reads.
    while (!reading.load()) {
        std::this_thread::yield();
    }
    // The last round has i = 19999, which is odd, so the display type ends at 2. 19999 % 3 is 1,
    // so show segment ends as false. The checks at the end depend on this loop count.
    for (int i = 0; i < 20000; ++i) {
        viewport.setPointCloudDisplayType(i % 2 == 0 ? 5 : 2);
        viewport.testSetShowSegment(i % 3 == 0);
    }
    // The loader loops until it sees this flag, so it must be set before the join, which would
    // otherwise never return.
    done = true;
    loader.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(viewport.getPointCloudDisplayType(), 2);
    EXPECT_FALSE(viewport.testGetShowSegment());
}

} // namespace
} // namespace tessaline::test
