#pragma once

// The ray-containment tree laid out for the point tests: the same spheres and triangles as the
// node tree, in one contiguous depth-first array, with each triangle's ray-independent terms worked
// out once.

#include <common/QBVector3T.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {

class QBBoundingVolumeNode;

// A ray visits exactly the triangles the node walk visits (those whose every enclosing sphere the
// ray hits) and gets the same answer from each, with the same floating-point operations, so it
// counts the same crossings and meets the same ambiguous triangles. Only the order of the visits
// and the bookkeeping differ; the answer depends on neither. Immutable once made, so any number of
// threads may cast rays through it.
class FlatBoundingVolumeTree {
public:
    // The layout of a node tree of the built shape (every node a sphere; below it either the only
    // leaf, a triangle, or two sphere nodes); null for any other tree, which the node walk serves.
    static std::unique_ptr<const FlatBoundingVolumeTree> fromNodes(const QBBoundingVolumeNode& root);

    // Adds the crossings of the ray from `origin` along `direction` to `hits`; answers 2 as soon as
    // a visited triangle answers ambiguous (the count is then of no use), otherwise 1 when something
    // was crossed and 0 when not.
    int countHits(const QBVector3T<double>& origin, const QBVector3T<double>& direction, int& hits) const;

    // What one ray's walk looks at: nodes (plane bounds and spheres) and triangle tests.
    struct Visits {
        std::size_t nodes = 0;
        std::size_t triangles = 0;
    };
    Visits countVisits(const QBVector3T<double>& origin, const QBVector3T<double>& direction) const;

    std::size_t nodeCount() const { return m_nodes.size(); }
    // Nodes that carry a plane bound (see Plane).
    std::size_t planeNodeCount() const { return m_planes.size(); }

private:
    static constexpr std::uint32_t kNone = 0xffffffffU;
    // The plane index of a node whose triangles all lack the area to be crossed.
    static constexpr std::uint32_t kNeverCrossed = 0xfffffffeU;

    // A sphere; its left child is the next node. `triangle` is set for the sphere of one triangle
    // (which has no further child), `right` for a sphere of two spheres. `plane` indexes the node's
    // plane bound, if it has one.
    struct Node {
        double cx;
        double cy;
        double cz;
        double squaredRadius;
        std::uint32_t right;
        std::uint32_t triangle;
        std::uint32_t plane;
    };

    // The terms of the triangle test that do not depend on the ray, computed by the same
    // expressions as the test itself.
    struct Triangle {
        QBVector3T<double> a;
        QBVector3T<double> e1;
        QBVector3T<double> e2;
        QBVector3T<double> areaNormal;
        double areaLength;
        // 1e-12 |e1| |e2|: the parallel threshold before the factor |d|
        double parallelScale;
        // 1e-12 max(|e1|, |e2|): the in-plane offset bound and the origin tolerance before 1 / |d|
        double sizeTolerance;
        // sine of the triangle's angle at a, |e1 x e2| / (|e1| |e2|)
        double sine;
        // the triangle has too little area to be crossed: it always answers no crossing
        bool degenerate;
    };

    // A bound that proves every triangle below a node answers "no crossing", so the node is skipped
    // whatever its spheres say (the answer depends only on the triangles that are crossed or
    // ambiguous). It holds for nodes whose triangles' normals all lie within a small angle of one
    // axis n (either sign); h = n . (x - centre) over their corners spans [hMin, hMax]. The margins
    // are far wider than the rounding of the triangle test (see fromNodes), and a ray nearly
    // parallel to n is never skipped, so the test's parallel branch is never the one skipped.
    struct Plane {
        double nx;
        double ny;
        double nz;
        double hMin;
        double hMax;
        // Behind: the ray runs along n by more than `along` and starts more than `margin` past
        // every corner (or the same against n), so every triangle's plane lies behind its origin.
        double along;
        double margin;
        // Beside (coplanar nodes only): the ray's line crosses h = hMid more than
        // footprintPad + tiltPad / |n . d| outside the corners' box, for |n . d| >= footprintAlong.
        bool footprint;
        double hMid;
        double footprintAlong;
        double footprintPad;
        double tiltPad;
        QBVector3T<double> low;
        QBVector3T<double> high;
    };

    FlatBoundingVolumeTree() = default;
    bool append(const QBBoundingVolumeNode& node, std::size_t depth);
    void addPlaneBounds();
    template <bool kCountVisits>
    int walk(const QBVector3T<double>& origin, const QBVector3T<double>& direction, int& hits,
             Visits* visits) const;
    static int triangleAnswer(const Triangle& triangle, const QBVector3T<double>& origin,
                              const QBVector3T<double>& direction, double directionLength);

    std::vector<Node> m_nodes;
    std::vector<Triangle> m_triangles;
    std::vector<Plane> m_planes;
    // of all triangle corners: rays from inside use the plane bounds, whose margins assume it
    QBVector3T<double> m_low;
    QBVector3T<double> m_high;
    QBVector3T<double> m_centre;
    // nodes on the longest root-to-triangle path: bounds the walk's stack
    std::size_t m_depth = 0;
};

} // namespace Marvane::Orvalis::SolidModeling
