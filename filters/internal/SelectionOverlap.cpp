/*
 * Decides whether two point selections may touch, by finding the other selection's kind with
 * dynamic casts and picking a geometric test for the pair. The three entry functions follow one
 * pattern: null answers false, triangle, plane and sphere kinds are tested piece by piece until
 * two pieces meet, and octree and multi selections are asked in turn with self as the argument. A
 * kind left over answers false. Mixed pairs run the same test from both sides, which keeps the
 * answer independent of the direction.
 */
#include "filters/internal/SelectionOverlap.h"

#include <tessaline/filters/MultiPointSelect.h>
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/filters/ekSphereSelect.h>

#include <common/QBBox.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Normals this close to parallel (|cos| above it, about 0.8 degrees) make parallel slabs.
constexpr double kParallelCosine = 0.9999;

// The kinds whose own overlap test answers for every pair they are in.
bool answersForItself(const ekPointSelect* selection)
{
    // These kinds get the whole pair through other->intersects(self). Their own test must not hand
    // the same pair back here, or the two would call each other without end.
    return dynamic_cast<const OctreeSelect*>(selection) != nullptr ||
           dynamic_cast<const MultiPointSelect*>(selection) != nullptr;
}

bool isTriangleKind(const ekPointSelect* selection)
{
    return dynamic_cast<const ekRectanglePointSelect*>(selection) != nullptr ||
           dynamic_cast<const ekLassoPointSelect*>(selection) != nullptr;
}

QBPlane unitPlane(const QBPlane& plane)
{
    // The dot product of two normals is a cosine only at unit length, and distances are compared
    // with radii and half-thicknesses, so both uses need a normalized plane. Working on a copy
    // leaves the caller's plane as it was.
    QBPlane unit = plane;
    unit.normalize();
    return unit;
}

bool sphereMeetsSlab(const ekSphereSelectionVolume& sphere, const QBPlane& plane, double halfThickness)
{
    // The absolute value covers both sides of the plane. Radius 2 and half-thickness 1 meet up to
    // and including a distance of 3.
    return std::abs(unitPlane(plane).distanceToPlane(sphere.center)) <= sphere.radius + halfThickness;
}

// The volume's box test on the sphere's bounding cube.
bool sphereMeetsVolume(const ekSphereSelectionVolume& sphere, const ekTriangleSelectionVolume& volume)
{
    // The cube's corners lie about 1.73 radii from the centre, so a volume near a corner can count
    // as met though it misses the sphere. The error is on the side of true, as the overlap rule
    // wants.
    return volume.intersects(QBBox(sphere.center, sphere.radius));
}

} // namespace

bool slabsMeet(const QBPlane& a, double halfThicknessA, const QBPlane& b, double halfThicknessB)
{
    const QBPlane ua = unitPlane(a);
    const QBPlane ub = unitPlane(b);
    // The absolute value makes opposite normals count as parallel too. A cosine of 0.5 means
    // planes 60 degrees apart, whose unbounded slabs must cross somewhere.
    if (std::abs(ua.getNormal().dot(ub.getNormal())) <= kParallelCosine) {
        return true;
    }
    // Between parallel planes one point of the first is enough to measure the gap. With
    // half-thicknesses 2 and 1, a gap of 3 meets and 3.5 does not.
    return std::abs(ub.distanceToPlane(ua.getPointInPlane())) <= halfThicknessA + halfThicknessB;
}

bool triangleVolumesOverlap(const std::vector<ekTriangleSelectionVolume>& own, const ekPointSelect* self,
                            const ekPointSelect* other)
{
    if (other == nullptr) {
        return false;
    }
    if (isTriangleKind(other)) {
        // Fetched once, ahead of the nested loops. An empty list on either side leaves nothing to
        // meet and gives false.
        const std::vector<ekTriangleSelectionVolume> theirs = other->getTriangleSelectionVolume();
        for (const ekTriangleSelectionVolume& a : own) {
            for (const ekTriangleSelectionVolume& b : theirs) {
                if (a.intersects(b)) {
                    return true;
                }
            }
        }
        return false;
    }
    if (const auto* plane = dynamic_cast<const ekPlaneSelect*>(other); plane != nullptr) {
        for (const ekTriangleSelectionVolume& volume : own) {
            if (volume.intersects(plane->getPlane(), plane->getDistance())) {
                return true;
            }
        }
        return false;
    }
    if (const auto* spheres = dynamic_cast<const ekSphereSelect*>(other); spheres != nullptr) {
        for (const ekSphereSelectionVolume& sphere : spheres->getSphereSelectionVolume()) {
            for (const ekTriangleSelectionVolume& volume : own) {
                if (sphereMeetsVolume(sphere, volume)) {
                    return true;
                }
            }
        }
        return false;
    }
    if (answersForItself(other)) {
        return other->intersects(self);
    }
    return false;
}

bool planeSlabOverlaps(const QBPlane& plane, double halfThickness, const ekPointSelect* self,
                       const ekPointSelect* other)
{
    if (other == nullptr) {
        return false;
    }
    if (isTriangleKind(other)) {
        for (const ekTriangleSelectionVolume& volume : other->getTriangleSelectionVolume()) {
            // The same volume test as in triangleVolumesOverlap with the roles swapped; a change
            // to one has to be made in the other.
            if (volume.intersects(plane, halfThickness)) {
                return true;
            }
        }
        return false;
    }
    if (const auto* slab = dynamic_cast<const ekPlaneSelect*>(other); slab != nullptr) {
        return slabsMeet(plane, halfThickness, slab->getPlane(), slab->getDistance());
    }
    if (const auto* spheres = dynamic_cast<const ekSphereSelect*>(other); spheres != nullptr) {
        for (const ekSphereSelectionVolume& sphere : spheres->getSphereSelectionVolume()) {
            if (sphereMeetsSlab(sphere, plane, halfThickness)) {
                return true;
            }
        }
        return false;
    }
    if (answersForItself(other)) {
        return other->intersects(self);
    }
    return false;
}

bool spheresOverlap(const std::vector<ekSphereSelectionVolume>& own, const ekPointSelect* self,
                    const ekPointSelect* other)
{
    if (other == nullptr) {
        return false;
    }
    if (isTriangleKind(other)) {
        const std::vector<ekTriangleSelectionVolume> volumes = other->getTriangleSelectionVolume();
        for (const ekSphereSelectionVolume& sphere : own) {
            for (const ekTriangleSelectionVolume& volume : volumes) {
                if (sphereMeetsVolume(sphere, volume)) {
                    return true;
                }
            }
        }
        return false;
    }
    if (const auto* slab = dynamic_cast<const ekPlaneSelect*>(other); slab != nullptr) {
        for (const ekSphereSelectionVolume& sphere : own) {
            if (sphereMeetsSlab(sphere, slab->getPlane(), slab->getDistance())) {
                return true;
            }
        }
        return false;
    }
    if (const auto* spheres = dynamic_cast<const ekSphereSelect*>(other); spheres != nullptr) {
        for (const ekSphereSelectionVolume& a : own) {
            for (const ekSphereSelectionVolume& b : spheres->getSphereSelectionVolume()) {
                // Touching counts as overlap: centres 5 apart with radii 2 and 3 meet.
                if ((a.center - b.center).length() <= a.radius + b.radius) {
                    return true;
                }
            }
        }
        return false;
    }
    if (answersForItself(other)) {
        return other->intersects(self);
    }
    // A selection kind added later also ends here, and answers false until it has a branch of its
    // own.
    return false;
}

} // namespace Marvane::Tessaline::SDK::Engine
