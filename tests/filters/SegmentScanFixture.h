#pragma once

// A terrestrial scan with segments (chunks 6 and 7) from the independent test writer, moved by a
// translation and a turn about z, for the segment filter and the segment search.
//
// Chunk 6 holds kSegmentRecords records; the writer gives record s the local box (s, s, s) ..
// (s + 1, s + 1, s + 1), the 2D box (s, s) .. (s + 1, s + 1) and the flag s % 2. Container 0 (the
// cell at the origin) holds every segment box; container 1 (the cell at x = 10) none.
//
// Container 0's points: a cluster about the cell's centre (2.048, 2.048, 2.048), one point in
// each of six octants (ids 2, 2, 2, 1, 1, 1), and two points far out in the other two octants
// (id 0), so the writer's octree needs one level below the cell and the search radius (a fifth of
// the finest voxel edge) covers the whole cluster and neither far point. Container 1's points: the
// same layout about its own centre, every id 3.

#include "project/ScanProjectFixture.h"
#include "support/ScanFileBuilder.h"

#include <common/QBTransform.h>

#include <array>
#include <cstdint>

namespace tessaline::test {

constexpr std::uint32_t kSegmentRecords = 4;

inline ScanFileContainer clusteredCell(double cellX, const std::array<std::uint16_t, 8>& ids)
{
    // Offsets in units of 0.001 from the cell's minimum; 2048 is the cell's middle.
    const std::array<std::array<std::uint32_t, 3>, 8> offsets = {{
        {2047, 2047, 2047},
        {2049, 2047, 2047},
        {2047, 2049, 2047},
        {2049, 2049, 2047},
        {2047, 2047, 2049},
        {2049, 2047, 2049},
        {100, 4000, 4000},
        {4000, 4000, 4000},
    }};
    ScanFileContainer cell;
    cell.cellMin = {cellX, 0.0, 0.0};
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        ScanFilePoint p;
        p.x = offsets[i][0];
        p.y = offsets[i][1];
        p.z = offsets[i][2];
        p.segmentId = ids[i];
        cell.points.push_back(p);
    }
    return cell;
}

inline ScanFileDescription segmentedScan()
{
    ScanFileDescription description;
    description.segments = true;
    description.segmentCount = kSegmentRecords;
    description.containers.push_back(clusteredCell(0.0, {2, 2, 2, 1, 1, 1, 0, 0}));
    description.containers.push_back(clusteredCell(10.0, {3, 3, 3, 3, 3, 3, 3, 3}));
    description.translation = {100.0, -50.0, 7.0};
    description.rotation = {0.0, 0.0, 90.0};
    return description;
}

// The world position of a local point of the scan.
inline QBVector3T<double> scanToWorld(const Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime& scan,
                                      const QBVector3T<double>& local)
{
    return scan.getTransform() * local;
}

} // namespace tessaline::test
