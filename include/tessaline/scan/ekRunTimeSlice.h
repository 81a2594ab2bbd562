#pragma once

// One slice of a legacy octree file: a page of 65,535 node slots (13 bytes each, 851,955 bytes)
// at a file offset, stored raw or as a zlib stream of a given compressed size. The record knows
// where its slice lies and holds the nodes while the slice is resident.
//
// A load refills the node array with invalid nodes (0xFF) first, so whatever a short inflation or
// an earlier failed attempt left reads as invalid nodes; a read that falls short of the slice
// leaves it unloaded. Copies are deep.

#include <tessaline/Export.h>
#include <tessaline/scan/ekSVOStorageNode.h>

#include <cstdint>
#include <memory>
#include <string>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekRunTimeSlice {
public:
    static constexpr int kNodesPerSlice = 65535;
    static constexpr std::int64_t kSliceBytes = std::int64_t(kNodesPerSlice) * ekSVOStorageNode::kBytes;

    // An uncompressed slice of nodeCount nodes (a negative count is taken as 0); not resident.
    ekRunTimeSlice(int nodeCount, const std::wstring& path, std::uint64_t fileOffset, int sliceId);
    // A compressed slice of 65,535 nodes; the flag has no effect.
    ekRunTimeSlice(const std::wstring& path, std::uint64_t fileOffset, int compressedSize, int sliceId, bool);
    ekRunTimeSlice(const ekRunTimeSlice& other);
    ekRunTimeSlice& operator=(const ekRunTimeSlice& other);
    ~ekRunTimeSlice();

    // Allocates the node array (when there is none) and fills it with invalid nodes.
    void allocateNodes();
    // Makes the slice resident from its own read-only open of the stored path; true at once when
    // it is. Logs "Warning --> ekRunTimeSlice::load() Unable To Load Slice!!" when the file does
    // not open (the array is then freed) or the slice's bytes are not all in it, and
    // "Error --> ekRunTimeSlice::decompressSlice() Error code is <n>" when zlib refuses the stream.
    bool load();
    // The same through a file the caller opened (not closed here); false for null.
    bool load(QBMemoryMapFile* file);
    // Frees the array; answers the bytes freed (0 when the slice was not resident).
    std::uint32_t unload();

    // Node i; no bounds check (0 .. getNodeCount() - 1 while resident).
    ekSVOStorageNode getNodeAt(int index) const { return m_nodes[index]; }
    ekSVOStorageNode* getNodeAtAsPointer(int index) { return m_nodes.get() + index; }
    ekSVOStorageNode* getNodeList() { return m_nodes.get(); }
    int getNodeCount() const { return m_nodeCount; }
    bool getLoaded() const { return m_loaded != 0; }
    void setLoaded(bool loaded) { m_loaded = loaded ? 1 : 0; }
    bool isCompressed() const { return m_compressed != 0; }
    std::uint32_t getCompressedSize() const { return m_compressedSize; }
    int getSliceId() const { return m_sliceId; }
    std::uint64_t getFileOffset() const { return m_fileOffset; }
    std::uint32_t getAllocatedSizeInBytes() const { return m_allocatedBytes; }
    const std::wstring& getFileName() const { return m_path; }

private:
    // Reads the raw or compressed slice at the file offset into the (refilled) array.
    bool readFrom(QBMemoryMapFile& file);
    void freeNodes();
    // Every node of the array invalid again.
    void refillInvalid();

    std::unique_ptr<ekSVOStorageNode[]> m_nodes;
    std::int32_t m_nodeCount = 0;
    std::uint32_t m_compressedSize = 0;
    std::uint64_t m_reserved = 0;
    std::uint8_t m_compressed = 0;
    std::uint8_t m_loaded = 0;
    std::uint32_t m_allocatedBytes = 0;
    std::int32_t m_sliceId = 0;
    std::wstring m_path;
    std::uint64_t m_fileOffset = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
