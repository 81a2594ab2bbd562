#pragma once

#include "solid/modeler/Vectors.h"

namespace Polyvar {

// A half-line: origin first, then the direction (unit length where the modeler makes one).
struct Ray {
    Vector3 origin;
    Vector3 direction;
};

} // namespace Polyvar
