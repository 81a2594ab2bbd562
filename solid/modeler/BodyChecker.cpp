/*
 * Decides whether a body is a well-formed closed polyhedron by running a chain of tests that stops
 * at the first failure. The tests call require, which throws, and run turns any exception into
 * false. collect comes first and fills the pointer sets by which later tests tell the body's own
 * entities from stray pointers. The order matters further on too: checkWalkable proves the links
 * sound before other steps follow them, and checkFaces leaves the used marks that checkUse reads.
 */
#include "solid/modeler/BodyChecker.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/Curve.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Surface.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"
#include "solid/modeler/VertexSurfaceData.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Polyvar {

using namespace EntityFlags;

namespace {

[[noreturn]] void fail()
{
    throw InternalError::kValidationFailed;
}

void require(bool condition)
{
    if (!condition) {
        fail();
    }
}

} // namespace

// The counter is raised here but lowered by the checker's destructor, so it stays balanced on
// every way out. A check started on the same thread while another is running sees 2 and answers
// true without testing anything.
bool Body::checkNewBody()
{
    BodyChecker checker(*this);
    ++BodyChecker::nestingCounter();
    return checker.run();
}

std::int32_t& BodyChecker::nestingCounter()
{
    thread_local std::int32_t counter = 0;
    return counter;
}

BodyChecker::BodyChecker(Body& bodyUnderTest) : body(&bodyUnderTest)
{
}

BodyChecker::~BodyChecker()
{
    faces.clear();
    edges.clear();
    vertices.clear();
    surfaces.clear();
    curves.clear();
    --nestingCounter();
}

bool BodyChecker::run()
{
    try {
        if (nestingCounter() > 1) {
            return true;
        }
        collect();
        checkBox();
        if (faceCount == 0 && edgeCount == 0 && vertexCount == 0 && surfaceCount == 0 && curveCount == 0) {
            return true;
        }
        // The smallest closed polyhedron is the tetrahedron: 4 faces, 4 vertices and 6 sides, each
        // side held as two directed edges, which makes 12.
        require(faceCount >= 4 && edgeCount >= 12 && vertexCount >= 4);
        checkVertexSpacing();
        checkWalkable();
        // Old used marks must go before checkFaces sets new ones, or a leftover mark would hide an
        // unused entity from checkUse.
        for (Vertex* v = body->vertices; v != nullptr; v = v->next) {
            v->flags &= ~kUsedMark;
        }
        for (Surface* s = body->surfaces; s != nullptr; s = s->next) {
            s->flags &= ~kUsedMark;
        }
        for (Curve* c = body->curves; c != nullptr; c = c->next) {
            c->flags &= ~kUsedMark;
        }
        // Refreshes the marks that checkEdge compares round each ring. It follows partners without
        // a null test, so it has to come after checkWalkable.
        body->markCoplanarEdges();
        checkFaces();
        checkUse();
        checkVolume();
        return true;
    } catch (...) {
        return false;
    }
}

// A failed insert means an entity was met twice, so a list or loop that runs back into itself ends
// in a failure rather than an endless walk. Faces without edges pass here and are refused in
// checkFaces.
void BodyChecker::collect()
{
    for (const Face* f = body->faces; f != nullptr; f = f->next) {
        require(faces.insert(f).second);
        if (f->edges == nullptr) {
            continue;
        }
        const Edge* e = f->edges;
        do {
            require(edges.insert(e).second);
            e = e->next;
            require(e != nullptr); // a loop must close
        } while (e != f->edges);
    }
    for (const Vertex* v = body->vertices; v != nullptr; v = v->next) {
        require(vertices.insert(v).second);
    }
    for (const Surface* s = body->surfaces; s != nullptr; s = s->next) {
        require(surfaces.insert(s).second);
    }
    for (const Curve* c = body->curves; c != nullptr; c = c->next) {
        require(curves.insert(c).second);
    }
    faceCount = static_cast<std::int32_t>(faces.size());
    edgeCount = static_cast<std::int32_t>(edges.size());
    vertexCount = static_cast<std::int32_t>(vertices.size());
    surfaceCount = static_cast<std::int32_t>(surfaces.size());
    curveCount = static_cast<std::int32_t>(curves.size());
}

void BodyChecker::checkBox()
{
    if ((body->flags & kBodyDerivedValid) == 0) {
        body->boundingBox(kBoxMargin);
        return;
    }
    // boundingBox writes into the body's own array, so the old values are copied out before the
    // flag is cleared to force a fresh computation.
    double cached[6];
    std::copy(std::begin(body->cachedBox), std::end(body->cachedBox), std::begin(cached));
    body->flags &= ~kBodyDerivedValid;
    const double* fresh = body->boundingBox(kBoxMargin);
    const Vector3 minShift{fresh[0] - cached[0], fresh[1] - cached[1], fresh[2] - cached[2]};
    const Vector3 maxShift{fresh[3] - cached[3], fresh[4] - cached[4], fresh[5] - cached[5]};
    require(minShift.squaredLength() <= kCoincidentSquared && maxShift.squaredLength() <= kCoincidentSquared);
}

void BodyChecker::checkVertexSpacing()
{
    std::vector<std::pair<double, const Vertex*>> sorted;
    for (const Vertex* v : vertices) {
        sorted.emplace_back(vertexKey(v->point), v);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Sorting by key lets the inner loop stop at the first vertex beyond the window, so only pairs
    // with close keys are measured.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        for (std::size_t j = i + 1; j < sorted.size() && sorted[j].first <= sorted[i].first + kKeyWindow;
             ++j) {
            require((sorted[i].second->point - sorted[j].second->point).squaredLength() > kCoincidentSquared);
        }
    }
}

void BodyChecker::checkWalkable()
{
    for (const Face* f : faces) {
        if (f->edges == nullptr) {
            continue;
        }
        const Edge* e = f->edges;
        do {
            require(e->face == f && e->vertex != nullptr && vertices.count(e->vertex) != 0);
            require(e->prev != nullptr && e->prev->next == e && e->next->prev == e);
            int members = 0;
            const Edge* member = e;
            do {
                // The member limit ends a ring that never returns to e, such as e, p, q, p, q and
                // so on.
                require(member->partner != nullptr && ++members <= kMaxRingMembers);
                member = member->partner;
                require(edges.count(member) != 0);
            } while (member != e);
            e = e->next;
        } while (e != f->edges);
    }
}

void BodyChecker::checkFaces()
{
    for (Face* f = body->faces; f != nullptr; f = f->next) {
        require(f->edges != nullptr);
        if (f->surface != nullptr) {
            require(surfaces.count(f->surface) != 0);
            f->surface->flags |= kUsedMark;
        }
        Edge* e = f->edges;
        do {
            checkEdge(f, e);
            e = e->next;
        } while (e != f->edges);
        require(f->edgeCount() >= 3);
        require(f->computePlane() > kMinFaceArea);
        require(!f->isSelfIntersecting());
    }
}

void BodyChecker::checkEdge(Face* face, Edge* e)
{
    Vertex* const a = e->vertex;
    Vertex* const b = e->next->vertex;
    require(e->face == face);
    require(e->partner != e); // a closed body has a partner for every edge
    require(e->next != nullptr && e->next->prev == e && e->prev != nullptr && e->prev->next == e);
    require(a != b && a != nullptr && vertices.count(a) != 0);
    a->flags |= kUsedMark;
    if (e->curve != nullptr) {
        e->curve->flags |= kUsedMark;
    }
    // Ordering has to precede the walk below, which expects neighbours in the ring to run in
    // opposite directions.
    e->orderPartners();

    const std::uint32_t marks = e->flags & kEdgeMarks;
    const bool removable = (e->flags & kEdgeRemovable) != 0;
    int position = 0;
    const Edge* p = e;
    do {
        require(p->partner != nullptr);
        require(edges.count(p) != 0);
        require(position < kMaxRingMembers);
        // Round an ordered ring the members alternate: even positions run as e does.
        require(p->vertex == (position % 2 == 0 ? a : b));
        require((p->flags & kEdgeMarks) == marks);
        if (removable) {
            require(e->isManifold());
            require(samePlane(p->face->planeCoefficients(), face->planeCoefficients()));
        }
        // Two neighbouring faces round the edge may not be exactly opposite (a zero-thickness fin).
        const double facing = p->face->normal().dot(p->partner->face->normal());
        // Opposite unit normals have a dot product of -1 and fail; two sides of a cube meeting at
        // a right angle give 0 and pass.
        require(facing > kDirectionTolerance - 1.0);
        ++position;
        p = p->partner;
    } while (p != e);
    // Alternation alone lets an odd ring through: three members read a, b, a, and the closing step
    // would join two edges running the same way.
    require(position % 2 == 0);
}

void BodyChecker::checkUse()
{
    for (const Vertex* v = body->vertices; v != nullptr; v = v->next) {
        require((v->flags & kUsedMark) != 0);
        for (const VertexSurfaceData* data = v->surfaceData; data != nullptr; data = data->next) {
            require(data->surface == nullptr || surfaces.count(data->surface) != 0);
            require(data->normal.squaredLength() > kDirectionTolerance);
        }
    }
    // Surfaces are marked only through faces, so one held just by vertex surface data fails here.
    for (const Surface* s = body->surfaces; s != nullptr; s = s->next) {
        require((s->flags & kUsedMark) != 0);
    }
    for (const Curve* c = body->curves; c != nullptr; c = c->next) {
        require((c->flags & kUsedMark) != 0);
    }
}

// For a unit cube at the origin the planes at 1 have offset -1 and those at 0 have offset 0, so
// the sum is -3 and the volume 1. Turned inside out it gives -1, the sign a negated body must
// show.
void BodyChecker::checkVolume()
{
    double sum = 0.0;
    for (Face* f = body->faces; f != nullptr; f = f->next) {
        sum += f->computePlane() * f->plane[3];
    }
    const double volume = -sum / 3.0;
    require(body->isNegated() ? volume < -kMinBodyVolume : volume > kMinBodyVolume);
}

} // namespace Polyvar
