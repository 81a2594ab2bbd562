#pragma once

// One record of a scan's segment-info chunk: a 2D box, the segment's box in the scan's local
// frame and a flag. The engine reads the box and carries the 2D box and the flag as they are.
//
// File form, 80 bytes: the 2D box in its 24-byte legacy form, the 48-byte box, the flag byte
// (0 or 1), 7 bytes of padding (written as zeros, not read).

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBBox2D.h>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API SegmentInfo {
public:
    SegmentInfo() = default;
    SegmentInfo(const SegmentInfo&) = default;
    SegmentInfo& operator=(const SegmentInfo&) = default;

    static unsigned long long getSerializedSize() { return 80; }
    // Writes the record at the file's current position (the position moves past it). A failed
    // write marks the file failed.
    static void serialize(const SegmentInfo& info, QBMemoryMapFile& file);
    // Reads a record at the file's current position. When the 80 bytes cannot be read the file is
    // marked failed (QBMemoryMapFile::failed) and a default record is answered.
    static SegmentInfo deserialize(QBMemoryMapFile& file);

    QBBox2D box2D;
    QBBox box;
    bool flag = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
