#include "solid/modeler/ErrorCode.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace Polyvar {

namespace {

struct NamedCode {
    std::int32_t value;
    const char* name;
};

constexpr NamedCode kNamedCodes[] = {
#define POLYVAR_ERROR_CODE_ENTRY(name, value) {value, #name},
    POLYVAR_ERROR_CODES(POLYVAR_ERROR_CODE_ENTRY)
#undef POLYVAR_ERROR_CODE_ENTRY
};

static_assert(std::size(kNamedCodes) == kNamedErrorCodeCount, "the name table holds every named code");

// The lookup indexes the table by code, so entry i must be code i.
constexpr bool namesAreInCodeOrder()
{
    for (std::size_t i = 0; i < std::size(kNamedCodes); ++i) {
        if (kNamedCodes[i].value != static_cast<std::int32_t>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(namesAreInCodeOrder(), "the name table is in code order without gaps");

} // namespace

const char* errorCodeName(ErrorCode code)
{
    const auto index = static_cast<std::uint32_t>(code);
    if (index < kNamedErrorCodeCount) {
        return kNamedCodes[index].name;
    }
    // One buffer per thread: two threads reporting at once must not overwrite each other's text.
    // "-2147483648" and its terminator fit in 12 bytes.
    thread_local std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%d", static_cast<int>(code));
    return buffer.data();
}

} // namespace Polyvar
