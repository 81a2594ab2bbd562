/*
 * Decides whether a file is accepted as a scan. The path overload opens the file and passes it to
 * the other one, which reads the header block and judges its magic first and its version second.
 */
#include "scan/ScanFileRules.h"

#include <tessaline/scan/QBChecksum.h>

#include <common/QBMemoryMapFile.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

bool isLegacyScanFileVersion(std::uint32_t major, std::uint32_t minor)
{
    return major == 3 && minor == 1;
}

QBCode scanFileVersionCode(std::uint32_t major, std::uint32_t minor)
{
    if (major > OctreeFileHeader::kCurrentMajorVersion) {
        return QBCodes::NEWER_VERSION;
    }
    if (major < OctreeFileHeader::kCurrentMajorVersion) {
        return QBCodes::UNSUPPORTED_VERSION;
    }
    // Reached only when the major version is the current one; it must precede the last return,
    // which would report a legacy file as unsupported.
    if (isLegacyScanFileVersion(major, minor)) {
        return QBCodes::LEGACY_VERSION;
    }
    if (minor == OctreeFileHeader::kCurrentMinorVersion) {
        return QBCodes::SUCCESS;
    }
    // A higher minor version under the current major also ends here, not at NEWER_VERSION.
    return QBCodes::UNSUPPORTED_VERSION;
}

QBCode headerAcceptanceCode(const OctreeFileHeader& header)
{
    if (!header.hasValidMagic()) {
        return QBCodes::NOT_A_SCAN;
    }
    return scanFileVersionCode(header.majorVersion, header.minorVersion);
}

QBCode readScanFileHeader(QBMemoryMapFile& file, OctreeFileHeader& header, std::uint32_t* headerChecksum)
{
    if (!file.isOpen() || file.getFileSize() < kMinimumScanFileSize) {
        return QBCodes::NOT_A_SCAN;
    }
    std::vector<unsigned char> bytes(OctreeFileHeader::kSerializedSize);
    const long long position = file.getFilePointer();
    const bool read = file.setFilePointer(0) == 0 &&
                      file.readFile(bytes.data(), static_cast<int>(OctreeFileHeader::kSerializedSize));
    // Restored even after a failed read, so that a caller in the middle of the file can go on from
    // its position.
    file.setFilePointer(position);
    if (!read) {
        return QBCodes::NOT_A_SCAN;
    }
    // The header is filled in even when the code below refuses it.
    header.deserialize(bytes.data());
    const QBCode code = headerAcceptanceCode(header);
    // The checksum covers the bytes as read; for any other code the caller's value stays
    // untouched.
    if ((code == QBCodes::SUCCESS || code == QBCodes::LEGACY_VERSION) && headerChecksum != nullptr) {
        *headerChecksum = computeBufferChecksum(bytes.data(), bytes.size());
    }
    return code;
}

QBCode readScanFileHeader(const std::wstring& path, OctreeFileHeader& header, std::uint32_t* headerChecksum)
{
    QBMemoryMapFile file{QBString(path)};
    if (!file.createFileHandleOnlyRead()) {
        return QBCodes::NOT_A_SCAN;
    }
    return readScanFileHeader(file, header, headerChecksum);
}

} // namespace Marvane::Tessaline::SDK::Engine
