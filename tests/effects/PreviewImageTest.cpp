// Preview images without OpenGL: the reduction arithmetic, the choice of levels from a fixed
// camera, the scans a preview opens, and the raw dump byte for byte. The preview's engine state
// is set directly where startPreviewImage (which needs a renderer) would set it.

#include "effects/PreviewImageProbe.h"
#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBProjection.h>
#include <common/QBVector4T.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// A read-back of w x h RGBA pixels, every byte of pixel (x, y) (rows from the bottom) given.
std::vector<unsigned char> readBack(int w, int h, unsigned char (*value)(int x, int y, int c))
{
    // The cast comes first, so the products are computed in std::size_t and not in int.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Rows follow each other without padding, four bytes a pixel: at w = 20, pixel (3,
                // 1) starts at byte (1 x 20 + 3) x 4 = 92.
                pixels[(static_cast<std::size_t>(y) * w + x) * 4 + c] = value(x, y, c);
            }
        }
    }
    return pixels;
}

// Sets the sizes a shrink step works from; call it before the step. The input in m_pixels must
// hold the render size in RGBA: 10 x 2 at factor 2 needs 20 x 4 pixels, 320 bytes.
void setSizes(PreviewImageProbe& preview, int width, int height, int factor)
{
    preview.m_width = width;
    preview.m_height = height;
    preview.m_factor = factor;
    preview.m_renderWidth = width * factor;
    preview.m_renderHeight = height * factor;
}

// The argument is a row's length in bits, the result its length in bytes rounded up to a multiple
// of 4: 10 pixels of 24 bits are 240 bits, 30 bytes, so 32. A row of 4 pixels already fills 12
// bytes and gains nothing.
TEST(PreviewImage, RowsArePaddedToWholeWords)
{
    EXPECT_EQ(PreviewImageProbe::FourByteAlign(3 * 24), 12);
    EXPECT_EQ(PreviewImageProbe::FourByteAlign(10 * 24), 32);
    EXPECT_EQ(PreviewImageProbe::FourByteAlign(4 * 24), 12);
    EXPECT_EQ(PreviewImageProbe::FourByteAlign(1 * 24), 4);
    EXPECT_EQ(PreviewImageProbe::FourByteAlign(0), 0);
}

TEST(PreviewImage, TwoByTwoBlocksGiveTheirTruncatedMean)
{
    PreviewImageProbe preview;
    setSizes(preview, 1, 1, 2);
    // Red 1, 2, 2, 2 (7 x 0.25 = 1.75); green 255 four times; blue 0, 0, 0, 3 (0.75).
    preview.m_pixels = {1, 255, 0, 9, 2, 255, 0, 9, 2, 255, 0, 9, 2, 255, 3, 9};
    preview.shrink2x2();
    // The step replaces its input in m_pixels. The fourth byte is row fill, not alpha: one RGB
    // pixel takes 3 bytes and is padded to 4, and the source alpha of 9 is dropped.
    EXPECT_EQ(preview.m_pixels, (std::vector<unsigned char>{1, 255, 0, 0}));
}

TEST(PreviewImage, ThreeByThreeBlocksGiveTheirTruncatedMean)
{
    PreviewImageProbe preview;
    setSizes(preview, 1, 1, 3);
    // Red nine times 255; green summing to 17; blue 8 x 0 and 8 (0.89).
    preview.m_pixels.clear();
    // The ninth pixel carries the remainder: green is 8 x 1 + 9 = 17, and 17 / 9 = 1.89 truncates
    // to 1. Red sums to 2295, more than a byte holds, and a mean even slightly below 255 would
    // truncate to 254.
    for (int i = 0; i < 9; ++i) {
        const auto green = static_cast<unsigned char>(i < 8 ? 1 : 9);
        const auto blue = static_cast<unsigned char>(i < 8 ? 0 : 8);
        preview.m_pixels.insert(preview.m_pixels.end(), {255, green, blue, 255});
    }
    preview.shrink3x3();
    EXPECT_EQ(preview.m_pixels, (std::vector<unsigned char>{255, 1, 0, 0}));
}

TEST(PreviewImage, ReductionKeepsTheRowsBottomUpAndPadsThem)
{
    // Width 10, height 2 at factor 2: every 2 x 2 block holds one value, its x + 10 y.
    PreviewImageProbe preview;
    setSizes(preview, 10, 2, 2);
    // Integer division gives the four pixels of a block the same value, so their mean is exact and
    // truncation plays no part. The largest colour is (9 + 10) x 3 = 57, which fits a byte; the
    // alpha of 77 would stand out if it leaked into the output.
    preview.m_pixels = readBack(20, 4, [](int x, int y, int c) {
        return static_cast<unsigned char>(c == 3 ? 77 : (x / 2 + 10 * (y / 2)) * (c + 1));
    });
    preview.shrink2x2();
    // Ten RGB pixels take 30 bytes, padded to 32. The size is asserted first because the loops
    // below index by that stride.
    ASSERT_EQ(preview.m_pixels.size(), 2u * 32u);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 10; ++x) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(preview.m_pixels[static_cast<std::size_t>(y) * 32 + x * 3 + c],
                          (x + 10 * y) * (c + 1))
                    << x << ", " << y << ", " << c;
            }
        }
        EXPECT_EQ(preview.m_pixels[static_cast<std::size_t>(y) * 32 + 30], 0) << "fill";
        EXPECT_EQ(preview.m_pixels[static_cast<std::size_t>(y) * 32 + 31], 0) << "fill";
    }
}

// A scan's containers as loaded by the preview: a fresh scan of the file on the engine state.
std::unique_ptr<VoxelTreeRunTime> openScan(TestEngineState& state, const std::filesystem::path& path)
{
    // The scan is marked as not coming from a project before it is loaded.
    auto scan = std::make_unique<VoxelTreeRunTime>(&state);
    scan->setLoadedFromProject(false);
    // A result of 100 is the full success expected here. ASSERT_EQ cannot be used in a function
    // that returns a value, so after a failed load the test is marked failed but still receives
    // the scan.
    EXPECT_EQ(scan->loadFromMedium(Filesystem::fromNativePath(path)), 100);
    return scan;
}

// Two points: 1 mm apart (a deep octree) or at opposite corners (two levels).
ScanFileContainer pair(const std::array<double, 3>& cellMin, bool close, std::uint8_t red)
{
    ScanFileContainer container;
    container.cellMin = cellMin;
    // The close pair is (0, 0, 0) and (1, 0, 0), which only many halvings of the cell can
    // separate. The other is (0, 0, 0) and (4000, 4000, 4000), nearly the whole cell of 4.096
    // units apart at 1 mm a step.
    for (const std::uint32_t offset : {0u, close ? 1u : 4000u}) {
        ScanFilePoint p;
        p.x = offset;
        p.y = close ? 0 : offset;
        p.z = close ? 0 : offset;
        p.red = red;
        container.points.push_back(p);
    }
    return container;
}

// Fixes one camera, so that a test can choose a container's projected size first and derive from
// it where the cell must lie.
class PreviewImageLevelsTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 80;
    static constexpr double kDistance = 600.0;
    // A container's radius as the scan keeps it: its cell's x extent.
    static constexpr double kRadius = 4.096;

    void SetUp() override
    {
        // An orbit camera at (0, 0, 600) looking down -z.
        m_camera.setSize(kWidth, kHeight);
        m_camera.setCenter(0, 0, 0);
        m_camera.setDistance(kDistance);
        // The depths asked for by the tests must fall between the near plane at 0.01 and the far
        // plane at 1000, or a container would drop out for its depth.
        m_camera.calcProjection(45.0f, kWidth, kHeight, 0.01f, 1000.0f);
        m_camera.calcModelviewMat();
        m_camera.apply();
    }

    // The depth in front of the eye at which a cell's projected radius is `pixels`: the
    // projection scales x by P00 at depth 1, and the screen spans the width over 2 units.
    double depthFor(double pixels) const
    {
        // This is pixels = 0.5 x P00 x radius x width / depth, solved for the depth. Depth and
        // pixels are inversely proportional: a cell of 0.9 px lies about 111 times as deep as one
        // of 100 px.
        return 0.5 * m_camera.getProjectionMatrix().submat(0, 0) * kRadius * kWidth / pixels;
    }
    // The cell minimum that puts a cell's centre at (x, y) and `depth` in front of the eye.
    std::array<double, 3> cellAt(double x, double y, double depth) const
    {
        // Half the cell's extent, 2.048, is taken off each axis to get from the centre to the
        // minimum. The eye is at z = 600 and looks down -z, so the centre's z is 600 - depth.
        return {x - 2.048, y - 2.048, kDistance - depth - 2.048};
    }

    // Scans opened in a test body are locals, so they are destroyed before this state, which they
    // were given by pointer.
    TestEngineState m_state;
    TempDir m_dir;
    ekKeppaCamera m_camera;
};

TEST_F(PreviewImageLevelsTest, EachContainerGetsTheHalvingsOfItsProjectedRadiusUpToItsLimit)
{
    // The fourth cell is clearly outside: where a radius of 4.096 covers 1 px, half the 100 px
    // screen spans 50 x 4.096 = 204.8 units, and the cell's centre is 300 to the left.
    ScanFileDescription description;
    description.containers = {
        pair(cellAt(0, 0, depthFor(100.0)), true, 1),  // 100 px, deep octree
        pair(cellAt(5, 0, depthFor(100.0)), false, 2), // 100 px, two levels
        pair(cellAt(0, 3, depthFor(0.9)), true, 3),    // 0.9 px
        pair(cellAt(-300, 0, depthFor(1.0)), true, 4), // behind the left plane
    };
    description.hasNormals = false;
    const std::unique_ptr<VoxelTreeRunTime> scan =
        openScan(m_state, writeScanFile(description, m_dir.file("levels.tsl")).path);
    ASSERT_EQ(scan->getVoxelContainerList().size(), 4u);

    PreviewImageProbe preview;
    std::vector<VoxelRunTimeLod*> levels;
    // The call fills the list with heap objects that the caller must delete; the containers they
    // point to still belong to the scan.
    preview.getVisibleUmbrellaLeafNodeAndCalculateLOD(scan.get(), 1.0f, levels, &m_camera);
    // Containers by where their cells lie, whatever the file order.
    std::vector<int> chosen(5, -1);
    // Slots 1 to 4 follow the order of the table above. The start value of -1 keeps a container
    // that was not chosen apart from one chosen at level 0.
    for (const VoxelRunTimeLod* level : levels) {
        const QBBox& cell = level->container->getSVOBound();
        const double x = (cell.getMin().x + cell.getMax().x) / 2;
        const double y = (cell.getMin().y + cell.getMax().y) / 2;
        // The centres are at x = -300, x = 5, y = 3 and the origin, so these thresholds leave wide
        // room for rounding. The far left cell is tested first.
        const int which = x < -100 ? 4 : (x > 1 ? 2 : (y > 1 ? 3 : 1));
        chosen[static_cast<std::size_t>(which)] = level->lod;
    }
    ASSERT_EQ(levels.size(), 3u) << "the container behind the left plane is not chosen";
    // 100, 50, 25, 12.5, 6.25, 3.125, 1.5625, 0.78125.
    EXPECT_EQ(chosen[1], 7);
    EXPECT_EQ(chosen[2], 2) << "capped by its two levels";
    // At 0.9 px the radius is already below one pixel, so no halving is made.
    EXPECT_EQ(chosen[3], 0);
    EXPECT_EQ(chosen[4], -1);

    // Points are loaded just for the containers in the list, so the one left out must stay empty.
    preview.loadPointData(scan.get(), levels);
    for (const VoxelContainer* container : scan->getVoxelContainerList()) {
        // The cell outside starts at x = -302.048; the other three start at -2.048 or further
        // right.
        const bool outside = container->getSVOBound().getMin().x < -100;
        EXPECT_EQ(container->getTerrestialPoints().empty(), outside);
    }
    // The list is used by loadPointData, so its entries are freed after that call.
    for (VoxelRunTimeLod* level : levels) {
        delete level;
    }
}

TEST_F(PreviewImageLevelsTest, TheOtherLevelsNeedTheirLevelCountsToBeAsAssumed)
{
    // The premise of the table above: a deep container has more than 7 levels, the spread one 2.
    ScanFileDescription description;
    // The two cells start at x = 0 and x = 10, which is how the loop below tells the deep
    // container from the spread one in whatever order they come.
    description.containers = {pair({0, 0, 0}, true, 1), pair({10, 0, 0}, false, 2)};
    const std::unique_ptr<VoxelTreeRunTime> scan =
        openScan(m_state, writeScanFile(description, m_dir.file("counts.tsl")).path);
    int deep = 0;
    int spread = 0;
    for (const VoxelContainer* container : scan->getVoxelContainerList()) {
        (container->getSVOBound().getMin().x > 1 ? spread : deep) = container->getLevelCount();
    }
    // With 7 levels or fewer, the expected 7 in the previous test could come from the level limit
    // and would not prove the halving.
    EXPECT_GT(deep, 7);
    EXPECT_EQ(spread, 2);
}

TEST(PreviewImage, ScansNeedAnEngineStateAndAFileThatLoads)
{
    // Declared before the preview, so it is destroyed after the preview that points to it.
    TestEngineState state;
    TempDir dir;
    ScanFileDescription older = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 10);
    older.minorVersion = 1;
    const std::wstring olderPath =
        Filesystem::fromNativePath(writeScanFile(older, dir.file("older.tsl")).path);
    ScanFileDescription broken = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 10);
    broken.magic = "XXXXX";
    const std::wstring brokenPath =
        Filesystem::fromNativePath(writeScanFile(broken, dir.file("broken.tsl")).path);

    PreviewImageProbe preview;
    {
        // The capture ends with this block, so the failed loads further down are not part of the
        // exact list of messages.
        LogCapture log;
        EXPECT_FALSE(preview.addScan(olderPath));
        EXPECT_FALSE(preview.generatePreviewImage());
        EXPECT_FALSE(
            preview.dumpScanData(10, 10, olderPath, Filesystem::fromNativePath(dir.file("dump.bin"))));
        EXPECT_EQ(log.texts(), (std::vector<std::wstring>{L"Error --> PreviewImage::addScan(): expected an "
                                                          L"engine state from startPreviewImage, got none",
                                                          L"Error --> PreviewImage::generatePreviewImage(): "
                                                          L"expected a successful startPreviewImage, got "
                                                          L"none",
                                                          L"Error --> PreviewImage::dumpScanData(): expected "
                                                          L"an engine state from startPreviewImage, got "
                                                          L"none"}));
    }
    // The refusal comes before the output file is created, so not even an empty file is left.
    EXPECT_FALSE(std::filesystem::exists(dir.file("dump.bin")));

    preview.m_engineState = &state;
    EXPECT_TRUE(preview.addScan(olderPath)) << "an older minor version that still loads (100003)";
    EXPECT_FALSE(preview.addScan(brokenPath));
    EXPECT_FALSE(preview.addScan(Filesystem::fromNativePath(dir.file("missing.tsl"))));
    // One of the three files loaded; the two that failed must not leave an entry behind.
    ASSERT_EQ(preview.m_scans.size(), 1u);
    const QBBox bounds = preview.m_scans[0]->getTransformedBounds();
    // With a single scan, the preview's bounds are that scan's bounds unchanged, so exact
    // comparison is right. A failed scan that still widened them would show here.
    EXPECT_EQ(preview.m_bounds.getMin().x, bounds.getMin().x);
    EXPECT_EQ(preview.m_bounds.getMax().z, bounds.getMax().z);
    // Not the project's: the scans of a preview are its own.
    EXPECT_EQ(state.getPointCloudProject()->getAmountOfScans(), 0);
}

// Reads a value in the machine's own byte order. Copying with memcpy avoids alignment and aliasing
// trouble in a byte buffer. Nothing checks the range: the caller must ensure that offset +
// sizeof(T) lies within the bytes.
template <typename T>
T at(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Binary mode keeps line-end bytes unchanged. A file that cannot be opened gives an empty vector,
// which the size checks of the callers then catch.
std::vector<unsigned char> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PreviewImage, TheDumpHoldsTheHeaderTheTransformAndEveryChosenRecord)
{
    TestEngineState state;
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Lidar, 1, 1000);
    // A different shift on each axis makes a swapped or lost component visible in the bounds and
    // the matrix.
    description.translation = {10.0, 20.0, 30.0};
    const BuiltScanFile built = writeScanFile(description, dir.file("lidar.tsl"));
    PreviewImageProbe preview;
    preview.m_engineState = &state;
    const std::filesystem::path out = dir.file("dump.bin");
    ASSERT_TRUE(preview.dumpScanData(640, 480, Filesystem::fromNativePath(built.path),
                                     Filesystem::fromNativePath(out)));

    const std::vector<unsigned char> bytes = fileBytes(out);
    // The header is 48 bytes of bounds, 8 of size, 8 of near and far plane, 4 of scan kind, 64 of
    // matrix and 4 of container count: 136. Each container adds 16 bytes, and 1000 lidar records
    // of 20 bytes make 20000.
    ASSERT_EQ(bytes.size(), 136u + 16u + 20000u);
    // A second, independent load of the same file supplies the reference bounds and transform.
    const std::unique_ptr<VoxelTreeRunTime> scan = openScan(state, built.path);
    const QBBox bounds = scan->getTransformedBounds();
    const double expectedBounds[6] = {bounds.getMin().x, bounds.getMin().y, bounds.getMin().z,
                                      bounds.getMax().x, bounds.getMax().y, bounds.getMax().z};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(at<double>(bytes, 8 * i), expectedBounds[i]) << i;
    }
    EXPECT_EQ(at<std::int32_t>(bytes, 48), 640);
    EXPECT_EQ(at<std::int32_t>(bytes, 52), 480);
    EXPECT_EQ(at<float>(bytes, 56), 0.01f);
    EXPECT_EQ(at<float>(bytes, 60), 1000.0f);
    // The scan kind: 1 for lidar, 0 for terrestrial. It tells a reader whether records are 20 or
    // 12 bytes long.
    EXPECT_EQ(at<std::int32_t>(bytes, 64), 1);
    float transform[16];
    QBProjection::convertToFloatPtr(QBProjection(scan->getTransform()), transform);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(at<float>(bytes, 68 + 4 * static_cast<std::size_t>(i)), transform[i]) << i;
    }
    // Element 12 starts the fourth column, at byte 68 + 48 = 116.
    EXPECT_EQ(at<float>(bytes, 68 + 12 * 4), 10.0f) << "the translation, column-major";
    EXPECT_EQ(at<std::uint32_t>(bytes, 132), 1u);

    const BuiltContainer& container = built.containers[0];
    EXPECT_EQ(at<float>(bytes, 136), static_cast<float>(container.cellMin[0]));
    EXPECT_EQ(at<float>(bytes, 140), static_cast<float>(container.cellMin[1]));
    EXPECT_EQ(at<float>(bytes, 144), static_cast<float>(container.cellMin[2]));
    // The count closes the container's 16 bytes, after the three floats of the cell minimum. It is
    // asserted because the loop below relies on 1000 records being there.
    ASSERT_EQ(at<std::uint32_t>(bytes, 148), 1000u);
    // The records as the lidar buffer holds them: the stored points in their order.
    for (std::size_t i = 0; i < 1000; ++i) {
        // Records start at 136 + 16 = 152. Each holds three floats, four colour bytes and a 32-bit
        // word; record 2 starts at 192.
        const std::size_t record = 152 + 20 * i;
        const ScanFilePoint& p = container.storedPoints[i];
        ASSERT_EQ(at<float>(bytes, record), static_cast<float>(p.x)) << i;
        ASSERT_EQ(at<float>(bytes, record + 4), static_cast<float>(p.y)) << i;
        ASSERT_EQ(at<float>(bytes, record + 8), static_cast<float>(p.z)) << i;
        ASSERT_EQ(bytes[record + 12], p.red) << i;
        ASSERT_EQ(bytes[record + 13], p.green) << i;
        ASSERT_EQ(bytes[record + 14], p.blue) << i;
        ASSERT_EQ(bytes[record + 15], p.alpha) << i;
        // The normal index fills the low 14 bits of the word; the mask leaves the upper 18 out of
        // the comparison.
        ASSERT_EQ(at<std::uint32_t>(bytes, record + 16) & 0x3FFFu, p.normalIndex) << i;
    }
}

TEST(PreviewImage, ATerrestrialDumpHoldsTwelveByteRecords)
{
    TestEngineState state;
    TempDir dir;
    const BuiltScanFile built =
        writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 2, 50), dir.file("terrestrial.tsl"));
    PreviewImageProbe preview;
    preview.m_engineState = &state;
    const std::filesystem::path out = dir.file("dump.bin");
    ASSERT_TRUE(preview.dumpScanData(800, 600, Filesystem::fromNativePath(built.path),
                                     Filesystem::fromNativePath(out)));
    const std::vector<unsigned char> bytes = fileBytes(out);
    // Guards the reads at fixed offsets below, the last of which ends at byte 136.
    ASSERT_GE(bytes.size(), 136u);
    EXPECT_EQ(at<std::int32_t>(bytes, 64), 0);
    ASSERT_EQ(at<std::uint32_t>(bytes, 132), 2u);
    std::size_t offset = 136;
    for (int c = 0; c < 2; ++c) {
        // The container's 16 bytes must be present before its count is read at offset 12.
        ASSERT_LE(offset + 16, bytes.size());
        const std::uint32_t count = at<std::uint32_t>(bytes, offset + 12);
        EXPECT_EQ(count, 50u);
        // The step uses the count found in the file, so the walk follows the data as a reader
        // would: 136 + 2 x (16 + 12 x 50) = 1368.
        offset += 16 + 12 * static_cast<std::size_t>(count);
    }
    // Ending exactly at the file's size shows that the records are 12 bytes long and that nothing
    // follows the last container.
    EXPECT_EQ(offset, bytes.size());
}

TEST(PreviewImage, AScanBeyondTheFarPlaneWritesNoFileAndAnUnwritablePathFails)
{
    TestEngineState state;
    TempDir dir;
    // 1,300 units wide: the camera backs off that far, beyond its far plane of 1,000.
    ScanFileDescription wide = ScanFileDescription::grid(ScanKind::Lidar, 1, 5);
    ScanFileContainer second = wide.containers[0];
    second.cellMin[0] += 1300.0;
    wide.containers.push_back(second);
    const std::wstring widePath = Filesystem::fromNativePath(writeScanFile(wide, dir.file("wide.tsl")).path);
    const std::wstring smallPath = Filesystem::fromNativePath(
        writeScanFile(ScanFileDescription::grid(ScanKind::Lidar, 1, 5), dir.file("small.tsl")).path);

    PreviewImageProbe preview;
    preview.m_engineState = &state;
    const std::filesystem::path out = dir.file("dump.bin");
    // Having no container to write counts as success, so a caller cannot conclude from true that a
    // file exists.
    EXPECT_TRUE(preview.dumpScanData(100, 100, widePath, Filesystem::fromNativePath(out)));
    EXPECT_FALSE(std::filesystem::exists(out));

    LogCapture log;
    const std::wstring unwritable = Filesystem::fromNativePath(dir.file("no/such/folder/dump.bin"));
    // The small scan has points in view, so this call gets as far as creating the file, which
    // fails because the folders do not exist.
    EXPECT_FALSE(preview.dumpScanData(100, 100, smallPath, unwritable));
    EXPECT_FALSE(preview.dumpScanData(0, 100, smallPath, Filesystem::fromNativePath(out)));
    // The scan that cannot be loaded makes the call fail without a message of its own: the list
    // below holds two entries for three failures.
    EXPECT_FALSE(preview.dumpScanData(100, 100, Filesystem::fromNativePath(dir.file("missing.tsl")),
                                      Filesystem::fromNativePath(out)));
    EXPECT_EQ(
        log.texts(),
        (std::vector<std::wstring>{
            L"Error --> PreviewImage::dumpScanData(): cannot create " + unwritable,
            L"Error --> PreviewImage::dumpScanData(): expected a size of at least 1 x 1, got 0 x 100"}));
    // The last two calls had a writable path, so this shows that they failed before creating the
    // file.
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
} // namespace tessaline::test
