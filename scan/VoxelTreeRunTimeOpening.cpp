// Opening a scan file: the header, the voxel table with its containers and the side chunks read
// at opening (other scan information, segment ids, time stamps), and reloading.

#include "scan/ScanFileLayout.h"
#include "scan/ScanFileRules.h"
#include "scan/ScanInfoCodec.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/VoxelOccluderData.h>
#include <tessaline/scan/ScanInfo.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/TextCodec.h>
#include <spatialref/QBSpatialReference.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

bool usable(QBCode code)
{
    return code == QBCodes::SUCCESS || code == QBCodes::LEGACY_VERSION;
}

// A failure that stops the opening.
void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

// Damage that the opening steps over: the scan still opens.
void logWarning(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Warning --> " + text, true);
}

std::wstring decimal(unsigned long long value)
{
    return std::to_wstring(value);
}

} // namespace

QBCode VoxelTreeRunTime::loadFromMedium(const std::wstring& pathToOpen)
{
    // A copy: the caller may pass the scan's own file name, which reopening resets.
    const std::wstring path = pathToOpen;
    if (!Filesystem::exists(path)) {
        return QBCodes::FAILED;
    }
    // 98 KB: kept off the stack.
    std::unique_ptr<OctreeFileHeader> header;
    try {
        header = std::make_unique<OctreeFileHeader>();
    } catch (const std::bad_alloc&) {
        logError(L"VoxelTreeRunTime::loadFromMedium(): expected memory for the header of " + path +
                 L", got none");
        return QBCodes::FAILED;
    }
    const QBCode code = readScanFileHeader(path, *header, nullptr);
    // Only a scan that holds no file yet takes the relative path of a refused one: an opened scan
    // stays whole.
    const bool holdsFile = m_holdsFileState || !m_containers.empty();
    if ((usable(code) || !holdsFile) && m_world != nullptr && !m_world->getProjectFile().empty()) {
        const std::wstring& projectFile = m_world->getProjectFile();
        setProjectDirectory(projectFile);
        m_relativeFileName = Filesystem::makeRelative(projectFile, path, true);
    }
    if (!usable(code)) {
        return code;
    }
    // The new header is accepted: what came from an earlier file goes, so the scan is what a
    // fresh open of this file makes of it.
    const std::wstring relativeFileName = m_relativeFileName;
    const std::wstring oldCoordinateSystem = m_originalCoordinateSystem;
    if (holdsFile) {
        // The same file again (reloadScan) keeps what the project gave the scan (its relative
        // name, the record's properties where the file has no chunk 11); another file starts
        // from a fresh scan.
        const bool sameFile = path == m_fileName;
        dropOpenedState();
        m_hasSegmentInfo = false;
        m_segmentInfoChecked = false;
        m_amountOfSegments = 0;
        if (!sameFile) {
            resetFileDerivedMembers();
            m_relativeFileName =
                (m_world != nullptr && !m_world->getProjectFile().empty()) ? relativeFileName : L"";
        }
    }
    applyFileHeader(*header, path);
    // What later opens of the file compare (isOpenedScanFile), known once the blocks are.
    m_openedFileKnown = false;
    std::copy_n(header->magic, m_openedMagic.size(), m_openedMagic.begin());
    std::copy_n(header->id, m_openedId.size(), m_openedId.begin());
    header.reset();
    if (m_originalCoordinateSystem != oldCoordinateSystem && !m_targetCoordinateSystem.empty()) {
        // A transformation set up from another original system would move these points wrongly.
        m_targetCoordinateSystem.clear();
        setCorventTransformation(nullptr);
    }

    const QBCode voxels = parseVoxelData(path);
    if (voxels != QBCodes::SUCCESS) {
        logError(L"VoxelTreeRunTime::loadFromMedium(): expected a readable voxel table and point chunk in " +
                 path + L", got code " + decimal(static_cast<unsigned long long>(voxels)));
        return voxels;
    }
    try {
        buildTransform();
        parseOtherData(path);
        m_mirrorBallTextureFilePath = Filesystem::replaceExtension(path, L".llt");
        const PointCloudProject* project = m_world != nullptr ? m_world->getPointCloudProject() : nullptr;
        if (project == nullptr || !project->getLightWeight()) {
            checkSegmentInfo();
            if (hasSegmentInfo()) {
                parseSegmentData(path);
            }
        }
        if ((m_flags & OctreeFileHeader::kFlagTimeStamps) != 0) {
            OctreeFileChunk timeStamps;
            if (getFileChunk(CHUNK_TIME_STAMPS, timeStamps)) {
                parseTimeStampData(path);
            }
        }
        updateAll();
    } catch (const std::exception& error) {
        // Out of memory (or any failure of the standard library) after the containers were made:
        // they stay, as the failure table has it, and the scan can be reloaded.
        logError(L"VoxelTreeRunTime::loadFromMedium(): expected to parse the side chunks of " + path +
                 L", got the error: " + TextCodec::wideFromUtf8(error.what()));
        return QBCodes::FAILED;
    }
    return code;
}

QBCode VoxelTreeRunTime::reloadScan()
{
    dropOpenedState();
    return loadFromMedium(m_fileName);
}

QBCode VoxelTreeRunTime::readFileHeader(const std::wstring& path, std::uint32_t* headerChecksum)
{
    // 98 KB: kept off the stack.
    const auto header = std::make_unique<OctreeFileHeader>();
    const QBCode code = readScanFileHeader(path, *header, headerChecksum);
    if (usable(code)) {
        applyFileHeader(*header, path);
    }
    return code;
}

namespace {

// A component that no transform can use is replaced (and reported): non-finite values by
// `fallback`, and, when zeroIsUnusable, a component of exactly 0 as well (a zero scale collapses
// the scan onto a plane and has no inverse).
QBVector3T<double> usableVector(const QBVector3T<double>& v, double fallback, bool zeroIsUnusable,
                                const wchar_t* what, const std::wstring& path)
{
    QBVector3T<double> out = v;
    bool replaced = false;
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(out[axis]) || (zeroIsUnusable && out[axis] == 0.0)) {
            out[axis] = fallback;
            replaced = true;
        }
    }
    if (replaced) {
        logWarning(std::wstring(L"VoxelTreeRunTime::readFileHeader(): expected a usable ") + what + L" in " +
                   path + L", got (" + std::to_wstring(v.x) + L", " + std::to_wstring(v.y) + L", " +
                   std::to_wstring(v.z) + L"); " + std::to_wstring(fallback) + L" is used instead");
    }
    return out;
}

} // namespace

void VoxelTreeRunTime::applyFileHeader(const OctreeFileHeader& header, const std::wstring& path)
{
    m_holdsFileState = true;
    m_fileName = path;
    if (!m_loadedFromProject) {
        // As the file holds them, not through the setters: a negative scale mirrors the scan and a
        // rotation keeps its turns, so a project saved later writes back what the file held.
        storePlacement(usableVector(header.translation, 0.0, false, L"translation", path),
                       usableVector(header.rotation, 0.0, false, L"rotation", path),
                       usableVector(header.scale, 1.0, true, L"scale", path));
        m_spareVector = header.spareVector;
    }
    m_originalTranslation = getPosition();
    m_originalScale = getScale();
    m_originalRotation = getRotation();
    m_flags = header.flags;
    m_pointCloudProvider = header.pointCloudProvider;
    m_pointCount = header.numPoints;
    setBounds(header.bounds);
    m_octreeBounds = header.svoBounds;
    m_hasRGB = header.hasRGB;
    m_hasNormals = header.hasNormals;
    m_hasIntensity = header.hasIntensity;
    // Read within its 38 bytes (a 38-character identifier has no terminator), then held at
    // exactly 38 characters: a shorter one is padded with NUL characters.
    std::wstring id = header.getIdText();
    id.resize(OctreeFileHeader::kIdLength, L'\0');
    m_id = std::move(id);
    // A field that starts with a non-ASCII byte is taken as not set and leaves the name as it was.
    // Otherwise the name is the text before its terminator within the 32 bytes (unterminated at
    // 32 characters), without surrounding white space; bytes after a terminator are ignored.
    if (static_cast<unsigned char>(header.originalCoordinateSystem[0]) < 0x80) {
        m_originalCoordinateSystem = QBStringUtils::trim(header.getOriginalCoordinateSystemText());
    }
    m_chunkCount = header.numChunks;
    m_chunks.assign(header.chunks, header.chunks + header.usedChunkCount());
}

QBCode VoxelTreeRunTime::parseVoxelData(const std::wstring& path)
{
    OctreeFileChunk voxelTable;
    OctreeFileChunk pointData;
    if (!getFileChunk(CHUNK_VOXEL_TABLE, voxelTable) || !getFileChunk(CHUNK_POINT_DATA, pointData)) {
        return QBCodes::UNREADABLE_DATA;
    }
    QBMemoryMapFile file{QBString(path)};
    if (!file.createFileHandleOnlyRead()) {
        return QBCodes::UNREADABLE_DATA;
    }
    // Every record is checked (count, level counts, per-level counts, blocks within chunk 1 and
    // the file) before a single container is made.
    std::vector<OctreeLeafSaveData> records;
    const QBCode read = ScanFileLayout::readVoxelTable(file, m_chunks, records);
    const long long fileSize = file.getFileSize();
    file.closeFileHandle();
    if (read != QBCodes::SUCCESS) {
        return read;
    }
    // A file cut short still opens: the containers whose blocks lie within it load, the rest
    // (the last ones, as the blocks follow one another) are marked and read nothing.
    const std::size_t within = ScanFileLayout::containersWithinFile(
        records, pointData, fileSize < 0 ? 0 : static_cast<std::uint64_t>(fileSize));
    try {
        std::vector<std::unique_ptr<VoxelContainer>> made;
        made.reserve(records.size());
        // The offsets as ScanFileLayout::deriveContainerLayouts derives them, one record at a
        // time, so a large table is not held a second time as layouts: the blocks follow one
        // another from chunk 1's offset, node words first.
        std::uint64_t blockStart = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const OctreeLeafSaveData& record = records[i];
            const std::uint64_t nodeDataOffset = pointData.offset + blockStart;
            const std::uint64_t pointDataOffset =
                nodeDataOffset + ScanFileLayout::kNodeWordSize * ScanFileLayout::storedNodeWords(record);
            auto container = std::make_unique<VoxelContainer>(this);
            container->setFileRecord(record, static_cast<int>(i), nodeDataOffset, pointDataOffset,
                                     ScanFileLayout::voxelRecordOffset(voxelTable, i));
            container->setBlockWithinFile(i < within);
            made.push_back(std::move(container));
            blockStart += ScanFileLayout::containerBlockSize(record);
        }
        m_containers.reserve(m_containers.size() + made.size());
        m_fileOrderContainers.reserve(m_fileOrderContainers.size() + made.size());
        // Nothing below allocates, so the lists take every container or none.
        for (std::unique_ptr<VoxelContainer>& container : made) {
            m_containers.push_back(container.get());
            m_fileOrderContainers.push_back(container.release());
        }
    } catch (const std::bad_alloc&) {
        return QBCodes::FAILED;
    }
    if (within < records.size()) {
        const std::size_t cut = records.size() - within;
        logWarning(L"VoxelTreeRunTime::parseVoxelData(): expected the point blocks of all " +
                   decimal(records.size()) + L" containers within " + path + L" (" +
                   decimal(static_cast<unsigned long long>(std::max(fileSize, 0LL))) + L" bytes), got " +
                   decimal(cut) +
                   (cut == 1
                        ? L" container whose block runs past the end of the file; it is not loaded"
                        : L" containers whose blocks run past the end of the file; they are not loaded"));
    }
    m_openedBlocksEnd = ScanFileLayout::blocksEnd(records, pointData, within);
    m_openedFileKnown = true;
    m_changedFileReported = false;
    setNodeName(Filesystem::basename(path));
    return QBCodes::SUCCESS;
}

bool VoxelTreeRunTime::parseOtherData(const std::wstring& path)
{
    OctreeFileChunk chunk;
    if (!getFileChunk(CHUNK_OTHER_INFO, chunk)) {
        return false;
    }
    QBMemoryMapFile file{QBString(path)};
    if (!file.createFileHandleOnlyRead()) {
        return false;
    }
    // Only what lies within the file is read, so a damaged size asks for no more memory than the
    // file holds; entries cut off by the file's end count as damaged.
    const long long fileSize = file.getFileSize();
    const std::uint64_t size = fileSize < 0 ? 0 : static_cast<std::uint64_t>(fileSize);
    const std::uint64_t readable =
        chunk.offset >= size ? 0 : std::min<std::uint64_t>(chunk.size, size - chunk.offset);
    std::vector<unsigned char> bytes(readable);
    if (readable > 0 && !ScanFileLayout::readFileBytes(file, chunk.offset, bytes.data(), bytes.size())) {
        logWarning(L"VoxelTreeRunTime::parseOtherData(): expected to read chunk 11 of " + path +
                   L", got a failed read");
        return false;
    }
    OtherScanInfoStruct info;
    info.isLidarData = m_lidarFlag;
    info.normalizeIntensity = m_normalizeIntensity;
    info.maxIntensity = m_maxIntensity;
    info.minIntensity = m_minIntensity;
    info.rangeImageWidth = m_rangeImageWidth;
    info.rangeImageHeight = m_rangeImageHeight;
    info.rangeImageHorizontalStartAngle = m_rangeImageHorizontalStartAngle;
    info.rangeImageHorizontalEndAngle = m_rangeImageHorizontalEndAngle;
    info.rangeImageVerticalStartAngle = m_rangeImageVerticalStartAngle;
    info.rangeImageVerticalEndAngle = m_rangeImageVerticalEndAngle;
    info.lidarClassificationTypes = m_lidarClasses;
    const ScanInfoCodec::OtherScanInfoEntries read =
        ScanInfoCodec::decodeOtherScanInfoEntries(bytes.data(), bytes.size(), info);
    // Every whole entry before a damaged one is kept: one cut entry at the end must not turn a
    // lidar scan into a terrestrial one.
    m_lidarFlag = info.isLidarData;
    m_normalizeIntensity = info.normalizeIntensity;
    m_maxIntensity = info.maxIntensity;
    m_minIntensity = info.minIntensity;
    m_rangeImageWidth = info.rangeImageWidth;
    m_rangeImageHeight = info.rangeImageHeight;
    m_rangeImageHorizontalStartAngle = info.rangeImageHorizontalStartAngle;
    m_rangeImageHorizontalEndAngle = info.rangeImageHorizontalEndAngle;
    m_rangeImageVerticalStartAngle = info.rangeImageVerticalStartAngle;
    m_rangeImageVerticalEndAngle = info.rangeImageVerticalEndAngle;
    m_lidarClasses = info.lidarClassificationTypes;
    if (!read.whole) {
        logWarning(L"VoxelTreeRunTime::parseOtherData(): expected whole entries in chunk 11 of " + path +
                   L" (" + decimal(chunk.size) + L" bytes at offset " + decimal(chunk.offset) + L", " +
                   decimal(readable) + L" within the file), got " + decimal(read.decoded) +
                   L" whole entries of " + decimal(read.declared) + L"; the rest is ignored");
        return false;
    }
    return true;
}

bool VoxelTreeRunTime::parseSegmentData(const std::wstring& path)
{
    OctreeFileChunk chunk;
    if (!getFileChunk(CHUNK_SEGMENT_IDS, chunk)) {
        return false;
    }
    QBMemoryMapFile file{QBString(path)};
    if (!file.createFileHandleOnlyRead()) {
        return false;
    }
    // Loads read each container's ids at its offset: the chunk must hold one for every point.
    if (!ScanFileLayout::chunkHoldsPerPointData(chunk, ScanFileLayout::kSegmentIdSize,
                                                getTotalAmountOfPoints(),
                                                static_cast<std::uint64_t>(file.getFileSize()))) {
        logWarning(L"VoxelTreeRunTime::parseSegmentData(): expected a segment id for each of " +
                   decimal(getTotalAmountOfPoints()) + L" points in chunk 7 of " + path +
                   L", got a chunk of " + decimal(chunk.size) + L" bytes at offset " + decimal(chunk.offset));
        return false;
    }
    long long next = 0;
    const int amount = file.readInt(static_cast<long long>(chunk.offset), next);
    if (file.failed()) {
        return false;
    }
    m_amountOfSegments = amount;
    std::uint64_t position = chunk.offset + ScanFileLayout::kSideChunkCountSize;
    for (VoxelContainer* container : m_containers) {
        container->setSegmentIdOffset(position);
        position += ScanFileLayout::kSegmentIdSize * static_cast<std::uint64_t>(container->getPointCount());
    }
    return true;
}

bool VoxelTreeRunTime::parseTimeStampData(const std::wstring& path)
{
    OctreeFileChunk chunk;
    if (!getFileChunk(CHUNK_TIME_STAMPS, chunk)) {
        return false;
    }
    QBMemoryMapFile file{QBString(path)};
    if (!file.createFileHandleOnlyRead()) {
        return false;
    }
    if (!ScanFileLayout::chunkHoldsPerPointData(chunk, ScanFileLayout::kTimeStampSize,
                                                getTotalAmountOfPoints(),
                                                static_cast<std::uint64_t>(file.getFileSize()))) {
        logWarning(L"VoxelTreeRunTime::parseTimeStampData(): expected a time stamp for each of " +
                   decimal(getTotalAmountOfPoints()) + L" points in chunk 13 of " + path +
                   L", got a chunk of " + decimal(chunk.size) + L" bytes at offset " + decimal(chunk.offset));
        return false;
    }
    // The leading total is the rewrite's; readers skip it.
    long long next = 0;
    file.readInt(static_cast<long long>(chunk.offset), next);
    if (file.failed()) {
        return false;
    }
    std::uint64_t position = chunk.offset + ScanFileLayout::kSideChunkCountSize;
    for (VoxelContainer* container : m_containers) {
        container->setTimeStampOffset(position);
        position += ScanFileLayout::kTimeStampSize * static_cast<std::uint64_t>(container->getPointCount());
    }
    return true;
}

void VoxelTreeRunTime::checkSegmentInfo()
{
    if (m_segmentInfoChecked) {
        return;
    }
    OctreeFileChunk segmentInfo;
    OctreeFileChunk segmentIds;
    bool has = getFileChunk(CHUNK_SEGMENT_INFO, segmentInfo) && getFileChunk(CHUNK_SEGMENT_IDS, segmentIds);
    if (has) {
        QBMemoryMapFile file{QBString(m_fileName)};
        has = file.createFileHandleOnlyRead();
    }
    m_hasSegmentInfo = has;
    m_segmentInfoChecked = true;
}

bool VoxelTreeRunTime::readVoxelTable(QBMemoryMapFile& file, std::vector<OctreeLeafSaveData>& records) const
{
    OctreeFileChunk voxelTable;
    OctreeFileChunk pointData;
    if (!getFileChunk(CHUNK_VOXEL_TABLE, voxelTable) || !getFileChunk(CHUNK_POINT_DATA, pointData)) {
        return false;
    }
    std::vector<OctreeLeafSaveData> read;
    if (ScanFileLayout::readVoxelTable(file, m_chunks, read) != QBCodes::SUCCESS) {
        return false;
    }
    // The rewrite copies every block: a file cut short cannot be rewritten whole.
    const long long fileSize = file.getFileSize();
    if (fileSize < 0 || ScanFileLayout::containersWithinFile(
                            read, pointData, static_cast<std::uint64_t>(fileSize)) != read.size()) {
        return false;
    }
    // An empty table leaves the caller's records as they were.
    if (!read.empty()) {
        records.swap(read);
    }
    return true;
}

bool VoxelTreeRunTime::isOpenedScanFile(QBMemoryMapFile& file) const
{
    if (!m_openedFileKnown) {
        return true;
    }
    constexpr std::size_t kIdOffset = OctreeFileHeader::Offsets::id;
    unsigned char bytes[kIdOffset + OctreeFileHeader::kIdLength];
    const long long size = file.getFileSize();
    std::wstring found;
    if (size < 0 || !ScanFileLayout::readFileBytes(file, 0, bytes, sizeof(bytes))) {
        found = L"a header that cannot be read";
    } else if (!std::equal(m_openedMagic.begin(), m_openedMagic.end(),
                           bytes + OctreeFileHeader::Offsets::magic,
                           [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; })) {
        found = L"a file of another kind (its magic differs)";
    } else if (!std::equal(m_openedId.begin(), m_openedId.end(), bytes + kIdOffset,
                           [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; })) {
        const auto* id = reinterpret_cast<const char*>(bytes + kIdOffset);
        found = L"the scan of id \"" +
                TextCodec::wideFromUtf8(std::string(id, strnlen(id, OctreeFileHeader::kIdLength))) + L"\"";
    } else if (static_cast<std::uint64_t>(size) < m_openedBlocksEnd) {
        found = decimal(static_cast<unsigned long long>(size)) + L" bytes";
    }
    if (found.empty()) {
        if (m_changedFileReported.load(std::memory_order_relaxed)) {
            m_changedFileReported = false;
        }
        return true;
    }
    if (!m_changedFileReported.exchange(true)) {
        std::wstring id = m_id;
        id.erase(std::find(id.begin(), id.end(), L'\0'), id.end());
        logError(L"VoxelTreeRunTime::isOpenedScanFile(): expected the scan file \"" + m_fileName +
                 L"\" to be the file the scan opened (the scan of id \"" + id + L"\", at least " +
                 decimal(m_openedBlocksEnd) + L" bytes), got " + found +
                 L"; nothing is loaded from it until it is that file again or the scan is reloaded");
    }
    return false;
}

} // namespace Marvane::Tessaline::SDK::Engine
