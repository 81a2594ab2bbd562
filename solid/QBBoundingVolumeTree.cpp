/*
 * Answers point containment by the parity of ray crossings. The flat layout is walked while it
 * still matches the root, otherwise the nodes are; both walks hand their hit counter to one shared
 * loop, which picks the directions and retries after an ambiguous ray. Copies clone the nodes but
 * share the immutable layout.
 */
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
    // The clone is the same tree volume for volume, so the layout serves it as well.
    if (other.flatWalk() != nullptr) {
        m_flat = other.m_flat;
        // The tag has to name the cloned root: with the other tree's address flatWalk would refuse
        // the layout.
        m_flatRoot = root.get();
    }
}

QBBoundingVolumeTree& QBBoundingVolumeTree::operator=(const QBBoundingVolumeTree& other)
{
    if (this != &other) {
        // A clone that throws leaves this tree unchanged. The move keeps the root node's address,
        // so m_flatRoot stays valid.
        QBBoundingVolumeTree copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void QBBoundingVolumeTree::prepareFlatWalk()
{
    // Cleared first, so that with a null root, or when fromNodes gives null, contains falls back
    // to the nodes.
    m_flat.reset();
    m_flatRoot = nullptr;
    if (root != nullptr) {
        m_flat = FlatBoundingVolumeTree::fromNodes(*root);
        m_flatRoot = m_flat != nullptr ? root.get() : nullptr;
    }
}

const FlatBoundingVolumeTree* QBBoundingVolumeTree::flatWalk() const
{
    // Only the root's address is compared, so a change below the same root goes unnoticed until
    // prepareFlatWalk runs again.
    return m_flat != nullptr && m_flatRoot == root.get() ? m_flat.get() : nullptr;
}

template <typename CountHits>
bool QBBoundingVolumeTree::containsWith(const QBVector3T<double>& point, const CountHits& countHits) const
{
    if (!bounds.pointInBox(point)) {
        return false;
    }
    QBVector3T<double> direction = point - bounds.getCenter();
    // The limit is a squared length: a point less than 0.001 from the centre takes +x, which
    // avoids normalizing a vector of almost no length.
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
        // Starts at zero for each ray, since an ambiguous walk can leave a partial count.
        int hits = 0;
        if (countHits(direction, hits) != QBBoundingVolume::kAmbiguous) {
            // A miss also ends here: 0 or 2 crossings mean outside, 1 or 3 inside.
            return hits % 2 == 1;
        }
    }
    return false;
}

bool QBBoundingVolumeTree::contains(const QBVector3T<double>& point) const
{
    const FlatBoundingVolumeTree* flat = flatWalk();
    if (flat == nullptr) {
        return containsByNodes(point);
    }
    return containsWith(point, [flat, &point](const QBVector3T<double>& direction, int& hits) {
        return flat->countHits(point, direction, hits);
    });
}

bool QBBoundingVolumeTree::containsByNodes(const QBVector3T<double>& point) const
{
    if (root == nullptr || root->volume == nullptr) {
        return false;
    }
    return containsWith(point, [this, &point](const QBVector3T<double>& direction, int& hits) {
        const QBRay ray(point, direction);
        int r = root->volume->intersect(ray);
        if (r == QBBoundingVolume::kHit) {
            if (root->isLeaf()) {
                hits = 1;
            } else {
                if (root->left != nullptr) {
                    r = root->left->countHits(ray, hits);
                }
                // An ambiguous left answer must not be overwritten. A right miss may replace a
                // left hit in r, because containsWith tests r only for ambiguity and takes the
                // parity from hits.
                if (r != QBBoundingVolume::kAmbiguous && root->right != nullptr) {
                    r = root->right->countHits(ray, hits);
                }
            }
        }
        return r;
    });
}

} // namespace Marvane::Orvalis::SolidModeling
