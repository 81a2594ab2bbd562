#pragma once

// The four ways filter answers combine. Every filter interface of the SDK shares one numbering of
// answers (0 inside, 1 outside, 2 partly inside), so T only selects which FilterResult type the
// operations take and return; one body serves every instantiation. Instantiated for
// AQBSpatialFilter and EngineSpatialFilter (and for the operation trees' type by their header).

#include <tessaline/Export.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace filterlogic {

// The shared bodies, on the plain numbers.
TESSALINE_ENGINE_API int unionOp(int a, int b);
TESSALINE_ENGINE_API int intersectOp(int a, int b);
TESSALINE_ENGINE_API int subtractOp(int a, int b);
TESSALINE_ENGINE_API int invert(int a);

} // namespace filterlogic

template <typename T>
class SpatialFilterLogicTool {
public:
    using FilterResult = typename T::FilterResult;

    // 0 when a or b is 0; otherwise 2 when a or b is 2; otherwise 1.
    static FilterResult unionOp(FilterResult a, FilterResult b)
    {
        return static_cast<FilterResult>(filterlogic::unionOp(a, b));
    }
    // 1 when a or b is 1; otherwise 2 when a or b is 2; otherwise 0.
    static FilterResult intersectOp(FilterResult a, FilterResult b)
    {
        return static_cast<FilterResult>(filterlogic::intersectOp(a, b));
    }
    // a minus b: b 0 gives 1; b 1 gives a; b 2 gives 1 when a is 1, else 2; any other b gives 1.
    static FilterResult subtractOp(FilterResult a, FilterResult b)
    {
        return static_cast<FilterResult>(filterlogic::subtractOp(a, b));
    }
    // 0 and 1 swap, 2 stays, any other value gives 1.
    static FilterResult invert(FilterResult a) { return static_cast<FilterResult>(filterlogic::invert(a)); }

    SpatialFilterLogicTool() = default;
    SpatialFilterLogicTool(const SpatialFilterLogicTool&) = default;
    // Nothing to copy.
    SpatialFilterLogicTool& operator=(const SpatialFilterLogicTool&) { return *this; }
};

} // namespace Marvane::Tessaline::SDK::Engine
