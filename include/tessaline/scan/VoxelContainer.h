#pragma once

// One leaf voxel of a scan's top octree: a cube of space (its cell box) whose points the scan file
// stores as a list in which every level of detail is a prefix. The scan makes one container per
// voxel-table record when it parses the file and owns them. A container knows where its data lies
// in the file, how many points each level of detail holds and which prefix is loaded, loads
// further prefixes on request (a finer level only appends), keeps the loaded points as packed
// records for drawing, selection, clipping, picking and point output, and carries the flags those
// operations keep (view bits, clip flags, region and temporary-selection flags).
//
// Threads and locks. The loader thread calls the incremental loads with lock = true while the
// host's threads draw (try-lock of the point lock), select, clip and pick (point lock); see the
// lock accessors for what each mutex guards and their order. The flags word, the clip flags, the
// loaded and drawn levels, the first new point and the last-visible time are atomics, since the
// loader thread and the host's threads read and write them without a common lock. The other
// fields are written at parse time, by the scan's updateAll or by the project's culling, all on
// the host's thread while the loader is idle or not touching them.
//
// Loads read the scan file through the given file (open read-only) or, when given none, through
// the scan's file opened read-only for the call. Every size is computed in 64 bits and read in
// pieces the file class can take; a load whose file cannot be opened or read changes no point,
// buffer or level.

#include <tessaline/Export.h>
#include <tessaline/scan/ClipFlag.h>
#include <tessaline/scan/VoxelContainerStatus.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>
#include <utility/QBMutex.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {

class BasicOctreeImportPoint;
class OctreeLeafSaveData;
class VoxelTreeRunTime;
template <typename PointT>
class OctreeIntermediateNode;

// One neighbour of a container, as the project's neighbour search records it.
struct NeighbourInformation {
    std::int32_t scanIndex = 0;
    std::int32_t containerIndex = 0;
    // Squared distance between the centres of the two cell boxes.
    float distanceSquared = 0.0f;
};
static_assert(sizeof(NeighbourInformation) == 12);

class TESSALINE_ENGINE_API VoxelContainer {
public:
    static constexpr int kMaxLevels = 32;
    // The side-buffer entry of a point of a scan without segment ids.
    static constexpr std::uint16_t kNoSegmentId = 65535;
    // Flags-word bits (the same layout as the scan's region word).
    static constexpr std::uint16_t kTempSelectionValidBit = 1u << 0;
    static constexpr std::uint16_t kInTempSelectionBit = 1u << 1;
    static constexpr std::uint16_t kRegionValidBit = 1u << 2;
    static constexpr std::uint16_t kRegionShift = 3;
    static constexpr std::uint16_t kRegionMask = 0x7Fu << kRegionShift;
    // Both valid bits set, region 0, not in the temporary selection.
    static constexpr std::uint16_t kInitialFlagsWord = kTempSelectionValidBit | kRegionValidBit;

    // Nothing loaded (loaded level -1, drawn level 0), every count, offset and box empty or zero,
    // clip flags 1, flags word 5, two new mutexes.
    explicit VoxelContainer(VoxelTreeRunTime* owner);
    ~VoxelContainer();
    VoxelContainer(const VoxelContainer&) = delete;
    VoxelContainer& operator=(const VoxelContainer&) = delete;

    // The scan that made the container and owns it.
    VoxelTreeRunTime* getOwner() const { return m_owner; }

    // Parse time: the container's record from the voxel table and where its data lies. The level
    // count, point count, both boxes and the per-level counts come from the record (from its
    // level count on: no node words, and the point count of its finest level); the offsets are
    // absolute file offsets derived by the scan. The record must have passed the scan file's
    // voxel-record checks.
    void setFileRecord(const OctreeLeafSaveData& record, int index, std::uint64_t nodeDataOffset,
                       std::uint64_t pointDataOffset, std::uint64_t voxelRecordOffset);
    // False for a container whose block runs past the end of a file cut short (found at opening):
    // its loads read nothing, and a pass does not count it as falling short.
    bool isBlockWithinFile() const { return m_blockWithinFile; }
    void setBlockWithinFile(bool within) { m_blockWithinFile = within; }
    // 0: the scan has no segment ids / no time stamps.
    void setSegmentIdOffset(std::uint64_t offset) { m_segmentIdOffset = offset; }
    void setTimeStampOffset(std::uint64_t offset) { m_timeStampOffset = offset; }

    int getLoadedLevel() const { return m_loadedLevel; }
    void setLoadedLevel(int level) { m_loadedLevel = level; }
    // The level drawing uses (with the level count, the smaller of the two).
    int getDrawnLevel() const { return m_drawnLevel; }
    void setDrawnLevel(int level) { m_drawnLevel = level; }
    int getLevelCount() const { return m_levelCount; }
    // Points of the finest level.
    int getPointCount() const { return m_pointCount; }
    std::uint64_t getNodeDataOffset() const { return m_nodeDataOffset; }
    std::uint64_t getPointDataOffset() const { return m_pointDataOffset; }
    std::uint64_t getVoxelRecordOffset() const { return m_voxelRecordOffset; }
    std::uint64_t getSegmentIdOffset() const { return m_segmentIdOffset; }
    std::uint64_t getTimeStampOffset() const { return m_timeStampOffset; }
    // Node words stored on a level (0 outside 0 .. 31).
    std::uint32_t getNodesOnLevel(int level) const;
    // count(level): the length of the prefix that level of detail draws. 0 for a negative level;
    // levels above 31 count as 31, whose entry repeats the finest level's. Inline: culling asks it
    // for every record of every visible container each frame.
    std::uint32_t getPointsOfLevel(int level) const
    {
        if (level < 0) {
            return 0;
        }
        return m_pointsPerLevel[level < kMaxLevels ? level : kMaxLevels - 1];
    }
    // The record index in the voxel table: the position in the scan's file-order list.
    int getIndex() const { return m_index; }

    // View bits: one per view index 0 .. 31 (v & 31).
    void setView(int view) { m_viewBits |= 1u << (view & 31); }
    void clearView(int view) { m_viewBits &= ~(1u << (view & 31)); }
    int hasView(int view) const { return static_cast<int>((m_viewBits >> (view & 31)) & 1u); }
    std::uint32_t getViewBits() const { return m_viewBits; }
    // All view bits cleared, working-set index -1.
    void clearAllViewId();
    int getWorkingSetIndex() const { return m_workingSetIndex; }
    void setWorkingSetIndex(int index) { m_workingSetIndex = index; }
    std::vector<NeighbourInformation>& getNeighbours() { return m_neighbours; }
    const std::vector<NeighbourInformation>& getNeighbours() const { return m_neighbours; }
    // Milliseconds since the epoch; eviction frees the least recently visible first.
    // Relaxed: eviction reads a snapshot of the times and orders by them alone, so no other memory
    // need be ordered with a stamp (a sequentially consistent store is a full fence, paid for every
    // visible container each frame).
    double getLastVisibleTime() const { return m_lastVisibleTime.load(std::memory_order_relaxed); }
    void setLastVisibleTime(double milliseconds)
    {
        m_lastVisibleTime.store(milliseconds, std::memory_order_relaxed);
    }

    // Geometry. The cell box is the voxel's cube in scan coordinates (point offsets count from its
    // minimum corner); the points box bounds the stored points. The transformed members are the
    // scan's updateAll's: the cell box under the scan's transform, its centre and its x extent.
    const QBBox& getSVOBound() const { return m_cellBox; }
    const QBBox& getPointsBound() const { return m_pointsBox; }
    // The squared lengths of the two boxes' diagonals, kept from the file record so that the
    // frame's culling reads two numbers instead of both boxes: 0 for an empty cell box, and -1 for
    // an empty points box (a box of one point has the diagonal 0). A box is empty when its minimum
    // exceeds its maximum on some axis or a coordinate is not a number.
    double getSVOBoundDiagonalSquared() const { return m_cellDiagonalSquared; }
    double getPointsBoundDiagonalSquared() const { return m_pointsDiagonalSquared; }
    void setTransformedSVOBound(const QBBox& box) { m_transformedCellBox = box; }
    const QBBox& getTransformedSVOBound() const { return m_transformedCellBox; }
    // The transformed cell box carried into the scan's target coordinate system: for a lidar scan
    // with a valid coordinate transformation, taken to the world frame (globalToWorld), through
    // QBSpatialReference::transformBounds and back (worldToGlobal); otherwise, or when the
    // transformation fails, the transformed cell box itself.
    QBBox getCorventTransformedSVOBound() const;
    void setTransformedCenter(const QBVector3T<double>& centre) { m_transformedCentre = centre; }
    // The stored centre, re-projected the same way point by point while the scan (of any kind) has
    // a valid coordinate transformation; the stored centre when it fails.
    QBVector3T<double> getTransformedCenter() const;
    void setTransformedNodeRadius(double radius) { m_transformedNodeRadius = radius; }
    double getTransformedNodeRadius() const { return m_transformedNodeRadius; }
    // (cell max x - min x) / 2^(level count - 1): the edge of a finest octree cell.
    double getFinestBoundLength() const;

    // Point buffers; guarded by the point lock. Level d of detail is the first
    // getPointsOfLevel(d) records.
    std::vector<VoxelTerrestialPoint>& getTerrestialPoints() { return m_terrestrialPoints; }
    const std::vector<VoxelTerrestialPoint>& getTerrestialPoints() const { return m_terrestrialPoints; }
    // One segment id per terrestrial point, kNoSegmentId when the scan has none.
    std::vector<std::uint16_t>& getSideBuffer() { return m_sideBuffer; }
    const std::vector<std::uint16_t>& getSideBuffer() const { return m_sideBuffer; }
    std::vector<VoxelLidarPoint>& getLidarPoints() { return m_lidarPoints; }
    const std::vector<VoxelLidarPoint>& getLidarPoints() const { return m_lidarPoints; }
    // One per lidar point when the scan has time stamps.
    std::vector<std::uint64_t>& getTimeStamps() { return m_timeStamps; }
    const std::vector<std::uint64_t>& getTimeStamps() const { return m_timeStamps; }
    // The points held before the last load began: where the selection and clip effects start.
    // Every incremental load of a level holding points writes it first, also one that then finds
    // nothing missing or fails.
    std::uint32_t getFirstNewPoint() const { return m_firstNewPoint; }
    void setFirstNewPoint(std::uint32_t first) { m_firstNewPoint = first; }
    // Bytes of the points held: 12 per terrestrial and 20 per lidar point (not the capacity),
    // from the held counts below, so any thread may ask without the point lock.
    std::uint64_t getAllocatedMemory() const;
    // The lengths of the terrestrial and the lidar buffer as of their last change. They are kept
    // in atomics so that the loader thread (the memory total, eviction) and the host's thread
    // (the hand-over lists) never read a vector that the other thread is resizing. Whoever
    // changes a buffer's length calls updateHeldPointCounts afterwards, under the point lock (or
    // with other threads kept away): the loads, the scan's clearCache and the project's eviction
    // do.
    std::uint64_t getHeldTerrestrialPointCount() const { return m_heldTerrestrialPoints; }
    std::uint64_t getHeldLidarPointCount() const { return m_heldLidarPoints; }
    // The bytes the container's point storage holds, as of the buffers' last change, which is
    // what evicting it counts as freed and what the project's memory budget counts for it: the
    // reserved lidar points x 20, time stamps x 8, terrestrial points x 12 and side-buffer entries
    // x 2. Kept with the held counts, so eviction and the budget need no point lock.
    std::uint64_t getEvictionBytes() const { return m_evictionBytes; }
    void updateHeldPointCounts();

    // Loading. `level` is a level of detail from 0 to 31; any other is refused with a log line
    // and changes nothing. count(d) is getPointsOfLevel(d).
    //
    // Incremental loads, the loader's: total := count(level), nothing when it is 0. already :=
    // count(loaded level) when the loaded level is at least 1, else 0 (a loaded level 0 is read
    // again); the terrestrial load uses 0 as well while the active viewport shows segments
    // (display type 5 or its show-segment flag), and then colours each point by its segment id
    // from the default region colours. The first new point := already; the records already ..
    // total - 1 (and their segment ids, or lidar time stamps, when the scan has them) are read
    // under the file lock, which is released; then, under the point lock, the buffers are resized
    // to total, the new records converted (terrestrial: the intensity rule and the delete bit to
    // the filtered bit, side buffer := segment id or kNoSegmentId; lidar: the same rules,
    // re-projected through the scan's coordinate transformation when it has a valid one), both
    // has-persistent-deleted flags set when a record carried the delete bit, the loaded and drawn
    // levels set, and the selection and clip effects run from `already` (unless the project is
    // lightweight or the engine state does not allow drawing the world; the clip effect also not
    // while the project ignores clipping). Without lock no mutex is taken; with it the two are
    // never held together. A lidar point that fails to re-project keeps its stored position,
    // reported once per transformation. Under the point lock the load checks that the loaded
    // level is still the one it read from: when the host emptied the buffers meanwhile (eviction,
    // clearCache), the batch is read again from the new loaded level once, and then dropped, so a
    // load never leaves zero-filled points in front of the ones it appends.
    void loadTerrestialLODInternal(int level, QBMemoryMapFile* file, bool lock);
    void loadLidarLODInternal(int level, QBMemoryMapFile* file, bool lock);
    // Whole-prefix loads for previews: count(level) records read from the start and converted as
    // stored (terrestrial: offsets, normal, colour word; lidar: offsets as plain floats without
    // re-projection, colour bytes, normal, classification), no filtered bits, side buffer, time
    // stamps, locks or effects. Loaded level := level; the drawn level stays.
    void loadTerrestialLODInternalNoSelection(int level, QBMemoryMapFile* file);
    void loadLidarLODInternalNoSelection(int level, QBMemoryMapFile* file);
    // Loading from bytes the caller reads itself. already := count(loaded level) when the loaded
    // level is at least 0 (here a loaded level 0 counts), else 0. The info gives the block of the
    // missing records (offset and size both 0 when none is missing, or when the block would not
    // fit an int). The raw load does nothing unless `data` holds exactly that block; then it
    // converts the records into points already .. count(level) - 1 as the incremental loads do
    // (filtered bits, has-persistent-deleted flags, lidar re-projection), touches neither the
    // side buffer nor the time stamps, sets the loaded and drawn levels and applies the effects
    // from `already` unless the project is lightweight or the world may not be drawn (whatever
    // the ignore-clip setting). No lock: the caller keeps other threads away.
    void getLODInternalLoadInfo(int level, std::uint64_t& offset, int& size) const;
    void loadLODInternalFromRawData(int level, void* data, int size);
    // The stored records of the level's prefix (count(level) of them), read from the start; an
    // empty list when the count is 0 or the records cannot be read.
    std::vector<VoxelLeafNode> loadLODPointToPointList(int level, QBMemoryMapFile* file) const;
    // out := the first `count` stored records when 0 < count <= the finest level's count
    // (otherwise out is unchanged); out is emptied when they cannot be read. No lock.
    void loadRawPoints(int count, QBMemoryMapFile* file, std::vector<VoxelLeafNode>& out) const;
    // The selection effect (or the clip effect, without taking the point lock) on the points from
    // `first` on, while the engine state allows drawing the world.
    void updateLayerEffectWhenRefinePoints(unsigned long long first);
    void updateClipEffectWhenRefinePoints(unsigned long long first);
    // count(level) does not exceed count(loaded level) (0 while nothing is loaded).
    bool isComplete(int level) const;

    // The indices of the loaded points (lidar points for a lidar scan, else terrestrial) that are
    // shown: neither clipped nor filtered, not deleted (effective region 61), and not in a layer
    // of the region manager that is hidden and not removed (effective region r from 1: the layer
    // at position r - 1, when there is one). Lidar points are tested by their effective region as
    // terrestrial ones are, the region drawing shows them in. No lock: the caller holds the point
    // lock or keeps the loader away.
    std::vector<int> getVisibleNodeIndices() const;

    // The point lock guards the point buffers, the side buffer and the time stamps, and the
    // loaded and drawn levels while a load sets them: the loader resizes, converts and runs the
    // selection and clip effects under it, eviction and the scan's clearCache empty the buffers
    // under it, selection, clipping, picking and point output hold it around their passes, and
    // drawing takes it with tryLock and skips a busy container for the frame. So a holder always
    // sees count(loaded level) whole points.
    // The file lock serialises the loader's reads of the container's data in the scan file.
    // Order: the loaders never hold both (they read under the file lock, release it, then append
    // under the point lock); code that needs both (the write-back of delete flags) takes the point
    // lock first, then the file lock.
    QBMutex& getPointLock() const { return m_pointLock; }
    QBMutex& getFileLock() const { return m_fileLock; }
    // A hint to the memory that the container's levels, point lock and buffers are about to be
    // touched (eviction visits containers in an order unrelated to where they lie); it changes
    // nothing.
    void prefetchPointBuffers() const
    {
        __builtin_prefetch(&m_loadedLevel);
        __builtin_prefetch(&m_pointLock);
        __builtin_prefetch(&m_timeStamps);
    }

    // Clip flags: the combination is 0 when either flag is 0, else 2 when either is 2, else 1; it
    // stays right when the project and the clip loops write their flags at once
    // (storeCombinedClipFlag).
    void setExternalClipFlag(ClipFlag flag);
    void setInternalClipFlag(ClipFlag flag);
    void updateClipFlag();
    ClipFlag getClipFlag() const { return m_clipFlag; }
    bool isClipFlag(ClipFlag flag) const { return m_clipFlag == flag; }
    ClipFlag getExternalClipFlag() const { return m_externalClipFlag; }
    ClipFlag getInternalClipFlag() const { return m_internalClipFlag; }
    bool isInternalClipFlag(ClipFlag flag) const { return m_internalClipFlag == flag; }
    // The filter result of the internal flag: 0 -> 1 (outside), 1 -> 0 (inside), 2 -> 2
    // (partial), any other value 1.
    int getInternalClipEngineFilterResult() const;
    void setClipIndex(int index) { m_clipIndex = index; }
    int clipIndex() const { return m_clipIndex; }

    // Flags word: bit 0 the temporary-selection state below is valid for every point, bit 1 every
    // point is in the temporary selection, bit 2 the region index below applies to every point,
    // bits 3-9 that region index. Each setter changes only its own bits.
    std::uint16_t getFlagsWord() const { return m_flags; }
    void setRegionFlagValid() { m_flags.fetch_or(kRegionValidBit); }
    void setRegionFlagInvalid() { m_flags.fetch_and(static_cast<std::uint16_t>(~kRegionValidBit)); }
    bool isRegionFlagValid() const { return (m_flags & kRegionValidBit) != 0; }
    // Bits 3-9 := the low 7 bits of the index, and bit 2 set.
    void setRegionIndex(std::uint8_t index);
    std::uint8_t getRegionIndex() const
    {
        return static_cast<std::uint8_t>((m_flags & kRegionMask) >> kRegionShift);
    }
    // The scan's region-valid bit or the container's.
    bool isInheritRegionFlagValid() const;
    // The scan's region index when the scan's region-valid bit is set, else the container's.
    std::uint8_t getInheritRegionIndex() const;
    void setInTempSelectionFlagValid() { m_flags.fetch_or(kTempSelectionValidBit); }
    void setInTempSelectionFlagInvalid()
    {
        m_flags.fetch_and(static_cast<std::uint16_t>(~kTempSelectionValidBit));
    }
    bool isInTempSelectionFlagValid() const { return (m_flags & kTempSelectionValidBit) != 0; }
    // Bit 1 := selected, and bit 0 set.
    void setIsInTempSelection(bool selected);
    bool getIsInTempSelection() const { return (m_flags & kInTempSelectionBit) != 0; }

    // Whether a load met a stored record with the persistent delete bit.
    void setHasPeristentDeletedPts(bool has) { m_hasPersistentDeletedPoints = has; }
    bool getHasPeristentDeletedPts() const { return m_hasPersistentDeletedPoints; }

    // Persistent deletion (scan/VoxelContainerDeleteFlags.cpp). The write-backs read the
    // container's stored records, change bit 63 (the delete bit) and nothing else, and write them
    // back at the point-data offset, so colours, lidar coordinates, classes and spare bits stay
    // as stored whatever memory shows. A point is deleted when its effective region index is 61;
    // the container is wholly deleted when its effective region is 61: the scan's index while the
    // scan's region-valid bit is set, else the container's while its own is. Every read and write
    // is checked; after a failure nothing more is written and the has-persistent-deleted flags
    // stay. Marking, copying and emptying the points hold the point lock (the loads they call
    // lock for themselves), so eviction on the loader thread never frees the buffers under them.
    //
    // `file` is the scan file open for reading and writing. Returns at once when the container's
    // region is uniform and not 61. Otherwise loads the whole container and sets the delete bit
    // of every deleted point (and its filtered bit in memory). A wholly deleted container is also
    // shrunk: its voxel record's numLevels becomes 1, its buffers are emptied and its tables say
    // one level of count(0) points (the loaded level stays, so loads find nothing missing; once
    // evicted, a load reads at most the count(0) points of level 0, all of them filtered). When
    // something was written, both has-persistent-deleted flags are set.
    void updatePersistentDeleteFlags(QBMemoryMapFile* file);
    // Undoes the above: nothing unless the container has persistent deleted points. A shrunk
    // container (level count 1) gets its voxel record's numLevels back (the leading levels with
    // nodes, 32 when none is empty), its tables and level count from the record, and is left
    // unloaded (levels -1, buffers empty), so the next load starts at point 0. Then every stored
    // delete bit and filtered bit of the container is cleared, and the container's and the
    // scan's has-persistent-deleted flags become false.
    void clearPersistentDeleteFlags(QBMemoryMapFile* file);
    // Writes the delete bits of the loaded prefix from the points' current regions, under the
    // point lock and then the file lock: a point's bit is set when its effective region is 61 or
    // it is filtered (stored deleted; clearing is clearPersistentDeleteFlags' job). False, with
    // nothing written and the engine state's file-stream table untouched, when nothing is loaded.
    // Otherwise the scan's file-stream entry is closed, the file opened for writing and the
    // prefix's records written, and the entry opened again; true when the file opened and every
    // read and write succeeded.
    bool writeToDisk();
    // Prepares the container for the rewrite of its scan. `file` is the scan file open
    // read-only; `name` the container's temporary base name and `tempFolder` the rewrite's folder
    // (ending with its separator). status := VOXEL_CONTAINER_UNCHANGED when no point is deleted
    // (at once when the region is uniform, not 61, and no point is stored deleted),
    // VOXEL_CONTAINER_REMOVED when every point is, and otherwise VOXEL_CONTAINER_REBUILT: the kept
    // points are built into a new octree (2 mm leaves) whose files tempFolder + name + ".temp07",
    // ".temp06" and, when the scan has time stamps (chunk 13), ".temp013" are written, and
    // `result` receives its summary. The kept points come from the stored records as they are
    // (offsets, colour, normal, classes), their segment ids and time stamps from chunks 7 and 13
    // (0 without them); the loaded points only decide which go. False when the stored data cannot
    // be read, or the build is cancelled or cannot be levelled.
    bool generateVoxelTempFiles(QBMemoryMapFile* file, const std::wstring& name,
                                const std::wstring& tempFolder, VoxelContainerStatus& status,
                                OctreeIntermediateNode<BasicOctreeImportPoint>& result);

private:
    // The order of the members follows who reads them: a scan's containers outgrow the caches, and
    // culling, eviction and drawing stream through all of them. Culling reads the first 240 bytes
    // (the count table last); eviction's choice of containers reads the first 64 (last-visible
    // time, held counts, eviction bytes) and its sweep the point lock and buffers, which sit
    // together with the other fields a load or eviction changes. The cell box sits beside its
    // transformed copy, which the scan's updateAll writes from it.
    VoxelTreeRunTime* m_owner;
    std::atomic<int> m_loadedLevel{-1};
    std::atomic<int> m_drawnLevel{0};
    int m_levelCount = 0;
    int m_pointCount = 0;
    std::atomic<ClipFlag> m_clipFlag{CLIP_FLAG_KEPT};
    std::atomic<std::uint16_t> m_flags{kInitialFlagsWord};
    std::atomic<double> m_lastVisibleTime{0.0};
    std::atomic<std::uint64_t> m_heldTerrestrialPoints{0};
    std::atomic<std::uint64_t> m_heldLidarPoints{0};
    std::atomic<std::uint64_t> m_evictionBytes{0};
    double m_transformedNodeRadius = 0.0;
    QBVector3T<double> m_transformedCentre;
    double m_cellDiagonalSquared = 0.0;
    double m_pointsDiagonalSquared = -1.0;
    std::uint32_t m_pointsPerLevel[kMaxLevels] = {};
    QBBox m_cellBox;
    QBBox m_transformedCellBox;
    QBBox m_pointsBox;
    std::uint64_t m_nodeDataOffset = 0;
    std::uint64_t m_pointDataOffset = 0;
    std::uint64_t m_voxelRecordOffset = 0;
    std::uint64_t m_segmentIdOffset = 0;
    std::uint64_t m_timeStampOffset = 0;
    // Set at opening, read by the loader's threads.
    std::atomic<bool> m_blockWithinFile{true};
    std::uint32_t m_nodesPerLevel[kMaxLevels] = {};
    int m_index = 0;
    std::uint32_t m_viewBits = 0;
    int m_workingSetIndex = -1;
    std::vector<NeighbourInformation> m_neighbours;
    // See getPointLock and getFileLock for what each guards and their order. In the object, not
    // behind a pointer: eviction and drawing take the point lock of every container they visit.
    mutable QBMutex m_pointLock;
    std::vector<VoxelTerrestialPoint> m_terrestrialPoints;
    std::vector<std::uint16_t> m_sideBuffer;
    std::vector<VoxelLidarPoint> m_lidarPoints;
    std::vector<std::uint64_t> m_timeStamps;
    std::atomic<std::uint32_t> m_firstNewPoint{0};
    int m_clipIndex = 0;
    mutable QBMutex m_fileLock;
    std::atomic<ClipFlag> m_externalClipFlag{CLIP_FLAG_KEPT};
    std::atomic<ClipFlag> m_internalClipFlag{CLIP_FLAG_KEPT};
    std::atomic<bool> m_hasPersistentDeletedPoints{false};
};

} // namespace Marvane::Tessaline::SDK::Engine
