#include "ObjectTable.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

namespace Gdi::detail {

namespace {

// Handles start well above small integers, so a stray small number is not taken for a handle.
constexpr Key kFirstKey = 0x10000;
constexpr LONG kDefaultFontEmPixels = 16;

} // namespace

ObjectTable& ObjectTable::instance()
{
    // Deliberately never destroyed: see the class comment. Only the font matcher is released at
    // exit (see FontLibrary::releaseMatcher).
    static ObjectTable* const table = [] {
        auto* created = new ObjectTable();
        std::atexit([] {
            ObjectTable& self = instance();
            std::lock_guard<std::mutex> lock(self.mutex_);
            self.fonts_.releaseMatcher();
        });
        return created;
    }();
    return *table;
}

ObjectTable::ObjectTable() : nextKey_(kFirstKey)
{
    blackBrush_ = add(Object{true, Brush{RGB(0, 0, 0)}});

    Font defaultFont;
    defaultFont.logical.lfHeight = -kDefaultFontEmPixels;
    defaultFont.logical.lfWeight = FW_NORMAL;
    defaultFont_ = add(Object{true, std::move(defaultFont)});

    // A fresh memory context draws into a 1 x 1 bitmap until the caller selects its own.
    Bitmap defaultBitmap;
    defaultBitmap.surface = PixelSurface::create(1, 1);
    if (!defaultBitmap.surface) {
        throw std::bad_alloc();
    }
    defaultBitmap_ = add(Object{true, std::move(defaultBitmap)});
}

Object* ObjectTable::findObject(Key key)
{
    const auto found = objects_.find(key);
    return found == objects_.end() ? nullptr : &found->second;
}

Key ObjectTable::add(Object object)
{
    const Key key = nextKey_++;
    objects_.emplace(key, std::move(object));
    return key;
}

FontFace* ObjectTable::faceOf(Font& font)
{
    if (!font.face) {
        font.face = FontFace::open(fonts_, font.logical);
    }
    return font.face.get();
}

} // namespace Gdi::detail
