// The query output loops: every surviving container of every scan written into the result, from
// the scan file or from the container's loaded points, serially or over the worker pool.
//
// Each container takes its result indices as one block under the output-position lock, so workers
// write disjoint entries without further locking; in parallel the blocks follow the order in which
// workers take them, serially the container order. A block that could not be written whole (its
// records did not read) is noted and taken out once the loop is over.

#include "core/internal/ParallelLoopSync.h"
#include "filters/internal/SegmentReads.h"
#include "query/internal/PointCloudDataOutputInfo.h"
#include "query/internal/PointCloudLoadOperator.h"
#include "scan/ScanFileLayout.h"
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBuffer.h>
#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/QBLog.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr std::uint64_t kTimeStampSize = 8;

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> PointCloudDataOutputInfo::" + text, true);
}

// A record count the load operator takes (an int).
int recordCount(unsigned long long count)
{
    return static_cast<int>(std::min<unsigned long long>(count, std::numeric_limits<int>::max()));
}

// Moves the entries outside the (sorted, disjoint) unwritten ranges down over them, in order.
template <typename T>
void takeOut(QBBuffer<T>& buffer,
             const std::vector<std::pair<unsigned long long, unsigned long long>>& ranges,
             unsigned long long end, unsigned long long kept)
{
    if (buffer.GetSize() < end) {
        // Not sized for this result (an attribute not asked for).
        return;
    }
    unsigned long long write = 0;
    unsigned long long read = 0;
    for (const auto& [first, length] : ranges) {
        if (first > read) {
            std::copy(buffer.begin() + read, buffer.begin() + first, buffer.begin() + write);
            write += first - read;
        }
        read = first + length;
    }
    if (end > read) {
        std::copy(buffer.begin() + read, buffer.begin() + end, buffer.begin() + write);
    }
    buffer.Resize(static_cast<unsigned int>(kept));
}

} // namespace

void PointCloudDataOutputInfo::readTimeStamps(QBMemoryMapFile& file, std::vector<double>& out,
                                              const VoxelContainer& container, int level)
{
    const std::uint64_t count = container.getPointsOfLevel(level);
    out.assign(count, 0.0);
    const std::uint64_t offset = container.getTimeStampOffset();
    const long long fileSize = file.getFileSize();
    if (count == 0 || offset == 0 || fileSize < 0 || offset >= static_cast<std::uint64_t>(fileSize)) {
        return;
    }
    // The stamps the file holds from the offset on; the rest stay 0.0.
    const std::uint64_t inFile =
        std::min(count, (static_cast<std::uint64_t>(fileSize) - offset) / kTimeStampSize);
    std::vector<unsigned char> bytes(inFile * kTimeStampSize);
    if (inFile == 0 || !ScanFileLayout::readFileBytes(file, offset, bytes.data(), bytes.size())) {
        return;
    }
    for (std::uint64_t i = 0; i < inFile; ++i) {
        // Little-endian f64 as stored.
        std::uint64_t word = 0;
        for (int b = 7; b >= 0; --b) {
            word = word << 8 | bytes[i * kTimeStampSize + static_cast<std::uint64_t>(b)];
        }
        out[i] = std::bit_cast<double>(word);
    }
}

void PointCloudDataOutputInfo::appendSurvivedRefinedPoints(bool parallel)
{
    if (m_output == nullptr) {
        logError(L"appendSurvivedRefinedPoints(): expected an output object, got none");
        return;
    }
    m_outputPosition = 0;
    m_unwrittenRanges.clear();
    m_positionsOnly = !m_requireType.hasAnyAttribute();
    for (unsigned long long scan = 0; scan < m_survivingVoxels.size(); ++scan) {
        appendSurvivedRefinedPoints(scan, parallel);
    }
    compactOutput();
}

void PointCloudDataOutputInfo::appendSurvivedRefinedPoints(unsigned long long scanIndex, bool parallel)
{
    if (m_output == nullptr || scanIndex >= m_survivingVoxels.size() || scanIndex >= m_scans.size()) {
        logError(L"appendSurvivedRefinedPoints(): expected an output object and a scan index below " +
                 std::to_wstring(std::min(m_survivingVoxels.size(), m_scans.size())) + L", got " +
                 std::to_wstring(scanIndex));
        return;
    }
    const std::vector<const VoxelContainer*>& containers = m_survivingVoxels[scanIndex];
    const VoxelTreeRunTime* scan = m_scans[scanIndex];
    if (containers.empty() || scan == nullptr) {
        return;
    }
    QBMemoryMapFile* file = getFile(scanIndex);
    std::unique_ptr<QBMemoryMapFile> own;
    if (file == nullptr) {
        own = std::make_unique<QBMemoryMapFile>(QBString(scan->getFileName()));
        // Not opened: every read opens a file of its own.
        file = own->createFileHandleOnlyRead() ? own.get() : nullptr;
    }
    const bool lidar = scan->isLidarData();
    if (parallel) {
        tbb::task_group_context context;
        ParallelLoopSync sync;
        sync.fork();
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, containers.size(), 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                sync.enter();
                for (std::size_t i = range.begin(); i != range.end(); ++i) {
                    appendPoints(containers[i], file, lidar);
                }
                sync.leave();
            },
            tbb::auto_partitioner(), context);
        sync.join();
    } else {
        for (const VoxelContainer* container : containers) {
            appendPoints(container, file, lidar);
        }
    }
    // The step's own file closes here.
}

void PointCloudDataOutputInfo::appendPoints(const VoxelContainer* container, QBMemoryMapFile* file,
                                            bool lidar)
{
    if (container == nullptr) {
        return;
    }
    const int level = getWantedLevelOfVoxel(container);
    if (m_source == DataFactoryOptionTypedef::FROM_MEMORY_ONLY) {
        appendPointsFromMemory(container, file, lidar, level);
    } else {
        appendPointsFromDisk(container, file, lidar, level);
    }
}

void PointCloudDataOutputInfo::appendPointsFromDisk(const VoxelContainer* container, QBMemoryMapFile* file,
                                                    bool lidar, int level)
{
    static_cast<void>(lidar); // stored records are read alike for both kinds
    if (container == nullptr || m_output == nullptr) {
        return;
    }
    const bool inside = isInsideVoxel(container);
    const int expected = getExpectationVoxelAmount(container);
    if (expected <= 0) {
        return;
    }
    unsigned long long start = 0;
    const unsigned long long n = takeOutputBlock(static_cast<unsigned long long>(expected), start);
    if (n == 0) {
        return;
    }
    const RecordSource source(*container);
    std::vector<unsigned short> segmentIds;
    std::vector<double> timeStamps;
    if (!m_positionsOnly) {
        if (m_requireType.getIfReqSegment() && source.hasSegmentInfo) {
            if (const auto own = openScanFileReadOnly(container->getOwner())) {
                segmentIds = readSegmentIds(*own, *container, level);
            }
        }
        if (m_requireType.getIfReqTimeStamp() && source.hasTimeStamp) {
            if (const auto own = openScanFileReadOnly(container->getOwner())) {
                readTimeStamps(*own, timeStamps, *container, level);
            }
        }
    }
    // Ids and stamps the reads did not give are the writers' defaults.
    const auto segmentOf = [&](std::size_t k) { return k < segmentIds.size() ? segmentIds[k] : 0xFFFF; };
    const auto stampOf = [&](std::size_t k) { return k < timeStamps.size() ? timeStamps[k] : 0.0; };

    unsigned long long written = 0;
    std::vector<VoxelLeafNode> records;
    if (inside) {
        // The level's coarsest points come first: the first n records are its n points.
        loadRecords(container, recordCount(n), file, records);
        written = std::min<unsigned long long>(records.size(), n);
        for (unsigned long long k = 0; k < written; ++k) {
            QBVector3T<double> world;
            rawPointToWorldCoord(container, records[k], world);
            m_output->points()[static_cast<unsigned int>(start + k)] = world;
            if (!m_positionsOnly) {
                appendPointAttr(records[k], start + k, source, static_cast<unsigned short>(segmentOf(k)),
                                stampOf(k));
            }
        }
    } else {
        const IntersectVoxelInfo* info = getIntersectVoxelInfo(container);
        const unsigned long long positions = info != nullptr ? info->worldPositions.size() : 0;
        if (m_positionsOnly) {
            written = std::min(n, positions);
        } else {
            loadRecords(container, recordCount(container->getPointsOfLevel(level)), file, records);
            for (std::size_t k = 0; k < records.size() && written < n; ++k) {
                if (checkPointInfoInsideList(container, k)) {
                    appendPointAttr(records[k], start + written, source,
                                    static_cast<unsigned short>(segmentOf(k)), stampOf(k));
                    ++written;
                }
            }
            written = std::min(written, positions);
        }
        // Positions were decoded once, by the intersection pass.
        for (unsigned long long k = 0; k < written; ++k) {
            m_output->points()[static_cast<unsigned int>(start + k)] = info->worldPositions[k];
        }
    }
    if (written < n) {
        noteUnwritten(start + written, n - written);
    }
}

void PointCloudDataOutputInfo::appendPointsFromMemory(const VoxelContainer* container, QBMemoryMapFile* file,
                                                      bool lidar, int level)
{
    // Nothing is loaded here, so the shared file is not needed.
    static_cast<void>(file);
    if (container == nullptr || m_output == nullptr) {
        return;
    }
    const bool inside = isInsideVoxel(container);
    const int expected = getExpectationVoxelAmount(container);
    if (expected <= 0) {
        return;
    }
    const RecordSource source(*container);
    // The loaders take this lock themselves, so no loader is called under it; the level is at most
    // the loaded one, which needs no load.
    const std::lock_guard<QBMutex> pointLock(container->getPointLock());
    const int loaded = container->getLoadedLevel();
    if (loaded < 0) {
        return;
    }
    const int walked = std::min(level, loaded);
    const std::size_t held =
        lidar ? container->getLidarPoints().size() : container->getTerrestialPoints().size();
    const std::size_t limit = std::min<std::size_t>(held, container->getPointsOfLevel(walked));

    // The points taken, in order, first: then one block of indices for all of them.
    std::vector<std::uint32_t> taken;
    taken.reserve(std::min<std::size_t>(limit, static_cast<std::size_t>(expected)));
    for (std::size_t k = 0; k < limit && taken.size() < static_cast<std::size_t>(expected); ++k) {
        if (inside || checkPointInfoInsideList(container, k)) {
            taken.push_back(static_cast<std::uint32_t>(k));
        }
    }
    if (taken.empty()) {
        return;
    }
    std::vector<double> timeStamps;
    std::vector<unsigned short> segmentIds;
    if (lidar && m_requireType.getIfReqTimeStamp() && source.hasTimeStamp) {
        if (const auto own = openScanFileReadOnly(container->getOwner())) {
            readTimeStamps(*own, timeStamps, *container, walked);
        }
    }
    if (!lidar && m_requireType.getIfReqSegment() && source.hasSegmentInfo) {
        if (const auto own = openScanFileReadOnly(container->getOwner())) {
            segmentIds = readSegmentIds(*own, *container, walked);
        }
    }
    unsigned long long start = 0;
    const unsigned long long n = takeOutputBlock(taken.size(), start);
    for (unsigned long long i = 0; i < n; ++i) {
        const std::uint32_t k = taken[i];
        if (lidar) {
            appendLidarPoint(container->getLidarPoints()[k], start + i, source,
                             k < timeStamps.size() ? timeStamps[k] : 0.0);
        } else {
            appendSurvivedRawPointAtrrib(container->getTerrestialPoints()[k], start + i, source);
            if (m_requireType.getIfReqSegment() && start + i < m_output->segments().GetSize()) {
                m_output->segments()[static_cast<unsigned int>(start + i)] =
                    source.hasSegmentInfo && k < segmentIds.size() ? segmentIds[k] : 0xFFFF;
            }
        }
    }
}

unsigned long long PointCloudDataOutputInfo::takeOutputBlock(unsigned long long count,
                                                             unsigned long long& first)
{
    const std::lock_guard<QBMutex> lock(m_outputPositionLock);
    const unsigned long long size = m_output->GetPoints().GetSize();
    first = m_outputPosition;
    // The buffers were sized from the same amounts; a block past them is cut, never written.
    const unsigned long long taken = first < size ? std::min(count, size - first) : 0;
    m_outputPosition += taken;
    return taken;
}

void PointCloudDataOutputInfo::noteUnwritten(unsigned long long first, unsigned long long count)
{
    const std::lock_guard<QBMutex> lock(m_outputPositionLock);
    m_unwrittenRanges.emplace_back(first, count);
}

void PointCloudDataOutputInfo::loadRecords(const VoxelContainer* container, int count,
                                           QBMemoryMapFile* shared, std::vector<VoxelLeafNode>& out)
{
    out.clear();
    if (shared != nullptr && m_fileLock.tryLock()) {
        const std::lock_guard<QBMutex> fileLock(m_fileLock, std::adopt_lock);
        m_loadOperator->loadRawPoints(container, count, shared, out);
        return;
    }
    // A file of this read's own, opened here like the shared one: both come from the query's own
    // opening of the scan's file, so serial and parallel reads take out the same blocks.
    const VoxelTreeRunTime* scan = container != nullptr ? container->getOwner() : nullptr;
    if (shared != nullptr && scan != nullptr && !scan->getFileName().empty()) {
        QBMemoryMapFile own{QBString(scan->getFileName())};
        if (own.createFileHandleOnlyRead()) {
            m_loadOperator->loadRawPoints(container, count, &own, out);
            return;
        }
    }
    m_loadOperator->loadRawPoints(container, count, nullptr, out);
}

void PointCloudDataOutputInfo::compactOutput()
{
    std::sort(m_unwrittenRanges.begin(), m_unwrittenRanges.end());
    unsigned long long unwritten = 0;
    for (const auto& range : m_unwrittenRanges) {
        unwritten += range.second;
    }
    const unsigned long long end = m_outputPosition;
    const unsigned long long kept = end - unwritten;
    EnginePointCloudData& out = *m_output;
    takeOut(out.points(), m_unwrittenRanges, end, kept);
    takeOut(out.normals(), m_unwrittenRanges, end, kept);
    takeOut(out.lidarClassifications(), m_unwrittenRanges, end, kept);
    takeOut(out.primitiveClassifications(), m_unwrittenRanges, end, kept);
    takeOut(out.colors(), m_unwrittenRanges, end, kept);
    takeOut(out.intensities(), m_unwrittenRanges, end, kept);
    takeOut(out.segments(), m_unwrittenRanges, end, kept);
    takeOut(out.timeStamps(), m_unwrittenRanges, end, kept);
    m_outputPosition = kept;
    m_unwrittenRanges.clear();
}

} // namespace Marvane::Tessaline::SDK::Engine
