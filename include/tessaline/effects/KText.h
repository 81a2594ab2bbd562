#pragma once

// A line of text rasterised into an OpenGL texture (white on black), for the "Text" effect on the
// mirror-ball pano board. The text goes through the text library's device-context interface
// (platform/text): a memory context made compatible with the host's, a font selected into it,
// and a 32-bit DIB per text. setFont comes before measuring or drawing. Failures are logged with
// the texts below. OpenGL thread only (the text calls run on it too).

#include <tessaline/Export.h>
#include <tessaline/RenderHandles.h>

#include <memory>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KText {
public:
    // The memory context comes from CreateCompatibleDC(deviceContext); the host's context (null
    // is fine here) is not kept.
    explicit KText(HDC deviceContext);
    // Deletes the memory context, then the font.
    virtual ~KText();
    // A copy would delete the context and the font a second time.
    KText(const KText&) = delete;
    KText& operator=(const KText&) = delete;

    // Makes a font of the family (cut to the 31 characters a face name holds) with the given
    // height (as the text library reads lfHeight), weight 700 when bold else 400, and selects it,
    // replacing the previous font. On failure the previous font stays selected and current, and
    // the failure is logged: "Error --> ekHardwareRenderer::setFont()" when no font can be made,
    // "... SelectObject " when it cannot be selected, "... GetTextMetrics " when the metrics
    // cannot be read.
    bool setFont(const std::wstring& family, int height, bool bold);
    // The text's extent in the current font plus the font's overhang, and its height; (0, 0),
    // false and "Error --> ekHardwareRenderer::getStringSize()" when it cannot be measured.
    bool getStringSize(const std::wstring& text, int& width, int& height);
    // A new GL_RGBA8 texture of the text's size (linear filtering, clamped to its edge) holding
    // the text white on black: every texel has R = G = B (the text's coverage) and A = 0, its rows
    // bottom-up. The caller owns and deletes it. 0 when the text cannot be measured. When the
    // bitmap, its selection or the text output fails, that is logged and the texture is still
    // made (its content is then not the text).
    unsigned int drawStringToTexture(const std::wstring& text);

    // The current font (null before the first successful setFont) and its metrics.
    Gdi::HFONT getFontHandle() const;
    const Gdi::TEXTMETRICW& getTextMetrics() const;

private:
    // Takes ownership of `font` and selects it; on success the previous font is deleted.
    bool setFont(Gdi::HFONT font);

    Gdi::HFONT m_font = nullptr;
    HDC m_memoryContext = nullptr;
    std::unique_ptr<Gdi::TEXTMETRICW> m_textMetrics;
};

} // namespace Marvane::Tessaline::SDK::Engine
