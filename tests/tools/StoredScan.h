/*
 * Opens a scan file read-only, takes it through its header, voxel table and derived container
 * layouts, and returns the points of each container with the optional info chunks. Each stage
 * feeds the next: the header gives the chunk list, the table gives the records, and records and
 * chunks together give the byte offsets the points are read from. A header or table code other
 * than 100 ends the read early, so callers check voxelTableCode before they use the containers.
 * Refusals are reported as non-fatal gtest expectations, which lets the partial result still be
 * returned.
 */
#pragma once

// Reads a written scan file back through the engine's own readers (the header acceptance rule,
// the checked voxel table and the derived container layouts) and decodes every stored point
// record, so the writer's files are checked by what the engine will accept.

#include "scan/ScanFileLayout.h"
#include "scan/ScanFileRules.h"
#include "scan/ScanInfoCodec.h"
#include <tessaline/scan/OctreeFileHeader.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/ScanInfo.h>
#include <tessaline/scan/VoxelNodes.h>

#include <common/QBMemoryMapFile.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace storedscan {

namespace engine = Marvane::Tessaline::SDK::Engine;

struct StoredPoint {
    // translation + cell minimum + 0.001 x offsets.
    std::array<double, 3> position = {};
    // Integer steps of 0.001 from the cell minimum, so range checks on them are exact where the
    // summed position is rounded.
    std::array<std::uint32_t, 3> offsets = {};
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    std::uint8_t classification = 0;
    // The eight stored bytes as they are; timeStampValue reads the same bits as a double. Stays 0
    // when the file has no time stamp chunk.
    std::uint64_t timeStamp = 0;
    double timeStampValue() const { return std::bit_cast<double>(timeStamp); }
};

struct StoredContainer {
    engine::OctreeLeafSaveData record;
    engine::ContainerFileLayout layout;
    // In stored order.
    std::vector<StoredPoint> points;
};

struct StoredScan {
    // A scan whose header is refused keeps voxelTableCode at 0, because the table is then not
    // read.
    engine::QBCode headerCode = 0;
    engine::QBCode voxelTableCode = 0;
    std::unique_ptr<engine::OctreeFileHeader> header = std::make_unique<engine::OctreeFileHeader>();
    std::vector<StoredContainer> containers;
    // False when the chunk is absent and also when it is present but cannot be read or decoded.
    bool hasOtherInfo = false;
    engine::OtherScanInfoStruct otherInfo;
    bool hasScanInfo = false;
    engine::ScanInfo scanInfo;

    // Adds up the counts in the container records, not the header's numPoints, so a test can
    // compare the two.
    std::uint64_t recordPoints() const
    {
        std::uint64_t total = 0;
        for (const StoredContainer& c : containers) {
            total += static_cast<std::uint64_t>(c.record.numPoints);
        }
        return total;
    }
};

inline bool readBytes(QBMemoryMapFile& file, std::uint64_t offset, std::vector<unsigned char>& out,
                      std::uint64_t size)
{
    // Resized before the seek, so out has the asked size even after a failed read. A size of 0
    // succeeds without touching the file.
    out.resize(static_cast<std::size_t>(size));
    return size == 0 ||
           (file.setFilePointer(static_cast<long long>(offset)) == static_cast<long long>(offset) &&
            file.readFile(out.data(), static_cast<int>(size)));
}

// Fails the calling test (and answers what it could read) when a reader refuses the file.
inline StoredScan readStoredScan(const std::filesystem::path& path)
{
    StoredScan scan;
    QBMemoryMapFile file{QBString(path.string())};
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns a StoredScan.
    EXPECT_TRUE(file.createFileHandleOnlyRead()) << path;
    scan.headerCode = engine::readScanFileHeader(file, *scan.header, nullptr);
    EXPECT_EQ(scan.headerCode, 100) << path;
    if (scan.headerCode != 100) {
        return scan;
    }
    const std::span<const engine::OctreeFileChunk> chunks(
        scan.header->chunks, static_cast<std::size_t>(scan.header->usedChunkCount()));
    std::vector<engine::OctreeLeafSaveData> records;
    scan.voxelTableCode = engine::ScanFileLayout::readVoxelTable(file, chunks, records);
    EXPECT_EQ(scan.voxelTableCode, 100) << path;
    if (scan.voxelTableCode != 100) {
        return scan;
    }
    engine::OctreeFileChunk pointData;
    engine::OctreeFileChunk voxelTable;
    engine::OctreeFileChunk timeStamps;
    engine::OctreeFileChunk otherInfo;
    engine::OctreeFileChunk scanInfo;
    EXPECT_TRUE(scan.header->findChunk(engine::CHUNK_POINT_DATA, pointData));
    EXPECT_TRUE(scan.header->findChunk(engine::CHUNK_VOXEL_TABLE, voxelTable));
    // Time stamps are optional: without the chunk, the layout derivation gets a null pointer and
    // the stamp reads below are skipped.
    const bool hasStamps = scan.header->findChunk(engine::CHUNK_TIME_STAMPS, timeStamps);
    if (hasStamps) {
        EXPECT_TRUE(engine::ScanFileLayout::chunkHoldsPerPointData(
            timeStamps, 8, scan.header->numPoints, static_cast<std::uint64_t>(file.getFileSize())));
    }
    // The loop below pairs layouts[i] with records[i], so it relies on one layout per record, in
    // the same order.
    const std::vector<engine::ContainerFileLayout> layouts = engine::ScanFileLayout::deriveContainerLayouts(
        records, pointData, voxelTable, nullptr, hasStamps ? &timeStamps : nullptr);

    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        StoredContainer c;
        c.record = records[i];
        c.layout = layouts[i];
        const auto count = static_cast<std::size_t>(c.record.numPoints);
        // A point record takes 16 bytes and a stamp 8, so a container of 3 points reads 48 bytes
        // here and 24 at its stamp offset.
        EXPECT_TRUE(readBytes(file, c.layout.pointDataOffset, bytes, 16 * count));
        std::vector<unsigned char> stamps;
        if (hasStamps) {
            EXPECT_TRUE(readBytes(file, c.layout.timeStampOffset, stamps, 8 * count));
        }
        const QBVector3T<double>& cellMin = c.record.svoBound.getMin();
        for (std::size_t k = 0; k < count; ++k) {
            std::uint64_t words[2] = {};
            // Copied because the buffer holds plain bytes: reading them through a 64-bit pointer
            // would break the aliasing rules.
            std::memcpy(words, bytes.data() + 16 * k, 16);
            const engine::VoxelLeafNode record(words[0], words[1]);
            StoredPoint p;
            p.offsets = {record.getOffsetX(), record.getOffsetY(), record.getOffsetZ()};
            for (std::size_t a = 0; a < 3; ++a) {
                // With a translation of 1000, a cell minimum of 4.095 and an offset of 250, the
                // position is 1000 + 4.095 + 0.25 = 1004.345.
                p.position[a] = scan.header->translation[a] + cellMin[a] + 0.001 * p.offsets[a];
            }
            const auto rgba = record.getRGBA();
            p.red = rgba.x;
            p.green = rgba.y;
            p.blue = rgba.z;
            p.alpha = rgba.w;
            p.classification = record.getLidarClassification();
            if (hasStamps) {
                std::memcpy(&p.timeStamp, stamps.data() + 8 * k, 8);
            }
            c.points.push_back(p);
        }
        scan.containers.push_back(std::move(c));
    }
    // A missing or unreadable info chunk does not fail the test here; the flag stays false and the
    // caller decides whether that matters.
    if (scan.header->findChunk(engine::CHUNK_OTHER_INFO, otherInfo) &&
        readBytes(file, otherInfo.offset, bytes, otherInfo.size)) {
        scan.hasOtherInfo =
            engine::ScanInfoCodec::decodeOtherScanInfo(bytes.data(), bytes.size(), scan.otherInfo);
    }
    if (scan.header->findChunk(engine::CHUNK_SCAN_INFO, scanInfo) &&
        readBytes(file, scanInfo.offset, bytes, scanInfo.size)) {
        scan.hasScanInfo = engine::ScanInfoCodec::decodeScanInfo(bytes.data(), bytes.size(), scan.scanInfo);
    }
    file.closeFileHandle();
    return scan;
}

} // namespace storedscan
