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
    if (flat->m_nodes.size() >= kNeverCrossed || flat->m_triangles.size() >= kNeverCrossed) {
        return nullptr;
    }
    flat->addPlaneBounds();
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
    m_nodes.push_back({sphere->getCenter().x, sphere->getCenter().y, sphere->getCenter().z, radius * radius,
                       kNone, kNone, kNone});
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
        t.sine = e1Length * e2Length > 0.0 ? t.areaLength / (e1Length * e2Length) : 0.0;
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

// Why a skipped node cannot hide a crossing or an ambiguous answer. Let D be the diagonal of the
// corners' box, the origin o inside it, |d| within [0.5, 2], and every triangle normal below the
// node within an angle of sine s <= 1e-3 of the axis n (either sign), each triangle's own angle
// sine at least m. The test computes det = e1 . (d x e2) = -d . (e1 x e2) and the distance
// t = (s . (e1 x e2)) / det with s = o - a, each product to within about 10 eps |e1| |e2| |d| (or
// |s|) of its exact value, eps = 1.1e-16.
// - Behind: n . d > 4 s + 1e-9 / m gives |d . n_T| > 0.99e-9 |e1| |e2|, a thousand times the
//   parallel threshold, so the test never takes its parallel branch and det has its exact sign.
//   Starting D (4 s + 1e-9 / m) + 1e-9 D past every corner gives s . n_T > 0.99e-9 D |e1| |e2|,
//   far beyond the rounding, so t is computed negative with |t| > 0.49e-9 D, far beyond the
//   origin tolerance 1e-12 max(|e1|, |e2|) / |d|: the answer is "no crossing".
// - Beside (coplanar nodes): with |n . d| >= b the computed u and v lie within
//   30 eps D / (b m) (in length) of the exact crossing of the line with the triangle's plane, and
//   the tolerances 1e-9 on u and v reach at most 4e-9 D beyond the triangle; the line crosses the
//   triangle's plane within ((hMax - hMin) / 2 + 1.01 s D) / |n . d| of where it crosses h = hMid.
//   A line crossing h = hMid outside the corners' box by more than the sum of these (padded by
//   factors of 2 to 30) meets no triangle below within the test's tolerance: "no crossing".
void FlatBoundingVolumeTree::addPlaneBounds()
{
    if (m_triangles.empty()) {
        return;
    }
    constexpr double kEps = 2.2e-16;
    constexpr double kMaxSine = 1e-3;
    constexpr double kCoplanarSine = 1e-6;
    // The corners as the test sees them: a, a + e1, a + e2.
    auto corner = [this](std::size_t t, int k) {
        const Triangle& tr = m_triangles[t];
        return k == 0 ? tr.a : (k == 1 ? tr.a + tr.e1 : tr.a + tr.e2);
    };
    m_low = m_high = m_triangles.front().a;
    for (std::size_t t = 0; t < m_triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            m_low = QBVector3T<double>::componentMin(m_low, corner(t, k));
            m_high = QBVector3T<double>::componentMax(m_high, corner(t, k));
        }
    }
    m_centre = (m_low + m_high) * 0.5;
    const double diagonal = (m_high - m_low).length();
    if (!std::isfinite(diagonal) || !(diagonal > 0.0)) {
        return;
    }

    enum class Kind { None, NeverCrossed, Plane };
    struct Info {
        Kind kind = Kind::None;
        QBVector3T<double> axis;
        double sine = 0.0;
        double minTriangleSine = 0.0;
        std::size_t first = 0;
        std::size_t last = 0;
    };
    std::vector<Info> info(m_nodes.size());
    // Children follow their parent in the depth-first layout: the reverse order is bottom-up.
    for (std::size_t i = m_nodes.size(); i-- > 0;) {
        const Node& node = m_nodes[i];
        Info& here = info[i];
        if (node.triangle != kNone) {
            const Triangle& t = m_triangles[node.triangle];
            here.first = node.triangle;
            here.last = node.triangle + 1;
            if (t.degenerate) {
                here.kind = Kind::NeverCrossed;
            } else if (t.sine > 1e-10) {
                here.kind = Kind::Plane;
                here.axis = t.areaNormal / t.areaLength;
                // The computed normal's direction is off by a few eps / sine.
                here.sine = 1e-14 / t.sine;
                here.minTriangleSine = 0.99 * t.sine;
            }
        } else {
            const Info& left = info[i + 1];
            const Info& right = info[node.right];
            here.first = left.first;
            here.last = right.last;
            if (left.kind == Kind::None || right.kind == Kind::None) {
                here.kind = Kind::None;
            } else if (left.kind == Kind::NeverCrossed) {
                here.kind = right.kind;
                here.axis = right.axis;
                here.sine = right.sine;
                here.minTriangleSine = right.minTriangleSine;
            } else if (right.kind == Kind::NeverCrossed) {
                here.kind = left.kind;
                here.axis = left.axis;
                here.sine = left.sine;
                here.minTriangleSine = left.minTriangleSine;
            } else {
                const QBVector3T<double> other = left.axis.dot(right.axis) < 0.0 ? -right.axis : right.axis;
                here.kind = Kind::Plane;
                here.axis = left.axis;
                here.sine =
                    std::max(left.sine, right.sine + 1.0001 * left.axis.cross(other).length() + 1e-15);
                here.minTriangleSine = std::min(left.minTriangleSine, right.minTriangleSine);
            }
        }
        if (here.kind == Kind::Plane && !(here.sine <= kMaxSine)) {
            here.kind = Kind::None;
        }
    }
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const Info& here = info[i];
        if (here.kind == Kind::NeverCrossed && m_nodes[i].triangle == kNone) {
            m_nodes[i].plane = kNeverCrossed;
            continue;
        }
        // A triangle's own test is about as cheap as its bound.
        if (here.kind != Kind::Plane || m_nodes[i].triangle != kNone) {
            continue;
        }
        Plane plane{};
        plane.nx = here.axis.x;
        plane.ny = here.axis.y;
        plane.nz = here.axis.z;
        bool first = true;
        for (std::size_t t = here.first; t < here.last; ++t) {
            if (m_triangles[t].degenerate) {
                continue;
            }
            // Relative to the centre first, so the rounding scales with the box, not with the
            // coordinates.
            const Triangle& tr = m_triangles[t];
            const QBVector3T<double> a = tr.a - m_centre;
            for (int k = 0; k < 3; ++k) {
                const QBVector3T<double> c = k == 0 ? a : (k == 1 ? a + tr.e1 : a + tr.e2);
                const double h = here.axis.dot(c);
                if (first) {
                    plane.hMin = plane.hMax = h;
                    plane.low = plane.high = c;
                    first = false;
                } else {
                    plane.hMin = std::min(plane.hMin, h);
                    plane.hMax = std::max(plane.hMax, h);
                    plane.low = QBVector3T<double>::componentMin(plane.low, c);
                    plane.high = QBVector3T<double>::componentMax(plane.high, c);
                }
            }
        }
        const double bySine = 4.0 * here.sine + 1e-9 / here.minTriangleSine;
        plane.along = bySine + 1e-12;
        plane.margin = diagonal * bySine + 1e-9 * diagonal;
        plane.hMid = 0.5 * (plane.hMin + plane.hMax);
        plane.footprintAlong = std::max(plane.along, 1e-3);
        plane.footprintPad =
            1e-8 * diagonal + 1000.0 * kEps * diagonal / (plane.footprintAlong * here.minTriangleSine);
        plane.tiltPad = 2.0 * ((plane.hMax - plane.hMin) + 2.0 * here.sine * diagonal);
        plane.footprint = here.sine <= kCoplanarSine && plane.hMax - plane.hMin <= 1e-6 * diagonal &&
                          plane.footprintPad <= 1e-3 * diagonal && plane.along < 0.5;
        if (!(plane.along < 0.5)) {
            continue;
        }
        m_nodes[i].plane = static_cast<std::uint32_t>(m_planes.size());
        m_planes.push_back(plane);
    }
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
    return walk<false>(origin, direction, hits, nullptr);
}

FlatBoundingVolumeTree::Visits FlatBoundingVolumeTree::countVisits(const QBVector3T<double>& origin,
                                                                   const QBVector3T<double>& direction) const
{
    Visits visits;
    int hits = 0;
    walk<true>(origin, direction, hits, &visits);
    return visits;
}

template <bool kCountVisits>
int FlatBoundingVolumeTree::walk(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                                 int& hits, Visits* visits) const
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
    // The plane bounds' margins assume an origin inside the corners' box and a near-unit direction.
    const bool useBounds = !m_planes.empty() && m_low.x <= ox && ox <= m_high.x && m_low.y <= oy &&
                           oy <= m_high.y && m_low.z <= oz && oz <= m_high.z && directionLength >= 0.5 &&
                           directionLength <= 2.0;
    const double ocx = ox - m_centre.x;
    const double ocy = oy - m_centre.y;
    const double ocz = oz - m_centre.z;
    // Whether the node's plane bound shows that no triangle below is crossed (see addPlaneBounds).
    auto skipped = [&](std::uint32_t index) {
        const Plane& p = m_planes[index];
        const double h = p.nx * ocx + p.ny * ocy + p.nz * ocz;
        const double along = p.nx * dx + p.ny * dy + p.nz * dz;
        if (along > p.along ? h - p.hMax > p.margin : (along < -p.along && p.hMin - h > p.margin)) {
            return true;
        }
        const double steepness = std::abs(along);
        if (!p.footprint || !(steepness >= p.footprintAlong)) {
            return false;
        }
        const double t = (p.hMid - h) / along;
        const double pad = p.footprintPad + p.tiltPad / steepness;
        const double x = ocx + t * dx;
        const double y = ocy + t * dy;
        const double z = ocz + t * dz;
        return x < p.low.x - pad || x > p.high.x + pad || y < p.low.y - pad || y > p.high.y + pad ||
               z < p.low.z - pad || z > p.high.z + pad;
    };
    int crossed = 0;
    std::size_t top = 0;
    std::uint32_t i = 0;
    for (;;) {
        const Node& node = m_nodes[i];
        if constexpr (kCountVisits) {
            ++visits->nodes;
        }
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
                if constexpr (kCountVisits) {
                    ++visits->triangles;
                }
                const int answer =
                    triangleAnswer(m_triangles[node.triangle], origin, direction, directionLength);
                if (answer == 2) {
                    return 2;
                }
                crossed += answer;
            } else if (node.plane == kNone ||
                       (node.plane != kNeverCrossed && !(useBounds && skipped(node.plane)))) {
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
