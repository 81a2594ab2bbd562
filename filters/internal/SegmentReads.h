#pragma once

// The reads of a scan's segment data that the segment filter, the segment search, the segment
// gathering and the point queries share. Each operation opens its own read-only file on the
// scan's path; nothing here takes a lock.

#include <common/QBBox.h>

#include <cstdint>
#include <memory>
#include <vector>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {

class SegmentInfo;
class VoxelContainer;
class VoxelTreeRunTime;

// A new read-only file on the scan's path, owned by the caller; null when the scan is null or its
// file does not open.
std::unique_ptr<QBMemoryMapFile> openScanFileReadOnly(const VoxelTreeRunTime* scan);

// The container's first count(level) segment ids, read from its segment-id offset. The ids come
// from outside: an offset of 0 (no segment ids), or a block that does not lie wholly inside the
// file, gives nothing; otherwise the whole count or, when the read fails, nothing.
std::vector<unsigned short> readSegmentIds(QBMemoryMapFile& file, const VoxelContainer& container, int level);

// The record of segment `segmentId` from the scan's first chunk of type 6 (at chunk offset + 4 +
// 80 x id), read through a file of its own. False, with `info` untouched, for a negative id, a scan
// without that chunk, a record that would end past the chunk or the file, or a file that does not
// open or read.
bool readSegmentRecord(const VoxelTreeRunTime& scan, int segmentId, SegmentInfo& info);

} // namespace Marvane::Tessaline::SDK::Engine
