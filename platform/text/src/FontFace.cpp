#include "FontFace.h"

#include "PixelSurface.h"

#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <limits>

namespace Gdi::detail {

namespace {

// Em height of a font whose lfHeight is 0.
constexpr double kDefaultEmPixels = 16.0;
// Slack for ceilings of products that are integers in exact arithmetic.
constexpr double kCeilSlack = 1e-6;
// Where the strike-out bar's top sits, as a fraction of the em, for faces without an OS/2 table.
constexpr double kFallbackStrikeOutTopEm = 0.3;
constexpr BYTE kFlagSet = 255;
// A weight of 600 (semibold) or more reads as bold.
constexpr LONG kBoldFrom = 600;

LONG ceilPixels(double value)
{
    return static_cast<LONG>(std::ceil(value - kCeilSlack));
}

LONG roundPixels(double value)
{
    return static_cast<LONG>(std::lround(value));
}

const TT_OS2* os2TableOf(FT_Face face)
{
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    return (os2 != nullptr && os2->version != 0xFFFF) ? os2 : nullptr;
}

std::int64_t floorDiv64(FT_Pos value)
{
    return static_cast<std::int64_t>(std::floor(static_cast<double>(value) / 64.0));
}

std::int64_t ceilDiv64(FT_Pos value)
{
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(value) / 64.0));
}

} // namespace

std::unique_ptr<FontFace> FontFace::open(FontLibrary& library, const LOGFONTW& font)
{
    MatchedFace matched;
    if (!library.match(font, matched)) {
        return nullptr;
    }
    FacePtr face = library.open(matched);
    if (!face) {
        return nullptr;
    }
    std::unique_ptr<FontFace> result(new FontFace(std::move(face), font));
    if (!result->setSize(font)) {
        return nullptr;
    }
    return result;
}

FontFace::FontFace(FacePtr face, const LOGFONTW& font) : face_(std::move(face))
{
    // The face's own weight and slant decide what must be synthesised; fontconfig's match pattern
    // reports the weight asked for when its configuration plans to embolden.
    const TT_OS2* os2 = os2TableOf(face_.get());
    const bool boldFace = (face_->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    faceWeight_ = (os2 != nullptr && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
                      ? static_cast<LONG>(os2->usWeightClass)
                      : (boldFace ? FW_BOLD : FW_NORMAL);
    const LONG weight = font.lfWeight == FW_DONTCARE ? FW_NORMAL : font.lfWeight;
    synthesiseBold_ = weight >= kBoldFrom && faceWeight_ < kBoldFrom;
    synthesiseItalic_ = font.lfItalic != 0 && (face_->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
}

bool FontFace::setSize(const LOGFONTW& font)
{
    FT_Face face = face_.get();
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        return false;
    }
    const double unitsPerEm = face->units_per_EM;
    const TT_OS2* os2 = os2TableOf(face);

    // The cell spans the face's clipping ascent and descent (the OS/2 "win" values, which bound
    // every glyph), or the horizontal header's when the face has no OS/2 table.
    double ascentUnits = 0.0;
    double descentUnits = 0.0;
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    } else {
        ascentUnits = face->ascender;
        descentUnits = -face->descender;
    }
    if (ascentUnits + descentUnits <= 0.0) {
        ascentUnits = 0.8 * unitsPerEm;
        descentUnits = 0.2 * unitsPerEm;
    }

    // A positive height is the cell: the em is the part of it that the em square takes.
    double emPixels = kDefaultEmPixels;
    if (font.lfHeight > 0) {
        emPixels = font.lfHeight * unitsPerEm / (ascentUnits + descentUnits);
    } else if (font.lfHeight < 0) {
        emPixels = -static_cast<double>(font.lfHeight);
    }
    // A width asks for that average character width; the average is the OS/2 one, or the em.
    double emWidthPixels = emPixels;
    if (font.lfWidth != 0) {
        const double averageUnits =
            (os2 != nullptr && os2->xAvgCharWidth > 0) ? os2->xAvgCharWidth : unitsPerEm;
        emWidthPixels = std::abs(static_cast<double>(font.lfWidth)) * unitsPerEm / averageUnits;
    }
    // At 72 dpi a point is a pixel, so the 26.6 character size is the pixel size.
    const auto toCharSize = [](double pixels) {
        return std::max<FT_F26Dot6>(64, std::llround(pixels * 64.0));
    };
    if (FT_Set_Char_Size(face, toCharSize(emWidthPixels), toCharSize(emPixels), 72, 72) != 0) {
        return false;
    }
    fillMetrics(font, ascentUnits, descentUnits, emPixels, emWidthPixels);
    return true;
}

void FontFace::fillMetrics(const LOGFONTW& font, double ascentUnits, double descentUnits, double emPixels,
                           double emWidthPixels)
{
    FT_Face face = face_.get();
    const double unitsPerEm = face->units_per_EM;
    const double yScale = emPixels / unitsPerEm;
    const double xScale = emWidthPixels / unitsPerEm;
    const TT_OS2* os2 = os2TableOf(face);
    TEXTMETRICW& m = metrics_;

    if (font.lfHeight > 0) {
        // The cell is exactly the height asked for; the ascent takes its share, rounded.
        m.tmHeight = font.lfHeight;
        m.tmAscent = roundPixels(font.lfHeight * ascentUnits / (ascentUnits + descentUnits));
        m.tmDescent = m.tmHeight - m.tmAscent;
    } else {
        // Whole pixels that hold the scaled ascent and descent.
        m.tmAscent = ceilPixels(ascentUnits * yScale);
        m.tmDescent = ceilPixels(descentUnits * yScale);
        m.tmHeight = m.tmAscent + m.tmDescent;
    }
    m.tmInternalLeading = std::max<LONG>(0, m.tmHeight - roundPixels(emPixels));
    // The line gap beyond what the cell already covers of the horizontal header's line height.
    const double headerLineUnits = face->height;
    const double gapUnits = headerLineUnits - (ascentUnits + descentUnits);
    m.tmExternalLeading = std::max<LONG>(0, roundPixels(gapUnits * yScale));
    m.tmOverhang = 0;
    m.tmDigitizedAspectX = 96;
    m.tmDigitizedAspectY = 96;
    m.tmWeight = synthesiseBold_ ? FW_BOLD : faceWeight_;
    m.tmItalic = font.lfItalic != 0 ? kFlagSet : 0;
    m.tmUnderlined = font.lfUnderline != 0 ? kFlagSet : 0;
    m.tmStruckOut = font.lfStrikeOut != 0 ? kFlagSet : 0;
    m.tmCharSet = 0;
    m.tmPitchAndFamily = static_cast<BYTE>((FT_IS_FIXED_WIDTH(face) ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR |
                                           (FT_IS_SFNT(face) ? TMPF_TRUETYPE : 0));
    m.tmMaxCharWidth = ceilPixels(face->max_advance_width * xScale);
    m.tmAveCharWidth =
        (os2 != nullptr && os2->xAvgCharWidth > 0) ? roundPixels(os2->xAvgCharWidth * xScale) : advance(L'x');

    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyph);
    m.tmFirstChar = static_cast<WCHAR>(code);
    FT_ULong last = code;
    while (glyph != 0) {
        last = code;
        code = FT_Get_Next_Char(face, code, &glyph);
    }
    m.tmLastChar = static_cast<WCHAR>(last);
    m.tmDefaultChar = (os2 != nullptr && os2->version >= 2) ? static_cast<WCHAR>(os2->usDefaultChar) : 0;
    m.tmBreakChar = (os2 != nullptr && os2->version >= 2 && os2->usBreakChar != 0)
                        ? static_cast<WCHAR>(os2->usBreakChar)
                        : L' ';

    // Underline: FreeType gives the centre of the bar below the baseline and its thickness. The
    // bar stays inside the cell so that text drawn into a bitmap of its own extent keeps it.
    const double underlineThickness =
        face->underline_thickness > 0 ? face->underline_thickness * yScale : emPixels / 14.0;
    underline_.thickness = std::max(1, static_cast<int>(roundPixels(underlineThickness)));
    const double underlineCentre = -face->underline_position * yScale;
    underline_.top = roundPixels(underlineCentre - underline_.thickness / 2.0);
    underline_.top =
        std::clamp(underline_.top, 0, std::max(0, static_cast<int>(m.tmDescent) - underline_.thickness));

    // Strike-out: the OS/2 table gives the top of the bar above the baseline and its size.
    double strikeTopPixels = kFallbackStrikeOutTopEm * emPixels;
    strikeOut_.thickness = underline_.thickness;
    if (os2 != nullptr && os2->yStrikeoutSize > 0) {
        strikeTopPixels = os2->yStrikeoutPosition * yScale;
        strikeOut_.thickness = std::max(1, static_cast<int>(roundPixels(os2->yStrikeoutSize * yScale)));
    }
    strikeOut_.top = -static_cast<int>(roundPixels(strikeTopPixels));
    const int highestTop = -static_cast<int>(m.tmAscent);
    strikeOut_.top = std::clamp(strikeOut_.top, highestTop, std::max(highestTop, -strikeOut_.thickness));
}

FT_UInt FontFace::glyphOf(wchar_t character) const
{
    const auto code = static_cast<std::int64_t>(character);
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0; // not a code point: the missing-glyph shape
    }
    return FT_Get_Char_Index(face_.get(), static_cast<FT_ULong>(code));
}

bool FontFace::loadGlyph(FT_UInt glyph)
{
    if (FT_Load_Glyph(face_.get(), glyph, FT_LOAD_DEFAULT) != 0) {
        return false;
    }
    if (synthesiseBold_) {
        FT_GlyphSlot_Embolden(face_->glyph);
    }
    if (synthesiseItalic_) {
        FT_GlyphSlot_Oblique(face_->glyph);
    }
    return true;
}

int FontFace::advanceOfGlyph(FT_UInt glyph)
{
    const auto known = advances_.find(glyph);
    if (known != advances_.end()) {
        return known->second;
    }
    int advance = 0;
    if (loadGlyph(glyph)) {
        // Hinted advances are whole pixels already; emboldening adds a fraction, rounded here.
        advance = static_cast<int>(std::max<FT_Pos>(0, (face_->glyph->advance.x + 32) >> 6));
    }
    advances_.emplace(glyph, advance);
    return advance;
}

int FontFace::advance(wchar_t character)
{
    return advanceOfGlyph(glyphOf(character));
}

std::int64_t FontFace::extent(const wchar_t* text, int count)
{
    std::int64_t width = 0;
    for (int i = 0; i < count; ++i) {
        width += advance(text[i]);
    }
    return width;
}

void FontFace::drawGlyphs(PixelSurface& surface, std::int64_t penX, std::int64_t baselineRow,
                          const wchar_t* text, int count, COLORREF colour)
{
    for (int i = 0; i < count; ++i) {
        const FT_UInt glyph = glyphOf(text[i]);
        const int advance = advanceOfGlyph(glyph);
        if (loadGlyph(glyph)) {
            FT_GlyphSlot slot = face_->glyph;
            bool visible = true;
            if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
                // Skip rasterising glyphs that fall wholly outside the bitmap.
                FT_BBox box;
                FT_Outline_Get_CBox(&slot->outline, &box);
                const std::int64_t left = penX + floorDiv64(box.xMin);
                const std::int64_t right = penX + ceilDiv64(box.xMax);
                const std::int64_t top = baselineRow - ceilDiv64(box.yMax);
                const std::int64_t bottom = baselineRow - floorDiv64(box.yMin);
                visible = right > 0 && left < surface.width() && bottom > 0 && top < surface.height();
            }
            if (visible && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                blendSlot(surface, penX + slot->bitmap_left, baselineRow - slot->bitmap_top, colour);
            }
        }
        penX += advance;
    }
}

void FontFace::blendSlot(PixelSurface& surface, std::int64_t left, std::int64_t top, COLORREF colour)
{
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.buffer == nullptr) {
        return;
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.pitch > 0) {
        surface.blendCoverage(left, top, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows),
                              bitmap.buffer, bitmap.pitch, std::max(1, bitmap.num_grays - 1), colour);
        return;
    }
    // Embedded bitmaps of other depths (one bit per pixel, colour) become one byte per pixel.
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    if (FT_Bitmap_Convert(face_->glyph->library, &bitmap, &converted, 1) == 0 && converted.pitch > 0) {
        surface.blendCoverage(left, top, static_cast<int>(converted.width), static_cast<int>(converted.rows),
                              converted.buffer, converted.pitch, std::max(1, converted.num_grays - 1),
                              colour);
    }
    FT_Bitmap_Done(face_->glyph->library, &converted);
}

} // namespace Gdi::detail
