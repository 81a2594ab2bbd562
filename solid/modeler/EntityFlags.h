#pragma once

// Meanings of the bits of Entity::flags, by kind of entity. Marks that one operation sets and
// reads are set by that operation before use; no operation relies on a working bit at its start.

#include <cstdint>

namespace Polyvar::EntityFlags {

// Body.
inline constexpr std::uint32_t kBodyDerivedValid = 1; // the cached box is current
inline constexpr std::uint32_t kBodyNegated = 2; // the body stands for the complement of its faces' region

// Face.
inline constexpr std::uint32_t kFaceValid = 1;     // cleared when a face's loop is turned or merged
inline constexpr std::uint32_t kFaceConvex = 2;    // known convex: triangulation skips its test
inline constexpr std::uint32_t kFaceLowMarks = 31; // the delete mark of the general clean-up
inline constexpr std::uint32_t kFaceDeleteMark = 0x80000000u; // the delete mark of the post-boolean pass

// Edge.
inline constexpr std::uint32_t kEdgeApproximating = 1; // a diagonal made by triangulation
inline constexpr std::uint32_t kEdgeRemovable = 2;     // a bridge edge, or an edge between coplanar faces
inline constexpr std::uint32_t kEdgeMarks = kEdgeApproximating | kEdgeRemovable;
inline constexpr std::uint32_t kEdgeVisited = 0x20; // walked by the all-loops ray test

// Vertices, surfaces and curves.
inline constexpr std::uint32_t kPurgeMark = 31;           // unreferenced, during purge
inline constexpr std::uint32_t kUsedMark = 0x80000000u;   // referenced, during validation
inline constexpr std::uint32_t kMergedMark = 0x80000000u; // merged into another vertex, during clean-up

// --- Boolean engine (one operation; the preparation clears them on both operands) ---

// Face.
inline constexpr std::uint32_t kFaceOfA = 0x200000;          // belongs to operand A
inline constexpr std::uint32_t kFaceOwnSingleLoop = 0x80000; // its loop is still its own single loop
inline constexpr std::uint32_t kFaceProcessed = 0x40000;     // moved to the processed-face list
inline constexpr std::uint32_t kFaceBoxChecked = 0x20000;    // checked to lie inside the overlap box
inline constexpr std::uint32_t kFaceCut = 0x100000;          // received intersection edges
inline constexpr std::uint32_t kFaceOutsideOverlap = 0x1000; // interference: outside the overlap box
inline constexpr std::uint32_t kFaceBooleanMarks =
    kFaceOfA | kFaceOwnSingleLoop | kFaceProcessed | kFaceBoxChecked | kFaceCut;

// Edge: one class per edge (relative to the other operand), then the working marks.
inline constexpr std::uint32_t kEdgeOut = 0x4000;        // outside the other operand
inline constexpr std::uint32_t kEdgeIn = 0x8000;         // inside the other operand
inline constexpr std::uint32_t kEdgeOnSame = 0x2000;     // on a coincident face of the same orientation
inline constexpr std::uint32_t kEdgeOnOpposite = 0x1000; // on a coincident face of opposite orientation
inline constexpr std::uint32_t kEdgeClassMask = kEdgeOut | kEdgeIn | kEdgeOnSame | kEdgeOnOpposite;
inline constexpr std::uint32_t kEdgeIntersection = 0x800; // made by the engine
inline constexpr std::uint32_t kEdgeCut = 0x400;          // lies on the intersection of the operands
inline constexpr std::uint32_t kEdgeDiscarded = 0x200;
inline constexpr std::uint32_t kEdgeClassified = 0x100;
inline constexpr std::uint32_t kEdgeHandled = 0x80;    // kept or discarded by the assembly
inline constexpr std::uint32_t kEdgeGathered = 0x40;   // reached while the loops of a cut face are split
inline constexpr std::uint32_t kEdgeCounted = 0x10000; // counted in a loop-piece count
// Every working mark of the engine: 0x40, 0x80 to 0x8000 and 0x10000. Marks 1 and 2 are not working
// marks: they travel with the edges through the engine.
inline constexpr std::uint32_t kEdgeBooleanMarks = kEdgeGathered | 0xff80u | kEdgeCounted;

// Vertex (section marks: both set means on the plane).
inline constexpr std::uint32_t kVertexAbove = 0x400000;
inline constexpr std::uint32_t kVertexBelow = 0x800000;
inline constexpr std::uint32_t kVertexUsed = 0x1000000; // used by a kept edge
inline constexpr std::uint32_t kVertexBooleanMarks = kVertexAbove | kVertexBelow | kVertexUsed;
// Surfaces and curves used by a kept face or edge: kUsedMark.

// --- Triangulation (one face) ---
inline constexpr std::uint32_t kVertexSeen = 0x40000000u;     // met at a corner of the loop
inline constexpr std::uint32_t kVertexRepeated = 0x80000000u; // met at two or more corners

} // namespace Polyvar::EntityFlags
