/*
 * Normalises 3D and 2D vectors, with a zero result in place of a division by a vanishing length.
 */
#include "solid/modeler/Vectors.h"

#include "solid/modeler/Tolerances.h"

#include <cmath>

namespace Polyvar {

Vector3 unitOrZero(const Vector3& v)
{
    const double length = std::sqrt(v.squaredLength());
    // Written as a negation so that a NaN length also gives zero.
    if (!(length > kLengthTolerance)) {
        return {};
    }
    return v / length;
}

Vector2 unitOrZero(const Vector2& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(length > kLengthTolerance)) {
        return {};
    }
    return v / length;
}

} // namespace Polyvar
