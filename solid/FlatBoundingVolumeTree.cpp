#include "solid/FlatBoundingVolumeTree.h"

#include "solid/QBBoundingVolumeNode.h"
#include "solid/QBBoundingVolumeSphere.h"
#include "solid/QBBoundingVolumeTriangle.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Marvane::Orvalis::SolidModeling {

namespace {

// The triangle test's tolerance on its barycentric parameters.
constexpr double kEdgeTolerance = 1e-9;
// Walks no deeper than this keep their stack on the call stack; deeper trees (a greedy merge can
// chain) take one on the heap.
constexpr std::size_t kStackDepth = 96;

} // namespace

std::unique_ptr<const FlatBoundingVolumeTree>
FlatBoundingVolumeTree::fromNodes(const QBBoundingVolumeNode& root)
{
    std::unique_ptr<FlatBoundingVolumeTree> flat(new FlatBoundingVolumeTree());
    if (!flat->append(root, 1)) {
        return nullptr;
    }
    // Indices are 32-bit with one value kept for "none".
    if (flat->m_nodes.size() >= kNone || flat->m_triangles.size() >= kNone) {
        return nullptr;
    }
    return flat;
}

bool FlatBoundingVolumeTree::append(const QBBoundingVolumeNode& node, std::size_t depth)
{
    const auto* sphere = dynamic_cast<const QBBoundingVolumeSphere*>(node.volume.get());
    if (sphere == nullptr) {
        return false;
    }
    const std::size_t index = m_nodes.size();
    const double radius = sphere->getRadius();
    m_nodes.push_back(
        {sphere->getCenter().x, sphere->getCenter().y, sphere->getCenter().z, radius * radius, kNone, kNone});
    const QBBoundingVolumeNode* left = node.left.get();
    if (left != nullptr && left->isLeaf() && node.right == nullptr) {
        const auto* leaf = dynamic_cast<const QBBoundingVolumeTriangle*>(left->volume.get());
        if (leaf == nullptr) {
            return false;
        }
        // The same expressions as QBTriangle::intersects, so the values are the same to the bit.
        const QBTriangle& corners = leaf->getTriangle();
        Triangle t{};
        t.a = corners.getPoint(0);
        t.e1 = corners.getPoint(1) - t.a;
        t.e2 = corners.getPoint(2) - t.a;
        const double e1Length = t.e1.length();
        const double e2Length = t.e2.length();
        t.areaNormal = t.e1.cross(t.e2);
        t.areaLength = t.areaNormal.length();
        t.degenerate = !(t.areaLength > 1e-14 * e1Length * e2Length);
        t.parallelScale = 1e-12 * e1Length * e2Length;
        t.sizeTolerance = 1e-12 * std::max(e1Length, e2Length);
        m_nodes[index].triangle = static_cast<std::uint32_t>(m_triangles.size());
        m_triangles.push_back(t);
        m_depth = std::max(m_depth, depth);
        return true;
    }
    if (left == nullptr || left->isLeaf() || node.right == nullptr || node.right->isLeaf()) {
        return false;
    }
    if (!append(*left, depth + 1)) {
        return false;
    }
    m_nodes[index].right = static_cast<std::uint32_t>(std::min<std::size_t>(m_nodes.size(), kNone));
    return append(*node.right, depth + 1);
}

int FlatBoundingVolumeTree::triangleAnswer(const Triangle& triangle, const QBVector3T<double>& origin,
                                           const QBVector3T<double>& direction, double directionLength)
{
    // Moeller-Trumbore in the order and with the tolerances of QBTriangle::intersects.
    if (triangle.degenerate) {
        return 0;
    }
    const QBVector3T<double> p = direction.cross(triangle.e2);
    const double det = triangle.e1.dot(p);
    const QBVector3T<double> s = origin - triangle.a;
    if (!(std::abs(det) > triangle.parallelScale * directionLength)) {
        const double offset = std::abs(s.dot(triangle.areaNormal)) / triangle.areaLength;
        return offset <= triangle.sizeTolerance ? 2 : 0;
    }
    const double inverse = 1.0 / det;
    const double u = s.dot(p) * inverse;
    if (u < -kEdgeTolerance || u > 1.0 + kEdgeTolerance) {
        return 0;
    }
    const QBVector3T<double> q = s.cross(triangle.e1);
    const double v = direction.dot(q) * inverse;
    if (v < -kEdgeTolerance || u + v > 1.0 + kEdgeTolerance) {
        return 0;
    }
    const double t = triangle.e2.dot(q) * inverse;
    const double tTolerance = triangle.sizeTolerance / directionLength;
    if (t < -tTolerance) {
        return 0;
    }
    if (t <= tTolerance) {
        return 2;
    }
    if (u <= kEdgeTolerance || v <= kEdgeTolerance || u + v >= 1.0 - kEdgeTolerance) {
        return 2;
    }
    return 1;
}

int FlatBoundingVolumeTree::countHits(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                                      int& hits) const
{
    const double directionLength = direction.length();
    // Without a direction every triangle answers no crossing.
    if (m_nodes.empty() || !(directionLength > 0.0)) {
        return 0;
    }
    std::array<std::uint32_t, kStackDepth + 1> local;
    std::vector<std::uint32_t> deep;
    std::uint32_t* stack = local.data();
    if (m_depth > kStackDepth) {
        deep.resize(m_depth + 1);
        stack = deep.data();
    }
    const double ox = origin.x;
    const double oy = origin.y;
    const double oz = origin.z;
    const double dx = direction.x;
    const double dy = direction.y;
    const double dz = direction.z;
    int crossed = 0;
    std::size_t top = 0;
    std::uint32_t i = 0;
    for (;;) {
        const Node& node = m_nodes[i];
        // The sphere test of QBBoundingVolumeSphere::intersect, term for term.
        const double vx = node.cx - ox;
        const double vy = node.cy - oy;
        const double vz = node.cz - oz;
        const double dd = vx * vx + vy * vy + vz * vz;
        bool hit = node.squaredRadius >= dd;
        if (!hit) {
            const double t = vx * dx + vy * dy + vz * dz;
            hit = !(t < 0.0) && !(node.squaredRadius - (dd - t * t) < 0.0);
        }
        if (hit) {
            if (node.triangle != kNone) {
                const int answer =
                    triangleAnswer(m_triangles[node.triangle], origin, direction, directionLength);
                if (answer == 2) {
                    return 2;
                }
                crossed += answer;
            } else {
                // Left next, right later: at most one pending right child per level.
                stack[top++] = node.right;
                ++i;
                continue;
            }
        }
        if (top == 0) {
            break;
        }
        i = stack[--top];
    }
    hits += crossed;
    return crossed > 0 ? 1 : 0;
}

} // namespace Marvane::Orvalis::SolidModeling
