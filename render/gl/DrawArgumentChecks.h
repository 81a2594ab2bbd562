#pragma once

// The checks the immediate drawing operations make of their callers' arguments before any GL
// call. A failed check logs one line, "Error --> <Class>::<method>(): expected ..., got ...", and
// answers false; the operation then draws nothing. A count of 0 is no error: it draws nothing
// and logs nothing (an empty batch is an ordinary case for callers that build their arrays).

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine::DrawArguments {

void logExpected(const wchar_t* className, const wchar_t* method, const std::wstring& expected,
                 const std::wstring& got);

// True for a positive count; false for 0 (silently) and for a negative count (logged).
bool countToDraw(const wchar_t* className, const wchar_t* method, int count);
// True for at least one segment; false, logged, otherwise. A circle or arc of segments + 1
// points is built for the call, so the largest int is refused too.
bool segmentsToDraw(const wchar_t* className, const wchar_t* method, int segments);
// True for a non-null array; false, logged, for null. `what` names the array ("points").
bool arrayGiven(const wchar_t* className, const wchar_t* method, const void* array, const wchar_t* what);

// Sizes `out` to `size` entries for one call; false, logged, when the memory is not there.
template <typename T>
bool allocate(const wchar_t* className, const wchar_t* method, std::vector<T>& out, std::size_t size)
{
    try {
        out.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        logExpected(className, method, L"memory for " + std::to_wstring(size) + L" vertices", L"none");
        return false;
    } catch (const std::length_error&) {
        logExpected(className, method, L"memory for " + std::to_wstring(size) + L" vertices", L"none");
        return false;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine::DrawArguments
