/*
 * Passes the set operations on filter answers, held as plain ints, straight on to the functions in
 * filterrules, so no combining rule lives here.
 */
#include "filters/internal/FilterLogic.h"
#include <tessaline/filters/SpatialFilterLogicTool.h>

namespace Marvane::Tessaline::SDK::Engine::filterlogic {

int unionOp(int a, int b)
{
    return filterrules::unionOp(a, b);
}

int intersectOp(int a, int b)
{
    return filterrules::intersectOp(a, b);
}

int subtractOp(int a, int b)
{
    return filterrules::subtractOp(a, b);
}

int invert(int a)
{
    return filterrules::invert(a);
}

} // namespace Marvane::Tessaline::SDK::Engine::filterlogic
