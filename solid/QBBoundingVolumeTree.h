#pragma once

// Accelerated point containment of a solid body: ray parity through a tree of bounding spheres
// over the body's surface triangles.

#include "solid/FlatBoundingVolumeTree.h"
#include "solid/QBBoundingVolumeNode.h"

#include <common/QBBox.h>
#include <common/QBTriangle.h>
#include <common/QBVector3T.h>

#include <memory>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {

// Built once on the owner's thread, then only read: any number of threads may call contains.
class QBBoundingVolumeTree {
public:
    // The number of stored ray directions a build makes.
    static constexpr int kRayDirectionCount = 20;

    QBBoundingVolumeTree() = default;
    // Deep: the node tree (every volume cloned), then the bounds and the directions.
    QBBoundingVolumeTree(const QBBoundingVolumeTree& other);
    QBBoundingVolumeTree& operator=(const QBBoundingVolumeTree& other);
    QBBoundingVolumeTree(QBBoundingVolumeTree&&) noexcept = default;
    QBBoundingVolumeTree& operator=(QBBoundingVolumeTree&&) noexcept = default;
    ~QBBoundingVolumeTree() = default;

    // Whether the point lies inside the closed surface: an odd number of crossings along a ray
    // from it. The first ray runs away from the bounds' centre (or along +x from the centre
    // itself); a ray meeting some triangle ambiguously is replaced by the next stored direction,
    // and a point all 21 rays meet ambiguously is not contained. A point outside the bounds is not
    // contained and casts no ray.
    bool contains(const QBVector3T<double>& point) const;
    // The same test walking the node tree itself: the reference the flat walk must always agree
    // with, and the walk of a tree that is not of the built shape.
    bool containsByNodes(const QBVector3T<double>& point) const;

    // Lays the current root out for the point tests (buildBoundingVolumeTree does this). A root
    // replaced afterwards is walked through its nodes until this is called again.
    void prepareFlatWalk();
    // The flat layout contains uses, or null when it walks the nodes.
    const FlatBoundingVolumeTree* flatWalk() const;

    // null when there are no triangles
    std::unique_ptr<QBBoundingVolumeNode> root;
    // of all triangle corners; empty when there are none
    QBBox bounds;
    // unit vectors, 20 after a build
    std::vector<QBVector3T<double>> rayDirections;

private:
    template <typename CountHits>
    bool containsWith(const QBVector3T<double>& point, const CountHits& countHits) const;

    // Immutable, so copies of the tree share it; it mirrors the node tree at m_flatRoot and is
    // used only while root still holds that tree.
    std::shared_ptr<const FlatBoundingVolumeTree> m_flat;
    const QBBoundingVolumeNode* m_flatRoot = nullptr;
};

// Replaces the tree's root by a tree over the triangles and grows its bounds by their corners (the
// caller passes a fresh tree). Each triangle becomes a leaf under a node of its smallest enclosing
// sphere; then, until one node is left, the node of smallest radius (the earliest on ties) is
// merged with the partner that gives the smallest enclosing sphere (the earliest on ties).
void buildBoundingVolumeTree(QBBoundingVolumeTree& tree, const std::vector<QBTriangle>& triangles);

// Appends the 20 fixed pseudo-random unit directions (the same for every tree).
void makeRayDirections(QBBoundingVolumeTree& tree);

} // namespace Marvane::Orvalis::SolidModeling
