#pragma once

// The central object of the engine's point-cloud side. The engine state creates exactly one in
// its constructor and hands it to every other part; the host reaches it through the engine state
// and drives it from its own thread.
//
// It owns the open scans (a scan's position in the scan list is its scan index in every working-set
// entry), keeps the project bounds, the registered views (a view's position in the view list is
// the index of its record in every working-set entry, PointCloudRecords.h), the geo reference and
// the to-global-from-world transform that place the scans, the table of spatial filters with one
// transformed copy per scan, the point and memory budgets and the culling settings.
//
// Threads. Every operation runs on the host's thread. The loader's pass reads the scan list and
// the scans' containers on its own thread, so the operations that change the scan list (addScan,
// both removeScan, insertScan, unloadProject and the destructor) first wait, in 20 ms sleeps,
// while an installed loader has a pass running: no pass ever sees the list change under it. With
// no loader, or no pass running, they do not wait. isolateScan(s) do not change the list and do
// not wait.
//
// The filter table is guarded by a process-wide mutex. Code that changes both the table and a
// scan's filter list takes that mutex first and the scans' filter-list mutex inside it (the scan
// takes it in addSpatialFilter and removeSpatialFilter), never the other way round.
//
// Ownership. The project deletes its scans (in unloadProject), the transformed filter copies of
// its table and its occluder target. It never deletes views, the engine state, the host's filters
// or the limit box. A copy (construction or assignment) refers to the same scans, views, filter
// copies and occluder target as its source but owns none of them: only the original deletes them,
// and the copy is valid only while the original keeps them. A project assigned from another first
// releases what it owned unless the source shares it.

#include <tessaline/Export.h>
#include <tessaline/QBCode.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/ekDebugGeometry.h>
#include <tessaline/scan/ClipFlag.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>
#include <common/QBUnitService.h>
#include <common/QBVector3T.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AQBSelectionFilter;
class AQBSpatialFilter;
class QBBox2D;
class QBSpatialReference;
struct Image;

namespace Marvane::Tessaline::SDK::Engine {

class IOccluderTarget;
class PointManager;
class PointRegionManager;
class PointStoragePool;
class UmbrellaOctreeData;
class QBEngineState;
class VoxelContainer;
class VoxelTreeRunTime;
class ekCamera;
class ekCameraView;
class ekSceneNode;
class ekView;
namespace internal {
class OcclusionSeam;
}

class TESSALINE_ENGINE_API PointCloudProject {
public:
    // How a frame's working set is chosen.
    enum POINTCLOUD_CULL_METHOD : std::int32_t {
        POINTCLOUD_CULL_FRUSTUM = 0,
        POINTCLOUD_CULL_OCCLUDER = 1,
    };
    // How deep an intersection test goes before a partial answer counts as a hit.
    enum POINTCLOUD_SELECTION_LEVEL : std::int32_t {
        POINTCLOUD_SELECTION_PROJECT = 0,
        POINTCLOUD_SELECTION_SCAN = 1,
        POINTCLOUD_SELECTION_VOXEL_CONTAINER = 2,
        POINTCLOUD_SELECTION_POINT = 3,
    };

    static constexpr unsigned long long kDefaultMaximumMemoryBytes = 1258291200ULL; // 1200 MiB
    static constexpr unsigned long long kDefaultAmountOfMemoryToBeFreedMiB = 400;
    static constexpr unsigned int kDefaultMaxPointsLoadMillions = 75;
    static constexpr long long kDefaultNodeSortTime = 2000;
    // How long a scan-list change sleeps between looks at a running loader pass.
    static constexpr unsigned long kLoaderWaitSliceMs = 20;
    // A geo reference no longer than this leaves a new scan where it is.
    static constexpr double kGeoReferenceLengthTolerance = 1e-6;

    // The engine state creates its project with itself and false; the flag is kept and not read.
    // No scans, no views, no filters; geo reference (0, 0, 0), identity transform, both bounding
    // boxes empty; budgets and settings at the defaults above, reduction and sorting on.
    PointCloudProject(QBEngineState* engineState, bool flag);
    PointCloudProject(const PointCloudProject& other);
    PointCloudProject& operator=(const PointCloudProject& other);

    // The virtual operations, in this order.
    // unloadProject, then the occluder target is deleted (both only as far as this project owns
    // them).
    virtual ~PointCloudProject();
    // 12 bytes per terrestrial and 20 per lidar point held, summed over the scans; 0 without
    // scans. It reads the containers' atomic held counts, so the loader thread may call it while
    // the host frees points, and the other way round.
    virtual unsigned long long getAllocatedMemory() const;
    // Adds an opened scan (after VoxelTreeRunTime::loadFromMedium answered 100 or 100003), which
    // the project then owns. False, changing nothing, for null or for a scan whose identifier
    // equals that of a scan in the list. Otherwise, in order: while the coordinate system changed
    // flag is set and all scans share one non-empty current coordinate system, the scan is given
    // it as its target; when the geo reference is longer than kGeoReferenceLengthTolerance the
    // scan takes it and is placed at its original translation minus it; the scan's additional
    // transform becomes the to-global-from-world transform and the scan is updated; the wait on
    // the loader; the world is marked dirty; the scan is appended and the bounds updated; every
    // filter of the table gives the scan a copy transformed by the inverse of the scan's
    // transform; the limit box (when the engine state has one) is refitted to the bounding box
    // grown by the engine state's expansion, keeping its node name unless it had its first-time
    // flag (which is then cleared); the project is marked dirty. True.
    virtual bool addScan(VoxelTreeRunTime* scan);
    virtual int getAmountOfScans() const;
    // The thumbnail of the scan at index: the JPEG file beside its scan file with the extension
    // ".thumbnail". Its UTF-8 path goes into image.path and the file is decoded into image (top
    // row first). False when it cannot be decoded ("JPEG image cannot be loaded" in the log) or
    // when index is not a position in the scan list (logged).
    virtual bool getThumbnailImageAt(int index, Image& image) const;
    // The scan at index; null (logged) when index is not a position in the list.
    virtual VoxelTreeRunTime* getScanAt(int index);
    virtual const VoxelTreeRunTime* getScanAt(int index) const;
    // Units: the amount one eviction pass frees is in MiB (400 at first).
    virtual void setAmountOfMemoryToBeFreed(unsigned long long amountMiB);
    virtual unsigned long long getAmountOfMemoryToBeFreed() const;
    // Units: the memory limit of the loaded points is in bytes (1,258,291,200 = 1200 MiB at first).
    virtual void setMaximumMemory(unsigned long long maximumBytes);
    virtual unsigned long long getMaximumMemory() const;
    // Recomputes both boxes: the union of the transformed bounds of all scans, and of the visible
    // ones. Without scans both are empty.
    virtual void updateProjectBounds();

    // Deletes the scans (waiting for a running loader pass first) and empties the scan list, and
    // frees the pooled point storage;
    // clears the occluder target; geo reference (0, 0, 0); both boxes empty; every filter keeps
    // its key but loses its copies; the coordinate-system-changed and dirty flags cleared; the
    // process-wide unit type set to metres; the debug lists emptied. The views, the transform,
    // the budgets and the other settings stay. Always true. A copy empties its lists without
    // deleting what the original owns.
    bool unloadProject();

    // Scans.
    // Removes the scan at index from the list without deleting it (it becomes the host's again)
    // and without updating the bounds; each filter's copy for it is unregistered and destroyed.
    // False, changing nothing, when index is not a position in the list.
    bool removeScan(int index);
    // Removes the first scan with the identifier as removeScan(int) does, then updates the bounds
    // and marks the project dirty. False when no scan has it.
    bool removeScan(std::wstring id);
    // Inserts the scan before position index (0 to the number of scans); each filter gives it a
    // copy at the same position. Neither aligns nor places the scan nor updates the bounds. False,
    // changing nothing, when node is not a scan, index is outside 0..getAmountOfScans(), or a scan
    // with the same identifier is already in the list (the project would own it twice).
    bool insertScan(int index, ekSceneNode* node);
    // Every scan hidden and the scan at index shown; false when index is not a position.
    bool isolateScan(int index);
    // Every scan hidden and each listed scan shown (indices outside the list are skipped); false
    // when indices is null or count below 1.
    bool isolateScans(int* indices, int count);
    // The first scan whose identifier equals id exactly, or null.
    VoxelTreeRunTime* getScanById(std::wstring id) const;
    const std::vector<VoxelTreeRunTime*>& getAllScans() const { return m_scans; }

    // Bounds.
    const QBBox& getBoundingBox() const { return m_boundingBox; }
    const QBBox& getFullBoundingBox() const { return m_fullBoundingBox; }
    // The smallest finest cell edge over every container of every scan (a container's cell x
    // extent halved once per level below its first); the largest double without containers.
    double computeMinVoxelFinestBoundLength() const;

    // Views: the project keeps pointers only; a registered view must stay alive until it is
    // removed. Working-set entries made after a change of the view list have one record per view
    // of the new list; entries made before keep their old records, so the host rebuilds its
    // working set after changing the views.
    // Registers the view at the end of the list; an already registered view moves to the end.
    void addView(ekView& view);
    void removeView(ekView& view);
    // Replaces the view at index; nothing happens when index is not a position in the list.
    void updateView(int index, ekView& view);
    const std::vector<ekView*>& getViews() const { return m_views; }
    // The view's position in the list, or -1.
    int getViewIndex(const ekView& view) const;

    // Coordinate systems and placement.
    // The geo-reference offset of the project, which places its scans. Setting it passes it to
    // every scan, places each at its original translation minus it, then updates the bounds and
    // the scans' filter copies.
    const QBVector3T<double>& getGeoReference() const { return m_geoReference; }
    void setGeoReference(const QBVector3T<double>& geoReference);
    QBTransform getToGlobalFromWorldTransform() const { return m_toGlobalFromWorld; }
    // The transform from the world into global coordinates. Setting it gives every scan the same
    // additional transform (its translation := t x its position) and updates it, then the bounds
    // and the scans' filter copies.
    void setToGlobalFromWorldTransform(const QBTransform& toGlobalFromWorld);
    // out := scan identifier -> its original (or current: target, else original) coordinate
    // system, emptied first; of scans with one identifier the last one counts.
    void getOriginalCoordinateSystem(std::map<std::wstring, std::wstring>& out) const;
    void getTargetCoordinateSystem(std::map<std::wstring, std::wstring>& out) const;
    // Gives each scan the target named for its identifier. 1000001 for an empty map; 101 without
    // scans or when a scan's identifier is not a key (found before any scan changes); the first
    // answer other than 100 of the spatial-reference library's name check, in scan order, also
    // before any change; then the first failure of a scan's own setTargetCoordinateSystem (1000004
    // for a terrestrial scan, 1000001 for a scan without an original system, the library's codes):
    // the scans before it keep their new target and their loaded points. On success (100) every
    // scan's loaded points are dropped, to load again in the new system.
    QBCode setTargetCoordinateSystem(const std::map<std::wstring, std::wstring>& csByScan, bool flag);
    // The same with one name for every scan: 1000001 for an empty name; the name check's code;
    // then as above. 100 also without scans.
    QBCode setTargetCoordinateSystem(const std::wstring& cs, bool flag);
    // The unit's length in metres and its short identifier ("m", "ftUS", ...; empty for an
    // unknown unit), from the spatial-reference library.
    double getUnitInMeters(UnitType unit) const;
    std::wstring getUnitIdentifier(UnitType unit) const;
    // After a change of coordinate system. Nothing at all happens unless the engine state's
    // project has a coordinate transformation (getCorventTransformation): so not when the scans
    // disagree on their original system. Otherwise: the bounds are updated; the
    // coordinate-system-changed flag is set; an orbit camera of the active viewport is marked
    // changed and zoomed to the bounding box; each layer of the selection manager's region manager
    // updates its selections for the scans' shared original system, and every layer that answers
    // false becomes removed, unlocked and visible.
    void updateAfterChangedCS();
    // The coordinate transformation of the first scan when every scan has the same original
    // coordinate system; null otherwise, and null without scans.
    QBSpatialReference* getCorventTransformation();
    // True, with the name, when the project has scans that all use one original (or current)
    // coordinate system (names compared exactly; the shared name may be empty); otherwise false
    // with the name emptied.
    bool allScansHaveSameOriginalCoordinateSystem(std::wstring& name);
    bool allScansHaveSameCurrentCoordinateSystem(std::wstring& name);
    // While set, addScan gives new scans the coordinate system the project's scans share.
    void setCoordinateSystemChanged(bool changed) { m_coordinateSystemChanged = changed; }
    bool getCoordinateSystemChanged() const { return m_coordinateSystemChanged; }

    // Spatial filters, given in world coordinates and not owned. Adding one gives every scan a
    // copy transformed into its frame; adding it again replaces its copies (the old ones are
    // unregistered and destroyed), so the entry keeps one copy per scan. Removing one unregisters
    // and destroys its copies and forgets it. An inconsistent entry (not one copy per scan) is
    // logged and its copies left alone by both. Removing a filter never added does nothing.
    void addSpatialFilter(const AQBSpatialFilter* filter);
    void removeSpatialFilter(const AQBSpatialFilter* filter);
    // Replaces every scan's copies by new ones made with the scan's current transform (they move
    // to the end of the scan's list); an inconsistent entry is logged and left alone. A copy of a
    // project leaves the copies, which its original owns, alone.
    void updateSpatialFilters();
    // The table: each host filter with its copies, element i for the scan at position i.
    const std::map<const AQBSpatialFilter*, std::vector<AQBSpatialFilter*>>& getSpatialFilters() const
    {
        return m_spatialFilters;
    }

    // Crop: the scans' filter lists turned into external clip flags (filter inside -> 1 kept,
    // outside -> 0 clipped, partly -> 2), whose combination with the clip manager's internal flags
    // culling and drawing read. Each scan's own bounds are tested; a scan inside every filter (or
    // with none) and a scan outside one are flagged whole with all their containers; a scan partly
    // inside is flagged 2 and its containers are tested one by one on their cell boxes. Host
    // thread; the flags are atomics, which the loader and the clip loops read meanwhile.
    void doCropFilterInScanAndVoxelLevel();
    // The scan's external flag and every container's := flag; each combined flag recomputed. The
    // clip manager calls it too. A null scan is logged and ignored.
    void resetExternalClipFlag(VoxelTreeRunTime* scan, const ClipFlag& flag);
    // The world box of what remains visible: for each visible scan not clipped away whole, whose
    // own region (when valid) is visible (not 61, not a hidden layer, not a removed layer while
    // the unassigned region is hidden), the parts of its visible, unclipped containers' world cell
    // boxes inside the scan's transformed bounds; a scan whose bounds the box already holds adds
    // nothing. The empty box when nothing is visible.
    QBBox getVisibleVoxelExtents() const;

    // Settings: plain stores and reads.
    void setNodeSortTime(long long time) { m_nodeSortTime = time; }
    long long getNodeSortTime() const { return m_nodeSortTime; }
    void setLastTerrestrialPointContainerDrawn(int index) { m_lastTerrestrialPointContainerDrawn = index; }
    int getLastTerrestrialPointContainerDrawn() const { return m_lastTerrestrialPointContainerDrawn; }
    // While set, drawing uses the viewport's adaptive point budget, else its static one.
    void setUseReduction(bool useReduction) { m_useReduction = useReduction; }
    bool getUseReduction() const { return m_useReduction; }
    // Units: millions of points in one frame's working set (75 at first).
    void setMaxPointsLoad(unsigned int millions) { m_maxPointsLoad = millions; }
    unsigned int getMaxPointsLoad() const { return m_maxPointsLoad; }
    // Set when scans are added or removed by identifier; cleared by unloadProject.
    void setIsProjectDirty(bool dirty) { m_isProjectDirty = dirty; }
    bool getIsProjectDirty() const { return m_isProjectDirty; }
    // Sort the occluder path's result by scan (on at first).
    void setSortVisibleNodes(bool sort) { m_sortVisibleNodes = sort; }
    bool getSortVisibleNodes() const { return m_sortVisibleNodes; }
    void setCullMethod(POINTCLOUD_CULL_METHOD method) { m_cullMethod = method; }
    POINTCLOUD_CULL_METHOD getCullMethod() const { return m_cullMethod; }
    void setDesiredPointCount(int count) { m_desiredPointCount = count; }
    int getDesiredPointCount() const { return m_desiredPointCount; }
    // A lightweight project skips region, layer and selection work: the scans it opens do not
    // look for segment information, and loads apply no selection effects. Off at first.
    void setLightWeight(bool lightWeight) { m_lightWeight = lightWeight; }
    bool getLightWeight() const { return m_lightWeight; }
    // While set, the container loaders do not apply the clip stack to the points they load. Off
    // at first.
    void setIgnoreClip(bool ignoreClip) { m_ignoreClip = ignoreClip; }
    bool getIgnoreClip() const { return m_ignoreClip; }
    // Nothing sets it: false.
    bool hasCameraChanged() const { return m_cameraChanged; }
    // The smaller of count and the active viewport's point budget (its adaptive budget while
    // reduction is on, its static one otherwise); 0 without an active viewport.
    unsigned long long getExpectedDrawCount(unsigned long long count) const;

    // Occluders. Nothing gives the project an occluder target: setOccluderTarget does nothing, so
    // getOccluderTarget stays null and the occluder cull method finds no target.
    void setOccluderTarget(IOccluderTarget* target);
    IOccluderTarget* getOccluderTarget() const { return m_occluderTarget; }
    // False, doing nothing.
    bool buildOccluders();
    // 0, doing nothing.
    int processVisibleVoxels(const ekCameraView& view, const std::vector<ScanContainerID>& ids, bool flag);

    // ---- Occlusion culling with feedback (PointCloudProjectOcclusion.cpp) ----
    // With the occluder cull method and an occluder target, the frame's culling draws, for every
    // registered view with camera parameters, the scans' occluder triangles into a feedback image
    // a third of the view's size (FeedbackPixel.h); each pixel names the container visible there
    // and its projected size, which gives the container's level for that view. Containers no
    // occluder covers get their levels from the views on the processor, and the five nearest
    // neighbours of every recorded container are taken along at its level. The result is a
    // working set like frustum culling's: one entry per container, filter result 0 or 2 by the
    // container's clip flag (a processor entry takes the scan's filter answer), counts by the
    // loaded level, trimmed to the point-load limit.
    //
    // During one cull a container's view bits say which views recorded it and its working-set
    // index names its entry (a position in the list being built, -1 for none); cullUsingOccluderData
    // resets both on every visible scan first (clearAllViewIds), and a host that calls
    // processFeedbackImage itself does so first. Host thread only, with the OpenGL context current.
    // Memory running out is logged ("Error --> PointCloudProject::<operation>(): out of memory;
    // ...") and leaves the list holding whole entries.
    //
    // The working set of the scans in `infos` (those that passed the scan test) appended to ids:
    // the feedback pass of every view with camera parameters whose target is acquired
    // (AcquireTarget(width / 3, height / 3); Map answering null skips the view), then one
    // processor entry per container not covered by occluders of the listed visible scans, made
    // once, with every view's record, after the views' image entries; sorted by scan (unstable,
    // the containers' working-set indices following their entries) while sortVisibleNodes is set;
    // the count rule on every record; the trim. Nothing is computed on the processor when no view
    // got a target. Always true.
    bool cullUsingOccluderData(const std::vector<PointCloudInformation>& infos,
                               std::vector<ScanContainerID>& ids);
    // One feedback image (width x height pixels, rows pitch bytes apart) for the view at
    // viewIndex, threshold being its point size: every container that a pixel names, that is not
    // clipped away and that the view has not recorded yet, is recorded at the level of its
    // projected size (halved until at most the threshold, at most 31: a threshold at or below 0,
    // or not a number, gives 31) in its entry, appended when it has none; then every entry of the
    // list that the view wants (level above 0) takes its neighbours along at its level (an entry
    // of another view would otherwise mark them recorded at level 0). A pixel that names a scan or
    // container that does not exist, or a container whose working-set index names no entry of it,
    // makes the whole image untrusted: every entry the call appended is removed again, and those
    // containers lose the view's bit and their working-set index (stamps, and changes to entries
    // made before, stay). Does nothing (logged) for a null image, a width or height below 1, a
    // pitch below width x 8 or a view index that does not name a registered view (0 .. 31).
    void processFeedbackImage(void* image, int width, int height, int pitch, float threshold, int viewIndex,
                              std::vector<ScanContainerID>& ids);
    // Records up to the five nearest neighbours of container for the view: each that exists, is not
    // clipped away and lacks the view's bit gets the bit, the time as its last-visible time and, in
    // its entry (appended with viewCount records when it has none), the level (clamped to 0 .. 31)
    // and the count at it. Always true; nothing for a null container or a view index outside
    // 0 .. 31.
    bool updateNeighbours(double time, int viewCount, int viewIndex, VoxelContainer* container, int level,
                          std::vector<ScanContainerID>& ids);
    // The processor's entry for one container: every view's level for its transformed centre and
    // node radius (clamped to 0 .. 31), appended with the scan's filter answer for its cell box
    // when some view wants it, that answer is not outside and the container is not clipped away;
    // the container is stamped and its working-set index set to the entry's position. Indices that
    // name no scan or container are logged and append nothing.
    void calcLodForVoxelContainer(int scanIndex, int containerIndex, std::vector<ScanContainerID>& ids);
    // Rebuilds every container's neighbour list: for each scan with occluder data, each covered
    // container (below the scan's non-occluder start index) lists the other covered containers of
    // the scan whose cell boxes meet its own grown by 0.01, nearest centre first (equal distances
    // by container index), with the squared centre distance. Every other list is emptied. Logs
    // "Min :<min> max  <max> avg neighbors <avg>" over the covered containers (66666666,
    // -66666666 and 0 without any). Always true.
    bool buildNeighbourList();

private:
    friend class internal::OcclusionSeam;
    // The leaf containers of a scan's umbrella octree (nodeCount nodes, node 0 the root) whose
    // boxes meet container's transformed cell box, walking down from the root through the child
    // masks; a child index outside the node table is logged and not followed. Nothing in the
    // engine calls it.
    std::vector<int> getIntersectionContainers(UmbrellaOctreeData* nodes, int nodeCount,
                                               VoxelContainer* container);

public:
    // Point drawing (PointCloudProjectDrawing.cpp). On the host's thread, with the renderer's
    // OpenGL context current, between the active viewport's begin and end calls for its deferred
    // target, after culling made `ids`; the loader may be appending to the same containers.
    //
    // Draws, for `view` (the very object registered with addView: views are matched by address),
    // the loaded points of the containers the entries name: terrestrial scans with the program
    // "Voxel Shader 12BYTES offset", lidar scans with "LIDAR Shader 20 Bytes", one glDrawArrays
    // of points per container straight from its buffer in client memory. A container draws the
    // first n of its wanted points: its count for the view scaled by f = min(budget, total) /
    // total (single precision; total summed in 64 bits), rounded up for terrestrial and truncated
    // for lidar scans, never above the count. The budget is the viewport's adaptive one while
    // reduction is on, else its static one (a negative budget counts as 0). A container is left
    // out of the frame, never drawn in part, when n is 0, when its buffer holds fewer than n
    // points, or when its point lock is busy (the frame never waits). Colour mode, height and
    // intensity ranges, layer tables, limit-box planes and each scan's and container's state go
    // to the programs as uniforms; the viewport's show-layer-colours flag is set.
    //
    // Answers the points drawn. 0, with no OpenGL call and the viewport untouched, when the view
    // is not registered or the entries want nothing; 0 (logged) without an active viewport or a
    // renderer; 0 without the terrestrial program while there are terrestrial entries; what the
    // terrestrial pass drew without the lidar program. A pass whose program did not load draws and
    // counts nothing. Leaves no program in use and the attribute arrays it enabled disabled; their
    // pointers still refer to the last buffer drawn.
    unsigned long long drawPoints(const ekCameraView& view, const std::vector<ScanContainerID>& ids);

    // ---- Picking and closest point (PointCloudProjectPicking.cpp) ----
    // Spatial questions about the points already in memory: nothing is loaded. Every operation
    // runs on the host's thread over a working set made for the current scan and view lists
    // (entries whose scan or container index is stale are skipped). Each container is visited
    // under its point lock, held for the whole loop over its points, so the loader can neither
    // append to nor evict it meanwhile; the loop itself runs on the worker pool, isolated, so no
    // worker that waits for the loop takes up a task that wants the same lock.
    //
    // Points that never count: deleted or clipped ones (their filtered or clipped bit), those
    // whose effective region (the scan's, else the container's, else the point's own) is 61, and,
    // unless the project is lightweight, those in a hidden layer. Pixel and selection tests use a
    // container's first handedCount points for the view (those the host's point manager holds);
    // the filter and closest-point tests its first pointCount points. Positions are world
    // positions (each point through its scan's transform); normals are turned by the scan's
    // transform; lidar points give their colour, terrestrial points the zero colour.
    //
    // Memory running out is logged ("Error --> PointCloudProject::<operation>(): out of memory")
    // and answers false; no exception leaves these operations.
    //
    // Pick rectangle (x, y, width, height) in window pixels of the view, rows from the top: pixel
    // (px, py) is in it when x <= px < x + width and y <= py < y + height, its index (py - y) x
    // width + (px - x). False, with `out` untouched, when the view has no camera parameters or is
    // not registered, the rectangle is below 1 x 1 or larger than the view's window, or no
    // handed container's projected cell box meets the rectangle (a container with a cell corner
    // at or behind the eye plane is kept for the point test). With `out`, the per-pixel test:
    // with nearestPerPixel each pixel keeps the point of smallest window depth (equal depths:
    // the earlier container of the list, then the lower point index, whatever the order the
    // workers ran in); without it every point in the rectangle gives a record, in list and
    // point order. The records that hit are appended to `out` (nothing is cleared); true when
    // one was. Without `out`, the first-hit test: true when any point lands in the rectangle.
    bool getIntersection(const ekView& view, int x, int y, int width, int height,
                         const std::vector<ScanContainerID>& ids,
                         std::vector<IntersectionPixelInformation>* out, bool nearestPerPixel) const;
    // Whether the selection meets the handed points of the working set for the view at
    // viewIndex. Per entry with a handedCount, the selection gives a filter in the scan's frame
    // (released after the entry): a container outside it, or wholly in the deleted region or a
    // hidden layer (unless lightweight), is passed over; one inside answers true, and so does one
    // partly inside unless level is POINTCLOUD_SELECTION_POINT, which tests its points. False for
    // an empty list.
    bool getIntersectionWithSelection(const AQBSelectionFilter& selection, POINTCLOUD_SELECTION_LEVEL level,
                                      std::vector<ScanContainerID>& ids, int viewIndex);
    // Whether the world-coordinate filter meets the project's loaded points, going as deep as
    // level asks: the project's bounding box (and the project's own spatial filters), the first
    // visible scan the filters do not reject, then each entry's container (its cell box in the
    // project's coordinate system) and its first pointCount points for the view at viewIndex.
    bool getIntersection(const AQBSpatialFilter& filter, POINTCLOUD_SELECTION_LEVEL level,
                         std::vector<ScanContainerID>& ids, int viewIndex);
    // The loaded point, of the first pointCount points of each entry for the view, that lies in
    // the view's frustum narrowed to `rect` (window pixels, rows from the top), passes its scan's
    // spatial filters and ranks first by rayPointDistanceMetric against the view's axis (from the
    // eye through the view direction): |Q - A|^2 x 100 + |Q - p|^2, Q the foot of p on the axis,
    // A the eye, so points near the eye and near the axis come first. Ties go to the earlier
    // entry, then the lower point index. `out` gets its world position. False when `ids` is
    // empty, the view has no camera parameters or is not registered, `rect` has no positive
    // width and height, or no point passes. With `out` null the answer is only whether any point passes.
    bool findClosestPoint(const ekView& view, const std::vector<ScanContainerID>& ids, const QBBox2D& rect,
                          QBVector3T<double>* out) const;
    // The same, ranked by the squared distance to `point` (world coordinates).
    bool findClosestPoint(const ekView& view, const std::vector<ScanContainerID>& ids, const QBBox2D& rect,
                          const QBVector3T<double>& point, QBVector3T<double>* out) const;

private:
    // The entries whose container holds points, has a handedCount for the view and whose
    // projected transformed cell box meets rect (window pixels, rows from the top), in list order.
    void getIntersectedVoxels(int viewIndex, const ekCamera& camera, const std::vector<ScanContainerID>& ids,
                              const QBBox2D& rect, std::vector<ExtendedContainerInfo>& hits) const;
    // The per-pixel test over the kept containers; appends to out, true when it appended.
    bool hisTestOnIntersectedVoxels(const ekCamera& camera, int x, int y, int width, int height,
                                    const std::vector<ExtendedContainerInfo>& hits,
                                    std::vector<IntersectionPixelInformation>& out,
                                    bool nearestPerPixel) const;
    // The first-hit test: whether any counted point of the kept containers lands in the rectangle.
    bool hisTestOnIntersectedVoxels(const ekCamera& camera, int x, int y, int width, int height,
                                    const std::vector<ExtendedContainerInfo>& hits) const;
    // The filter's answer for the container's cell box (scan frame): 1 (outside) when the
    // container is wholly in the deleted region or, unless lightweight, a hidden layer.
    int intersectWithVoxel(const AQBSpatialFilter& filter, const VoxelContainer* container,
                           const PointRegionManager* regions) const;
    // The shared body of both findClosestPoint forms; rankByRay chooses the ray metric.
    bool findClosestPointRanked(const ekView& view, const std::vector<ScanContainerID>& ids,
                                const QBBox2D& rect, bool rankByRay, const QBVector3T<double>& point,
                                QBVector3T<double>* out) const;

public:
    // ---- Persistent deletion (PointCloudProjectDeletion.cpp) ----
    // The deletion first only marks loaded points; these operations carry it into the scan
    // files. While a scan's file is written, the engine state's read-only stream under the scan's
    // identifier is closed, and it is opened again (on the scan's file path) afterwards. Host
    // thread only. Each of the three file operations first waits, in kLoaderWaitSliceMs sleeps,
    // while the loader has a pass running: a pass reads the scan files and walks the containers
    // that a reload destroys.
    //
    // Whether some scan's file holds points marked deleted; false without scans.
    bool hasPersistentDeletedPoints() const;
    // Every scan, in list order, writes the deleted flags of its loaded points into its file. The
    // loaded points stay as they are.
    void updatePersistentDeleteFlags();
    // Every scan clears the deleted flags in its file; then, also without scans, every loaded point
    // is dropped with the region-valid bits (freeAllCache(true)), so the points load again
    // without the old flags, and the world is marked dirty.
    void clearPersistentDeleteFlags();
    // Rewrites every scan's file without its deleted points and starts the project again from the
    // new files. True at once, doing nothing, when no scan has persistent deleted points and the
    // deletion's tree is empty. Otherwise, per scan in list order: its rewrite (keepBackup keeps
    // the old file as its path + ".orig"); nothing to remove (1000301) reopens its stream and goes
    // on; a rewrite answering another code than 100, or a reload answering other than 100 and
    // 100003, answers false at once, with that scan's stream closed, the later scans untouched and
    // the project's bounds, loaded points and selections as they were. A rewritten scan is
    // reloaded (not as from a project), its stream reopened and it is placed again as addScan
    // places it (geo reference longer than kGeoReferenceLengthTolerance, then the
    // to-global-from-world transform). Then the bounds are updated, a running loader pass is
    // waited for until its view is complete, every loaded point is dropped with the region-valid
    // bits, the world marked dirty, the deletion's tree emptied (those points no longer exist),
    // and the clip stack and the selection effect applied to the project again. True.
    bool shrinkDeletedPoints(bool keepBackup);

private:
    // Sleeps in kLoaderWaitSliceMs slices while the loader has a pass running that has not
    // reported its view complete.
    void waitForLoaderViewComplete() const;
    // The engine state's stream of the scan's file, keyed by its identifier, closed or opened
    // again on its path; nothing without an engine state.
    void closeScanFileStream(const VoxelTreeRunTime& scan) const;
    void openScanFileStream(const VoxelTreeRunTime& scan) const;

public:
    // Debug geometry the host keeps here: append a copy, empty the list, the list.
    void addDebugBound(const ekDebugBounds& bounds) { m_debugBounds.push_back(bounds); }
    void clearDebugBounds() { m_debugBounds.clear(); }
    const std::vector<ekDebugBounds>& getDebugBounds() const { return m_debugBounds; }
    void addDebugQuad(const ekDebugQuad& quad) { m_debugQuads.push_back(quad); }
    void clearDebugQuads() { m_debugQuads.clear(); }
    const std::vector<ekDebugQuad>& getDebugQuads() const { return m_debugQuads; }
    void addDebugTriangle(const ekDebugTriangle& triangle) { m_debugTriangles.push_back(triangle); }
    void clearDebugTriangles() { m_debugTriangles.clear(); }
    const std::vector<ekDebugTriangle>& getDebugTriangles() const { return m_debugTriangles; }
    void addDebugPoint(const ekDebugPoint& point) { m_debugPoints.push_back(point); }
    void clearDebugPoints() { m_debugPoints.clear(); }
    const std::vector<ekDebugPoint>& getDebugPoints() const { return m_debugPoints; }

    // ---- Frustum culling and level of detail ----
    // Once per frame the project turns its scans and views into a working set: one entry per
    // container that some view wants, with each view's level and the points it may use. Every
    // operation here appends to the list it is given (nothing clears it), so the host passes an
    // empty list each frame; the trim and the fit to a desired count then work on the whole list.
    //
    // Levels: a view's answer for a container is clamped to 0 .. 31 before it is stored; a
    // container whose points fill at most half of its cell's diagonal is judged by the sphere
    // around its points and asked for one more level per halving of that extent (clamped again).
    // Point counts follow the loaded level: count(level) up to the loaded level, count(loaded
    // level) above a loaded level of at least 1, else 0, so drawing never asks for more points than
    // are in memory. The loaded level and the count table are read without the point lock (the
    // loaded level and the last-visible time are atomics): a load that finishes meanwhile only
    // means that more points are available than counted.
    //
    // Threads: a frame over scans of at least 131,072 containers shares the containers out, in
    // runs, over the worker pool and appends the runs' entries in order, so the list is the one a
    // single thread makes; the views' calcLOD is then called from several threads at once and
    // must only read. Clearing and refilling one list each frame allocates nothing once warm
    // (entries keep up to four view records inline).
    //
    // Point totals, sweep sums and the point-load limit are 64-bit; the 32-bit answers saturate.
    // Nothing here reports a failure: memory running out is logged ("Error --> PointCloudProject::
    // <operation>(): out of memory; ...") and the list keeps the whole entries made so far.
    static constexpr std::uint64_t kPointsPerPointLoadUnit = 1'000'000;
    // From this many containers in the frame's scans on, culling shares them out over threads;
    // below it one thread culls them faster than several can start, share them out and append.
    static constexpr std::size_t kParallelCullingMinContainers = 131072;
    // The frame's entry point: doPerformFrustumCulling, then, when some scan passed and the cull
    // method is frustum culling, getVisibleNodesFromScans; with the occluder method and an
    // occluder target, cullUsingOccluderData (setOccluderTarget gives none). With any other
    // combination the list is left as it is.
    void doFrustumCullingAndLODDetermination(std::vector<ScanContainerID>& ids);
    // The same, then, when desiredCount is above 0, every view's levels lowered by one reduction
    // fitted on the first view: the largest a binary search over 0 .. 31 finds whose total still
    // reaches desiredCount; the counts are then the new levels' counts, loaded or not.
    void doFrustumCullingAndLODDetermination(std::vector<ScanContainerID>& ids, int desiredCount);
    // Appends the index of every scan, in order, that is visible, not clipped away whole, not (unless
    // the project is lightweight) wholly in a hidden region or in the deleted one, and whose
    // transformed bounds some view gives level 1 or more. Answers the new length. With no view
    // no scan passes.
    int doPerformFrustumCulling(std::vector<PointCloudInformation>& infos);
    // Reserves one entry per container of the listed scans, appends each scan's entries, then, while
    // maxPointsLoad is above 0, trims every view whose total exceeds the point-load limit
    // (reducePointCloudLoad). Answers the list's length. Scan indices that are not positions in
    // the scan list are logged and skipped.
    int getVisibleNodesFromScans(const std::vector<PointCloudInformation>& infos,
                                 std::vector<ScanContainerID>& ids);
    // Appends, in container order, an entry for every container of the scan that is not clipped
    // away, not (unless lightweight) in a hidden or the deleted region, and wanted by some view:
    // filter result 0 for a container kept whole and 2 for one partly clipped, each view's level,
    // the counts by the loaded level. Each appended container is stamped with one last-visible time
    // per call (the eviction key). Entries are built in place at the end of the list. A scan index
    // that is not a position in the scan list is logged and appends nothing.
    void getVisibleNodesFromScan(int scanIndex, std::vector<ScanContainerID>& ids);
    // The points the view's wanted levels amount to, loaded or not (an entry without a record for
    // the view, and every entry for a view that is not registered, counts its level 0). Entries
    // that name no container are skipped. Saturates at 4,294,967,295.
    unsigned int getTotalPointCount(const ekView& view, const std::vector<ScanContainerID>& ids) const;
    // Lowers the view's levels in sweeps (every level above 0 by one per sweep, its count set by the
    // loaded level) until a sweep's total is at most the point-load limit or a sweep lowers
    // nothing; answers that total, saturated at the largest int. total comes back unchanged when it
    // is at most the limit, when the limit is 0 (trimming off) and for a view that is not
    // registered.
    int reducePointCloudLoad(unsigned int total, const ekView& view, std::vector<ScanContainerID>& ids);
    // maxPointsLoad x 1,000,000 points; 0 switches trimming off.
    std::uint64_t getPointLoadLimit() const;

private:
    // The fit to a desired count of doFrustumCullingAndLODDetermination(ids, desiredCount); nothing
    // without a registered view or for a count of 0 or less.
    void updateLODsForDesiredCount(std::vector<ScanContainerID>& ids, int desiredCount) const;
    // Appends an entry for every container of the scan that some view sees by its transformed
    // centre and node radius, each level clamped to the container's level count: no clip, region
    // or filter test, no time stamp, no counts, filter result inside.
    void getVisibleNodes(int scanIndex, std::vector<ScanContainerID>& ids);
    // getVisibleNodesFromScan; with wantedTotals (one per view), each new record's count at its
    // level is added to its view's total, so the trim needs no second pass over the containers
    // while the list fits.
    void appendVisibleNodes(int scanIndex, std::vector<ScanContainerID>& ids, std::uint64_t* wantedTotals);
    // The steps of the operations above that may run out of memory, which those catch and log.
    void appendPassingScans(std::vector<PointCloudInformation>& infos) const;
    void appendAndTrim(const std::vector<PointCloudInformation>& infos, std::vector<ScanContainerID>& ids);
    // Appends the wanted containers of positions begin .. end - 1 of the scan's list; slotOpen
    // tells whether the list's last entry is a slot still being made (the caller drops it).
    void appendWantedContainers(int scanIndex, const VoxelTreeRunTime& scan,
                                const std::vector<VoxelContainer*>& containers, std::size_t begin,
                                std::size_t end, double now, std::vector<ScanContainerID>& ids,
                                bool& slotOpen, std::uint64_t* wantedTotals) const;
    // The entries of every listed scan, as appendVisibleNodes makes them one scan after the other,
    // made by several threads over runs of containers and appended in the same order; false, doing
    // nothing, when the scans hold too few containers for threads to pay or only one thread may
    // run.
    bool appendVisibleNodesInParallel(const std::vector<PointCloudInformation>& infos, std::size_t containers,
                                      std::vector<ScanContainerID>& ids, std::uint64_t* wantedTotals);

private:
    // Whether this project deletes the scans, filter copies and occluder target it refers to:
    // true for the original, false for its copies.
    bool ownsSharedObjects() const { return m_owner == this; }
    // Deletes what the project owns (scans, filter copies, occluder target) and forgets them.
    void releaseOwnedObjects();
    // Sleeps in kLoaderWaitSliceMs slices while the engine state's loader has a pass running.
    void waitForLoaderPass() const;
    void markWorldDirty() const;
    // The first position of a scan with the identifier, or -1.
    int findScanIndex(const std::wstring& id) const;
    // The scan at index leaves the list; each consistent filter entry drops (and, when owned,
    // unregisters and destroys) its copy.
    void eraseScanAt(int index);
    // A copy of filter for the scan, transformed into the scan's frame and registered with it.
    static AQBSpatialFilter* makeScanFilterCopy(const AQBSpatialFilter& filter, VoxelTreeRunTime& scan);
    // scan's current coordinate system (its target, else its original) or its original one.
    bool allScansShareCoordinateSystem(std::wstring& name, bool current) const;
    // The container-level crop of a scan partly inside its filters.
    void doCropFilterInVoxelLevel(VoxelTreeRunTime* scan);
    // Drops every scan's loaded points after a target coordinate system was set.
    void clearAllScanCaches();

    unsigned long long m_maximumMemory = kDefaultMaximumMemoryBytes;
    unsigned long long m_amountOfMemoryToBeFreed = kDefaultAmountOfMemoryToBeFreedMiB;
    std::vector<VoxelTreeRunTime*> m_scans;
    QBEngineState* m_engineState;
    bool m_constructorFlag;
    QBVector3T<double> m_geoReference;
    QBTransform m_toGlobalFromWorld;
    QBBox m_boundingBox;
    QBBox m_fullBoundingBox;
    bool m_cameraChanged = false;
    long long m_nodeSortTime = kDefaultNodeSortTime;
    int m_lastTerrestrialPointContainerDrawn = 0;
    bool m_useReduction = true;
    bool m_coordinateSystemChanged = false;
    unsigned int m_maxPointsLoad = kDefaultMaxPointsLoadMillions;
    // Guarded by the process-wide filter-table mutex.
    std::map<const AQBSpatialFilter*, std::vector<AQBSpatialFilter*>> m_spatialFilters;
    bool m_isProjectDirty = false;
    IOccluderTarget* m_occluderTarget = nullptr;
    // Neighbour counts of the occluder path's neighbour list (minimum, maximum, average).
    int m_minNeighbours = 0;
    int m_maxNeighbours = 0;
    int m_averageNeighbours = 0;
    bool m_sortVisibleNodes = true;
    POINTCLOUD_CULL_METHOD m_cullMethod = POINTCLOUD_CULL_FRUSTUM;
    int m_desiredPointCount = 0;
    std::vector<ekDebugBounds> m_debugBounds;
    std::vector<ekDebugQuad> m_debugQuads;
    std::vector<ekDebugTriangle> m_debugTriangles;
    std::vector<ekDebugPoint> m_debugPoints;
    bool m_lightWeight = false;
    bool m_ignoreClip = false;
    std::vector<ekView*> m_views;
    // The project that owns the shared objects: this one, or the original a copy was made from.
    // Compared only, never followed.
    const PointCloudProject* m_owner;
    // Emptied point storage kept for the next loads (see getBudgetMemory); shared with copies,
    // which refer to the same scans.
    std::shared_ptr<PointStoragePool> m_pointStoragePool;
    int m_refineThreadCount = kDefaultRefineThreads;
    // Written by each pass at its end, read by the loader after it (and by any thread); a copy
    // takes the value.
    struct PassFlag {
        std::atomic<bool> value{false};
        PassFlag() = default;
        PassFlag(const PassFlag& other) : value(other.value.load()) {}
        PassFlag& operator=(const PassFlag& other)
        {
            value = other.value.load();
            return *this;
        }
    };
    PassFlag m_refineFellShort;

    // Memory budget, eviction and the loader's refinement pass (PointCloudProjectMemory.cpp,
    // PointCloudProjectRefine.cpp).
    //
    // freeLRUCache and refineVoxels run on the loader thread inside a pass, under the working-set
    // lock, while the host culls and draws; freeAllCache and updatePointManager run on the host's
    // thread. All of them take each container's point lock around its buffers, so drawing (which
    // try-locks) skips a container being freed or filled. Nothing here reads a buffer's length
    // without that lock: the memory total and the choice of candidates use the containers' atomic
    // held counts.
public:
    // Point storage is recycled: the buffers that eviction and freeAllCache empty go to the
    // project's pool (shared with its copies), and the container loads take storage from it, so
    // a pass that reads again what the last one evicted finds its memory mapped and touched.
    //
    // The memory budget counts what the engine holds for points, which getAllocatedMemory (the
    // held points at 12 and 20 bytes) does not all count: getHeldPointMemory is every
    // container's point storage as reserved (lidar points x 20, their time stamps x 8,
    // terrestrial points x 12, side-buffer entries x 2; VoxelContainer::getEvictionBytes), and
    // getBudgetMemory adds the pool's bytes. Eviction compares getBudgetMemory with the maximum,
    // counts what it frees in getHeldPointMemory's bytes and trims the pool before points are
    // given up, so the points and the pool together stay within the maximum after every
    // eviction that finds enough to evict.
    unsigned long long getHeldPointMemory() const;
    unsigned long long getBudgetMemory() const;
    // The pool the project's scans load into; never null.
    PointStoragePool* getPointStoragePool() const { return m_pointStoragePool.get(); }

    // One eviction, the first step of every loader pass. Nothing (0) while getBudgetMemory is
    // within getMaximumMemory. While the points alone (getHeldPointMemory) are, the pool is
    // trimmed to the room they leave and nothing is evicted (0). Otherwise the oldest containers
    // holding point storage (by last-visible time, from a snapshot of the times, which culling
    // keeps writing; chosen by partial selection, not by sorting all of them) are emptied, each
    // under its point lock, their buffers swapped out and counted as getEvictionBytes; clip index
    // 0 (for a container that held points), loaded and drawn level -1. It stops once the counted
    // bytes reach the larger of getAmountOfMemoryToBeFreed MiB (an amount too large for 64 bits
    // asks for everything) and what brings getHeldPointMemory down to the maximum, or no
    // candidate is left, and answers the bytes counted. After the sweep the swapped-out buffers
    // go to the pool, which is then trimmed to the room the points leave under the maximum. An
    // evicted container loads again from level 0.
    unsigned long long freeLRUCache();
    // Every container of every scan, under its point lock: the lidar points (with their time
    // stamps) and the terrestrial points emptied (the side buffer stays), loaded and drawn level
    // -1, clip index 0; with resetRegionFlags, the region-valid bits of the scans and the
    // containers cleared. The emptied storage goes to the pool, trimmed to the maximum. Answers
    // the allocated memory measured before. A load under way when it runs reads its batch again
    // (VoxelContainer's loads), so a pass running meanwhile reloads what it needs and never
    // appends to points that are gone.
    unsigned long long freeAllCache(bool resetRegionFlags);
    // Offers the loaded points of each listed container to the manager for the view, lidar list
    // first, each under its point lock: n = the points held, at most the entry's point count for
    // the view and the count at its level lowered by the view's LOD reduction (0 when the entry
    // has no record for the view: an unregistered view, or one registered after the entry was
    // made). What the manager leaves in n, held to 0 .. the points held, becomes the record's
    // handedCount (which picking tests); an entry without a record is not written. The manager
    // must not call anything that takes the same point lock. Items with a null container or entry
    // are skipped (logged).
    void updatePointManager(const ekView& view, std::vector<VoxelLoadData>& lidarContainers,
                            std::vector<VoxelLoadData>& terrestrialContainers, PointManager& manager);
    // Hands the loaded points of the working set for the view (matched by address) to the
    // manager. The entries are walked from the last to the first; an entry whose scan or
    // container index is stale is skipped. Under each container's point lock (held only for
    // that read) the entry's point count for the view is read (0 without a record for it); an
    // entry with a count goes into the total of its scan's kind, and its container into the
    // lidar or terrestrial list when its buffer of that kind holds a point (a container with an
    // empty buffer is counted but not listed). Then one beginPoints(lidar total, terrestrial
    // total) and updatePointManager over the two lists, so the manager sees the containers in the
    // reverse order of the working set and each listed entry gets what the manager took as its
    // handed count. A view that is not registered hands over nothing: beginPoints(0, 0) and 0.
    // Answers the sum of the counts; counts are summed in 64 bits and the totals and the answer
    // saturate at the largest unsigned int. The entries' handed counts are written through the
    // list (the host's working set, which it keeps while the manager runs).
    unsigned int fillPointCloudBuffer(const ekView& view, const std::vector<ScanContainerID>& ids,
                                      PointManager& manager);
    // Loads every entry's container up to the highest level any of its records wants, in list
    // order, one scan file open at a time (read-only; entries of one scan in a row read best),
    // through the incremental loads with lock = true, and keeps the records' point counts: after a
    // load that reached the level, each record gets the count at the loaded level when it wants
    // that much, else the count at its own level (left as they were when that count is 0); an entry
    // already loaded far enough opens no file and gets the count at each record's level; a load
    // that fell short (the file would not open, logged once per scan, or a read failed) leaves the
    // counts of what is in memory. Entries whose scan or container index is not a position in the
    // lists are skipped. abort is read before every entry (0 at once); timeLimit in milliseconds
    // (0 or less for none) ends the pass after the entry that crossed it (0); while the engine
    // state's may-draw-world flag is off nothing is loaded (1 at once, or the fraction done when it
    // goes off during the pass). viewsToRefine, when given, is resized to the registered views
    // (new flags false) and the flag of each view that wanted more than a container held is set.
    // Answers the fraction of the entries processed: 1 for all and for an empty list, 0 when
    // aborted or out of time.
    //
    // Threads: the loads are shared out over getRefineThreadCount threads of the worker pool, each
    // with its own open scan file. They take the entries in list order, all the entries that name
    // one container together (one after another, in list order), so the containers end as one
    // thread would leave them and every entry gets the counts one thread would give it; abort, the
    // time limit and the may-draw-world flag stop every thread at its next entry, and a load under
    // way finishes. A container's loads and effects run under its point lock as before; the
    // selection and clip effects of different containers then run at the same time.
    //
    // Loads that fall short are reported: after the pass, each scan with entries whose container
    // stayed below the level asked for (a read failed, the file is shorter than its table, or it
    // would not open) is logged once, and refineFellShort answers true until the next pass.
    float refineVoxels(std::vector<ScanContainerID>& ids, int timeLimit, const std::atomic<bool>& abort,
                       std::vector<bool>* viewsToRefine);
    // Whether an entry of the last refineVoxels stayed below the level it asked for; the loader
    // does not report its view complete then.
    bool refineFellShort() const { return m_refineFellShort.value; }
    static constexpr int kDefaultRefineThreads = 4;
    static constexpr int kMaxRefineThreads = 64;
    // The threads a pass loads with: kDefaultRefineThreads at first, held to 1 ..
    // kMaxRefineThreads. A pass reads it once at its start; set it while no pass runs. One thread
    // loads the entries one by one in list order.
    void setRefineThreadCount(int threads);
    int getRefineThreadCount() const { return m_refineThreadCount; }

private:
    // Appends {container, &id} to the lidar list when the scan is lidar data and the container
    // holds lidar points, to the terrestrial list when the scan is terrestrial and the container
    // holds terrestrial points, to neither otherwise (held counts, so a pass may be loading).
    void addNewVoxelData(const VoxelTreeRunTime* scan, const VoxelContainer* container,
                         const ScanContainerID& id, std::vector<VoxelLoadData>& lidarContainers,
                         std::vector<VoxelLoadData>& terrestrialContainers);
};

} // namespace Marvane::Tessaline::SDK::Engine
