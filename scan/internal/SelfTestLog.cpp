/*
 * Logs the values of a self-test round before and after, and compares the two lists itself, so the
 * result does not depend on the logged text.
 */
#include "scan/internal/SelfTestLog.h"

#include <utility/QBLog.h>

#include <algorithm>
#include <string>

namespace Marvane::Tessaline::SDK::Engine::SelfTestLog {

namespace {

std::wstring joined(std::span<const std::uint64_t> values)
{
    std::wstring text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += L", ";
        }
        text += std::to_wstring(values[i]);
    }
    return text;
}

} // namespace

bool logRound(std::span<const std::uint64_t> before, std::span<const std::uint64_t> after)
{
    QBLog* log = QBLog::getLogFile();
    log->addMessage(QBString(L"================================================"), true);
    log->addMessage(QBString(L"Before"), true);
    log->addMessage(QBString(joined(before)), true);
    log->addMessage(QBString(L"After"), true);
    log->addMessage(QBString(joined(after)), true);
    // Passing both end iterators makes lists of different length unequal: {1, 2} against {1, 2, 3}
    // gives false, with no read past the shorter one.
    return std::equal(before.begin(), before.end(), after.begin(), after.end());
}

} // namespace Marvane::Tessaline::SDK::Engine::SelfTestLog
