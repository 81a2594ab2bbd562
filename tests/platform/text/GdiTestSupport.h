#pragma once

// Helpers for the text tests: a device context with its own DIB and font whose pixels the test
// reads straight from memory, and a reference face opened with FreeType and fontconfig by the
// test itself, so results are checked against the libraries rather than against our own code.

#include <text/Gdi.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gditest {

// One pixel word as it lies in memory.
struct Pixel {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t fourth = 0;
    bool operator==(const Pixel&) const = default;
};

inline Pixel pixelOf(Gdi::COLORREF colour)
{
    return {Gdi::GetBValue(colour), Gdi::GetGValue(colour), Gdi::GetRValue(colour), 0};
}

inline Gdi::LOGFONTW logicalFont(std::wstring_view face, Gdi::LONG height, Gdi::LONG weight = Gdi::FW_NORMAL)
{
    Gdi::LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfQuality = 2;
    const std::size_t length = std::min<std::size_t>(face.size(), Gdi::LF_FACESIZE - 1);
    std::wmemcpy(font.lfFaceName, face.data(), length);
    font.lfFaceName[length] = 0;
    return font;
}

inline Gdi::BITMAPINFO dibInfo(Gdi::LONG width, Gdi::LONG height)
{
    Gdi::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(Gdi::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = Gdi::BI_BITFIELDS;
    info.bmiColors[0] = 0xFF0000;
    info.bmiColors[1] = 0x00FF00;
    info.bmiColors[2] = 0x0000FF;
    return info;
}

// A memory device context with a DIB of its own selected and, optionally, a font. height > 0
// makes a bottom-up DIB, height < 0 a top-down one; y in at() counts down from the top row.
class Canvas {
public:
    Canvas(int width, int height, const std::optional<Gdi::LOGFONTW>& font = std::nullopt)
        : width_(width), rows_(height > 0 ? height : -height), bottomUp_(height > 0)
    {
        dc_ = Gdi::CreateCompatibleDC(nullptr);
        const Gdi::BITMAPINFO info = dibInfo(width, height);
        void* bits = nullptr;
        bitmap_ = Gdi::CreateDIBSection(dc_, &info, Gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<std::uint8_t*>(bits);
        if (dc_ == nullptr || bitmap_ == nullptr || bits_ == nullptr ||
            Gdi::SelectObject(dc_, bitmap_) == nullptr) {
            throw std::runtime_error("Canvas: cannot make the device context and its DIB");
        }
        if (font) {
            font_ = Gdi::CreateFontIndirectW(&*font);
            if (font_ == nullptr || Gdi::SelectObject(dc_, font_) == nullptr) {
                throw std::runtime_error("Canvas: cannot make or select the font");
            }
        }
    }
    ~Canvas()
    {
        // Deleting the context frees what is selected into it.
        Gdi::DeleteDC(dc_);
        if (font_ != nullptr) {
            Gdi::DeleteObject(font_);
        }
        Gdi::DeleteObject(bitmap_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Gdi::HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return rows_; }
    const std::uint8_t* bits() const { return bits_; }

    // Where the top-down row y lies in memory.
    int memoryRow(int y) const { return bottomUp_ ? rows_ - 1 - y : y; }
    Pixel at(int x, int y) const
    {
        const std::uint8_t* p = bits_ + (static_cast<std::size_t>(memoryRow(y)) * width_ + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Written straight into memory, as a caller of the DIB does.
    void fill(Pixel value)
    {
        for (int i = 0; i < width_ * rows_; ++i) {
            std::memcpy(bits_ + static_cast<std::size_t>(i) * 4, &value, 4);
        }
    }
    Gdi::SIZE extent(std::wstring_view text) const
    {
        Gdi::SIZE size{};
        EXPECT_EQ(Gdi::GetTextExtentPoint32W(dc_, text.data(), static_cast<int>(text.size()), &size), 1);
        return size;
    }
    Gdi::TEXTMETRICW metrics() const
    {
        Gdi::TEXTMETRICW metrics{};
        EXPECT_EQ(Gdi::GetTextMetricsW(dc_, &metrics), 1);
        return metrics;
    }
    bool textOut(int x, int y, std::wstring_view text) const
    {
        return Gdi::TextOutW(dc_, x, y, text.data(), static_cast<int>(text.size())) == 1;
    }

private:
    int width_;
    int rows_;
    bool bottomUp_;
    Gdi::HDC dc_ = nullptr;
    Gdi::HBITMAP bitmap_ = nullptr;
    Gdi::HFONT font_ = nullptr;
    std::uint8_t* bits_ = nullptr;
};

// A face chosen by fontconfig for a pattern such as "DejaVu Sans:style=Bold", opened by FreeType
// at an em of emPixels, to measure what the library's results must equal.
class ReferenceFace {
public:
    ReferenceFace(const char* pattern, int emPixels)
    {
        if (FT_Init_FreeType(&library_) != 0) {
            return;
        }
        // A configuration of its own, released with the face: fontconfig's process-wide one is
        // never freed and would be reported by the leak checker.
        config_ = FcInitLoadConfigAndFonts();
        if (config_ == nullptr) {
            return;
        }
        FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
        FcConfigSubstitute(config_, query, FcMatchPattern);
        FcDefaultSubstitute(query);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config_, query, &result);
        FcChar8* file = nullptr;
        int index = 0;
        if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face_) != 0 ||
                FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(emPixels)) != 0) {
                face_ = nullptr;
            }
        }
        if (match != nullptr) {
            FcPatternDestroy(match);
        }
        FcPatternDestroy(query);
    }
    ~ReferenceFace()
    {
        if (face_ != nullptr) {
            FT_Done_Face(face_);
        }
        if (library_ != nullptr) {
            FT_Done_FreeType(library_);
        }
        if (config_ != nullptr) {
            FcConfigDestroy(config_);
        }
    }
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    bool valid() const { return face_ != nullptr; }
    FT_Face face() const { return face_; }
    std::string family() const { return face_->family_name != nullptr ? face_->family_name : ""; }
    bool bold() const { return (face_->style_flags & FT_STYLE_FLAG_BOLD) != 0; }

    // Sum of the hinted advances in whole pixels, and the same with the face's kerning added.
    long advanceSum(std::wstring_view text) const { return sum(text, false); }
    long kernedSum(std::wstring_view text) const { return sum(text, true); }

    // The face's own scaled size metrics, in whole pixels.
    long ascender() const { return face_->size->metrics.ascender / 64; }
    long descender() const { return -face_->size->metrics.descender / 64; }
    // Font units to pixels at this size.
    double pixels(double units) const
    {
        return units * face_->size->metrics.y_ppem / static_cast<double>(face_->units_per_EM);
    }

private:
    long sum(std::wstring_view text, bool kerned) const
    {
        long total = 0;
        FT_UInt previous = 0;
        for (wchar_t c : text) {
            const auto code = static_cast<long>(c);
            const bool scalar = code >= 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
            const FT_UInt glyph = scalar ? FT_Get_Char_Index(face_, static_cast<FT_ULong>(code)) : 0;
            if (kerned && previous != 0 && glyph != 0) {
                FT_Vector delta{};
                FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &delta);
                total += delta.x / 64;
            }
            EXPECT_EQ(FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT), 0);
            total += (face_->glyph->advance.x + 32) / 64;
            previous = glyph;
        }
        return total;
    }

    FcConfig* config_ = nullptr;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

} // namespace gditest
