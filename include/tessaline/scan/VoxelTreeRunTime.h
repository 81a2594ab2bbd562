#pragma once

// One open scan: a scene node that knows its scan file, its placement in the scene, its voxel
// containers and the properties read from the file's header and side chunks.
//
// The host creates the object on its engine state, opens a file with loadFromMedium (100 and
// 100003 mean usable) and hands the scan to the project; the project's loader thread then fills
// the containers level by level. Opening, reloading and destroying run on the host's thread while
// the loader is idle (the host cancels point loading first). clearCache takes each container's
// point lock in turn, so it may run while drawing or selection threads hold or try those locks.
//
// A scan file is untrusted input: every count, size and offset read from it is checked before it
// is used, and a file that fails the checks opens with 1003 and no containers.

#include <tessaline/Export.h>
#include <tessaline/QBCode.h>
#include <tessaline/core/ekSceneNode.h>
#include <tessaline/query/RequireType.h>
#include <tessaline/scan/ClipFlag.h>
#include <tessaline/scan/OctreeFileHeader.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/ScanInfo.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBOrientedBoundingBox.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>
#include <utility/QBReadWriteMutex.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QBIPointCloudData;
class QBMemoryMapFile;
class QBProjection;
class QBSpatialReference;
class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpVoxelTreeRunTime;
class PointCloudTraversalData;
class QBEngineState;
class QBSWriter;
struct ScanRewritePlan;
class VoxelContainer;
class VoxelTreeNode;
class VoxelOccluderData;

// One container a view sees, with the level of detail it wants for it.
struct VoxelRunTimeLod {
    // Not owned: the scan's.
    VoxelContainer* container = nullptr;
    int lod = 0;
};

class TESSALINE_ENGINE_API VoxelTreeRunTime : public ekSceneNode {
public:
    // Region-word bits (the layout of the containers' flags word).
    static constexpr std::uint16_t kTempSelectionValidBit = 1u << 0;
    static constexpr std::uint16_t kInTempSelectionBit = 1u << 1;
    static constexpr std::uint16_t kRegionValidBit = 1u << 2;
    static constexpr std::uint16_t kRegionShift = 3;
    static constexpr std::uint16_t kRegionMask = 0x7Fu << kRegionShift;
    static constexpr std::uint16_t kInitialRegionWord = kTempSelectionValidBit | kRegionValidBit;
    static constexpr int kLidarClassCount = 256;
    // Entries of the lidar colour table: classification codes 0 to 13.
    static constexpr int kLidarColorCount = 14;
    // The answers of the filter tests: 0 inside, 1 outside, 2 partly inside.
    using FilterResult = AQBSpatialFilter::FilterResult;

    // An empty scan on the engine state: scale (1, 1, 1), selection type 2, class name
    // "VoxelTreeRunTime", node colour (r, g, b, 1) with r, g, b drawn from [0.5, 1.0), a fresh
    // identifier (the 38-character braced form of a new QBUUID), no file, no containers.
    explicit VoxelTreeRunTime(QBEngineState* world);
    // Drops the loaded points, then deletes the containers, the preview buffer and the occluder
    // data.
    ~VoxelTreeRunTime() override;
    VoxelTreeRunTime(const VoxelTreeRunTime&) = delete;
    VoxelTreeRunTime& operator=(const VoxelTreeRunTime&) = delete;

    // Scene node. A scan draws through the project, not through these (both answer 0), and cannot
    // be copied (null).
    int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    int onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    ekSceneNode* onCopy() override;
    // Rebuilds the node transform; transformed bounds := the header bounds under it; the original
    // world bounds take the first transformed bounds ever computed and keep them; every
    // container's transformed cell box, its centre and its x extent (the node radius: the full
    // extent, not half of it).
    void updateAll() override;

    // Opens the scan file at path:
    //   101      the path does not exist (the scan is unchanged); or memory ran out: while the
    //            voxel table was read (no containers), or after it (the containers stay);
    //   100001, 100004, 100005  the header was refused: nothing changes, except that a scan that
    //            holds no file yet takes the relative path of path (when the engine state names a
    //            project file);
    //   1003     the voxel table or the point chunk is missing, unreadable or fails its checks
    //            (the header members are set, no containers are made);
    //   100 / 100003  opened (100003: legacy version 3.1).
    // The placement (unless loaded from a project) is the header's as stored: a negative scale
    // mirrors, a rotation keeps its turns; only a non-finite value (position and rotation 0, scale
    // 1) or a zero scale component (1) is replaced, with a warning.
    // Reopening: the scan may be opened again, on the same or another file. The old state is
    // dropped only once the new header is accepted: then the containers, the loaded points, the
    // preview buffer, the occluder data and the segment state go. For another file every member a
    // file sets (header and chunk-11 members, file and relative name, chunk table, time-stamp
    // state, original world bounds; the target coordinate system and its transformation too when
    // the original system changes) also starts again from its constructor value, so the result
    // equals a fresh open of the new file; the same file again (reloadScan) reads its members
    // over the old ones. A refused header leaves the opened scan whole and usable.
    QBCode loadFromMedium(const std::wstring& path);
    // Drops the loaded points and the containers, the preview buffer, the occluder data and the
    // persistent-delete flag, then opens the file again: new containers, nothing loaded.
    QBCode reloadScan();
    // Under each container's point lock: empties the point list of the scan's kind (keeping its
    // capacity), loaded and drawn level -1, clip index 0. The file and everything else stay.
    void clearCache();

    // True exactly for version 3.1.
    static bool isLegacyFileFormat(unsigned int major, unsigned int minor);

    // Checks of scan files (a host records the checksums and compares them later).
    //
    // The header rule alone, read into a default header: 100 or 100003 for a file this system
    // opens, 100004 or 100005 for a version it refuses, 100001 for everything else (missing,
    // shorter than 98,606 bytes, unreadable, wrong magic). Writes no message; the scan is unchanged.
    QBCode checkFileFormat(const std::wstring& path) const;
    // The checksums of a file: (-1, the header's), then (chunk id, the chunk's) for every entry of
    // the chunk table in table order, each over the entry's size from its offset (chunk 13 too).
    // Chunks are read in blocks (at most two of 4 MiB held at once), the next one on a helper
    // thread while the current one is checksummed. True when the header and every chunk were read.
    // Failures write one line to standard error (UTF-8), never to the shared log:
    //   "Error: couldn't parse header for |<path>|\n" (the list stays empty),
    //   "Error: can't open |<path>| to read chunks!\n",
    //   "Error reading |<path>| at chunk <id>.\n" (also for an entry that runs past the file's end;
    //   the pairs before it stay).
    // Makes and destroys a throw-away engine state and scan, whose start-up lines reach the log.
    static bool checkPointCloudFile(const std::wstring& path,
                                    std::vector<std::pair<int, unsigned int>>& checksums);

    // 12 bytes per terrestrial and 20 per lidar point held, summed over the containers (the
    // capacities are not counted). Reads the containers' atomic held counts, so it needs no point
    // lock; the container list itself changes only while the loader is idle.
    unsigned long long getAllocatedMemory() const;
    // The sum of the containers' point counts.
    unsigned long long getTotalAmountOfPoints() const;
    // n above 10^9: n / 10^9 with 2 decimals and "B"; above 10^6: n / 10^6 with 2 decimals and
    // "M"; below 1001: the integer; else n / 1000 with 1 decimal and "K" (1000.0K for 10^6).
    // Whatever the process locale.
    static std::wstring formatAmountPoints(unsigned long long count);

    // The first used chunk-table entry with the id; false (entry unchanged) when there is none.
    bool getFileChunk(unsigned int id, OctreeFileChunk& entry) const;
    // Reads the voxel records of chunk 2 of the open file (the scan's own file) into records,
    // resized to their count, after the same checks as opening; a count of 0 leaves records as
    // they were. False when the scan's chunk table lacks chunk 2 or chunk 1, or the table or its
    // records cannot be read or fail the checks (records unchanged then).
    bool readVoxelTable(QBMemoryMapFile& file, std::vector<OctreeLeafSaveData>& records) const;
    // Whether the open file is still the file this scan opened: the magic and id of its header as
    // the opening read them, and a size that still reaches the end of the last block the
    // containers load from. A file replaced, rewritten or cut under the open scan fails, and the
    // caller reads nothing from it: the containers' offsets belong to the file that was opened.
    // The first failure is logged; the next line comes only after a check passed again. True for
    // a scan that opened no file. Any thread; reads the file's header bytes.
    bool isOpenedScanFile(QBMemoryMapFile& file) const;

    // File and identity.
    const std::wstring& getFileName() const { return m_fileName; }
    void setFileName(const std::wstring& path) { m_fileName = path; }
    const std::wstring& getRelativeFileName() const { return m_relativeFileName; }
    void setRelativeFileName(const std::wstring& path) { m_relativeFileName = path; }
    const std::wstring& getProjectDirectory() const { return m_projectDirectory; }
    // The path itself when it is a directory, else its parent folder.
    void setProjectDirectory(const std::wstring& path);
    // 38 characters once read from a file.
    const std::wstring& getId() const { return m_id; }
    void setId(const std::wstring& id) { m_id = id; }
    QBEngineState* getWorld() const { return m_world; }

    // Containers. The working list may be reordered by the project; the file-order list keeps
    // voxel-table order (index = record index). Both answer null outside their range.
    VoxelContainer* getVoxelContainerAt(int index) const;
    VoxelContainer* getVoxelOrignalVoxelContainerAt(int index) const;
    int getAmountOfVoxelContainers() const { return static_cast<int>(m_containers.size()); }
    const std::vector<VoxelContainer*>& getVoxelContainerList() const { return m_containers; }
    // Every container's view bits 0 and working-set index -1; the scan's view-id word 0.
    void clearAllViewIds();

    // The project's per-scan occluder data, owned by the scan; null until the host hands one over.
    VoxelOccluderData* getOccluderData() const { return m_occluderData.get(); }
    // Takes the occluder data over (null drops it). Deleted with the scan and by reloadScan.
    void setOccluderData(std::unique_ptr<VoxelOccluderData> data);
    // Containers below this index are covered by occluder triangles; -1 when none are.
    int getNonOccluderStartIndex() const { return m_nonOccluderStartIndex; }
    // The host sets it with the occluder data it hands over (its triangles stand for the
    // containers below the index); the occlusion culling reads it only while the scan has
    // occluder data. Kept as given: an index below 0 reads as none covered, one past the
    // containers as all of them.
    void setNonOccluderStartIndex(int index) { m_nonOccluderStartIndex = index; }
    void setDistanceToCameraNearPlane(double distance) { m_distanceToCameraNearPlane = distance; }
    double getDistanceToCameraNearPlane() const { return m_distanceToCameraNearPlane; }
    unsigned int getNumberOfPointsDrawn() const { return m_pointsDrawn; }
    void setGeoReference(const QBVector3T<double>& geoReference) { m_geoReference = geoReference; }
    const QBVector3T<double>& getGeoReference() const { return m_geoReference; }
    // While set, reading a header leaves the node's placement as the project put it.
    bool getLoadedFromProject() const { return m_loadedFromProject; }
    void setLoadedFromProject(bool loaded) { m_loadedFromProject = loaded; }

    // Header-derived members.
    //
    // The transformation of the scan's positions from its original coordinate system into its
    // target one; null until the first successful setTargetCoordinateSystem (or until
    // setCorventTransformation gives one). The loaders re-project lidar points through it, and the
    // containers' corrected boxes and centres go through it, while it is valid.
    QBSpatialReference* getCorventTransformation() const { return m_coordinateTransformation.get(); }
    // Replaces (and deletes) the scan's transformation; null removes it. On the host's thread while
    // no load runs, like every change of a scan's coordinate system.
    void setCorventTransformation(std::unique_ptr<QBSpatialReference> transformation);
    // True for the first caller after the transformation was set, false for every later one: the
    // loaders report points that would not re-project once per transformation, not once per load.
    bool takeReprojectionFailureReport();
    unsigned int getPointCloudProvider() const { return m_pointCloudProvider; }
    // The header's flags word (bit 0x100: the file has per-point time stamps).
    unsigned int getFileFlags() const { return m_flags; }
    // The header's numPoints.
    unsigned long long getHeaderPointCount() const { return m_pointCount; }
    const QBBox& getSvoBounds() const { return m_octreeBounds; }
    const QBVector3T<double>& getSpareVector() const { return m_spareVector; }
    // The node's position, scale and rotation right after the last header read.
    const QBVector3T<double>& getOriginalTranslation() const { return m_originalTranslation; }
    const QBVector3T<double>& getOriginalScale() const { return m_originalScale; }
    const QBVector3T<double>& getOriginalRotation() const { return m_originalRotation; }
    void setOriginalTranslation(const QBVector3T<double>& translation)
    {
        m_originalTranslation = translation;
    }
    void setOriginalScale(const QBVector3T<double>& scale) { m_originalScale = scale; }
    void setOriginalRotation(const QBVector3T<double>& rotation) { m_originalRotation = rotation; }
    bool hasRGB() const { return m_hasRGB; }
    bool hasNormals() const { return m_hasNormals; }
    bool hasIntensity() const { return m_hasIntensity; }
    // Header flag 0x100 set and the chunk table holds chunk 13.
    bool hasTimeStamp() const;
    // The header's numChunks and the used chunk-table entries.
    int getChunkCount() const { return m_chunkCount; }
    const std::vector<OctreeFileChunk>& getChunks() const { return m_chunks; }

    // Coordinate systems, placement and bounds.
    //
    // The original coordinate system is the one the scan file names (or the one
    // setOriginalCoordinateSystem gave); a lidar scan may be shown in a target system, through its
    // coordinate transformation. Changes run on the host's thread while no load runs; the caller
    // then updates the bounds and drops the loaded points, which went through the old set-up.
    const std::wstring& getOriginalCoordinateSystem() const { return m_originalCoordinateSystem; }
    // 1000001 when the scan already has an original coordinate system (from its file or an
    // earlier call): a scan's points stay in the system they were made in. Else it is set: 100.
    QBCode setOriginalCoordinateSystem(const std::wstring& cs);
    // The target when one is set, else the original.
    const std::wstring& getTargetCoordinateSystem() const;
    // 1000001 when the original or cs is empty; 1000004 when the scan is not lidar data; the
    // answer of QBSpatialReference::isValidCoordinateSystem(cs) when it is not 100; 101 when the
    // transformation cannot be made; the answer of its setCoordinateSystem(original, cs, flag)
    // when it is not 100 (flag: whether a ballpark transformation, one that ignores a datum shift
    // nothing local describes, is accepted). In each of these cases the target, the
    // transformation and its set-up stay as they were. 100: the target is cs and the
    // transformation is set up for it.
    QBCode setTargetCoordinateSystem(const std::wstring& cs, bool flag);
    // The transformed bounds (the header bounds under the node transform, valid after updateAll),
    // in the target coordinate system while the scan has a valid coordinate transformation: taken
    // to the world frame, through QBSpatialReference::transformBounds and back (as the containers'
    // corrected boxes are). The plain transformed bounds when there is no transformation or the
    // box cannot be transformed.
    QBBox getTransformedBounds() const;
    // The first transformed bounds ever computed (in the scan's own coordinate system); moving the
    // scan later leaves them.
    QBBox getScanOriginalWorldBounds() const { return m_originalWorldBounds; }

    // Properties of chunk 11 and the scan's kind.
    // Lidar: the provider is 1 or chunk 11 marks the scan as lidar data.
    bool isLidarData() const;
    bool getNormalizeIntensity() const { return m_normalizeIntensity; }
    float getMaxIntensity() const { return m_maxIntensity; }
    float getMinIntensity() const { return m_minIntensity; }
    int getRangeImageWidth() const { return m_rangeImageWidth; }
    int getRangeImageHeight() const { return m_rangeImageHeight; }
    double getRangeImageHorizontalStartAngle() const { return m_rangeImageHorizontalStartAngle; }
    double getRangeImageHorizontalEndAngle() const { return m_rangeImageHorizontalEndAngle; }
    double getRangeImageVerticalStartAngle() const { return m_rangeImageVerticalStartAngle; }
    double getRangeImageVerticalEndAngle() const { return m_rangeImageVerticalEndAngle; }
    // Empty when the lidar flag is clear (the provider is not consulted); else the classification
    // codes the scan holds, ascending.
    std::vector<unsigned short> getLidarClassificationTypes() const;

    // Intensity colouring.
    // (v - min) / (max - min) x 255 in single precision, truncated towards zero through a 64-bit
    // integer (NaN gives 0, values beyond the 64-bit range take its nearest end), of which the low
    // 8 bits are answered (so -1 gives 255). 255 when max = min.
    unsigned short getNormalizedIntensity(float value) const;
    // (max - min) x n / 255 + min; 0 for n above 255.
    float getOriginalIntensity(unsigned short normalized) const;

    // Lidar classification colours: one table of kLidarColorCount RGBA colours (components 0 to
    // 1) for the whole process, filled at start-up. No lock guards it: change it on the host's
    // thread while nothing draws.
    static const QBVector4T<float>* getDefaultLidarColors();
    // The entry of a code from 0 to 13; any other code (classes run to 255) answers
    // kUnknownLidarClassColor.
    static const QBVector4T<float>& getLidarColorAt(int code);
    // Replaces the entry of a code from 0 to 13 for the whole process; any other code is ignored.
    static void setLidarColorAt(const QBVector4T<float>& colour, int code);
    // Opaque mid grey: the colour of classification codes the table has no entry for.
    static constexpr QBVector4T<float> kUnknownLidarClassColor{0.5f, 0.5f, 0.5f, 1.0f};

    // Scan information (chunk 10) and preview image (chunk 5). The readers read the header of path
    // into this scan first (file name, placement unless loaded from project, chunk table and the
    // other header members): hosts pass the scan's own file. The writers add a chunk to the file
    // in place: its table entry at 301 + 24 x n (n the stored chunk count), the data at the
    // file's end, then n + 1 as the count; a table that is full or whose count is damaged (n
    // outside 0 .. 4095) is refused with nothing written, and a failed data write leaves the count
    // as it was. A second write adds a second entry; readers keep using the first.
    //
    // The header code when it is refused; 101 (info unchanged) when the table has no chunk 10,
    // its size or offset is 0, the file does not open, or the texts run past the chunk or the
    // file; else 100 with the nine texts and five values.
    QBCode getScanInfo(const std::wstring& path, ScanInfo& info);
    // False when the file does not open for writing, its table is full or damaged, or a write fails.
    bool writeScanInfo(const std::wstring& path, const ScanInfo& info);
    // The preview bytes of the first chunk 5, in a buffer the scan owns until the next call,
    // reloadScan or destruction; `size` := their count. A refused header, a chunk that runs past
    // the file's end, or a failed open or read: null and size 0 (the buffer released). A table
    // without chunk 5: the buffer of an earlier call (null if none) and `size` left as it is.
    char* getPreviewImage(const std::wstring& path, unsigned int& size);
    // False when size is 0 or data null (nothing added), or the file does not open for writing,
    // its table is full or damaged, or a write fails.
    bool writePreviewImage(std::wstring path, unsigned int size, char* data);
    // The chunk table holds chunks 6 and 7 (segment records and per-point segment ids).
    bool isStructuredScan() const;
    // The same for the first numChunks entries of a header.
    static bool isStructuredScan(const OctreeFileHeader& header);

    // Segments and side chunks.
    // Once per scan: the scan has segment info when its chunk table holds chunks 6 and 7 and its
    // file opens for reading.
    void checkSegmentInfo();
    // The result of checkSegmentInfo; false before it ran.
    bool hasSegmentInfo() const { return m_segmentInfoChecked && m_hasSegmentInfo; }
    // The count at the head of chunk 7; 0 before it was read.
    int getAmountOfSegments() const { return m_amountOfSegments; }
    // Set at opening to the scan's path with the extension ".llt".
    void setMirrorBallTextureFilePath(const std::wstring& path) { m_mirrorBallTextureFilePath = path; }
    std::wstring getMirrorBallTextureFilePath() const { return m_mirrorBallTextureFilePath; }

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

    // Region word: bit 0 the temporary-selection state is valid, bit 1 the whole scan is in the
    // temporary selection, bit 2 the region index applies to every point of the scan, bits 3-9
    // the region index (61 deleted). A valid scan word speaks for all the scan's containers.
    std::uint16_t getRegionWord() const { return m_regionWord; }
    // Bits 3-9 := the low 7 bits of the index, and bit 2 set.
    void setRegionIndex(std::uint8_t index);
    std::uint8_t getRegionIndex() const
    {
        return static_cast<std::uint8_t>((m_regionWord & kRegionMask) >> kRegionShift);
    }
    void setRegionFlagValid() { m_regionWord.fetch_or(kRegionValidBit); }
    void setRegionFlagInvalid() { m_regionWord.fetch_and(static_cast<std::uint16_t>(~kRegionValidBit)); }
    bool isRegionFlagValid() const { return (m_regionWord & kRegionValidBit) != 0; }
    // Bit 1 := selected, and bit 0 set.
    void setIsInTempSelection(bool selected);
    bool getIsInTempSelection() const { return (m_regionWord & kInTempSelectionBit) != 0; }
    void setInTempSelectionFlagValid() { m_regionWord.fetch_or(kTempSelectionValidBit); }
    void setInTempSelectionFlagInvalid()
    {
        m_regionWord.fetch_and(static_cast<std::uint16_t>(~kTempSelectionValidBit));
    }
    bool isInTempSelectionFlagValid() const { return (m_regionWord & kTempSelectionValidBit) != 0; }

    // Spatial filters. The scan keeps pointers to filters in its own frame (the project's copies,
    // made, registered, unregistered and deleted by the project; never owned here) and tests
    // boxes and points against the whole list. Changing a list holds the process-wide
    // filter-list mutex and then this scan's filter lock for writing; the tests and the readers
    // below hold the filter lock for reading, so a test never sees a list being changed. Lock
    // order: the project's filter-table mutex, the filter-list mutex, a scan's filter lock.
    //
    // Appends the filter (duplicates are kept); null is refused with a log line.
    void addSpatialFilter(const AQBSpatialFilter* filter);
    // Removes the first entry equal to the filter; nothing when it is absent.
    void removeSpatialFilter(const AQBSpatialFilter* filter);
    // A copy of the list, in order.
    std::vector<const AQBSpatialFilter*> getSpatialFilters() const;
    int getAmountOfSpatialFilters() const;
    // The box [min, max] (three doubles each) or the point against every filter of the list, in
    // scan coordinates: testBoxOnFilterList / testPointOnFilterList under the filter lock. A null
    // argument is logged and answers 1 (outside).
    FilterResult testVoxelOnFilters(const double* min, const double* max) const;
    FilterResult testVoxelOnFilters(const QBBox& box) const;
    FilterResult testPointOnFilters(const double* point) const;
    // The intersection of the filters' answers: 0 to start with; in list order, an answer of 1
    // ends the test with 1, 2 makes the result 2, 0 changes nothing, and any other answer writes
    // "Invalid filter result" to the shared log and is otherwise ignored. An empty list answers 0.
    // A null entry is logged and skipped. No lock: the caller keeps the list still.
    static FilterResult testBoxOnFilterList(const std::vector<const AQBSpatialFilter*>& filters,
                                            const double* min, const double* max);
    static FilterResult testPointOnFilterList(const std::vector<const AQBSpatialFilter*>& filters,
                                              const double* point);
    // Holds the scan's filter lock for reading from construction to destruction, so a loop of
    // point tests (testPointOnFilterList over getFilters(), from any number of threads) takes it
    // once rather than once per point. While it lives, the thread that made it calls none of the
    // scan's locking filter operations (the read lock is not taken twice by one thread).
    class TESSALINE_ENGINE_API SpatialFilterReadScope {
    public:
        explicit SpatialFilterReadScope(const VoxelTreeRunTime& scan);
        SpatialFilterReadScope(const SpatialFilterReadScope&) = delete;
        SpatialFilterReadScope& operator=(const SpatialFilterReadScope&) = delete;
        const std::vector<const AQBSpatialFilter*>& getFilters() const { return m_filters; }

    private:
        QBReadWriteMutex::ScopeLock m_lock;
        const std::vector<const AQBSpatialFilter*>& m_filters;
    };

    // Visible containers, oriented bounds and voxel size.
    //
    // The containers of the working list that the camera (projection x view, world to eye) sees,
    // in working-list order, each with its level of detail for a viewport of width x height
    // pixels. A container is left out when its clip flag is 0, its region is hidden
    // (RegionVisibility::isVoxelRegionVisible with the engine state's region manager), or its
    // sphere (getTransformedCenter, transformed node radius r) lies at least r outside a plane
    // of the frustum. Its size is the horizontal screen distance between the projected centre
    // and the centre moved r along the view's side axis (a clip w of 0 projects to (0, 0)); the
    // level counts the halvings of that size while it exceeds the threshold, at most the
    // container's level count, so an infinite size or a threshold of 0 or below ends there. Reads
    // the fields updateAll keeps and changes nothing.
    virtual std::vector<VoxelRunTimeLod> getVisibleNodes(const QBProjection& projection,
                                                         const QBTransform& view, int width, int height,
                                                         float threshold);
    // The oriented box around the corners of the containers' transformed cell boxes, leaving out
    // the containers whose own region word says deleted (valid, region 61; the scan's word is not
    // consulted) and those with an empty box. The empty box when none is left.
    QBOrientedBoundingBox getOrientedBoundingBox() const;
    // The smallest finest cell edge of the containers (VoxelContainer::getFinestBoundLength);
    // DBL_MAX for a scan without containers.
    double computeMinVoxelFinestBoundLength() const;

    // Saving into the project and loading from the host's record.
    //
    // Writes the scan into its element: the id (setId; the host writes the attribute), then
    // Translation (the translation taken back to the world: the world information's inverse
    // to-global transform, plus its geo reference), Rotation, Scale, Color (R, G, B), Visible,
    // Registered, Selected, NodeName, Group, Path, RelativePath, NumPoints (the header's count as
    // decimal text), HasRGB, HasNormals, HasIntensity, NormalizeIntensity, MaxIntensity,
    // MinIntensity, RangeImageWidth, RangeImageHeight, IsLidarData (the chunk-11 flag alone) and,
    // only while that flag is set, LidarClassification (each class present, ascending, followed
    // by one blank). A scan without a relative file name in a project with a file first takes its
    // name relative to the project file (kept). A null element, or memory running out, is logged.
    void onSave(CqmpVoxelTreeRunTime* element);
    // Sets id, placement (through the scene-node setters), colour (alpha 1), visibility,
    // selection, registration, names and the record's properties (lidar classes 1 to 255 only),
    // marks the scan loaded from project, finds the file (the record's path, else its name in the
    // search folders, else the relative path under the project file's folder; '\' separators
    // are read as '/') and opens it. False, with the record's values set and no containers, when
    // the file is found nowhere or does not open. On success the record's id and the placement
    // stay, and the node name is the file's base name.
    bool onLoad(const VoxelTreeNode& node);
    // Fills a record from the file's header (read into this scan: hosts use a scratch scan) and
    // chunk 11, and answers the header code; a refused header leaves the record untouched. The
    // chunk-11 fields are set only when the file has a readable chunk 11 (a damaged one leaves
    // them); filledFromFile is set.
    QBCode getVoxelTreeInformation(const std::wstring& path, VoxelTreeNode& node);
    // The folders searched, in order, for a file that moved.
    void setSearchPaths(const std::vector<std::wstring>& paths);
    const std::vector<std::wstring>& getSearchPaths() const { return m_searchPaths; }

    // The scan file holds points marked deleted (set by the loaders, cleared by reloadScan).
    bool getHasPeristentDeletedPts() const { return m_hasPersistentDeletedPoints; }
    void setHasPeristentDeletedPts(bool has) { m_hasPersistentDeletedPoints = has; }

    // Persistent deletion (scan/VoxelTreeRunTimeDeleteFlags.cpp). Each opens the scan file for
    // reading and writing and runs the container operation of the same name on every container in
    // working-list order (see VoxelContainer). When the file does not open, nothing is written,
    // one line is logged and the traversal position goes back to (0, 0). The project closes the
    // engine state's read handle of the file before and opens it again afterwards, and calls
    // these while no loader pass runs. Clearing leaves the scan's has-persistent-deleted flag set
    // while a container still has deleted points (one whose write failed).
    void updatePersistentDeleteFlags();
    void clearPersistentDeleteFlags();

    // Writes the scan file again without its deleted points (scan/VoxelTreeRunTimeRewrite.cpp).
    // Containers without deleted points are copied byte for byte, wholly deleted ones dropped
    // (their region, under a valid word, is 61), the others rebuilt by the octree builder (in
    // parallel, one file object per task). The new file is assembled in a fresh private folder
    // made under "Marvane\LUMENO" and takes the scan file's place in one rename (a copy beside it,
    // renamed, across file systems), so the scan file is never seen half written and every
    // failure leaves it as it was. With keepBackup the old file is copied to its path + ".orig"
    // first (a failed copy is logged and the rewrite goes on). wholeScanDeleted becomes true when
    // no point survives, and is never set false.
    //   100      the new file is in place; the scan object still describes the old one (reload it)
    //   101      a write of the new file, closing the scan file or the replacement failed
    //   1002     the temporary folder could not be made, or the scan file would not open (the
    //            traversal position goes back to (0, 0))
    //   1003     the voxel table or the header could not be read
    //   100013   a container's rebuild failed or was stopped ("Fail to re-create octree\n")
    //   1000301  nothing to remove: no points, no containers, a whole-scan region other than 61
    //            without stored deletions, or no container changed
    // The temporary folder stays after a failure. The project stops loading and frees the scan's
    // points before it calls this.
    QBCode removeDeletedPoints(bool& wholeScanDeleted, bool keepBackup);

    // The point traversal's position: the container cursor (an index into the working list) and
    // the point cursor (the next point within that container's loaded points); (0, 0) after a
    // begin or a reset.
    int getTraversalContainerCursor() const { return m_traversalContainerCursor; }
    int getTraversalPointCursor() const { return m_traversalPointCursor; }

    // Point traversal (scan/VoxelTreeRunTimeTraversal.cpp): the host walks every shown point of
    // the scan, container by container in working-list order, in batches. Deleted, clipped,
    // filtered and hidden points, containers clipped away or in hidden regions, and containers
    // and points outside the traversal filter are left out. Each container is loaded to
    // `level` (at least 1, at most its level count) through its own locks, its points are read
    // under its point lock, and once the walk has passed it its loaded points are dropped (the
    // project loads them again when it needs them). Runs on the host's thread; one traversal per
    // scan at a time.
    //
    // Stores the attributes to fill and the filter (world coordinates; not owned, kept until the
    // next begin) and moves the position to (0, 0).
    void beginPointDataTraversal(RequireType require, AQBSpatialFilter* filter);
    // The next batch of at most maxPoints points, from the position on; count := the points of
    // the batch (0 at the end). Null data receives a new PointCloudTraversalData that the caller
    // owns; traversal data the host already holds gets the batch appended. 100, the position
    // where the batch stopped; 101 (count 0) when the position is out of range, the file does not
    // open or has no point chunk (position (0, 0)), when `data` holds point data of another kind,
    // a container's points cannot be loaded or memory runs out (position unchanged).
    QBCode getPointDataTraversal(QBIPointCloudData*& data, unsigned int maxPoints, unsigned int& count,
                                 int level);
    // How many points a traversal from the position on gives at `level`; moves the position to
    // the end, as a data walk would. 0 and 100 at once for a scan that is hidden, clipped away
    // whole or valid in a hidden region. The failures of getPointDataTraversal.
    QBCode getPointCountTraversal(unsigned int& count, int level);
    // Drops the loaded points of the container at the position, if any; the position stays.
    void endPointDataTraversal();

protected:
    void setTraversalPosition(int containerCursor, int pointCursor)
    {
        m_traversalContainerCursor = containerCursor;
        m_traversalPointCursor = pointCursor;
    }

private:
    // The traversal position back to (0, 0).
    void resetTraversal();
    // One walk from the position: the points into the traversal data unless countOnly.
    QBCode getPointsTraversalInternal(unsigned int maxPoints, unsigned int& count, int level, bool countOnly);

    // The rewrite and its chunk writers (each true on success): chunk 3 unchanged, chunk 1 (the
    // blocks: copied, or from the rebuilt containers' ".temp07"), chunks 6 and 7, chunk 13, one of
    // the image chunks 4, 8 and 9 (copied in 10,000-byte blocks) and chunk 11 (the known entries).
    // A chunk the scan file lacks is not written (true).
    QBCode rewriteWithoutDeletedPoints(bool& wholeScanDeleted, bool keepBackup);
    bool writeUmbrellaOctree(QBMemoryMapFile& source, QBSWriter& writer) const;
    bool writeUmbrellaNodePoints(QBMemoryMapFile& source, const ScanRewritePlan& plan,
                                 QBSWriter& writer) const;
    bool writeSegmentData(QBMemoryMapFile& source, const ScanRewritePlan& plan, QBSWriter& writer) const;
    bool writeTimestampData(QBMemoryMapFile& source, const ScanRewritePlan& plan, QBSWriter& writer) const;
    bool writeImage(QBMemoryMapFile& source, unsigned int chunkId, QBSWriter& writer) const;
    bool writeOtherInfo(QBMemoryMapFile& source, QBSWriter& writer) const;

    // Reads the header of path into the scan: 100001 (too short, unreadable, wrong magic), 100004
    // or 100005 (version) change nothing; for 100 and 100003 the file name, the placement (unless
    // loaded from project), the original placement, flags, provider, point count, both boxes, the
    // three has-flags, id, coordinate system (when its first byte is ASCII) and chunk table are
    // set. *headerChecksum (when given) receives the checksum of the header bytes.
    QBCode readFileHeader(const std::wstring& path, std::uint32_t* headerChecksum);
    // The voxel table checked and turned into containers (both lists). 100; 1003 for a missing
    // chunk 1 or 2, an unopenable file or a table that fails the checks; 101 when memory runs out.
    // Nothing is made unless every record passed.
    QBCode parseVoxelData(const std::wstring& path);
    // Chunk 11 into the intensity, range-image and lidar members. A chunk that runs past the end
    // of the file is read as far as the file holds it; every whole entry before a damaged one is
    // kept, and the damage is logged. False when the chunk is missing, its file does not open or
    // it holds no whole entry count (members unchanged), or when it is damaged.
    bool parseOtherData(const std::wstring& path);
    // The amount of segments and each container's segment-id offset, from chunk 7. False (nothing
    // set) when the chunk is missing, unreadable, or does not hold an id for every point.
    bool parseSegmentData(const std::wstring& path);
    // Each container's time-stamp offset, from chunk 13. False (nothing set) when the chunk is
    // missing, unreadable, or does not hold a stamp for every point.
    bool parseTimeStampData(const std::wstring& path);
    // One string property at `position` (an i32 byte count n, then n bytes of UTF-8 text that ends
    // at its first NUL; n <= 0 is the empty text), moving `position` past it. A count that runs
    // past the file's end reads nothing and marks the file failed.
    std::wstring readStringProperty(QBMemoryMapFile& file, long long& position) const;
    // At the file's current position: the byte count of the text's UTF-8 form, then the bytes.
    // A failed write marks the file failed.
    void writeStringProperty(QBMemoryMapFile& file, const std::wstring& text);
    // The byte count of the text's UTF-8 form (without the 4-byte count).
    int getStringPropertySize(const std::wstring& text);
    // Every member of a read header into the scan (placement unless loaded from project).
    void applyFileHeader(const OctreeFileHeader& header, const std::wstring& path);
    // Every member that a file sets back to its constructor value, before a new file is opened.
    // Placement, colour, flags, names, filters, region word, clip flags, geo reference and search
    // paths are the host's and stay.
    void resetFileDerivedMembers();
    // Deletes every container and empties both lists.
    void deleteContainers();
    // What reloadScan drops before it opens the file again.
    void dropOpenedState();

    std::wstring m_fileName;
    std::wstring m_relativeFileName;
    std::wstring m_projectDirectory;
    std::wstring m_id;
    std::wstring m_originalCoordinateSystem;
    // Empty until a target is set.
    std::wstring m_targetCoordinateSystem;
    std::unique_ptr<QBSpatialReference> m_coordinateTransformation;
    std::vector<std::wstring> m_searchPaths;
    // Set by every header read into the scan, cleared by resetFileDerivedMembers: whether the
    // scan holds what a file gave it (a new file's opening then starts afresh).
    bool m_holdsFileState = false;
    // Set once a failed re-projection through the transformation has been reported.
    std::atomic<bool> m_reprojectionFailureReported{false};
    // Owned.
    std::vector<VoxelContainer*> m_containers;
    // The same containers in voxel-table order.
    std::vector<VoxelContainer*> m_fileOrderContainers;
    int m_viewIdWord = 0;
    QBBox m_transformedBounds;
    QBVector3T<double> m_spareVector;
    QBBox m_originalWorldBounds;
    std::uint32_t m_flags = 0;
    std::uint32_t m_pointCloudProvider = 0;
    std::uint64_t m_pointCount = 0;
    QBBox m_octreeBounds;
    QBVector3T<double> m_originalTranslation;
    QBVector3T<double> m_originalScale;
    QBVector3T<double> m_originalRotation;
    unsigned int m_pointsDrawn = 0;
    int m_chunkCount = 0;
    bool m_loadedFromProject = false;
    bool m_hasRGB = false;
    bool m_hasNormals = false;
    bool m_hasIntensity = false;
    bool m_hasSegmentInfo = false;
    bool m_segmentInfoChecked = false;
    unsigned int m_previewSize = 0;
    std::unique_ptr<char[]> m_previewBuffer;
    int m_amountOfSegments = 0;
    std::vector<OctreeFileChunk> m_chunks;
    // What the opening read of its file, for isOpenedScanFile: the header's magic and id bytes
    // and the end of the last block within the file. Set while no load runs.
    std::array<char, OctreeFileHeader::kMagicLength> m_openedMagic = {};
    std::array<char, OctreeFileHeader::kIdLength> m_openedId = {};
    std::uint64_t m_openedBlocksEnd = 0;
    bool m_openedFileKnown = false;
    // Set by the check that logged a changed file, cleared by one that passed.
    mutable std::atomic<bool> m_changedFileReported{false};
    double m_distanceToCameraNearPlane = 0.0;
    std::unique_ptr<VoxelOccluderData> m_occluderData;
    std::wstring m_mirrorBallTextureFilePath;
    int m_nonOccluderStartIndex = -1;
    bool m_normalizeIntensity = true;
    float m_maxIntensity = 255.0f;
    float m_minIntensity = 0.0f;
    int m_rangeImageHeight = 0;
    int m_rangeImageWidth = 0;
    bool m_lidarFlag = false;
    std::array<bool, kLidarClassCount> m_lidarClasses = {};
    double m_rangeImageHorizontalStartAngle = 0.0;
    double m_rangeImageHorizontalEndAngle = 0.0;
    double m_rangeImageVerticalStartAngle = 0.0;
    double m_rangeImageVerticalEndAngle = 0.0;
    // The scan's filters (not owned). Changed under the process-wide filter-list mutex and
    // m_filterLock for writing; read under m_filterLock.
    std::vector<const AQBSpatialFilter*> m_spatialFilters;
    // The scan's read-write lock: guards m_spatialFilters (see the filter operations for the
    // order). Tests hold it for reading.
    mutable QBReadWriteMutex m_filterLock;
    // Written by the clip manager and the project's crop, read by culling and drawing.
    std::atomic<ClipFlag> m_clipFlag{CLIP_FLAG_KEPT};
    std::atomic<ClipFlag> m_externalClipFlag{CLIP_FLAG_KEPT};
    std::atomic<ClipFlag> m_internalClipFlag{CLIP_FLAG_KEPT};
    // Written by selections on the host's threads, read by the loader's selection effects.
    std::atomic<std::uint16_t> m_regionWord{kInitialRegionWord};
    // Set by the loader thread.
    std::atomic<bool> m_hasPersistentDeletedPoints{false};
    QBVector3T<double> m_geoReference;
    QBEngineState* m_world;
    int m_traversalContainerCursor = 0;
    int m_traversalPointCursor = 0;
    // The batch being filled during a traversal call (owned by that call), else null.
    PointCloudTraversalData* m_traversalData = nullptr;
    // The host's filter (not owned).
    const AQBSpatialFilter* m_traversalFilter = nullptr;
    RequireType m_traversalRequireType;
};

} // namespace Marvane::Tessaline::SDK::Engine
