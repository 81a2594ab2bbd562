#pragma once

#include <common/QBVector2T.h>
#include <common/QBVector3T.h>

namespace Polyvar {

// Positions, directions and normals of the modeler: the common library's double vectors.
using Vector2 = QBVector2T<double>;
using Vector3 = QBVector3T<double>;

// v scaled to unit length; the zero vector when v is not longer than the length tolerance (1e-12).
// Every normalisation of the modeler follows this rule.
Vector3 unitOrZero(const Vector3& v);
Vector2 unitOrZero(const Vector2& v);

} // namespace Polyvar
