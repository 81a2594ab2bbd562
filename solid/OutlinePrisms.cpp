// Triangle volumes to outline prisms: corners, the weld mesh, the boundary walk and the unions.

#include "solid/OutlinePrisms.h"

#include "solid/BodyFromPoints.h"

#include <common/QBLine3d.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace Marvane::Orvalis::SolidModeling {

namespace {

// Corners nearer than 1e-9 (squared distance below this) are one point of the weld mesh.
constexpr double kWeldSquaredTolerance = 1e-18;

bool isFinite(const QBVector3T<double>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

struct WeldPoint {
    double x;
    double y;
    double z;
    // the allA corner the point was first made from
    std::uint64_t corner;
};

struct WeldEdge {
    std::uint64_t a;
    std::uint64_t b;
    // how many triangles have this side: 1 on the boundary
    std::uint32_t uses;
};

class WeldMesh {
public:
    void weldTriangle(const std::vector<QBVector3T<double>>& allA, std::size_t t);
    std::vector<std::vector<std::uint64_t>> walkBoundary();

private:
    struct CornerRecord {
        int k;
        std::uint64_t nearest;
        double squaredDistance;
        bool isNew;
    };

    void addEdge(std::uint64_t a, std::uint64_t b);

    std::vector<WeldPoint> m_points;
    std::vector<WeldEdge> m_edges;
};

void WeldMesh::weldTriangle(const std::vector<QBVector3T<double>>& allA, std::size_t t)
{
    CornerRecord records[3];
    for (int k = 0; k < 3; ++k) {
        const QBVector3T<double>& c = allA[3 * t + static_cast<std::size_t>(k)];
        double best = std::numeric_limits<double>::max();
        std::uint64_t nearest = 0;
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            const double dx = m_points[i].x - c.x;
            const double dy = m_points[i].y - c.y;
            const double dz = m_points[i].z - c.z;
            const double d = dx * dx + dy * dy + dz * dz;
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        records[k] = {k, nearest, best, true};
    }
    std::stable_sort(
        std::begin(records), std::end(records),
        [](const CornerRecord& l, const CornerRecord& r) { return l.squaredDistance < r.squaredDistance; });
    // Two corners of one triangle never fall onto the same existing point.
    if (kWeldSquaredTolerance > records[0].squaredDistance) {
        records[0].isNew = false;
        if (kWeldSquaredTolerance > records[1].squaredDistance && records[1].nearest != records[0].nearest) {
            records[1].isNew = false;
        }
        if (kWeldSquaredTolerance > records[2].squaredDistance && records[2].nearest != records[0].nearest &&
            records[2].nearest != records[1].nearest) {
            records[2].isNew = false;
        }
    }
    std::uint64_t s[3];
    for (int i = 0; i < 3; ++i) {
        if (records[i].isNew) {
            const std::size_t corner = 3 * t + static_cast<std::size_t>(records[i].k);
            const QBVector3T<double>& c = allA[corner];
            m_points.push_back({c.x, c.y, c.z, corner});
            s[i] = m_points.size() - 1;
        } else {
            s[i] = records[i].nearest;
        }
    }
    addEdge(s[0], s[1]);
    addEdge(s[1], s[2]);
    addEdge(s[2], s[0]);
}

void WeldMesh::addEdge(std::uint64_t a, std::uint64_t b)
{
    for (WeldEdge& e : m_edges) {
        if ((e.a == a && e.b == b) || (e.a == b && e.b == a)) {
            ++e.uses;
            return;
        }
    }
    m_edges.push_back({a, b, 1});
}

std::vector<std::vector<std::uint64_t>> WeldMesh::walkBoundary()
{
    // The edges at each point in edge-list order, so that "the first boundary edge at the current
    // point" is found without scanning the whole list.
    std::vector<std::vector<std::size_t>> edgesAt(m_points.size());
    for (std::size_t i = 0; i < m_edges.size(); ++i) {
        edgesAt[m_edges[i].a].push_back(i);
        edgesAt[m_edges[i].b].push_back(i);
    }
    std::vector<std::vector<std::uint64_t>> outlines;
    // A boundary edge walked drops to 0 uses and never comes back, so the first boundary edge of the
    // list only moves forward.
    std::size_t firstCandidate = 0;
    for (;;) {
        while (firstCandidate < m_edges.size() && m_edges[firstCandidate].uses != 1) {
            ++firstCandidate;
        }
        if (firstCandidate == m_edges.size()) {
            return outlines;
        }
        std::vector<std::uint64_t> outline;
        std::uint64_t current = m_edges[firstCandidate].a;
        std::size_t edge = firstCandidate;
        for (;;) {
            WeldEdge& e = m_edges[edge];
            e.uses = 0;
            current = e.a == current ? e.b : e.a;
            outline.push_back(m_points[current].corner);
            const std::vector<std::size_t>& at = edgesAt[current];
            const auto next =
                std::find_if(at.begin(), at.end(), [this](std::size_t i) { return m_edges[i].uses == 1; });
            if (next == at.end()) {
                break;
            }
            edge = *next;
        }
        outlines.push_back(std::move(outline));
    }
}

// Splits an outline that passes one corner twice into simple outlines: each return to a corner
// already on the way closes the loop walked since.
void splitAtRepeatedCorners(const std::vector<std::uint64_t>& outline,
                            std::vector<std::vector<std::uint64_t>>& out)
{
    std::vector<std::uint64_t> path;
    for (std::uint64_t corner : outline) {
        const auto seen = std::find(path.begin(), path.end(), corner);
        if (seen == path.end()) {
            path.push_back(corner);
            continue;
        }
        std::vector<std::uint64_t> loop(seen + 1, path.end());
        loop.push_back(corner);
        path.erase(seen + 1, path.end());
        out.push_back(std::move(loop));
    }
    if (!path.empty()) {
        out.push_back(std::move(path));
    }
}

// The axes of the plane the outlines lie in: the two coordinates left when the dominant one of the
// largest outline's normal (Newell's sum) is dropped.
void projectionAxes(const std::vector<OutlineRingPair>& outlines, int& u, int& v)
{
    QBVector3T<double> best(0, 0, 1);
    double bestLength = -1.0;
    for (const OutlineRingPair& outline : outlines) {
        QBVector3T<double> n(0, 0, 0);
        const std::vector<QBVector3T<double>>& ring = outline.ringA;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            n = n + ring[i].cross(ring[(i + 1) % ring.size()]);
        }
        if (n.squaredLength() > bestLength) {
            bestLength = n.squaredLength();
            best = n;
        }
    }
    const double ax = std::abs(best.x);
    const double ay = std::abs(best.y);
    const double az = std::abs(best.z);
    if (ax >= ay && ax >= az) {
        u = 1;
        v = 2;
    } else if (ay >= az) {
        u = 2;
        v = 0;
    } else {
        u = 0;
        v = 1;
    }
}

double coordinate(const QBVector3T<double>& p, int axis)
{
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

// Whether the projected point lies inside the projected ring (crossing parity; a point on the
// ring's boundary may go either way, the caller avoids the ring's own corners).
bool insideRing(const QBVector3T<double>& p, const std::vector<QBVector3T<double>>& ring, int u, int v)
{
    const double px = coordinate(p, u);
    const double py = coordinate(p, v);
    bool inside = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const double xi = coordinate(ring[i], u);
        const double yi = coordinate(ring[i], v);
        const double xj = coordinate(ring[j], u);
        const double yj = coordinate(ring[j], v);
        if ((yi > py) != (yj > py) && px < xj + (py - yj) * (xi - xj) / (yi - yj)) {
            inside = !inside;
        }
    }
    return inside;
}

} // namespace

bool triangleVolumeCorners(const std::vector<QBPlane>& planes, std::vector<QBVector3T<double>>& ringA,
                           std::vector<QBVector3T<double>>& ringB)
{
    if (planes.size() < 5) {
        return false;
    }
    const int sidePairs[3][2] = {{2, 3}, {3, 4}, {4, 2}};
    std::vector<QBVector3T<double>> a(3);
    std::vector<QBVector3T<double>> b(3);
    for (int i = 0; i < 3; ++i) {
        QBLine3d line;
        if (!planes[static_cast<std::size_t>(sidePairs[i][0])].intersect(
                planes[static_cast<std::size_t>(sidePairs[i][1])], line) ||
            !planes[0].intersect(line, a[static_cast<std::size_t>(i)]) ||
            !planes[1].intersect(line, b[static_cast<std::size_t>(i)]) ||
            !isFinite(a[static_cast<std::size_t>(i)]) || !isFinite(b[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    ringA = std::move(a);
    ringB = std::move(b);
    return true;
}

Polyvar::Body bodyFromTriangleVolumes(const std::vector<std::vector<QBPlane>>& volumes)
{
    std::vector<QBVector3T<double>> allA;
    std::vector<QBVector3T<double>> allB;
    for (const std::vector<QBPlane>& volume : volumes) {
        std::vector<QBVector3T<double>> ringA;
        std::vector<QBVector3T<double>> ringB;
        if (volume.size() != 5 || !triangleVolumeCorners(volume, ringA, ringB)) {
            continue;
        }
        allA.insert(allA.end(), ringA.begin(), ringA.end());
        allB.insert(allB.end(), ringB.begin(), ringB.end());
    }
    return unitePrismsFromOutlines(allA, allB);
}

std::vector<OutlineRingPair> outlineRingsFromTriangles(const std::vector<QBVector3T<double>>& allA,
                                                       const std::vector<QBVector3T<double>>& allB)
{
    std::vector<OutlineRingPair> pairs;
    if (allA.size() % 3 != 0 || allA.size() != allB.size()) {
        return pairs;
    }
    WeldMesh mesh;
    for (std::size_t t = 0; t < allA.size() / 3; ++t) {
        mesh.weldTriangle(allA, t);
    }
    std::vector<std::vector<std::uint64_t>> outlines;
    for (const std::vector<std::uint64_t>& walked : mesh.walkBoundary()) {
        splitAtRepeatedCorners(walked, outlines);
    }
    for (const std::vector<std::uint64_t>& outline : outlines) {
        if (outline.size() < 3) {
            continue;
        }
        OutlineRingPair pair;
        pair.ringA.reserve(outline.size());
        pair.ringB.reserve(outline.size());
        for (std::uint64_t i : outline) {
            pair.ringA.push_back(allA[i]);
            pair.ringB.push_back(allB[i]);
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

std::vector<std::uint32_t> outlineNestingDepths(const std::vector<OutlineRingPair>& outlines)
{
    std::vector<std::uint32_t> depths(outlines.size(), 0);
    if (outlines.size() < 2) {
        return depths;
    }
    int u = 0;
    int v = 1;
    projectionAxes(outlines, u, v);
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        for (std::size_t j = 0; j < outlines.size(); ++j) {
            if (i == j) {
                continue;
            }
            const std::vector<QBVector3T<double>>& other = outlines[j].ringA;
            // Outlines of one mesh meet only at welded corners (exactly equal points): a corner of
            // i that is not one of j's lies clearly inside or outside j.
            const auto probe = std::find_if(
                outlines[i].ringA.begin(), outlines[i].ringA.end(), [&other](const QBVector3T<double>& p) {
                    return std::find(other.begin(), other.end(), p) == other.end();
                });
            if (probe != outlines[i].ringA.end() && insideRing(*probe, other, u, v)) {
                ++depths[i];
            }
        }
    }
    return depths;
}

Polyvar::Body unitePrismsFromOutlines(const std::vector<QBVector3T<double>>& allA,
                                      const std::vector<QBVector3T<double>>& allB)
{
    const std::vector<OutlineRingPair> outlines = outlineRingsFromTriangles(allA, allB);
    const std::vector<std::uint32_t> depths = outlineNestingDepths(outlines);
    const std::uint32_t deepest = depths.empty() ? 0 : *std::max_element(depths.begin(), depths.end());
    Polyvar::Body result;
    // Outermost first: a hole is cut from the prism around it, an island inside a hole added back.
    for (std::uint32_t depth = 0; depth <= deepest; ++depth) {
        for (std::size_t i = 0; i < outlines.size(); ++i) {
            if (depths[i] != depth) {
                continue;
            }
            Polyvar::Body prism = createBodyFromPoints(outlines[i].ringA, outlines[i].ringB);
            if (prism.faces == nullptr) {
                continue;
            }
            if (depth % 2 == 1) {
                if (result.faces != nullptr) {
                    result.subtract(prism);
                }
            } else if (result.faces == nullptr) {
                result = std::move(prism);
            } else {
                result.unite(prism);
            }
        }
    }
    return result;
}

} // namespace Marvane::Orvalis::SolidModeling
