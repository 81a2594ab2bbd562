#include <tessaline/filters/SpatialFilterLogicTool.h>

namespace Marvane::Tessaline::SDK::Engine::filterlogic {

namespace {

constexpr int kInside = 0;
constexpr int kOutside = 1;
constexpr int kPartial = 2;

} // namespace

int unionOp(int a, int b)
{
    if (a == kInside || b == kInside) {
        return kInside;
    }
    if (a == kPartial || b == kPartial) {
        return kPartial;
    }
    return kOutside;
}

int intersectOp(int a, int b)
{
    if (a == kOutside || b == kOutside) {
        return kOutside;
    }
    if (a == kPartial || b == kPartial) {
        return kPartial;
    }
    return kInside;
}

int subtractOp(int a, int b)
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

int invert(int a)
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

} // namespace Marvane::Tessaline::SDK::Engine::filterlogic
