#pragma once

// The filters' error lines in the shared log: "Error --> " and the text.

#include <utility/QBLog.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

inline void logFilterError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

} // namespace Marvane::Tessaline::SDK::Engine
