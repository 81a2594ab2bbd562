#pragma once

// One legacy octree file as a scene node: the file's header and scan metadata, its table of
// slices (pages of 65,535 nodes, paged in and out while walks run) and the render blocks the
// tree is cut into. The host creates the tree, loads a file (loadFromMedium), cuts it into blocks
// (preLoadNodes), then refines, draws and queries them.
//
// Every count, size, offset, slice id and node index read from the file is checked before use: a
// damaged file gives false (or a walk that stops with a log line), never a read outside a buffer,
// a large allocation or an endless walk.
//
// Threads: the tree is used by one thread at a time, except that loadSlice (both forms) may run
// on several threads at once; they share one process-wide lock (see ekSvoTree.cpp), under which
// the resident count rises.

#include <tessaline/Export.h>
#include <tessaline/core/ekSceneNode.h>
#include <tessaline/scan/ekOctreeTraversalNode.h>
#include <tessaline/scan/ekRunTimeSlice.h>
#include <tessaline/scan/ekSVOChild.h>
#include <tessaline/scan/ekSVORenderLeafNode.h>
#include <tessaline/scan/ekVisibleLeafInfo.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class QBMemoryMapFile;
class QBPlane;

namespace Marvane::Tessaline::SDK::Engine {

class VoxelTreeNode;

class TESSALINE_ENGINE_API ekSvoTree : public ekSceneNode {
public:
    // File layout.
    static constexpr int kHeaderBytes = 193;
    static constexpr long long kPropertyRegionBytes = 0x80000;
    static constexpr int kRecordBytes = 20;
    static constexpr int kMaxRecords = (0x80000 - 4) / kRecordBytes;
    static constexpr int kSliceDescriptorBytes = 16;
    // Flags bits.
    static constexpr std::uint32_t kNormalsComputedFlag = 1u << 1;
    static constexpr std::uint32_t kPackedChildrenFlag = 1u << 3;
    static constexpr std::uint32_t kCompressedSlicesFlag = 1u << 6;
    // Walks refuse deeper trees: a cube halved this often has no extent left in a double, so only
    // a damaged (cyclic) file gets there.
    static constexpr int kMaxWalkDepth = 128;
    // Slices resident before a walk that cuts render blocks drops them all.
    static constexpr int kMaxResidentSlicesWhileCutting = 100;
    static constexpr int kFirstRenderBlockId = 100;

    // Class name "ekVoxelTree", selection type 2, a random node colour (red, green and blue in
    // [0.5, 1], alpha 1), a new identifier.
    ekSvoTree();
    ekSvoTree(const ekSvoTree&) = delete;
    ekSvoTree& operator=(const ekSvoTree&) = delete;
    ~ekSvoTree() override;

    // Scene-node slots: nothing is drawn here (0); a tree is never copied (null).
    int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    int onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    ekSceneNode* onCopy() override;
    // Rebuilds the transform, the world translation and root edge, the transformed bounding box
    // and every block's world box and centre.
    void updateAll() override;

    // Reads the header, the property region and the slice table of the file at path, then probes
    // the leaf depth. False for a missing file, a wrong header, an unreadable property region, a
    // negative (logged "num of slices is less than 0") or zero slice count, a slice table that is
    // not all in the file, or a root path the probe cannot walk (logged).
    bool loadFromMedium(const std::wstring& path);
    // Cuts the tree into render blocks: nodes are expanded breadth first until their cube's x
    // extent is no larger than blockSize, they are leaves, or they lie at the block depth (the
    // number of halvings of the root cube down to blockSize, at most 64; `depth` when blockSize
    // is not positive). Appends the blocks (ids from 100 on), logs three summary lines and calls
    // updateAll. A slice or node it cannot reach stops the walk: the blocks made so far stay, and
    // a line is logged.
    void preLoadNodes(float blockSize, int depth);

    // Refinement and drawing (ekSvoTreeRefinement.cpp, ekSvoTreeDrawing.cpp).
    //
    // The node feedback scale, kept for the host (nothing here reads it).
    static float g_nodeIndexQuadScale;
    static void setNodeFeedbackScale(float scale);
    // The node-size table: entry 0 = 1.325, entry k = 2^-(k-1). A node at depth d has the half
    // edge entry(d + 1) x E x 0.5, E the root cube's edge.
    static float getNodeSizeTableEntry(int index);
    // (corner + centre) / 2, the corner of the octant taken per axis from maximum when the
    // octant's bit for the axis is set (bit 0 x, 1 y, 2 z), else from minimum. Other octants leave
    // out unchanged.
    static void getChildCenter(const float* minimum, const float* maximum, const float* centre, int octant,
                               QBVector3T<float>& out);
    // The children of `parent` (its child mask) found in the resident slice at `offset`, in octant
    // order, by the file's child addressing. A parent without children logs "Error -->
    // ekSvoTree::getChildren() Non-Leaf Parent With No Childs Found!!!"; a child outside the slice
    // ends the set (logged as loadSlice does). `level` is not used.
    ekSVOChild getChildren(ekRunTimeSlice* slice, std::uint16_t offset, const ekSVOChildInfo& parent,
                           int level, const float* minimum, const float* maximum, const float* centre);
    // Grows render block `block` by up to `levels` whole levels through one open of the file; a
    // level with leaves ends it and marks the block complete (flags bit 15, child references
    // released). The frontier is shuffled, flags bit 0 cleared and the loaded level rewritten.
    // `level` gets the loaded level; the answer is the new frontier size minus the old. A slice
    // or child that cannot be read ends the growth at that pass (logged); a block index outside
    // the blocks is logged and changes nothing.
    int loadNodesFromMedium(int block, int levels, int& level, bool unused);
    // 0 outside, 1 intersecting, 2 inside the six planes (plane 0 first), for the sphere of
    // `radius` about `centre`: flags bit 2 answers 2 at once; otherwise `distance` gets the signed
    // distance to plane 0, and flags bit 1 then answers 2. Plane 0 tells only outside from not.
    static int rootNodeFrustumTest(QBPlane* planes, const QBVector3T<float>& centre, float radius,
                                   float& distance, std::uint8_t flags);

    // The host's visible-leaf list (drawn and emptied by onDrawViewportPreviewImage) and the
    // streaming list it refines from. Indices outside a list are logged and give a default entry.
    void addVisibleLeaf(const ekVisibleLeafInfo& leaf);
    void clearVisibleLeafs();
    std::vector<ekVisibleLeafInfo>& getCurrentVisibleLeafs() { return m_visibleLeafs; }
    int getNumVisibleLeafs() const { return static_cast<int>(m_visibleLeafs.size()); }
    ekVisibleLeafInfo getVisibleLeafAt(int index) const;
    // Largest sort key first.
    void sortVisibilityList();
    bool getVisibilityListSorted() const { return m_visibleLeafsSorted != 0; }
    void copyToStreamingLeafPoints();
    int getNumStreamingLeafPoints() const { return static_cast<int>(m_streamingLeafs.size()); }
    ekVisibleLeafInfo getStreamingLeafAt(int index) const;
    // Visibility is the host's: always empty.
    std::vector<ekVisibleLeafInfo>
    getVisibleNodesFromFrustum(ekCamera* camera, const QBVector3T<float>& position, int width, int height);

    // Counters kept for the host.
    void setLevelsAmountToReduce(int levels) { m_levelsToReduce = levels; }
    int getLevelsAmountToReduce() const { return m_levelsToReduce; }
    void setAmountOfVisiblePoints(int points) { m_amountOfVisiblePoints = points; }
    void addVisiblePoints(int points) { m_amountOfVisiblePoints += points; }
    int getAmountOfVisiblePoints() const { return m_amountOfVisiblePoints; }
    int getNumberOfPointsDrawn() const { return m_numberOfPointsDrawn; }
    void setCoarsePassDrawIndex(int index) { m_coarsePassDrawIndex = index; }
    int getCoarsePassDrawIndex() const { return m_coarsePassDrawIndex; }

    // Draws every visible-leaf entry's block with the renderer's "Preview Image" program (one
    // draw of counts[d] records per entry, d = clamp(draw level - reduction - 1, 0, loaded - 1)),
    // clears the blocks' drawing-pending bit, releases each listed block's mutex once (also when
    // nothing could be drawn) and empties the list. Needs the OpenGL context current.
    void onDrawViewportPreviewImage(const ekCamera* camera, ekHardwareRenderer* renderer);

    // Queries (ekSvoTreeQueries.cpp): breadth-first walks that page slices in.
    //
    // The leaves whose world box meets the cube of edge `radius` about `point` (radius > 0) or
    // holds the point; the root itself is not tested. With unloadSlices, the walk drops all slices
    // whenever more than 200 are resident, and at its end.
    std::vector<ekOctreeTraversalNode> getNeigbours(const QBVector3T<float>& point, float radius,
                                                    bool unloadSlices);
    // The leaves whose world box meets `box` (world coordinates), the root tested too; capped at
    // 200 resident slices, all dropped at the end.
    std::vector<ekOctreeTraversalNode> getNeigbours(const QBBox& box);
    // One leaf by a random descent (slices stay resident), or the invalid node with empty boxes
    // and "Error -->  ekSvoTree::getRandomPoint() Invalid Point Encountered".
    ekOctreeTraversalNode getRandomPoint();
    // Every node at `depth` and every leaf above it, breadth first; every leaf for a negative depth.
    std::vector<ekOctreeTraversalNode> getPointsOfDepth(int depth);
    // A breadth-first sample of about `count` nodes (at most 1,500,000; none for a negative
    // count): the leaves met, then the first level that would pass the count sampled with
    // repeats by rand(). Capped at 200 resident slices.
    std::vector<ekOctreeTraversalNode> getSpecifiledNumOfPoints(int count);
    // The octant of `box` holding `point`, the centre taken as f32; the centre counts as upper.
    static int childIdForPoint(const QBBox& box, const QBVector3T<float>& point);

    // Normals (ekSvoTreeNormals.cpp).
    //
    // trunc(n x 127 + 127) per component; the fourth byte is left at 0.
    static QBVector4T<std::uint8_t> decodeNormal(QBVector3T<float> normal);
    // The normal pass over every leaf; writes the slices back and sets flags bit 1 in memory and
    // in the file's header. False, with the flag left alone, when the slices are compressed, the
    // tree has none, or a slice or the flags word could not be written.
    bool calculateNormalsVoxelBased(int minimumNeighbours);
    // Blends `normal` into every node on the path from the root to the leaf holding `point`
    // (resident slices; the root alone when the point is outside the box). True.
    bool insertNormalIntoTree(const QBVector3T<float>& normal, const QBVector3T<float>& point);
    // Writes resident, uncompressed slice i over its place in the file; false otherwise or when
    // the file cannot be opened or written.
    bool writeSliceToDisk(int index);
    // Writes every resident slice back; answers the number of slice records.
    int writeSlicesToDisk();

    // Fills the record from the file's header and property region (no slice table, no slices).
    bool getVoxelTreeInformation(const std::wstring& path, VoxelTreeNode& record);
    // The preview bytes and their size; null (size untouched) when there are none.
    char* getPreviewImage(int& size);

    // Slice cache. loadSlice makes slice i resident (through its own open of the file, or through
    // the caller's file) and answers it; an index outside the table or a slice that does not load
    // logs "Error --> ekSvoTree::loadSlice() Invalid Slice" and answers null.
    ekRunTimeSlice* loadSlice(int index);
    ekRunTimeSlice* loadSlice(QBMemoryMapFile* file, int index);
    // The record without loading it; null outside the table.
    ekRunTimeSlice* getSlice(int index);
    void unLoadSlice(int index);
    void unLoadAllSlices();
    int getNumSlices() const { return m_sliceCount; }
    int getNumLoadedSlices() const { return m_residentSliceCount.load(); }
    int getSlicePosition() const { return m_slicePosition; }
    // The most slices resident at once since the last reset (loading resets it): what a walk's
    // cap keeps it to.
    int getPeakLoadedSlices() const { return m_peakResidentSliceCount.load(); }
    void resetPeakLoadedSlices() { m_peakResidentSliceCount = m_residentSliceCount.load(); }

    // The node's child in `octant` by the file's child addressing (packed when flags bit 3 is
    // set), its slice made resident through loadSlice; null when the node has no such child or
    // the child lies outside the table or the slice's slots (logged as loadSlice does).
    const ekSVOStorageNode* getChildNode(const ekSVOStorageNode& node, int octant);
    const ekSVOStorageNode* getChildNode(const ekSVOChildInfo& node, int octant);
    // The root (node 0 of slice 0), loading slice 0; null when it does not load.
    const ekSVOStorageNode* getRootNode();

    // Render blocks.
    int getNumRenderLeafNodes() const { return static_cast<int>(m_renderBlocks.size()); }
    ekSVORenderLeafNode* getRenderLeafNodeAt(int index);
    const std::vector<QBVector3T<float>>& getRenderBlockCentres() const { return m_renderBlockCentres; }
    const std::vector<float>& getRenderBlockIds() const { return m_renderBlockIds; }
    // Logs once per tree that a block's draw records had coordinates outside 0 .. 4095 mm (a block
    // larger than 4.096 m); blocks call it when they clamp.
    void reportClampedDrawCoordinates(const wchar_t* where);

    void setFileName(const std::wstring& name) { m_fileName = name; }
    const std::wstring& getFileName() const { return m_fileName; }
    void setId(const std::wstring& id) { m_id = id; }
    const std::wstring& getId() const { return m_id; }
    void setSearchPaths(const std::vector<std::wstring>& paths) { m_searchPaths = paths; }
    const std::vector<std::wstring>& getSearchPaths() const { return m_searchPaths; }
    // Set before loading when the project supplies the placement: the header's is then skipped.
    void setLoadedFromProject(bool loaded) { m_loadedFromProject = loaded ? 1 : 0; }
    bool getLoadedFromProject() const { return m_loadedFromProject != 0; }
    int getLeafDepth() const { return m_leafDepth; }
    int getMaxDepth() const { return m_blockDepth; }
    void setLastTimeModified(int time) { m_lastTimeModified = time; }
    int getLastTimeModified() const { return m_lastTimeModified; }
    const QBBox& getTransformedBoundingBox() const { return m_transformedBoundingBox; }
    const QBVector3T<float>& getWorldTranslation() const { return m_worldTranslation; }
    float getRootEdge() const { return m_rootEdge; }

    // Header and metadata.
    std::uint32_t getVersion() const { return m_version; }
    bool isStructured() const { return m_structured != 0; }
    bool isScanOriginKnown() const { return m_scanOriginKnown != 0; }
    const QBVector3T<double>& getScanOrigin() const { return m_scanOrigin; }
    double getMinReflection() const { return m_minReflection; }
    double getMaxReflection() const { return m_maxReflection; }
    std::uint32_t getFlags() const { return m_flags; }
    std::uint32_t getPointCloudProvider() const { return m_pointCloudProvider; }
    std::int64_t getNumLeafVoxels() const { return m_leafVoxelCount; }
    std::int64_t getNumberOfLeafVoxels() const { return m_leafVoxelCount; }
    bool hasRGB() const { return m_hasRGB != 0; }
    bool hasNormals() const { return m_hasNormals != 0; }
    bool hasIntensity() const { return m_hasIntensity != 0; }
    const std::wstring& getScanName() const { return m_scanName; }
    const std::wstring& getScanDescription() const { return m_scanDescription; }
    const std::wstring& getScanGuid() const { return m_scanGuid; }
    const std::wstring& getSensorVendor() const { return m_sensorVendor; }
    const std::wstring& getSensorModel() const { return m_sensorModel; }
    const std::wstring& getSensorSerialNumber() const { return m_sensorSerialNumber; }
    const std::wstring& getSensorHardwareVersion() const { return m_sensorHardwareVersion; }
    const std::wstring& getSensorSoftwareVersion() const { return m_sensorSoftwareVersion; }
    const std::wstring& getSensorFirmwareVersion() const { return m_sensorFirmwareVersion; }
    double getScanStartTime() const { return m_scanStartTime; }
    double getScanEndTime() const { return m_scanEndTime; }
    double getTemperature() const { return m_temperature; }
    double getRelativeHumidity() const { return m_relativeHumidity; }
    double getAtmosphericPressure() const { return m_atmosphericPressure; }
    const std::wstring& getGPS() const { return m_gps; }
    const std::wstring& getINS() const { return m_ins; }

private:
    // Readers of the file (see ekSvoTreeReading.cpp).
    bool readFileHeader(std::istream& stream);
    bool readPhotoStructData(const std::wstring& path, int& position);
    // False when the record could not be read whole (the fields read so far stay).
    bool readFileProperty(QBMemoryMapFile& file, long long& position);
    std::wstring readStringValue(QBMemoryMapFile& file, long long& position);
    // One string of record 1000: an i32 byte count (0 or less: empty) and that many bytes. False
    // when the bytes are not all in the file (nothing is allocated for such a count).
    bool readString(QBMemoryMapFile& file, long long& position, std::wstring& text);
    bool readVoxelTreeInformation(QBMemoryMapFile& file, long long& position);
    bool readPreviewImage(QBMemoryMapFile& file, long long& position, std::uint64_t size, char* buffer);
    // Reads the slice table behind the property region; false (logged where the file is at
    // fault) when it cannot.
    bool readSliceTable(std::istream& stream, const std::wstring& path);
    // Walks from the root along the lowest child to a leaf; false (logged) when a slice or node
    // on the way cannot be reached.
    bool calculateLeafDepth();
    void deleteSlices();
    // The children of a parent reference into `out`; false when a child lies outside the slice.
    bool collectChildren(ekRunTimeSlice* slice, std::uint16_t offset, const ekSVOChildInfo& parent,
                         const float* minimum, const float* maximum, const float* centre, ekSVOChild& out);
    // Query walks: the root's record, and the records of a parent's children in octant order
    // (count of them); false when one cannot be reached (logged as loadSlice does).
    class WalkGuard;
    bool rootRecord(ekOctreeTraversalNode& record);
    bool childRecords(const ekOctreeTraversalNode& parent, bool withSiblingGroup,
                      ekOctreeTraversalNode (&children)[8], int& count);
    // Normals.
    QBVector3T<float> getNormal(const QBVector3T<float>& point,
                                const std::vector<ekOctreeTraversalNode>& neighbours, int);
    ekSVOStorageNode* mutableNodeAt(ekRunTimeSlice* slice, int index);
    // Writes every resident slice back; false when one could not be written.
    bool writeResidentSlicesBack();
    void processNormalBatch(std::vector<QBVector3T<float>>& batch, int minimumNeighbours, float firstRadius,
                            float growth, bool unloadSlices);
    // The node at `index` of the resident slice, or null (logged) past its slots.
    const ekSVOStorageNode* nodeInSlice(ekRunTimeSlice* slice, int index);
    // The child's index in its slice by the file's child addressing.
    int childIndex(std::uint8_t childBits, std::uint16_t offset, int octant) const;

    std::uint32_t m_version = 0;
    std::uint32_t m_structured = 0;
    std::uint32_t m_flags = 0;
    std::uint8_t m_loadedFromProject = 0;
    std::uint32_t m_scanOriginKnown = 0;
    QBVector3T<double> m_scanOrigin;
    std::uint32_t m_pointCloudProvider = 0;
    double m_minReflection = 0.0;
    double m_maxReflection = 0.0;

    std::int32_t m_slicePosition = 0;
    std::int32_t m_reserved = -1;
    std::int32_t m_sliceCount = 0;
    std::atomic<std::int32_t> m_residentSliceCount{0};
    std::atomic<std::int32_t> m_peakResidentSliceCount{0};
    std::int32_t m_leafDepth = 0;
    std::vector<std::unique_ptr<ekRunTimeSlice>> m_slices;

    std::wstring m_fileName;
    QBBox m_transformedBoundingBox;
    std::int32_t m_coarsePassDrawIndex = 0;
    // Reserved: read by no operation.
    std::vector<std::int32_t> m_reservedList;
    std::vector<ekVisibleLeafInfo> m_visibleLeafs;
    std::uint8_t m_visibleLeafsSorted = 0;
    std::vector<ekVisibleLeafInfo> m_streamingLeafs;

    QBVector3T<float> m_worldTranslation;
    float m_rootEdge = 0.0f;
    std::vector<QBVector3T<float>> m_renderBlockCentres;
    std::vector<float> m_renderBlockIds;
    std::vector<std::unique_ptr<ekSVORenderLeafNode>> m_renderBlocks;
    std::int32_t m_blockDepth = 0;
    std::int32_t m_cutCounter = 0;

    std::int64_t m_leafVoxelCount = 0;
    std::uint8_t m_reservedByte = 0;
    std::int32_t m_levelsToReduce = 0;
    std::int32_t m_amountOfVisiblePoints = 0;
    std::int32_t m_numberOfPointsDrawn = 0;
    std::int32_t m_lastTimeModified = 0;

    std::wstring m_scanName;
    std::wstring m_scanDescription;
    std::wstring m_scanGuid;
    std::wstring m_sensorVendor;
    std::wstring m_sensorModel;
    std::wstring m_sensorSerialNumber;
    std::wstring m_sensorHardwareVersion;
    std::wstring m_sensorSoftwareVersion;
    std::wstring m_sensorFirmwareVersion;
    double m_scanStartTime = 0.0;
    double m_scanEndTime = 0.0;
    double m_temperature = 0.0;
    double m_relativeHumidity = 0.0;
    double m_atmosphericPressure = 0.0;
    std::wstring m_gps;
    std::wstring m_ins;

    std::wstring m_id;
    std::uint8_t m_hasRGB = 0;
    std::uint8_t m_hasNormals = 0;
    std::uint8_t m_hasIntensity = 0;
    std::vector<std::wstring> m_searchPaths;
    std::uint32_t m_previewSize = 0;
    std::unique_ptr<char[]> m_preview;

    // Set once the tree logged that draw-record coordinates were clamped.
    bool m_reportedClampedCoordinates = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
