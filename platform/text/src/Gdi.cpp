/*
 * Draws and measures text in memory bitmaps through GDI-style calls on handles. A handle is an
 * object table key cast to a pointer type, so it is looked up and never dereferenced. The public
 * calls do their work inside withTable, which holds the table's lock, and report bad arguments
 * through their failure value. A context stores the keys of its selected font and bitmap, and the
 * drawing calls turn these into a face and a pixel surface at the time of use. SelectObject and
 * DeleteDC keep the selection marks that DeleteObject checks before it removes anything.
 */
#include <text/Gdi.h>

#include "ObjectTable.h"

#include <cstring>
#include <limits>
#include <mutex>

namespace Gdi {

namespace {

using detail::Bitmap;
using detail::Brush;
using detail::DeviceContext;
using detail::Font;
using detail::FontFace;
using detail::Key;
using detail::Object;
using detail::ObjectTable;
using detail::PixelSurface;

constexpr UINT kHorizontalAlignBits = TA_CENTER; // TA_LEFT, TA_RIGHT or TA_CENTER
constexpr UINT kVerticalAlignBits = TA_BASELINE; // TA_TOP, TA_BOTTOM or TA_BASELINE

Key keyOf(const void* handle)
{
    return reinterpret_cast<Key>(handle);
}

template <typename Handle>
Handle handleOf(Key key)
{
    return reinterpret_cast<Handle>(key);
}

// Runs body on the table under its lock. Nothing thrown inside (only allocation failures can
// be) leaves the library: the call gives its failure value instead.
template <typename Result, typename Body>
Result withTable(Result failure, Body&& body) noexcept
{
    try {
        // The first call constructs the table, which can throw, so this belongs inside the try
        // block. The mutex is not recursive: a body that called one of the public functions would
        // lock it a second time.
        ObjectTable& table = ObjectTable::instance();
        std::lock_guard<std::mutex> lock(table.mutex());
        return body(table);
    } catch (...) {
        return failure;
    }
}

bool validColour(COLORREF colour)
{
    // The top byte must be zero, so 0x00FFFFFF passes and 0x01000000 does not. It also keeps
    // CLR_INVALID from being stored, so a previous colour handed back by a setter cannot be
    // mistaken for failure.
    return (colour & 0xFF000000u) == 0;
}

bool validAlign(UINT align)
{
    if ((align & ~(kHorizontalAlignBits | kVerticalAlignBits)) != 0) {
        return false; // TA_UPDATECP, right-to-left reading and unknown bits
    }
    // Passing the mask test is not enough, because the bits of TA_CENTER include a combination
    // that names no alignment: 4 lies within the mask 6 but is neither 0, 2 nor 6.
    const UINT horizontal = align & kHorizontalAlignBits;
    const UINT vertical = align & kVerticalAlignBits;
    return (horizontal == TA_LEFT || horizontal == TA_RIGHT || horizontal == TA_CENTER) &&
           (vertical == TA_TOP || vertical == TA_BOTTOM || vertical == TA_BASELINE);
}

bool validLogicalFont(const LOGFONTW& font)
{
    // Heights and widths may have either sign, hence the symmetric range. Weight 0 is FW_DONTCARE,
    // which the font matcher treats as FW_NORMAL. Rotated text is refused here, so the drawing
    // code can assume horizontal baselines.
    const auto withinSize = [](LONG pixels) { return pixels >= -kMaxFontPixels && pixels <= kMaxFontPixels; };
    return font.lfEscapement == 0 && font.lfOrientation == 0 && withinSize(font.lfHeight) &&
           withinSize(font.lfWidth) && font.lfWeight >= 0 && font.lfWeight <= 1000;
}

// The header of a 32-bit DIB whose pixel words are blue, green, red, 0 from the lowest byte up.
bool supportedBitmapFormat(const BITMAPINFO& info)
{
    const BITMAPINFOHEADER& header = info.bmiHeader;
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biBitCount != 32 ||
        header.biClrUsed != 0) {
        return false;
    }
    if (header.biCompression == BI_RGB) {
        return true;
    }
    // The colour masks are read only once the compression says they are present; a BI_RGB header
    // need not be followed by any.
    return header.biCompression == BI_BITFIELDS && info.bmiColors[0] == 0x00FF0000u &&
           info.bmiColors[1] == 0x0000FF00u && info.bmiColors[2] == 0x000000FFu;
}

bool withinBitmapLimits(LONG width, LONG height)
{
    // Compared without negating, so the most negative height cannot overflow.
    return width > 0 && width <= kMaxBitmapSide && height != 0 && height <= kMaxBitmapSide &&
           height >= -kMaxBitmapSide;
}

// The selected font's face and bitmap of a context; null when the font cannot be realised.
struct Target {
    FontFace* face = nullptr;
    PixelSurface* surface = nullptr;
};

// Looks the selections up afresh for each call, since the context holds keys and not pointers. The
// stock font has no face until faceOf opens it here on first use. The pointers returned are for
// use under the table's lock, as another thread could delete the objects once it is free.
Target targetOf(ObjectTable& table, DeviceContext& context)
{
    Target target;
    if (Font* font = table.find<Font>(context.font)) {
        target.face = table.faceOf(*font);
    }
    if (Bitmap* bitmap = table.find<Bitmap>(context.bitmap)) {
        target.surface = bitmap->surface.get();
    }
    return target;
}

bool validText(LPCWSTR text, int count)
{
    // A null pointer is accepted for empty text only. A negative count is refused, so -1 does not
    // mean null-terminated text.
    return count >= 0 && (count == 0 || text != nullptr);
}

// Removes a context's hold on the object it had selected in one slot.
void release(ObjectTable& table, Key object)
{
    // A font counts its selections because several contexts may share it, while a bitmap records
    // the one context that holds it. SelectObject never marks the stock bitmap as held, so
    // clearing its field loses nothing.
    if (Font* font = table.find<Font>(object)) {
        --font->selections;
    } else if (Bitmap* bitmap = table.find<Bitmap>(object)) {
        bitmap->selectedInto = 0;
    }
}

} // namespace

HDC CreateCompatibleDC(HDC dc) noexcept
{
    return withTable<HDC>(nullptr, [&](ObjectTable& table) -> HDC {
        // The given context is only checked for existence; the new one starts from the stock
        // objects and copies none of its settings.
        if (dc != nullptr && table.find<DeviceContext>(keyOf(dc)) == nullptr) {
            return nullptr;
        }
        DeviceContext context;
        context.font = table.stockDefaultFont();
        context.bitmap = table.stockDefaultBitmap();
        const Key key = table.add(Object{false, context});
        // Counted only after add has succeeded, so an allocation failure there leaves the font's
        // count as it was.
        ++table.find<Font>(context.font)->selections;
        return handleOf<HDC>(key);
    });
}

BOOL DeleteDC(HDC dc) noexcept
{
    return withTable<BOOL>(0, [&](ObjectTable& table) -> BOOL {
        DeviceContext* context = table.find<DeviceContext>(keyOf(dc));
        if (context == nullptr) {
            return 0;
        }
        // Both holds are dropped while the context still exists, as removing it ends the life of
        // what this pointer refers to. Without this the font and bitmap could not be deleted
        // later.
        release(table, context->font);
        release(table, context->bitmap);
        table.remove(keyOf(dc));
        return 1;
    });
}

HFONT CreateFontIndirectW(const LOGFONTW* font) noexcept
{
    return withTable<HFONT>(nullptr, [&](ObjectTable& table) -> HFONT {
        if (font == nullptr || !validLogicalFont(*font)) {
            return nullptr;
        }
        Font created;
        created.logical = *font;
        // The face is opened now and not at first drawing, so a font that cannot be realised fails
        // at creation.
        created.face = FontFace::open(table.fonts(), created.logical);
        if (!created.face) {
            return nullptr;
        }
        return handleOf<HFONT>(table.add(Object{false, std::move(created)}));
    });
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) noexcept
{
    // Cleared before any check, so the caller finds null here after every kind of failure.
    if (bits != nullptr) {
        *bits = nullptr;
    }
    return withTable<HBITMAP>(nullptr, [&](ObjectTable& table) -> HBITMAP {
        if (dc != nullptr && table.find<DeviceContext>(keyOf(dc)) == nullptr) {
            return nullptr;
        }
        if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0 ||
            !supportedBitmapFormat(*info) ||
            !withinBitmapLimits(info->bmiHeader.biWidth, info->bmiHeader.biHeight)) {
            return nullptr;
        }
        Bitmap created;
        created.surface = PixelSurface::create(info->bmiHeader.biWidth, info->bmiHeader.biHeight);
        if (!created.surface) {
            return nullptr;
        }
        // Taken before the move below empties created. The surface is held by pointer, so moving
        // its owner into the table leaves the pixels where they are.
        void* pixels = created.surface->bits();
        const Key key = table.add(Object{false, std::move(created)});
        if (bits != nullptr) {
            *bits = pixels;
        }
        return handleOf<HBITMAP>(key);
    });
}

HGDIOBJ GetStockObject(int index) noexcept
{
    return withTable<HGDIOBJ>(nullptr, [&](ObjectTable& table) -> HGDIOBJ {
        // The stock font and bitmap are not offered here; a caller meets their handles only as the
        // previous object returned by SelectObject.
        return index == BLACK_BRUSH ? handleOf<HGDIOBJ>(table.stockBlackBrush()) : nullptr;
    });
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) noexcept
{
    return withTable<HGDIOBJ>(nullptr, [&](ObjectTable& table) -> HGDIOBJ {
        const Key contextKey = keyOf(dc);
        const Key objectKey = keyOf(object);
        DeviceContext* context = table.find<DeviceContext>(contextKey);
        Object* selected = table.findObject(objectKey);
        if (context == nullptr || selected == nullptr) {
            return nullptr;
        }
        if (Font* font = std::get_if<Font>(&selected->value)) {
            const Key previous = context->font;
            // Selecting the font already in place must not count twice. If B replaces A, B goes
            // from 0 to 1 and A from 1 to 0, and A's handle is returned so that the caller can
            // restore it.
            if (previous != objectKey) {
                ++font->selections;
                release(table, previous);
                context->font = objectKey;
            }
            return handleOf<HGDIOBJ>(previous);
        }
        if (Bitmap* bitmap = std::get_if<Bitmap>(&selected->value)) {
            const Key previous = context->bitmap;
            // Must come before the in-use test: a bitmap already selected here is marked with this
            // very context and would otherwise be refused.
            if (previous == objectKey) {
                return handleOf<HGDIOBJ>(previous);
            }
            // A caller's bitmap can be in one context at a time. The stock bitmap is exempt,
            // because every new context starts with it.
            if (!selected->stock && bitmap->selectedInto != 0) {
                return nullptr; // drawn into by another context
            }
            if (!selected->stock) {
                bitmap->selectedInto = contextKey;
            }
            // The two keys are known to differ by now, so this cannot clear the mark just set.
            release(table, previous);
            context->bitmap = objectKey;
            return handleOf<HGDIOBJ>(previous);
        }
        return nullptr; // brushes and contexts cannot be selected
    });
}

BOOL DeleteObject(HGDIOBJ object) noexcept
{
    return withTable<BOOL>(0, [&](ObjectTable& table) -> BOOL {
        Object* found = table.findObject(keyOf(object));
        // Contexts have to go through DeleteDC, which releases their selections first.
        if (found == nullptr || std::holds_alternative<DeviceContext>(found->value)) {
            return 0;
        }
        // Deleting a stock object reports success but leaves it in the table, where other contexts
        // may depend on it.
        if (found->stock) {
            return 1;
        }
        // A selected font or bitmap is kept, since contexts refer to it by key and would find
        // nothing at their next drawing call.
        if (const Font* font = std::get_if<Font>(&found->value); font != nullptr && font->selections > 0) {
            return 0;
        }
        if (const Bitmap* bitmap = std::get_if<Bitmap>(&found->value);
            bitmap != nullptr && bitmap->selectedInto != 0) {
            return 0;
        }
        table.remove(keyOf(object));
        return 1;
    });
}

int GetObjectW(HGDIOBJ object, int size, void* buffer) noexcept
{
    return withTable<int>(0, [&](ObjectTable& table) -> int {
        const Font* font = table.find<Font>(keyOf(object));
        if (font == nullptr) {
            return 0;
        }
        constexpr int kSize = static_cast<int>(sizeof(LOGFONTW));
        // A null buffer asks for the size needed. Otherwise a buffer that is too small gets
        // nothing, and a larger one has only its first kSize bytes written. The data is the
        // request as the caller made it, not the properties of the face chosen for it.
        if (buffer == nullptr) {
            return kSize;
        }
        if (size < kSize) {
            return 0;
        }
        std::memcpy(buffer, &font->logical, sizeof(LOGFONTW));
        return kSize;
    });
}

UINT SetTextAlign(HDC dc, UINT align) noexcept
{
    return withTable<UINT>(GDI_ERROR, [&](ObjectTable& table) -> UINT {
        DeviceContext* context = table.find<DeviceContext>(keyOf(dc));
        // A refused value leaves the current alignment in force, so what is stored has passed
        // validAlign and TextOutW need not check it again.
        if (context == nullptr || !validAlign(align)) {
            return GDI_ERROR;
        }
        const UINT previous = context->textAlign;
        context->textAlign = align;
        return previous;
    });
}

COLORREF SetBkColor(HDC dc, COLORREF colour) noexcept
{
    return withTable<COLORREF>(CLR_INVALID, [&](ObjectTable& table) -> COLORREF {
        DeviceContext* context = table.find<DeviceContext>(keyOf(dc));
        if (context == nullptr || !validColour(colour)) {
            return CLR_INVALID;
        }
        const COLORREF previous = context->backgroundColour;
        // Has an effect on text only while the background mode is OPAQUE.
        context->backgroundColour = colour;
        return previous;
    });
}

COLORREF SetTextColor(HDC dc, COLORREF colour) noexcept
{
    return withTable<COLORREF>(CLR_INVALID, [&](ObjectTable& table) -> COLORREF {
        DeviceContext* context = table.find<DeviceContext>(keyOf(dc));
        if (context == nullptr || !validColour(colour)) {
            return CLR_INVALID;
        }
        const COLORREF previous = context->textColour;
        context->textColour = colour;
        return previous;
    });
}

int SetBkMode(HDC dc, int mode) noexcept
{
    return withTable<int>(0, [&](ObjectTable& table) -> int {
        DeviceContext* context = table.find<DeviceContext>(keyOf(dc));
        if (context == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) {
            return 0;
        }
        const int previous = context->backgroundMode;
        context->backgroundMode = mode;
        return previous;
    });
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) noexcept
{
    return withTable<BOOL>(0, [&](ObjectTable& table) -> BOOL {
        DeviceContext* context = table.find<DeviceContext>(keyOf(dc));
        if (context == nullptr || metrics == nullptr) {
            return 0;
        }
        const Target target = targetOf(table, *context);
        if (target.face == nullptr) {
            return 0;
        }
        *metrics = target.face->metrics();
        return 1;
    });
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) noexcept
{
    return withTable<BOOL>(0, [&](ObjectTable& table) -> BOOL {
        DeviceContext* context = table.find<DeviceContext>(keyOf(dc));
        if (context == nullptr || size == nullptr || !validText(text, count)) {
            return 0;
        }
        const Target target = targetOf(table, *context);
        if (target.face == nullptr) {
            return 0;
        }
        const std::int64_t width = target.face->extent(text, count);
        // The sum is 64-bit and is checked before it is narrowed, so a very long text fails
        // instead of giving a wrapped width.
        if (width > std::numeric_limits<LONG>::max()) {
            return 0;
        }
        size->cx = static_cast<LONG>(width);
        // The height is that of the font's cell, whatever the text, even when it is empty.
        size->cy = target.face->metrics().tmHeight;
        return 1;
    });
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) noexcept
{
    return withTable<BOOL>(0, [&](ObjectTable& table) -> BOOL {
        DeviceContext* context = table.find<DeviceContext>(keyOf(dc));
        if (context == nullptr || !validText(text, count)) {
            return 0;
        }
        const Target target = targetOf(table, *context);
        if (target.face == nullptr || target.surface == nullptr) {
            return 0;
        }
        FontFace& face = *target.face;
        PixelSurface& surface = *target.surface;
        const TEXTMETRICW& metrics = face.metrics();
        const std::int64_t width = face.extent(text, count);

        // The cell's top-left corner from the reference point and the alignment.
        std::int64_t left = x;
        // Positions are kept in 64 bits, so a reference point near the limits of int cannot
        // overflow when the width or height is applied.
        std::int64_t top = y;
        // With x = 100 and a width of 51, TA_RIGHT starts the cell at 49 and TA_CENTER at 75, the
        // half being rounded down to 25.
        switch (context->textAlign & kHorizontalAlignBits) {
        case TA_RIGHT:
            left -= width;
            break;
        case TA_CENTER:
            left -= width / 2;
            break;
        default:
            break;
        }
        // With y = 20, an ascent of 12 and a height of 15, TA_BASELINE puts the top at 8 and so
        // the baseline row back at 20; TA_BOTTOM puts them at 5 and 17.
        switch (context->textAlign & kVerticalAlignBits) {
        case TA_BOTTOM:
            top -= metrics.tmHeight;
            break;
        case TA_BASELINE:
            top -= metrics.tmAscent;
            break;
        default:
            break;
        }

        // The background has to be painted first, as it covers the whole cell and would wipe out
        // the glyphs.
        if (context->backgroundMode == OPAQUE) {
            surface.fill(left, top, left + width, top + metrics.tmHeight, context->backgroundColour);
        }
        const std::int64_t baselineRow = top + metrics.tmAscent;
        face.drawGlyphs(surface, left, baselineRow, text, count, context->textColour);
        // Bars span the full advance width, spaces included. A bar with top -1 and thickness 1 on
        // baseline row 20 fills from row 19 to row 20.
        const auto drawBar = [&](FontFace::Bar bar) {
            surface.fill(left, baselineRow + bar.top, left + width, baselineRow + bar.top + bar.thickness,
                         context->textColour);
        };
        if (metrics.tmUnderlined != 0) {
            drawBar(face.underline());
        }
        if (metrics.tmStruckOut != 0) {
            drawBar(face.strikeOut());
        }
        return 1;
    });
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept
{
    return withTable<int>(0, [&](ObjectTable& table) -> int {
        DeviceContext* context = table.find<DeviceContext>(keyOf(dc));
        // The typed lookup finds brushes only, so the handle of a font or bitmap makes the call
        // fail.
        const Brush* fill = table.find<Brush>(keyOf(brush));
        if (context == nullptr || fill == nullptr || rect == nullptr) {
            return 0;
        }
        if (Bitmap* bitmap = table.find<Bitmap>(context->bitmap)) {
            bitmap->surface->fill(rect->left, rect->top, rect->right, rect->bottom, fill->colour);
        }
        return 1;
    });
}

} // namespace Gdi
