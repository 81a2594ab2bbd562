#pragma once

// The level-of-detail rules of the frame's culling, per voxel container, and the point arithmetic
// over a working set that trims it to the point-load limit and fits it to a desired count. They
// are free functions over views, scans, containers and records, so the project's culling, its
// occluder path and the tests share them without a project.
//
// Levels. A view answers a level for a sphere (ekView::calcLOD); a record keeps it in 8 bits, so
// every answer is clamped to 0 .. kMaxWantedLevel before it is stored, and the extra levels of a
// sparse container are added in int and clamped again: an answer of 300 stays 31 instead of
// wrapping to 44, and one of 256 does not wrap to "not wanted".
//
// Counts. count(d) is the container's cumulative count table (VoxelContainer::getPointsOfLevel).
// Sums over a working set are 64-bit: with billions of points a 32-bit sum wraps below the limit
// and nothing would be trimmed.

#include <tessaline/project/PointCloudProject.h>

#include <common/QBVector3T.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;
class VoxelTreeRunTime;
class ekView;

// The finest level a record can want.
inline constexpr int kMaxWantedLevel = 31;
// A cell whose diagonal is shorter than this holds nothing a view can want.
inline constexpr double kMinCellDiagonal = 1e-5;
// The smallest radius of the sphere around a container's points.
inline constexpr double kMinPointsRadius = 1e-5;
// Points that span at most this fraction of their cell's diagonal are judged by their own sphere.
inline constexpr double kSparseRatio = 0.5;

// `level` clamped to 0 .. kMaxWantedLevel.
int clampWantedLevel(long long level);

// The levels added for a container whose points span the fraction `ratio` of its cell's
// diagonal: one per halving of the occupied extent, the integer part of -log2(ratio) for ratios
// in (0, 0.5], and 0 above 0.5, for 0 and for a ratio that is not a number. log2 is exact at
// powers of two (0.125 gives 3), where ln(ratio) / ln(2) can fall just short of the integer.
int sparseLevelRaise(double ratio);

// Resizes `records` to one per view (new records are (0, 0, 0); kept records keep their counts)
// and sets record i's level to view i's answer for the sphere, clamped. True when some view
// answered 1 or more.
bool calcViewLods(const std::vector<ekView*>& views, const QBVector3T<double>& centre, double radius,
                  LodRecordList& records);

// The records of one container of `scan` for every view; false, when no view wants it (records
// hold the views' zero answers then, or are untouched when the cell is degenerate). A container
// whose points fill at most half of its cell's diagonal is judged by the sphere around its points
// (the points box under the scan's transform, its centre carried through the scan's coordinate
// transformation while it has a valid one, as the container's own centre is) and asked for
// sparseLevelRaise more levels; any other by its transformed centre and node radius. A points box
// that is empty (min above max, or not a number) says nothing about where the points are, and the
// cell's sphere is used.
bool calcContainerLod(const std::vector<ekView*>& views, const VoxelTreeRunTime& scan,
                      const VoxelContainer& container, LodRecordList& records);

// The count rule: count(level) when level <= loadedLevel; count(loadedLevel) when the level
// exceeds a loaded level of at least 1; 0 otherwise. Drawing never asks for more points than are
// in memory. Levels above 31 count as 31.
std::uint32_t availablePointCount(const VoxelContainer& container, int level, int loadedLevel);
// Every record's point count by the count rule, the loaded level read once. With wantedTotals
// (one per record), count(level) of record i is added to wantedTotals[i] while the count table is
// at hand.
void setAvailablePointCounts(const VoxelContainer& container, LodRecordList& records,
                             std::uint64_t* wantedTotals = nullptr);

// The container the entry names, or null when the scan index is not a position in `scans` or the
// container index not a position in that scan's container list.
const VoxelContainer* containerNamedBy(const std::vector<VoxelTreeRunTime*>& scans,
                                       const ScanContainerID& entry);

// The container each entry names, or null where the scan index is not a position in `scans` or
// the container index not a position in that scan's container list; the budget functions skip
// those entries.
std::vector<const VoxelContainer*> resolveContainers(const std::vector<VoxelTreeRunTime*>& scans,
                                                     const std::vector<ScanContainerID>& ids);

// The sum of count(level) over the entries, level being that of record `view` (0 for an entry
// without one). It counts the wanted levels, loaded or not.
std::uint64_t wantedPointTotal(const std::vector<ScanContainerID>& ids,
                               const std::vector<const VoxelContainer*>& containers, int view);

// Sweeps over the list, each lowering every record `view` above 0 by one level and setting its
// point count by the count rule, until a sweep's sum of count(level) is at most `limit` or a
// sweep lowers nothing. Answers the last sweep's sum (0 for an empty list).
std::uint64_t reduceWantedLevels(std::vector<ScanContainerID>& ids,
                                 const std::vector<const VoxelContainer*>& containers, int view,
                                 std::uint64_t limit);

// The reduction R (0 .. 31) that fits the first view's levels to `desired`: a binary search
// between 0 and 32 in which a reduction whose sum of count(max(level - R, 0)) stays below
// `desired` is too large.
int desiredCountReduction(const std::vector<ScanContainerID>& ids,
                          const std::vector<const VoxelContainer*>& containers, std::uint64_t desired);

// Lowers the first `viewCount` records of every entry by `reduction` levels (not below 0) and sets
// their point counts to count(level), loaded or not.
void lowerLevels(std::vector<ScanContainerID>& ids, const std::vector<const VoxelContainer*>& containers,
                 int reduction, std::size_t viewCount);

// Appends an entry (scan index `scanIndex`, filter result inside, point counts 0) for every
// container of `scan` that some view wants by its transformed centre and node radius, each level
// clamped to the container's level count. No clip, region or filter test and no time stamp: the
// plain geometric answer, not the frame's.
void appendSeenContainers(const std::vector<ekView*>& views, const VoxelTreeRunTime& scan, int scanIndex,
                          std::vector<ScanContainerID>& ids);

} // namespace Marvane::Tessaline::SDK::Engine
