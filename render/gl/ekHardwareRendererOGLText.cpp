// Text in overlay pixels: the text library rasterises the string into a bottom-up 32-bit bitmap
// on the renderer's memory context (yellow glyphs on an opaque blue cell), the bitmap goes into
// the lower-left corner of a temporary texture, and "Text Shader" turns blue and yellow into
// coverage and tints it. Temporary textures are cached by power-of-two size and owned by the
// renderer; each is valid within the call that got it.

#include "render/gl/ClientArrayDraw.h"
#include "render/gl/DrawArgumentChecks.h"
#include "render/gl/GL.h"
#include "render/gl/TextureTransfer.h"
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>

#include <text/Gdi.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Past this many bytes of temporary textures, the next size not in the cache empties it first.
constexpr std::int64_t kTempTextureBytesLimit = 0x800000;
// Every pixel starts as the background colour, pure blue (bytes blue, green, red, 0).
constexpr std::uint32_t kTextBackgroundWord = 0xFF;

void logLine(const wchar_t* text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// The smallest power of two not below `extent` (1 for extents up to 1); 0 past 2^30.
int powerOfTwoAtLeast(float extent)
{
    int side = 1;
    while (static_cast<float>(side) < extent) {
        if (side > (1 << 29)) {
            return 0;
        }
        side *= 2;
    }
    return side;
}

// The corners of one run of the text in overlay pixels (y down): bottom edge on y, top edge
// h above it; the texture coordinates pick the run's columns from the bitmap, whose first row is
// the text's bottom row.
struct TextQuad {
    QBVector3T<float> corners[4];
    QBVector2T<float> texCoords[4];

    TextQuad(float x0, float x1, float y, float h, float u0, float u1, float v1)
    {
        corners[0] = QBVector3T<float>(x0, y, 0.0f);
        corners[1] = QBVector3T<float>(x1, y, 0.0f);
        corners[2] = QBVector3T<float>(x1, y - h, 0.0f);
        corners[3] = QBVector3T<float>(x0, y - h, 0.0f);
        texCoords[0] = QBVector2T<float>(u0, 0.0f);
        texCoords[1] = QBVector2T<float>(u1, 0.0f);
        texCoords[2] = QBVector2T<float>(u1, v1);
        texCoords[3] = QBVector2T<float>(u0, v1);
    }
};

void setTextColor(ekHardwareShader& shader, const QBVector4T<float>& color)
{
    shader.setVector4("textColor", color);
    // The mean of the colour's three components: bright text takes its coverage from the
    // bitmap's green channel, dark text from its inverted blue (see the program).
    shader.setFloat("brightnessUniform", (color.y + color.x + color.z) * 0.33333334f);
}

void enableTextArrays(const TextQuad& quad)
{
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, quad.texCoords);
    glVertexPointer(3, GL_FLOAT, 0, quad.corners);
}

void disableTextArrays()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Blending of the text quads, inside a push of the colour-buffer and enable attributes.
void beginTextBlending()
{
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void endTextBlending()
{
    glDisable(GL_BLEND);
    glPopAttrib();
}

} // namespace

ekHardwareTexture* ekHardwareRendererOGL::createTempTexture(const QBVector2T<float>& size)
{
    const int width = powerOfTwoAtLeast(size.x);
    const int height = powerOfTwoAtLeast(size.y);
    if (width == 0 || height == 0) {
        DrawArguments::logExpected(L"ekHardwareRendererOGL", L"createTempTexture", L"a size up to 2^30",
                                   std::to_wstring(size.x) + L" x " + std::to_wstring(size.y));
        return nullptr;
    }
    for (ekHardwareTexture* texture : m_tempTextTextures) {
        if (texture->getTextureWidth() == width && texture->getTextureHeight() == height) {
            return texture;
        }
    }
    if (m_tempTextTextureBytes > kTempTextureBytesLimit) {
        for (ekHardwareTexture* texture : m_tempTextTextures) {
            delete texture;
        }
        m_tempTextTextures.clear();
        m_tempTextTextureBytes = 0;
    }
    ekSamplerState sampler;
    sampler.minFilter = GL_NEAREST;
    sampler.magFilter = GL_NEAREST;
    sampler.wrapS = GL_CLAMP_TO_EDGE;
    sampler.wrapT = GL_CLAMP_TO_EDGE;
    sampler.wrapR = 0;
    auto* texture = new ekHardwareTextureOGL(this, L"");
    if (!texture->createEmptyTexture(width, height, sampler)) {
        delete texture;
        return nullptr;
    }
    // At most one texture past the limit is held, so the total stays far below the int range.
    m_tempTextTextureBytes += static_cast<int>(static_cast<std::int64_t>(width) * height * 4);
    m_tempTextTextures.push_back(texture);
    return texture;
}

ekHardwareTexture* ekHardwareRendererOGL::rasterizeText(const std::wstring& text, int width, int height)
{
    int maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    const int textureWidth = powerOfTwoAtLeast(static_cast<float>(width));
    const int textureHeight = powerOfTwoAtLeast(static_cast<float>(height));
    if (textureWidth == 0 || textureHeight == 0 || textureWidth > maxTextureSize ||
        textureHeight > maxTextureSize) {
        DrawArguments::logExpected(L"ekHardwareRendererOGL", L"drawString",
                                   L"text that fits a texture of " + std::to_wstring(maxTextureSize) +
                                       L" x " + std::to_wstring(maxTextureSize),
                                   std::to_wstring(width) + L" x " + std::to_wstring(height) + L" pixels");
        return nullptr;
    }

    Gdi::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(Gdi::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // Positive: rows bottom-up, so the first row in memory is the text's bottom row.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = Gdi::BI_BITFIELDS;
    info.bmiColors[0] = 0xFF0000;
    info.bmiColors[1] = 0xFF00;
    info.bmiColors[2] = 0xFF;
    void* bits = nullptr;
    Gdi::HBITMAP bitmap =
        Gdi::CreateDIBSection(m_memoryDeviceContext, &info, Gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        logLine(L"Error -> ekHardwareRendererOGL::drawString() Cannot Create DIB Section");
        return nullptr;
    }
    auto* words = static_cast<std::uint32_t*>(bits);
    std::fill(words, words + static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
              kTextBackgroundWord);

    Gdi::HGDIOBJ previous = Gdi::SelectObject(m_memoryDeviceContext, bitmap);
    if (previous == nullptr) {
        logLine(L"Error -> ekHardwareRendererOGL::drawString() SelectObject Failed");
    }
    // The measured text fits an int (getStringSize refuses longer ones).
    if (Gdi::TextOutW(m_memoryDeviceContext, 0, 0, text.c_str(), static_cast<int>(text.size())) == 0) {
        logLine(L"Error -> ekHardwareRendererOGL::drawString() TextOut Failed");
    }

    auto* texture = dynamic_cast<ekHardwareTextureOGL*>(
        createTempTexture(QBVector2T<float>(static_cast<float>(width), static_cast<float>(height))));
    if (texture != nullptr) {
        texture->bindTexture();
        if (!texture->isBindRefused()) {
            const PixelStoreScope unpack(PixelStoreScope::Direction::Unpack);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bits);
        }
        texture->unbindTexture();
    }

    if (previous != nullptr) {
        Gdi::SelectObject(m_memoryDeviceContext, previous);
    }
    Gdi::DeleteObject(bitmap);
    return texture;
}

void ekHardwareRendererOGL::drawString(int x, int y, const std::wstring& text, const QBVector4T<float>& color)
{
    const QBVector2T<float> size = getStringSize(text);
    if (size.x < 1.0f || size.y < 1.0f) {
        return;
    }
    const int width = static_cast<int>(size.x);
    const int height = static_cast<int>(size.y);
    ekHardwareTexture* texture = rasterizeText(text, width, height);
    if (texture == nullptr) {
        return;
    }
    const float textureWidth = static_cast<float>(texture->getTextureWidth());
    const float textureHeight = static_cast<float>(texture->getTextureHeight());
    const TextQuad quad(static_cast<float>(x), static_cast<float>(x) + size.x, static_cast<float>(y), size.y,
                        0.0f, size.x / textureWidth, size.y / textureHeight);

    beginTextBlending();
    ekHardwareShader* shader = getShader(L"Text Shader");
    if (shader != nullptr && shader->beginUse()) {
        shader->setSampler("tex", texture, true);
        setTextColor(*shader, color);
        enableTextArrays(quad);
        drawClientArrays(GL_QUADS, 0, 4);
        shader->endUse();
        disableTextArrays();
    }
    endTextBlending();
}

void ekHardwareRendererOGL::drawMultiColorString(int x, int y, const std::wstring& text,
                                                 const std::vector<std::wstring>& parts,
                                                 const std::vector<QBVector4T<float>>& colors)
{
    const QBVector2T<float> size = getStringSize(text);
    // Without colours no run has a tint.
    if (size.x < 1.0f || size.y < 1.0f || parts.empty() || colors.empty()) {
        return;
    }
    std::vector<float> partWidths;
    partWidths.reserve(parts.size());
    for (const std::wstring& part : parts) {
        partWidths.push_back(getStringSize(part).x);
    }
    ekHardwareTexture* texture = rasterizeText(text, static_cast<int>(size.x), static_cast<int>(size.y));
    if (texture == nullptr) {
        return;
    }
    const float textureWidth = static_cast<float>(texture->getTextureWidth());
    const float textureHeight = static_cast<float>(texture->getTextureHeight());

    beginTextBlending();
    ekHardwareShader* shader = getShader(L"Text Shader");
    if (shader != nullptr && shader->beginUse()) {
        shader->setSampler("tex", texture, true);
        // The runs follow each other at their measured widths. A text that is not the parts put
        // together would run past the bitmap: runs are cut at its right edge.
        const float left = static_cast<float>(x);
        const float right = left + size.x;
        const float uRight = size.x / textureWidth;
        float x0 = left;
        float u0 = 0.0f;
        for (std::size_t i = 0; i < parts.size() && x0 < right; ++i) {
            const float x1 = std::min(x0 + partWidths[i], right);
            const float u1 = std::min(u0 + partWidths[i] / textureWidth, uRight);
            const TextQuad quad(x0, x1, static_cast<float>(y), size.y, u0, u1, size.y / textureHeight);
            // Parts past the colour list take its last colour.
            setTextColor(*shader, colors[std::min(i, colors.size() - 1)]);
            enableTextArrays(quad);
            drawClientArrays(GL_QUADS, 0, 4);
            x0 = x1;
            u0 = u1;
        }
        shader->endUse();
        disableTextArrays();
    }
    endTextBlending();
}

void ekHardwareRendererOGL::refreshTextRenderer()
{
    // One space far outside the view in transparent black: the whole text path runs (font,
    // bitmap, temporary texture, program) without visible output.
    drawString(-10000, -10000, L" ", QBVector4T<float>(0.0f, 0.0f, 0.0f, 0.0f));
}

} // namespace Marvane::Tessaline::SDK::Engine
