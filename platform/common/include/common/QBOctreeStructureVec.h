#pragma once

// Octree occupancy structure of the common library (octree selections): a cube given by its
// minimum corner and edge length, subdivided to a maximum depth, whose occupied cells are held
// as an array of 32-bit words. It is a plain value: copies (and clone) are deep.
//
// Word layout. The words are a list of nodes of nine words each; node 0 is the root, whose cell
// is the whole cube. Word 0 of a node holds in bits 0-7 the "full" mask: bit k set means octant k
// of the node's cell is wholly occupied; bits 8-31 are 0. Word 1 + k holds the word index of the
// node of octant k when that octant is partly occupied, else 0. Octant k has bit 0 set for the
// upper half in x, bit 1 for y, bit 2 for z (a coordinate on the middle plane counts as upper).
// A node of depth d (the root has depth 0) splits its cell into cells of depth d + 1; cells of
// the maximum depth are the finest, so nodes exist only below that depth. A child's node lies
// after its parent's in the list, and every node is reached once.
//
// Cells include their lower faces; the cube also includes its upper faces.

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QBOctreeStructureVec {
public:
    static constexpr int kMaxDepth = 20;
    static constexpr std::uint32_t kNodeWords = 9;

    // An empty structure (nothing occupied) over the cube [minPoint, minPoint + size]. A depth
    // outside 1..kMaxDepth is clamped into it; a size that is not positive and finite, or a
    // corner that is not finite, gives a structure that holds nothing and takes nothing.
    QBOctreeStructureVec(const QBVector3T<double>& minPoint, double size, int maxDepth);

    // A structure from its stored form (decoded from a project file). Null when the values do
    // not describe a valid structure: size not positive and finite, corner not finite, depth
    // outside 1..kMaxDepth, a word count that is 0 or not a multiple of nine, reserved bits set,
    // a child index that is not a node after its parent's, a node reached twice, a node at the
    // finest depth, or an octant both full and split.
    static std::unique_ptr<QBOctreeStructureVec> fromWords(const QBVector3T<double>& minPoint, double size,
                                                           int maxDepth, const std::uint32_t* words,
                                                           std::uint64_t wordCount);

    std::unique_ptr<QBOctreeStructureVec> clone() const;

    const QBVector3T<double>& minPoint() const { return m_minPoint; }
    double size() const { return m_size; }
    int maxDepth() const { return m_maxDepth; }
    std::uint64_t elementNumber() const { return m_words.size(); }
    const std::uint32_t* data() const { return m_words.data(); }
    // The cube.
    QBBox getBounds() const;
    bool isValid() const { return m_valid; }

    // Marks the finest cell holding p as occupied; false when p lies outside the cube.
    bool addPoint(const QBVector3T<double>& p);
    // Marks every finest cell the box reaches into as occupied: overlap of positive length along
    // each axis on which the box has extent, and closed overlap along a flat axis, so a box does
    // not spill into the cells it only touches. Cells wholly inside are marked at the coarsest
    // depth that fits. False when the box reaches no cell of the cube.
    bool addBox(const QBBox& box);

    // Whether p lies in an occupied cell.
    bool contains(const QBVector3T<double>& p) const;

    // Where the box lies: 0 wholly in occupied cells, 1 touching no occupied cell, 2 partly.
    // Touching an occupied cell counts as meeting it; the parts of the box outside the cube are
    // unoccupied. An empty box answers 1.
    int intersect(const QBBox& box) const;

private:
    QBOctreeStructureVec() = default;

    struct Cell {
        QBVector3T<double> min;
        double size;
    };
    static Cell octantCell(const Cell& cell, int octant);
    std::uint32_t newNode();
    void addBoxInNode(std::uint32_t node, const Cell& cell, int depth, const QBBox& box);
    // Sets `anyOccupied` / `anyEmpty` for the part of `box` inside `cell`.
    void classify(std::uint32_t node, const Cell& cell, const QBBox& box, bool& anyOccupied,
                  bool& anyEmpty) const;
    bool validate() const;

    QBVector3T<double> m_minPoint;
    double m_size = 0.0;
    int m_maxDepth = 1;
    bool m_valid = false;
    std::vector<std::uint32_t> m_words;
};
