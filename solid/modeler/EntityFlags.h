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

} // namespace Polyvar::EntityFlags
