#pragma once

// The octree builder's tree worked out from sorted cell keys instead of node by node: the same
// tree, the same kept points and the same numbers of split and merge rounds as the builder's
// passes give, at a fraction of their cost (no node is made, no point list is kept).
//
// Every point follows the tree's own box arithmetic down to its thinning cell, the first cell on
// its path no larger than the leaf size, and its octants there, three bits a level from the root,
// are its key. Whether a cell thins depends only on the cell, so no key is a prefix of another
// one, and sorting the keys orders the points depth first, children in octant order. Then:
// - points of one key share a thinning cell, which keeps the one nearest its centre (the first
//   in index order of equally near ones); every other point is alone in some cell and is kept;
// - a kept point's leaf is the shallowest cell it holds alone among the kept points: one level
//   below its longest common prefix with its neighbours in key order (the root when one point is
//   kept), which is where the merge rounds leave it;
// - a level's nodes in breadth-first order are its distinct key prefixes in key order, so each
//   key opens the nodes from one level below its common prefix with the previous key down to its
//   leaf, and a node's first child's place in the next level is the number of nodes opened there
//   before it;
// - a split round takes the cells holding two or more points at one depth, starting from the
//   insertion depth, so the rounds reach down to the deepest common prefix of two points; a merge
//   round lifts a single-point chain by one level, so the rounds are the longest such chain.
//
// When every cell of one depth thins and none above it does (the usual case: the thinning depth
// follows from the cell's x extent alone), each axis's cell centres down to that depth are worked
// out once as a sorted table, and a point's octants on that axis are the number of centres at or
// below its coordinate (the path the comparisons take, found from an estimate and a step or two).
//
// The flat form handles trees down to kMaxDepth levels with keys and point indices packed into
// 64 bits together; build answers false beyond that (and for a leaf size that never thins) and
// the builder makes the tree node by node.

#include <common/QBBox.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelFlatOctree {
public:
    // Three bits a level in a 64-bit key.
    static constexpr int kMaxDepth = 21;
    static constexpr int kMaxLevels = 32;

    struct Input {
        // The first point's x; y and z follow it as doubles, points lie `stride` bytes apart.
        const unsigned char* positions = nullptr;
        std::size_t stride = 0;
        std::uint32_t count = 0;
        QBBox cellBox;
        double leafSize = 0.0;
        int insertionDepth = 0;
        // Null, or the points in another order: point i of the tree is stored point order[i] (a
        // shuffle not made yet). Keys, kept points and rounds are those of the reordered points.
        const std::uint32_t* order = nullptr;
    };

    // The tree of the points; false (with nothing kept) when the input is beyond the flat form.
    bool build(const Input& input);

    // The kept points, in key order.
    std::size_t keptCount() const { return m_keys.size(); }
    std::uint32_t keptPoint(std::size_t kept) const { return m_keptPoints[kept]; }
    // The rounds the split and merge passes make (their polls are one more each).
    int splitRounds() const { return m_splitRounds; }
    int mergeRounds() const { return m_mergeRounds; }

    // The level build. The node words are in level order: an interior node's child mask and its
    // first child's place in the next level, a leaf's bit and its kept point's index. leafWord[kept] is the
    // word of that point's leaf; leafOrder is the kept points (key order positions) in the breadth-first
    // order of their leaves.
    struct Levels {
        std::vector<std::uint32_t> words;
        std::vector<std::uint32_t> leafWord;
        std::vector<std::uint32_t> leafOrder;
        std::array<std::uint32_t, kMaxLevels> interiorCount{};
        std::array<std::uint32_t, kMaxLevels> leafCount{};
        int deepestLevel = 0;
    };
    void buildLevels(Levels& levels) const;

    // Every node of the tree, level by level in breadth-first order as the level build numbers
    // them, through visit(depth, kept, octant, leaf, place, firstChild, parentPlace): `kept` is
    // the key-order position of a kept point below the node (the leaf's own point for a leaf),
    // `octant` the node's octant in its parent (0 for the root), `place` its place in its level,
    // `firstChild` an interior node's first child's place in the next level, `parentPlace` the
    // parent's place in the level above (0 for the root). Nodes of a level come in place order,
    // but levels interleave: a node is visited after its parent.
    template <typename Visit>
    void visitNodes(Visit&& visit) const;

    // The node count, for reserving.
    std::size_t nodeCount() const { return m_nodeCount; }
    // The cell box of a child octant, as the tree's box arithmetic makes it.
    static QBBox childCell(const QBBox& box, int octant);

private:
    int octantAt(std::size_t kept, int depth) const
    {
        return static_cast<int>(m_keys[kept] >> (3 * (m_keyDepth - depth)) & 7u);
    }

    // Per kept point, in key order: its key (m_keyDepth levels, right-aligned, unused levels 0),
    // its index, the depth of the first node it opens and of its leaf.
    std::vector<std::uint64_t> m_keys;
    std::vector<std::uint32_t> m_keptPoints;
    std::vector<std::uint8_t> m_firstDepth;
    std::vector<std::uint8_t> m_leafDepth;
    int m_keyDepth = 0;
    int m_splitRounds = 0;
    int m_mergeRounds = 0;
    std::size_t m_nodeCount = 0;
};

template <typename Visit>
void VoxelFlatOctree::visitNodes(Visit&& visit) const
{
    std::array<std::uint32_t, kMaxLevels + 1> next{};
    for (std::size_t kept = 0; kept < m_keys.size(); ++kept) {
        const int leafDepth = m_leafDepth[kept];
        for (int depth = m_firstDepth[kept]; depth <= leafDepth; ++depth) {
            const std::uint32_t place = next[static_cast<std::size_t>(depth)]++;
            const std::uint32_t parentPlace = depth > 0 ? next[static_cast<std::size_t>(depth) - 1] - 1 : 0;
            const int octant = depth > 0 ? octantAt(kept, depth) : 0;
            visit(depth, kept, octant, depth == leafDepth, place, next[static_cast<std::size_t>(depth) + 1],
                  parentPlace);
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
