#pragma once

// The structural invariants every modeler operation keeps, checked after each edit in tests:
// loops circular through next and prev, every loop edge's face set to its face, partner rings
// circular over edges of the body, every edge's vertex in the body's vertex list, and no entity
// listed twice.

#include <gtest/gtest.h>

namespace Polyvar {
class Body;
}

namespace solidtest {

testing::AssertionResult isConsistent(const Polyvar::Body& body);

} // namespace solidtest
