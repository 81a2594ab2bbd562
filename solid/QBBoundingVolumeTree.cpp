#include "solid/QBBoundingVolumeTree.h"

#include <cstddef>

namespace Marvane::Orvalis::SolidModeling {

namespace {

// A point this near the bounds' centre (squared) has no direction away from it.
constexpr double kCentreSquaredDistance = 1e-6;

} // namespace

QBBoundingVolumeTree::QBBoundingVolumeTree(const QBBoundingVolumeTree& other)
    : root(other.root != nullptr ? other.root->clone() : nullptr), bounds(other.bounds),
      rayDirections(other.rayDirections)
{
}

QBBoundingVolumeTree& QBBoundingVolumeTree::operator=(const QBBoundingVolumeTree& other)
{
    if (this != &other) {
        QBBoundingVolumeTree copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool QBBoundingVolumeTree::contains(const QBVector3T<double>& point) const
{
    if (!bounds.pointInBox(point)) {
        return false;
    }
    QBVector3T<double> direction = point - bounds.getCenter();
    if (direction.squaredLength() < kCentreSquaredDistance) {
        direction = QBVector3T<double>(1.0, 0.0, 0.0);
    } else {
        direction = direction.normalized();
    }
    // The first direction, then the stored ones in their order: at most 21 rays.
    for (std::size_t attempt = 0; attempt <= rayDirections.size(); ++attempt) {
        if (attempt > 0) {
            direction = rayDirections[attempt - 1];
        }
        int hits = 0;
        if (root == nullptr || root->volume == nullptr) {
            return false;
        }
        const QBRay ray(point, direction);
        int r = root->volume->intersect(ray);
        if (r == QBBoundingVolume::kHit) {
            if (root->isLeaf()) {
                hits = 1;
            } else {
                if (root->left != nullptr) {
                    r = root->left->countHits(ray, hits);
                }
                if (r != QBBoundingVolume::kAmbiguous && root->right != nullptr) {
                    r = root->right->countHits(ray, hits);
                }
            }
        }
        if (r != QBBoundingVolume::kAmbiguous) {
            return hits % 2 == 1;
        }
    }
    return false;
}

} // namespace Marvane::Orvalis::SolidModeling
