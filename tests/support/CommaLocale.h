#pragma once

#include <locale>
#include <optional>
#include <string>

namespace tessaline::test {

// A named locale that writes a comma as its decimal separator ("de_DE.UTF-8"), for tests that show
// that text does not depend on the process locale. When the system lacks it, it is generated once
// per process with localedef into a private temporary folder that LOCPATH then names (about two
// seconds). Answers nothing, with the reason in whyMissing, when neither works; tests then skip.
std::optional<std::locale> commaDecimalLocale(std::string& whyMissing);

// The locale's name as std::locale reports it.
inline const char* commaDecimalLocaleName()
{
    return "de_DE.UTF-8";
}

} // namespace tessaline::test
