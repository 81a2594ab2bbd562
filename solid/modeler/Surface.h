#pragma once

#include "solid/modeler/Entity.h"

namespace Polyvar {

// A shared surface attribute that faces and vertex surface data may point to. No operation of
// this system creates one; bodies carry them through copies, booleans and purges, so a kind of
// surface added later keeps working with every operation.
class Surface : public Entity {
public:
    // A new surface of the same kind and value, not yet in any body.
    virtual Surface* clone() const = 0;
    // Whether two faces on these surfaces may be merged; by default only the surface itself.
    virtual bool isEqual(const Surface& other) const;

    Surface* next = nullptr; // next surface of the body
    Surface* copy = nullptr; // working: the clone made by the current body copy
};

} // namespace Polyvar
