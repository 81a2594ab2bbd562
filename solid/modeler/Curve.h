#pragma once

#include "solid/modeler/Entity.h"

namespace Polyvar {

// A shared curve attribute that edges may point to. As with surfaces, no operation of this system
// creates one; bodies carry them through copies and purges.
class Curve : public Entity {
public:
    // A new curve of the same kind and value, not yet in any body.
    virtual Curve* clone() const = 0;

    Curve* next = nullptr; // next curve of the body
    Curve* copy = nullptr; // working: the clone made by the current body copy
};

} // namespace Polyvar
