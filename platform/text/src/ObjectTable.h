#pragma once

#include <text/Gdi.h>

#include "FontFace.h"
#include "FontLibrary.h"
#include "PixelSurface.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>

namespace Gdi::detail {

using Key = std::uintptr_t;

struct DeviceContext {
    Key font = 0;
    Key bitmap = 0;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF backgroundColour = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
};

struct Font {
    LOGFONTW logical{};
    std::unique_ptr<FontFace> face; // null only for the stock default font until its first use
    int selections = 0;             // number of device contexts it is selected into
};

struct Bitmap {
    std::unique_ptr<PixelSurface> surface;
    Key selectedInto = 0; // the device context holding it; stock bitmaps are shared and never held
};

struct Brush {
    COLORREF colour = 0;
};

struct Object {
    bool stock = false;
    std::variant<DeviceContext, Font, Bitmap, Brush> value;
};

// Every object behind a handle, keyed by the handle's value. Keys are issued from a counter and
// never reused, so a deleted handle stays unknown. The table lives for the whole process (it is
// never destroyed, so calls made while other static objects are destroyed still find it).
class ObjectTable {
public:
    static ObjectTable& instance();

    // Guards the whole table: the objects, the key counter and the font library (FreeType and
    // fontconfig are not thread-safe). The only lock of this library; every call holds it
    // throughout, so no lock order arises.
    std::mutex& mutex() { return mutex_; }

    template <typename T>
    T* find(Key key)
    {
        const auto found = objects_.find(key);
        return found == objects_.end() ? nullptr : std::get_if<T>(&found->second.value);
    }
    Object* findObject(Key key);
    Key add(Object object);
    void remove(Key key) { objects_.erase(key); }

    Key stockBlackBrush() const { return blackBrush_; }
    Key stockDefaultFont() const { return defaultFont_; }
    Key stockDefaultBitmap() const { return defaultBitmap_; }

    FontLibrary& fonts() { return fonts_; }
    // The face of a font, realising the stock default font on first use; null when it fails.
    FontFace* faceOf(Font& font);

private:
    ObjectTable();

    std::mutex mutex_;
    FontLibrary fonts_;
    std::unordered_map<Key, Object> objects_;
    Key nextKey_;
    Key blackBrush_ = 0;
    Key defaultFont_ = 0;
    Key defaultBitmap_ = 0;
};

} // namespace Gdi::detail
