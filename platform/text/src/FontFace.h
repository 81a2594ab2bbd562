#pragma once

#include <text/Gdi.h>

#include "FontLibrary.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Gdi::detail {

class PixelSurface;

// A logical font realised on an installed face at its pixel size: the metrics, the hinted
// advances and the glyph rasterisation every text call uses. Not thread-safe (FreeType faces are
// not): used under the object table's lock.
class FontFace {
public:
    // Rows of a bar relative to the baseline row (the first row below the baseline is 0, the row
    // above it -1).
    struct Bar {
        int top;
        int thickness;
    };

    // The face for a logical font the caller has validated; null when no face can be loaded.
    static std::unique_ptr<FontFace> open(FontLibrary& library, const LOGFONTW& font);

    const TEXTMETRICW& metrics() const { return metrics_; }
    Bar underline() const { return underline_; }
    Bar strikeOut() const { return strikeOut_; }

    // The hinted advance of one character in whole pixels; kerning is never applied.
    int advance(wchar_t character);
    // The sum of the advances of text[0, count).
    std::int64_t extent(const wchar_t* text, int count);
    // Blends the glyphs of text[0, count) in the colour, the first pen position at penX and the
    // baseline above row baselineRow.
    void drawGlyphs(PixelSurface& surface, std::int64_t penX, std::int64_t baselineRow, const wchar_t* text,
                    int count, COLORREF colour);

private:
    FontFace(FacePtr face, const LOGFONTW& font);
    bool setSize(const LOGFONTW& font);
    void fillMetrics(const LOGFONTW& font, double ascentUnits, double descentUnits, double emPixels,
                     double emWidthPixels);
    FT_UInt glyphOf(wchar_t character) const;
    // Loads and hints the glyph into the face's slot and applies the synthesised styles.
    bool loadGlyph(FT_UInt glyph);
    int advanceOfGlyph(FT_UInt glyph);
    void blendSlot(PixelSurface& surface, std::int64_t left, std::int64_t top, COLORREF colour);

    FacePtr face_;
    bool synthesiseBold_;
    bool synthesiseItalic_;
    LONG faceWeight_;
    TEXTMETRICW metrics_{};
    Bar underline_{0, 1};
    Bar strikeOut_{-1, 1};
    std::unordered_map<FT_UInt, int> advances_;
};

} // namespace Gdi::detail
