/*
 * Checks an octree that records which parts of a cube are occupied, through point queries, box
 * queries and its flat array of 32-bit words. Except for the invalid cube, the tests start from
 * one small tree, built afresh by makeOctree, whose occupied cells are easy to name by hand. Query
 * answers are compared with tables of expected values. The word tests pass the stored array back
 * through fromWords, first intact and then with one damage at a time, and expect null for each
 * damaged copy.
 */
#include <common/QBOctreeStructureVec.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The cube [0, 8]^3 at depth 3: finest cells of edge 1.
QBOctreeStructureVec makeOctree()
{
    // Three halvings take the edge from 8 to 4, 2 and 1, so a point marks its whole unit cell,
    // while the box below is exactly one root octant and shows up as a single full bit in the
    // root.
    QBOctreeStructureVec octree({0, 0, 0}, 8.0, 3);
    octree.addPoint({0.5, 0.5, 0.5});           // cell [0, 1]^3
    octree.addPoint({7.9, 7.9, 7.9});           // cell [7, 8]^3
    octree.addBox(QBBox({4, 0, 0}, {8, 4, 4})); // one whole octant of the root
    return octree;
}

TEST(QBOctreeStructureVec, PointsInOccupiedCellsAreContained)
{
    const QBOctreeStructureVec octree = makeOctree();
    struct Case {
        QBVector3T<double> point;
        bool inside;
    };
    // {7, 7, 7} belongs to the cell that starts there, and {3.99, 2, 2} just misses the full
    // octant that starts at x = 4. NaN fails every ordered comparison, so it must come out as not
    // contained.
    const std::vector<Case> cases =
        {
            {{0.1, 0.9, 0.5}, true},    {{1.0, 0.5, 0.5}, false}, // the next cell starts at its lower face
            {{0.99, 0.99, 0.99}, true}, {{7, 7, 7}, true},
            {{8, 8, 8}, true}, // the cube keeps its upper face
            {{6, 2, 3.99}, true},       {{3.99, 2, 2}, false},
            {{5, 5, 5}, false},         {{-0.01, 0.5, 0.5}, false},
            {{8.01, 8, 8}, false},      {{NAN, 1, 1}, false},
        };
    for (const auto& c : cases) {
        EXPECT_EQ(octree.contains(c.point), c.inside) << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }
    QBOctreeStructureVec outside({0, 0, 0}, 8.0, 3);
    EXPECT_FALSE(outside.addPoint({9, 0, 0}));
    EXPECT_FALSE(outside.contains({9, 0, 0}));
}

TEST(QBOctreeStructureVec, BoxTestAnswersInsideOutsideOrPartly)
{
    const QBOctreeStructureVec octree = makeOctree();
    struct Case {
        const char* name;
        QBBox box;
        int expected;
    };
    // Expected codes: 0 is wholly occupied, 1 is nothing occupied, 2 is a mix. Contact alone makes
    // a mix: [1, 2]^3 meets the occupied cell [0, 1]^3 only at the corner (1, 1, 1) and still
    // gives 2. Space beyond the cube counts as empty, so [7.5, 9]^3 is 2 as well.
    const std::vector<Case> cases = {
        {"inside one occupied cell", QBBox({0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}), 0},
        {"exactly an occupied cell", QBBox({0, 0, 0}, {1, 1, 1}), 0},
        {"inside the full octant", QBBox({4.5, 0.5, 0.5}, {7.5, 3.5, 3.5}), 0},
        {"in empty space", QBBox({2, 2, 2}, {3, 3, 3}), 1},
        {"touching an occupied cell", QBBox({1, 1, 1}, {2, 2, 2}), 2},
        {"across occupied and empty", QBBox({3, 1, 1}, {5, 2, 2}), 2},
        {"reaching out of the cube", QBBox({7.5, 7.5, 7.5}, {9, 9, 9}), 2},
        {"outside the cube", QBBox({10, 10, 10}, {11, 11, 11}), 1},
        {"empty box", QBBox(), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(octree.intersect(c.box), c.expected) << c.name;
    }
}

TEST(QBOctreeStructureVec, StoredWordsRebuildTheSameStructure)
{
    const QBOctreeStructureVec octree = makeOctree();
    EXPECT_EQ(octree.elementNumber() % QBOctreeStructureVec::kNodeWords, 0u);
    const auto rebuilt = QBOctreeStructureVec::fromWords(octree.minPoint(), octree.size(), octree.maxDepth(),
                                                         octree.data(), octree.elementNumber());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->elementNumber(), octree.elementNumber());
    // Samples at 0.25, 0.75, ... 7.75 give two per axis in each unit cell and stay off the cell
    // faces, so every finest cell is compared.
    for (double x = 0.25; x < 8; x += 0.5) {
        for (double y = 0.25; y < 8; y += 0.5) {
            for (double z = 0.25; z < 8; z += 0.5) {
                ASSERT_EQ(rebuilt->contains({x, y, z}), octree.contains({x, y, z}));
            }
        }
    }
    // A clone is independent of its source.
    QBOctreeStructureVec original({0, 0, 0}, 1.0, 2);
    // The copy is taken while the tree is still empty; a point added later would show up in it if
    // the two shared their words.
    const auto copy = original.clone();
    original.addPoint({0.1, 0.1, 0.1});
    EXPECT_TRUE(original.contains({0.1, 0.1, 0.1}));
    EXPECT_FALSE(copy->contains({0.1, 0.1, 0.1}));
}

TEST(QBOctreeStructureVec, DamagedStoredFormsAreRefused)
{
    const QBOctreeStructureVec octree = makeOctree();
    // Layout relied on below: word 0 holds one full bit per octant, and words 1 to 8 hold the word
    // index of each octant's child node, with 0 for none.
    const std::vector<std::uint32_t> good(octree.data(), octree.data() + octree.elementNumber());
    ASSERT_GE(good.size(), 18u); // a root and at least one child node
    // The root splits octant 0 (the cell [0, 1]^3 below it) and octant 7; octant 1 is full.
    ASSERT_EQ(good[0], 2u);
    ASSERT_NE(good[1], 0u);
    ASSERT_EQ(good[3], 0u);
    int childSlot = -1;
    // Keeps the last split octant. With octants 0 and 7 split this is slot 8, so the damages to
    // childSlot leave slot 1 alone.
    for (int k = 1; k <= 8; ++k) {
        if (good[static_cast<std::size_t>(k)] != 0) {
            childSlot = k;
        }
    }
    ASSERT_GT(childSlot, 0);

    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good words, so exactly one damage is present and a
    // refusal can be traced to it.
    auto damaged = [&](const char* name, auto change) {
        std::vector<std::uint32_t> w = good;
        change(w);
        cases.push_back({name, w});
    };
    damaged("reserved header bits", [](auto& w) { w[0] |= 0x100u; });
    damaged("child index past the end",
            [&](auto& w) { w[childSlot] = static_cast<std::uint32_t>(w.size()); });
    // One word further is still inside the array but no longer at the start of a node, so a range
    // check alone would let it through.
    damaged("child index not at a node", [&](auto& w) { w[childSlot] += 1; });
    // The node at w[1] gets its own index as its first child. Following it would never end.
    damaged("child pointing back to its parent", [&](auto& w) { w[w[1] + 1] = w[1]; });
    // Slot k belongs to bit k - 1: slot 8 sets bit 7, turning the root's header from 2 into 0x82.
    damaged("octant both full and split", [&](auto& w) { w[0] |= 1u << (childSlot - 1); });
    damaged("word count not whole nodes", [](auto& w) { w.pop_back(); });
    // Slot 3 was empty and now names the same node as childSlot, so the words no longer form a
    // tree although each index is valid by itself.
    damaged("a node reached twice", [&](auto& w) { w[3] = w[childSlot]; });
    for (const auto& c : cases) {
        EXPECT_EQ(QBOctreeStructureVec::fromWords({0, 0, 0}, 8.0, 3, c.words.data(), c.words.size()), nullptr)
            << c.name;
    }
    // Nodes below the finest depth, bad sizes and depths.
    EXPECT_EQ(QBOctreeStructureVec::fromWords({0, 0, 0}, 8.0, 1, good.data(), good.size()), nullptr);
    EXPECT_EQ(QBOctreeStructureVec::fromWords({0, 0, 0}, -1.0, 3, good.data(), good.size()), nullptr);
    EXPECT_EQ(QBOctreeStructureVec::fromWords({0, 0, 0}, INFINITY, 3, good.data(), good.size()), nullptr);
    EXPECT_EQ(QBOctreeStructureVec::fromWords({0, 0, 0}, 8.0, 0, good.data(), good.size()), nullptr);
    EXPECT_EQ(QBOctreeStructureVec::fromWords({0, 0, 0}, 8.0, 3, nullptr, 9), nullptr);
    EXPECT_EQ(QBOctreeStructureVec::fromWords({0, 0, 0}, 8.0, 3, good.data(), 0), nullptr);
    // The untouched words must load with the same arguments; otherwise the refusals above would
    // prove nothing.
    EXPECT_NE(QBOctreeStructureVec::fromWords({0, 0, 0}, 8.0, 3, good.data(), good.size()), nullptr);
}

TEST(QBOctreeStructureVec, InvalidCubeHoldsNothing)
{
    // With edge 0 even the cube's own corner is refused, and a box around it answers 1, nothing
    // occupied.
    QBOctreeStructureVec flat({0, 0, 0}, 0.0, 5);
    EXPECT_FALSE(flat.isValid());
    EXPECT_FALSE(flat.addPoint({0, 0, 0}));
    EXPECT_FALSE(flat.contains({0, 0, 0}));
    EXPECT_EQ(flat.intersect(QBBox({-1, -1, -1}, {1, 1, 1})), 1);
    // The constructor limits a depth that is too large instead of rejecting the cube, unlike
    // fromWords, which refuses a depth of 0.
    QBOctreeStructureVec deep({0, 0, 0}, 1.0, 99);
    EXPECT_EQ(deep.maxDepth(), QBOctreeStructureVec::kMaxDepth);
}

} // namespace
