/*
 * Checks which scan file headers are accepted, which are refused, and what checksum comes back
 * with them. Each test takes a valid file description, damages it or changes its version, writes
 * the result to a temporary folder and reads it back through readScanFileHeader. Code 100 means
 * accepted, 100001 an unreadable or foreign file, and 100003 to 100005 are verdicts on the
 * version. The expected checksum is computed separately, by a bitwise reference over the bytes
 * that were written.
 */
#include "scan/ScanFileRules.h"

#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include <tessaline/scan/QBChecksum.h>

#include <common/QBMemoryMapFile.h>

#include "ReferenceChecksum.h"
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;

std::wstring widePath(const std::filesystem::path& path)
{
    return path.wstring();
}

TEST(ScanFileRules, HeaderAcceptanceTable)
{
    struct Case {
        const char* name;
        std::function<void(ScanFileDescription&)> change;
        QBCode expected;
    };
    // The unchanged description is version 3.2, so a case that sets one number keeps the other:
    // major 4 alone gives 4.2, minor 7 alone gives 3.7. A file that ends right after its header,
    // at 98,605 bytes, is refused, and one byte more is enough.
    const Case cases[] = {
        {"current version 3.2", [](ScanFileDescription&) {}, 100},
        {"header alone, 98,605 bytes", [](ScanFileDescription& d) { d.corruption.truncateTo = 98605; },
         100001},
        {"header and one byte, 98,606 bytes", [](ScanFileDescription& d) { d.corruption.truncateTo = 98606; },
         100},
        {"half a header", [](ScanFileDescription& d) { d.corruption.truncateTo = 5000; }, 100001},
        {"empty file", [](ScanFileDescription& d) { d.corruption.truncateTo = 0; }, 100001},
        {"bad magic", [](ScanFileDescription& d) { d.magic = "MVOCX"; }, 100001},
        {"lower-case magic", [](ScanFileDescription& d) { d.magic = "mvoct"; }, 100001},
        {"bad magic on an old version",
         [](ScanFileDescription& d) {
             // Two faults at once. The expected 100001, not 100004, fixes the order: the magic is
             // judged before the version.
             d.magic = "XVOCT";
             d.majorVersion = 2;
         },
         100001},
        {"4.0",
         [](ScanFileDescription& d) {
             d.majorVersion = 4;
             d.minorVersion = 0;
         },
         100005},
        {"4.2", [](ScanFileDescription& d) { d.majorVersion = 4; }, 100005},
        {"2.9",
         [](ScanFileDescription& d) {
             d.majorVersion = 2;
             d.minorVersion = 9;
         },
         100004},
        {"2.2", [](ScanFileDescription& d) { d.majorVersion = 2; }, 100004},
        {"3.7", [](ScanFileDescription& d) { d.minorVersion = 7; }, 100004},
        {"3.0", [](ScanFileDescription& d) { d.minorVersion = 0; }, 100004},
        {"3.1, the legacy minor version", [](ScanFileDescription& d) { d.minorVersion = 1; }, 100003},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 3);
        c.change(description);
        const auto built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        auto header = std::make_unique<OctreeFileHeader>();
        // A recognisable start value, so that a refused header can be shown to have left the
        // caller's variable untouched.
        std::uint32_t checksum = 0x12345678u;
        EXPECT_EQ(readScanFileHeader(widePath(built.path), *header, &checksum), c.expected);
        // The legacy code 100003 still delivers a filled header and a checksum; the other codes in
        // the table deliver no checksum.
        if (c.expected == 100 || c.expected == 100003) {
            // The checksum of the header bytes as they lie in the file.
            EXPECT_EQ(checksum,
                      scantest::bitwiseChecksum(built.bytes.data(), OctreeFileHeader::kSerializedSize));
            EXPECT_EQ(header->minorVersion, description.minorVersion);
        } else {
            EXPECT_EQ(checksum, 0x12345678u) << "a refused header gives no checksum";
        }
    }
    auto header = std::make_unique<OctreeFileHeader>();
    EXPECT_EQ(readScanFileHeader(widePath(dir.file("missing.tsl")), *header, nullptr), 100001);
    EXPECT_EQ(readScanFileHeader(widePath(dir.path()), *header, nullptr), 100001) << "a folder";
}

TEST(ScanFileRules, VersionRuleAndLegacyVersion)
{
    struct Case {
        std::uint32_t major;
        std::uint32_t minor;
        QBCode code;
        bool legacy;
    };
    // Below major 3 the answer is 100004 whatever the minor, above it 100005. Within 3, minor 2 is
    // accepted, 1 is legacy and the others listed get 100004. The major 0xFFFFFFFF must count as
    // newer; compared as a signed number it would be -1 and look older.
    const Case cases[] = {{3, 2, 100, false},    {3, 1, 100003, true},           {3, 0, 100004, false},
                          {3, 3, 100004, false}, {2, 1, 100004, false},          {0, 0, 100004, false},
                          {4, 1, 100005, false}, {0xFFFFFFFFu, 2, 100005, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(scanFileVersionCode(c.major, c.minor), c.code) << c.major << "." << c.minor;
        EXPECT_EQ(isLegacyScanFileVersion(c.major, c.minor), c.legacy) << c.major << "." << c.minor;
    }
}

TEST(ScanFileRules, ChecksumCoversTheFilesBytesEvenWhereTheyAreNotCanonical)
{
    TempDir dir;
    auto built = tessaline::test::buildScanFile(ScanFileDescription::grid(ScanKind::Lidar, 2, 5));
    built.bytes[6] = 0x5A;       // an unused byte
    built.bytes[301 + 5] = 0x5A; // the padding of entry 0
    // The bytes are changed before the file is written, so built.bytes and the file agree and the
    // reference checksum can be taken from memory.
    const std::string bytes(built.bytes.begin(), built.bytes.end());
    const auto path = dir.write("odd.tsl", bytes);

    QBMemoryMapFile file{QBString(path.string())};
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    // A position other than zero, so that a read which moved it, or put it back to the start,
    // would show.
    ASSERT_EQ(file.setFilePointer(1234), 1234);
    auto header = std::make_unique<OctreeFileHeader>();
    std::uint32_t checksum = 0;
    ASSERT_EQ(readScanFileHeader(file, *header, &checksum), 100);
    EXPECT_EQ(file.getFilePointer(), 1234) << "the file's position is left where it was";
    EXPECT_EQ(checksum, scantest::bitwiseChecksum(built.bytes.data(), OctreeFileHeader::kSerializedSize));
    // The header as this system writes it has those bytes zero, so its checksum differs.
    EXPECT_NE(computeHeaderChecksum(*header), checksum);
    EXPECT_EQ(header->pointCloudProvider, 1u);
    // Two containers of five points each.
    EXPECT_EQ(header->numPoints, 10u);
}

} // namespace
