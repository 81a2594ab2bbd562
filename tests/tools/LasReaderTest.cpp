/*
 * Checks the LAS reader on real samples and on files made up field by field with TestLasFile. The
 * real samples are decoded in full and compared with known figures, with their own headers and,
 * for one survey, between two point formats. The made-up files cover the point formats, reading in
 * batches, and input that must be refused. For refused input, lasErrorOf turns the exception into
 * text and the tests look for a fragment of it, so the wording of the reader's messages is part of
 * what they fix.
 */
#include "las/LasReader.h"

#include "support/TempDir.h"

#include "LasTestFile.h"
#include "RealSamples.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using tessaline::test::TempDir;
using tessaline::tools::LasError;
using tessaline::tools::LasHeader;
using tessaline::tools::LasPoint;
using tessaline::tools::LasReader;
using tessaline::tools::readLasFile;

using realsamples::realSample;

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in: here it
// ends the test itself, while in a helper it would end only the helper. A missing sample is a
// failure, not a skipped test.
#define ASSERT_REAL_SAMPLE(path)                                                                             \
    ASSERT_TRUE(std::filesystem::exists(path))                                                               \
        << "the real sample " << (path).string() << " is missing from the repository"

// The message of the LasError the call throws, or "" when it throws none.
template <typename Call>
std::string lasErrorOf(Call call)
{
    // Other exception types pass through and fail the test. The "" for a call that does not throw
    // contains none of the searched fragments, so a missing error fails as well.
    try {
        call();
    } catch (const LasError& error) {
        return error.what();
    }
    return "";
}

// The expected header fields of one sample and the totals over its decoded points.
struct RealSample {
    const char* file;
    int versionMinor;
    int pointFormat;
    int recordLength;
    std::uint64_t points;
    // How far the header's bounds may lie outside the points' (writers round them outward).
    double boundsRounding;
    // Points per class. The counts add up to the number of points, as 83893 + 26107 = 110000 for
    // the Autzen samples.
    std::map<int, std::uint64_t> classes;
    std::uint16_t minIntensity;
    std::uint16_t maxIntensity;
    // The times are given to two decimals, so they are compared within 0.005.
    double minGpsTime;
    double maxGpsTime;
    // The largest value over red, green and blue together; 0 for the sample without colour.
    std::uint16_t maxColour;
};

// Figures from full decodes of the samples by other programs (their source notes).
const RealSample kRealSamples[] = {
    {"autzen_trim.las", 2, 3, 34, 110000, 1e-6, {{1, 83893}, {2, 26107}}, 0, 254, 245379.40, 245385.91, 236},
    {"autzen_trim_7.las",
     4,
     7,
     36,
     110000,
     1e-6,
     {{1, 83893}, {2, 26107}},
     0,
     254,
     245379.40,
     245385.91,
     236},
    {"lone-star.las", 1, 1, 28, 518862, 0.0025, {{0, 518862}}, 17, 2744, 0.0, 0.0, 0},
    {"las_extra_bytes_every34th.las",
     4,
     8,
     41,
     20522,
     1e-6,
     {{1, 111}, {2, 20062}, {3, 23}, {4, 31}, {5, 278}, {6, 17}},
     311,
     2856,
     390583952.37,
     390583958.41,
     60928},
};

TEST(LasReader, RealSamplesDecodeToTheirHeadersAndKnownContent)
{
    for (const RealSample& sample : kRealSamples) {
        SCOPED_TRACE(sample.file);
        const std::filesystem::path path = realSample(sample.file);
        ASSERT_REAL_SAMPLE(path);
        LasHeader header;
        const std::vector<LasPoint> points = readLasFile(path, &header);
        EXPECT_EQ(header.versionMinor, sample.versionMinor);
        EXPECT_EQ(header.pointFormat, sample.pointFormat);
        EXPECT_EQ(header.recordLength, sample.recordLength);
        EXPECT_EQ(header.pointCount, sample.points);
        ASSERT_EQ(points.size(), sample.points);

        std::array<double, 3> low = {points[0].x, points[0].y, points[0].z};
        std::array<double, 3> high = low;
        std::map<int, std::uint64_t> classes;
        // The minimum starts at the largest 16-bit value and the maximum at 0, so the first point
        // replaces both or equals them.
        std::uint16_t minIntensity = 65535;
        std::uint16_t maxIntensity = 0;
        double minTime = points[0].gpsTime;
        double maxTime = points[0].gpsTime;
        std::uint16_t maxColour = 0;
        for (const LasPoint& p : points) {
            const double xyz[3] = {p.x, p.y, p.z};
            for (std::size_t a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], xyz[a]);
                high[a] = std::max(high[a], xyz[a]);
            }
            ++classes[p.classification];
            minIntensity = std::min(minIntensity, p.intensity);
            maxIntensity = std::max(maxIntensity, p.intensity);
            minTime = std::min(minTime, p.gpsTime);
            maxTime = std::max(maxTime, p.gpsTime);
            maxColour = std::max({maxColour, p.red, p.green, p.blue});
        }
        for (std::size_t a = 0; a < 3; ++a) {
            // The header's bounds contain the points and lie within its rounding of them.
            EXPECT_LE(header.minimum[a], low[a] + 1e-9) << "axis " << a;
            EXPECT_GE(header.maximum[a], high[a] - 1e-9) << "axis " << a;
            // Containment alone would also accept bounds that are far too wide, so the gap is
            // limited as well: 0.0025 for lone-star, and practically nothing for the others.
            EXPECT_LE(low[a] - header.minimum[a], sample.boundsRounding + 1e-9) << "axis " << a;
            EXPECT_LE(header.maximum[a] - high[a], sample.boundsRounding + 1e-9) << "axis " << a;
        }
        // Comparing whole maps also catches a class that should not occur at all, not just a wrong
        // count.
        EXPECT_EQ(classes, sample.classes);
        EXPECT_EQ(minIntensity, sample.minIntensity);
        EXPECT_EQ(maxIntensity, sample.maxIntensity);
        EXPECT_NEAR(minTime, sample.minGpsTime, 0.005);
        EXPECT_NEAR(maxTime, sample.maxGpsTime, 0.005);
        EXPECT_EQ(maxColour, sample.maxColour);
    }
}

TEST(LasReader, TheAutzenSampleDecodesAlikeInFormats3And7)
{
    const std::filesystem::path format3 = realSample("autzen_trim.las");
    const std::filesystem::path format7 = realSample("autzen_trim_7.las");
    ASSERT_REAL_SAMPLE(format3);
    ASSERT_REAL_SAMPLE(format7);
    const std::vector<LasPoint> a = readLasFile(format3);
    const std::vector<LasPoint> b = readLasFile(format7);
    ASSERT_EQ(a.size(), b.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Coordinates and times are compared exactly, without a tolerance: the same survey in two
        // formats must decode to equal doubles.
        const bool same = a[i].x == b[i].x && a[i].y == b[i].y && a[i].z == b[i].z &&
                          a[i].classification == b[i].classification && a[i].gpsTime == b[i].gpsTime &&
                          a[i].intensity == b[i].intensity && a[i].returnNumber == b[i].returnNumber &&
                          a[i].numberOfReturns == b[i].numberOfReturns && a[i].red == b[i].red &&
                          a[i].green == b[i].green && a[i].blue == b[i].blue;
        // The counter goes up only for points that differ, since the right side is skipped
        // otherwise. Three are reported one by one, and the total is checked at the end.
        if (!same && differing++ < 3) {
            ADD_FAILURE() << "point " << i << " differs";
        }
    }
    EXPECT_EQ(differing, 0u);
}

TEST(LasReader, GeoKeysGiveTheProjectedSystemElseTheGeographicOne)
{
    const std::filesystem::path ign = realSample("las_extra_bytes_every34th.las");
    const std::filesystem::path lone = realSample("lone-star.las");
    const std::filesystem::path autzen = realSample("autzen_trim.las");
    ASSERT_REAL_SAMPLE(ign);
    ASSERT_REAL_SAMPLE(lone);
    ASSERT_REAL_SAMPLE(autzen);
    // 2154 is the code of a projected system and 4326 that of a geographic one, which is used when
    // the file names no projected system.
    EXPECT_EQ(LasReader(ign).header().geoKeyEpsg, 2154u);
    EXPECT_EQ(LasReader(lone).header().geoKeyEpsg, 4326u);
    // User-defined (32767) keys name no code.
    EXPECT_EQ(LasReader(autzen).header().geoKeyEpsg, 0u);
    // The records are 41 bytes long and point format 8 takes 38 of them.
    EXPECT_EQ(LasReader(ign).header().extraBytesPerPoint(), 3);
}

// Makes a point whose fields differ from each other and change with i, so a swapped field or a
// wrong record offset shows. Several values lie above the signed range of their width, such as an
// intensity of 60000 or user data of 200, and x is negative up to i = 8. The class stays small
// enough for the 5 bits that formats 0 to 5 have for it, up to i = 29.
lastest::TestPoint samplePoint(int i)
{
    lastest::TestPoint p;
    p.x = -100000 + 12345 * i;
    p.y = 2000000000 - i;
    p.z = -7 * i;
    p.intensity = static_cast<std::uint16_t>(60000 + i);
    p.returnNumber = static_cast<std::uint8_t>(1 + i % 3);
    p.numberOfReturns = 3;
    p.classification = static_cast<std::uint8_t>(2 + i);
    p.userData = static_cast<std::uint8_t>(200 + i);
    p.pointSourceId = static_cast<std::uint16_t>(7000 + i);
    p.gpsTime = 123456.789 + i;
    p.red = static_cast<std::uint16_t>(65535 - i);
    p.green = static_cast<std::uint16_t>(256 + i);
    p.blue = static_cast<std::uint16_t>(i);
    p.nir = static_cast<std::uint16_t>(40000 + i);
    return p;
}

TEST(LasReader, EveryPointFormatDecodesItsFieldsAndSkipsExtraBytes)
{
    TempDir dir;
    for (int format = 0; format <= 10; ++format) {
        // The 5 extra bytes make the record longer than the format. A reader that stepped by the
        // format's size instead of the record length would go wrong from the second point on.
        for (std::uint16_t extra : {0, 5}) {
            SCOPED_TRACE("format " + std::to_string(format) + ", extra bytes " + std::to_string(extra));
            lastest::TestLasFile file;
            // Point formats 6 to 10 belong to LAS 1.4; the lower ones are written as 1.2 here.
            file.versionMinor = format >= 6 ? 4 : 2;
            file.pointFormat = format;
            file.extraBytes = extra;
            // Scale and offset differ per axis, so using those of another axis shows. Point 0
            // decodes to x = -100000 * 0.001 + 1000 = 900 and z = 0 * 0.25 + 3.5 = 3.5.
            file.scale = {0.001, 0.01, 0.25};
            file.offset = {1000.0, -50.0, 3.5};
            for (int i = 0; i < 3; ++i) {
                file.points.push_back(samplePoint(i));
            }
            const std::filesystem::path path = dir.path() / "format.las";
            file.write(path);
            LasHeader header;
            const std::vector<LasPoint> points = readLasFile(path, &header);
            ASSERT_EQ(points.size(), 3u);
            EXPECT_EQ(header.recordLength, lastest::formatLayout(format).size + extra);
            EXPECT_EQ(header.extraBytesPerPoint(), extra);
            // A negative position in the layout means that the format lacks the field. The reader
            // must then leave the value at 0, although samplePoint supplies one.
            const lastest::TestFormatLayout layout = lastest::formatLayout(format);
            for (int i = 0; i < 3; ++i) {
                const lastest::TestPoint expected = samplePoint(i);
                const LasPoint& p = points[static_cast<std::size_t>(i)];
                EXPECT_DOUBLE_EQ(p.x, expected.x * 0.001 + 1000.0);
                EXPECT_DOUBLE_EQ(p.y, expected.y * 0.01 - 50.0);
                EXPECT_DOUBLE_EQ(p.z, expected.z * 0.25 + 3.5);
                EXPECT_EQ(p.intensity, expected.intensity);
                EXPECT_EQ(p.returnNumber, expected.returnNumber);
                EXPECT_EQ(p.numberOfReturns, expected.numberOfReturns);
                EXPECT_EQ(p.classification, expected.classification);
                EXPECT_EQ(p.userData, expected.userData);
                EXPECT_EQ(p.pointSourceId, expected.pointSourceId);
                EXPECT_EQ(p.gpsTime, layout.gpsTime >= 0 ? expected.gpsTime : 0.0);
                EXPECT_EQ(header.hasGpsTime(), layout.gpsTime >= 0);
                EXPECT_EQ(header.hasRgb(), layout.rgb >= 0);
                EXPECT_EQ(p.red, layout.rgb >= 0 ? expected.red : 0);
                EXPECT_EQ(p.green, layout.rgb >= 0 ? expected.green : 0);
                EXPECT_EQ(p.blue, layout.rgb >= 0 ? expected.blue : 0);
                EXPECT_EQ(p.nearInfrared, layout.nir >= 0 ? expected.nir : 0);
            }
        }
    }
}

TEST(LasReader, ReadsInBatchesUpToTheCount)
{
    TempDir dir;
    lastest::TestLasFile file;
    for (int i = 0; i < 10; ++i) {
        file.points.push_back(samplePoint(i));
    }
    file.write(dir.path() / "batches.las");
    LasReader reader(dir.path() / "batches.las");
    std::vector<LasPoint> batch;
    std::vector<std::int64_t> sizes;
    std::vector<double> xs;
    // A return of 0 marks the end. Each call replaces the contents of the batch, so the sizes are
    // 4, 4 and 2 and do not add up.
    while (reader.read(batch, 4) > 0) {
        sizes.push_back(static_cast<std::int64_t>(batch.size()));
        for (const LasPoint& p : batch) {
            xs.push_back(p.x);
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{4, 4, 2}));
    EXPECT_EQ(reader.pointsRead(), 10u);
    ASSERT_EQ(xs.size(), 10u);
    // The last point shows that the order holds across batches: its raw x of 11105 at the scale of
    // 0.01 is 111.05.
    EXPECT_DOUBLE_EQ(xs[9], samplePoint(9).x * 0.01);
}

TEST(LasReader, CompressedFilesAreRefused)
{
    TempDir dir;
    lastest::TestLasFile flagged;
    flagged.points = {samplePoint(0)};
    // The first mark of compression is this bit in the format byte; the second, tested below, is a
    // "laszip encoded" record. Either one alone must be enough.
    flagged.formatFlags = 0x80;
    flagged.write(dir.path() / "flagged.laz");
    // Format byte cleared, but the compressor's record still there.
    lastest::TestLasFile withRecord;
    withRecord.points = {samplePoint(0)};
    withRecord.vlrs = {{"laszip encoded", 22204, std::string(34, '\1')}};
    withRecord.write(dir.path() / "record.las");

    // A real compressed file's header as its writer made it (both marks at once).
    const std::filesystem::path real = realSample("lone-star-header.laz");
    ASSERT_REAL_SAMPLE(real);
    const std::vector<std::filesystem::path> paths = {dir.path() / "flagged.laz", dir.path() / "record.las",
                                                      real};
    for (const std::filesystem::path& path : paths) {
        // Constructing the reader must already throw, before any point is asked for.
        const std::string error = lasErrorOf([&] { LasReader reader(path); });
        EXPECT_NE(error.find("compressed (LAZ) point data is not supported"), std::string::npos)
            << path << ": " << error;
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }
}

TEST(LasReader, TruncatedFilesGiveAClearError)
{
    TempDir dir;
    lastest::TestLasFile file;
    for (int i = 0; i < 5; ++i) {
        file.points.push_back(samplePoint(i));
    }
    std::vector<unsigned char> bytes = file.bytes();
    // The 10 missing bytes cut into the last record, so four whole points remain while the header
    // still counts five.
    bytes.resize(bytes.size() - 10);
    lastest::TestLasFile::writeBytes(bytes, dir.path() / "cut.las");
    EXPECT_NE(lasErrorOf([&] { readLasFile(dir.path() / "cut.las"); }).find("truncated"), std::string::npos);

    const std::filesystem::path real = realSample("autzen_trim.las");
    ASSERT_REAL_SAMPLE(real);
    const std::filesystem::path cut = dir.path() / "autzen_cut.las";
    std::filesystem::copy_file(real, cut);
    // The header sits at the front and survives the cut, so the reader can name the count that the
    // file no longer holds.
    std::filesystem::resize_file(cut, std::filesystem::file_size(real) / 2);
    const std::string error = lasErrorOf([&] { readLasFile(cut); });
    EXPECT_NE(error.find("the header counts 110000 points"), std::string::npos) << error;
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
}

TEST(LasReader, AFileThatShrinksWhileReadEndsWithAnError)
{
    TempDir dir;
    lastest::TestLasFile file;
    for (int i = 0; i < 6; ++i) {
        file.points.push_back(samplePoint(i));
    }
    const std::filesystem::path path = dir.path() / "shrinking.las";
    file.write(path);
    // The reader is opened while the file is whole, so the size check against the header passes
    // and the loss can only show up in a later read.
    LasReader reader(path);
    // Six records of 34 bytes take 204 bytes. Cutting 67 leaves 137, which is four whole records
    // and one byte of the fifth.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 34 * 2 + 1);
    std::vector<LasPoint> batch;
    EXPECT_EQ(reader.read(batch, 3), 3u);
    // Only one whole point is left for this call. It must throw rather than return a short batch,
    // which would look like the normal end of the file.
    const std::string error = lasErrorOf([&] { reader.read(batch, 3); });
    EXPECT_NE(error.find("the file ends after 4 of its 6 points"), std::string::npos) << error;
}

TEST(LasReader, DamagedHeadersAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        // Changes the description of a good file before it is written, so each case has just the
        // fault it sets.
        std::function<void(lastest::TestLasFile&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"signature", [](lastest::TestLasFile& f) { f.signature = "LASX"; }, "no \"LASF\" signature"},
        {"major version", [](lastest::TestLasFile& f) { f.versionMajor = 2; }, "unsupported LAS version 2.2"},
        {"minor version", [](lastest::TestLasFile& f) { f.versionMinor = 5; }, "unsupported LAS version 1.5"},
        {"header size below the version's", [](lastest::TestLasFile& f) { f.headerSize = 200; },
         "header size 200 is below the 227 bytes"},
        {"1.4 header size of 1.2",
         [](lastest::TestLasFile& f) {
             // The version asks for a 375-byte header while the size field still gives that of
             // 1.2.
             f.versionMinor = 4;
             f.headerSize = 227;
         },
         "header size 227 is below the 375 bytes of a LAS 1.4 header"},
        {"header size past the file", [](lastest::TestLasFile& f) { f.headerSize = 60000; },
         "exceeds the file"},
        {"unknown point format", [](lastest::TestLasFile& f) { f.pointFormat = 0, f.formatFlags = 11; },
         "unknown point format 11"},
        {"record shorter than the format", [](lastest::TestLasFile& f) { f.recordLength = 33; },
         "point record length 33 is below the 34 bytes of point format 3"},
        {"point data inside the header", [](lastest::TestLasFile& f) { f.pointDataOffset = 100; },
         "offset to point data 100 lies inside"},
        {"point data past the file", [](lastest::TestLasFile& f) { f.pointDataOffset = 0x7FFFFFFF; },
         "lies beyond the end"},
        {"legacy count beyond the file", [](lastest::TestLasFile& f) { f.legacyCount = 0xFFFFFFFFu; },
         "the header counts 4294967295 points"},
        {"64-bit count beyond the file",
         [](lastest::TestLasFile& f) {
             f.versionMinor = 4;
             // A legacy count of 0 leaves the 64-bit field as the one that counts.
             f.legacyCount = 0;
             // 2^62 points of 34 bytes each need more bytes than 64 bits can express, so the size
             // check must refuse the count without relying on a plain product.
             f.count64 = std::uint64_t{1} << 62;
         },
         "the header counts 4611686018427387904 points"},
        {"64-bit count against the legacy count",
         [](lastest::TestLasFile& f) {
             f.versionMinor = 4;
             // A legacy count other than 0 has to agree with the 64-bit one.
             f.legacyCount = 2;
             f.count64 = 3;
         },
         "the legacy point count 2 disagrees with the 64-bit count 3"},
        {"zero scale", [](lastest::TestLasFile& f) { f.scale[1] = 0.0; }, "of axis y is not usable"},
        {"scale not a number",
         [](lastest::TestLasFile& f) { f.scale[2] = std::numeric_limits<double>::quiet_NaN(); },
         "of axis z is not usable"},
        {"offset infinite",
         [](lastest::TestLasFile& f) { f.offset[0] = std::numeric_limits<double>::infinity(); },
         "of axis x is not usable"},
        {"more records than lie before the points", [](lastest::TestLasFile& f) { f.vlrCount = 2; },
         "variable-length record 1 of 2 runs into the point data"},
        {"a record longer than the space before the points",
         [](lastest::TestLasFile& f) { f.pointDataOffset = 227 + 54 + 10; },
         "variable-length record 0 of 1 runs into the point data"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        lastest::TestLasFile file;
        file.points = {samplePoint(0), samplePoint(1), samplePoint(2)};
        // One record of 40 bytes lies between header and points. The record cases depend on it: a
        // count of 2 makes record 1 start where the points do, and an offset of 227 + 54 + 10
        // leaves room for the record's own header but for only 10 of its 40 bytes.
        file.vlrs = {{"tessaline", 1, std::string(40, 'v')}};
        c.damage(file);
        const std::filesystem::path path = dir.path() / "damaged.las";
        file.write(path);
        // Reads the whole file and does not just open it, so the fault may be found at either
        // step.
        const std::string error = lasErrorOf([&] { readLasFile(path); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": \"" << error << "\"";
    }
}

TEST(LasReader, ShortOrMissingFilesAreRefused)
{
    TempDir dir;
    lastest::TestLasFile file;
    std::vector<unsigned char> bytes = file.bytes();
    // One byte less than the smallest header, to test the limit itself.
    bytes.resize(226);
    lastest::TestLasFile::writeBytes(bytes, dir.path() / "short.las");
    EXPECT_NE(lasErrorOf([&] {
                  LasReader reader(dir.path() / "short.las");
              }).find("the file holds 226 bytes, fewer than a LAS header's 227"),
              std::string::npos);
    EXPECT_NE(lasErrorOf([&] { LasReader reader(dir.path() / "missing.las"); }).find("cannot read the file"),
              std::string::npos);
    // A header with no points is a valid, empty file.
    file.write(dir.path() / "empty.las");
    // No points is not an error for the reader; the conversion to a scan is what refuses such a
    // file.
    EXPECT_TRUE(readLasFile(dir.path() / "empty.las").empty());
}

} // namespace
