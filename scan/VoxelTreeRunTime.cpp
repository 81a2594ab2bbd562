/*
 * Keeps the state of one open scan: the containers that hold its points, its chunk table,
 * placement, clip and region flags, and the values read from its file. Opening fills two container
 * lists with the same pointers; the working list owns them, and the walks over containers here go
 * through it. updateAll pushes the scan's transform down to the containers, while clearCache
 * empties their points but leaves the containers in place. Opening another file needs
 * dropOpenedState before resetFileDerivedMembers, because the latter frees no containers.
 */
#include "scan/ScanFileRules.h"
#include <tessaline/project/VoxelOccluderData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/Math.h>
#include <common/QBUUID.h>
#include <spatialref/QBSpatialReference.h>
#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <charconv>
#include <mutex>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// value with `decimals` digits after the point and the suffix; std::to_chars never looks at the
// process locale.
std::wstring fixedWithSuffix(double value, int decimals, wchar_t suffix)
{
    // The largest 64-bit count, about 1.8e19, comes out as 18446744073.71 before its suffix, 14
    // characters, so the buffer holds whatever formatAmountPoints passes and the result's error
    // code is not read.
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    std::wstring text(buffer, result.ptr);
    text.push_back(suffix);
    return text;
}

} // namespace

VoxelTreeRunTime::VoxelTreeRunTime(QBEngineState* world) : m_id(QBUUID::CreateLegacyString()), m_world(world)
{
    setScale(QBVector3T<double>(1.0, 1.0, 1.0));
    setSelectionType(2);
    setNodeClassName(L"VoxelTreeRunTime");
    const auto channel = [] { return static_cast<float>(Math::random(0.5, 1.0)); };
    // Named locals fix the order of the three random draws; as arguments of one call their order
    // would be unspecified.
    const float red = channel();
    const float green = channel();
    const float blue = channel();
    setNodeColor(QBVector4T<float>(red, green, blue, 1.0f));
}

VoxelTreeRunTime::~VoxelTreeRunTime()
{
    // Has to come first: it walks the containers that the next call deletes.
    clearCache();
    deleteContainers();
}

int VoxelTreeRunTime::onDrawViewport(const ekCamera*, ekHardwareRenderer*, int)
{
    return 0;
}

int VoxelTreeRunTime::onDrawRender(const ekCamera*, ekHardwareRenderer*, int)
{
    return 0;
}

ekSceneNode* VoxelTreeRunTime::onCopy()
{
    return nullptr;
}

void VoxelTreeRunTime::updateAll()
{
    // The transform must be rebuilt before it is read, or the boxes below would follow the
    // previous placement.
    buildTransform();
    const QBTransform& transform = getTransform();
    m_transformedBounds = getBoundingBox().getTransformed(transform);
    // Set once, at the first update after opening: moving the scan later keeps them.
    if (m_originalWorldBounds.isEmpty()) {
        m_originalWorldBounds = m_transformedBounds;
    }
    for (VoxelContainer* container : m_containers) {
        const QBBox cell = container->getSVOBound().getTransformed(transform);
        container->setTransformedSVOBound(cell);
        container->setTransformedCenter(cell.getCenter());
        // The full x extent, which culling compares with plane distances as a radius.
        container->setTransformedNodeRadius(cell.getSize().x);
    }
}

// Which point list is emptied depends on isLidarData() at the time of the call, so this has to run
// before a new header or a reset changes the provider or the lidar flag.
void VoxelTreeRunTime::clearCache()
{
    const bool lidar = isLidarData();
    for (VoxelContainer* container : m_containers) {
        // Held until the levels and counts are reset too, so a thread that takes the same lock
        // never finds an empty list still marked with a loaded level.
        const std::lock_guard<QBMutex> pointLock(container->getPointLock());
        // clear() keeps the capacity, so the next load of the same level allocates nothing.
        if (lidar) {
            container->getLidarPoints().clear();
        } else {
            container->getTerrestialPoints().clear();
        }
        container->setLoadedLevel(-1);
        container->setDrawnLevel(-1);
        container->setClipIndex(0);
        container->updateHeldPointCounts();
    }
}

bool VoxelTreeRunTime::isLegacyFileFormat(unsigned int major, unsigned int minor)
{
    return isLegacyScanFileVersion(major, minor);
}

unsigned long long VoxelTreeRunTime::getAllocatedMemory() const
{
    unsigned long long bytes = 0;
    for (const VoxelContainer* container : m_containers) {
        bytes += container->getAllocatedMemory();
    }
    return bytes;
}

unsigned long long VoxelTreeRunTime::getTotalAmountOfPoints() const
{
    unsigned long long points = 0;
    for (const VoxelContainer* container : m_containers) {
        points += static_cast<unsigned long long>(container->getPointCount());
    }
    return points;
}

// The limits are strict, so a round number stays in the smaller unit: 1000 gives "1000", 1001
// gives "1.0K", 1000000 gives "1000.0K" and 1500000 gives "1.50M".
std::wstring VoxelTreeRunTime::formatAmountPoints(unsigned long long count)
{
    const auto value = static_cast<double>(count);
    if (count > 1'000'000'000ull) {
        return fixedWithSuffix(value / 1e9, 2, L'B');
    }
    if (count > 1'000'000ull) {
        return fixedWithSuffix(value / 1e6, 2, L'M');
    }
    if (count < 1001ull) {
        return std::to_wstring(count);
    }
    return fixedWithSuffix(value / 1000.0, 1, L'K');
}

bool VoxelTreeRunTime::getFileChunk(unsigned int id, OctreeFileChunk& entry) const
{
    return findFileChunk(m_chunks.data(), static_cast<int>(m_chunks.size()), id, entry);
}

void VoxelTreeRunTime::setProjectDirectory(const std::wstring& path)
{
    // Takes a project file as well as a directory: a path that is not an existing directory loses
    // its last component.
    m_projectDirectory = Filesystem::isDirectory(path) ? path : Filesystem::parentPath(path);
}

VoxelContainer* VoxelTreeRunTime::getVoxelContainerAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_containers.size()) {
        return nullptr;
    }
    return m_containers[static_cast<std::size_t>(index)];
}

// The index is that of the record in the file's voxel table, since parseVoxelData fills this list
// in table order. An index out of range gives null.
VoxelContainer* VoxelTreeRunTime::getVoxelOrignalVoxelContainerAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_fileOrderContainers.size()) {
        return nullptr;
    }
    return m_fileOrderContainers[static_cast<std::size_t>(index)];
}

void VoxelTreeRunTime::clearAllViewIds()
{
    for (VoxelContainer* container : m_containers) {
        container->clearAllViewId();
    }
    m_viewIdWord = 0;
}

// The header flag alone is not enough; the chunk must be listed too. Whether the chunk is large
// enough for every point is checked separately, in parseTimeStampData.
bool VoxelTreeRunTime::hasTimeStamp() const
{
    OctreeFileChunk chunk;
    return (m_flags & OctreeFileHeader::kFlagTimeStamps) != 0 && getFileChunk(CHUNK_TIME_STAMPS, chunk);
}

// Either source is enough. The answer can change while a file opens, because the provider comes
// from the header and the flag from chunk 11, which is read later.
bool VoxelTreeRunTime::isLidarData() const
{
    return m_pointCloudProvider == OctreeFileHeader::kProviderLidar || m_lidarFlag;
}

// Depends on m_lidarFlag alone, so a scan that is lidar only by its provider gets an empty list.
// Codes come out in ascending order.
std::vector<unsigned short> VoxelTreeRunTime::getLidarClassificationTypes() const
{
    std::vector<unsigned short> codes;
    if (!m_lidarFlag) {
        return codes;
    }
    for (int code = 0; code < kLidarClassCount; ++code) {
        if (m_lidarClasses[static_cast<std::size_t>(code)]) {
            codes.push_back(static_cast<unsigned short>(code));
        }
    }
    return codes;
}

void VoxelTreeRunTime::setExternalClipFlag(ClipFlag flag)
{
    m_externalClipFlag = flag;
    updateClipFlag();
}

void VoxelTreeRunTime::setInternalClipFlag(ClipFlag flag)
{
    m_internalClipFlag = flag;
    updateClipFlag();
}

void VoxelTreeRunTime::updateClipFlag()
{
    storeCombinedClipFlag(m_clipFlag, m_externalClipFlag, m_internalClipFlag);
}

void VoxelTreeRunTime::setRegionIndex(std::uint8_t index)
{
    // Only the low seven bits are kept, so an index of 200 is stored as 72.
    const auto bits = static_cast<std::uint16_t>((index & 0x7Fu) << kRegionShift);
    std::uint16_t word = m_regionWord.load();
    // A failed exchange reloads word, so the new value is built again from the current bits and a
    // concurrent change to the selection bits of the same word is not lost.
    while (!m_regionWord.compare_exchange_weak(
        word, static_cast<std::uint16_t>((word & ~kRegionMask) | bits | kRegionValidBit))) {
    }
}

// The valid bit is set for false as well, which tells an explicit "not selected" from a state
// never set.
void VoxelTreeRunTime::setIsInTempSelection(bool selected)
{
    std::uint16_t word = m_regionWord.load();
    while (!m_regionWord.compare_exchange_weak(
        word, static_cast<std::uint16_t>((word & ~kInTempSelectionBit) |
                                         (selected ? kInTempSelectionBit : 0) | kTempSelectionValidBit))) {
    }
}

void VoxelTreeRunTime::setCorventTransformation(std::unique_ptr<QBSpatialReference> transformation)
{
    m_coordinateTransformation = std::move(transformation);
    m_reprojectionFailureReported = false;
}

// The exchange lets just one of several loading threads see true; the rest get false until a new
// transformation resets the flag.
bool VoxelTreeRunTime::takeReprojectionFailureReport()
{
    return !m_reprojectionFailureReported.exchange(true);
}

void VoxelTreeRunTime::deleteContainers()
{
    // The working list owns the containers; the file-order list holds the same ones.
    for (VoxelContainer* container : m_containers) {
        delete container;
    }
    m_containers.clear();
    m_fileOrderContainers.clear();
}

// Leaves the file name and header values alone, as reloadScan opens m_fileName again right
// afterwards.
void VoxelTreeRunTime::dropOpenedState()
{
    clearCache();
    m_hasPersistentDeletedPoints = false;
    deleteContainers();
    m_previewBuffer.reset();
    m_previewSize = 0;
    m_occluderData.reset();
}

void VoxelTreeRunTime::setOccluderData(std::unique_ptr<VoxelOccluderData> data)
{
    m_occluderData = std::move(data);
}

void VoxelTreeRunTime::resetFileDerivedMembers()
{
    m_holdsFileState = false;
    m_fileName.clear();
    m_relativeFileName.clear();
    m_originalCoordinateSystem.clear();
    m_viewIdWord = 0;
    m_transformedBounds = QBBox();
    m_spareVector = QBVector3T<double>();
    // Empty bounds make the next updateAll record the new file's own original bounds.
    m_originalWorldBounds = QBBox();
    m_flags = 0;
    m_pointCloudProvider = 0;
    m_pointCount = 0;
    m_octreeBounds = QBBox();
    m_originalTranslation = QBVector3T<double>();
    m_originalScale = QBVector3T<double>();
    m_originalRotation = QBVector3T<double>();
    m_chunkCount = 0;
    m_chunks.clear();
    m_hasRGB = false;
    m_hasNormals = false;
    m_hasIntensity = false;
    m_hasSegmentInfo = false;
    // Lets checkSegmentInfo look at the new file's chunks instead of keeping its earlier answer.
    m_segmentInfoChecked = false;
    m_amountOfSegments = 0;
    m_mirrorBallTextureFilePath.clear();
    m_nonOccluderStartIndex = -1;
    // parseOtherData starts from these values, so they stand for whatever chunk 11 does not
    // supply.
    m_normalizeIntensity = true;
    m_maxIntensity = 255.0f;
    m_minIntensity = 0.0f;
    m_rangeImageHeight = 0;
    m_rangeImageWidth = 0;
    m_lidarFlag = false;
    m_lidarClasses.fill(false);
    m_rangeImageHorizontalStartAngle = 0.0;
    m_rangeImageHorizontalEndAngle = 0.0;
    m_rangeImageVerticalStartAngle = 0.0;
    m_rangeImageVerticalEndAngle = 0.0;
    m_hasPersistentDeletedPoints = false;
    setBounds(QBBox());
}

} // namespace Marvane::Tessaline::SDK::Engine
