#pragma once

// The OpenGL render target: a framebuffer object with its textures attached, draw buffers for
// every colour attachment, and the framebuffer binding it found restored on unbind.
//
// Texture usages: 0 depth-stencil (GL_DEPTH24_STENCIL8, attached at the depth and the stencil
// attachment, at most one), 1 colour in the given pixel-format code, 2 colour GL_RGB10_A2 (the
// texture reports code 46), 4 colour GL_RGBA32F (code 24); usage 0 textures report code 49.
// Colour textures take GL_COLOR_ATTACHMENT0, 1, ... in the order added; colour attachment 2 is
// the position buffer of the pick read-back.
//
// bind() saves the framebuffer binding for unbind(); the other operations that bind the
// framebuffer (adding textures, resize, the clears, the dump, the pick read) save and restore
// the draw and read bindings themselves, so calling one between bind() and unbind() leaves the
// outer binding intact. Operations that need a framebuffer or more colour attachments than the
// target has do nothing (or answer false).

#include <tessaline/Export.h>
#include <tessaline/render/ekRenderTarget.h>

#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekRenderTargetOGL : public ekRenderTarget {
public:
    // No framebuffer yet: initialize makes it.
    ekRenderTargetOGL(ekHardwareRenderer* renderer, const std::wstring& name, int width, int height);
    // Deletes the framebuffer and every texture it holds, attached or left by release or resize.
    ~ekRenderTargetOGL() override;

    // Makes the framebuffer (kept when there is one); false, with the error logged as
    // "OpenGL Error #<code>: <text>\n", when a GL error is pending afterwards.
    bool initialize() override;
    // Deletes the framebuffer and the textures' GL storage; the texture objects stay in their
    // slots for resize to attach again.
    bool release() override;
    // Rebuilds the framebuffer and every texture at the new size in the same slot order. The same
    // size answers true at once; a size below 1 is refused. The first texture that cannot be
    // attached again is destroyed and the result is false; the ones after it are kept.
    bool resize(int width, int height) override;
    // Refused (false) unless the size equals the target's, the height is at least 2, fewer than
    // eight textures are attached, the target has a framebuffer, the usage is 0, 1, 2 or 4, a
    // usage-1 code has an OpenGL mapping and no second depth-stencil texture is asked for. A
    // texture that leaves the framebuffer incomplete is detached and destroyed (false).
    bool addRenderTexture(int width, int height, const std::wstring& name, const ekSamplerState& sampler,
                          int usage, int format) override;
    void bind() override;
    void unbind() override;
    // Writes colour attachment 0 as 8-bit RGBA, rows from the bottom up, no header, to the file
    // "diffuse.raw" in the working directory.
    void debugDumpDiffuse() override;
    // Clears colour attachment 0 to (1, 1, 1, 1).
    void debugSetDiffuse() override;
    // The position (x, y, z) of a texel of colour attachment 2 whose |w| exceeds 1e-6. Mode 1
    // reads texel (x, y) alone; any other mode the centre of the 11 x 11 block around it, then
    // the rings at distance 1 to 4, each row by row from the bottom and left to right. Texels
    // outside the target are never hits. (0, 0, 0) and false when nothing qualifies.
    bool getWorldCoordFromPick(int x, int y, QBVector3T<double>& position, int mode) override;
    // Clears colour attachment 2 to (0, 0, 0, 0).
    void clearPosition() override;

protected:
    std::uint32_t m_framebuffer = 0;
    std::uint32_t m_drawBuffers[kMaxTextures] = {};
    // GL_FRAMEBUFFER_BINDING when the target was last bound, restored by unbind.
    std::uint32_t m_savedFramebuffer = 0;

private:
    // Gives the texture storage by its usage and attaches it. On success the texture takes slot
    // m_count; otherwise it is destroyed (the target owns it either way).
    bool attachRenderTexture(ekHardwareTexture* texture);
    // One draw buffer per colour texture, in slot order.
    void fillDrawBuffers();
};

} // namespace Marvane::Tessaline::SDK::Engine
