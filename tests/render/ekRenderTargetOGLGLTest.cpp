// The OpenGL render target: creation, the refusals of addRenderTexture, attachments and draw
// buffers, drawing into colour and depth textures, resize and release, the pick read-back with its
// ring order, the clears, the "diffuse.raw" dump and the framebuffer bindings every operation
// leaves. Attachments, bindings and texels are read back with plain GL calls.

#include "render/RendererTestSupport.h"
#include "render/TextureTestSupport.h"
#include "render/gl/GL.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include <tessaline/render/ekImage.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>
#include <tessaline/render/gl/ekRenderTargetOGL.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::test {
namespace {

// Usage values accepted by addRenderTexture(). Just kColourOfCode uses the format code passed with
// it; the others fix their own, as the deferred layout shows: 49 for depth-stencil, 46 for
// 10-10-10-2 and 24 for float. The values 3 and 5 are refused.
enum Usage { kDepthStencil = 0, kColourOfCode = 1, kColour1010102 = 2, kColourFloat = 4 };

// Builds on the renderer and the outer target that RendererGLTest provides. Tests compare bindings
// with that outer framebuffer to see whether an operation put back what it found.
class ekRenderTargetOGLTest : public RendererGLTest {
protected:
    // The last argument asks for an unmanaged target, one the renderer does not register. That is
    // why a unique_ptr may own it; a managed one must not be wrapped this way.
    std::unique_ptr<ekRenderTarget> makeTarget(int width, int height, const std::wstring& name = L"Target")
    {
        return std::unique_ptr<ekRenderTarget>(m_renderer->createRenderTarget(name, width, height, false));
    }

    // Passes the target's own size, because addRenderTexture() refuses a texture whose size
    // differs. Tests of wrong sizes call addRenderTexture() directly.
    static bool add(ekRenderTarget& target, int usage, int code = 4, const std::wstring& name = L"Texture")
    {
        return target.addRenderTexture(target.getWidth(), target.getHeight(), name, nearestClampSampler(),
                                       usage, code);
    }

    // The viewport's deferred layout: colour 0 8-bit RGBA, colour 1 10-10-10-2, colour 2 the float
    // position buffer, then the depth-stencil texture.
    static void addDeferredTextures(ekRenderTarget& target)
    {
        // The order fixes the slots: each colour texture takes the next colour attachment, and the
        // pick and clearPosition() expect the float buffer at colour 2. ASSERT leaves just this
        // helper, so callers that depend on the full layout check the texture count themselves.
        ASSERT_TRUE(add(target, kColourOfCode, 4, L"DiffuseTexture"));
        ASSERT_TRUE(add(target, kColour1010102, 4, L"NormalTexture"));
        ASSERT_TRUE(add(target, kColourFloat, 4, L"MaterialTexture "));
        ASSERT_TRUE(add(target, kDepthStencil, 4, L"DepthStencilTexture"));
    }

    // Returns null when creation fails, which callers assert. A texture that could not be added
    // marks the test as failed but still returns the target.
    std::unique_ptr<ekRenderTarget> makeDeferredTarget(int width, int height)
    {
        std::unique_ptr<ekRenderTarget> target = makeTarget(width, height);
        if (target != nullptr) {
            addDeferredTextures(*target);
        }
        return target;
    }

    // The target's framebuffer name, found by binding it.
    static GLuint framebufferOf(ekRenderTarget& target)
    {
        // The target offers no getter here, so the name is read from the GL state while bound.
        // unbind() then restores the earlier bindings, which makes the helper usable between other
        // checks.
        target.bind();
        const auto framebuffer = static_cast<GLuint>(integerState(GL_FRAMEBUFFER_BINDING));
        target.unbind();
        return framebuffer;
    }

    GLuint outerFramebuffer() const { return m_target->framebuffer(); }
};

// Binding GL_FRAMEBUFFER sets the draw and the read binding together, while the saved value is the
// draw binding alone. Call this when both are the same, or the read binding changes. The starting
// value of -1 makes a query that wrote nothing stand out.
GLint attachmentParameter(GLuint framebuffer, GLenum attachment, GLenum name)
{
    const GLint saved = integerState(GL_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint value = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, name, &value);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
    return value;
}

GLuint attachedName(GLuint framebuffer, GLenum attachment)
{
    // The type is asked first because an empty attachment point has no object to name. It is
    // reported as 0, which is no texture's name.
    if (attachmentParameter(framebuffer, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) == GL_NONE) {
        return 0;
    }
    return static_cast<GLuint>(
        attachmentParameter(framebuffer, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
}

// Asks GL what level 0 really has, so a wrong format in storage is found even if the wrapper
// reports the expected code.
GLint internalFormatOf(const ekHardwareTexture& texture)
{
    return levelParameter(GL_TEXTURE_2D, texture.getTextureId(), GL_TEXTURE_2D, 0,
                          GL_TEXTURE_INTERNAL_FORMAT);
}

::testing::AssertionResult bindingsAre(GLuint draw, GLuint read)
{
    // Draw and read are queried separately, since a helper could restore one and leave the other
    // changed.
    const auto drawBound = static_cast<GLuint>(integerState(GL_DRAW_FRAMEBUFFER_BINDING));
    const auto readBound = static_cast<GLuint>(integerState(GL_READ_FRAMEBUFFER_BINDING));
    if (drawBound == draw && readBound == read) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "draw " << drawBound << " read " << readBound << ", expected draw " << draw << " read " << read;
}

// Runs the test body in a fresh folder and goes back to the folder it found.
class WorkingDirectory {
public:
    // The working directory belongs to the whole process, so the old one is saved before the
    // change. Declare this object after its TempDir: locals are destroyed in reverse order, so the
    // process leaves the folder before the TempDir goes.
    explicit WorkingDirectory(const std::filesystem::path& folder)
        : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory() { std::filesystem::current_path(m_previous); }
    // A copy would restore the directory a second time, possibly after something else had changed
    // it.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path m_previous;
};

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened gives an
// empty vector, so a missing dump fails the comparison instead of throwing.
std::vector<unsigned char> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ekRenderTargetOGLTest, CreateRenderTargetInitialisesAFramebufferAndRegistersOnlyWhenManaged)
{
    std::unique_ptr<ekRenderTarget> own = makeTarget(8, 4, L"Own");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(dynamic_cast<ekRenderTargetOGL*>(own.get()), nullptr);
    EXPECT_EQ(own->getRenderTextureName(), L"Own");
    EXPECT_EQ(own->getWidth(), 8);
    EXPECT_EQ(own->getHeight(), 4);
    EXPECT_EQ(own->getNumTextures(), 0);
    EXPECT_FALSE(own->isManaged());
    // An unmanaged target does not appear in the renderer's count; the managed one below raises it
    // to 1.
    EXPECT_EQ(m_renderer->renderTargetSize(), 0);
    const GLuint framebuffer = framebufferOf(*own);
    EXPECT_NE(framebuffer, 0u);
    EXPECT_NE(framebuffer, outerFramebuffer());
    EXPECT_EQ(glIsFramebuffer(framebuffer), GL_TRUE);
    // Indices -1 and 8 lie outside the eight slots, 0 and 7 are valid but empty, and both kinds
    // answer null.
    for (int index : {-1, 0, 7, 8}) {
        EXPECT_EQ(own->getTexture(index), nullptr) << index;
    }
    EXPECT_EQ(own->getDepthTexture(), nullptr);

    // Held by a plain pointer because this target is registered with the renderer, in contrast to
    // the owned one above.
    ekRenderTarget* managed = m_renderer->createRenderTarget(L"Managed", 8, 4, true);
    ASSERT_NE(managed, nullptr);
    EXPECT_TRUE(managed->isManaged());
    EXPECT_EQ(m_renderer->renderTargetSize(), 1);

    // An error left pending by earlier calls fails the initialisation; nothing is registered.
    glEnable(0xFFFFu);
    LogCapture log;
    EXPECT_EQ(m_renderer->createRenderTarget(L"Failing", 8, 4, true), nullptr);
    // 1280 is GL_INVALID_ENUM. The one message shows that the pending error was fetched and
    // logged, which is why the GL state is free of errors two checks later.
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{L"OpenGL Error #1280: invalid enumerant\n"}));
    EXPECT_EQ(m_renderer->renderTargetSize(), 1);
    EXPECT_NO_GL_ERROR();

    // Destruction deletes the framebuffer and every texture.
    ASSERT_TRUE(add(*own, kColourOfCode));
    ASSERT_TRUE(add(*own, kDepthStencil));
    // The names are read now because the wrapper objects are gone after reset(), while GL can
    // still be asked about the numbers.
    const GLuint colour = own->getTexture(0)->getTextureId();
    const GLuint depth = own->getTexture(1)->getTextureId();
    own.reset();
    // glIsFramebuffer() and glIsTexture() answer false for deleted names, so these checks detect
    // an object left behind in the context.
    EXPECT_EQ(glIsFramebuffer(framebuffer), GL_FALSE);
    EXPECT_EQ(glIsTexture(colour), GL_FALSE);
    EXPECT_EQ(glIsTexture(depth), GL_FALSE);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekRenderTargetOGLTest, AddRenderTextureRefusesBadSizesUsagesCodesAndASecondDepthTexture)
{
    std::unique_ptr<ekRenderTarget> target = makeTarget(640, 480);
    ASSERT_NE(target, nullptr);
    struct Refused {
        const char* label;
        int width;
        int height;
        int usage;
        int code;
    };
    // Each row spoils one value and keeps the rest valid, so a refusal can be traced to its cause.
    // The first three rows show that the size must match exactly: one row or column short is
    // enough.
    const Refused refused[] = {
        {"one row short", 640, 479, kColourOfCode, 4},
        {"one row", 640, 1, kColourOfCode, 4},
        {"one column short", 639, 480, kColourOfCode, 4},
        {"usage 3", 640, 480, 3, 4},
        {"usage 5", 640, 480, 5, 4},
        {"usage -1", 640, 480, -1, 4},
        {"code 0", 640, 480, kColourOfCode, 0},
        {"reserved code 9", 640, 480, kColourOfCode, 9},
        {"code 41 without an OpenGL mapping", 640, 480, kColourOfCode, 41},
        {"code outside the table", 640, 480, kColourOfCode, 51},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.label);
        EXPECT_FALSE(
            target->addRenderTexture(r.width, r.height, L"Refused", nearestClampSampler(), r.usage, r.code));
        // A refusal must neither take a slot nor raise a GL error. The target is shared by all
        // rows, so a leftover would also disturb the next one.
        EXPECT_EQ(target->getNumTextures(), 0);
        EXPECT_NO_GL_ERROR();
    }
    ASSERT_TRUE(add(*target, kDepthStencil));
    // The framebuffer has a single depth attachment, so the second depth-stencil texture is
    // refused and the count stays at 1.
    EXPECT_FALSE(add(*target, kDepthStencil));
    EXPECT_EQ(target->getNumTextures(), 1);

    // A target one row high can hold nothing.
    std::unique_ptr<ekRenderTarget> flat = makeTarget(640, 1);
    ASSERT_NE(flat, nullptr);
    // The size does match the target here, 640 x 1; the height of one row is what is refused.
    // Creating such a target still succeeds.
    EXPECT_FALSE(add(*flat, kColourOfCode));

    // Seven colour textures and the depth texture fill the eight slots; a ninth is refused.
    std::unique_ptr<ekRenderTarget> full = makeTarget(8, 4);
    ASSERT_NE(full, nullptr);
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(add(*full, kColourOfCode)) << i;
    }
    // The depth texture goes into the next free slot like the others, here slot 7, and
    // getDepthTexture() returns that same object.
    ASSERT_TRUE(add(*full, kDepthStencil));
    EXPECT_EQ(full->getNumTextures(), 8);
    EXPECT_FALSE(add(*full, kColourOfCode));
    EXPECT_EQ(full->getNumTextures(), 8);
    EXPECT_EQ(full->getDepthTexture(), full->getTexture(7));

    // Without a framebuffer (after release) nothing can be attached.
    ASSERT_TRUE(full->release());
    // release() removes the framebuffer, so adding needs initialize() first, whereas resize() can
    // rebuild a released target by itself.
    EXPECT_FALSE(add(*full, kColourOfCode));
    EXPECT_EQ(full->getNumTextures(), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekRenderTargetOGLTest, ATextureThatLeavesTheFramebufferIncompleteIsDroppedAndFreesItsAttachment)
{
    std::unique_ptr<ekRenderTarget> target = makeTarget(8, 4);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(add(*target, kColourOfCode, 4));
    // A depth format cannot be a colour attachment.
    EXPECT_FALSE(add(*target, kColourOfCode, 47));
    // Failing after one successful texture shows that the rollback removes just the new one: slot
    // 0 stays and slot 1 is empty again.
    EXPECT_EQ(target->getNumTextures(), 1);
    EXPECT_EQ(target->getTexture(1), nullptr);
    EXPECT_NO_GL_ERROR();
    // The dropped texture was detached, not left dangling at its attachment point.
    const GLuint framebuffer = framebufferOf(*target);
    // A framebuffer that still pointed at the dropped texture would stay incomplete, and later
    // additions would fail with it.
    EXPECT_EQ(attachmentParameter(framebuffer, GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
              GL_NONE);

    // The next texture reuses slot 1 and colour attachment 1, so a failed attempt leaves no gap in
    // the numbering.
    ASSERT_TRUE(add(*target, kColour1010102));
    EXPECT_EQ(attachedName(framebuffer, GL_COLOR_ATTACHMENT0), target->getTexture(0)->getTextureId());
    EXPECT_EQ(attachedName(framebuffer, GL_COLOR_ATTACHMENT1), target->getTexture(1)->getTextureId());
    EXPECT_EQ(attachedName(framebuffer, GL_COLOR_ATTACHMENT2), 0u);
    target->bind();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Draw buffers are state of the framebuffer object, so they can be queried only while the
    // target is bound. The third must stay at GL_NONE because nothing is attached there.
    EXPECT_EQ(integerState(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(integerState(GL_DRAW_BUFFER1), GL_COLOR_ATTACHMENT1);
    EXPECT_EQ(integerState(GL_DRAW_BUFFER2), GL_NONE);
    target->unbind();
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekRenderTargetOGLTest, ColourAndDepthTexturesTakeTheirAttachmentsAndReceiveWhatIsDrawn)
{
    constexpr int kWidth = 8;
    constexpr int kHeight = 4;
    std::unique_ptr<ekRenderTarget> target = makeDeferredTarget(kWidth, kHeight);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->getNumTextures(), 4);
    // Added last, the depth texture sits in slot 3, after the three colour textures.
    ASSERT_EQ(target->getDepthTexture(), target->getTexture(3));

    struct Expected {
        const wchar_t* name;
        int usage;
        int code;
        GLint internalFormat;
    };
    // All four were added with code 4, so the codes 46, 24 and 49 show where the usage overrides
    // the caller. The trailing space in the third name has to survive, since names are kept
    // exactly as given.
    const Expected expected[] = {
        {L"DiffuseTexture", kColourOfCode, 4, GL_RGBA8},
        {L"NormalTexture", kColour1010102, 46, GL_RGB10_A2},
        {L"MaterialTexture ", kColourFloat, 24, GL_RGBA32F},
        {L"DepthStencilTexture", kDepthStencil, 49, GL_DEPTH24_STENCIL8},
    };
    const GLuint framebuffer = framebufferOf(*target);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The texture is checked on two sides: what the wrapper reports, and what GL stores for
        // the same name.
        const ekHardwareTexture* texture = target->getTexture(i);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getTextureName(), expected[i].name);
        EXPECT_EQ(texture->getTextureUsage(), expected[i].usage);
        EXPECT_EQ(texture->getTextureFormat(), expected[i].code);
        EXPECT_EQ(texture->getTextureWidth(), kWidth);
        EXPECT_EQ(texture->getTextureHeight(), kHeight);
        EXPECT_EQ(texture->getTextureFlags(), ekHardwareTexture::kFlagNoImageLevels);
        EXPECT_TRUE(texture->isInitialized());
        EXPECT_EQ(internalFormatOf(*texture), expected[i].internalFormat);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, texture->getTextureId(), GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH),
                  kWidth);
    }
    for (int i = 0; i < 3; ++i) {
        // Slot number and colour attachment agree here because the depth texture comes after the
        // colour ones.
        EXPECT_EQ(attachedName(framebuffer, GLenum(GL_COLOR_ATTACHMENT0 + i)),
                  target->getTexture(i)->getTextureId());
    }
    EXPECT_EQ(attachedName(framebuffer, GL_DEPTH_ATTACHMENT), target->getTexture(3)->getTextureId());
    // The format combines depth and stencil, so one texture has to sit at both attachment points.
    EXPECT_EQ(attachedName(framebuffer, GL_STENCIL_ATTACHMENT), target->getTexture(3)->getTextureId());

    // Draw a quad over the left half at depth 0.5 into all three colour buffers.
    target->bind();
    EXPECT_TRUE(bindingsAre(framebuffer, framebuffer));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(integerState(GLenum(GL_DRAW_BUFFER0 + i)), GLint(GL_COLOR_ATTACHMENT0 + i));
    }
    EXPECT_EQ(integerState(GL_DRAW_BUFFER3), GL_NONE);
    // The viewport and identity matrices give a fixed mapping: x from -1 to 0 covers columns 0 to
    // 3 of 8, and z = 0 lands at depth 0.5.
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Blending would mix the colour with the cleared buffers and spoil the exact values expected
    // from the float texture.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // The depth mask also governs glClear(), so it has to be on before the clear or the depth
    // buffer would keep old values.
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Without a fragment shader, the fixed pipeline writes the same colour to all enabled draw
    // buffers, so one quad tests three textures.
    glColor4f(1.0f, 0.5f, 0.25f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glVertex3f(0.0f, -1.0f, 0.0f);
    glVertex3f(0.0f, 1.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();
    target->unbind();
    EXPECT_TRUE(bindingsAre(outerFramebuffer(), outerFramebuffer()));
    EXPECT_NO_GL_ERROR();

    // Texels are numbered row by row, so the remainder by 8 is the column: texel 11 is column 3
    // and lies inside the quad.
    const auto inLeftHalf = [&](int texel) { return texel % kWidth < kWidth / 2; };
    // Just the two normalised textures are read as bytes; the float texture and the depth texture
    // are read directly through GL further down.
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        ekImage image;
        // The code set beforehand selects 8-bit RGBA for the read-back, so the 10-10-10-2 texture
        // can be checked against the same byte values.
        image.setFormat(4);
        ASSERT_TRUE(target->getTexture(index)->getImageData(image));
        const unsigned char* pixels = image.getPixels(0);
        ASSERT_NE(pixels, nullptr);
        for (int texel = 0; texel < kWidth * kHeight; ++texel) {
            const unsigned char* p = pixels + texel * 4;
            // 0.5 x 255 is 127.5 and 0.25 x 255 is 63.75. Rounding may go either way, also through
            // 10 bits, hence the tolerance of one.
            const std::vector<int> want =
                inLeftHalf(texel) ? std::vector<int>{255, 128, 64, 255} : std::vector<int>{0, 0, 0, 0};
            for (int c = 0; c < 4; ++c) {
                EXPECT_LE(std::abs(p[c] - want[static_cast<std::size_t>(c)]), 1) << "texel " << texel;
            }
        }
    }
    // Floats are stored without scaling, and 0.5 and 0.25 are exact in binary, so no tolerance for
    // rounding to bytes is needed here.
    const std::vector<float> positions =
        readTexture2D<float>(target->getTexture(2)->getTextureId(), GL_RGBA, GL_FLOAT, kWidth * kHeight * 4);
    const std::vector<float> depths = readTexture2D<float>(target->getTexture(3)->getTextureId(),
                                                           GL_DEPTH_COMPONENT, GL_FLOAT, kWidth * kHeight);
    for (int texel = 0; texel < kWidth * kHeight; ++texel) {
        const std::vector<float> want = inLeftHalf(texel) ? std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}
                                                          : std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f};
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(positions[static_cast<std::size_t>(texel * 4 + c)],
                            want[static_cast<std::size_t>(c)])
                << "texel " << texel;
        }
        // Depth is stored in 24 bits, so 0.5 comes back slightly off; the right half keeps the
        // cleared 1.0.
        EXPECT_NEAR(depths[static_cast<std::size_t>(texel)], inLeftHalf(texel) ? 0.5f : 1.0f, 1e-5f)
            << "texel " << texel;
    }

    // The depth texture is not read as colours.
    ekImage depthImage;
    depthImage.setFormat(4);
    EXPECT_FALSE(target->getDepthTexture()->getImageData(depthImage));
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekRenderTargetOGLTest, ResizeRebuildsEveryTextureInItsSlotAndReleaseKeepsTheTextureObjects)
{
    std::unique_ptr<ekRenderTarget> target = makeDeferredTarget(8, 4);
    ASSERT_NE(target, nullptr);
    // Two kinds of identity are recorded: the wrapper objects, which resize() must keep, and their
    // GL names, which must stay the same only when the size does not change.
    std::vector<ekHardwareTexture*> textures;
    std::vector<GLuint> ids;
    for (int i = 0; i < 4; ++i) {
        textures.push_back(target->getTexture(i));
        ids.push_back(target->getTexture(i)->getTextureId());
    }

    // The same size touches nothing; a size below 1 is refused.
    EXPECT_TRUE(target->resize(8, 4));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(target->getTexture(i)->getTextureId(), ids[static_cast<std::size_t>(i)]);
    }
    {
        LogCapture log;
        EXPECT_FALSE(target->resize(0, 4));
        EXPECT_FALSE(target->resize(8, -1));
        // The count is 1 because the second refusal logs a different text, with its own size of 8
        // x -1.
        EXPECT_EQ(
            log.count(L"Error --> ekRenderTargetOGL::resize(): expected a size of at least 1 x 1, got 0 x 4"),
            1u);
        EXPECT_EQ(target->getWidth(), 8);
        EXPECT_EQ(target->getHeight(), 4);
    }

    // One dimension shrinks and the other grows, so a mix-up of width and height would show.
    ASSERT_TRUE(target->resize(6, 10));
    EXPECT_TRUE(bindingsAre(outerFramebuffer(), outerFramebuffer()));
    EXPECT_EQ(target->getWidth(), 6);
    EXPECT_EQ(target->getHeight(), 10);
    ASSERT_EQ(target->getNumTextures(), 4);
    const GLint formats[] = {GL_RGBA8, GL_RGB10_A2, GL_RGBA32F, GL_DEPTH24_STENCIL8};
    // Read again after the resize, since the earlier GL names need not be valid any more.
    const GLuint framebuffer = framebufferOf(*target);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ekHardwareTexture* texture = target->getTexture(i);
        // Pointers to the texture objects stay valid across a resize, so holders of them need to
        // fetch just the GL name again.
        EXPECT_EQ(texture, textures[static_cast<std::size_t>(i)]);
        EXPECT_EQ(texture->getTextureWidth(), 6);
        EXPECT_EQ(texture->getTextureHeight(), 10);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, texture->getTextureId(), GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT),
                  10);
        EXPECT_EQ(internalFormatOf(*texture), formats[i]);
    }
    EXPECT_EQ(attachedName(framebuffer, GL_COLOR_ATTACHMENT2), target->getTexture(2)->getTextureId());
    EXPECT_EQ(attachedName(framebuffer, GL_DEPTH_ATTACHMENT), target->getTexture(3)->getTextureId());
    target->bind();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Rebuilding must restore the draw buffers along with the attachments, or colour 2 would
    // receive nothing.
    EXPECT_EQ(integerState(GL_DRAW_BUFFER2), GL_COLOR_ATTACHMENT2);
    target->unbind();

    // Release keeps the texture objects without storage; resize attaches them again.
    ASSERT_TRUE(target->release());
    // The count covers attached textures only, so it drops to 0 while getTexture() still returns
    // the four waiting objects. Do not use the count to decide whether the slots are empty.
    EXPECT_EQ(target->getNumTextures(), 0);
    EXPECT_EQ(target->getDepthTexture(), nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(target->getTexture(i), textures[static_cast<std::size_t>(i)]);
        // The name 0 shows that the GL storage is gone while the wrapper lives on.
        EXPECT_EQ(textures[static_cast<std::size_t>(i)]->getTextureId(), 0u);
        EXPECT_FALSE(textures[static_cast<std::size_t>(i)]->isInitialized());
    }
    // No initialize() is needed: resize() on a released target brings back the framebuffer and
    // then the textures, in their old slots.
    ASSERT_TRUE(target->resize(4, 4));
    EXPECT_EQ(target->getNumTextures(), 4);
    EXPECT_EQ(target->getDepthTexture(), textures[3]);
    EXPECT_NE(textures[0]->getTextureId(), 0u);

    // After release and initialize, a new texture replaces the stale ones.
    ASSERT_TRUE(target->release());
    // This path gives an empty framebuffer instead. The first texture added to it pushes out the
    // waiting objects, so the pointers collected in the vector are not used after this point.
    ASSERT_TRUE(target->initialize());
    ASSERT_TRUE(add(*target, kColourOfCode, 4, L"Fresh"));
    EXPECT_EQ(target->getNumTextures(), 1);
    EXPECT_EQ(target->getTexture(0)->getTextureName(), L"Fresh");
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(target->getTexture(i), nullptr) << i;
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekRenderTargetOGLTest, AFailedResizeDestroysOnlyTheTextureItCouldNotAttach)
{
    std::unique_ptr<ekRenderTarget> target = makeDeferredTarget(8, 4);
    ASSERT_NE(target, nullptr);
    // Three of the four pointers are kept; the one in slot 1 is left out because its object does
    // not survive the failed resize.
    ekHardwareTexture* diffuse = target->getTexture(0);
    ekHardwareTexture* position = target->getTexture(2);
    ekHardwareTexture* depth = target->getTexture(3);
    // A usage outside the table cannot be attached again.
    target->getTexture(1)->setTextureUsage(3);

    EXPECT_FALSE(target->resize(4, 4));
    // Textures are attached again in slot order, and the second one fails. Just slot 0 counts as
    // attached, and the two behind the failure move up by one.
    EXPECT_EQ(target->getNumTextures(), 1);
    EXPECT_EQ(target->getTexture(0), diffuse);
    // The textures after the failed one wait, without storage, behind the attached one.
    EXPECT_EQ(target->getTexture(1), position);
    EXPECT_EQ(target->getTexture(2), depth);
    EXPECT_EQ(target->getTexture(3), nullptr);
    EXPECT_EQ(position->getTextureId(), 0u);
    // The depth object still exists in slot 2 but is not attached, and getDepthTexture() reports
    // attached ones only.
    EXPECT_EQ(target->getDepthTexture(), nullptr);
    EXPECT_TRUE(bindingsAre(outerFramebuffer(), outerFramebuffer()));

    // The next resize attaches them again.
    ASSERT_TRUE(target->resize(5, 5));
    // Three remain: the destroyed one is not created anew.
    EXPECT_EQ(target->getNumTextures(), 3);
    EXPECT_EQ(target->getTexture(1), position);
    EXPECT_EQ(target->getDepthTexture(), depth);
    const GLuint framebuffer = framebufferOf(*target);
    // The float texture was colour 2 before the failure and is now colour 1, because attachments
    // follow the new slot order.
    EXPECT_EQ(attachedName(framebuffer, GL_COLOR_ATTACHMENT1), position->getTextureId());
    target->bind();
    EXPECT_EQ(integerState(GL_DRAW_BUFFER1), GL_COLOR_ATTACHMENT1);
    EXPECT_EQ(integerState(GL_DRAW_BUFFER2), GL_NONE);
    target->unbind();
    EXPECT_NO_GL_ERROR();
}

// One texel to mark in the position buffer. The w value decides whether a pick accepts it as a
// hit.
struct PositionTexel {
    int x;
    int y;
    float w;
};

// One pick and its answer. hitX and hitY name the texel expected to win and are ignored when hit
// is false.
struct PickCase {
    const char* label;
    std::vector<PositionTexel> drawn;
    int x;
    int y;
    int mode;
    bool hit;
    int hitX;
    int hitY;
};

class ekRenderTargetOGLPick : public ekRenderTargetOGLTest {
protected:
    // Large enough that the four rings around the centre (8, 8) stay inside: they span 4 to 12.
    static constexpr int kSize = 16;

    // Texel (x, y) holds (x + 0.25, y + 0.5, 7, w) where drawn, zeros elsewhere.
    static void drawPositions(ekRenderTarget& target, const std::vector<PositionTexel>& drawn)
    {
        // The whole buffer is rebuilt for each case, so no texel of the previous one can be hit.
        std::vector<float> texels(kSize * kSize * 4, 0.0f);
        for (const PositionTexel& t : drawn) {
            // Rows follow each other from the bottom, four floats a texel: (3, 4) starts at (4 x
            // 16 + 3) x 4 = 268.
            float* p = &texels[static_cast<std::size_t>((t.y * kSize + t.x) * 4)];
            // The offsets of 0.25 and 0.5 make x and y differ from plain texel coordinates, so a
            // pick that returned its own indices would fail.
            p[0] = static_cast<float>(t.x) + 0.25f;
            p[1] = static_cast<float>(t.y) + 0.5f;
            p[2] = 7.0f;
            p[3] = t.w;
        }
        writeTexture2D(target.getTexture(2)->getTextureId(), kSize, kSize, GL_RGBA, GL_FLOAT, texels.data());
    }
};

TEST_F(ekRenderTargetOGLPick, ModesRingOrderCornersAndTexelsOutsideTheTarget)
{
    std::unique_ptr<ekRenderTarget> target = makeDeferredTarget(kSize, kSize);
    ASSERT_NE(target, nullptr);
    // Ring n holds the texels whose larger offset from the centre is n. Mode 1 reads one texel;
    // the other modes tried search rings 0 to 4, each from the lower row up and from left to
    // right. So (9, 9), in ring 1, beats (6, 6), in ring 2, and within ring 2 (10, 8) beats (6,
    // 9), which lies a row higher. The size of w counts, not its sign. Centres outside the target
    // still work when a ring reaches it, and at INT_MIN and INT_MAX adding a ring offset must not
    // overflow.
    const PickCase cases[] = {
        {"mode 1 reads the texel", {{3, 4, 1.0f}}, 3, 4, 1, true, 3, 4},
        {"mode 1 takes a negative w", {{3, 4, -1.0f}}, 3, 4, 1, true, 3, 4},
        {"mode 1 ignores a w of 1e-7", {{3, 4, 1e-7f}}, 3, 4, 1, false, 0, 0},
        {"mode 1 searches no neighbour", {{4, 4, 1.0f}}, 3, 4, 1, false, 0, 0},
        {"mode 1 left of the target", {{0, 3, 1.0f}}, -1, 3, 1, false, 0, 0},
        {"mode 1 right of the target", {{15, 3, 1.0f}}, 16, 3, 1, false, 0, 0},
        {"the centre wins", {{7, 8, 1.0f}, {8, 8, 1.0f}}, 8, 8, 0, true, 8, 8},
        {"two texels to the left of an empty centre", {{6, 8, 1.0f}}, 8, 8, 0, true, 6, 8},
        {"ring 1 before ring 2", {{6, 6, 1.0f}, {9, 9, 1.0f}}, 8, 8, 0, true, 9, 9},
        {"the lower row first", {{8, 9, 1.0f}, {9, 7, 1.0f}}, 8, 8, 0, true, 9, 7},
        {"left first within a row", {{9, 7, 1.0f}, {7, 7, 1.0f}}, 8, 8, 0, true, 7, 7},
        {"a row before the next one", {{6, 9, 1.0f}, {10, 8, 1.0f}}, 8, 8, 0, true, 10, 8},
        {"ring 4 is searched", {{12, 8, 1.0f}}, 8, 8, 0, true, 12, 8},
        {"the corner of ring 4", {{4, 12, 1.0f}}, 8, 8, 0, true, 4, 12},
        {"ring 5 is not searched", {{13, 8, 1.0f}, {3, 3, 1.0f}}, 8, 8, 0, false, 0, 0},
        {"a tiny w is no hit in a ring", {{9, 8, 1e-7f}}, 8, 8, 0, false, 0, 0},
        {"other modes search like mode 0", {{6, 8, 1.0f}}, 8, 8, 5, true, 6, 8},
        {"negative modes too", {{6, 8, 1.0f}}, 8, 8, -1, true, 6, 8},
        {"bottom-left corner", {{0, 0, 1.0f}}, 0, 0, 0, true, 0, 0},
        {"top-right corner", {{15, 15, 1.0f}}, 15, 15, 0, true, 15, 15},
        {"near the top-left corner", {{2, 13, 1.0f}}, 0, 15, 0, true, 2, 13},
        {"near the bottom-right corner", {{14, 1, 1.0f}}, 15, 0, 0, true, 14, 1},
        {"mode 1 at the top-right corner", {{15, 15, 1.0f}}, 15, 15, 1, true, 15, 15},
        {"nothing near a corner", {{8, 8, 1.0f}}, 0, 0, 0, false, 0, 0},
        {"outside the target, three texels off", {{0, 0, 1.0f}}, -3, -3, 0, true, 0, 0},
        {"outside the target, five texels off", {{0, 0, 1.0f}}, -5, -5, 0, false, 0, 0},
        {"far outside", {{15, 15, 1.0f}}, 1000, 1000, 0, false, 0, 0},
        {"the lowest int", {{0, 0, 1.0f}}, INT_MIN, INT_MIN, 0, false, 0, 0},
        {"the highest int", {{15, 15, 1.0f}}, INT_MAX, INT_MAX, 0, false, 0, 0},
        {"the highest int in mode 1", {{15, 15, 1.0f}}, INT_MAX, INT_MAX, 1, false, 0, 0},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.label);
        drawPositions(*target, c.drawn);
        // The -9 values show that a miss really writes zeros instead of leaving the caller's
        // vector alone.
        QBVector3T<double> position(-9.0, -9.0, -9.0);
        EXPECT_EQ(target->getWorldCoordFromPick(c.x, c.y, position, c.mode), c.hit);
        if (c.hit) {
            // The quarter and half offsets are exact in float, so the widened doubles can be
            // compared without a tolerance of their own.
            EXPECT_DOUBLE_EQ(position.x, c.hitX + 0.25);
            EXPECT_DOUBLE_EQ(position.y, c.hitY + 0.5);
            EXPECT_DOUBLE_EQ(position.z, 7.0);
        } else {
            EXPECT_EQ(position.x, 0.0);
            EXPECT_EQ(position.y, 0.0);
            EXPECT_EQ(position.z, 0.0);
        }
        // Checked for hits and misses alike, because both ways out have to restore the bindings.
        EXPECT_TRUE(bindingsAre(outerFramebuffer(), outerFramebuffer()));
        EXPECT_NO_GL_ERROR();
    }

    // Without a third colour attachment there is no position buffer to read.
    std::unique_ptr<ekRenderTarget> small = makeTarget(kSize, kSize);
    ASSERT_NE(small, nullptr);
    ASSERT_TRUE(add(*small, kColourOfCode));
    // The float texture is here, but at colour 1. The pick goes by attachment position and does
    // not look for a float format elsewhere.
    ASSERT_TRUE(add(*small, kColourFloat));
    QBVector3T<double> position(-9.0, -9.0, -9.0);
    EXPECT_FALSE(small->getWorldCoordFromPick(8, 8, position, 0));
    // The output is zeroed even when there is no buffer to read.
    EXPECT_EQ(position.x, 0.0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekRenderTargetOGLTest, HelpersCalledInsideBindKeepTheOuterBindingAndNestedTargetsUnwind)
{
    TempDir folder;
    // debugDumpDiffuse() writes to the working directory, so the test moves into a folder of its
    // own first.
    const WorkingDirectory inFolder(folder.path());
    std::unique_ptr<ekRenderTarget> outer = makeDeferredTarget(8, 4);
    std::unique_ptr<ekRenderTarget> inner = makeDeferredTarget(8, 4);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // Both names are taken before anything is bound, as reading them binds and unbinds the target.
    const GLuint outerTarget = framebufferOf(*outer);
    const GLuint innerTarget = framebufferOf(*inner);

    outer->bind();
    ASSERT_TRUE(bindingsAre(outerTarget, outerTarget));
    QBVector3T<double> position;
    // The lambdas capture by reference, so they act on the live targets when called in the loop.
    // Each one has to leave the outer target bound, because a caller may use it in the middle of
    // drawing.
    const std::pair<const char*, std::function<void()>> helpers[] = {
        {"debugSetDiffuse", [&] { outer->debugSetDiffuse(); }},
        {"clearPosition", [&] { outer->clearPosition(); }},
        {"getWorldCoordFromPick mode 0", [&] { outer->getWorldCoordFromPick(2, 2, position, 0); }},
        {"getWorldCoordFromPick mode 1", [&] { outer->getWorldCoordFromPick(2, 2, position, 1); }},
        {"debugDumpDiffuse", [&] { outer->debugDumpDiffuse(); }},
        {"addRenderTexture", [&] { EXPECT_TRUE(add(*outer, kColourOfCode)); }},
        {"another target's helpers",
         [&] {
             // Helpers of a second target bind a different framebuffer, so restoring their own
             // target instead of the earlier binding would be noticed.
             inner->clearPosition();
             inner->debugSetDiffuse();
         }},
    };
    for (const auto& [label, call] : helpers) {
        SCOPED_TRACE(label);
        call();
        EXPECT_TRUE(bindingsAre(outerTarget, outerTarget));
    }

    // Binds nest: each unbind restores what its bind found.
    inner->bind();
    EXPECT_TRUE(bindingsAre(innerTarget, innerTarget));
    inner->unbind();
    // After the inner unbind the outer target is current again, not the fixture's framebuffer.
    // Unbind therefore has to follow the reverse order of the binds.
    EXPECT_TRUE(bindingsAre(outerTarget, outerTarget));
    outer->unbind();
    EXPECT_TRUE(bindingsAre(outerFramebuffer(), outerFramebuffer()));

    // Outside a bind, distinct draw and read bindings are each put back.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, innerTarget);
    // Draw and read differ at this point, so a helper that saved one binding and restored both
    // from it would fail the check below.
    outer->clearPosition();
    outer->getWorldCoordFromPick(1, 1, position, 0);
    outer->debugDumpDiffuse();
    EXPECT_TRUE(bindingsAre(outerFramebuffer(), innerTarget));
    // The read binding was changed by the test itself, so the test puts it back before the fixture
    // continues.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, outerFramebuffer());
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekRenderTargetOGLTest, ClearsTouchOneBufferEachAndTheDumpWritesTheFirstColourBufferBottomRowFirst)
{
    TempDir folder;
    const WorkingDirectory inFolder(folder.path());
    // 4 x 2 texels of four channels give the 32 values used by the reads and writes below.
    std::unique_ptr<ekRenderTarget> target = makeDeferredTarget(4, 2);
    ASSERT_NE(target, nullptr);
    const GLuint diffuse = target->getTexture(0)->getTextureId();
    const GLuint normal = target->getTexture(1)->getTextureId();
    const GLuint position = target->getTexture(2)->getTextureId();

    // Row 0 (the bottom row) first, as the texture stores it.
    std::vector<unsigned char> diffuseBytes(32);
    for (std::size_t i = 0; i < diffuseBytes.size(); ++i) {
        // The values run from 1 to 94 without repeating, so a swapped row, column or channel in
        // the dump would be noticed.
        diffuseBytes[i] = static_cast<unsigned char>(3 * i + 1);
    }
    writeTexture2D(diffuse, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, diffuseBytes.data());
    const std::vector<float> positions(32, 2.5f);
    writeTexture2D(position, 4, 2, GL_RGBA, GL_FLOAT, positions.data());
    // The test never writes this texture, so its contents are taken as found and compared after
    // the clears.
    const std::vector<unsigned char> normalBefore =
        readTexture2D<unsigned char>(normal, GL_RGBA, GL_UNSIGNED_BYTE, 32);

    // An older, longer dump is replaced.
    {
        // The temporary stream is closed at the end of the statement, before the dump opens the
        // same file. With 100 bytes against 32, a dump that did not truncate would leave a visible
        // tail.
        std::ofstream(folder.file("diffuse.raw"), std::ios::binary) << std::string(100, 'x');
    }
    target->debugDumpDiffuse();
    // The file holds the raw 32 bytes with no header and no row flip.
    EXPECT_EQ(fileBytes(folder.file("diffuse.raw")), diffuseBytes);

    target->debugSetDiffuse();
    EXPECT_EQ(readTexture2D<unsigned char>(diffuse, GL_RGBA, GL_UNSIGNED_BYTE, 32),
              std::vector<unsigned char>(32, 255));
    // Setting the first buffer to white must not reach the position buffer, although both belong
    // to the same framebuffer.
    EXPECT_EQ(readTexture2D<float>(position, GL_RGBA, GL_FLOAT, 32), positions);

    target->clearPosition();
    EXPECT_EQ(readTexture2D<float>(position, GL_RGBA, GL_FLOAT, 32), std::vector<float>(32, 0.0f));
    // The diffuse buffer still has the white of the previous step, so the position clear touched
    // colour 2 alone.
    EXPECT_EQ(readTexture2D<unsigned char>(diffuse, GL_RGBA, GL_UNSIGNED_BYTE, 32),
              std::vector<unsigned char>(32, 255));
    EXPECT_EQ(readTexture2D<unsigned char>(normal, GL_RGBA, GL_UNSIGNED_BYTE, 32), normalBefore);
    EXPECT_NO_GL_ERROR();

    // With too few colour attachments the helpers do nothing.
    std::filesystem::remove(folder.file("diffuse.raw"));
    std::unique_ptr<ekRenderTarget> depthOnly = makeTarget(4, 2);
    ASSERT_NE(depthOnly, nullptr);
    ASSERT_TRUE(add(*depthOnly, kDepthStencil));
    // A depth texture is no colour attachment, so all three helpers have to return without raising
    // a GL error.
    depthOnly->debugSetDiffuse();
    depthOnly->debugDumpDiffuse();
    depthOnly->clearPosition();
    // Not even an empty file may appear, which is why the earlier dump was removed first.
    EXPECT_FALSE(std::filesystem::exists(folder.file("diffuse.raw")));

    std::unique_ptr<ekRenderTarget> twoColours = makeTarget(4, 2);
    ASSERT_NE(twoColours, nullptr);
    ASSERT_TRUE(add(*twoColours, kColourOfCode));
    // The float texture lands at colour 1, while clearPosition() works on colour 2. Its values of
    // 2.5 must therefore stay as written.
    ASSERT_TRUE(add(*twoColours, kColourFloat));
    const GLuint second = twoColours->getTexture(1)->getTextureId();
    writeTexture2D(second, 4, 2, GL_RGBA, GL_FLOAT, positions.data());
    twoColours->clearPosition();
    EXPECT_EQ(readTexture2D<float>(second, GL_RGBA, GL_FLOAT, 32), positions);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
