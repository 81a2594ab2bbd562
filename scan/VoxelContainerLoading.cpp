// The loads of a voxel container: the loader's incremental loads, the whole-prefix loads for
// previews, the loads from bytes the caller read, and the reads of stored records.
//
// Every level of detail is a prefix of the container's stored point list, so a load reads only
// the records it does not hold yet: records already .. total - 1 lie at point-data offset +
// already x 16 (their segment ids at segment-id offset + already x 2, their time stamps at
// time-stamp offset + already x 8). Everything a load reads is read before anything changes, so a
// failed read leaves the points, the side buffers and the levels as they were.

#include "scan/ScanFileLayout.h"
#include "scan/internal/LittleEndian.h"
#include "scan/internal/PointStoragePool.h"
#include "scan/internal/ScanReprojection.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr std::uint64_t kRecordSize = ScanFileLayout::kPointRecordSize;
constexpr std::uint64_t kSegmentIdSize = ScanFileLayout::kSegmentIdSize;
constexpr std::uint64_t kTimeStampSize = ScanFileLayout::kTimeStampSize;
// The display type that colours points by segment; while it is on, terrestrial containers are
// read whole at every load so every point gets its segment colour.
constexpr int kSegmentDisplayType = 5;
// The colour word of a stored record is the low 32 bits of its second word: bytes 8 (A) to 11 (R).
constexpr std::size_t kColourByte = 8;

bool levelAccepted(const wchar_t* method, int level)
{
    if (level >= 0 && level < VoxelContainer::kMaxLevels) {
        return true;
    }
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> VoxelContainer::") + method +
                                        L"(): expected a level of detail from 0 to 31, got " +
                                        std::to_wstring(level),
                                    true);
    return false;
}

QBEngineState* engineStateOf(const VoxelContainer& container)
{
    const VoxelTreeRunTime* scan = container.getOwner();
    return scan != nullptr ? scan->getWorld() : nullptr;
}

bool scanHasIntensity(const VoxelContainer& container)
{
    const VoxelTreeRunTime* scan = container.getOwner();
    return scan == nullptr || scan->hasIntensity();
}

// The active viewport colours by segment (display type 5) or shows segments. Without a viewport
// neither holds.
bool segmentsShown(const QBEngineState* state)
{
    const ekViewport* viewport = state != nullptr ? state->getActiveViewport() : nullptr;
    return viewport != nullptr &&
           (viewport->getPointCloudDisplayType() == kSegmentDisplayType || viewport->testGetShowSegment());
}

// The scan file a load reads: the caller's, or the scan's own file opened read-only for the call
// (closed when this goes). Null when the container's block lies past the end of its file, when
// the scan's file cannot be opened, or when it is no longer the file the scan opened (replaced or
// rewritten: the container's offsets would read another scan's bytes). A file the caller hands is
// used as it is; the loader's pass checks its file once, when it opens it.
class LoadSource {
public:
    LoadSource(const VoxelContainer& container, QBMemoryMapFile* given)
    {
        if (!container.isBlockWithinFile()) {
            return;
        }
        if (given != nullptr) {
            m_file = given;
            return;
        }
        const VoxelTreeRunTime* scan = container.getOwner();
        if (scan == nullptr || scan->getFileName().empty()) {
            return;
        }
        m_opened = std::make_unique<QBMemoryMapFile>(QBString(scan->getFileName()));
        if (m_opened->createFileHandleOnlyRead() && scan->isOpenedScanFile(*m_opened)) {
            m_file = m_opened.get();
        }
    }

    QBMemoryMapFile* get() const { return m_file; }

private:
    std::unique_ptr<QBMemoryMapFile> m_opened;
    QBMemoryMapFile* m_file = nullptr;
};

// Reads `count` items of `itemSize` bytes, from item `first` of the array at `base`, into `out`.
// The bytes are not zeroed first: either the read fills all of them or they are not used.
bool readBlock(QBMemoryMapFile& file, std::uint64_t base, std::uint64_t first, std::uint64_t count,
               std::uint64_t itemSize, std::unique_ptr<unsigned char[]>& out)
{
    // first and count are 32-bit counts and items at most 16 bytes: the products fit 64 bits.
    const std::uint64_t skip = first * itemSize;
    const std::uint64_t size = count * itemSize;
    if (base > UINT64_MAX - skip) {
        return false;
    }
    try {
        out = std::make_unique_for_overwrite<unsigned char[]>(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ScanFileLayout::readFileBytes(file, base + skip, out.get(), size);
}

VoxelLeafNode storedRecord(const unsigned char* records, std::uint64_t index)
{
    return VoxelLeafNode::deserialize(records + index * kRecordSize);
}

// The segment colours R << 24 | G << 16 | B << 8 | 255 of the default region colours, entry
// ((id + 1) x 3) mod 255 for segment id `id`: the index is taken on the integer id, so ids 85
// apart share a colour.
constexpr std::size_t kSegmentPaletteSize = 255;

const std::array<std::uint32_t, kSegmentPaletteSize>& segmentPalette()
{
    static const std::array<std::uint32_t, kSegmentPaletteSize> palette = [] {
        std::array<std::uint32_t, kSegmentPaletteSize> colours = {};
        for (std::size_t entry = 0; entry < colours.size(); ++entry) {
            const QBVector3T<float> c =
                PointRegionManager::getDefaultRegionColorForIndex(static_cast<int>(entry));
            colours[entry] = static_cast<std::uint32_t>(c.x) << 24 | static_cast<std::uint32_t>(c.y) << 16 |
                             static_cast<std::uint32_t>(c.z) << 8 | 255u;
        }
        return colours;
    }();
    return palette;
}

std::uint32_t segmentColour(std::uint16_t segmentId)
{
    return segmentPalette()[((static_cast<std::uint32_t>(segmentId) + 1u) * 3u) % kSegmentPaletteSize];
}

// Replaces the colour word of each read record by its segment's colour, before conversion.
void colourBySegment(unsigned char* records, const unsigned char* segmentIds, std::uint32_t count)
{
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint16_t id = ScanBytes::getU16(segmentIds + j * kSegmentIdSize);
        ScanBytes::putU32(records + j * kRecordSize + kColourByte, segmentColour(id));
    }
}

// The re-projected offsets of the lidar records, worked out before the point lock is taken (the
// transformation is the costly part of a lidar load, and drawing should not wait for it). Each
// position p = cell minimum + 0.001 x stored offset goes through the scan's chain; the offset is
// (p - cell minimum) x 1000, rounded to float. A record whose position fails keeps its stored
// offsets, as exact floats.
struct LidarOffsets {
    std::vector<QBVector3T<float>> offsets;
    std::uint32_t failures = 0;
};

bool reprojectLidarOffsets(const ScanReprojection& chain, const QBVector3T<double>& cellMinimum,
                           const unsigned char* records, std::uint32_t count, LidarOffsets& out)
{
    try {
        out.offsets.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::uint32_t j = 0; j < count; ++j) {
        const VoxelLeafNode stored = storedRecord(records, j);
        QBVector3T<double> p = stored.getPositionInCell(cellMinimum);
        if (chain.reprojectInScanFrame(p)) {
            out.offsets[j] = QBVector3T<float>(static_cast<float>((p.x - cellMinimum.x) * 1000.0),
                                               static_cast<float>((p.y - cellMinimum.y) * 1000.0),
                                               static_cast<float>((p.z - cellMinimum.z) * 1000.0));
        } else {
            out.offsets[j] = stored.getOffsetFromBoundingBox();
            ++out.failures;
        }
    }
    return true;
}

void reportReprojectionFailures(const VoxelContainer& container, const wchar_t* method,
                                const LidarOffsets& offsets)
{
    VoxelTreeRunTime* scan = container.getOwner();
    if (offsets.failures == 0 || scan == nullptr || !scan->takeReprojectionFailureReport()) {
        return;
    }
    QBLog::getLogFile()->addMessage(std::wstring(L"Warning --> VoxelContainer::") + method + L"(): " +
                                        std::to_wstring(offsets.failures) + L" of " +
                                        std::to_wstring(offsets.offsets.size()) + L" points of container " +
                                        std::to_wstring(container.getIndex()) +
                                        L" could not be re-projected and keep their stored positions",
                                    true);
}

// Resizes the buffer, or leaves it as it was when memory runs out.
template <typename T>
bool resizeBuffer(std::vector<T>& buffer, std::size_t size)
{
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The project's pool of emptied point storage, which the incremental loads take from; null for a
// container outside a project.
PointStoragePool* poolOf(const VoxelContainer& container)
{
    const QBEngineState* state = engineStateOf(container);
    const PointCloudProject* project = state != nullptr ? state->getPointCloudProject() : nullptr;
    return project != nullptr ? project->getPointStoragePool() : nullptr;
}

// Room for `total` elements in the buffer, its elements kept: when its capacity falls short, a
// buffer of at least `total` from the pool (or reserved exactly) takes them over and the old
// storage goes to the pool. False, changing nothing, when memory runs out. Nothing is zeroed: the
// load writes every new element once.
template <typename T>
bool makeRoom(std::vector<T>& buffer, std::size_t total, PointStoragePool* pool)
{
    if (buffer.capacity() >= total) {
        return true;
    }
    std::vector<T> larger = pool != nullptr ? pool->take<T>(total) : std::vector<T>();
    try {
        larger.reserve(total);
    } catch (const std::bad_alloc&) {
        return false;
    }
    larger.assign(buffer.begin(), buffer.end());
    larger.swap(buffer);
    if (pool != nullptr) {
        pool->give(std::move(larger));
    }
    return true;
}

// The elements make(j), make(j + 1), ... as a forward range, so that a buffer appends n made
// elements with one insert: one capacity check and a loop that constructs each element in place
// once, where push_back would read and write the buffer's end for every element. Each element is
// made exactly once, when the insert reads it.
template <typename Make>
class MadeElements {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::invoke_result_t<Make&, std::size_t>;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = value_type;

    MadeElements(Make* make, std::size_t j) : m_make(make), m_j(j) {}
    value_type operator*() const { return (*m_make)(m_j); }
    MadeElements& operator++()
    {
        ++m_j;
        return *this;
    }
    MadeElements operator++(int)
    {
        MadeElements before = *this;
        ++m_j;
        return before;
    }
    bool operator==(const MadeElements& other) const { return m_j == other.m_j; }

private:
    Make* m_make;
    std::size_t m_j;
};

// The buffer made `total` long from element `first` on: the elements it already holds there are
// rewritten with update(element, j), the rest appended as make(j), j counting from 0 at `first`.
// The buffer holds at least `first` elements and has room for `total`; a longer one is cut to
// `total`.
template <typename T, typename Update, typename Make>
void writeFrom(std::vector<T>& buffer, std::size_t first, std::size_t total, Update update, Make make)
{
    if (buffer.size() > total) {
        buffer.resize(total);
    }
    const std::size_t held = buffer.size();
    for (std::size_t i = first; i < held; ++i) {
        update(buffer[i], i - first);
    }
    buffer.insert(buffer.end(), MadeElements<Make>(&make, held - first),
                  MadeElements<Make>(&make, total - first));
}

// The delete bit of a stored record marks the container and its scan for good.
void noteDeletedPoints(VoxelContainer& container)
{
    container.setHasPeristentDeletedPts(true);
    if (VoxelTreeRunTime* scan = container.getOwner()) {
        scan->setHasPeristentDeletedPts(true);
    }
}

enum class ClipRule {
    // The clip effect runs unless the project ignores clipping (the loader's loads).
    HonourIgnoreClip,
    // The clip effect runs whatever the ignore-clip setting (the load from raw data).
    Always,
};

// The selection effect, then the clip effect, on the points from `first` on; the caller holds the
// point lock (or keeps other threads away), so the clip manager takes none. Neither runs for a
// lightweight project or while the world may not be drawn.
void applyLoadEffects(VoxelContainer& container, std::uint32_t first, ClipRule rule)
{
    QBEngineState* state = engineStateOf(container);
    if (state == nullptr) {
        return;
    }
    const PointCloudProject* project = state->getPointCloudProject();
    if ((project != nullptr && project->getLightWeight()) || !state->getCanDrawWorld()) {
        return;
    }
    ekPointSelectionManager* selection = state->getPointSelectionManager();
    if (selection == nullptr) {
        return;
    }
    selection->refineSelectionEffectOnVoxelContainer(&container, first);
    if (rule == ClipRule::HonourIgnoreClip && project != nullptr && project->getIgnoreClip()) {
        return;
    }
    if (const PointClipManager* clip = selection->getPointClipManager()) {
        clip->applyClipNodeListEffect(&container, false, first);
    }
}

// An incremental load appends to the prefix it found loaded. When the host's thread empties or
// replaces the buffers (freeAllCache, clearCache) between the load's read and its point lock, the
// loaded level has changed and the points before `already` are gone: appending there would leave
// zero-filled points. The load then reads its batch again from the new loaded level, and drops it
// when that keeps happening.
constexpr int kLoadAttempts = 2;

bool prefixLost(const VoxelContainer& container, int loadedAtRead, std::uint32_t already)
{
    return already > 0 && container.getLoadedLevel() != loadedAtRead;
}

std::unique_lock<QBMutex> lockIf(QBMutex& mutex, bool lock)
{
    return lock ? std::unique_lock<QBMutex>(mutex) : std::unique_lock<QBMutex>(mutex, std::defer_lock);
}

} // namespace

void VoxelContainer::loadTerrestialLODInternal(int level, QBMemoryMapFile* file, bool lock)
{
    if (!levelAccepted(L"loadTerrestialLODInternal", level)) {
        return;
    }
    const std::uint32_t total = getPointsOfLevel(level);
    if (total < 1) {
        return;
    }
    // One look at the viewport: the read and the colouring below follow the same answer.
    const bool fullReload = segmentsShown(engineStateOf(*this));
    const bool hasSegmentIds = m_segmentIdOffset != 0;
    const bool hasIntensity = scanHasIntensity(*this);
    PointStoragePool* pool = poolOf(*this);
    std::optional<LoadSource> source;
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
        const int loaded = m_loadedLevel;
        const std::uint32_t already = fullReload || loaded < 1 ? 0 : getPointsOfLevel(loaded);
        m_firstNewPoint = already;
        if (total <= already) {
            return;
        }
        const std::uint32_t missing = total - already;
        if (!source) {
            source.emplace(*this, file);
        }
        if (source->get() == nullptr) {
            return;
        }

        std::unique_ptr<unsigned char[]> records;
        std::unique_ptr<unsigned char[]> segmentIds;
        {
            const std::unique_lock<QBMutex> fileLock = lockIf(m_fileLock, lock);
            if (!readBlock(*source->get(), m_pointDataOffset, already, missing, kRecordSize, records)) {
                return;
            }
            if (hasSegmentIds &&
                !readBlock(*source->get(), m_segmentIdOffset, already, missing, kSegmentIdSize, segmentIds)) {
                return;
            }
        }
        if (fullReload && hasSegmentIds) {
            colourBySegment(records.get(), segmentIds.get(), missing);
        }

        const std::unique_lock<QBMutex> pointLock = lockIf(m_pointLock, lock);
        if (prefixLost(*this, loaded, already) || m_terrestrialPoints.size() < already ||
            m_sideBuffer.size() < already) {
            continue;
        }
        // Both buffers get their room before either changes.
        if (!makeRoom(m_terrestrialPoints, total, pool) || !makeRoom(m_sideBuffer, total, pool)) {
            return;
        }
        bool anyDeleted = false;
        const unsigned char* stored = records.get();
        // Points still held past `already` (a level 0 or a segment display read again) keep their
        // layer, selection and clip bits; new ones are made whole from the stored words.
        writeFrom(
            m_terrestrialPoints, already, total,
            [&](VoxelTerrestialPoint& point, std::size_t j) {
                anyDeleted |= point.setFromStoredRecord(storedRecord(stored, j), hasIntensity);
            },
            [&](std::size_t j) {
                const unsigned char* record = stored + j * kRecordSize;
                const VoxelTerrestialPoint point = VoxelTerrestialPoint::fromStoredWords(
                    ScanBytes::getU64(record), ScanBytes::getU64(record + 8), hasIntensity);
                anyDeleted |= point.isFiltered();
                return point;
            });
        const auto segmentId = [&](std::size_t j) {
            return hasSegmentIds ? ScanBytes::getU16(segmentIds.get() + j * kSegmentIdSize) : kNoSegmentId;
        };
        writeFrom(
            m_sideBuffer, already, total, [&](std::uint16_t& entry, std::size_t j) { entry = segmentId(j); },
            segmentId);
        updateHeldPointCounts();
        if (anyDeleted) {
            noteDeletedPoints(*this);
        }
        m_loadedLevel = level;
        m_drawnLevel = level;
        applyLoadEffects(*this, already, ClipRule::HonourIgnoreClip);
        return;
    }
}

void VoxelContainer::loadLidarLODInternal(int level, QBMemoryMapFile* file, bool lock)
{
    if (!levelAccepted(L"loadLidarLODInternal", level)) {
        return;
    }
    const std::uint32_t total = getPointsOfLevel(level);
    if (total < 1) {
        return;
    }
    const bool hasTimeStamps = m_timeStampOffset != 0;
    const bool hasIntensity = scanHasIntensity(*this);
    PointStoragePool* pool = poolOf(*this);
    std::optional<LoadSource> source;
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
        const int loaded = m_loadedLevel;
        const std::uint32_t already = loaded < 1 ? 0 : getPointsOfLevel(loaded);
        m_firstNewPoint = already;
        if (total <= already) {
            return;
        }
        const std::uint32_t missing = total - already;
        if (!source) {
            source.emplace(*this, file);
        }
        if (source->get() == nullptr) {
            return;
        }

        std::unique_ptr<unsigned char[]> records;
        std::unique_ptr<unsigned char[]> timeStamps;
        {
            const std::unique_lock<QBMutex> fileLock = lockIf(m_fileLock, lock);
            if (!readBlock(*source->get(), m_pointDataOffset, already, missing, kRecordSize, records)) {
                return;
            }
            if (hasTimeStamps &&
                !readBlock(*source->get(), m_timeStampOffset, already, missing, kTimeStampSize, timeStamps)) {
                return;
            }
        }
        const ScanReprojection chain(m_owner);
        LidarOffsets reprojected;
        if (chain.active()) {
            if (!reprojectLidarOffsets(chain, m_cellBox.getMin(), records.get(), missing, reprojected)) {
                return;
            }
            reportReprojectionFailures(*this, L"loadLidarLODInternal", reprojected);
        }

        const std::unique_lock<QBMutex> pointLock = lockIf(m_pointLock, lock);
        if (prefixLost(*this, loaded, already) || m_lidarPoints.size() < already ||
            (hasTimeStamps && m_timeStamps.size() < already)) {
            continue;
        }
        // Both buffers get their room before either changes.
        if (!makeRoom(m_lidarPoints, total, pool) ||
            (hasTimeStamps && !makeRoom(m_timeStamps, total, pool))) {
            return;
        }
        bool anyDeleted = false;
        const unsigned char* stored = records.get();
        const bool reproject = chain.active();
        writeFrom(
            m_lidarPoints, already, total,
            [&](VoxelLidarPoint& point, std::size_t j) {
                anyDeleted |= point.setFromStoredRecord(storedRecord(stored, j), hasIntensity);
                if (reproject) {
                    point.setWorldCoord(reprojected.offsets[j]);
                }
            },
            [&](std::size_t j) {
                const unsigned char* record = stored + j * kRecordSize;
                VoxelLidarPoint point = VoxelLidarPoint::fromStoredWords(
                    ScanBytes::getU64(record), ScanBytes::getU64(record + 8), hasIntensity);
                if (reproject) {
                    point.setWorldCoord(reprojected.offsets[j]);
                }
                anyDeleted |= point.isFiltered();
                return point;
            });
        if (hasTimeStamps) {
            const auto stamp = [&](std::size_t j) {
                return ScanBytes::getU64(timeStamps.get() + j * kTimeStampSize);
            };
            writeFrom(
                m_timeStamps, already, total, [&](std::uint64_t& entry, std::size_t j) { entry = stamp(j); },
                stamp);
        }
        updateHeldPointCounts();
        if (anyDeleted) {
            noteDeletedPoints(*this);
        }
        m_loadedLevel = level;
        m_drawnLevel = level;
        applyLoadEffects(*this, already, ClipRule::HonourIgnoreClip);
        return;
    }
}

void VoxelContainer::loadTerrestialLODInternalNoSelection(int level, QBMemoryMapFile* file)
{
    if (!levelAccepted(L"loadTerrestialLODInternalNoSelection", level)) {
        return;
    }
    const std::uint32_t total = getPointsOfLevel(level);
    const LoadSource source(*this, file);
    std::unique_ptr<unsigned char[]> records;
    if (source.get() == nullptr ||
        !readBlock(*source.get(), m_pointDataOffset, 0, total, kRecordSize, records) ||
        !resizeBuffer(m_terrestrialPoints, total)) {
        return;
    }
    updateHeldPointCounts();
    for (std::uint32_t i = 0; i < total; ++i) {
        const VoxelLeafNode stored = storedRecord(records.get(), i);
        VoxelTerrestialPoint& point = m_terrestrialPoints[i];
        point.setWorldCoord(stored.getOffsetX(), stored.getOffsetY(), stored.getOffsetZ());
        point.setNormalIndex(stored.getNormal());
        point.setColor(static_cast<std::uint32_t>(stored.getSecondWord() & VoxelLeafNode::kColourBits));
    }
    m_loadedLevel = level;
}

void VoxelContainer::loadLidarLODInternalNoSelection(int level, QBMemoryMapFile* file)
{
    if (!levelAccepted(L"loadLidarLODInternalNoSelection", level)) {
        return;
    }
    const std::uint32_t total = getPointsOfLevel(level);
    const LoadSource source(*this, file);
    std::unique_ptr<unsigned char[]> records;
    if (source.get() == nullptr ||
        !readBlock(*source.get(), m_pointDataOffset, 0, total, kRecordSize, records) ||
        !resizeBuffer(m_lidarPoints, total)) {
        return;
    }
    updateHeldPointCounts();
    for (std::uint32_t i = 0; i < total; ++i) {
        const VoxelLeafNode stored = storedRecord(records.get(), i);
        VoxelLidarPoint& point = m_lidarPoints[i];
        point.setWorldCoord(stored.getOffsetFromBoundingBox());
        point.setRGBA(stored.getRGBA());
        point.setNormalIndex(stored.getNormal());
        point.setLidarClassification(stored.getLidarClassification());
    }
    m_loadedLevel = level;
}

void VoxelContainer::getLODInternalLoadInfo(int level, std::uint64_t& offset, int& size) const
{
    offset = 0;
    size = 0;
    if (!levelAccepted(L"getLODInternalLoadInfo", level) || !isBlockWithinFile()) {
        return;
    }
    const std::uint32_t total = getPointsOfLevel(level);
    const int loaded = m_loadedLevel;
    const std::uint32_t already = loaded < 0 ? 0 : getPointsOfLevel(loaded);
    if (total <= already) {
        return;
    }
    const std::uint64_t bytes = (total - already) * kRecordSize;
    const std::uint64_t skip = already * kRecordSize;
    if (bytes > static_cast<std::uint64_t>(INT_MAX) || m_pointDataOffset > UINT64_MAX - skip) {
        QBLog::getLogFile()->addMessage(
            L"Error --> VoxelContainer::getLODInternalLoadInfo(): expected a block that fits an int, got " +
                std::to_wstring(bytes) + L" bytes",
            true);
        return;
    }
    offset = m_pointDataOffset + skip;
    size = static_cast<int>(bytes);
}

void VoxelContainer::loadLODInternalFromRawData(int level, void* data, int size)
{
    if (!levelAccepted(L"loadLODInternalFromRawData", level)) {
        return;
    }
    const std::uint32_t total = getPointsOfLevel(level);
    const int loaded = m_loadedLevel;
    const std::uint32_t already = loaded < 0 ? 0 : getPointsOfLevel(loaded);
    // Raw data of any other size is ignored without a message.
    if (data == nullptr || total <= already || size < 0 ||
        static_cast<std::uint64_t>(size) != (total - already) * kRecordSize) {
        return;
    }
    const std::uint32_t missing = total - already;
    const auto* records = static_cast<const unsigned char*>(data);
    const bool hasIntensity = scanHasIntensity(*this);
    bool anyDeleted = false;

    if (m_owner != nullptr && m_owner->isLidarData()) {
        const ScanReprojection chain(m_owner);
        LidarOffsets reprojected;
        if (chain.active()) {
            if (!reprojectLidarOffsets(chain, m_cellBox.getMin(), records, missing, reprojected)) {
                return;
            }
            reportReprojectionFailures(*this, L"loadLODInternalFromRawData", reprojected);
        }
        if (!resizeBuffer(m_lidarPoints, total)) {
            return;
        }
        updateHeldPointCounts();
        for (std::uint32_t j = 0; j < missing; ++j) {
            VoxelLidarPoint& point = m_lidarPoints[already + j];
            anyDeleted |= point.setFromStoredRecord(storedRecord(records, j), hasIntensity);
            if (chain.active()) {
                point.setWorldCoord(reprojected.offsets[j]);
            }
        }
    } else {
        if (!resizeBuffer(m_terrestrialPoints, total)) {
            return;
        }
        updateHeldPointCounts();
        for (std::uint32_t j = 0; j < missing; ++j) {
            anyDeleted |=
                m_terrestrialPoints[already + j].setFromStoredRecord(storedRecord(records, j), hasIntensity);
        }
    }
    if (anyDeleted) {
        noteDeletedPoints(*this);
    }
    m_loadedLevel = level;
    m_drawnLevel = level;
    applyLoadEffects(*this, already, ClipRule::Always);
}

std::vector<VoxelLeafNode> VoxelContainer::loadLODPointToPointList(int level, QBMemoryMapFile* file) const
{
    std::vector<VoxelLeafNode> records;
    if (!levelAccepted(L"loadLODPointToPointList", level)) {
        return records;
    }
    const std::uint32_t count = getPointsOfLevel(level);
    if (count == 0) {
        return records;
    }
    const LoadSource source(*this, file);
    std::unique_ptr<unsigned char[]> block;
    if (source.get() == nullptr ||
        !readBlock(*source.get(), m_pointDataOffset, 0, count, kRecordSize, block)) {
        return records;
    }
    try {
        records.resize(count);
    } catch (const std::bad_alloc&) {
        return records;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        records[i] = storedRecord(block.get(), i);
    }
    return records;
}

void VoxelContainer::loadRawPoints(int count, QBMemoryMapFile* file, std::vector<VoxelLeafNode>& out) const
{
    if (count <= 0 || static_cast<std::uint32_t>(count) > getPointsOfLevel(m_levelCount - 1)) {
        return;
    }
    const auto wanted = static_cast<std::uint32_t>(count);
    const LoadSource source(*this, file);
    std::unique_ptr<unsigned char[]> block;
    if (source.get() == nullptr ||
        !readBlock(*source.get(), m_pointDataOffset, 0, wanted, kRecordSize, block)) {
        out.clear();
        return;
    }
    try {
        out.resize(wanted);
    } catch (const std::bad_alloc&) {
        out.clear();
        return;
    }
    for (std::uint32_t i = 0; i < wanted; ++i) {
        out[i] = storedRecord(block.get(), i);
    }
}

void VoxelContainer::updateLayerEffectWhenRefinePoints(unsigned long long first)
{
    QBEngineState* state = engineStateOf(*this);
    if (state == nullptr || !state->getCanDrawWorld()) {
        return;
    }
    if (const ekPointSelectionManager* selection = state->getPointSelectionManager()) {
        selection->refineSelectionEffectOnVoxelContainer(this, first);
    }
}

void VoxelContainer::updateClipEffectWhenRefinePoints(unsigned long long first)
{
    QBEngineState* state = engineStateOf(*this);
    if (state == nullptr || !state->getCanDrawWorld()) {
        return;
    }
    const ekPointSelectionManager* selection = state->getPointSelectionManager();
    if (const PointClipManager* clip = selection != nullptr ? selection->getPointClipManager() : nullptr) {
        clip->applyClipNodeListEffect(this, false, first);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
