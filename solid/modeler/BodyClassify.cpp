// Point classification by random rays, and the nesting test of one body in another.

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Random.h"
#include "solid/modeler/Ray.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"

namespace Polyvar {

int Body::classifyPoint(const Vector3& point, Entity*& entity)
{
    entity = nullptr;
    const int fallback = isNegated() ? 4 : 0;
    const double* bodyBox = boundingBox(kBoxMargin);
    if (!boxContains(bodyBox, point)) {
        return fallback;
    }
    for (int attempt = 0; attempt < kMaxClassificationRays; ++attempt) {
        Ray ray{point, {}};
        randomDirection(ray.direction);
        double segmentBox[6];
        clipRayToBox(bodyBox, segmentBox, ray);
        double nearest = kEmptyBoxExtent;
        Face* nearestFace = nullptr;
        bool abandoned = false;
        for (Face* f = faces; f != nullptr; f = f->next) {
            Entity* hitEntity = nullptr;
            double distance = 0.0;
            const int answer =
                f->intersectRay(ray, segmentBox, kClassifyTolerance, hitEntity, nearest, distance, false);
            if (answer == 0) {
                continue;
            }
            if (answer >= 1 && answer <= 3) {
                entity = hitEntity;
                return answer;
            }
            if (answer == 6) {
                nearest = distance;
                nearestFace = f;
                continue;
            }
            abandoned = true; // the ray grazes a vertex or an edge: try another direction
            break;
        }
        if (abandoned) {
            continue;
        }
        if (nearestFace == nullptr) {
            return fallback;
        }
        // Leaving through the nearest face means starting inside. A negated body's loops are
        // reversed already, so its faces answer for the complement without looking at the flag.
        return nearestFace->normal().dot(ray.direction) > 0.0 ? 4 : 0;
    }
    return fallback;
}

bool Body::encloses(Body& inner)
{
    if (!boxesOverlap(boundingBox(kBoxMargin), inner.boundingBox(kBoxMargin))) {
        return false;
    }
    for (Face* f = inner.faces; f != nullptr; f = f->next) {
        if (f->edges == nullptr) {
            continue;
        }
        Edge* e = f->edges;
        do {
            const Vector3& a = e->vertex->point;
            const Vector3& b = e->next->vertex->point;
            Entity* entity = nullptr;
            const int answer = classifyPoint(a + (b - a) * kEdgeSampleFraction, entity);
            if (answer == 4) {
                return true;
            }
            if (answer == 0) {
                return false;
            }
            e = e->next;
        } while (e != f->edges);
    }
    return false;
}

} // namespace Polyvar
