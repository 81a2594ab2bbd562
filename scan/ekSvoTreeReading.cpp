// ekSvoTree: reading a legacy octree file's header, property region and slice table.

#include <tessaline/projectfile/SceneLoadRecords.h>
#include <tessaline/scan/ekSvoTree.h>

#include <common/QBMemoryMapFile.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

constexpr int kRecordScanProperties = 1000;
constexpr int kRecordVoxelTreeInformation = 1001;
constexpr int kRecordPreviewImage = 1002;
// Length of the block that readVoxelTreeInformation reads after its three flags and discards.
constexpr int kUnusedTreeInformationBytes = 97;
// Size of one read in readPreviewImage. It keeps each length within the int that readFile is
// given, whatever the size of the whole image.
constexpr long long kPreviewPieceBytes = 1024;
// Exclusive bound: a size below 2^31 also fits the 32-bit m_previewSize without loss.
constexpr std::uint64_t kMaxPreviewBytes = std::uint64_t(1) << 31;

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

// Little-endian values of a binary stream; false once the stream fails.
template <typename T>
bool readValue(std::istream& stream, T& value)
{
    // The bytes go in as they are, without swapping, so the host must be little-endian too and T
    // must be trivially copyable. On a short read the target keeps its old value.
    unsigned char bytes[sizeof(T)];
    if (!stream.read(reinterpret_cast<char*>(bytes), sizeof(T))) {
        return false;
    }
    std::memcpy(&value, bytes, sizeof(T));
    return true;
}

// Takes 24 bytes, three doubles. A failure part way leaves the components already read changed.
bool readVector(std::istream& stream, QBVector3T<double>& value)
{
    return readValue(stream, value.x) && readValue(stream, value.y) && readValue(stream, value.z);
}

// The stream's size, leaving its position where it was; -1 when it cannot be told.
long long streamSize(std::istream& stream)
{
    // The position is remembered and restored because readSliceTable goes on reading from it; if
    // the way back fails, the size is reported as unknown.
    const std::streampos here = stream.tellg();
    if (here < 0 || !stream.seekg(0, std::ios::end)) {
        return -1;
    }
    const long long size = static_cast<long long>(stream.tellg());
    stream.seekg(here);
    return stream ? size : -1;
}

} // namespace

// Expects the stream at the start of the file and leaves it at the first byte of the property
// region, where both callers take their position from. Fields are stored as they are read, so
// false can leave the tree with some of them already replaced.
bool ekSvoTree::readFileHeader(std::istream& stream)
{
    char magic[5];
    // Compares exactly five bytes; the file holds no terminator after them.
    if (!stream.read(magic, sizeof magic) || std::memcmp(magic, "EKSVO", sizeof magic) != 0) {
        return false;
    }
    std::uint32_t version = 0;
    if (!readValue(stream, version) || version != 4) {
        return false;
    }
    m_version = version;
    if (!readValue(stream, m_structured)) {
        return false;
    }
    if (m_loadedFromProject != 0) {
        // The project placed the tree: its placement stays, the file's is skipped.
        char placement[72];
        // 72 bytes are three vectors of three 8-byte doubles, the same amount the other branch
        // reads, so the bounds follow at the same place either way.
        if (!stream.read(placement, sizeof placement)) {
            return false;
        }
    } else {
        QBVector3T<double> position;
        QBVector3T<double> rotation;
        QBVector3T<double> scale;
        if (!readVector(stream, position) || !readVector(stream, rotation) || !readVector(stream, scale)) {
            return false;
        }
        storePlacement(position, rotation, scale);
    }
    QBVector3T<double> minimum;
    QBVector3T<double> maximum;
    if (!readVector(stream, minimum) || !readVector(stream, maximum)) {
        return false;
    }
    setBounds(QBBox(minimum, maximum));
    // The order of this chain is the file's layout, and each read is as wide as the member's type.
    // Changing the type of one of these members would shift everything after it.
    return readValue(stream, m_scanOriginKnown) && readVector(stream, m_scanOrigin) &&
           readValue(stream, m_leafVoxelCount) && readValue(stream, m_pointCloudProvider) &&
           readValue(stream, m_minReflection) && readValue(stream, m_maxReflection) &&
           readValue(stream, m_flags);
}

// On entry position is the start of the region, on success its end, and on failure it is
// unchanged. The region has a fixed length, so the end does not depend on the records. A record
// whose data cannot be read does not fail the call; only an unreadable directory does.
bool ekSvoTree::readPhotoStructData(const std::wstring& path, int& position)
{
    QBMemoryMapFile file{QBString(path)};
    if (position < 0 || !file.createFileHandleOnlyRead()) {
        return false;
    }
    const long long regionStart = position;
    const long long regionEnd = regionStart + kPropertyRegionBytes;
    const long long fileSize = file.getFileSize();
    long long next = 0;
    const int count = file.readInt(regionStart, next);
    // The directory must fit the region: more records than that is a damaged count.
    if (file.failed() || count < 0 || count > kMaxRecords) {
        return false;
    }
    for (int r = 0; r < count; ++r) {
        // Each entry is found from its index, after the 4-byte count, and not from where the last
        // read ended. Skipping a record or following its offset therefore cannot shift the next
        // one.
        const long long entry = regionStart + 4 + static_cast<long long>(r) * kRecordBytes;
        const int id = file.readInt(entry, next);
        const long long offset = file.readLongLong(next, next);
        const long long size = file.readLongLong(next, next);
        if (file.failed()) {
            return false;
        }
        if (id == kRecordPreviewImage && size == 0) {
            continue;
        }
        // Offsets count from the start of the file, not of the region, so one that lies before the
        // region cannot be valid.
        if (offset < 0 || offset < regionStart) {
            continue;
        }
        long long at = offset;
        if (id == kRecordScanProperties) {
            readFileProperty(file, at);
        } else if (id == kRecordVoxelTreeInformation) {
            readVoxelTreeInformation(file, at);
        } else if (id == kRecordPreviewImage) {
            // Only a size the file can hold is allocated, and the old preview goes only once the
            // new one is read whole.
            if (size < 0 || static_cast<std::uint64_t>(size) >= kMaxPreviewBytes || offset > fileSize ||
                size > fileSize - offset) {
                continue;
            }
            // The checks above compare size with what remains after offset, once offset is known
            // to be within the file. That avoids the sum offset + size, which could overflow for
            // damaged values.
            auto preview = std::make_unique<char[]>(static_cast<std::size_t>(size));
            if (readPreviewImage(file, at, static_cast<std::uint64_t>(size), preview.get())) {
                m_preview = std::move(preview);
                m_previewSize = static_cast<std::uint32_t>(size);
            }
        }
        // A failed read inside one record's data must not look like a failed directory read on the
        // next pass, which would end the whole region.
        file.clearFailed();
    }
    position = static_cast<int>(regionEnd);
    return true;
}

// Reads a 4-byte length and that many bytes. A length of zero or less is a valid empty string. If
// the length cannot be read, position stays; if the text cannot, position is already past the
// length, so a caller must not go on reading after false.
bool ekSvoTree::readString(QBMemoryMapFile& file, long long& position, std::wstring& text)
{
    text.clear();
    long long next = 0;
    const int length = file.readInt(position, next);
    if (file.failed()) {
        return false;
    }
    position = next;
    if (length <= 0) {
        return true;
    }
    // A length past the end of the file is damage: nothing is allocated for it.
    const long long fileSize = file.getFileSize();
    if (position > fileSize || length > fileSize - position) {
        return false;
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    // readInt is given its position, but readFile reads from the file pointer, so the pointer has
    // to be set first.
    if (file.setFilePointer(position) < 0 || !file.readFile(narrow.data(), length)) {
        return false;
    }
    position += length;
    text = QBStringUtils::string2WString(narrow);
    return true;
}

// Drops the success flag: an empty result means either an empty string or a failed read.
std::wstring ekSvoTree::readStringValue(QBMemoryMapFile& file, long long& position)
{
    std::wstring text;
    readString(file, position, text);
    return text;
}

// The order of both tables is the order in the file. Fields are stored one by one, so after a
// failure those before it are new and the rest keep their former values.
bool ekSvoTree::readFileProperty(QBMemoryMapFile& file, long long& position)
{
    std::wstring* const strings[] = {&m_scanName,
                                     &m_scanDescription,
                                     &m_scanGuid,
                                     &m_sensorSerialNumber,
                                     &m_sensorVendor,
                                     &m_sensorModel,
                                     &m_sensorSoftwareVersion,
                                     &m_sensorFirmwareVersion,
                                     &m_sensorHardwareVersion};
    for (std::wstring* field : strings) {
        // Reads into a temporary because readString clears its target first; reading straight into
        // the member would lose the old value on failure.
        std::wstring text;
        if (!readString(file, position, text)) {
            return false;
        }
        *field = std::move(text);
    }
    double* const values[] = {&m_scanStartTime, &m_scanEndTime, &m_temperature, &m_relativeHumidity,
                              &m_atmosphericPressure};
    for (double* field : values) {
        long long next = 0;
        const double value = file.readDouble(position, next);
        if (file.failed()) {
            return false;
        }
        *field = value;
        position = next;
    }
    return true;
}

// The three flags are stored together, once all of them have been read. They stay set even if the
// block behind them turns out to be cut short and the method returns false.
bool ekSvoTree::readVoxelTreeInformation(QBMemoryMapFile& file, long long& position)
{
    long long next = 0;
    const bool rgb = file.readBool(position, next);
    const bool normals = file.readBool(next, next);
    const bool intensity = file.readBool(next, next);
    if (file.failed()) {
        return false;
    }
    m_hasRGB = rgb ? 1 : 0;
    m_hasNormals = normals ? 1 : 0;
    m_hasIntensity = intensity ? 1 : 0;
    position = next;
    std::array<char, kUnusedTreeInformationBytes> unused{};
    if (file.setFilePointer(position) < 0 || !file.readFile(unused.data(), kUnusedTreeInformationBytes)) {
        return false;
    }
    position += kUnusedTreeInformationBytes;
    return true;
}

// The buffer must hold size bytes. An image of 2,500 bytes is read in pieces of 1024, 1024 and
// 452. After a failure the buffer may be partly filled and position is unchanged.
bool ekSvoTree::readPreviewImage(QBMemoryMapFile& file, long long& position, std::uint64_t size, char* buffer)
{
    // The upper limit keeps the later conversion to long long from turning negative and moving
    // position backwards.
    if (size == 0 || buffer == nullptr || position < 0 ||
        size > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
        return false;
    }
    if (file.setFilePointer(position) < 0) {
        return false;
    }
    std::uint64_t done = 0;
    while (done < size) {
        const auto piece = static_cast<int>(std::min<std::uint64_t>(kPreviewPieceBytes, size - done));
        if (!file.readFile(buffer + done, piece)) {
            return false;
        }
        done += static_cast<std::uint64_t>(piece);
    }
    position += static_cast<long long>(size);
    return true;
}

// Reads an 8-byte gap length, skips the gap, then reads the slice count and the descriptors. It
// needs m_flags from readFileHeader, which decides how the slices are built.
bool ekSvoTree::readSliceTable(std::istream& stream, const std::wstring& path)
{
    const long long fileSize = streamSize(stream);
    std::uint64_t gap = 0;
    if (fileSize < 0 || !readValue(stream, gap)) {
        logError(L"ekSvoTree::loadFromMedium() The slice table cannot be read");
        return false;
    }
    if (gap != 0) {
        const long long here = static_cast<long long>(stream.tellg());
        // The comparison is made on the unsigned value before the cast, so a huge gap cannot
        // become a negative seek. It is needed because seeking a file stream past its end does not
        // fail by itself.
        if (here < 0 || gap > static_cast<std::uint64_t>(fileSize - here) ||
            !stream.seekg(static_cast<std::streamoff>(gap), std::ios::cur)) {
            logError(L"ekSvoTree::loadFromMedium() The slice table cannot be read");
            return false;
        }
    }
    std::int32_t count = 0;
    if (!readValue(stream, count)) {
        logError(L"ekSvoTree::loadFromMedium() The slice table cannot be read");
        return false;
    }
    if (count < 0) {
        QBLog::getLogFile()->addMessage(L"num of slices is less than 0", true);
        return false;
    }
    if (count == 0) {
        logError(L"ekSvoTree::loadFromMedium() The file holds no slices");
        return false;
    }
    const long long here = static_cast<long long>(stream.tellg());
    // The product is widened to 64 bits, and the test comes before the reserve below, so a damaged
    // count allocates nothing.
    if (here < 0 || static_cast<long long>(count) * kSliceDescriptorBytes > fileSize - here) {
        logError(L"ekSvoTree::loadFromMedium() The slice table of " + std::to_wstring(count) +
                 L" slices is not all in the file");
        return false;
    }

    // The old slices go only after the table is known to fit the file. A failure from here on
    // leaves the tree without them.
    deleteSlices();
    const bool compressed = (m_flags & kCompressedSlicesFlag) != 0;
    std::vector<std::unique_ptr<ekRunTimeSlice>> slices;
    slices.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::uint64_t offset = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t unused = 0;
        // All 16 bytes are read for every slice, although an uncompressed one does not use its
        // size; otherwise the next descriptor would start at the wrong place.
        if (!readValue(stream, offset) || !readValue(stream, compressedSize) || !readValue(stream, unused)) {
            logError(L"ekSvoTree::loadFromMedium() The slice table cannot be read");
            return false;
        }
        if (compressed) {
            slices.push_back(
                std::make_unique<ekRunTimeSlice>(path, offset, static_cast<int>(compressedSize), i, true));
        } else {
            slices.push_back(
                std::make_unique<ekRunTimeSlice>(ekRunTimeSlice::kNodesPerSlice, path, offset, i));
        }
    }
    // The list is moved in once it is whole, and m_sliceCount changes with it because WalkGuard
    // derives its limit from that count.
    m_slices = std::move(slices);
    m_sliceCount = count;
    return true;
}

// The steps depend on each other: the header gives the flags and the start of the property region,
// the region's end gives the start of the slice table, and calculateLeafDepth comes last, once the
// slices are in place.
bool ekSvoTree::loadFromMedium(const std::wstring& path)
{
    if (!Filesystem::exists(path)) {
        return false;
    }
    std::ifstream stream(Filesystem::toNativePath(path), std::ios::binary);
    if (!stream || !readFileHeader(stream)) {
        return false;
    }
    int position = static_cast<int>(stream.tellg());
    if (!readPhotoStructData(path, position)) {
        return false;
    }
    // The property region was read through a separate file handle, so the stream still stands at
    // the region's start and has to be moved past it.
    if (!stream.seekg(position)) {
        return false;
    }
    // loadNodesFromMedium opens the file again under this name.
    m_fileName = path;
    if (!readSliceTable(stream, path)) {
        return false;
    }
    stream.close();
    return calculateLeafDepth();
}

// Reads the header and properties without the slice table. It does so through this tree's own
// members, so calling it on a loaded tree replaces their values while the slices stay as they
// were.
bool ekSvoTree::getVoxelTreeInformation(const std::wstring& path, VoxelTreeNode& record)
{
    std::ifstream stream(Filesystem::toNativePath(path), std::ios::binary);
    if (!stream || !readFileHeader(stream)) {
        return false;
    }
    int position = static_cast<int>(stream.tellg());
    if (!readPhotoStructData(path, position)) {
        return false;
    }
    record.id = m_id;
    record.hasRGB = hasRGB();
    record.hasNormals = hasNormals();
    record.hasIntensity = hasIntensity();
    record.nodeName = getNodeName();
    // A negative count becomes 0, since converting it directly would wrap: -1 would turn into
    // 18,446,744,073,709,551,615.
    record.numPoints = m_leafVoxelCount > 0 ? static_cast<std::uint64_t>(m_leafVoxelCount) : 0;
    record.path = path;
    record.registered = getRegistered();
    record.position = getPosition();
    record.rotation = getRotation();
    record.scale = getScale();
    record.filledFromFile = true;
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
