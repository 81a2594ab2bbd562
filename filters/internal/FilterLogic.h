#pragma once

// The rules that combine filter answers (0 inside, 1 outside, 2 partly inside), inline for the
// per-point loops. The exported SpatialFilterLogicTool bodies (filterlogic::) are these.
//
// The loops over blocks of points use the table forms (the ...Answers functions): the same rules
// looked up for answers 0 to 2, so that answers mixing at random cost no mispredicted branch;
// other values take the rules themselves.

#include <array>
#include <cstddef>

namespace Marvane::Tessaline::SDK::Engine::filterrules {

inline constexpr int kInside = 0;
inline constexpr int kOutside = 1;
inline constexpr int kPartial = 2;

// 0 when a or b is 0; otherwise 2 when a or b is 2; otherwise 1.
constexpr int unionOp(int a, int b)
{
    if (a == kInside || b == kInside) {
        return kInside;
    }
    if (a == kPartial || b == kPartial) {
        return kPartial;
    }
    return kOutside;
}

// 1 when a or b is 1; otherwise 2 when a or b is 2; otherwise 0.
constexpr int intersectOp(int a, int b)
{
    if (a == kOutside || b == kOutside) {
        return kOutside;
    }
    if (a == kPartial || b == kPartial) {
        return kPartial;
    }
    return kInside;
}

// a minus b: b 0 gives 1; b 1 gives a; b 2 gives 1 when a is 1, else 2; any other b gives 1.
constexpr int subtractOp(int a, int b)
{
    switch (b) {
    case kInside:
        return kOutside;
    case kOutside:
        return a;
    case kPartial:
        return a == kOutside ? kOutside : kPartial;
    default:
        return kOutside;
    }
}

// 0 and 1 swap, 2 stays, any other value gives 1.
constexpr int invert(int a)
{
    switch (a) {
    case kInside:
        return kOutside;
    case kOutside:
        return kInside;
    case kPartial:
        return kPartial;
    default:
        return kOutside;
    }
}

namespace detail {

template <int (*Rule)(int, int)>
constexpr std::array<std::array<int, 3>, 3> tableOf()
{
    std::array<std::array<int, 3>, 3> table{};
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            table[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = Rule(a, b);
        }
    }
    return table;
}

inline constexpr auto kUnion = tableOf<unionOp>();
inline constexpr auto kIntersect = tableOf<intersectOp>();
inline constexpr auto kSubtract = tableOf<subtractOp>();

constexpr bool isAnswer(int a)
{
    return static_cast<unsigned>(a) < 3u;
}

} // namespace detail

constexpr int unionAnswers(int a, int b)
{
    return detail::isAnswer(a) && detail::isAnswer(b)
               ? detail::kUnion[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]
               : unionOp(a, b);
}

constexpr int intersectAnswers(int a, int b)
{
    return detail::isAnswer(a) && detail::isAnswer(b)
               ? detail::kIntersect[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]
               : intersectOp(a, b);
}

constexpr int subtractAnswers(int a, int b)
{
    return detail::isAnswer(a) && detail::isAnswer(b)
               ? detail::kSubtract[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]
               : subtractOp(a, b);
}

} // namespace Marvane::Tessaline::SDK::Engine::filterrules
