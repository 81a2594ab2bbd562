// The viewport's render targets on the headless context: their sizes, textures, formats,
// samplers and attachments; the node-index clamp and shrink; the renderer calls of every begin
// and end operation with the framebuffer bound at each, and the GL state they leave; the feedback
// read-backs and their zeroing; picking and the debug forwards; targets that cannot be made.
// Textures and bindings are read back with plain GL calls.

#include "render/RendererTestSupport.h"
#include "render/TextureTestSupport.h"
#include "render/gl/GL.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekImage.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBProjection.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

// Asks for all three render targets, so a test can check that a pass touches its own target while
// the others exist as well.
constexpr int kAllTargets =
    ekViewport::kDeferredTargetFlag | ekViewport::kNodeIndexTargetFlag | ekViewport::kSelectionTargetFlag;

// The OpenGL renderer, recording the state calls a pass makes (with the draw framebuffer bound
// when each came) before it carries them out.
class StateRecordingRenderer : public ekHardwareRendererOGL {
public:
    // One record shape serves all four calls. Only the fields of the call in `name` are filled in
    // and the rest keep their defaults, so read `name` before anything else.
    struct Call {
        std::string name;
        // The draw framebuffer bound when the call arrived; it shows whether a pass switched
        // targets before or after the call.
        GLuint framebuffer = 0;
        // setMatrix.
        QBProjection matrix;
        // 0 came with the projection matrix and 1 with the camera transform in the passes tested
        // here; -1 stays in records of other calls.
        int kind = -1;
        // clear.
        bool clearColour = false;
        bool clearDepth = false;
        bool clearStencil = false;
        QBVector4T<float> colour;
        float depth = 0.0f;
        unsigned int stencil = 0;
        // setViewportParameters.
        int viewport[4] = {0, 0, 0, 0};
        // setDepthState.
        ekDepthState depthState;
    };

    using ekHardwareRendererOGL::ekHardwareRendererOGL;

    // In order of arrival. It grows until a test clears it, so clear it between a begin and an end
    // to see the calls of the end alone.
    std::vector<Call> calls;

    // Records first and forwards afterwards, like the other overrides. Without the forward the GL
    // state that the tests read back would never change, and the list alone would not prove that
    // the pass took effect.
    void setMatrix(const QBProjection& matrix, int kind) override
    {
        Call call = named("setMatrix");
        call.matrix = matrix;
        call.kind = kind;
        calls.push_back(call);
        ekHardwareRendererOGL::setMatrix(matrix, kind);
    }
    void clear(bool clearColour, bool clearDepth, bool clearStencil, const QBVector4T<float>& colour,
               float depth, unsigned int stencil) override
    {
        Call call = named("clear");
        call.clearColour = clearColour;
        call.clearDepth = clearDepth;
        call.clearStencil = clearStencil;
        call.colour = colour;
        call.depth = depth;
        call.stencil = stencil;
        calls.push_back(call);
        ekHardwareRendererOGL::clear(clearColour, clearDepth, clearStencil, colour, depth, stencil);
    }
    void setViewportParameters(int x, int y, int width, int height) override
    {
        Call call = named("setViewportParameters");
        call.viewport[0] = x;
        call.viewport[1] = y;
        call.viewport[2] = width;
        call.viewport[3] = height;
        calls.push_back(call);
        ekHardwareRendererOGL::setViewportParameters(x, y, width, height);
    }
    void setDepthState(const ekDepthState& state) override
    {
        Call call = named("setDepthState");
        call.depthState = state;
        calls.push_back(call);
        ekHardwareRendererOGL::setDepthState(state);
    }

private:
    // Starts a record with the binding GL reports at this moment. It has to run before the base
    // class call, so that the record shows the state the caller had set up.
    static Call named(const char* name)
    {
        Call call;
        call.name = name;
        call.framebuffer = static_cast<GLuint>(integerState(GL_DRAW_FRAMEBUFFER_BINDING));
        return call;
    }
};

// One texture a target must hold, at slot `slot`.
struct ExpectedTexture {
    const wchar_t* name;
    int usage;
    // The code the texture reports and the GL storage behind it.
    int reportedCode;
    GLint internalFormat;
    GLint magFilter;
    // GL_DEPTH_STENCIL_ATTACHMENT for the depth-stencil texture, else the colour attachment.
    GLenum attachment;
};

// The order is the slot order: expectTarget compares entry i with getTexture(i). Names are
// compared in full, so the space at the end of the third one counts.
const std::vector<ExpectedTexture> kDeferredLayout = {
    {L"DiffuseTexture", 1, 4, GL_RGBA8, GL_LINEAR, GL_COLOR_ATTACHMENT0},
    {L"NormalTexture", 2, 46, GL_RGB10_A2, GL_LINEAR, GL_COLOR_ATTACHMENT1},
    {L"MaterialTexture ", 4, 24, GL_RGBA32F, GL_LINEAR, GL_COLOR_ATTACHMENT2},
    {L"DepthStencilTexture", 0, 49, GL_DEPTH24_STENCIL8, GL_LINEAR, GL_DEPTH_STENCIL_ATTACHMENT},
};
// Sixteen bits per channel, against eight in the selection layout; the feedback test relies on
// this when it expects two bytes per channel. Magnification is GL_NEAREST here and GL_LINEAR in
// the deferred layout.
const std::vector<ExpectedTexture> kNodeIndexLayout = {
    {L"VoxelFeedBackTexture", 1, 8, GL_RGBA16, GL_NEAREST, GL_COLOR_ATTACHMENT0},
    {L"DepthStencilTexture", 0, 49, GL_DEPTH24_STENCIL8, GL_NEAREST, GL_DEPTH_STENCIL_ATTACHMENT},
};
const std::vector<ExpectedTexture> kSelectionLayout = {
    {L"SelectionFeedBackTexture", 1, 4, GL_RGBA8, GL_NEAREST, GL_COLOR_ATTACHMENT0},
    {L"DepthStencilTexture", 0, 49, GL_DEPTH24_STENCIL8, GL_NEAREST, GL_DEPTH_STENCIL_ATTACHMENT},
};

// Reads one sampler parameter of a texture. The attribute push and pop put the caller's texture
// binding back, so a check does not alter the state that later checks look at. The value starts at
// -1, which remains if GL rejects the query.
GLint textureParameter(GLuint id, GLenum name)
{
    glPushAttrib(GL_TEXTURE_BIT);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glPopAttrib();
    return value;
}

// The attached object at an attachment of the bound framebuffer.
GLint attachedName(GLenum attachment)
{
    // Stays -1 if the query fails, which cannot be mistaken for 0, the name of an empty
    // attachment.
    GLint value = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &value);
    return value;
}

// The target's size, textures (name, usage, code, storage, sampler), attachments and
// completeness.
void expectTarget(ekRenderTarget* target, const std::wstring& name, int width, int height,
                  const std::vector<ExpectedTexture>& layout)
{
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // its next statement.
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getRenderTextureName(), name);
    EXPECT_EQ(target->getWidth(), width);
    EXPECT_EQ(target->getHeight(), height);
    EXPECT_FALSE(target->isManaged());
    ASSERT_EQ(target->getNumTextures(), static_cast<int>(layout.size()));

    // The completeness check and the attachment queries below act on the bound framebuffer, so the
    // target stays bound until the loop is done.
    target->bind();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const ExpectedTexture& expected = layout[i];
        ekHardwareTexture* texture = target->getTexture(static_cast<int>(i));
        ASSERT_NE(texture, nullptr);
        const GLuint id = texture->getTextureId();
        // Narrows the wide name one character at a time, which is enough for the plain ASCII names
        // in the layouts. The trace then tells which texture a failure belongs to.
        SCOPED_TRACE(std::string(expected.name, expected.name + std::wcslen(expected.name)));
        EXPECT_EQ(texture->getTextureName(), expected.name);
        EXPECT_EQ(texture->getTextureUsage(), expected.usage);
        EXPECT_EQ(texture->getTextureFormat(), expected.reportedCode);
        // Asks GL itself for the storage and size of level 0. The code checked above is only what
        // the texture object says about itself, and the two could differ.
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, id, GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT),
                  expected.internalFormat);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, id, GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), width);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, id, GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), height);
        EXPECT_EQ(textureParameter(id, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_EQ(textureParameter(id, GL_TEXTURE_MAG_FILTER), expected.magFilter);
        EXPECT_EQ(textureParameter(id, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(textureParameter(id, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        // A combined depth-stencil texture fills two attachment points, so the same id must be
        // found at both. A colour texture is looked up at its single point.
        if (expected.attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
            EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), static_cast<GLint>(id));
            EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), static_cast<GLint>(id));
        } else {
            EXPECT_EQ(attachedName(expected.attachment), static_cast<GLint>(id));
        }
    }
    target->unbind();
}

// The tight tolerance suits matrices that were handed over as doubles. Values read back from the
// GL stacks are compared with 1e-5 or 1e-4 instead, since GL may hold them in single precision.
bool matricesNear(const QBProjection& a, const QBProjection& b)
{
    return a.equals(b, 1e-9);
}

// The 4 x 4 matrix GL holds on a stack, as doubles.
QBProjection glMatrix(GLenum name)
{
    // GL returns its matrices column by column, hence the conversion with fromColumnMajor rather
    // than a plain copy.
    double columnMajor[16] = {};
    glGetDoublev(name, columnMajor);
    QBProjection matrix;
    matrix.fromColumnMajor(columnMajor);
    return matrix;
}

class ekViewportGLTest : public GLTest {
protected:
    // Builds the world a viewport needs: a bound outer framebuffer, an engine state, and the
    // recording renderer installed in that state. No viewport is made yet, so each test can choose
    // its flags.
    void SetUp() override
    {
        GLTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the GL calls below would run although the base set-up had failed.
        if (HasFatalFailure()) {
            return;
        }
        // Plays the caller's framebuffer. Because it is not framebuffer 0, a pass that went back
        // to the default framebuffer instead of the previous one would be noticed.
        m_outer = std::make_unique<GLOffscreenTarget>(16, 16);
        ASSERT_TRUE(m_outer->complete());
        m_outer->bind();
        m_state = std::make_unique<TestEngineState>();
        // The raw pointer is kept so that tests can read the recorded calls; it is valid only as
        // long as m_state lives.
        m_renderer = new StateRecordingRenderer(nullptr, sharedRenderContext());
        m_state->installRenderer(m_renderer);
    }

    void TearDown() override
    {
        // Targets and renderer go while the context is current.
        m_viewport.reset();
        // Comes after the viewport, which was constructed with a pointer to this state.
        m_state.reset();
        // Null when SetUp returned early, since TearDown runs even after a fatal failure there.
        if (m_outer != nullptr) {
            m_outer->unbind();
            m_outer.reset();
        }
        GLTest::TearDown();
    }

    // Makes the test's viewport without initialising it. The new one is built before the
    // assignment destroys the old one, so tests that loop reset m_viewport first. The returned
    // reference lasts until the next call or TearDown.
    ekViewport& makeViewport(int flags)
    {
        m_viewport = std::make_unique<ekViewport>(m_state.get(), L"Main View", flags);
        return *m_viewport;
    }

    // Call this only after makeViewport, and with a viewport whose camera is an ekKeppaCamera.
    ekKeppaCamera& camera() { return *dynamic_cast<ekKeppaCamera*>(m_viewport->getCamera()); }

    // Finds a target's framebuffer id by binding it and asking GL what is bound. Passes are
    // compared by this id, so tests fetch it before the begin they examine.
    static GLuint framebufferOf(ekRenderTarget* target)
    {
        target->bind();
        const auto framebuffer = static_cast<GLuint>(integerState(GL_FRAMEBUFFER_BINDING));
        target->unbind();
        return framebuffer;
    }

    // Names the framebuffers of the viewport's targets for describedCalls. Called outside passes:
    // finding a target's framebuffer binds and unbinds it, which would change what the pass's
    // end restores.
    void nameFramebuffers()
    {
        // Assigning the whole map drops the names of an earlier viewport, whose framebuffer ids GL
        // may hand out again. Targets left out by the flags are null and get no name.
        m_roles = {{m_outer->framebuffer(), "outer"}};
        if (m_viewport->getDeferredRenderTarget() != nullptr) {
            m_roles[framebufferOf(m_viewport->getDeferredRenderTarget())] = "deferred";
        }
        if (m_viewport->getNodeIndexRenderTarget() != nullptr) {
            m_roles[framebufferOf(m_viewport->getNodeIndexRenderTarget())] = "node index";
        }
        if (m_viewport->getSelectionRenderTarget() != nullptr) {
            m_roles[framebufferOf(m_viewport->getSelectionRenderTarget())] = "selection";
        }
    }

    // The recorded calls as text: the call, its plain arguments and which framebuffer was bound.
    std::vector<std::string> describedCalls() const
    {
        // Turns each record into one line, so that a whole pass can be compared as a list and a
        // failure shows order, arguments and target together. Clearing everything to zero with
        // depth 1 on the deferred target reads "clear(111, 0 0 0 0, 1, 0) on deferred".
        std::vector<std::string> described;
        for (const StateRecordingRenderer::Call& call : m_renderer->calls) {
            std::ostringstream text;
            // Keeps the global locale from adding digit grouping or a decimal comma, which would
            // break the comparison with fixed strings.
            text.imbue(std::locale::classic());
            text << call.name << "(";
            if (call.name == "setMatrix") {
                // Only the kind is printed. The matrix has to be compared separately, with a
                // tolerance, through the record itself.
                text << call.kind;
            } else if (call.name == "clear") {
                // The three flags print as 1 or 0 without separators, so 111 means colour, depth
                // and stencil.
                text << call.clearColour << call.clearDepth << call.clearStencil << ", " << call.colour.x
                     << " " << call.colour.y << " " << call.colour.z << " " << call.colour.w << ", "
                     << call.depth << ", " << call.stencil;
            } else if (call.name == "setViewportParameters") {
                text << call.viewport[0] << " " << call.viewport[1] << " " << call.viewport[2] << " "
                     << call.viewport[3];
            } else if (call.name == "setDepthState") {
                // The depth function appears as its number, which is why the expected strings are
                // built with std::to_string(GL_LEQUAL).
                text << call.depthState.depthFunction << " " << call.depthState.depthTestEnabled << " "
                     << call.depthState.depthWriteEnabled;
            }
            // A framebuffer without a name is printed by number, so a call on an unexpected target
            // still shows up in the comparison.
            const auto role = m_roles.find(call.framebuffer);
            text << ") on "
                 << (role != m_roles.end() ? role->second
                                           : "framebuffer " + std::to_string(call.framebuffer));
            described.push_back(text.str());
        }
        return described;
    }

    std::unique_ptr<GLOffscreenTarget> m_outer;
    std::unique_ptr<TestEngineState> m_state;
    // Owned by m_state.
    StateRecordingRenderer* m_renderer = nullptr;
    std::unique_ptr<ekViewport> m_viewport;
    // Framebuffer id to the word used in describedCalls; empty until nameFramebuffers runs.
    std::map<GLuint, std::string> m_roles;
};

// Covers creation alone: the three targets at a plain window size, the feedback images' formats,
// and the absence of side effects on the log, the framebuffer binding and the renderer.
TEST_F(ekViewportGLTest, AllThreeFlagsMakeCompleteTargetsWithTheirTexturesFormatsAndSamplers)
{
    // Must exist before initialize, or messages from making the targets would be missed.
    LogCapture log;
    ekViewport& viewport = makeViewport(kAllTargets);
    ASSERT_TRUE(viewport.initialize(800, 600));
    // The streamed text is evaluated only when the expectation fails, that is when there is at
    // least one message, so index 0 exists whenever it is read.
    EXPECT_TRUE(log.texts().empty()) << "first: "
                                     << std::string(log.texts()[0].begin(), log.texts()[0].end());

    expectTarget(viewport.getDeferredRenderTarget(), L"Main View", 800, 600, kDeferredLayout);
    // The node-index target takes the default scale of 0.75: 800 becomes 600 and 600 becomes 450.
    // The other two targets have the full window size.
    expectTarget(viewport.getNodeIndexRenderTarget(), L"VoxelFeedBackRenderTarget", 600, 450,
                 kNodeIndexLayout);
    expectTarget(viewport.getSelectionRenderTarget(), L"SelectionRenderTarget", 800, 600, kSelectionLayout);
    // Both images carry the same code as the first texture of their target, 8 and 4, which is the
    // texture read back into them.
    EXPECT_EQ(viewport.getNodeIndexFeedBackImage().getFormat(), 8);
    EXPECT_EQ(viewport.getSelectionFeedBackImage().getFormat(), 4);

    // The viewport owns its targets: the renderer registered none.
    EXPECT_EQ(m_renderer->renderTargetSize(), 0);
    // Creation leaves the caller's framebuffer bound, and makes no state call.
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_FRAMEBUFFER_BINDING)), m_outer->framebuffer());
    EXPECT_TRUE(m_renderer->calls.empty());
}

// Creation and resizing size the node-index target by different rules. Creation scales and clamps
// to 1920 x 1080, so a width of 1920 is accepted there; a resize goes on shrinking until the width
// is at most 640.
TEST_F(ekViewportGLTest, NodeIndexTargetIsClampedWhenMadeAndShrunkWhenResized)
{
    struct Case {
        int flags;
        int width, height;
        // Applied after initialize, so it affects only the resize; the creation sizes in the table
        // come from the default 0.75. In the second row 3840 x 0.5 gives the 1920 from which the
        // shrinking starts.
        float newScale;
        int newWidth, newHeight;
        // The node-index target after initialize, then after updateViewport(newWidth, newHeight).
        int made[2];
        // The first and third rows end at the same 624 x 468 although they were created at
        // different sizes: the result follows from the new window and scale, not from the old
        // target.
        int resized[2];
    };
    const Case cases[] = {
        // 0.75 of the window.
        {kAllTargets, 800, 600, 0.75f, 1024, 768, {600, 450}, {624, 468}},
        // 2880 x 1620 clamped to 1920 x 1080; at scale 0.5 that is 1920 x 1080 again, shrunk by
        // 0.95 (truncating) 23 times to 615 x 342.
        {ekViewport::kNodeIndexTargetFlag, 3840, 2160, 0.5f, 3840, 2160, {1920, 1080}, {615, 342}},
        // 768 x 576 shrinks through 729 x 547, 692 x 519, 657 x 493 to 624 x 468.
        {ekViewport::kNodeIndexTargetFlag, 640, 480, 0.75f, 1024, 768, {480, 360}, {624, 468}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ekViewport& viewport = makeViewport(c.flags);
        ASSERT_TRUE(viewport.initialize(c.width, c.height));
        expectTarget(viewport.getNodeIndexRenderTarget(), L"VoxelFeedBackRenderTarget", c.made[0], c.made[1],
                     kNodeIndexLayout);

        viewport.setFeedBackNodeImageScale(c.newScale);
        // Created after initialize, so the log holds messages of the resize alone.
        LogCapture log;
        ASSERT_TRUE(viewport.updateViewport(c.newWidth, c.newHeight));
        EXPECT_TRUE(log.texts().empty());
        expectTarget(viewport.getNodeIndexRenderTarget(), L"VoxelFeedBackRenderTarget", c.resized[0],
                     c.resized[1], kNodeIndexLayout);
        // The limit that ends the shrinking. In the first row 657 is still too wide, and one more
        // step, 657 x 0.95 truncated, gives 624.
        EXPECT_LE(viewport.getNodeIndexRenderTarget()->getWidth(), 640);
        // Only the first row asks for these targets. They follow the window exactly, 1024 x 768,
        // with neither scale nor shrinking.
        if ((c.flags & ekViewport::kDeferredTargetFlag) != 0) {
            expectTarget(viewport.getDeferredRenderTarget(), L"Main View", c.newWidth, c.newHeight,
                         kDeferredLayout);
            expectTarget(viewport.getSelectionRenderTarget(), L"SelectionRenderTarget", c.newWidth,
                         c.newHeight, kSelectionLayout);
        }
        // Destroys the targets before the next row builds its own.
        m_viewport.reset();
    }
}

// A resize that fails must not cost the viewport its working target: the old size, textures and
// attachments stay, and the pass still runs.
TEST_F(ekViewportGLTest, ARefusedResizeIsLoggedAndLeavesTheTargetAsItWas)
{
    ekViewport& viewport = makeViewport(ekViewport::kNodeIndexTargetFlag);
    ASSERT_TRUE(viewport.initialize(800, 600));
    // A scale of 0 asks for a 0 x 0 target, which the target refuses without touching itself.
    viewport.setFeedBackNodeImageScale(0.0f);
    LogCapture log;
    // The result is true although the node-index target was not resized, so a caller learns of the
    // refusal from the log and not from this value.
    EXPECT_TRUE(viewport.updateViewport(800, 600));
    // One refusal yields three messages, from the innermost call outwards: the target, the step
    // for this target, and the update as a whole.
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> ekRenderTargetOGL::resize(): expected a size of at least 1 x 1, got 0 x 0",
                  L"Error --> ekViewport::updateNodeIndexRenderTarget() Cannot Resize Render Target",
                  L"Error --> ekViewport::updateViewport() Cannot Update Node Index Render Target",
              }));
    // Still 600 x 450, the size made from 800 x 600 at the default scale before the scale was set
    // to 0.
    expectTarget(viewport.getNodeIndexRenderTarget(), L"VoxelFeedBackRenderTarget", 600, 450,
                 kNodeIndexLayout);
    EXPECT_TRUE(viewport.beginNodeIndexUsage());
    EXPECT_TRUE(viewport.endNodeIndexUsage());
}

// The opposite of the refused resize: here the target itself is changed by the failure, so its
// pass must stay off from then on, even after a later resize that reports nothing wrong.
TEST_F(ekViewportGLTest, ATargetThatLostATextureInAResizeIsNotUsedAgain)
{
    ekViewport& viewport = makeViewport(ekViewport::kDeferredTargetFlag);
    ASSERT_TRUE(viewport.initialize(64, 48));
    // Shows that the pass works beforehand, so the false results further down come from the failed
    // resize.
    ASSERT_TRUE(viewport.beginDeferredUsage());
    ASSERT_TRUE(viewport.endDeferredUsage());
    // A usage the target has no storage for: the resize cannot attach the normal texture again
    // and destroys it.
    viewport.getDeferredRenderTarget()->getTexture(1)->setTextureUsage(3);

    LogCapture log;
    // As with a refused resize, the update returns true and the failure appears in the log.
    EXPECT_TRUE(viewport.updateViewport(32, 24));
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> ekViewport::updateDeferredRenderTarget() Cannot Resize Render Target",
                  L"Error --> ekViewport::updateViewport() Cannot Update Deferred Render Target",
              }));
    // Drops the calls of the successful pass above, so the empty list checked at the end covers
    // the refused attempts alone.
    m_renderer->calls.clear();
    EXPECT_FALSE(viewport.beginDeferredUsage());
    EXPECT_FALSE(viewport.endDeferredUsage());

    // A later resize attaches the textures that are left, three of four: still not used.
    EXPECT_TRUE(viewport.updateViewport(40, 30));
    // The normal texture is gone for good; a resize works on the textures that remain and does not
    // make the lost one again.
    EXPECT_EQ(viewport.getDeferredRenderTarget()->getNumTextures(), 3);
    EXPECT_FALSE(viewport.beginDeferredUsage());
    EXPECT_TRUE(m_renderer->calls.empty());
    // The refused begins must not leave the incomplete target bound.
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_FRAMEBUFFER_BINDING)), m_outer->framebuffer());
}

// Follows one deferred pass from begin to end, checking the renderer calls in order and then the
// GL state they leave. It repeats the pass with clearing turned off to show that only the clear
// drops out.
TEST_F(ekViewportGLTest, DeferredPassLoadsTheCameraClearsAndRestoresTheSavedViewport)
{
    ekViewport& viewport = makeViewport(kAllTargets);
    ASSERT_TRUE(viewport.initialize(800, 600));
    ASSERT_TRUE(viewport.updateViewport(800, 600));
    nameFramebuffers();
    // The end restores the camera's size as it was at the begin, whatever the window says.
    camera().setCameraWidth(320);
    camera().setCameraHeight(240);
    // Fetched before the begin, because framebufferOf binds and unbinds the target.
    const GLuint deferred = framebufferOf(viewport.getDeferredRenderTarget());
    const GLuint diffuse = viewport.getDeferredRenderTarget()->getTexture(0)->getTextureId();
    // 800 x 600 pixels of four bytes, 1,920,000 in all. Filling the texture with white first makes
    // the clear visible, as zeros found in an untouched texture would prove nothing.
    const std::vector<unsigned char> white(800 * 600 * 4, 255);
    writeTexture2D(diffuse, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, white.data());

    ASSERT_TRUE(viewport.beginDeferredUsage());
    const std::string lessEqual = std::to_string(GL_LEQUAL);
    EXPECT_EQ(describedCalls(), (std::vector<std::string>{
                                    "setMatrix(0) on deferred",
                                    "setMatrix(1) on deferred",
                                    "clear(111, 0 0 0 0, 1, 0) on deferred",
                                    "setViewportParameters(0 0 800 600) on deferred",
                                    "setDepthState(" + lessEqual + " 1 1) on deferred",
                                }));
    // Stops here if calls are missing, since the next lines index into the list.
    ASSERT_EQ(m_renderer->calls.size(), 5u);
    // Call 0 must carry the camera's projection and call 1 its transform, the order in which the
    // list above shows kinds 0 and 1.
    EXPECT_TRUE(matricesNear(m_renderer->calls[0].matrix, camera().getProjectionMatrix()));
    EXPECT_TRUE(matricesNear(m_renderer->calls[1].matrix, QBProjection(camera().getCameraTransform())));
    // The state the pass leaves: the target bound with its three colour buffers drawn, its
    // viewport, the camera's matrices, the default depth state, the colour cleared.
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_DRAW_FRAMEBUFFER_BINDING)), deferred);
    // Drawing must go to all three colour textures at once; with only the first buffer enabled,
    // the normal and material textures would receive nothing.
    EXPECT_EQ(integerState(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(integerState(GL_DRAW_BUFFER1), GL_COLOR_ATTACHMENT1);
    EXPECT_EQ(integerState(GL_DRAW_BUFFER2), GL_COLOR_ATTACHMENT2);
    GLint glViewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, glViewport);
    EXPECT_EQ(std::vector<GLint>(glViewport, glViewport + 4), (std::vector<GLint>{0, 0, 800, 600}));
    EXPECT_TRUE(glMatrix(GL_PROJECTION_MATRIX).equals(camera().getProjectionMatrix(), 1e-5));
    EXPECT_TRUE(glMatrix(GL_MODELVIEW_MATRIX).equals(QBProjection(camera().getCameraTransform()), 1e-4));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integerState(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(integerState(GL_DEPTH_WRITEMASK), GL_TRUE);
    // Every byte must have gone from 255 to 0, so the clear reached the whole texture.
    EXPECT_EQ(readTexture2D<unsigned char>(diffuse, GL_RGBA, GL_UNSIGNED_BYTE, white.size()),
              std::vector<unsigned char>(white.size(), 0));

    // From here on the list holds only what the end does.
    m_renderer->calls.clear();
    ASSERT_TRUE(viewport.endDeferredUsage());
    // The calls come on the outer framebuffer, so the end switches back before it restores the
    // matrices and the viewport. The viewport is 320 x 240, the camera's size at the begin, and
    // not the 800 x 600 of the window.
    EXPECT_EQ(describedCalls(), (std::vector<std::string>{
                                    "setMatrix(0) on outer",
                                    "setMatrix(1) on outer",
                                    "setViewportParameters(0 0 320 240) on outer",
                                }));
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_DRAW_FRAMEBUFFER_BINDING)), m_outer->framebuffer());
    glGetIntegerv(GL_VIEWPORT, glViewport);
    EXPECT_EQ(std::vector<GLint>(glViewport, glViewport + 4), (std::vector<GLint>{0, 0, 320, 240}));

    // Without ClearDeferredRenderTarget the begin leaves the target's contents.
    writeTexture2D(diffuse, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    viewport.setClearDeferredRenderTarget(false);
    m_renderer->calls.clear();
    ASSERT_TRUE(viewport.beginDeferredUsage());
    // The same list as before without the clear: matrices, viewport and depth state do not depend
    // on the setting.
    EXPECT_EQ(describedCalls(), (std::vector<std::string>{
                                    "setMatrix(0) on deferred",
                                    "setMatrix(1) on deferred",
                                    "setViewportParameters(0 0 800 600) on deferred",
                                    "setDepthState(" + lessEqual + " 1 1) on deferred",
                                }));
    ASSERT_TRUE(viewport.endDeferredUsage());
    // Nothing is drawn between begin and end, so the white written beforehand must survive
    // unchanged.
    EXPECT_EQ(readTexture2D<unsigned char>(diffuse, GL_RGBA, GL_UNSIGNED_BYTE, white.size()), white);
}

// The node-index pass first recomputes the camera for the window, 800 x 600, and then draws into a
// target of 600 x 450. Projection and drawing viewport therefore use different sizes, and the test
// checks both.
TEST_F(ekViewportGLTest, NodeIndexPassRebuildsTheCameraAtTheWindowSizeAndDrawsAtTheTargetSize)
{
    ekViewport& viewport = makeViewport(kAllTargets);
    ASSERT_TRUE(viewport.initialize(800, 600));
    ASSERT_TRUE(viewport.updateViewport(800, 600));
    nameFramebuffers();
    // Settings changed since the last update: the pass brings the camera's matrices up to date.
    ASSERT_TRUE(camera().setCameraFieldOfView(30.0));
    camera().setDistance(75.0);
    // A second camera goes through the recomputation by hand, with the changed field of view and
    // distance, and supplies the matrices that the pass should load.
    ekKeppaCamera expected;
    expected.copyFrom(camera());
    expected.calcProjection(800, 600);
    expected.calcModelviewMat();
    expected.apply();
    // Makes sure the viewport's camera is still out of date at this point. Otherwise the match
    // after the begin would not show that the begin did the work.
    ASSERT_FALSE(matricesNear(camera().getProjectionMatrix(), expected.getProjectionMatrix()));

    ASSERT_TRUE(viewport.beginNodeIndexUsage());
    const std::string lessEqual = std::to_string(GL_LEQUAL);
    EXPECT_EQ(describedCalls(), (std::vector<std::string>{
                                    "setMatrix(0) on node index",
                                    "setMatrix(1) on node index",
                                    "clear(111, 0 0 0 0, 1, 0) on node index",
                                    "setViewportParameters(0 0 600 450) on node index",
                                    "setDepthState(" + lessEqual + " 1 1) on node index",
                                }));
    ASSERT_EQ(m_renderer->calls.size(), 5u);
    EXPECT_TRUE(matricesNear(m_renderer->calls[0].matrix, expected.getProjectionMatrix()));
    EXPECT_TRUE(matricesNear(m_renderer->calls[1].matrix, QBProjection(expected.getCameraTransform())));
    // The camera itself must be updated too, not just the matrices handed to the renderer.
    EXPECT_TRUE(
        matricesNear(camera().getCameraModelViewProjectionMat(), expected.getCameraModelViewProjectionMat()));
    EXPECT_EQ(integerState(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0);

    // The clear happens whatever ClearDeferredRenderTarget says.
    ASSERT_TRUE(viewport.endNodeIndexUsage());
    viewport.setClearDeferredRenderTarget(false);
    m_renderer->calls.clear();
    ASSERT_TRUE(viewport.beginNodeIndexUsage());
    // Index 2 is the third call, after the two matrices. The deferred pass would have no clear in
    // this place with the setting off.
    EXPECT_EQ(describedCalls()[2], "clear(111, 0 0 0 0, 1, 0) on node index");

    m_renderer->calls.clear();
    ASSERT_TRUE(viewport.endNodeIndexUsage());
    // Unlike the deferred pass, this end restores the framebuffer but loads no matrices and sets
    // no viewport.
    EXPECT_TRUE(m_renderer->calls.empty());
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_DRAW_FRAMEBUFFER_BINDING)), m_outer->framebuffer());
    // The end leaves the drawing viewport at the target's size.
    GLint glViewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, glViewport);
    EXPECT_EQ(std::vector<GLint>(glViewport, glViewport + 4), (std::vector<GLint>{0, 0, 600, 450}));
}

// The selection pass loads no camera and no depth state, so whoever draws in it works with the
// matrices and depth settings already in force.
TEST_F(ekViewportGLTest, SelectionPassClearsAndSetsTheViewportOnly)
{
    ekViewport& viewport = makeViewport(kAllTargets);
    ASSERT_TRUE(viewport.initialize(800, 600));
    nameFramebuffers();
    // A value that differs from the GL_LEQUAL the other passes set. If it is still there after the
    // begin, the pass left the depth function alone.
    glDepthFunc(GL_ALWAYS);

    ASSERT_TRUE(viewport.beginSelectionUsage());
    EXPECT_EQ(describedCalls(), (std::vector<std::string>{
                                    "clear(111, 0 0 0 0, 1, 0) on selection",
                                    "setViewportParameters(0 0 800 600) on selection",
                                }));
    EXPECT_EQ(integerState(GL_DEPTH_FUNC), GL_ALWAYS);

    m_renderer->calls.clear();
    ASSERT_TRUE(viewport.endSelectionUsage());
    EXPECT_TRUE(m_renderer->calls.empty());
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_DRAW_FRAMEBUFFER_BINDING)), m_outer->framebuffer());
}

// Writes a known block into each feedback target during its pass and expects the end to copy the
// whole texture into the viewport's image. The images must then be zero throughout after unLoad.
TEST_F(ekViewportGLTest, FeedbackPassesReadTheirTexturesBackAndUnLoadZeroesTheWholeImages)
{
    ekViewport& viewport = makeViewport(kAllTargets);
    ASSERT_TRUE(viewport.initialize(800, 600));

    // Pointers to the begin and end methods let one loop run both passes, which differ in size,
    // format and bytes per channel.
    struct Pass {
        const char* name;
        bool (ekViewport::*begin)();
        bool (ekViewport::*end)();
        // A reference to the viewport's own image, so the same entry shows the pixels after the
        // pass and again after unLoad.
        ekImage& image;
        int format, width, height, bytesPerChannel;
        // Exact in the format: multiples of 1 / 65535 or 1 / 255.
        std::vector<std::uint16_t> channels;
    };
    Pass passes[] = {
        {"node index",
         &ekViewport::beginNodeIndexUsage,
         &ekViewport::endNodeIndexUsage,
         viewport.getNodeIndexFeedBackImage(),
         8,
         600,
         450,
         2,
         {1000, 2000, 3000, 65535}},
        {"selection",
         &ekViewport::beginSelectionUsage,
         &ekViewport::endSelectionUsage,
         viewport.getSelectionFeedBackImage(),
         4,
         800,
         600,
         1,
         {10, 20, 30, 255}},
    };
    for (Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        // Scales a stored integer to the 0 to 1 range GL expects, so that 1000 / 65535 is stored
        // as 1000 again in a 16-bit channel.
        const float maximum = pass.bytesPerChannel == 2 ? 65535.0f : 255.0f;
        const GLfloat value[4] = {pass.channels[0] / maximum, pass.channels[1] / maximum,
                                  pass.channels[2] / maximum, pass.channels[3] / maximum};
        ASSERT_TRUE((viewport.*pass.begin)());
        // A 5 x 3 block in the top rows, where a count of width x height bytes would not reach.
        const int left = 10;
        // For the node-index target this is 450 - 4 = 446, so the block covers rows 446 to 448. A
        // copy of only 600 x 450 bytes would end in row 56, at 4800 bytes a row.
        const int bottom = pass.height - 4;
        // glClearBufferfv respects the scissor box, so only the 5 x 3 block changes. The test is
        // switched off again before the end.
        glEnable(GL_SCISSOR_TEST);
        glScissor(left, bottom, 5, 3);
        glClearBufferfv(GL_COLOR, 0, value);
        glDisable(GL_SCISSOR_TEST);
        // The read-back happens in this call; the image is not examined before it.
        ASSERT_TRUE((viewport.*pass.end)());

        const ekImage& image = pass.image;
        // Format, size and a non-null pointer are settled first, because the offsets below trust
        // them and would otherwise read outside the buffer.
        ASSERT_EQ(image.getFormat(), pass.format);
        ASSERT_EQ(image.getWidth(), pass.width);
        ASSERT_EQ(image.getHeight(), pass.height);
        ASSERT_NE(image.getPixels(), nullptr);
        const int pixelBytes = 4 * pass.bytesPerChannel;
        // Fetches one channel from tightly packed rows, with row 0 matching scissor row 0.
        // Two-byte channels have the low byte first: 1000 is stored as 232 and 3, and 232 + 3 x
        // 256 gives 1000.
        const auto channelAt = [&](int x, int y, int channel) -> unsigned {
            const unsigned char* p = image.getPixels() +
                                     (static_cast<std::size_t>(y) * pass.width + x) * pixelBytes +
                                     channel * pass.bytesPerChannel;
            return pass.bytesPerChannel == 2 ? static_cast<unsigned>(p[0] | (p[1] << 8)) : p[0];
        };
        // The block holds the written values, every other pixel the clear's zeros.
        for (int y = 0; y < pass.height; ++y) {
            for (int x = 0; x < pass.width; ++x) {
                const bool inBlock = x >= left && x < left + 5 && y >= bottom && y < bottom + 3;
                for (int channel = 0; channel < 4; ++channel) {
                    const unsigned expected = inBlock ? pass.channels[static_cast<std::size_t>(channel)] : 0u;
                    // Compared by hand so that the first wrong channel ends the test. An
                    // expectation for each of the million or more channels could flood the output
                    // with failures.
                    if (channelAt(x, y, channel) != expected) {
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << channel << ": "
                                      << channelAt(x, y, channel) << ", expected " << expected;
                        return;
                    }
                }
            }
        }
    }

    viewport.unLoad();
    for (const Pass& pass : passes) {
        // 600 x 450 x 4 x 2 is 2,160,000 bytes for the node-index image, and 800 x 600 x 4 is
        // 1,920,000 for the selection image. The cast comes first so that the product is formed as
        // std::size_t.
        const std::size_t bytes =
            static_cast<std::size_t>(pass.width) * pass.height * 4 * pass.bytesPerChannel;
        // The size from before is used again: unLoad is expected to zero the pixels and keep the
        // buffers.
        const std::vector<unsigned char> pixels(pass.image.getPixels(), pass.image.getPixels() + bytes);
        EXPECT_EQ(pixels, std::vector<unsigned char>(bytes, 0)) << pass.name;
    }
}

// These operations work on the deferred target's contents outside a pass: picking and the position
// clear use the third colour texture, the debug aids the first.
TEST_F(ekViewportGLTest, PickClearAndDebugOperationsForwardToTheDeferredTarget)
{
    ekViewport& viewport = makeViewport(ekViewport::kDeferredTargetFlag);
    ASSERT_TRUE(viewport.initialize(64, 48));
    // Puts one position into texel (20, 30) of the deferred target. It is called twice because the
    // position clear in between wipes the first one. A failed ASSERT inside leaves only the
    // lambda.
    const auto writePosition = [&] {
        ASSERT_TRUE(viewport.beginDeferredUsage());
        // The coordinates are exact in single precision, so the hit can be compared for equality
        // after the conversion to double.
        const GLfloat position[4] = {1.5f, -2.0f, 3.0f, 1.0f};
        glEnable(GL_SCISSOR_TEST);
        glScissor(20, 30, 1, 1);
        // Draw buffer 2 is the RGBA32F texture, which can hold a negative coordinate and values
        // above 1 unclamped.
        glClearBufferfv(GL_COLOR, 2, position);
        glDisable(GL_SCISSOR_TEST);
        ASSERT_TRUE(viewport.endDeferredUsage());
    };
    writePosition();

    QBVector3T<double> hit;
    EXPECT_TRUE(viewport.getWorldCoordFromPick(20, 30, hit, 1));
    EXPECT_EQ(hit, QBVector3T<double>(1.5, -2.0, 3.0));
    // Mode 1 reads the one texel; other modes look around it.
    EXPECT_FALSE(viewport.getWorldCoordFromPick(23, 30, hit, 1));
    // Texel (23, 30) is empty and lies three texels from the written one. Mode 5 finds that
    // neighbour and returns its position, where mode 1 reports no hit.
    EXPECT_TRUE(viewport.getWorldCoordFromPick(23, 30, hit, 5));
    EXPECT_EQ(hit, QBVector3T<double>(1.5, -2.0, 3.0));

    viewport.clearPositionRT();
    // Same texel and mode as the first successful pick, so the miss is the work of the clear.
    EXPECT_FALSE(viewport.getWorldCoordFromPick(20, 30, hit, 1));

    // Without ClearDeferredRenderTarget the position clear does nothing.
    writePosition();
    viewport.setClearDeferredRenderTarget(false);
    viewport.clearPositionRT();
    // The position written before the setting was turned off can still be picked.
    EXPECT_TRUE(viewport.getWorldCoordFromPick(20, 30, hit, 1));

    // The debug aids: white into the colour texture, then that texture dumped.
    const GLuint diffuse = viewport.getDeferredRenderTarget()->getTexture(0)->getTextureId();
    viewport._debugSetDiffuseRT();
    const std::vector<unsigned char> white(64 * 48 * 4, 255);
    EXPECT_EQ(readTexture2D<unsigned char>(diffuse, GL_RGBA, GL_UNSIGNED_BYTE, white.size()), white);
    TempDir folder;
    {
        const std::filesystem::path previous = std::filesystem::current_path();
        // The dump goes to a fixed name in the working directory, so the test moves into a
        // temporary folder for the call and returns before that folder is removed.
        std::filesystem::current_path(folder.path());
        viewport._debugDumpDiffuseRT();
        std::filesystem::current_path(previous);
    }
    std::ifstream dump(folder.file("diffuse.raw"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<unsigned char> dumped((std::istreambuf_iterator<char>(dump)),
                                            std::istreambuf_iterator<char>());
    // The file holds the bare pixels, 64 x 48 x 4 = 12,288 bytes, with no header before them.
    EXPECT_EQ(dumped, white);
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_FRAMEBUFFER_BINDING)), m_outer->framebuffer());
}

// Creation failures are logged and do not stop the viewport from initialising. What they do is
// switch off the passes of the targets concerned, which must then return false without touching
// the renderer or the binding.
TEST_F(ekViewportGLTest, TargetsThatCannotBeMadeLeaveTheirPassesFalse)
{
    struct Case {
        const char* what;
        int flags;
        int width, height;
        // Leave a GL error pending, so the next framebuffer the viewport makes reports failure.
        bool pendingError;
        // The complete log in order; an additional message fails the row as well.
        std::vector<std::wstring> log;
        // Which targets exist afterwards and which passes still run (deferred, node index,
        // selection).
        bool exists[3];
        // Kept apart from `exists` because a target object can be there and still be unusable. In
        // the first row all three exist and none of their passes runs; in the second the
        // node-index target exists but only the selection pass runs.
        bool runs[3];
    };
    const std::vector<Case> cases = {
        {"one pixel high: no texture fits",
         kAllTargets,
         800,
         1,
         false,
         {
             L"Error --> ekViewport::initialize() Cannot Create Deferred Render Target",
             L"Error --> ekViewport::createNodeIndexRenderTarget() Cannot Add Texture To Render Target",
             L"Error --> ekViewport::initialize() Cannot Create Node Index Render Target",
             L"Error --> ekViewport::createSelectionRenderTarget() Cannot Add Texture To Render Target",
             L"Error --> ekViewport::initialize() Cannot Create Selection Render Target",
         },
         {true, true, true},
         {false, false, false}},
        {"two pixels high: the node-index target is one pixel high",
         ekViewport::kNodeIndexTargetFlag | ekViewport::kSelectionTargetFlag,
         800,
         2,
         false,
         {
             L"Error --> ekViewport::createNodeIndexRenderTarget() Cannot Add Texture To Render Target",
             L"Error --> ekViewport::initialize() Cannot Create Node Index Render Target",
         },
         {false, true, true},
         {false, false, true}},
        {"the framebuffer cannot be made",
         ekViewport::kNodeIndexTargetFlag,
         800,
         600,
         true,
         {
             L"OpenGL Error #1280: invalid enumerant\n",
             L"Error --> ekViewport::createNodeIndexRenderTarget() Cannot Create Render Target",
             L"Error --> ekViewport::initialize() Cannot Create Node Index Render Target",
         },
         {false, false, false},
         {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ekViewport& viewport = makeViewport(c.flags);
        LogCapture log;
        if (c.pendingError) {
            // Not a capability GL knows, so it raises GL_INVALID_ENUM, which is 1280. The error
            // stays pending until something asks for it, and the first message of this row shows
            // that the viewport's creation did.
            glEnable(0x7FFF);
        }
        // True in every row, even when no target could be made.
        EXPECT_TRUE(viewport.initialize(c.width, c.height));
        EXPECT_TRUE(viewport.getAllInitialized());
        EXPECT_EQ(log.texts(), c.log);
        EXPECT_EQ(viewport.getDeferredRenderTarget() != nullptr, c.exists[0]);
        EXPECT_EQ(viewport.getNodeIndexRenderTarget() != nullptr, c.exists[1]);
        EXPECT_EQ(viewport.getSelectionRenderTarget() != nullptr, c.exists[2]);

        EXPECT_EQ(viewport.beginDeferredUsage(), c.runs[0]);
        // The end must give the same answer as the begin, so an end without a begun pass is
        // refused too.
        EXPECT_EQ(viewport.endDeferredUsage(), c.runs[0]);
        EXPECT_EQ(viewport.beginNodeIndexUsage(), c.runs[1]);
        EXPECT_EQ(viewport.endNodeIndexUsage(), c.runs[1]);
        EXPECT_EQ(viewport.beginSelectionUsage(), c.runs[2]);
        EXPECT_EQ(viewport.endSelectionUsage(), c.runs[2]);
        // A pass that did not run made no state call.
        if (!c.runs[0] && !c.runs[1] && !c.runs[2]) {
            // Skipped for the second row, where the selection pass runs and its calls are
            // recorded.
            EXPECT_TRUE(m_renderer->calls.empty());
        }
        EXPECT_EQ(static_cast<GLuint>(integerState(GL_FRAMEBUFFER_BINDING)), m_outer->framebuffer());
        // The renderer outlives the viewports of the single rows, so its list has to be emptied
        // for the next one.
        m_renderer->calls.clear();
        m_viewport.reset();
    }
}

} // namespace
} // namespace tessaline::test
