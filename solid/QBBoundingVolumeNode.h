#pragma once

#include "solid/QBBoundingVolume.h"

#include <common/QBRay.h>

#include <memory>
#include <utility>

namespace Marvane::Orvalis::SolidModeling {

// A node of the ray-containment tree. A triangle leaf has no children and is the only (left)
// child of a node holding its bounding sphere; every further node holds the sphere enclosing the
// spheres of its two children. The members are destroyed right subtree, left subtree, volume.
class QBBoundingVolumeNode {
public:
    QBBoundingVolumeNode() = default;
    QBBoundingVolumeNode(std::unique_ptr<QBBoundingVolume> volume, std::unique_ptr<QBBoundingVolumeNode> left,
                         std::unique_ptr<QBBoundingVolumeNode> right)
        : volume(std::move(volume)), left(std::move(left)), right(std::move(right))
    {
    }
    QBBoundingVolumeNode(const QBBoundingVolumeNode&) = delete;
    QBBoundingVolumeNode& operator=(const QBBoundingVolumeNode&) = delete;

    // A deep copy: every volume through clone, both subtrees.
    std::unique_ptr<QBBoundingVolumeNode> clone() const;

    // Adds the triangle crossings of the ray below this node to `hits`. Answers 0 when the ray
    // misses everything below, 1 when it hits something, 2 as soon as a volume answers ambiguous
    // (the count is then of no use).
    int countHits(const QBRay& ray, int& hits) const;

    bool isLeaf() const { return left == nullptr && right == nullptr; }

    std::unique_ptr<QBBoundingVolume> volume;
    std::unique_ptr<QBBoundingVolumeNode> left;
    std::unique_ptr<QBBoundingVolumeNode> right;
};

} // namespace Marvane::Orvalis::SolidModeling
