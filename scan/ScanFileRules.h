#pragma once

// The header acceptance rule of scan files: which headers a reader takes, and the code it
// answers. Every reader of a header (the format check, the scan's opening, the scan-information
// and preview readers) decides through readScanFileHeader, so they all agree.
//
//   100001  the file is shorter than 98,606 bytes, cannot be opened, its 98,605 header bytes
//           cannot be read, or the magic is not "MVOCT"
//   100005  majorVersion above 3
//   100004  majorVersion below 3
//   100003  version 3.1, the legacy minor version: the scan opens and the code says so
//   100     version 3.2
//   100004  version 3 with any other minor version

#include <tessaline/QBCode.h>
#include <tessaline/scan/OctreeFileHeader.h>

#include <cstdint>
#include <string>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {

// The header and at least one byte more.
inline constexpr long long kMinimumScanFileSize =
    static_cast<long long>(OctreeFileHeader::kSerializedSize) + 1;

// True exactly for version 3.1, the legacy minor version that still opens.
// VoxelTreeRunTime::isLegacyFileFormat(major, minor) answers this.
bool isLegacyScanFileVersion(std::uint32_t major, std::uint32_t minor);

// The code of a header's version, by the rule above (the magic already accepted).
QBCode scanFileVersionCode(std::uint32_t major, std::uint32_t minor);

// The code of a header that was read whole: 100001 for a wrong magic, else its version's code.
QBCode headerAcceptanceCode(const OctreeFileHeader& header);

// Reads the header of an open file and decides by the rule above. The file must be open for
// reading; its position is left where it was. `header` is filled whenever the 98,605 bytes were
// read (also when the magic or the version is refused) and left alone otherwise. For 100 and
// 100003, *headerChecksum (when given) receives the checksum of the header bytes exactly as they
// lie in the file.
QBCode readScanFileHeader(QBMemoryMapFile& file, OctreeFileHeader& header, std::uint32_t* headerChecksum);
// The same for the file at `path`, opened read-only for the call; a file that does not exist or
// will not open gives 100001.
QBCode readScanFileHeader(const std::wstring& path, OctreeFileHeader& header, std::uint32_t* headerChecksum);

} // namespace Marvane::Tessaline::SDK::Engine
