/*
 * Pins the on-disk form of the scan header byte by byte, along with the limits its chunk table and
 * text fields must keep. Most tests fill a heap-allocated header, serialize it through bytesOf and
 * read single values back at fixed offsets with the little-endian helpers, so a layout mistake
 * shows even if serialize and deserialize share it. Other tests send the bytes through
 * deserialize, sometimes after altering them, and compare fields or the re-serialized bytes. The
 * rest work on the header in memory: chunk lookup and adding, copying, chunk extents and text
 * conversion. Each test builds its own headers, so none depends on another's order.
 */
#include <tessaline/scan/OctreeFileHeader.h>

#include "ByteReading.h"
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using scantest::f64At;
using scantest::u32At;
using scantest::u64At;

// This is the largest finite double; its negation is the lowest one, which numeric_limits::min()
// would not give, as that is a small positive number.
constexpr double kHuge = std::numeric_limits<double>::max();

// The buffer is exactly kSerializedSize long, so serialize must write no more than that.
std::vector<unsigned char> bytesOf(const OctreeFileHeader& header)
{
    // The fill is deliberately not zero: any byte that serialize skips stays 0xCD and fails the
    // checks that unused bytes and padding are zero. A zeroed buffer would hide such gaps.
    std::vector<unsigned char> bytes(OctreeFileHeader::kSerializedSize, 0xCD);
    header.serialize(bytes.data());
    return bytes;
}

// The header is 98 KB: tests keep it on the heap.
std::unique_ptr<OctreeFileHeader> makeHeader()
{
    return std::make_unique<OctreeFileHeader>();
}

// Neighbouring fields get different values, and the integers have a different value in each byte,
// so swapped fields, a wrong width or a reversed byte order cannot pass unnoticed.
TEST(OctreeFileHeader, EveryFieldLiesAtItsOffsetInThePackedForm)
{
    auto header = makeHeader();
    header->majorVersion = 0x01020304;
    header->minorVersion = 0x05060708;
    header->translation = {1.5, 2.5, 3.5};
    header->rotation = {4.5, 5.5, 6.5};
    header->scale = {7.5, 8.5, 9.5};
    header->spareVector = {10.5, 11.5, 12.5};
    header->svoBounds = QBBox({-1, -2, -3}, {1, 2, 3});
    header->bounds = QBBox({-4, -5, -6}, {4, 5, 6});
    header->flags = 0x100;
    header->pointCloudProvider = 1;
    header->numPoints = 0x0102030405060708ull;
    header->hasRGB = true;
    header->hasNormals = false;
    header->hasIntensity = true;
    // The 38 characters fill the id completely, so no terminator is copied and the
    // coordinate-system name follows directly: 227 + 38 = 265.
    std::memcpy(header->id, "{ABCDEFGH-0000-1111-2222-333333333333}", 38);
    std::memcpy(header->originalCoordinateSystem, "EPSG:32610", 10);
    // The first chunk's offset is the header's own size: the table starts at 301 and holds 4096
    // entries of 24 bytes, and 301 + 4096 * 24 = 98605.
    ASSERT_TRUE(header->addChunk(OctreeFileChunk(2, 98605, 376)));
    ASSERT_TRUE(header->addChunk(OctreeFileChunk(13, 0x1122334455667788ull, 0x99AABBCCDDEEFF00ull)));

    const std::vector<unsigned char> bytes = bytesOf(*header);
    ASSERT_EQ(bytes.size(), 98605u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "MVOCT");
    EXPECT_EQ(u32At(bytes, 8), 0x01020304u);
    EXPECT_EQ(u32At(bytes, 12), 0x05060708u);
    const double vectors[] = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(f64At(bytes, 16 + 8 * i), vectors[i]) << "vector component " << i;
    }
    // Each box is stored as its minimum corner and then its maximum, 48 bytes in all, so svoBounds
    // covers 112 to 159 and bounds 160 to 207.
    const double boxes[] = {-1, -2, -3, 1, 2, 3, -4, -5, -6, 4, 5, 6};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(f64At(bytes, 112 + 8 * i), boxes[i]) << "box coordinate " << i;
    }
    EXPECT_EQ(u32At(bytes, 208), 0x100u);
    EXPECT_EQ(u32At(bytes, 212), 1u);
    EXPECT_EQ(u64At(bytes, 216), 0x0102030405060708ull);
    EXPECT_EQ(bytes[224], 1);
    EXPECT_EQ(bytes[225], 0);
    EXPECT_EQ(bytes[226], 1);
    EXPECT_EQ(std::string(bytes.begin() + 227, bytes.begin() + 265),
              "{ABCDEFGH-0000-1111-2222-333333333333}");
    EXPECT_EQ(std::string(bytes.begin() + 265, bytes.begin() + 275), "EPSG:32610");
    EXPECT_EQ(u32At(bytes, 297), 2u);
    // Entry 0 at 301, entry 1 at 325: id, 4 bytes of padding, offset, size.
    EXPECT_EQ(u32At(bytes, 301), 2u);
    EXPECT_EQ(u64At(bytes, 309), 98605u);
    EXPECT_EQ(u64At(bytes, 317), 376u);
    EXPECT_EQ(u32At(bytes, 325), 13u);
    EXPECT_EQ(u64At(bytes, 333), 0x1122334455667788ull);
    EXPECT_EQ(u64At(bytes, 341), 0x99AABBCCDDEEFF00ull);

    // Unused bytes and padding are zero: 5-7, the rest of the coordinate-system name, each
    // entry's padding and every unused entry.
    for (std::size_t i : {5u, 6u, 7u}) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
    // The name field is 32 bytes long, 265 to 296, and the ten characters of the text end at 274.
    for (std::size_t i = 275; i < 297; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(u32At(bytes, 305), 0u);
    EXPECT_EQ(u32At(bytes, 329), 0u);
    // Two entries of 24 bytes are used, so the unused part of the table begins at 301 + 48 = 349.
    for (std::size_t i = 349; i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
}

TEST(OctreeFileHeader, DefaultsAreTheWritersStartingPoint)
{
    const auto header = makeHeader();
    const std::vector<unsigned char> bytes = bytesOf(*header);
    EXPECT_TRUE(header->hasValidMagic());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "MVOCT");
    EXPECT_EQ(u32At(bytes, 8), 3u);
    EXPECT_EQ(u32At(bytes, 12), 2u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f64At(bytes, 16 + 8 * i), 0.0);    // translation
        EXPECT_EQ(f64At(bytes, 40 + 8 * i), 0.0);    // rotation
        EXPECT_EQ(f64At(bytes, 64 + 8 * i), 1.0);    // scale
        EXPECT_EQ(f64At(bytes, 88 + 8 * i), 0.0);    // spare vector
        EXPECT_EQ(f64At(bytes, 112 + 8 * i), kHuge); // default boxes: empty, minimum above maximum
        EXPECT_EQ(f64At(bytes, 136 + 8 * i), -kHuge);
        EXPECT_EQ(f64At(bytes, 160 + 8 * i), kHuge);
        EXPECT_EQ(f64At(bytes, 184 + 8 * i), -kHuge);
    }
    EXPECT_EQ(header->svoBounds, QBBox());
    EXPECT_EQ(header->bounds, QBBox());
    // Flags, provider, point count, the three bools, id, name, count and table: all zero.
    for (std::size_t i = 208; i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    // An empty table still takes its full space in the file; only the count tells that no entry is
    // in use.
    EXPECT_EQ(header->numChunks, 0);
}

TEST(OctreeFileHeader, ReadsBackWhatItWritesAndIgnoresPadding)
{
    auto header = makeHeader();
    header->translation = {-3.25, 8.0, 1e9};
    header->numPoints = 123456789012ull;
    header->flags = 0xFFFFFFFF;
    header->hasNormals = true;
    header->setIdText(L"scan-1");
    for (int i = 0; i < 5; ++i) {
        // The entries run from id 1 with offset 0 and size 0 to id 5 with offset 4000 and size 28,
        // so each differs from the others and a shifted table would show.
        ASSERT_TRUE(header->addChunk(OctreeFileChunk(static_cast<std::uint32_t>(i + 1), 1000u * i, 7u * i)));
    }
    std::vector<unsigned char> bytes = bytesOf(*header);
    // Junk in the unused bytes and in an entry's padding changes nothing that is read.
    bytes[5] = bytes[6] = bytes[7] = 0xEE;
    // Entry 0 starts at 301 with a 4-byte id, so this is the first of its padding bytes.
    bytes[301 + 4] = 0xEE;

    auto read = makeHeader();
    read->deserialize(bytes.data());
    EXPECT_EQ(read->translation, header->translation);
    EXPECT_EQ(read->numPoints, header->numPoints);
    EXPECT_EQ(read->flags, header->flags);
    EXPECT_TRUE(read->hasNormals);
    EXPECT_FALSE(read->hasRGB);
    EXPECT_EQ(read->getIdText(), L"scan-1");
    ASSERT_EQ(read->numChunks, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(read->chunks[i], header->chunks[i]) << i;
    }
    // The altered bytes are not carried along: writing the header that was read gives zeros there
    // again, equal to the untouched original.
    EXPECT_EQ(bytesOf(*read), bytesOf(*header));
}

TEST(OctreeFileHeader, ChunkCountFromAFileIsClampedToTheTable)
{
    struct Case {
        std::int32_t stored;
        std::int32_t expected;
    };
    const Case cases[] = {{-1, 0},      {std::numeric_limits<std::int32_t>::min(), 0},   {0, 0}, {4096, 4096},
                          {4097, 4096}, {std::numeric_limits<std::int32_t>::max(), 4096}};
    auto header = makeHeader();
    // The entry is placed directly, without addChunk, so numChunks stays 0. It must be serialized
    // all the same, because the whole table is written whatever the count says.
    header->chunks[4095] = OctreeFileChunk(9, 1, 2);
    std::vector<unsigned char> bytes = bytesOf(*header);
    for (const Case& c : cases) {
        // Only the four count bytes change between cases, so one buffer serves them all. The
        // offset 297 is not a multiple of four, which memcpy handles where a cast pointer would be
        // misaligned.
        std::memcpy(bytes.data() + 297, &c.stored, 4); // this host is little-endian, as the file
        auto read = makeHeader();
        read->deserialize(bytes.data());
        EXPECT_EQ(read->numChunks, c.expected) << c.stored;
        OctreeFileChunk found;
        // Id 9 sits in the very last slot, so the lookup succeeds only when the clamped count
        // reaches 4096. With a stored 4097 it is found; with -1 the count becomes 0 and nothing is
        // searched.
        EXPECT_EQ(read->findChunk(9, found), c.expected == 4096) << c.stored;
    }
}

TEST(OctreeFileHeader, ChunkLookupTakesTheFirstUsedEntryAndAFullTableRefusesMore)
{
    auto header = makeHeader();
    ASSERT_TRUE(header->addChunk(OctreeFileChunk(5, 100, 10)));
    ASSERT_TRUE(header->addChunk(OctreeFileChunk(10, 200, 20)));
    ASSERT_TRUE(header->addChunk(OctreeFileChunk(5, 300, 30)));
    OctreeFileChunk found;
    ASSERT_TRUE(header->findChunk(5, found));
    // Two entries carry id 5; the one added first wins, not the one at offset 300.
    EXPECT_EQ(found, OctreeFileChunk(5, 100, 10));
    EXPECT_FALSE(header->findChunk(7, found));
    EXPECT_EQ(found, OctreeFileChunk(5, 100, 10)) << "a failed lookup leaves the output alone";

    // Entries past numChunks are not in use, and a count set beyond the table is clamped.
    header->chunks[10] = OctreeFileChunk(7, 1, 1);
    EXPECT_FALSE(header->findChunk(7, found));
    header->numChunks = 1 << 30;
    // With the count clamped to 4096 the search now reaches entry 10, which it passed over while
    // the count was 3.
    EXPECT_TRUE(header->findChunk(7, found));

    // One slot is left, index 4095: the next add fills it and the one after must be refused
    // without touching the count or that entry.
    header->numChunks = 4095;
    EXPECT_TRUE(header->addChunk(OctreeFileChunk(8, 9, 9)));
    EXPECT_EQ(header->numChunks, 4096);
    EXPECT_FALSE(header->addChunk(OctreeFileChunk(8, 10, 10)));
    EXPECT_EQ(header->numChunks, 4096);
    EXPECT_EQ(header->chunks[4095], OctreeFileChunk(8, 9, 9));
}

TEST(OctreeFileHeader, CopiesCarryTheWholeChunkTable)
{
    auto header = makeHeader();
    // Entry 4000 lies far beyond the count of 3, so a copy that took only the entries in use would
    // lose it.
    header->chunks[4000] = OctreeFileChunk(4, 5, 6);
    header->numChunks = 3;
    auto copy = std::make_unique<OctreeFileHeader>(*header);
    EXPECT_EQ(copy->chunks[4000], OctreeFileChunk(4, 5, 6));
    auto assigned = makeHeader();
    *assigned = *header;
    EXPECT_EQ(bytesOf(*assigned), bytesOf(*header));
}

TEST(OctreeFileChunk, TimeStampChunkExtendsFourBytesBeyondItsSize)
{
    // Only the time-stamp chunk gets the extra bytes, 80 + 4 = 84; the other two kinds checked
    // here occupy just their stated size, even when it is 0.
    EXPECT_EQ(OctreeFileChunk(CHUNK_TIME_STAMPS, 10, 80).byteExtent(), 84u);
    EXPECT_EQ(OctreeFileChunk(CHUNK_SEGMENT_IDS, 10, 24).byteExtent(), 24u);
    EXPECT_EQ(OctreeFileChunk(CHUNK_POINT_DATA, 10, 0).byteExtent(), 0u);
}

TEST(OctreeFileHeader, NarrowTextFieldsStayWithinTheirBytes)
{
    auto header = makeHeader();
    // 38 characters fill the id exactly, with no terminator.
    const std::wstring fullId = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
    ASSERT_EQ(fullId.size(), 38u);
    header->setIdText(fullId);
    EXPECT_EQ(header->getIdText(), fullId);
    header->setIdText(fullId + L"XYZ");
    EXPECT_EQ(header->getIdText(), fullId) << "longer text is cut to the field";

    // Setting a short text after a full one must clear the remaining 35 bytes, or the tail of the
    // earlier id would be read as part of the new one.
    header->setIdText(L"abc");
    EXPECT_EQ(header->getIdText(), L"abc");
    for (std::size_t i = 3; i < 38; ++i) {
        ASSERT_EQ(header->id[i], '\0') << i;
    }

    // A 32-byte coordinate-system name without terminator reads as those 32 characters.
    std::memcpy(header->originalCoordinateSystem, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
    EXPECT_EQ(header->getOriginalCoordinateSystemText(), L"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");

    // Written as UTF-8; a character that would not fit whole is left out.
    header->setOriginalCoordinateSystemText(std::wstring(31, L'a') + L"\u00e9");
    // The last letter needs two bytes in UTF-8, and 31 + 2 = 33 exceeds the 32-byte field. Storing
    // only its first byte would leave text that is no longer valid UTF-8.
    EXPECT_EQ(header->getOriginalCoordinateSystemText(), std::wstring(31, L'a'));
    header->setOriginalCoordinateSystemText(L"Z\u00fcrich");
    // Six characters take seven bytes, since the second one is encoded as C3 BC.
    EXPECT_EQ(std::string(header->originalCoordinateSystem, 7), "Z\xc3\xbcrich");
    EXPECT_EQ(header->getOriginalCoordinateSystemText(), L"Z\u00fcrich");

    // Bytes that are not UTF-8 read one byte per character.
    std::memset(header->originalCoordinateSystem, 0, 32);
    // C3 announces a second byte but a plain letter follows, and FF never occurs in UTF-8, so the
    // text as a whole is read bytewise: C3 becomes U+00C3 and FF becomes U+00FF. The field is
    // cleared first because the previous name was one byte longer and its last letter would
    // remain.
    std::memcpy(header->originalCoordinateSystem, "\xC3Lyon\xFF", 6);
    EXPECT_EQ(header->getOriginalCoordinateSystemText(), L"\u00c3Lyon\u00ff");
}

} // namespace
