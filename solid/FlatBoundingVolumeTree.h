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

    std::size_t nodeCount() const { return m_nodes.size(); }

private:
    static constexpr std::uint32_t kNone = 0xffffffffU;

    // A sphere; its left child is the next node. `triangle` is set for the sphere of one triangle
    // (which has no further child), `right` for a sphere of two spheres.
    struct Node {
        double cx;
        double cy;
        double cz;
        double squaredRadius;
        std::uint32_t right;
        std::uint32_t triangle;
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
        // the triangle has too little area to be crossed: it always answers no crossing
        bool degenerate;
    };

    FlatBoundingVolumeTree() = default;
    bool append(const QBBoundingVolumeNode& node, std::size_t depth);
    static int triangleAnswer(const Triangle& triangle, const QBVector3T<double>& origin,
                              const QBVector3T<double>& direction, double directionLength);

    std::vector<Node> m_nodes;
    std::vector<Triangle> m_triangles;
    // nodes on the longest root-to-triangle path: bounds the walk's stack
    std::size_t m_depth = 0;
};

} // namespace Marvane::Orvalis::SolidModeling
