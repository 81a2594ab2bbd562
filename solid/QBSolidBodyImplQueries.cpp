// The tests of a solid body (containment, interference, boxes) and its triangles.

#include "solid/QBSolidBodyImpl.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

#include <cmath>
#include <mutex>

namespace Marvane::Orvalis::SolidModeling {

namespace {

constexpr int kClassifiedInside = 4;

constexpr int kInterferenceWithin = 0;
constexpr int kInterferenceApart = 1;

constexpr int kOutside = 0;
constexpr int kInside = 1;
constexpr int kPartly = 2;

bool isFinite(const QBVector3T<double>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

bool QBSolidBody::Impl::contains(const QBVector3T<double>& point) const
{
    if (m_bodies.empty()) {
        return false;
    }
    switch (m_mode.load(std::memory_order_relaxed)) {
    case kExactContainment: {
        if (!isFinite(point)) {
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (QBBody& body : m_bodies) {
            Polyvar::Entity* entity = nullptr;
            // On a vertex, an edge or a face (1 to 3) counts as not contained.
            if (body.classifyPoint(point, entity) == kClassifiedInside) {
                return true;
            }
        }
        return false;
    }
    case kAcceleratedContainment:
        if (!m_needsUpdate.load(std::memory_order_acquire)) {
            return isFinite(point) && m_tree.contains(point);
        }
        recordError(kErrorStaleAccelerationStructure,
                    "contains() called before acceleration structure has been updated");
        return false;
    default:
        return false;
    }
}

int QBSolidBody::Impl::intersects(const Impl& other) const
{
    if (!hasFaces() || !other.hasFaces()) {
        return kOutside;
    }
    bool insidePair = false;
    bool apartPair = false;
    try {
        for (QBBody& a : m_bodies) {
            for (QBBody& b : other.m_bodies) {
                int answer;
                // Interference marks both bodies, so both are locked; a body tested against
                // itself takes its one mutex.
                if (&other == this) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    answer = Polyvar::Body::interfere(a, b);
                } else {
                    std::scoped_lock lock(m_mutex, other.m_mutex);
                    answer = Polyvar::Body::interfere(a, b);
                }
                if (answer == kInterferenceWithin) {
                    insidePair = true;
                } else if (answer == kInterferenceApart) {
                    apartPair = true;
                } else {
                    return kPartly;
                }
            }
        }
    } catch (Polyvar::ErrorCode) {
        // The callers run this in parallel loops and catch nothing; "partly" makes them test
        // point by point, which answers for the body as it is.
        return kPartly;
    }
    if (!insidePair) {
        return kOutside;
    }
    return apartPair ? kPartly : kInside;
}

int QBSolidBody::Impl::intersectsBox(const QBBox& box) const
{
    const QBSolidBody boxBody = QBSolidBody::createFromBox(box);
    return intersects(boxBody.getImpl());
}

std::vector<QBTriangle> QBSolidBody::Impl::getTriangles() const
{
    std::vector<QBTriangle> triangles;
    for (QBBody& body : m_bodies) {
        Polyvar::Body copy;
        body.copyInto(copy);
        // The faces the copy had: the triangles a face is split into go to the front of the
        // list, ahead of the face walked, so the walk meets none of them.
        for (Polyvar::Face* f = copy.faces; f != nullptr;) {
            Polyvar::Face* const next = f->next;
            copy.triangulate(f);
            f = next;
        }
        for (const Polyvar::Face* f = copy.faces; f != nullptr; f = f->next) {
            const Polyvar::Edge* e = f->edges;
            if (e == nullptr) {
                continue;
            }
            triangles.emplace_back(e->vertex->point, e->next->vertex->point, e->next->next->vertex->point);
        }
    }
    return triangles;
}

} // namespace Marvane::Orvalis::SolidModeling
