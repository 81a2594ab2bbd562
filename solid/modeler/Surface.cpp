/*
 * Compares surfaces by address, so by default a clone is unequal to its source.
 */
#include "solid/modeler/Surface.h"

namespace Polyvar {

bool Surface::isEqual(const Surface& other) const
{
    return this == &other;
}

} // namespace Polyvar
