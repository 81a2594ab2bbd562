#pragma once

// The structural invariants every modeler operation keeps, checked after each edit in tests:
// loops circular through next and prev, every loop edge's face set to its face, partner rings
// circular over edges of the body, every edge's vertex in the body's vertex list, and no entity
// listed twice.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Polyvar {
class Body;
class Edge;
class Face;
} // namespace Polyvar

namespace solidtest {

testing::AssertionResult isConsistent(const Polyvar::Body& body);

// The same invariants for operands between the face pairs of a boolean, whose new edges are
// linked lazily: a face's edges are its original loop (from `edges`, split where needed) and the
// edges of its work chain (through `link`), and pre-existing neighbours learn of new edges only
// when the classification relinks each chain edge's predecessor and successor to it. The check
// simulates that relink and requires every face's edges to fall into closed loops of that face,
// each edge in exactly one, every partner ring to be circular over the faces' edges and every
// edge's vertex to be in one of the bodies' vertex lists. The faces are passed apart from the
// bodies, whose face lists the boolean takes apart while it runs.
testing::AssertionResult isConsistentWithPendingLinks(const std::vector<Polyvar::Face*>& faces,
                                                      const std::vector<const Polyvar::Body*>& bodies);

// The loops a face falls into once the relink is done (each from one of its edges), for a face of
// a body that passes the check above.
std::vector<std::vector<Polyvar::Edge*>> relinkedLoops(const Polyvar::Face* face);

} // namespace solidtest
