#pragma once

// What the default-program tests share: a small deferred render target made through the renderer
// as the viewport makes its own (colour RGBA8, normal 10-10-10-2, world point RGBA32F,
// depth-stencil), its textures read back with plain GL, and orthographic matrices that put world
// (x, y) at pixel (floor x, floor y).

#include "render/TextureTestSupport.h"
#include "render/gl/GL.h"
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekRenderTarget.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessaline::test {

using Rgba8 = std::array<std::uint8_t, 4>;
using Float4 = std::array<float, 4>;

class DeferredTestTarget {
public:
    // colourCode: the pixel-format code of the first colour texture (4 for the viewport's
    // deferred target, 8 for the 16-bit occlusion feedback target).
    DeferredTestTarget(Marvane::Tessaline::SDK::Engine::ekHardwareRenderer& renderer, int width, int height,
                       int colourCode = 4)
        : m_width(width), m_height(height)
    {
        m_target.reset(renderer.createRenderTarget(L"Test Deferred", width, height, false));
        if (m_target == nullptr) {
            return;
        }
        const auto sampler = nearestClampSampler();
        m_complete = m_target->addRenderTexture(width, height, L"DiffuseTexture", sampler, 1, colourCode) &&
                     m_target->addRenderTexture(width, height, L"NormalTexture", sampler, 2, 46) &&
                     m_target->addRenderTexture(width, height, L"MaterialTexture ", sampler, 4, 24) &&
                     m_target->addRenderTexture(width, height, L"DepthStencilTexture", sampler, 0, 49);
    }

    bool complete() const { return m_complete; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Binds the target, sets the viewport and matrices, and clears colour to `clearColour`, the
    // normal and world-point targets to 0, depth to 1. Depth testing is off: each test draws one
    // record.
    void begin(const Float4& clearColour)
    {
        m_target->bind();
        glViewport(0, 0, m_width, m_height);
        glClearBufferfv(GL_COLOR, 0, clearColour.data());
        const Float4 zero = {0, 0, 0, 0};
        glClearBufferfv(GL_COLOR, 1, zero.data());
        glClearBufferfv(GL_COLOR, 2, zero.data());
        glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, m_width, 0, m_height, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Vertex programs set the point size.
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    }

    void end()
    {
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
        m_target->unbind();
    }

    // Texel (x, y) of each target, rows from the bottom.
    Rgba8 colourAt(int x, int y) const
    {
        const auto texels =
            readTexture2D<std::uint8_t>(textureId(0), GL_RGBA, GL_UNSIGNED_BYTE, texelCount() * 4);
        return at<std::uint8_t>(texels, x, y);
    }
    std::array<std::uint16_t, 4> colour16At(int x, int y) const
    {
        const auto texels =
            readTexture2D<std::uint16_t>(textureId(0), GL_RGBA, GL_UNSIGNED_SHORT, texelCount() * 4);
        return at<std::uint16_t>(texels, x, y);
    }
    Float4 normalAt(int x, int y) const
    {
        const auto texels = readTexture2D<float>(textureId(1), GL_RGBA, GL_FLOAT, texelCount() * 4);
        return at<float>(texels, x, y);
    }
    Float4 worldPointAt(int x, int y) const
    {
        const auto texels = readTexture2D<float>(textureId(2), GL_RGBA, GL_FLOAT, texelCount() * 4);
        return at<float>(texels, x, y);
    }
    // Every texel of the colour target, rows from the bottom.
    std::vector<Rgba8> colours() const
    {
        const auto texels =
            readTexture2D<std::uint8_t>(textureId(0), GL_RGBA, GL_UNSIGNED_BYTE, texelCount() * 4);
        std::vector<Rgba8> out(texelCount());
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = {texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], texels[i * 4 + 3]};
        }
        return out;
    }

private:
    std::size_t texelCount() const
    {
        return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    }
    GLuint textureId(int slot) const { return m_target->getTexture(slot)->getTextureId(); }
    template <typename T>
    std::array<T, 4> at(const std::vector<T>& texels, int x, int y) const
    {
        const std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)) *
            4;
        return {texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
    }

    int m_width;
    int m_height;
    std::unique_ptr<Marvane::Tessaline::SDK::Engine::ekRenderTarget> m_target;
    bool m_complete = false;
};

// A colour as the 8-bit target stores it.
inline Rgba8 toRgba8(const Float4& colour)
{
    Rgba8 out{};
    for (int i = 0; i < 4; ++i) {
        const float clamped = colour[i] < 0.0f ? 0.0f : (colour[i] > 1.0f ? 1.0f : colour[i]);
        out[i] = static_cast<std::uint8_t>(clamped * 255.0f + 0.5f);
    }
    return out;
}

// Within one step of 1/255 per channel.
inline ::testing::AssertionResult rgbaNear(const Float4& expected, const Rgba8& actual)
{
    const Rgba8 want = toRgba8(expected);
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int(want[i]) - int(actual[i])) > 1) {
            return ::testing::AssertionFailure()
                   << "expected about (" << int(want[0]) << ", " << int(want[1]) << ", " << int(want[2])
                   << ", " << int(want[3]) << "), got (" << int(actual[0]) << ", " << int(actual[1]) << ", "
                   << int(actual[2]) << ", " << int(actual[3]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace tessaline::test
