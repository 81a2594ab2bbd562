#pragma once

#include <cstdlib>
#include <cstring>

namespace tessaline::bench {

// CI runs every benchmark once with TESSALINE_BENCH_SMALL=1 so that it cannot rot; inputs then
// shrink to a size that runs in a second or two. Real figures are taken without it.
inline bool smallRun()
{
    const char* value = std::getenv("TESSALINE_BENCH_SMALL");
    return value != nullptr && std::strcmp(value, "0") != 0 && value[0] != '\0';
}

// The full size for a real run, the small one for CI.
template <typename T>
T pick(T full, T small)
{
    return smallRun() ? small : full;
}

} // namespace tessaline::bench
