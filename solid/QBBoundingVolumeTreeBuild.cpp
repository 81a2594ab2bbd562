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

namespace Marvane::Orvalis::SolidModeling {

namespace {

// Seed of the generator of the stored ray directions: every tree gets the same ones.
constexpr std::uint32_t kRayDirectionSeed = 2049;
// Attempts (counted from 0) after which a direction gives up and is +x.
constexpr int kMaxDirectionAttempt = 1000;

struct WorkingEntry {
    QBSphere sphere;
    std::unique_ptr<QBBoundingVolumeNode> node;
};

std::unique_ptr<QBBoundingVolumeNode> sphereNode(const QBSphere& sphere,
                                                 std::unique_ptr<QBBoundingVolumeNode> left,
                                                 std::unique_ptr<QBBoundingVolumeNode> right)
{
    return std::make_unique<QBBoundingVolumeNode>(std::make_unique<QBBoundingVolumeSphere>(sphere),
                                                  std::move(left), std::move(right));
}

// Takes entry i out of the list: the last entry moves into its place.
WorkingEntry takeEntry(std::vector<WorkingEntry>& list, std::size_t i)
{
    WorkingEntry taken = std::move(list[i]);
    if (i + 1 != list.size()) {
        list[i] = std::move(list.back());
    }
    list.pop_back();
    return taken;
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
    std::vector<WorkingEntry> list;
    list.reserve(triangles.size());
    for (const QBTriangle& triangle : triangles) {
        for (int k = 0; k < 3; ++k) {
            tree.bounds.updateBounds(triangle.getPoint(k));
        }
        const QBSphere sphere = QBSphere::createMinBounding(triangle);
        auto leaf = std::make_unique<QBBoundingVolumeNode>(
            std::make_unique<QBBoundingVolumeTriangle>(triangle), nullptr, nullptr);
        list.push_back({sphere, sphereNode(sphere, std::move(leaf), nullptr)});
    }
    while (list.size() > 1) {
        std::size_t smallest = 0;
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (list[i].sphere.getRadius() < list[smallest].sphere.getRadius()) {
                smallest = i;
            }
        }
        WorkingEntry a = takeEntry(list, smallest);
        const QBVector3T<double>& centre = a.sphere.getCenter();
        // A partner whose centre lies farther than twice the best merged radius away cannot give a
        // smaller merged sphere (its radius is at least half the centres' distance).
        std::size_t partner = 0;
        double best = 0.0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0 && (list[i].sphere.getCenter() - centre).squaredLength() > 4.0 * best * best) {
                continue;
            }
            const double radius = QBSphere::createMinBounding(a.sphere, list[i].sphere).getRadius();
            if (i == 0 || best > radius) {
                partner = i;
                best = radius;
            }
        }
        WorkingEntry b = takeEntry(list, partner);
        const QBSphere merged = QBSphere::createMinBounding(a.sphere, b.sphere);
        list.push_back({merged, sphereNode(merged, std::move(a.node), std::move(b.node))});
    }
    if (!list.empty()) {
        tree.root = std::move(list.front().node);
    }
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
