// The entry of the boolean operations and their wrappers.

#include "solid/modeler/Body.h"
#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/ErrorCode.h"

#include <utility>

namespace Polyvar {

// Turns the three operations into one union. With a covering x from 0 to 2 and b from 1 to 3, a -
// b joins everything outside a to b, which leaves only 0 to 1 uncovered, and the complement of
// that is the difference.
Body& runBoolean(BooleanWork& work, Body& a, Body& result, Body& b, BooleanOperation operation,
                 Face* sectionFace)
{
    // One body given twice cannot go through the steps below, where negating a would negate b as
    // well.
    if (&a == &b) {
        switch (operation) {
        case BooleanOperation::Union:
        case BooleanOperation::Intersect:
            result = std::move(a);
            return result;
        case BooleanOperation::Subtract:
            a.clear(true);
            result.clear(true);
            return result;
        }
        throw eBadInput;
    }
    const bool complementResult =
        operation == BooleanOperation::Subtract || operation == BooleanOperation::Intersect;
    if (complementResult) {
        a.negate();
    }
    if (operation == BooleanOperation::Intersect) {
        b.negate();
    }
    work.begin(a, b);
    if (sectionFace != nullptr) {
        work.sectionMode = true;
        work.sectionFace = sectionFace;
    }
    work.runUnionCore();
    // Holding the union in a local means that an exception from the passes below still frees its
    // entities, and result is replaced only once they have succeeded.
    Body made(std::move(work.result));
    work.end();
    if (complementResult) {
        made.negate();
    }
    made.postBoolean(nullptr);
    a.invalidate();
    b.invalidate();
    result = std::move(made);
    return result;
}

Body& Body::boolean(Body& a, Body& result, Body& b, BooleanOperation operation)
{
    BooleanWorkLease work;
    return runBoolean(*work, a, result, b, operation, nullptr);
}

namespace {

Body& combine(Body& self, Body& other, BooleanOperation operation)
{
    Body made;
    Body& result = Body::boolean(self, made, other, operation);
    if (&result != &self) {
        // The move clears self before taking over the lists, and leaves made with nothing to
        // delete.
        self = std::move(result);
    }
    return self;
}

} // namespace

Body& Body::unite(Body& other)
{
    return combine(*this, other, BooleanOperation::Union);
}

Body& Body::subtract(Body& other)
{
    return combine(*this, other, BooleanOperation::Subtract);
}

Body& Body::intersect(Body& other)
{
    return combine(*this, other, BooleanOperation::Intersect);
}

} // namespace Polyvar
