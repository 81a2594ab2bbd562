/*
 * Collects the points of one segment from a scan, as positions, point sets or a point cloud. Most
 * paths first use the segment's bounding box to pick the containers it meets, then settle on a
 * level of detail, either from the point source or from a wanted point count.
 * forEachSegmentRecord() reads that level's records and segment ids through the scan file and
 * passes on the matching ones, which are then placed in world space. Running out of memory is
 * caught and logged in the public gathering methods instead of reaching the caller.
 */
#include "core/internal/ParallelLoopSync.h"
#include "filters/internal/SegmentReads.h"
#include <tessaline/filters/PointCloudSegmentFilter.h>
#include <tessaline/filters/SegmentUtility.h>
#include <tessaline/query/GenericPointCloudData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/NormalUtils.h>
#include <common/QBMemoryMapFile.h>
#include <common/QBTransform.h>
#include <utility/QBLog.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <random>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr int kLevels = 32;

void logNoMemory(const wchar_t* method)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> SegmentUtility::") + method +
                                        L"(): expected memory for the points, got none",
                                    true);
}

QBVector3T<double> worldPosition(const VoxelContainer& c, const VoxelLeafNode& record,
                                 const QBTransform& transform)
{
    // Offsets through float, as the stored points are placed everywhere else.
    const QBVector3T<double> offsets(static_cast<float>(record.getOffsetX()),
                                     static_cast<float>(record.getOffsetY()),
                                     static_cast<float>(record.getOffsetZ()));
    // Offsets count thousandths from the container's minimum corner: with a minimum x of 2.0, an
    // offset of 1500 gives 3.5 before the scan's transform is applied.
    return transform * (c.getSVOBound().getMin() + offsets * 0.001);
}

QBVector3T<double> storedNormal(const VoxelLeafNode& record)
{
    const QBVector3T<float> n = NormalUtils::normalForIndex(static_cast<int>(record.getNormal()));
    return {n.x, n.y, n.z};
}

QBVector3T<double> worldNormal(const VoxelLeafNode& record, const QBTransform& transform)
{
    // A direction must not pick up the transform's translation, so it is only rotated, then
    // brought back to unit length.
    return transform.rotateOnly(storedNormal(record)).normalized();
}

// The container's records and segment ids of `level` through `file`; the records whose id is
// the segment's, handed to `take` in record order.
template <typename Take>
void forEachSegmentRecord(const VoxelContainer& c, QBMemoryMapFile& file, int level, int segmentId, Take take)
{
    const std::vector<VoxelLeafNode> records = c.loadLODPointToPointList(level, &file);
    const std::vector<unsigned short> ids = readSegmentIds(file, c, level);
    // Record k goes with id k, so both reads must use the same level. They are separate reads, and
    // the shorter one limits the pairing.
    const std::size_t count = std::min(records.size(), ids.size());
    for (std::size_t k = 0; k < count; ++k) {
        if (static_cast<int>(ids[k]) == segmentId) {
            take(records[k]);
        }
    }
}

// Container `index` of the scan's list, or null.
const VoxelContainer* containerAt(const VoxelTreeRunTime& scan, int index)
{
    const auto& list = scan.getVoxelContainerList();
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)]
                                                                       : nullptr;
}

// The wanted-count gathering: false when the segment box does not read or no container meets it.
bool gatherAtDesiredLevel(const VoxelTreeRunTime* scan, int segmentId, int wanted, RequireType require,
                          PointSetResult& result)
{
    std::vector<int> indices;
    if (!SegmentUtility::calculateIntersectedVoxels(scan, segmentId, indices) || indices.empty()) {
        return false;
    }
    // The parallel search appends indices in no fixed order. Sorting makes the point order
    // repeatable, which the seeded draw in the point cloud overload depends on.
    std::sort(indices.begin(), indices.end());
    const int level = SegmentUtility::calculateDesiredLOD(scan, indices, wanted);
    const std::unique_ptr<QBMemoryMapFile> file = openScanFileReadOnly(scan);
    if (file == nullptr) {
        // Points are appended to result, which is not cleared first, so points the caller already
        // had in it also make this true.
        return result.positions.GetSize() > 0;
    }
    const QBTransform& transform = scan->getTransform();
    const bool normals = require.getIfReqNormal();
    for (const int index : indices) {
        const VoxelContainer* c = containerAt(*scan, index);
        if (c == nullptr) {
            continue;
        }
        forEachSegmentRecord(*c, *file, level, segmentId, [&](const VoxelLeafNode& record) {
            result.positions.Append(worldPosition(*c, record, transform));
            if (normals) {
                result.normals.Append(worldNormal(record, transform));
            }
        });
    }
    return result.positions.GetSize() > 0;
}

// An index from 0 to n - 1 (n >= 1): rejection keeps every index equally likely.
std::uint32_t drawIndex(std::mt19937& engine, std::uint32_t n)
{
    if (n == 1) {
        return 0;
    }
    constexpr std::uint32_t kMax = 4294967295u;
    for (;;) {
        const std::uint32_t r = static_cast<std::uint32_t>(engine());
        // Drops the incomplete last block of values that would favour low indices. For n = 10,
        // kMax / n is 429496729, so the six values from 4294967290 up are drawn again. When n
        // divides 2^32 evenly, as 8 does, the second condition accepts every value.
        if (r / n < kMax / n || kMax % n == n - 1) {
            return r % n;
        }
    }
}

} // namespace

// False means a null scan or a segment without a valid box; true can still come with no indices.
// Found indices are appended in no fixed order, so callers that need an order must sort them.
bool SegmentUtility::calculateIntersectedVoxels(const VoxelTreeRunTime* scan, int segmentId,
                                                std::vector<int>& indices)
{
    if (scan == nullptr) {
        return false;
    }
    const PointCloudSegmentFilter segment(segmentId, scan);
    if (!segment.isSegmentBoxValid()) {
        return false;
    }
    const QBBox box = segment.getSegmentBoundingBox();
    const std::vector<VoxelContainer*>& list = scan->getVoxelContainerList();
    // Guards `indices` while the workers append.
    std::mutex appendLock;
    tbb::task_group_context context;
    ParallelLoopSync sync;
    // fork() and join() enclose the loop, and enter() and leave() enclose each chunk; keep the
    // calls paired when changing the loop body.
    sync.fork();
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, list.size()),
        [&](const tbb::blocked_range<std::size_t>& range) {
            sync.enter();
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                if (list[i] != nullptr && list[i]->getTransformedSVOBound().intersect(box)) {
                    // Taken only for the append, so the box tests of different workers still run
                    // in parallel.
                    const std::lock_guard<std::mutex> lock(appendLock);
                    indices.push_back(static_cast<int>(i));
                }
            }
            sync.leave();
        },
        tbb::auto_partitioner(), context);
    sync.join();
    return true;
}

int SegmentUtility::calculateDesiredLOD(const VoxelTreeRunTime* scan, std::vector<int>& indices, int wanted)
{
    if (scan == nullptr || indices.empty()) {
        return 0;
    }
    // 64 bits: the totals of many containers pass 2^31 long before the finest level.
    const std::uint64_t limit = 2 * static_cast<std::uint64_t>(std::max(wanted, 0));
    for (int level = 0; level < kLevels; ++level) {
        std::uint64_t total = 0;
        for (const int index : indices) {
            if (const VoxelContainer* c = containerAt(*scan, index)) {
                total += c->getPointsOfLevel(level);
            }
        }
        // With wanted = 100 the limit is 200, so level totals of 50, 180 and 700 select level 2; a
        // total of exactly 200 would not do. The totals cover all points of the containers, not
        // just the segment's, so the segment may still yield fewer than wanted. A wanted count of
        // zero or less selects the first level that has any points.
        if (total > limit) {
            return level;
        }
    }
    // No level exceeds the limit, so the last one, 31, is used.
    return kLevels - 1;
}

std::vector<QBVector3T<double>> SegmentUtility::getSegmentFromId(const VoxelTreeRunTime* scan, int segmentId)
{
    std::vector<QBVector3T<double>> positions;
    if (scan == nullptr) {
        return positions;
    }
    const std::unique_ptr<QBMemoryMapFile> file = openScanFileReadOnly(scan);
    if (file == nullptr) {
        return positions;
    }
    try {
        const QBTransform& transform = scan->getTransform();
        for (const VoxelContainer* c : scan->getVoxelContainerList()) {
            if (c == nullptr) {
                continue;
            }
            // Reads the last level of every container without a box test, so this works without
            // the segment's bounding box but costs a read of the whole scan at that level.
            forEachSegmentRecord(*c, *file, c->getLevelCount() - 1, segmentId,
                                 [&](const VoxelLeafNode& record) {
                                     positions.push_back(worldPosition(*c, record, transform));
                                 });
        }
    } catch (const std::bad_alloc&) {
        logNoMemory(L"getSegmentFromId");
        // Drops the partial list, so the caller gets either all positions or none.
        positions.clear();
    }
    return positions;
}

// Only a null scan gives false. A segment without a valid box or a scan file that does not open
// gives true with nothing added, so callers must look at result to see whether points were found.
bool SegmentUtility::getPointsInSegment(const VoxelTreeRunTime* scan, int segmentId, PointSourceType& source,
                                        RequireType require, PointSetResult& result)
{
    if (scan == nullptr) {
        return false;
    }
    const PointCloudSegmentFilter segment(segmentId, scan);
    // Without its record the segment has no box to meet: nothing is read.
    if (!segment.isSegmentBoxValid()) {
        return true;
    }
    const std::unique_ptr<QBMemoryMapFile> file = openScanFileReadOnly(scan);
    if (file == nullptr) {
        return true;
    }
    const QBTransform& transform = scan->getTransform();
    const QBBox box = segment.getSegmentBoundingBox();
    try {
        for (const VoxelContainer* c : scan->getVoxelContainerList()) {
            if (c == nullptr || !c->getTransformedSVOBound().intersect(box)) {
                continue;
            }
            // FROM_DISK takes each container's last level and the two memory sources take its
            // loaded level; any other source stays at level 0. The level can therefore differ from
            // container to container.
            int level = 0;
            if (source == DataFactoryOptionTypedef::FROM_DISK) {
                level = c->getLevelCount() - 1;
            } else if (source == DataFactoryOptionTypedef::FROM_MEMORY_ONLY ||
                       source == DataFactoryOptionTypedef::MEMORY_FIRST) {
                // The loaded state only decides the level; the segment ids are still read through
                // the file. A container with nothing loaded is left out.
                level = c->getLoadedLevel();
                if (level < 0) {
                    continue;
                }
            }
            forEachSegmentRecord(*c, *file, level, segmentId, [&](const VoxelLeafNode& record) {
                result.positions.Append(worldPosition(*c, record, transform));
                if (require.getIfReqNormal()) {
                    // As stored: this form leaves normals in the scan's frame.
                    result.normals.Append(storedNormal(record));
                }
            });
        }
    } catch (const std::bad_alloc&) {
        logNoMemory(L"getPointsInSegment");
    }
    return true;
}

bool SegmentUtility::getPointsInSegment(const VoxelTreeRunTime* scan, int segmentId, PointSourceType source,
                                        int wanted, RequireType require, PointSetResult& result)
{
    // The level follows from the wanted count here, so the source has no effect.
    static_cast<void>(source);
    try {
        // The wanted count only steers the choice of level. It is not a cap, and more points than
        // that can be returned.
        return gatherAtDesiredLevel(scan, segmentId, wanted, require, result);
    } catch (const std::bad_alloc&) {
        logNoMemory(L"getPointsInSegment");
        return false;
    }
}

bool SegmentUtility::getPointsInSegment(const VoxelTreeRunTime* scan, int segmentId, int wanted,
                                        RequireType require, PointSetResult& result)
{
    // The source passed on does not matter, because the overload called ignores it.
    return getPointsInSegment(scan, segmentId, DataFactoryOptionTypedef::FROM_MEMORY_ONLY, wanted, require,
                              result);
}

bool SegmentUtility::getPointsInSegment(const VoxelTreeRunTime* scan, int segmentId, int wanted,
                                        RequireType require, QBIPointCloudData*& out)
{
    try {
        std::vector<int> indices;
        // Checked separately to tell a segment without a valid box, which fails, from one without
        // points, which succeeds with an empty cloud. gatherAtDesiredLevel() repeats the search
        // for itself.
        if (!calculateIntersectedVoxels(scan, segmentId, indices)) {
            return false;
        }
        PointSetResult gathered;
        // The return value is not needed: an empty set is handled by the n == 0 case below.
        gatherAtDesiredLevel(scan, segmentId, wanted, require, gathered);
        const bool normals = require.getIfReqNormal();
        auto all = std::make_unique<GenericPointCloudData>();
        const std::uint32_t n = gathered.positions.GetSize();
        // Too few points to thin out: with 60 gathered and 100 wanted, all 60 are returned. The n
        // == 0 test also keeps drawIndex() from being called with zero, which it would divide by.
        if (n < static_cast<std::uint32_t>(std::max(wanted, 0)) || n == 0) {
            all->appendPoints(gathered.positions);
            if (normals) {
                all->appendNormals(gathered.normals);
            }
            // Ownership passes to the caller. The pointer is only written on the paths that return
            // true.
            out = all.release();
            return true;
        }
        PointSetResult drawn;
        // The fixed seed makes the selection repeatable: the same gathered points and wanted count
        // give the same cloud.
        std::mt19937 engine(1);
        for (int i = 0; i < wanted; ++i) {
            // Draws are independent, so one point can be picked more than once, even when n equals
            // wanted. A wanted count of zero or less draws nothing and gives an empty cloud.
            const std::uint32_t j = drawIndex(engine, n);
            drawn.positions.Append(gathered.positions[j]);
            // The same j serves both arrays, which keeps each normal beside its own position.
            if (normals && j < gathered.normals.GetSize()) {
                drawn.normals.Append(gathered.normals[j]);
            }
        }
        auto thinned = std::make_unique<GenericPointCloudData>();
        thinned->appendPoints(drawn.positions);
        if (normals) {
            thinned->appendNormals(drawn.normals);
        }
        out = thinned.release();
        return true;
    } catch (const std::bad_alloc&) {
        logNoMemory(L"getPointsInSegment");
        return false;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
