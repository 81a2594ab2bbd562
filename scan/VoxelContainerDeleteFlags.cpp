// Persistent deletion of a voxel container's points: the delete bits written into the scan file
// and taken out again, the write-back of the loaded prefix, and the rebuild of a container
// without its deleted points for the rewrite of its scan.

#include "scan/ScanFileLayout.h"
#include "scan/internal/LittleEndian.h"
#include "scan/internal/RebuildCancellation.h"
#include "scan/internal/ScanFileWriting.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/scan/BasicOctreeImportPoint.h>
#include <tessaline/scan/OctreeIntermediateNode.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelOctreeCreator.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr std::uint8_t kDeletedRegion = VoxelTerrestialPoint::kDeletedRegion;
constexpr int kWholeContainer = VoxelContainer::kMaxLevels - 1;

void logMessage(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

void logFailure(const VoxelContainer& container, const wchar_t* method, const std::wstring& what)
{
    logMessage(std::wstring(L"Error --> VoxelContainer::") + method + L"(): expected " + what +
               L" of container " + std::to_wstring(container.getIndex()) + L", got a failure");
}

bool isLidar(const VoxelContainer& container)
{
    return container.getOwner() != nullptr && container.getOwner()->isLidarData();
}

// The container's effective region is uniform: the scan's word or its own says which region all
// its points are in.
bool regionIsUniform(const VoxelContainer& container)
{
    return container.isInheritRegionFlagValid();
}

bool whollyDeleted(const VoxelContainer& container)
{
    return regionIsUniform(container) && container.getInheritRegionIndex() == kDeletedRegion;
}

// Whether each point's effective region is 61: the uniform region's answer when the scan's or the
// container's word is valid, else the point's own layer. Worked out once per container (the words
// do not change during an operation), so the per-point test reads no atomics.
class DeletedRegionTest {
public:
    explicit DeletedRegionTest(const VoxelContainer& container)
        : m_uniform(regionIsUniform(container)), m_uniformDeleted(whollyDeleted(container))
    {
    }
    template <typename Point>
    bool operator()(const Point& point) const
    {
        return m_uniform ? m_uniformDeleted : point.getLayerInfo() == kDeletedRegion;
    }

private:
    bool m_uniform;
    bool m_uniformDeleted;
};

// Calls f(points) with the loaded buffer of the container's kind.
template <typename F>
decltype(auto) withPoints(VoxelContainer& container, F&& f)
{
    if (isLidar(container)) {
        return f(container.getLidarPoints());
    }
    return f(container.getTerrestialPoints());
}

void loadWhole(VoxelContainer& container, QBMemoryMapFile* file)
{
    if (isLidar(container)) {
        container.loadLidarLODInternal(kWholeContainer, file, true);
    } else {
        container.loadTerrestialLODInternal(kWholeContainer, file, true);
    }
}

// The records of a voxel record in the file, read and written whole.
std::optional<OctreeLeafSaveData> readVoxelRecord(QBMemoryMapFile& file, std::uint64_t offset)
{
    unsigned char bytes[OctreeLeafSaveData::kSerializedSize];
    if (!ScanFileLayout::readFileBytes(file, offset, bytes, sizeof(bytes))) {
        return std::nullopt;
    }
    return OctreeLeafSaveData::deserialize(bytes);
}

bool writeVoxelRecord(QBMemoryMapFile& file, std::uint64_t offset, const OctreeLeafSaveData& record)
{
    unsigned char bytes[OctreeLeafSaveData::kSerializedSize];
    record.serialize(bytes);
    return ScanFileWriting::writeFileBytes(file, offset, bytes, sizeof(bytes));
}

// The has-persistent-deleted flags of the container and its scan.
void markPersistentDeletions(VoxelContainer& container, bool has)
{
    container.setHasPeristentDeletedPts(has);
    if (VoxelTreeRunTime* scan = container.getOwner()) {
        scan->setHasPeristentDeletedPts(has);
    }
}

// The points of the file-order containers before `index`: where the container's entries of the
// per-point chunks begin.
std::uint64_t pointsBefore(const VoxelTreeRunTime& scan, int index)
{
    std::uint64_t points = 0;
    for (int i = 0; i < index; ++i) {
        if (const VoxelContainer* earlier = scan.getVoxelOrignalVoxelContainerAt(i)) {
            points += static_cast<std::uint64_t>(std::max(0, earlier->getPointCount()));
        }
    }
    return points;
}

// The container's entries of a per-point chunk (7: segment ids, 13: time stamps), at the offset
// the chunk table and the voxel table give (a lightweight project's containers know no segment-id
// offset, and a container's time-stamp offset stays 0 without the header's time-stamp flag).
// Empty without the chunk; nullopt when the chunk does not hold them or they cannot be read.
std::optional<std::vector<unsigned char>> readPerPointEntries(const VoxelContainer& container,
                                                              QBMemoryMapFile& file, std::uint32_t chunkId,
                                                              std::uint64_t bytesPerPoint,
                                                              std::uint64_t count)
{
    const VoxelTreeRunTime* scan = container.getOwner();
    OctreeFileChunk chunk;
    if (scan == nullptr || !scan->getFileChunk(chunkId, chunk)) {
        return std::vector<unsigned char>();
    }
    const long long fileSize = file.getFileSize();
    if (fileSize < 0 ||
        !ScanFileLayout::chunkHoldsPerPointData(chunk, bytesPerPoint, scan->getTotalAmountOfPoints(),
                                                static_cast<std::uint64_t>(fileSize))) {
        return std::nullopt;
    }
    const std::uint64_t offset = chunk.offset + ScanFileLayout::kSideChunkCountSize +
                                 bytesPerPoint * pointsBefore(*scan, container.getIndex());
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(bytesPerPoint * count);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!ScanFileLayout::readFileBytes(file, offset, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    return bytes;
}

// The builder's point of a stored record, every stored field as it is.
BasicOctreeImportPoint importPointOf(const VoxelLeafNode& stored, const QBVector3T<double>& cellMinimum,
                                     std::uint16_t segmentId)
{
    BasicOctreeImportPoint point;
    const QBVector3T<double> position = stored.getPositionInCell(cellMinimum);
    point.x = position.x;
    point.y = position.y;
    point.z = position.z;
    point.normalIndex = static_cast<std::uint16_t>(stored.getNormal());
    point.segmentId = segmentId;
    const QBVector4T<std::uint8_t> rgba = stored.getRGBA();
    point.rgba[0] = rgba.x;
    point.rgba[1] = rgba.y;
    point.rgba[2] = rgba.z;
    point.rgba[3] = rgba.w;
    point.intensity = static_cast<float>(rgba.w / 255.0);
    point.lidarClassification = stored.getLidarClassification();
    point.primitiveClass = stored.getPrimitiveClassification();
    return point;
}

} // namespace

void VoxelContainer::updatePersistentDeleteFlags(QBMemoryMapFile* file)
{
    // A uniform region other than 61 deletes nothing. (The indices count only under their valid
    // bits: a stale 61 left in a word whose bit is clear must not delete restored points.)
    if (file == nullptr || (regionIsUniform(*this) && getInheritRegionIndex() != kDeletedRegion)) {
        return;
    }
    const bool wholly = whollyDeleted(*this);
    loadWhole(*this, file);
    ScanFileWriting::StoredRecordRun records;
    if (!records.read(*file, m_pointDataOffset, getPointsOfLevel(kWholeContainer))) {
        return;
    }

    // Which points go, decided under the point lock: eviction may have emptied the buffers since
    // the load, and then there is nothing to mark.
    std::vector<std::uint32_t> deleted;
    {
        const std::lock_guard<QBMutex> lock(m_pointLock);
        const DeletedRegionTest isDeleted(*this);
        const bool complete = withPoints(*this, [&](const auto& points) {
            if (points.empty() || points.size() != records.size()) {
                return false;
            }
            for (std::uint32_t i = 0; i < points.size(); ++i) {
                if (wholly || isDeleted(points[i])) {
                    deleted.push_back(i);
                }
            }
            return true;
        });
        if (!complete || deleted.empty()) {
            return;
        }
    }
    for (std::uint32_t i : deleted) {
        records.setDeleteFlag(i, true);
    }
    // The point records first: should the voxel record fail afterwards, the points are still
    // marked in the file, which a reader honours at any level count.
    if (!records.write(*file)) {
        logFailure(*this, L"updatePersistentDeleteFlags", L"to write the point records");
        return;
    }
    markPersistentDeletions(*this, true);
    {
        const std::lock_guard<QBMutex> lock(m_pointLock);
        withPoints(*this, [&](auto& points) {
            if (points.size() == records.size()) {
                for (std::uint32_t i : deleted) {
                    points[i].setFiltered(true);
                }
            }
            return true;
        });
    }
    if (!wholly) {
        return;
    }
    std::optional<OctreeLeafSaveData> record = readVoxelRecord(*file, m_voxelRecordOffset);
    if (!record) {
        logFailure(*this, L"updatePersistentDeleteFlags", L"to read the voxel record");
        return;
    }
    record->numLevels = 1;
    if (!writeVoxelRecord(*file, m_voxelRecordOffset, *record)) {
        logFailure(*this, L"updatePersistentDeleteFlags", L"to write the voxel record");
        return;
    }
    const std::lock_guard<QBMutex> lock(m_pointLock);
    std::vector<VoxelTerrestialPoint>().swap(m_terrestrialPoints);
    std::vector<std::uint16_t>().swap(m_sideBuffer);
    std::vector<VoxelLidarPoint>().swap(m_lidarPoints);
    std::vector<std::uint64_t>().swap(m_timeStamps);
    updateHeldPointCounts();
    m_levelCount = 1;
    for (int level = 1; level < kMaxLevels; ++level) {
        m_nodesPerLevel[level] = 0;
        m_pointsPerLevel[level] = m_pointsPerLevel[0];
    }
}

void VoxelContainer::clearPersistentDeleteFlags(QBMemoryMapFile* file)
{
    if (file == nullptr || !m_hasPersistentDeletedPoints) {
        return;
    }
    const bool shrunk = m_levelCount == 1;
    if (shrunk) {
        // A shrunk container: its record's level count comes back from the per-level counts
        // (the leading levels holding nodes), and so do its tables and level count in memory.
        std::optional<OctreeLeafSaveData> record = readVoxelRecord(*file, m_voxelRecordOffset);
        if (!record) {
            logFailure(*this, L"clearPersistentDeleteFlags", L"to read the voxel record");
            return;
        }
        int levels = 0;
        while (levels < kMaxLevels &&
               record->interiorNodesPerLevel[levels] + record->leafNodesPerLevel[levels] != 0) {
            ++levels;
        }
        record->numLevels = std::max(levels, 1);
        if (!writeVoxelRecord(*file, m_voxelRecordOffset, *record)) {
            logFailure(*this, L"clearPersistentDeleteFlags", L"to write the voxel record");
            return;
        }
        const std::lock_guard<QBMutex> lock(m_pointLock);
        setFileRecord(*record, m_index, m_nodeDataOffset, m_pointDataOffset, m_voxelRecordOffset);
        m_loadedLevel = -1;
        m_drawnLevel = -1;
        std::vector<VoxelTerrestialPoint>().swap(m_terrestrialPoints);
        std::vector<std::uint16_t>().swap(m_sideBuffer);
        std::vector<VoxelLidarPoint>().swap(m_lidarPoints);
        std::vector<std::uint64_t>().swap(m_timeStamps);
        updateHeldPointCounts();
    } else {
        // The loaded points lose their filtered bits below, so they must all be there.
        loadWhole(*this, file);
    }
    ScanFileWriting::StoredRecordRun records;
    if (!records.read(*file, m_pointDataOffset, getPointsOfLevel(kWholeContainer)) || records.size() == 0) {
        return;
    }
    bool cleared = false;
    for (std::uint64_t i = 0; i < records.size(); ++i) {
        if (records.deleteFlag(i)) {
            records.setDeleteFlag(i, false);
            cleared = true;
        }
    }
    if (cleared && !records.write(*file)) {
        logFailure(*this, L"clearPersistentDeleteFlags", L"to write the point records");
        return;
    }
    // A shrunk container stays unloaded, so its next load starts at point 0 with every level.
    if (!shrunk) {
        const std::lock_guard<QBMutex> lock(m_pointLock);
        withPoints(*this, [](auto& points) {
            for (auto& point : points) {
                point.setFiltered(false);
            }
            return true;
        });
    }
    markPersistentDeletions(*this, false);
}

bool VoxelContainer::writeToDisk()
{
    // Order: the point lock, then the file lock, held to the end.
    const std::lock_guard<QBMutex> pointLock(m_pointLock);
    const std::lock_guard<QBMutex> fileLock(m_fileLock);
    std::vector<bool> deleted;
    bool anyDeleted = false;
    const DeletedRegionTest isDeleted(*this);
    withPoints(*this, [&](const auto& points) {
        deleted.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            deleted[i] = points[i].isFiltered() || isDeleted(points[i]);
            anyDeleted = anyDeleted || deleted[i];
        }
        return true;
    });
    if (deleted.empty() || m_owner == nullptr) {
        return false;
    }
    QBEngineState* state = m_owner->getWorld();
    const std::wstring& id = m_owner->getId();
    const std::wstring& path = m_owner->getFileName();
    if (state != nullptr) {
        state->closeFileStream(id);
    }
    bool written = false;
    {
        QBMemoryMapFile file{QBString(path)};
        if (file.createFileHandle(false)) {
            ScanFileWriting::StoredRecordRun records;
            if (deleted.size() <= getPointsOfLevel(kWholeContainer) &&
                records.read(file, m_pointDataOffset, deleted.size())) {
                for (std::size_t i = 0; i < deleted.size(); ++i) {
                    records.setDeleteFlag(i, deleted[i]);
                }
                written = records.write(file);
            }
            written = file.closeFileHandle() && written;
        }
    }
    if (state != nullptr) {
        state->openFileStream(id, path);
    }
    if (!written) {
        logFailure(*this, L"writeToDisk", L"to write the point records of " + path);
        return false;
    }
    // The file now holds deleted points: clearing must not pass this container by.
    if (anyDeleted) {
        markPersistentDeletions(*this, true);
    }
    return true;
}

bool VoxelContainer::generateVoxelTempFiles(QBMemoryMapFile* file, const std::wstring& name,
                                            const std::wstring& tempFolder, VoxelContainerStatus& status,
                                            OctreeIntermediateNode<BasicOctreeImportPoint>& result)
{
    status = VOXEL_CONTAINER_UNCHANGED;
    if (!m_hasPersistentDeletedPoints && regionIsUniform(*this) &&
        getInheritRegionIndex() != kDeletedRegion) {
        return true;
    }
    if (file == nullptr) {
        return false;
    }
    const int loaded = m_loadedLevel;
    const std::uint32_t alreadyLoaded = loaded < 0 ? 0 : getPointsOfLevel(loaded);
    loadWhole(*this, file);
    // The load applies the selection effect only while the world may be drawn.
    QBEngineState* state = m_owner != nullptr ? m_owner->getWorld() : nullptr;
    if (state != nullptr && !state->getCanDrawWorld()) {
        if (const ekPointSelectionManager* selection = state->getPointSelectionManager()) {
            const std::lock_guard<QBMutex> lock(m_pointLock);
            selection->refineSelectionEffectOnVoxelContainer(this, alreadyLoaded);
        }
    }

    // Which points stay, decided under the point lock.
    std::vector<std::uint32_t> kept;
    std::size_t loadedPoints = 0;
    {
        const std::lock_guard<QBMutex> lock(m_pointLock);
        const DeletedRegionTest isDeleted(*this);
        withPoints(*this, [&](const auto& points) {
            loadedPoints = points.size();
            for (std::uint32_t i = 0; i < points.size(); ++i) {
                if (!points[i].isFiltered() && !isDeleted(points[i])) {
                    kept.push_back(i);
                }
            }
            return true;
        });
    }
    if (loadedPoints == 0 || kept.size() == loadedPoints) {
        return true;
    }
    if (kept.empty()) {
        status = VOXEL_CONTAINER_REMOVED;
        return true;
    }
    status = VOXEL_CONTAINER_REBUILT;

    const std::vector<VoxelLeafNode> records = loadLODPointToPointList(kWholeContainer, file);
    const std::optional<std::vector<unsigned char>> ids =
        readPerPointEntries(*this, *file, CHUNK_SEGMENT_IDS, ScanFileLayout::kSegmentIdSize, records.size());
    const std::optional<std::vector<unsigned char>> stamps =
        readPerPointEntries(*this, *file, CHUNK_TIME_STAMPS, ScanFileLayout::kTimeStampSize, records.size());
    if (records.size() != loadedPoints || !ids || !stamps) {
        logFailure(*this, L"generateVoxelTempFiles", L"the stored points, segment ids and time stamps");
        return false;
    }
    std::vector<BasicOctreeImportPoint> points;
    std::vector<std::uint64_t> timeStamps;
    try {
        points.reserve(kept.size());
        if (!stamps->empty()) {
            timeStamps.reserve(kept.size());
        }
        for (std::uint32_t i : kept) {
            const std::uint16_t id =
                ids->empty() ? 0 : ScanBytes::getU16(ids->data() + ScanFileLayout::kSegmentIdSize * i);
            points.push_back(importPointOf(records[i], m_cellBox.getMin(), id));
            result.addPoint(points.back());
            if (!stamps->empty()) {
                timeStamps.push_back(ScanBytes::getU64(stamps->data() + ScanFileLayout::kTimeStampSize * i));
            }
        }
    } catch (const std::bad_alloc&) {
        logFailure(*this, L"generateVoxelTempFiles", L"memory for the kept points");
        return false;
    }
    result.cellBox = m_cellBox;
    result.name = name;

    VoxelOctreeCreator<BasicOctreeImportPoint> creator(&points, name, tempFolder, m_cellBox,
                                                       RebuildCancellation::current(), 0.001, 0.002);
    // The points keep their stored normals.
    creator.setKeepStoredNormals(true);
    if (!stamps->empty()) {
        creator.setTimeStamps(&timeStamps);
    }
    creator.shufflePoints();
    if (!creator.addPoints()) {
        return false;
    }
    creator.splitNodes();
    creator.mergeNodes();
    if (creator.getFailed() || !creator.buildLevels()) {
        return false;
    }
    // A temporary file that could not be written is caught where the rewrite copies it.
    creator.writeTempFiles(result);
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
