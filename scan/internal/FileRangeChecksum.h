#pragma once

// The checksum of a byte range of an open file, read in blocks so that memory stays bounded
// whatever the range's size, with the next block read on a helper thread while the current one
// is checksummed. The result equals the checksum of the whole range read at once.

#include <cstddef>
#include <cstdint>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {
class QBChecksum;
}

namespace Marvane::Tessaline::SDK::Engine::FileRangeChecksum {

// 4 MiB: large enough that a block's read and checksum dwarf the hand-over between the threads,
// small enough that the block the reader has just written is still in the cache when it is
// checksummed (16 MiB blocks measured a third slower, read back from memory).
inline constexpr std::size_t kDefaultBlockBytes = std::size_t{4} << 20;

// Writes the `size` bytes at `offset` of `file` into `sink`, in order. The range must lie within
// the file (the caller checks it against the file's size). False when a read fails or the block
// buffers cannot be had; the sink then holds an unspecified part of the range. The file is read by
// the helper thread while this call runs, so the caller must not use it meanwhile. At most two
// blocks are held at once.
bool update(QBMemoryMapFile& file, std::uint64_t offset, std::uint64_t size, QBChecksum& sink,
            std::size_t blockBytes = kDefaultBlockBytes);

} // namespace Marvane::Tessaline::SDK::Engine::FileRangeChecksum
