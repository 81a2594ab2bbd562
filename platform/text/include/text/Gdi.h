#pragma once

// Text rasterisation for labels drawn into textures, with the calls and types of the Windows
// graphics device interface that the renderer and the effects use: memory device contexts,
// logical fonts, text metrics and extents, 32-bit DIB sections, TextOutW and FillRect. Fonts are
// matched through fontconfig and rasterised by FreeType; everything lives in namespace Gdi.
//
// Conventions kept from the interface being replaced:
// - Every function validates its handles. An unknown handle, a deleted one, or a handle of the
//   wrong kind gives the documented failure value (null, 0, CLR_INVALID or GDI_ERROR); nothing
//   crashes. Handles are opaque keys and are never reused, so a stale handle stays invalid.
// - wchar_t text is UTF-32 here: one element is one code point. Nothing depends on the locale.
// - A new device context starts with black text on a white background, opaque background mode,
//   text alignment 0 (left, top), the default font and a 1 x 1 default bitmap selected.
// - The default font (selected until the caller selects another) is the fontconfig default
//   sans-serif face, regular, with an em height of 16 pixels (lfHeight -16).
// - Coordinates are pixels with y growing downward from the top row of the bitmap, whatever its
//   row order in memory. Drawing is clipped to the selected bitmap.
//
// Threads: any number of threads may use the library at once as long as each device context is
// used by one thread at a time; calls are serialised internally by one lock.

#include <cstdint>

namespace Gdi {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using BOOL = int; // 1 for success, 0 for failure
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;

// Handles. The structs are never defined: a handle is only a key into the library's object table.
struct OpaqueDeviceContext;
struct OpaqueFont;
struct OpaqueBitmap;
struct OpaqueBrush;
using HDC = OpaqueDeviceContext*;
using HFONT = OpaqueFont*;
using HBITMAP = OpaqueBitmap*;
using HBRUSH = OpaqueBrush*;
using HGDIOBJ = void*; // any of HFONT, HBITMAP, HBRUSH
using HANDLE = void*;

// A colour reference: 0x00BBGGRR. The top byte must be 0 (no palette colours).
using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue)
{
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
           (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF colour)
{
    return static_cast<BYTE>(colour & 0xFF);
}
constexpr BYTE GetGValue(COLORREF colour)
{
    return static_cast<BYTE>((colour >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF colour)
{
    return static_cast<BYTE>((colour >> 16) & 0xFF);
}

// Failure values.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF; // SetBkColor, SetTextColor
constexpr UINT GDI_ERROR = 0xFFFFFFFF;       // SetTextAlign

struct RECT {
    LONG left;
    LONG top;
    LONG right;  // exclusive
    LONG bottom; // exclusive
};

struct SIZE {
    LONG cx;
    LONG cy;
};

// Logical font: what the caller asks for; CreateFontIndirectW finds the closest installed face.
constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
    LONG lfHeight;         // > 0: cell height (ascent + descent) in pixels; < 0: em height; 0: default (-16)
    LONG lfWidth;          // average character width in pixels; 0 keeps the face's own proportions
    LONG lfEscapement;     // must be 0 (no rotated text)
    LONG lfOrientation;    // must be 0
    LONG lfWeight;         // 0 (default, 400) or 1..1000; 700 is bold
    BYTE lfItalic;         // nonzero: italic
    BYTE lfUnderline;      // nonzero: underline bar under the text
    BYTE lfStrikeOut;      // nonzero: strike-out bar through the text
    BYTE lfCharSet;        // ignored: faces are addressed by Unicode code point
    BYTE lfOutPrecision;   // ignored
    BYTE lfClipPrecision;  // ignored
    BYTE lfQuality;        // ignored: text is always antialiased
    BYTE lfPitchAndFamily; // ignored
    WCHAR lfFaceName[LF_FACESIZE]; // family name, zero-terminated; empty: the default sans-serif
};

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

// Bits of TEXTMETRICW::tmPitchAndFamily. Note the inverted sense of the first one.
constexpr BYTE TMPF_FIXED_PITCH = 0x01; // set for a proportional (variable-pitch) face
constexpr BYTE TMPF_VECTOR = 0x02;      // scalable outlines
constexpr BYTE TMPF_TRUETYPE = 0x04;    // an sfnt (TrueType or OpenType) face

// Metrics of the font selected into a device context, in pixels.
struct TEXTMETRICW {
    LONG tmHeight;          // cell height: tmAscent + tmDescent
    LONG tmAscent;          // baseline to the top of the cell
    LONG tmDescent;         // baseline to the bottom of the cell
    LONG tmInternalLeading; // tmHeight minus the em height
    LONG tmExternalLeading; // extra line spacing the face recommends
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;           // weight of the face used (700 when bold is synthesised)
    LONG tmOverhang;         // always 0: a synthesised bold's extra width is in the advances
    LONG tmDigitizedAspectX; // 96
    LONG tmDigitizedAspectY; // 96
    WCHAR tmFirstChar;       // lowest code point the face maps
    WCHAR tmLastChar;        // highest code point the face maps
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;         // 255 when italic, else 0
    BYTE tmUnderlined;     // 255 when underlined, else 0
    BYTE tmStruckOut;      // 255 when struck out, else 0
    BYTE tmPitchAndFamily; // TMPF_* bits
    BYTE tmCharSet;        // 0
};

// Device-independent bitmaps. Only 32 bits per pixel are supported: one word per pixel whose
// bytes in memory are blue, green, red, 0. A positive biHeight stores rows bottom-up (the first
// row in memory is the bottom row of the image), a negative one top-down.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAPINFOHEADER {
    DWORD biSize; // sizeof(BITMAPINFOHEADER), 40
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;       // 1
    WORD biBitCount;     // 32
    DWORD biCompression; // BI_RGB, or BI_BITFIELDS with the masks below
    DWORD biSizeImage;   // ignored
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed; // 0
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the header size is part of the interface");

// The header and, for BI_BITFIELDS, the red, green and blue masks in that order; the only masks
// accepted are 0xFF0000, 0x00FF00 and 0x0000FF (the layout described above).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    DWORD bmiColors[3];
};

// Largest width or height CreateDIBSection accepts; larger bitmaps (up to 1 GiB of pixels at
// this size) are refused rather than attempted.
constexpr LONG kMaxBitmapSide = 16384;
// Largest |lfHeight| and |lfWidth| CreateFontIndirectW accepts: a glyph is rasterised whole
// before it is clipped, so the em size bounds the memory one glyph can take.
constexpr LONG kMaxFontPixels = 4096;

// Background modes.
constexpr int TRANSPARENT = 1; // the text's cell is not painted; glyphs blend onto the pixels
constexpr int OPAQUE = 2;      // the cell is painted in the background colour first

// Text alignment: where (x, y) of TextOutW lies on the text's cell. TA_UPDATECP is not
// supported (there is no current position).
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

// Stock objects: owned by the library, never deleted (DeleteObject on them succeeds and does
// nothing).
constexpr int BLACK_BRUSH = 4;

// Device contexts.
// A memory device context; dc is null or a device context (only its validity matters).
HDC CreateCompatibleDC(HDC dc) noexcept;
// Deletes the context; the objects selected into it stay alive and become free.
BOOL DeleteDC(HDC dc) noexcept;

// Objects.
// A font matching the description; null for a null pointer, a nonzero escapement or
// orientation, a size beyond kMaxFontPixels, a weight outside 0..1000, or when no face loads.
HFONT CreateFontIndirectW(const LOGFONTW* font) noexcept;
// A DIB section (see BITMAPINFO); *bits (when bits is not null) receives the zero-filled pixel
// memory, which stays valid until the bitmap is deleted. dc may be null. Null, with *bits null,
// for a zero or oversize dimension, an unsupported format, colour use other than
// DIB_RGB_COLORS, a non-null section (file mappings are not supported), or an invalid dc.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) noexcept;
// Stock object by index; null for an index this library does not provide.
HGDIOBJ GetStockObject(int index) noexcept;
// Selects a font or a bitmap into the context and returns the object it replaces; null on
// failure. A bitmap can be selected into one context at a time. Brushes cannot be selected
// (FillRect takes its brush directly).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) noexcept;
// Deletes a font or bitmap. Fails (0) for an object still selected into a context, so pixel
// memory in use is never released; stock objects are left alone and succeed.
BOOL DeleteObject(HGDIOBJ object) noexcept;
// Describes a font: copies its logical font (as CreateFontIndirectW was given it) into *buffer
// and returns sizeof(LOGFONTW); with a null buffer, returns that size alone. 0 for a non-null
// buffer smaller than a LOGFONTW and for a handle that is not a font (only fonts are described).
int GetObjectW(HGDIOBJ object, int size, void* buffer) noexcept;

// Context state. Each returns the previous value, or its failure value.
UINT SetTextAlign(HDC dc, UINT align) noexcept; // GDI_ERROR for unsupported flags
COLORREF SetBkColor(HDC dc, COLORREF colour) noexcept;
COLORREF SetTextColor(HDC dc, COLORREF colour) noexcept;
int SetBkMode(HDC dc, int mode) noexcept; // 0 for a mode other than TRANSPARENT or OPAQUE

// Text.
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) noexcept;
// cx = the sum of the hinted whole-pixel advances of the count characters (no kerning),
// cy = tmHeight. Fails for a negative count, a null string with a positive count, a null size,
// or an extent that does not fit a LONG.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) noexcept;
// Draws count characters with the cell placed at (x, y) by the text alignment (by default
// the top-left corner of the cell). In OPAQUE mode the cell (extent x tmHeight) is painted in
// the background colour first; each glyph's antialiased coverage c (0..1) then blends every
// channel as pixel + (text colour - pixel) x c, which over the painted cell is
// background + (text - background) x c. Underline and strike-out bars are drawn in the text
// colour across the extent. Written pixels get 0 in their fourth byte.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) noexcept;
// Fills [left, right) x [top, bottom) with the brush's colour; returns nonzero on success.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept;

} // namespace Gdi
