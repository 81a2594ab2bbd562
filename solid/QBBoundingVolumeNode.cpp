/*
 * Copies and walks the containment tree by recursion. A ray descends only below volumes it hits,
 * and each leaf it reaches and hits adds one crossing to a counter shared by the whole walk.
 */
#include "solid/QBBoundingVolumeNode.h"

namespace Marvane::Orvalis::SolidModeling {

std::unique_ptr<QBBoundingVolumeNode> QBBoundingVolumeNode::clone() const
{
    auto copy = std::make_unique<QBBoundingVolumeNode>();
    if (volume != nullptr) {
        copy->volume = volume->clone();
    }
    if (left != nullptr) {
        copy->left = left->clone();
    }
    if (right != nullptr) {
        copy->right = right->clone();
    }
    return copy;
}

int QBBoundingVolumeNode::countHits(const QBRay& ray, int& hits) const
{
    if (volume == nullptr) {
        return QBBoundingVolume::kMiss;
    }
    const int r = volume->intersect(ray);
    // A miss prunes the whole subtree; an ambiguous answer goes up unchanged and ends the walk.
    if (r != QBBoundingVolume::kHit) {
        return r;
    }
    if (isLeaf()) {
        ++hits;
        return QBBoundingVolume::kHit;
    }
    int l = QBBoundingVolume::kMiss;
    if (left != nullptr) {
        l = left->countHits(ray, hits);
        if (l == QBBoundingVolume::kAmbiguous) {
            return QBBoundingVolume::kAmbiguous;
        }
    }
    if (right == nullptr) {
        // A node over a single triangle has only a left child, so that child's answer decides.
        // Hitting the sphere alone is no hit.
        return l == QBBoundingVolume::kHit ? QBBoundingVolume::kHit : QBBoundingVolume::kMiss;
    }
    const int rr = right->countHits(ray, hits);
    if (rr == QBBoundingVolume::kAmbiguous) {
        return QBBoundingVolume::kAmbiguous;
    }
    return l == QBBoundingVolume::kHit || rr == QBBoundingVolume::kHit ? QBBoundingVolume::kHit
                                                                       : QBBoundingVolume::kMiss;
}

} // namespace Marvane::Orvalis::SolidModeling
