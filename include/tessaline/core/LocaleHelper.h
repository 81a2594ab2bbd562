#pragma once

// A scope guard that makes the classic "C" locale global while text must be written or read with
// a point as the decimal separator, and puts the previous locale back when it goes.
//
// The global locale is process-wide: a guard changes it for every thread while it lives, so hosts
// make guards on one thread at a time. Guards nest: an inner guard finds "C" in force and
// restores nothing.

#include <tessaline/Export.h>

#include <locale>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API LocaleHelper {
public:
    // Saves the global locale; when its name is not "C", makes the classic locale global (which,
    // since it has a name, also switches the C runtime's formatting locale).
    LocaleHelper();
    // When this guard changed the locale, makes the saved locale global again.
    ~LocaleHelper();
    LocaleHelper(const LocaleHelper& other);
    LocaleHelper& operator=(const LocaleHelper& other);

    // Whether this guard replaced the global locale.
    bool changedLocale() const { return m_changed; }

private:
    // The global locale when the guard was made.
    std::locale m_savedLocale;
    bool m_changed = false;
    // The C runtime's locale when the guard was made ("LC_ALL" query form). A global C++ locale
    // without a name does not carry the runtime's locale, so it is saved on its own.
    std::string m_savedRuntimeLocale;
};

} // namespace Marvane::Tessaline::SDK::Engine
