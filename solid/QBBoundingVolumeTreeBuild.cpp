// Building the ray-containment tree: greedy merging of the smallest sphere with its best partner,
// and the stored ray directions.

#include "solid/QBBoundingVolumeSphere.h"
#include "solid/QBBoundingVolumeTree.h"
#include "solid/QBBoundingVolumeTriangle.h"

#include <common/QBSphere.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {

namespace {

// Seed of the generator of the stored ray directions: every tree gets the same ones.
constexpr std::uint32_t kRayDirectionSeed = 2049;
// Attempts (counted from 0) after which a direction gives up and is +x.
constexpr int kMaxDirectionAttempt = 1000;

std::unique_ptr<QBBoundingVolumeNode> sphereNode(const QBSphere& sphere,
                                                 std::unique_ptr<QBBoundingVolumeNode> left,
                                                 std::unique_ptr<QBBoundingVolumeNode> right)
{
    return std::make_unique<QBBoundingVolumeNode>(std::make_unique<QBBoundingVolumeSphere>(sphere),
                                                  std::move(left), std::move(right));
}

// The working list of (sphere, node) entries, kept as parallel arrays so that the two scans per
// merge run over contiguous radii and spheres. Every operation keeps the order of one list of
// entries.
struct WorkingList {
    std::vector<double> radii;
    std::vector<QBSphere> spheres;
    std::vector<std::unique_ptr<QBBoundingVolumeNode>> nodes;

    std::size_t size() const { return radii.size(); }

    void append(const QBSphere& sphere, std::unique_ptr<QBBoundingVolumeNode> node)
    {
        radii.push_back(sphere.getRadius());
        spheres.push_back(sphere);
        nodes.push_back(std::move(node));
    }

    // Takes entry i out of the list: the last entry moves into its place.
    std::unique_ptr<QBBoundingVolumeNode> take(std::size_t i, QBSphere& sphere)
    {
        sphere = spheres[i];
        std::unique_ptr<QBBoundingVolumeNode> node = std::move(nodes[i]);
        if (i + 1 != size()) {
            radii[i] = radii.back();
            spheres[i] = spheres.back();
            nodes[i] = std::move(nodes.back());
        }
        radii.pop_back();
        spheres.pop_back();
        nodes.pop_back();
        return node;
    }
};

// The radius of QBSphere::createMinBounding(a, b) for b at `squaredDistance` from a, by its
// expressions (without making the centre).
double mergedRadius(double radiusA, double radiusB, double squaredDistance)
{
    const double distance = std::sqrt(squaredDistance);
    if (distance + radiusB <= radiusA) {
        return radiusA;
    }
    if (distance + radiusA <= radiusB) {
        return radiusB;
    }
    return (distance + radiusA + radiusB) * 0.5;
}

// -1 + 2 u / 2^32 for the generator's next 32-bit output u.
double nextCoordinate(std::mt19937& generator)
{
    constexpr double lo = -1.0;
    constexpr double hi = 1.0;
    return lo + (hi - lo) * static_cast<double>(static_cast<std::uint32_t>(generator())) / 4294967296.0;
}

// A direction drawn uniformly from the unit ball by rejection, then made unit length.
QBVector3T<double> randomDirection(std::mt19937& generator)
{
    for (int attempt = 0;; ++attempt) {
        const double x = nextCoordinate(generator);
        const double y = nextCoordinate(generator);
        const double z = nextCoordinate(generator);
        if (attempt > kMaxDirectionAttempt) {
            return QBVector3T<double>(1.0, 0.0, 0.0);
        }
        const double squared = x * x + y * y + z * z;
        if (squared > 1.0) {
            continue;
        }
        if (squared == 0.0) {
            return QBVector3T<double>(0.0, 0.0, 0.0);
        }
        const double length = std::sqrt(squared);
        return QBVector3T<double>(x / length, y / length, z / length);
    }
}

} // namespace

void buildBoundingVolumeTree(QBBoundingVolumeTree& tree, const std::vector<QBTriangle>& triangles)
{
    tree.root.reset();
    WorkingList list;
    list.radii.reserve(triangles.size());
    list.spheres.reserve(triangles.size());
    list.nodes.reserve(triangles.size());
    for (const QBTriangle& triangle : triangles) {
        for (int k = 0; k < 3; ++k) {
            tree.bounds.updateBounds(triangle.getPoint(k));
        }
        const QBSphere sphere = QBSphere::createMinBounding(triangle);
        auto leaf = std::make_unique<QBBoundingVolumeNode>(
            std::make_unique<QBBoundingVolumeTriangle>(triangle), nullptr, nullptr);
        list.append(sphere, sphereNode(sphere, std::move(leaf), nullptr));
    }
    while (list.size() > 1) {
        const double* radii = list.radii.data();
        std::size_t smallest = 0;
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (radii[i] < radii[smallest]) {
                smallest = i;
            }
        }
        QBSphere a;
        std::unique_ptr<QBBoundingVolumeNode> aNode = list.take(smallest, a);
        const QBVector3T<double>& centre = a.getCenter();
        const double radiusA = a.getRadius();
        // A partner whose centre lies farther than twice the best merged radius away cannot give a
        // smaller merged sphere (its radius is at least half the centres' distance).
        std::size_t partner = 0;
        double best = 0.0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const double squaredDistance = (list.spheres[i].getCenter() - centre).squaredLength();
            if (i > 0 && squaredDistance > 4.0 * best * best) {
                continue;
            }
            const double radius = mergedRadius(radiusA, list.radii[i], squaredDistance);
            if (i == 0 || best > radius) {
                partner = i;
                best = radius;
            }
        }
        QBSphere b;
        std::unique_ptr<QBBoundingVolumeNode> bNode = list.take(partner, b);
        const QBSphere merged = QBSphere::createMinBounding(a, b);
        list.append(merged, sphereNode(merged, std::move(aNode), std::move(bNode)));
    }
    if (list.size() == 1) {
        tree.root = std::move(list.nodes.front());
    }
    tree.prepareFlatWalk();
}

void makeRayDirections(QBBoundingVolumeTree& tree)
{
    std::mt19937 generator(kRayDirectionSeed);
    tree.rayDirections.reserve(tree.rayDirections.size() + QBBoundingVolumeTree::kRayDirectionCount);
    for (int i = 0; i < QBBoundingVolumeTree::kRayDirectionCount; ++i) {
        tree.rayDirections.push_back(randomDirection(generator));
    }
}

} // namespace Marvane::Orvalis::SolidModeling
