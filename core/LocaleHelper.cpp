/*
 * Puts the process into the classic "C" locale for as long as a helper object lives, and has the
 * destructor restore both the saved C++ locale and the C runtime's locale string.
 */
#include <tessaline/core/LocaleHelper.h>

#include <clocale>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

std::string currentRuntimeLocale()
{
    // A null locale argument only queries the current setting and changes nothing.
    const char* name = std::setlocale(LC_ALL, nullptr);
    return name != nullptr ? std::string(name) : std::string();
}

} // namespace

LocaleHelper::LocaleHelper() : m_savedLocale(), m_savedRuntimeLocale(currentRuntimeLocale())
{
    // An unnamed locale reports "*", so it counts as different and is replaced too.
    if (m_savedLocale.name() != "C") {
        m_changed = true;
        std::locale::global(std::locale::classic());
    }
}

LocaleHelper::~LocaleHelper()
{
    if (!m_changed) {
        return;
    }
    std::locale::global(m_savedLocale);
    // A named locale has already reset the runtime's; an unnamed one has not.
    if (!m_savedRuntimeLocale.empty()) {
        std::setlocale(LC_ALL, m_savedRuntimeLocale.c_str());
    }
}

LocaleHelper::LocaleHelper(const LocaleHelper& other) = default;

LocaleHelper& LocaleHelper::operator=(const LocaleHelper& other) = default;

} // namespace Marvane::Tessaline::SDK::Engine
