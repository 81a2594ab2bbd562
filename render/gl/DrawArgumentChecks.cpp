/*
 * Tests draw arguments and answers whether to go on; a check that refuses with an error words its
 * log line through logExpected, so the lines share one form.
 */
#include "render/gl/DrawArgumentChecks.h"

#include <utility/QBLog.h>

#include <climits>

namespace Marvane::Tessaline::SDK::Engine::DrawArguments {

void logExpected(const wchar_t* className, const wchar_t* method, const std::wstring& expected,
                 const std::wstring& got)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> ") + className + L"::" + method +
                                        L"(): expected " + expected + L", got " + got,
                                    true);
}

bool countToDraw(const wchar_t* className, const wchar_t* method, int count)
{
    // For drawLines with -3 the line ends "expected a vertex count of at least 0, got -3"; 0
    // passes this test and is refused by the last comparison without a line.
    if (count < 0) {
        logExpected(className, method, L"a vertex count of at least 0", std::to_wstring(count));
        return false;
    }
    return count > 0;
}

bool segmentsToDraw(const wchar_t* className, const wchar_t* method, int segments)
{
    // Refusing INT_MAX keeps segments + 1 within int when a caller passes it on as a vertex count.
    if (segments < 1 || segments == INT_MAX) {
        logExpected(className, method, L"a segment count from 1 to " + std::to_wstring(INT_MAX - 1),
                    std::to_wstring(segments));
        return false;
    }
    return true;
}

bool arrayGiven(const wchar_t* className, const wchar_t* method, const void* array, const wchar_t* what)
{
    if (array == nullptr) {
        logExpected(className, method, std::wstring(what), L"null");
        return false;
    }
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine::DrawArguments
