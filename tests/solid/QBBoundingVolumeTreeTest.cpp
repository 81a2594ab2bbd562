/*
 * Checks the sphere tree that answers whether a point lies inside a triangle mesh. Trees are built
 * from real triangles and compared with a plainly written merge, or given a scripted root volume
 * that records the rays, so the construction and the ray selection are tested apart. A query
 * starts with one ray from the point and turns to the stored directions when the answer is
 * ambiguous. For that reason the helpers fill in the ray directions before they return a tree.
 */
#include "solid/QBBoundingVolumeTree.h"

#include "solid/QBBoundingVolumeSphere.h"
#include "solid/QBBoundingVolumeTriangle.h"
#include "solid/QBSolidBody.h"
#include "support/RandomShapes.h"
#include "support/SolidBodies.h"

#include <common/QBSphere.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::buildBoundingVolumeTree;
using Marvane::Orvalis::SolidModeling::makeRayDirections;
using Marvane::Orvalis::SolidModeling::QBBoundingVolume;
using Marvane::Orvalis::SolidModeling::QBBoundingVolumeNode;
using Marvane::Orvalis::SolidModeling::QBBoundingVolumeSphere;
using Marvane::Orvalis::SolidModeling::QBBoundingVolumeTree;
using Marvane::Orvalis::SolidModeling::QBBoundingVolumeTriangle;

// Building and choosing ray directions are separate steps, and both are needed: contains falls
// back on the stored directions as soon as its first ray is ambiguous.
QBBoundingVolumeTree builtTree(const std::vector<QBTriangle>& triangles)
{
    QBBoundingVolumeTree tree;
    buildBoundingVolumeTree(tree, triangles);
    makeRayDirections(tree);
    return tree;
}

// A root volume that answers from a script (the last answer repeats) and records every ray.
class ScriptedVolume final : public QBBoundingVolume {
public:
    ScriptedVolume(std::vector<int> answers, std::shared_ptr<std::vector<QBRay>> rays)
        : m_answers(std::move(answers)), m_rays(std::move(rays))
    {
    }
    int intersect(const QBRay& ray) const override
    {
        // The ray is stored first, so the size is the number of the current call. With four
        // answers, call 1 reads index 0 and calls 4, 5 and later read index 3. The script must
        // hold at least one answer.
        m_rays->push_back(ray);
        return m_answers[std::min(m_rays->size(), m_answers.size()) - 1];
    }
    std::unique_ptr<QBBoundingVolume> clone() const override
    {
        // The copy shares the list of rays with the original, so rays sent to either end up in the
        // same record.
        return std::make_unique<ScriptedVolume>(*this);
    }

private:
    std::vector<int> m_answers;
    // Shared with the test, which reads the rays after the volume has moved into the tree. It also
    // lets the const intersect method append.
    std::shared_ptr<std::vector<QBRay>> m_rays;
};

// A tree over the unit box whose root is a childless scripted volume (a hit counts once).
QBBoundingVolumeTree scriptedTree(std::vector<int> answers, std::shared_ptr<std::vector<QBRay>> rays)
{
    QBBoundingVolumeTree tree;
    // Set by hand because no triangles are given. The bounds decide whether a ray is sent at all,
    // and their centre (0.5, 0.5, 0.5) determines the first direction.
    tree.bounds = QBBox({0, 0, 0}, {1, 1, 1});
    tree.root = std::make_unique<QBBoundingVolumeNode>(
        std::make_unique<ScriptedVolume>(std::move(answers), rays), nullptr, nullptr);
    makeRayDirections(tree);
    return tree;
}

const QBBoundingVolumeSphere* sphereOf(const QBBoundingVolumeNode& node)
{
    // Null for a node that holds another kind of volume; the callers use this to tell spheres from
    // triangle leaves.
    return dynamic_cast<const QBBoundingVolumeSphere*>(node.volume.get());
}

// Every sphere node holds its children (a triangle leaf's corners, a child's sphere) to 1e-9, and
// every sphere node has a leaf as its only child or two sphere children. Counts the leaves.
int checkEnclosure(const QBBoundingVolumeNode& node)
{
    const QBBoundingVolumeSphere* sphere = sphereOf(node);
    EXPECT_NE(sphere, nullptr);
    // An EXPECT does not stop the function, so the null cases return here. Their leaves are then
    // missing from the count, which the caller compares with the number of triangles.
    if (sphere == nullptr) {
        return 0;
    }
    EXPECT_NE(node.left, nullptr);
    if (node.left == nullptr) {
        return 0;
    }
    if (node.right == nullptr) {
        const auto* leaf = dynamic_cast<const QBBoundingVolumeTriangle*>(node.left->volume.get());
        EXPECT_NE(leaf, nullptr);
        EXPECT_TRUE(node.left->isLeaf());
        if (leaf == nullptr) {
            return 0;
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE((leaf->getTriangle().getPoint(k) - sphere->getCenter()).length(),
                      sphere->getRadius() + 1e-9);
        }
        return 1;
    }
    for (const QBBoundingVolumeNode* child : {node.left.get(), node.right.get()}) {
        const QBBoundingVolumeSphere* inner = sphereOf(*child);
        EXPECT_NE(inner, nullptr);
        if (inner != nullptr) {
            // One sphere lies inside another when the distance of the centres plus the inner
            // radius does not exceed the outer radius.
            EXPECT_LE((inner->getCenter() - sphere->getCenter()).length() + inner->getRadius(),
                      sphere->getRadius() + 1e-9);
        }
    }
    return checkEnclosure(*node.left) + checkEnclosure(*node.right);
}

// Whether two trees have the same shape, spheres and triangles.
bool sameTree(const QBBoundingVolumeNode* a, const QBBoundingVolumeNode* b)
{
    // Two missing children match; one missing child does not.
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    const auto* sa = sphereOf(*a);
    const auto* sb = sphereOf(*b);
    if (sa != nullptr || sb != nullptr) {
        if (sa == nullptr || sb == nullptr || !(sa->getCenter() == sb->getCenter()) ||
            sa->getRadius() != sb->getRadius()) {
            return false;
        }
    } else {
        const auto* ta = dynamic_cast<const QBBoundingVolumeTriangle*>(a->volume.get());
        const auto* tb = dynamic_cast<const QBBoundingVolumeTriangle*>(b->volume.get());
        if (ta == nullptr || tb == nullptr) {
            return false;
        }
        // Corners are compared in order, so the same triangle starting at another corner counts as
        // different.
        for (int k = 0; k < 3; ++k) {
            if (!(ta->getTriangle().getPoint(k) == tb->getTriangle().getPoint(k))) {
                return false;
            }
        }
    }
    // Left and right are not interchangeable: the order in which two nodes were merged is part of
    // the result.
    return sameTree(a->left.get(), b->left.get()) && sameTree(a->right.get(), b->right.get());
}

// The greedy merge written plainly over one list of (sphere, node) entries: the smallest radius
// (earliest on ties), removed by moving the last entry into its place, merged with the partner of
// the smallest merged sphere (earliest on ties; entries farther than twice the best radius are
// skipped), the merged entry appended.
std::unique_ptr<QBBoundingVolumeNode> referenceMerge(const std::vector<QBTriangle>& triangles)
{
    struct Entry {
        QBSphere sphere;
        std::unique_ptr<QBBoundingVolumeNode> node;
    };
    auto take = [](std::vector<Entry>& list, std::size_t i) {
        Entry taken = std::move(list[i]);
        // Moving the last entry into the gap changes the order of the list, and that order settles
        // later ties. Another way of removing would therefore give another tree. If the taken
        // entry is itself the last, there is nothing to move.
        if (i + 1 != list.size()) {
            list[i] = std::move(list.back());
        }
        list.pop_back();
        return taken;
    };
    auto node = [](const QBSphere& s, std::unique_ptr<QBBoundingVolumeNode> l,
                   std::unique_ptr<QBBoundingVolumeNode> r) {
        return std::make_unique<QBBoundingVolumeNode>(std::make_unique<QBBoundingVolumeSphere>(s),
                                                      std::move(l), std::move(r));
    };
    std::vector<Entry> list;
    for (const QBTriangle& t : triangles) {
        const QBSphere s = QBSphere::createMinBounding(t);
        // Each triangle starts as a sphere node with the leaf on its left and nothing on its
        // right, the same shape that checkEnclosure expects.
        list.push_back({s, node(s,
                                std::make_unique<QBBoundingVolumeNode>(
                                    std::make_unique<QBBoundingVolumeTriangle>(t), nullptr, nullptr),
                                nullptr)});
    }
    while (list.size() > 1) {
        std::size_t smallest = 0;
        for (std::size_t i = 1; i < list.size(); ++i) {
            // Strictly smaller, so the earliest of several equal radii wins.
            if (list[i].sphere.getRadius() < list[smallest].sphere.getRadius()) {
                smallest = i;
            }
        }
        // Taken out before the search for a partner, so the entry cannot be paired with itself.
        // The partner index below refers to the shortened list.
        Entry a = take(list, smallest);
        std::size_t partner = 0;
        double best = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0 &&
                (list[i].sphere.getCenter() - a.sphere.getCenter()).squaredLength() > 4.0 * best * best) {
                continue;
            }
            const double r = QBSphere::createMinBounding(a.sphere, list[i].sphere).getRadius();
            if (i == 0 || best > r) {
                partner = i;
                best = r;
            }
        }
        Entry b = take(list, partner);
        const QBSphere merged = QBSphere::createMinBounding(a.sphere, b.sphere);
        // The smaller sphere becomes the left child and its partner the right one. The result goes
        // to the end of the list, where it loses ties against older entries.
        list.push_back({merged, node(merged, std::move(a.node), std::move(b.node))});
    }
    return list.empty() ? nullptr : std::move(list.front().node);
}

QBSolidBody holedBody()
{
    QBSolidBody body = QBSolidBody::createFromBox(QBBox({0, 0, 0}, {4, 4, 2}));
    // The prism runs from z = -1 to 3 and so passes beyond both caps of the box, which spans 0 to
    // 2. It is centred on the origin, a corner of the box, so it cuts a notch out of that corner.
    body.getImpl().subtract(solidFromShape(prismShape(regularPolygon(7, 1), -1, 3)).getImpl());
    // Overlaps the first box between (3,3,1) and (4,4,2), so the union has to cut faces and the
    // mesh gains triangles of varied sizes.
    body.getImpl().unite(QBSolidBody::createFromBox(QBBox({3, 3, 1}, {6, 6, 3})).getImpl());
    return body;
}

TEST(QBBoundingVolumeTree, NoTrianglesGiveNoRootAndContainNothing)
{
    const QBBoundingVolumeTree tree = builtTree({});
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_TRUE(tree.bounds.isEmpty());
    // The directions do not depend on the triangles, so even an empty tree has its full set.
    EXPECT_EQ(tree.rayDirections.size(), 20u);
    EXPECT_FALSE(tree.contains({0, 0, 0}));
}

TEST(QBBoundingVolumeTree, OneTriangleIsASphereNodeOverItsLeaf)
{
    const QBTriangle triangle({0, 0, 0}, {2, 0, 0}, {0, 1, 0});
    const QBBoundingVolumeTree tree = builtTree({triangle});
    ASSERT_NE(tree.root, nullptr);
    const QBBoundingVolumeSphere* sphere = sphereOf(*tree.root);
    ASSERT_NE(sphere, nullptr);
    // A right angle at the origin: the sphere on the hypotenuse.
    EXPECT_EQ(sphere->getCenter(), QBVector3T<double>(1, 0.5, 0));
    // The hypotenuse from (2,0) to (0,1) has length sqrt(5); half of it is sqrt(1.25), and its
    // midpoint is (1, 0.5).
    EXPECT_NEAR(sphere->getRadius(), std::sqrt(1.25), 1e-12);
    ASSERT_NE(tree.root->left, nullptr);
    EXPECT_EQ(tree.root->right, nullptr);
    EXPECT_TRUE(tree.root->left->isLeaf());
    ASSERT_NE(dynamic_cast<const QBBoundingVolumeTriangle*>(tree.root->left->volume.get()), nullptr);
    EXPECT_EQ(tree.bounds.getMin(), QBVector3T<double>(0, 0, 0));
    EXPECT_EQ(tree.bounds.getMax(), QBVector3T<double>(2, 1, 0));
}

TEST(QBBoundingVolumeTree, SpheresEncloseTheirChildrenAndBuildsRepeat)
{
    const std::vector<QBTriangle> triangles = holedBody().getTriangles();
    ASSERT_GT(triangles.size(), 40u);
    const QBBoundingVolumeTree tree = builtTree(triangles);
    ASSERT_NE(tree.root, nullptr);
    // One leaf for each triangle: none lost and none entered twice.
    EXPECT_EQ(checkEnclosure(*tree.root), static_cast<int>(triangles.size()));

    const QBBoundingVolumeTree again = builtTree(triangles);
    EXPECT_TRUE(sameTree(tree.root.get(), again.root.get()));
    ASSERT_EQ(tree.rayDirections.size(), 20u);
    EXPECT_EQ(tree.rayDirections, again.rayDirections);
    for (std::size_t i = 0; i < tree.rayDirections.size(); ++i) {
        EXPECT_NEAR(tree.rayDirections[i].length(), 1.0, 1e-12);
        for (std::size_t j = 0; j < i; ++j) {
            // Two equal directions would give the same ambiguous answer twice and waste one of the
            // retries.
            EXPECT_FALSE(tree.rayDirections[i] == tree.rayDirections[j]);
        }
    }
    // A copy is deep and answers alike.
    const QBBoundingVolumeTree copy(tree);
    // Different root objects show that the nodes were cloned and are not shared between the trees.
    EXPECT_NE(copy.root.get(), tree.root.get());
    EXPECT_TRUE(sameTree(tree.root.get(), copy.root.get()));
    EXPECT_EQ(copy.rayDirections, tree.rayDirections);
    EXPECT_TRUE(copy.contains({3.5, 0.5, 1}));
    // Inside the hole about the origin.
    EXPECT_FALSE(copy.contains({0.3, 0.3, 1}));
}

TEST(QBBoundingVolumeTree, TheBuildIsTheGreedyMergeOfTheWorkingList)
{
    // Bodies with many equal radii (ties), random soups with nested and coincident spheres.
    std::mt19937 random(6103);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    // Corners on a 4 x 4 x 4 grid produce many equal radii and coinciding spheres, and also
    // triangles with repeated corners, so the tie rules are really used.
    std::uniform_int_distribution<int> grid(0, 3);
    std::vector<std::vector<QBTriangle>> sets = {
        holedBody().getTriangles(), QBSolidBody::createFromBox(QBBox({0, 0, 0}, {1, 1, 1})).getTriangles()};
    for (int soup = 0; soup < 4; ++soup) {
        std::vector<QBTriangle> triangles;
        for (int i = 0; i < 150 * (soup + 1); ++i) {
            auto point = [&] {
                // Even soups take free coordinates, odd ones the grid. The sizes are 150, 300, 450
                // and 600 triangles.
                return soup % 2 == 0
                           ? QBVector3T<double>(coordinate(random), coordinate(random), coordinate(random))
                           : QBVector3T<double>(grid(random), grid(random), grid(random));
            };
            triangles.emplace_back(point(), point(), point());
        }
        sets.push_back(std::move(triangles));
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE("set " + std::to_string(i));
        const QBBoundingVolumeTree tree = builtTree(sets[i]);
        const std::unique_ptr<QBBoundingVolumeNode> reference = referenceMerge(sets[i]);
        EXPECT_TRUE(sameTree(tree.root.get(), reference.get()));
    }
}

TEST(QBBoundingVolumeTree, RaysStartAwayFromTheCentreAndNoneLeavesFromOutside)
{
    struct Case {
        const char* name;
        QBVector3T<double> point;
        std::size_t rays;
        QBVector3T<double> firstDirection;
    } cases[] = {
        {"outside the bounds", {1.5, 0.5, 0.5}, 0, {}},
        {"at the centre", {0.5, 0.5, 0.5}, 1, {1, 0, 0}},
        {"within 1e-3 of the centre", {0.5, 0.5, 0.5 + 0.9e-3}, 1, {1, 0, 0}},
        {"away from the centre", {0.5, 0.5, 0.9}, 1, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rays = std::make_shared<std::vector<QBRay>>();
        const QBBoundingVolumeTree tree = scriptedTree({QBBoundingVolume::kHit}, rays);
        // The scripted root counts a single hit, an odd number, so whenever a ray is sent the
        // point is inside.
        EXPECT_EQ(tree.contains(c.point), c.rays > 0);
        ASSERT_EQ(rays->size(), c.rays);
        if (c.rays > 0) {
            EXPECT_EQ(rays->front().getOrigin(), c.point);
            EXPECT_NEAR((rays->front().getDirection() - c.firstDirection).length(), 0.0, 1e-12);
        }
    }
}

TEST(QBBoundingVolumeTree, AmbiguousRaysAreReplacedByTheStoredDirectionsInTurn)
{
    // Three ambiguous rays, then a hit: decided by the third stored direction.
    auto rays = std::make_shared<std::vector<QBRay>>();
    const QBBoundingVolumeTree tree =
        scriptedTree({QBBoundingVolume::kAmbiguous, QBBoundingVolume::kAmbiguous,
                      QBBoundingVolume::kAmbiguous, QBBoundingVolume::kHit},
                     rays);
    EXPECT_TRUE(tree.contains({0.5, 0.5, 0.9}));
    ASSERT_EQ(rays->size(), 4u);
    for (std::size_t i = 1; i < rays->size(); ++i) {
        // Ray 0 is the one derived from the point, so ray i uses stored direction i - 1.
        EXPECT_EQ((*rays)[i].getDirection(), tree.rayDirections[i - 1]);
    }
    // All 21 rays ambiguous: not contained, and no 22nd ray.
    auto allRays = std::make_shared<std::vector<QBRay>>();
    const QBBoundingVolumeTree hopeless = scriptedTree({QBBoundingVolume::kAmbiguous}, allRays);
    EXPECT_FALSE(hopeless.contains({0.5, 0.5, 0.9}));
    // One derived ray and the 20 stored directions. After that the answer is false, so the search
    // ends even when no ray can decide.
    EXPECT_EQ(allRays->size(), 21u);
}

TEST(QBBoundingVolumeTree, RaysThroughSharedEdgesAndCornersAreDecidedByAnotherDirection)
{
    // The cube's faces are split along a diagonal. A ray from the centre along +x meets face x = 2
    // on that diagonal, shared by its two triangles; a ray along the space diagonal meets the
    // corner. The triangles answer both as ambiguous, so a stored direction decides.
    const QBSolidBody cube = QBSolidBody::createFromBox(QBBox({0, 0, 0}, {2, 2, 2}));
    const std::vector<QBTriangle> triangles = cube.getTriangles();
    // These are the first rays that contains sends for the two points queried below: (1,1,1) is
    // the centre and gets +x, and (1.5,1.5,1.5) gets the space diagonal.
    const QBRay alongX({1, 1, 1}, {1, 0, 0});
    const QBRay toCorner({1.5, 1.5, 1.5}, QBVector3T<double>(1, 1, 1).normalized());
    int ambiguousX = 0;
    int ambiguousCorner = 0;
    for (const QBTriangle& t : triangles) {
        ambiguousX += t.intersects(alongX) == QBTriangle::Ambiguous ? 1 : 0;
        ambiguousCorner += t.intersects(toCorner) == QBTriangle::Ambiguous ? 1 : 0;
        // A plain crossing from one triangle beside an ambiguous one would make the count depend
        // on the split of the face.
        EXPECT_NE(t.intersects(alongX), QBTriangle::Crossing);
    }
    EXPECT_GE(ambiguousX, 1);
    EXPECT_GE(ambiguousCorner, 1);
    const QBBoundingVolumeTree tree = builtTree(triangles);
    EXPECT_TRUE(tree.contains({1, 1, 1}));
    EXPECT_TRUE(tree.contains({1.5, 1.5, 1.5}));
    EXPECT_FALSE(tree.contains({2, 2, 2.5}));
}

// An origin on the surface counts as inside, so (1,0,0) looking outwards still hits. From outside,
// a sphere behind the origin is missed. A ray that just touches at y = 1 hits, while one at y =
// 1.01 misses.
TEST(QBBoundingVolumeSphere, RaysFromInsideAlwaysHitAndFromOutsideOnlyAhead)
{
    const QBBoundingVolumeSphere sphere({0, 0, 0}, 1);
    struct Case {
        QBVector3T<double> origin;
        QBVector3T<double> direction;
        int answer;
    } cases[] = {
        {{0.5, 0, 0}, {1, 0, 0}, 1},   {{0.5, 0, 0}, {-1, 0, 0}, 1}, {{1, 0, 0}, {1, 0, 0}, 1},
        {{-3, 0, 0}, {1, 0, 0}, 1},    {{3, 0, 0}, {1, 0, 0}, 0},    {{-3, 1, 0}, {1, 0, 0}, 1},
        {{-3, 1.01, 0}, {1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sphere.intersect(QBRay(c.origin, c.direction)), c.answer)
            << c.origin.x << ", " << c.origin.y << " along " << c.direction.x;
    }
}

} // namespace
