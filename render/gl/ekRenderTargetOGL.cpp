/*
 * Manages a framebuffer object with textures as its attachments and reads texels back from it.
 * initialize makes the framebuffer name, after which addRenderTexture creates textures and
 * attachRenderTexture hooks them up and takes ownership. The first m_count slots of m_textures are
 * the attached ones, while m_colourCount and m_hasDepth tell which attachment points are used.
 * release drops the GL objects but keeps the texture objects, from which resize rebuilds at the
 * new size. bind and unbind enclose drawing; the clears and read-backs bind for themselves and put
 * the former binding back.
 */
#include "render/gl/GL.h"
#include "render/gl/GLError.h"
#include "render/gl/TextureTransfer.h"
#include <tessaline/render/gl/ekHardwareTextureOGL.h>
#include <tessaline/render/gl/ekRenderTargetOGL.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void logExpected(const wchar_t* method, const std::wstring& expected, const std::wstring& got)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> ekRenderTargetOGL::") + method +
                                        L"(): expected " + expected + L", got " + got,
                                    true);
}

// How a render texture's storage is made, by usage, and the code the texture reports for it.
struct RenderTextureFormat {
    GLTextureFormat gl;
    int reportedCode = 0;
    bool colour = false;
};

// Usage 1 takes its format from the code and fails if the code has no GL mapping; usages 0, 2 and
// 4 ignore the code. Any other usage, 3 for instance, gives no format, and the callers then refuse
// the texture.
std::optional<RenderTextureFormat> renderTextureFormatOf(int usage, int code)
{
    switch (usage) {
    case 0:
        return RenderTextureFormat{{GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8}, 49, false};
    case 1: {
        const std::optional<GLTextureFormat> format = glTextureFormatOfCode(code);
        if (!format) {
            return std::nullopt;
        }
        return RenderTextureFormat{*format, code, true};
    }
    case 2:
        return RenderTextureFormat{{GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_10_10_10_2}, 46, true};
    case 4:
        return RenderTextureFormat{{GL_RGBA32F, GL_RGBA, GL_FLOAT}, 24, true};
    default:
        return std::nullopt;
    }
}

bool isColourUsage(int usage)
{
    return usage == 1 || usage == 2 || usage == 4;
}

// Binds a framebuffer for the lifetime of the scope and then puts back the draw and the read
// binding it found, each on its own.
class FramebufferScope {
public:
    explicit FramebufferScope(GLuint framebuffer)
    {
        // GL_FRAMEBUFFER sets both bindings at once, so both have to be saved before the bind.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_savedDraw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_savedRead);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    ~FramebufferScope()
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedDraw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_savedRead));
    }
    FramebufferScope(const FramebufferScope&) = delete;
    FramebufferScope& operator=(const FramebufferScope&) = delete;

private:
    GLint m_savedDraw = 0;
    GLint m_savedRead = 0;
};

// The attachments a texture of this usage occupies: the next colour attachment, or depth and
// stencil together.
void attachAt(bool colour, int colourIndex, GLuint textureId)
{
    // Only colour attachments are numbered. A texture id of 0 detaches what is at that point.
    if (colour) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + colourIndex),
                               GL_TEXTURE_2D, textureId, 0);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, textureId, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, textureId, 0);
    }
}

// The pick read-back: the 11 x 11 block of RGBA floats around the pick texel, row 0 at the
// bottom. The pick searches rings of Chebyshev radius 1 to 4 around the centre.
constexpr int kPickBlock = 11;
constexpr int kPickCentre = 5;
// Rows and columns run from 0 to 10 around centre 5. Ring 4 spans 1 to 9, so the block's outer
// edge is read but not searched.
constexpr int kPickRings = 4;
constexpr float kPickHitAlpha = 1e-6f;

using PickBlock = std::array<float, kPickBlock * kPickBlock * 4>;

// Reads the part of the rectangle [left, left + columns) x [bottom, bottom + rows) that lies
// within the width x height target into `block` (row length `columns`), leaving the rest as it
// was. The target's own size is the clip, not what glReadPixels happens to do outside it.
void readFloatTexels(std::int64_t left, std::int64_t bottom, int columns, int rows, int width, int height,
                     float* block)
{
    // In 64 bits, left + columns cannot overflow even for a pick near the int limits. The block
    // for pick (2, 3) has left -3 and bottom -2, so x0 and y0 become 0 and, in a large target, 8
    // columns and 9 rows are read.
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t y0 = std::max<std::int64_t>(bottom, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + columns, width);
    const std::int64_t y1 = std::min<std::int64_t>(bottom + rows, height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const PixelStoreScope pack(PixelStoreScope::Direction::Pack);
    // Rows in the block stay `columns` texels apart even when fewer are read, so clipped rows do
    // not close up.
    glPixelStorei(GL_PACK_ROW_LENGTH, columns);
    // For pick (2, 3) this is float (2 * 11 + 3) * 4 = 100, the block's place for target texel (0,
    // 0).
    float* first = block + ((y0 - bottom) * columns + (x0 - left)) * 4;
    glReadPixels(static_cast<GLint>(x0), static_cast<GLint>(y0), static_cast<GLsizei>(x1 - x0),
                 static_cast<GLsizei>(y1 - y0), GL_RGBA, GL_FLOAT, first);
}

bool takeHit(const float* texel, QBVector3T<double>& position)
{
    // Written as a negated comparison so that a NaN alpha counts as a miss too. A miss leaves the
    // position untouched.
    if (!(std::fabs(texel[3]) > kPickHitAlpha)) {
        return false;
    }
    position = QBVector3T<double>(texel[0], texel[1], texel[2]);
    return true;
}

} // namespace

ekRenderTargetOGL::ekRenderTargetOGL(ekHardwareRenderer* renderer, const std::wstring& name, int width,
                                     int height)
    : ekRenderTarget(renderer, name, width, height)
{
}

ekRenderTargetOGL::~ekRenderTargetOGL()
{
    if (m_framebuffer != 0) {
        const GLuint framebuffer = m_framebuffer;
        glDeleteFramebuffers(1, &framebuffer);
        m_framebuffer = 0;
    }
    // Every slot, not only the attached ones: release and a failed resize leave texture objects
    // in slots beyond the attached count.
    for (ekHardwareTexture*& texture : m_textures) {
        delete texture;
        texture = nullptr;
    }
}

bool ekRenderTargetOGL::initialize()
{
    if (m_framebuffer == 0) {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        m_framebuffer = framebuffer;
    }
    // An error raised earlier by other code also makes this fail. The name made above is kept even
    // then, and resize relies on that.
    if (reportPendingGLError()) {
        return false;
    }
    if (m_framebuffer == 0) {
        logExpected(L"initialize", L"a framebuffer name", L"0");
        return false;
    }
    return true;
}

// The texture objects stay in their slots with size, usage, format and sampler; only their GL
// storage goes. Resetting m_count turns them into leftovers, which resize attaches again and
// addRenderTexture deletes.
bool ekRenderTargetOGL::release()
{
    if (m_framebuffer != 0) {
        const GLuint framebuffer = m_framebuffer;
        glDeleteFramebuffers(1, &framebuffer);
    }
    for (int i = 0; i < m_count; ++i) {
        if (m_textures[i] != nullptr) {
            m_textures[i]->clear();
        }
    }
    m_framebuffer = 0;
    m_count = 0;
    m_colourCount = 0;
    m_hasDepth = false;
    return true;
}

// Takes ownership in every case: on false the texture has been deleted, so the caller must not
// touch it again. It fails for a texture of another class, an unknown usage or format, no
// framebuffer, full slots, a second depth texture or an incomplete framebuffer.
bool ekRenderTargetOGL::attachRenderTexture(ekHardwareTexture* texture)
{
    auto* glTexture = dynamic_cast<ekHardwareTextureOGL*>(texture);
    const std::optional<RenderTextureFormat> format =
        texture != nullptr ? renderTextureFormatOf(texture->getTextureUsage(), texture->getTextureFormat())
                           : std::nullopt;
    if (glTexture == nullptr || !format || m_framebuffer == 0 || m_count >= kMaxTextures ||
        (!format->colour && m_hasDepth)) {
        delete texture;
        return false;
    }

    // attachAt attaches as GL_TEXTURE_2D and createRenderStorage takes its target from this field,
    // so it is set before the storage is made.
    glTexture->setTextureDimensionGL(GL_TEXTURE_2D);
    glTexture->setTextureFormat(format->reportedCode);

    bool complete = false;
    {
        const FramebufferScope bound(m_framebuffer);
        glTexture->createRenderStorage(format->gl.internalFormat, format->gl.externalFormat,
                                       format->gl.dataType);
        attachAt(format->colour, m_colourCount, glTexture->getTextureId());
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!complete) {
            // Detached before it goes, so the attachment point is free for the next texture.
            attachAt(format->colour, m_colourCount, 0);
        }
    }

    if (!complete) {
        delete texture;
        return false;
    }
    if (format->colour) {
        ++m_colourCount;
    } else {
        m_hasDepth = true;
    }
    m_textures[m_count++] = texture;
    return true;
}

bool ekRenderTargetOGL::addRenderTexture(int width, int height, const std::wstring& name,
                                         const ekSamplerState& sampler, int usage, int format)
{
    if (width != m_width || height != m_height || width < 1 || height < 2 || m_count >= kMaxTextures) {
        return false;
    }
    // Tested before the leftovers are deleted and a texture is made, although attachRenderTexture
    // tests again.
    if (m_framebuffer == 0 || !renderTextureFormatOf(usage, format) || (usage == 0 && m_hasDepth)) {
        return false;
    }
    // Texture objects that release (or a failed resize) left beyond the attached ones are not
    // coming back: the new texture takes their place.
    for (int i = m_count; i < kMaxTextures; ++i) {
        delete m_textures[i];
        m_textures[i] = nullptr;
    }

    auto* texture = new ekHardwareTextureOGL(m_renderer, name);
    texture->setTextureWidth(width);
    texture->setTextureHeight(height);
    texture->setTextureDepth(1);
    texture->setTextureFlags(ekHardwareTexture::kFlagNoImageLevels);
    texture->setSampler(sampler);
    texture->setTextureFormat(format);
    texture->setTextureUsage(usage);
    texture->setTextureDimensionGL(GL_TEXTURE_2D);
    return attachRenderTexture(texture);
}

// Drops the GL objects and attaches the kept textures again in slot order, so colour attachments
// keep their numbers when all succeed. False can leave fewer textures attached than before.
bool ekRenderTargetOGL::resize(int width, int height)
{
    if (width == m_width && height == m_height) {
        return true;
    }
    if (width < 1 || height < 1) {
        logExpected(L"resize", L"a size of at least 1 x 1",
                    std::to_wstring(width) + L" x " + std::to_wstring(height));
        return false;
    }

    m_width = width;
    m_height = height;
    release();
    // An error someone else left pending is logged here but does not stop the rebuild: the
    // framebuffer name is what the attachments need.
    initialize();

    // The slots are emptied first because attachRenderTexture refills them from 0; a pointer left
    // in two slots would be deleted twice.
    std::vector<ekHardwareTexture*> pending;
    for (ekHardwareTexture*& texture : m_textures) {
        if (texture != nullptr) {
            pending.push_back(texture);
            texture = nullptr;
        }
    }

    bool attachedAll = m_framebuffer != 0;
    std::size_t next = 0;
    while (attachedAll && next < pending.size()) {
        // next moves on before the attempt, because a failed attach deletes the texture. With
        // three textures and the second failing, slot 0 holds the first, slot 1 the third without
        // storage, and the second is gone.
        ekHardwareTexture* texture = pending[next++];
        texture->setTextureWidth(width);
        texture->setTextureHeight(height);
        attachedAll = attachRenderTexture(texture);
    }
    // Textures not reached stay in the slots after the attached ones, without storage: a later
    // resize attaches them again, the destructor destroys them.
    int slot = m_count;
    for (; next < pending.size(); ++next) {
        m_textures[slot++] = pending[next];
    }
    return attachedAll;
}

// Lists colour attachments from 0 without gaps, matching the numbers attachAt was given. Textures
// of usages 1, 0 and 2 fill two entries, for attachments 0 and 1.
void ekRenderTargetOGL::fillDrawBuffers()
{
    int colour = 0;
    for (int i = 0; i < m_count; ++i) {
        if (m_textures[i] != nullptr && isColourUsage(m_textures[i]->getTextureUsage())) {
            m_drawBuffers[colour] = static_cast<std::uint32_t>(GL_COLOR_ATTACHMENT0 + colour);
            ++colour;
        }
    }
}

void ekRenderTargetOGL::bind()
{
    fillDrawBuffers();
    // Saved even if there is no framebuffer to bind, so a following unbind puts back what was
    // bound. Only one value is kept: a second bind before unbind replaces it.
    GLint saved = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
    m_savedFramebuffer = static_cast<std::uint32_t>(saved);
    if (m_framebuffer == 0) {
        logExpected(L"bind", L"a framebuffer", L"none");
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // The draw-buffer list is part of the bound framebuffer's state, so it is set after the bind.
    // A count of 0, with only depth attached, turns colour output off.
    glDrawBuffers(m_colourCount, m_drawBuffers);
}

void ekRenderTargetOGL::unbind()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_savedFramebuffer);
}

void ekRenderTargetOGL::debugSetDiffuse()
{
    if (m_framebuffer == 0 || m_colourCount < 1) {
        return;
    }
    // glClearBufferfv takes an index into the draw-buffer list, not an attachment number; the list
    // filled here makes the two equal.
    fillDrawBuffers();
    const FramebufferScope bound(m_framebuffer);
    glDrawBuffers(m_colourCount, m_drawBuffers);
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, white);
}

void ekRenderTargetOGL::clearPosition()
{
    if (m_framebuffer == 0 || m_colourCount < 3) {
        return;
    }
    fillDrawBuffers();
    const FramebufferScope bound(m_framebuffer);
    glDrawBuffers(m_colourCount, m_drawBuffers);
    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Index 2 is the attachment getWorldCoordFromPick reads, where an alpha of zero means no hit.
    glClearBufferfv(GL_COLOR, 2, zero);
}

void ekRenderTargetOGL::debugDumpDiffuse()
{
    if (m_framebuffer == 0 || m_colourCount < 1 || m_textures[0] == nullptr) {
        return;
    }
    const int width = m_textures[0]->getTextureWidth();
    const int height = m_textures[0]->getTextureHeight();
    if (width < 1 || height < 1) {
        return;
    }
    // Four bytes per texel: 640 x 480 needs 1228800. The file gets just these bytes, bottom row
    // first and without a header, so its reader must know the size.
    std::vector<unsigned char> block(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    {
        const FramebufferScope bound(m_framebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        const PixelStoreScope pack(PixelStoreScope::Direction::Pack);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
    }
    std::ofstream file("diffuse.raw", std::ios::binary | std::ios::out | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    file.close();
    if (!file) {
        logExpected(L"debugDumpDiffuse", L"diffuse.raw written in the working directory", L"a write failure");
    }
}

// Looks for a position stored in colour attachment 2 at or near (x, y), with y counted from the
// bottom. Mode 1 tests that one texel; other modes also search up to 4 texels outwards. With no
// hit the position is zero and the result false.
bool ekRenderTargetOGL::getWorldCoordFromPick(int x, int y, QBVector3T<double>& position, int mode)
{
    position = QBVector3T<double>(0.0, 0.0, 0.0);
    if (m_framebuffer == 0 || m_colourCount < 3) {
        return false;
    }

    if (mode == 1) {
        float texel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        {
            const FramebufferScope bound(m_framebuffer);
            glReadBuffer(GL_COLOR_ATTACHMENT2);
            readFloatTexels(x, y, 1, 1, m_width, m_height, texel);
        }
        return takeHit(texel, position);
    }

    // Zeroed first: texels outside the target stay zero and so are never hits.
    PickBlock block{};
    {
        const FramebufferScope bound(m_framebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT2);
        readFloatTexels(std::int64_t{x} - kPickCentre, std::int64_t{y} - kPickCentre, kPickBlock, kPickBlock,
                        m_width, m_height, block.data());
    }
    const auto texelAt = [&](int row, int column) { return block.data() + (row * kPickBlock + column) * 4; };
    if (takeHit(texelAt(kPickCentre, kPickCentre), position)) {
        return true;
    }
    // Rings go outwards, so a nearer hit wins; within a ring the lowest row, then the lowest
    // column, comes first.
    for (int ring = 1; ring <= kPickRings; ++ring) {
        for (int row = kPickCentre - ring; row <= kPickCentre + ring; ++row) {
            for (int column = kPickCentre - ring; column <= kPickCentre + ring; ++column) {
                // Keeps to the ring's outline: in ring 2, row 3 column 5 is tested, while row 4
                // column 5 was already tested in ring 1.
                const bool onRing =
                    std::abs(row - kPickCentre) == ring || std::abs(column - kPickCentre) == ring;
                if (onRing && takeHit(texelAt(row, column), position)) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace Marvane::Tessaline::SDK::Engine
