// The rewrite of a scan file without its deleted points: every container sorted into unchanged,
// removed or rebuilt, the new file assembled chunk by chunk in a fresh temporary folder, and the
// scan file replaced by it in one rename. The scan file is only read until that rename, so every
// failure leaves it as it was.

#include "scan/QBSWriter.h"
#include "scan/ScanFileLayout.h"
#include "scan/ScanInfoCodec.h"
#include "scan/internal/LittleEndian.h"
#include "scan/internal/ScanRewritePlan.h"
#include <tessaline/scan/BasicOctreeImportPoint.h>
#include <tessaline/scan/OctreeIntermediateNode.h>
#include <tessaline/scan/UmbrellaOctreeData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <common/TextCodec.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using Summary = OctreeIntermediateNode<BasicOctreeImportPoint>;

constexpr std::uint8_t kDeletedRegion = 61;
constexpr std::uint64_t kUmbrellaLevels = 32;
constexpr std::uint64_t kImageBlockSize = 10000;

void logMessage(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// The chunk lies within the file.
bool withinFile(const OctreeFileChunk& chunk, long long fileSize)
{
    if (fileSize < 0) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(fileSize);
    return chunk.offset <= size && chunk.byteExtent() <= size - chunk.offset;
}

bool readBytes(QBMemoryMapFile& file, std::uint64_t offset, std::uint64_t size,
               std::vector<unsigned char>& out)
{
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ScanFileLayout::readFileBytes(file, offset, out.data(), size);
}

// Removed without a rebuild: the region that a valid word names for all of the container's
// points is 61 (the scan's word first). A 61 left in a word whose valid bit is clear says
// nothing: that container's points decide one by one.
bool removedWhole(const VoxelTreeRunTime& scan, const VoxelContainer& container)
{
    if (scan.isRegionFlagValid()) {
        return scan.getRegionIndex() == kDeletedRegion;
    }
    return container.isRegionFlagValid() && container.getRegionIndex() == kDeletedRegion;
}

// The stock TBB library is not built for the thread sanitizer, whose reports would be its own
// task hand-overs: under it the rebuilds run one after the other.
#if defined(__SANITIZE_THREAD__)
constexpr bool kParallelRebuilds = false;
#else
constexpr bool kParallelRebuilds = true;
#endif

// One container's rebuild, made on a task of its own.
struct Rebuild {
    bool done = false;
    bool ok = false;
    VoxelContainerStatus status = VOXEL_CONTAINER_UNCHANGED;
    std::unique_ptr<Summary> summary;
};

} // namespace

QBCode VoxelTreeRunTime::removeDeletedPoints(bool& wholeScanDeleted, bool keepBackup)
{
    try {
        return rewriteWithoutDeletedPoints(wholeScanDeleted, keepBackup);
    } catch (const std::exception& error) {
        // Memory ran out (or the standard library failed) before the scan file was replaced.
        logMessage(L"Error --> VoxelTreeRunTime::removeDeletedPoints(): expected to rewrite " + m_fileName +
                   L", got the error: " + TextCodec::wideFromUtf8(error.what()));
        return QBCodes::FAILED;
    }
}

QBCode VoxelTreeRunTime::rewriteWithoutDeletedPoints(bool& wholeScanDeleted, bool keepBackup)
{
    // 1. Nothing to remove.
    if (m_pointCount == 0 || m_containers.empty() ||
        (!m_hasPersistentDeletedPoints && isRegionFlagValid() && getRegionIndex() != kDeletedRegion)) {
        return QBCodes::NOTHING_TO_REMOVE;
    }
    // 2., 3. A fresh private folder, and the scan file read-only (closed on every path by the
    // object's destructor).
    ScanRewritePlan plan;
    if (!Filesystem::createTempDirectory(plan.tempFolder, L"Marvane\\LUMENO")) {
        return QBCodes::CANNOT_OPEN;
    }
    QBMemoryMapFile source{QBString(m_fileName)};
    if (!source.createFileHandleOnlyRead()) {
        resetTraversal();
        return QBCodes::CANNOT_OPEN;
    }
    // 4. The voxel records, checked as at opening; they must still describe this scan's
    // containers.
    std::vector<OctreeLeafSaveData> sourceRecords;
    OctreeFileChunk pointData;
    OctreeFileChunk voxelTable;
    if (!readVoxelTable(source, sourceRecords) || !getFileChunk(CHUNK_POINT_DATA, pointData) ||
        !getFileChunk(CHUNK_VOXEL_TABLE, voxelTable) ||
        sourceRecords.size() != m_fileOrderContainers.size()) {
        return QBCodes::UNREADABLE_DATA;
    }
    OctreeFileChunk segmentIds;
    OctreeFileChunk timeStamps;
    const bool hasSegmentIds = getFileChunk(CHUNK_SEGMENT_IDS, segmentIds);
    const bool hasTimeStamps = getFileChunk(CHUNK_TIME_STAMPS, timeStamps);
    plan.sourceLayouts = ScanFileLayout::deriveContainerLayouts(sourceRecords, pointData, voxelTable,
                                                                hasSegmentIds ? &segmentIds : nullptr,
                                                                hasTimeStamps ? &timeStamps : nullptr);
    plan.records = sourceRecords;

    // 5. Each container unchanged, removed or rebuilt. The rebuilds run in parallel, one
    // read-only file object per task; their results are taken in container order, so the first
    // that failed decides, as if they had run one after the other.
    const std::size_t count = m_fileOrderContainers.size();
    const std::wstring base = Filesystem::basename(m_fileName);
    plan.statuses.assign(count, VOXEL_CONTAINER_UNCHANGED);
    std::vector<Rebuild> rebuilds(count);
    for (std::size_t i = 0; i < count; ++i) {
        plan.tempNames.push_back(base + L"_" + std::to_wstring(i) + L".temp11");
        if (removedWhole(*this, *m_fileOrderContainers[i])) {
            plan.statuses[i] = VOXEL_CONTAINER_REMOVED;
        } else {
            rebuilds[i].summary = std::make_unique<Summary>();
        }
    }
    const auto rebuildRange = [&](const tbb::blocked_range<std::size_t>& range) {
        QBMemoryMapFile file{QBString(m_fileName)};
        const bool opened = file.createFileHandleOnlyRead();
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            Rebuild& rebuild = rebuilds[i];
            if (!rebuild.summary) {
                continue;
            }
            rebuild.done = true;
            rebuild.ok = opened && m_fileOrderContainers[i]->generateVoxelTempFiles(
                                       &file, Filesystem::basename(plan.tempNames[i]), plan.tempFolder,
                                       rebuild.status, *rebuild.summary);
        }
    };
    if (kParallelRebuilds) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1), rebuildRange);
    } else {
        rebuildRange(tbb::blocked_range<std::size_t>(0, count, std::max<std::size_t>(count, 1)));
    }
    std::uint64_t total = 0;
    QBBox octreeBox;
    QBBox pointsBox;
    bool anyChange = false;
    for (std::size_t i = 0; i < count; ++i) {
        Rebuild& rebuild = rebuilds[i];
        if (rebuild.done) {
            if (!rebuild.ok) {
                logMessage(L"Fail to re-create octree\n");
                return QBCodes::REBUILD_FAILED;
            }
            plan.statuses[i] = rebuild.status;
        }
        if (plan.statuses[i] == VOXEL_CONTAINER_REBUILT) {
            makeVoxelFileRecord(plan.records[i], *rebuild.summary);
        }
        if (plan.statuses[i] == VOXEL_CONTAINER_REMOVED) {
            anyChange = true;
            continue;
        }
        anyChange = anyChange || plan.statuses[i] == VOXEL_CONTAINER_REBUILT;
        total += static_cast<std::uint64_t>(std::max(0, plan.records[i].numPoints));
        octreeBox.updateBounds(plan.records[i].svoBound);
        pointsBox.updateBounds(plan.records[i].pointsBound);
    }
    // 6. No container changed.
    if (!anyChange) {
        return QBCodes::NOTHING_TO_REMOVE;
    }
    // 7. - 9. The header as read, with the new point count and boxes.
    std::vector<unsigned char> header;
    if (!readBytes(source, 0, OctreeFileHeader::kSerializedSize, header)) {
        return QBCodes::UNREADABLE_DATA;
    }
    if (total == 0) {
        wholeScanDeleted = true;
        octreeBox = QBBox({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
        octreeBox.expand(0.001);
        pointsBox = octreeBox;
    }
    ScanBytes::putU64(header.data() + OctreeFileHeader::Offsets::numPoints, total);
    octreeBox.serialize(header.data() + OctreeFileHeader::Offsets::svoBounds);
    pointsBox.serialize(header.data() + OctreeFileHeader::Offsets::bounds);

    // 10. The new file, chunk by chunk: 2, 3, 1, 6 and 7, 13, 4, 8, 9, 11, then the table.
    QBSWriter writer(Filesystem::combine(plan.tempFolder, Filesystem::filename(m_fileName)));
    std::vector<OctreeLeafSaveData> keptRecords;
    for (std::size_t i = 0; i < count; ++i) {
        if (plan.statuses[i] != VOXEL_CONTAINER_REMOVED) {
            keptRecords.push_back(plan.records[i]);
        }
    }
    const bool written =
        writer.writeHeader(header.data()) && writer.writeVoxelTable(keptRecords) &&
        writeUmbrellaOctree(source, writer) && writeUmbrellaNodePoints(source, plan, writer) &&
        writeSegmentData(source, plan, writer) && writeTimestampData(source, plan, writer) &&
        writeImage(source, CHUNK_IMAGE_4, writer) && writeImage(source, CHUNK_IMAGE_8, writer) &&
        writeImage(source, CHUNK_IMAGE_9, writer) && writeOtherInfo(source, writer) &&
        writer.writeChunkTable();
    if (!writer.close() || !written) {
        return QBCodes::FAILED;
    }
    // 11., 12. The source closed; the backup, when asked for, replaces any older one.
    const bool closed = source.closeFileHandle();
    if (keepBackup && !Filesystem::copyFile(m_fileName, m_fileName + L".orig", true)) {
        logMessage(L"Fail to back up original file\n");
    }
    // 13. The new file takes the scan file's place in one rename (a copy beside it, renamed, when
    // the temporary folder lies on another file system), so the scan file is never seen half
    // written. It keeps the scan file's permissions.
    if (!closed) {
        return QBCodes::FAILED;
    }
    const std::filesystem::path target = Filesystem::toNativePath(m_fileName);
    const std::filesystem::path made = Filesystem::toNativePath(writer.getPath());
    std::error_code error;
    const std::filesystem::perms permissions = std::filesystem::status(target, error).permissions();
    if (!error) {
        std::filesystem::permissions(made, permissions, error);
    }
    std::filesystem::rename(made, target, error);
    if (error && !Filesystem::copyFile(writer.getPath(), m_fileName, true)) {
        return QBCodes::FAILED;
    }
    // 14.
    Filesystem::removeAll(plan.tempFolder);
    return QBCodes::SUCCESS;
}

bool VoxelTreeRunTime::writeUmbrellaOctree(QBMemoryMapFile& source, QBSWriter& writer) const
{
    OctreeFileChunk chunk;
    if (!getFileChunk(CHUNK_UMBRELLA_OCTREE, chunk)) {
        return true;
    }
    // The level counts, then every level's nodes; all of them must lie within the chunk.
    std::vector<unsigned char> bytes;
    if (!withinFile(chunk, source.getFileSize()) || chunk.size < 4 * kUmbrellaLevels ||
        !readBytes(source, chunk.offset, 4 * kUmbrellaLevels, bytes)) {
        return false;
    }
    std::vector<std::uint32_t> levelCounts(kUmbrellaLevels);
    std::uint64_t nodes = 0;
    for (std::size_t level = 0; level < kUmbrellaLevels; ++level) {
        levelCounts[level] = ScanBytes::getU32(bytes.data() + 4 * level);
        nodes += levelCounts[level];
    }
    if (nodes > (chunk.size - 4 * kUmbrellaLevels) / UmbrellaOctreeData::kSerializedSize ||
        !readBytes(source, chunk.offset + 4 * kUmbrellaLevels, nodes * UmbrellaOctreeData::kSerializedSize,
                   bytes)) {
        return false;
    }
    std::vector<UmbrellaOctreeData> records;
    records.reserve(nodes);
    for (std::uint64_t i = 0; i < nodes; ++i) {
        records.push_back(
            UmbrellaOctreeData::deserialize(bytes.data() + UmbrellaOctreeData::kSerializedSize * i));
    }
    return writer.writeUmbrellaOctree(levelCounts, records);
}

bool VoxelTreeRunTime::writeUmbrellaNodePoints(QBMemoryMapFile& source, const ScanRewritePlan& plan,
                                               QBSWriter& writer) const
{
    if (!writer.beginPointChunk()) {
        return false;
    }
    std::vector<unsigned char> block;
    for (std::size_t i = 0; i < plan.statuses.size(); ++i) {
        const ContainerFileLayout& layout = plan.sourceLayouts[i];
        switch (plan.statuses[i]) {
        case VOXEL_CONTAINER_UNCHANGED: {
            // The block byte for byte: its node words, then its point records.
            const std::uint64_t points = static_cast<std::uint64_t>(std::max(0, layout.numPoints));
            if (!readBytes(source, layout.nodeDataOffset, layout.blockSize, block) ||
                !writer.appendContainerData(block.data(), layout.nodeWords,
                                            block.data() + ScanFileLayout::kNodeWordSize * layout.nodeWords,
                                            points)) {
                return false;
            }
            break;
        }
        case VOXEL_CONTAINER_REBUILT:
            if (!writer.appendContainerFromTempFile(plan.records[i], plan.tempNames[i], plan.tempFolder)) {
                return false;
            }
            break;
        case VOXEL_CONTAINER_REMOVED:
            break;
        }
    }
    return true;
}

bool VoxelTreeRunTime::writeSegmentData(QBMemoryMapFile& source, const ScanRewritePlan& plan,
                                        QBSWriter& writer) const
{
    OctreeFileChunk info;
    if (!getFileChunk(CHUNK_SEGMENT_INFO, info)) {
        return true;
    }
    std::vector<unsigned char> bytes;
    if (!withinFile(info, source.getFileSize()) || info.size < 4 ||
        !readBytes(source, info.offset, 4, bytes)) {
        return false;
    }
    const std::uint32_t segments = ScanBytes::getU32(bytes.data());
    constexpr std::uint64_t kSegmentRecordSize = 80;
    if (segments > (info.size - 4) / kSegmentRecordSize ||
        !readBytes(source, info.offset + 4, kSegmentRecordSize * segments, bytes) ||
        !writer.writeSegmentTable(segments, bytes.data())) {
        return false;
    }
    OctreeFileChunk ids;
    if (!getFileChunk(CHUNK_SEGMENT_IDS, ids)) {
        // Chunk 6 without chunk 7 is copied alone.
        return true;
    }
    std::uint64_t sourcePoints = 0;
    for (const ContainerFileLayout& layout : plan.sourceLayouts) {
        sourcePoints += static_cast<std::uint64_t>(std::max(0, layout.numPoints));
    }
    if (!ScanFileLayout::chunkHoldsPerPointData(
            ids, ScanFileLayout::kSegmentIdSize, sourcePoints,
            static_cast<std::uint64_t>(std::max(0LL, source.getFileSize()))) ||
        !writer.beginSegmentIdChunk(segments)) {
        return false;
    }
    for (std::size_t i = 0; i < plan.statuses.size(); ++i) {
        const ContainerFileLayout& layout = plan.sourceLayouts[i];
        const std::uint64_t points = static_cast<std::uint64_t>(std::max(0, layout.numPoints));
        if (plan.statuses[i] == VOXEL_CONTAINER_UNCHANGED) {
            if (!readBytes(source, layout.segmentIdOffset, ScanFileLayout::kSegmentIdSize * points, bytes) ||
                !writer.appendSegmentIds(bytes.data(), points)) {
                return false;
            }
        } else if (plan.statuses[i] == VOXEL_CONTAINER_REBUILT &&
                   !writer.appendSegmentIdsFromTempFile(plan.records[i], plan.tempNames[i],
                                                        plan.tempFolder)) {
            return false;
        }
    }
    return true;
}

bool VoxelTreeRunTime::writeTimestampData(QBMemoryMapFile& source, const ScanRewritePlan& plan,
                                          QBSWriter& writer) const
{
    OctreeFileChunk stamps;
    if (!getFileChunk(CHUNK_TIME_STAMPS, stamps)) {
        return true;
    }
    std::uint64_t sourcePoints = 0;
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < plan.statuses.size(); ++i) {
        sourcePoints += static_cast<std::uint64_t>(std::max(0, plan.sourceLayouts[i].numPoints));
        if (plan.statuses[i] != VOXEL_CONTAINER_REMOVED) {
            kept += static_cast<std::uint64_t>(std::max(0, plan.records[i].numPoints));
        }
    }
    if (!ScanFileLayout::chunkHoldsPerPointData(
            stamps, ScanFileLayout::kTimeStampSize, sourcePoints,
            static_cast<std::uint64_t>(std::max(0LL, source.getFileSize()))) ||
        !writer.beginTimeStampChunk(static_cast<std::uint32_t>(kept))) {
        return false;
    }
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < plan.statuses.size(); ++i) {
        const ContainerFileLayout& layout = plan.sourceLayouts[i];
        const std::uint64_t points = static_cast<std::uint64_t>(std::max(0, layout.numPoints));
        if (plan.statuses[i] == VOXEL_CONTAINER_UNCHANGED) {
            if (!readBytes(source, layout.timeStampOffset, ScanFileLayout::kTimeStampSize * points, bytes) ||
                !writer.appendTimeStamps(bytes.data(), points)) {
                return false;
            }
        } else if (plan.statuses[i] == VOXEL_CONTAINER_REBUILT &&
                   !writer.appendTimeStampsFromTempFile(plan.records[i], plan.tempNames[i],
                                                        plan.tempFolder)) {
            return false;
        }
    }
    return true;
}

bool VoxelTreeRunTime::writeImage(QBMemoryMapFile& source, unsigned int chunkId, QBSWriter& writer) const
{
    OctreeFileChunk chunk;
    if (!getFileChunk(chunkId, chunk)) {
        return true;
    }
    if (!withinFile(chunk, source.getFileSize())) {
        return false;
    }
    // Blocks of 10,000 bytes, the last one the remainder.
    std::vector<std::vector<unsigned char>> blocks;
    for (std::uint64_t done = 0; done < chunk.size; done += kImageBlockSize) {
        blocks.emplace_back();
        if (!readBytes(source, chunk.offset + done, std::min(kImageBlockSize, chunk.size - done),
                       blocks.back())) {
            return false;
        }
    }
    return writer.writeChunk(blocks, chunkId);
}

bool VoxelTreeRunTime::writeOtherInfo(QBMemoryMapFile& source, QBSWriter& writer) const
{
    OctreeFileChunk chunk;
    if (!getFileChunk(CHUNK_OTHER_INFO, chunk)) {
        return true;
    }
    std::vector<unsigned char> bytes;
    if (!withinFile(chunk, source.getFileSize()) || !readBytes(source, chunk.offset, chunk.size, bytes)) {
        return false;
    }
    // The values a scan opens with when a key is absent, so a file without key 301 stays
    // terrestrial; the entries present replace them, unknown keys are dropped.
    OtherScanInfoStruct info;
    info.isLidarData = false;
    info.normalizeIntensity = true;
    info.maxIntensity = 255.0f;
    info.minIntensity = 0.0f;
    if (!ScanInfoCodec::decodeOtherScanInfo(bytes.data(), bytes.size(), info)) {
        return false;
    }
    return writer.writeOtherInfoChunk(info);
}

} // namespace Marvane::Tessaline::SDK::Engine
