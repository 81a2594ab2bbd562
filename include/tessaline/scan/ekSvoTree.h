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
#include <tessaline/scan/ekRunTimeSlice.h>
#include <tessaline/scan/ekSVORenderLeafNode.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class QBMemoryMapFile;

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
