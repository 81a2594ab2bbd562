#pragma once

// Every tolerance and fixed constant of the modeler, in one place. They are absolute values in
// model units and are never scaled by the size of a model: the modeler's callers work in metres
// on scenes of a few hundred metres, where 1e-6 is far below any feature they build.

#include <cstddef>
#include <cstdint>

namespace Polyvar {

// --- Tolerances ------------------------------------------------------------------------------

// A length (and a squared distance between vertices) at or below this is zero.
inline constexpr double kLengthTolerance = 1e-12;
// A squared length of a direction difference (or of a vector) at or below this is zero: two unit
// normals within it are equal, a vector within it is null.
inline constexpr double kDirectionTolerance = 1e-20;
// A unit vector's length may differ from 1 by less than this; a triple product above it spans space.
inline constexpr double kUnitTolerance = 1e-10;
// Plane offsets, distances to a plane or a line, and on-line tests.
inline constexpr double kPlaneTolerance = 1e-6;
// Every face box and every body box is grown by this on each side.
inline constexpr double kBoxMargin = 1e-5;

// --- Boxes and sentinels ---------------------------------------------------------------------

// An empty box holds min = +kEmptyBoxExtent and max = -kEmptyBoxExtent in every coordinate; the
// same value is the "infinitely far" start of nearest-distance searches.
inline constexpr double kEmptyBoxExtent = 1e30;

// --- Shared geometric functions --------------------------------------------------------------

// The arbitrary-axis rule: a normal whose x and y are both below this is "near the z axis".
inline constexpr double kArbitraryAxisLimit = 1.0 / 64.0;
// Random directions are drawn again while the squared length of the three raw draws is below this
// (so a direction is never built from three tiny numbers).
inline constexpr double kRandomDirectionMinSquared = 100.0;

// --- Faces -----------------------------------------------------------------------------------

// Planarity tolerance of the self-intersection test of a face.
inline constexpr double kSelfIntersectionPlanarity = 1e-6;
// Projected segment boxes are widened by this before two edges of a loop are compared.
inline constexpr double kSelfIntersectionBoxWidening = 0.001;
// Angles (radians) closer than this count as equal in the corner test at a shared vertex.
inline constexpr double kAngleTolerance = 1e-10;

// --- Two-dimensional helpers ------------------------------------------------------------------

// Segments shorter than this have no line; side values and touching are judged within it.
inline constexpr double kSegmentTolerance = 1e-6;

// --- Box bodies -------------------------------------------------------------------------------

// A box whose size on some axis is at most this is refused (code 41).
inline constexpr double kMinBoxSize = 1e-6;

// --- Colours ----------------------------------------------------------------------------------

// The colour every new face and edge takes.
inline constexpr std::uint32_t kDefaultColor = 0;

// --- Point classification ---------------------------------------------------------------------

// The tolerance classification passes to the face-versus-ray test.
inline constexpr double kClassifyTolerance = 1e-6;
// A ray direction component on a face normal below this is parallel to the face.
inline constexpr double kParallelRayTolerance = 1e-10;
// A test-line coordinate within this of a vertex makes the crossing count ambiguous.
inline constexpr double kTestLineVertexTolerance = 1e-6;
// An edge whose projected L1 length is at most this has no direction to measure a distance with.
inline constexpr double kMinProjectedEdgeLength = 1e-300;
// A ray-box clip ignores direction components of at most this magnitude.
inline constexpr double kRayComponentTolerance = 1e-12;
inline constexpr int kMaxClassificationRays = 20;
inline constexpr int kMaxProjectionAttempts = 6;
// Where along an edge its sample point lies (a fraction unlikely to hit a vertex of another body).
inline constexpr double kEdgeSampleFraction = 0.475377;

// --- Clean-up and validation ------------------------------------------------------------------

// The skew sort key of a point (x, y, z) is kKeyX x + kKeyY y + kKeyZ z: a projection onto one
// fixed unit direction that no axis-aligned or diagonal arrangement of vertices lines up with.
inline constexpr double kKeyX = 0.77772003980615;
inline constexpr double kKeyY = 0.37168204616942;
inline constexpr double kKeyZ = 0.50695561565015;
// Vertices whose keys differ by more than this cannot coincide (their distance is at least the
// key difference, since the key direction has unit length); 3e-6 leaves room over the 1e-6 tests.
inline constexpr double kKeyWindow = 3e-6;
// Two vertices coincide at a squared distance of at most this.
inline constexpr double kCoincidentSquared = kLengthTolerance;
// An edge is split at a vertex only when its squared length exceeds this (16 x 1e-12, a length of
// 4e-6), and a piece is split only when the vertex is farther than this from both its ends.
inline constexpr double kSplitLengthSquared = 1.6e-11;
// A vertex lies on an edge's line at a distance below this.
inline constexpr double kOnLineTolerance = 1e-6;

// Validation: a face needs an area above this, and a body a volume magnitude above
// kMinFaceArea x kPlaneTolerance (the volume of a minimal face lifted by the plane tolerance).
inline constexpr double kMinFaceArea = 1e-12;
inline constexpr double kMinBodyVolume = kMinFaceArea * kPlaneTolerance;
// Planarity tolerance of hole-closing faces.
inline constexpr double kHolePlanarity = 1e-6;
// Longest partner ring the validation walks before it gives up.
inline constexpr int kMaxRingMembers = 9999;

// --- Boolean engine: face-pair intersection --------------------------------------------------

// Capacity of the signed-distance table of one face pair: both loops, each run padded by a copy of
// its last entry before and of its first entry after.
inline constexpr std::size_t kDistanceTableCapacity = 20000;
// A vertex within this of the other face's plane is a candidate for lying on it; the final test is
// kOnPlaneTolerance scaled by the sine of the angle between the planes (see straddles).
inline constexpr double kOnPlaneTolerance = 1e-6;
// The sine of the planes' angle is raised to this before it scales the on-plane tolerance.
inline constexpr double kMinPlaneSine = 0.01;
// Crossing points within this squared distance are one point.
inline constexpr double kCrossingReuseSquared = 1e-12;
// Two faces whose crossings along the line are farther apart than this cannot meet.
inline constexpr double kKeyExtentTolerance = 1e-6;
// The crossing-point list's sentinel key and position.
inline constexpr double kSentinelKey = 1e30;
// Per face and crossing point: edges starting at an existing vertex there, edges crossing the
// plane there, edges running on along the line from there, and the largest winding step.
inline constexpr std::size_t kMaxFanEdges = 100;
inline constexpr std::size_t kMaxCrossingEdges = 2;
inline constexpr std::size_t kMaxOnwardEdges = 2;
inline constexpr int kMaxWindingStep = 2;
// Candidate lists are sorted by a quicksort that leaves ranges shorter than this to insertion sort.
inline constexpr std::size_t kInsertionSortBelow = 11;

} // namespace Polyvar
