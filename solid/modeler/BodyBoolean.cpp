// The entry of the boolean operations and their wrappers.

#include "solid/modeler/Body.h"
#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/ErrorCode.h"

#include <utility>

namespace Polyvar {

Body& Body::boolean(Body& a, Body& result, Body& b, BooleanOperation operation)
{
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
    Body made;
    {
        BooleanWorkLease work(a, b);
        work->runUnionCore();
        made = std::move(work->result);
    }
    if (complementResult) {
        made.negate();
    }
    made.postBoolean(nullptr);
    a.invalidate();
    b.invalidate();
    result = std::move(made);
    return result;
}

namespace {

Body& combine(Body& self, Body& other, BooleanOperation operation)
{
    Body made;
    Body& result = Body::boolean(self, made, other, operation);
    if (&result != &self) {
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
