// The face-versus-ray test of point classification.

#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Random.h"
#include "solid/modeler/Ray.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace Polyvar {

namespace {

enum class WalkResult { Counted, Found, Retry };

// One attempt of the crossing count: the hit point p and the face's vertices in the (possibly
// rotated) plane of the projection axes. A half-line runs from p towards +u; an odd number of loop
// edges crossing it puts p inside.
struct CrossingCount {
    int u;
    int v;
    double cosine;
    double sine;
    Vector2 p;
    double tolerance;
    bool inPlane;
    int crossings = 0;
    int answer = 0;
    Edge* found = nullptr;

    Vector2 project(const Vector3& point) const
    {
        const double pu = point[static_cast<std::size_t>(u)];
        const double pv = point[static_cast<std::size_t>(v)];
        return {pu * cosine + pv * sine, pv * cosine - pu * sine};
    }

    WalkResult edge(Edge* e)
    {
        const Vector2 a = project(e->vertex->point);
        const Vector2 b = project(e->next->vertex->point);
        const double tol = tolerance;
        // Only edges that reach the half-line's side of p and span its height can matter.
        if (!((p.x - tol <= a.x || p.x - tol <= b.x) && (a.y <= p.y + tol || b.y <= p.y + tol) &&
              (p.y - tol <= a.y || p.y - tol <= b.y))) {
            return WalkResult::Counted;
        }
        // The L1 length keeps the distance free of square roots; an edge without projected length
        // has no line to measure against (its neighbours meet p at that vertex instead).
        const double w = std::abs(b.x - a.x) + std::abs(b.y - a.y);
        if (w <= kMinProjectedEdgeLength) {
            return WalkResult::Counted;
        }
        // Signed distance of p from the edge's line, positive on the left of a -> b.
        const double dist = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / w;
        if (std::abs(dist) < tol) {
            if (std::abs(a.x - p.x) < tol && std::abs(a.y - p.y) < tol) {
                found = e;
                answer = inPlane ? 1 : 4;
                return WalkResult::Found;
            }
            if (std::abs(b.x - p.x) < tol && std::abs(b.y - p.y) < tol) {
                found = e->next;
                answer = inPlane ? 1 : 4;
                return WalkResult::Found;
            }
            // On the edge only within its extent: p may lie on the line of an edge nearly along
            // the half-line yet beyond its end, and that edge then decides nothing by itself.
            if (p.x >= std::min(a.x, b.x) - tol && p.x <= std::max(a.x, b.x) + tol &&
                p.y >= std::min(a.y, b.y) - tol && p.y <= std::max(a.y, b.y) + tol) {
                found = e;
                answer = inPlane ? 2 : 5;
                return WalkResult::Found;
            }
        }
        if (std::abs(p.y - a.y) < kTestLineVertexTolerance ||
            std::abs(p.y - b.y) < kTestLineVertexTolerance) {
            return WalkResult::Retry;
        }
        // The edge crosses the half-line when p lies on its left going up, or on its right going down.
        if ((dist > 0.0) == (b.y > a.y)) {
            ++crossings;
        }
        return WalkResult::Counted;
    }
};

// Walks the loop from `start` once; stops early on a decision or a retry.
template <typename Visit>
WalkResult walkLoop(Edge* start, CrossingCount& count, Visit visit)
{
    Edge* e = start;
    do {
        visit(e);
        const WalkResult result = count.edge(e);
        if (result != WalkResult::Counted) {
            return result;
        }
        e = e->next;
    } while (e != start);
    return WalkResult::Counted;
}

} // namespace

int Face::intersectRay(const Ray& ray, const double segmentBox[6], double tolerance, Entity*& entity,
                       double nearest, double& distance, bool allLoops)
{
    if (!boxesOverlap(boxBounds(), segmentBox)) {
        return 0;
    }
    const double* coefficients = planeCoefficients();
    const Vector3 n{coefficients[0], coefficients[1], coefficients[2]};
    const double s = n.dot(ray.origin) + coefficients[3];
    const bool inPlane = std::abs(s) < tolerance;
    Vector3 hit = ray.origin;
    if (inPlane) {
        distance = 0.0;
    } else {
        const double along = n.dot(ray.direction);
        if (std::abs(along) < kParallelRayTolerance) {
            return 0;
        }
        const double t = -s / along;
        if (t < 0.0) {
            return 0;
        }
        hit = ray.origin + ray.direction * t;
        distance = (hit - ray.origin).length();
        if (!(distance < nearest)) {
            return 0;
        }
    }
    const double* faceBox = boxBounds();
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (hit[axis] < faceBox[axis] - tolerance || hit[axis] > faceBox[axis + 3] + tolerance) {
            return 0;
        }
    }
    if (edges == nullptr) {
        entity = nullptr;
        return 0;
    }

    int u = 0;
    int v = 1;
    int k = 2;
    projectionAxes(n, u, v, k);

    // The loops to walk: the face's own, or in all-loops mode one walk per loop reached from the
    // chain of `work` (edges linked through `link`), each started at a chain edge not yet passed.
    std::vector<Edge*> chain;
    if (allLoops && work != nullptr) {
        for (Edge* c = static_cast<Edge*>(work); c != nullptr; c = c->link) {
            chain.push_back(c);
        }
    }
    const std::unordered_set<Edge*> chained(chain.begin(), chain.end());

    for (int attempt = 0; attempt < kMaxProjectionAttempts; ++attempt) {
        double cosine = 1.0;
        double sine = 0.0;
        if (attempt > 0) {
            const double angle = randomAngle();
            cosine = std::cos(angle);
            sine = std::sin(angle);
        }
        CrossingCount count{u, v, cosine, sine, {}, tolerance, inPlane};
        count.p = count.project(hit);
        WalkResult result = WalkResult::Counted;
        if (chain.empty()) {
            result = walkLoop(edges, count, [](Edge*) {});
        } else {
            for (Edge* c : chain) {
                c->flags &= ~EntityFlags::kEdgeVisited;
            }
            for (Edge* c : chain) {
                if ((c->flags & EntityFlags::kEdgeVisited) != 0) {
                    continue;
                }
                result = walkLoop(c, count, [&](Edge* e) {
                    if (chained.count(e) != 0) {
                        e->flags |= EntityFlags::kEdgeVisited;
                    }
                });
                if (result != WalkResult::Counted) {
                    break;
                }
            }
        }
        if (result == WalkResult::Found) {
            entity = count.found;
            return count.answer;
        }
        if (result == WalkResult::Retry) {
            continue;
        }
        if (count.crossings % 2 == 1) {
            entity = this;
            return inPlane ? 3 : 6;
        }
        entity = nullptr;
        return 0;
    }
    entity = nullptr;
    return -1;
}

} // namespace Polyvar
