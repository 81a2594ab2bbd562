/*
 * Exercises ekImage, a container that describes its pixel block by format code, width, height,
 * depth, level count and slice count. Images come from create(), which allocates a block, from
 * loadFromMemory(), which copies or adopts one or, given null, records just a shape, and from
 * patternImage(), which supplies bytes to compare. Where contents matter, a test takes a snapshot
 * with blockOf(), runs one operation and compares, so a refusal has to leave the old bytes in
 * place. Messages are checked through a LogCapture, which must exist before the call that logs.
 * Level sizes underlie the rest: each dimension halves, rounding down, and stops at 1.
 */
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include <tessaline/render/ekImage.h>

#include "ImageTestSupport.h"
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::ekImage;
using tessaline::test::blockOf;
using tessaline::test::LogCapture;
using tessaline::test::patternBytes;
using tessaline::test::patternImage;

// Writes no pixels and ignores the pointer create() returns, so it suits tests of shape and size
// but not of contents. A refused shape would show up as an image with zero dimensions.
ekImage shapedImage(int format, int width, int height, int depth, int mipCount = 1, int arraySize = 1)
{
    ekImage image;
    image.create(format, width, height, depth, mipCount, arraySize);
    return image;
}

TEST(ekImage, MipMapCountFromDimensions)
{
    // The expected count is the number of halvings that bring the largest of the three dimensions
    // to 1, plus one for the base level.
    struct Case {
        int width, height, depth, levels;
    };
    // Worked rows: 5 x 3 goes 5, 2, 1, so 3 levels; 1 x 1 x 16 is driven by its depth, 16, 8, 4,
    // 2, 1, so 5. INT_MAX is 2^31 - 1 and gives 31. An image with no size at all has 0 levels,
    // while depth 0 beside a real width still counts the width.
    const Case cases[] = {
        {256, 128, 1, 9}, {0, 0, 0, 0},  {64, 64, 0, 7},      {1, 1, 1, 1},
        {5, 3, 1, 3},     {1, 1, 16, 5}, {4096, 4096, 1, 13}, {INT_MAX, 1, 1, 31},
    };
    for (const Case& c : cases) {
        // Code 0 has no bytes, so any shape can be described.
        ekImage image;
        // The arguments are pointer, format code, width, height, depth, level count and whether to
        // adopt the block. A null pointer stores the description without allocating, which is what
        // lets the INT_MAX row run.
        image.loadFromMemory(nullptr, 0, c.width, c.height, c.depth, 1, false);
        EXPECT_EQ(image.getMipMapCountFromDimensions(), c.levels)
            << c.width << " x " << c.height << " x " << c.depth;
    }
}

TEST(ekImage, MipMappedSizesStopAfterTheOneByOneLevel)
{
    // A formatArgument of 0 means the image's own code; another value asks for the size the same
    // shape would have in that format.
    struct Case {
        int format, width, height, depth, firstLevel, levels, formatArgument;
        int bytes;
    };
    // Volumes shrink in depth too: 4 x 4 x 4 gives 64, 8 and 1 pixels. Uneven sizes clamp each
    // side separately: 8 x 2 goes 8 x 2, 4 x 1, 2 x 1, 1 x 1, so 16 + 4 + 2 + 1. A count of 100
    // adds nothing after 1 x 1. Negative starts, negative counts and code 51 give 0 rather than an
    // error value.
    const Case cases[] = {
        {4, 4, 4, 1, 0, 3, 0, (16 + 4 + 1) * 4},
        {4, 4, 4, 1, 0, 100, 0, (16 + 4 + 1) * 4},
        {4, 4, 4, 0, 0, 3, 0, (16 + 4 + 1) * 4 * 6}, // a cube: six faces per level
        {4, 4, 4, 0, 1, 100, 0, (4 + 1) * 4 * 6},
        {4, 4, 4, 1, 1, 2, 0, (4 + 1) * 4},
        {4, 4, 4, 1, 0, 3, 24, (16 + 4 + 1) * 16},
        {1, 4, 4, 4, 0, 100, 0, 64 + 8 + 1},
        {1, 8, 2, 1, 0, 100, 0, 16 + 4 + 2 + 1},
        {3, 5, 3, 1, 0, 100, 0, (15 + 2 + 1) * 3},
        {3, 5, 3, 1, 0, 0, 0, 0},
        {4, 4, 4, 1, 5, 1, 0, 4}, // beyond the last level: 1 x 1
        {4, 4, 4, 1, -1, 1, 0, 0},
        {4, 4, 4, 1, 0, -1, 0, 0},
        {4, 4, 4, 1, 0, 1, 51, 0},
    };
    for (const Case& c : cases) {
        ekImage image;
        // The image is described with one level, yet the rows ask for up to 100: the size follows
        // from the arguments and the dimensions, not from the stored level count.
        image.loadFromMemory(nullptr, c.format, c.width, c.height, c.depth, 1, false);
        EXPECT_EQ(image.getMipMappedSize(c.firstLevel, c.levels, c.formatArgument), c.bytes)
            << "code " << c.format << ", " << c.width << " x " << c.height << " x " << c.depth << ", levels "
            << c.firstLevel << " + " << c.levels << ", format " << c.formatArgument;
    }
}

TEST(ekImage, PixelCountsAndSliceSizes)
{
    // Depth 0 marks a cube, so the 16 + 4 + 1 = 21 pixels of one face are counted six times.
    ekImage cube = shapedImage(4, 4, 4, 0, 3);
    EXPECT_EQ(cube.getPixelCount(0, 3), 21 * 6);
    // Level 2 is 1 x 1, which leaves one pixel for each of the six faces.
    EXPECT_EQ(cube.getPixelCount(2, 1), 6);

    ekImage volume = shapedImage(4, 8, 4, 3);
    // One 2-D slice: the depth does not count.
    EXPECT_EQ(volume.getSliceSize(0), 8 * 4 * 4);
    EXPECT_EQ(volume.getSliceSize(1), 4 * 2 * 4);
    // Level 5 lies past the end of the chain and is measured as 1 x 1, the same clamping
    // getMipMappedSize() applies to a late first level.
    EXPECT_EQ(volume.getSliceSize(5), 1 * 1 * 4);
    EXPECT_EQ(volume.getSliceSize(0, 24), 8 * 4 * 16);
    EXPECT_EQ(volume.getSliceSize(-1), 0);
    // Here depth does count, unlike in getSliceSize(): 96 + 8 + 2 + 1 = 107 pixels, with the depth
    // of 3 halving to 1 at level 1.
    EXPECT_EQ(volume.getPixelCount(0, 100), 8 * 4 * 3 + 4 * 2 * 1 + 2 * 1 + 1);
}

TEST(ekImage, SizesBeyondTheIntRangeAreRefused)
{
    LogCapture log;
    ekImage image;
    image.loadFromMemory(nullptr, 1, 40000, 40000, 1, 1, false); // 1.6e9 bytes: still an int
    EXPECT_EQ(image.getMipMappedSize(0, 1), 1600000000);
    // At 16 bytes a pixel the total is 25.6e9, beyond an int. Overflow answers -1, which callers
    // can tell apart from the 0 given for bad arguments.
    EXPECT_EQ(image.getMipMappedSize(0, 1, 24), -1);
    EXPECT_EQ(image.getSliceSize(0, 4), -1);
    // A conversion whose result would not fit is refused before the format code changes.
    EXPECT_FALSE(image.convert(24));
    EXPECT_EQ(image.getFormat(), 1);

    // A target that already owns pixels shows that a refused create() neither frees nor
    // re-describes what was there.
    ekImage target = patternImage(4, 3, 3, 1, 1, 1);
    const std::vector<unsigned char> before = blockOf(target);
    // 65536 x 65536 x 16 bytes is 2^36, the 68719476736 in the first expected message.
    EXPECT_EQ(target.create(24, 65536, 65536, 1, 1, 1), nullptr);
    // This product does not fit in 64 bits either, so no exact figure can be logged. The message
    // gives a lower bound instead, 2^60 bytes.
    EXPECT_EQ(target.create(4, INT_MAX, INT_MAX, INT_MAX, 1, INT_MAX), nullptr);
    EXPECT_EQ(target.getFormat(), 4);
    EXPECT_EQ(target.getWidth(), 3);
    EXPECT_EQ(blockOf(target), before);
    EXPECT_TRUE(log.contains(L"Error --> ekImage::create(): expected at most 2147483647 bytes of pixels, got "
                             L"68719476736 bytes"));
    EXPECT_TRUE(log.contains(
        L"Error --> ekImage::create(): expected at most 2147483647 bytes of pixels, got more than "
        L"1152921504606846976 bytes"));
}

TEST(ekImage, CreateStoresTheShapeAndRefusesBadArguments)
{
    LogCapture log;
    ekImage image;
    // The order is format, width, height, depth, levels, slices. The return value is the start of
    // the block, or null when the request is refused.
    unsigned char* pixels = image.create(4, 5, 3, 1, 2, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels, image.getPixels());
    EXPECT_EQ(image.getFormat(), 4);
    EXPECT_EQ(image.getWidth(), 5);
    EXPECT_EQ(image.getHeight(), 3);
    EXPECT_EQ(image.getDepth(), 1);
    EXPECT_EQ(image.getMipMapCount(), 2);
    EXPECT_EQ(image.getArraySize(), 3);
    // Every byte of every slice can be written.
    std::memset(pixels, 0xAB, static_cast<std::size_t>(image.getMipMappedSize(0, 2)) * 3);

    // Each of the four calls breaks one argument: a code above the range, a code below it, a
    // negative width and a negative slice count.
    EXPECT_EQ(image.create(51, 4, 4, 1, 1, 1), nullptr);
    EXPECT_EQ(image.create(-1, 4, 4, 1, 1, 1), nullptr);
    EXPECT_EQ(image.create(4, -4, 4, 1, 1, 1), nullptr);
    EXPECT_EQ(image.create(4, 4, 4, 1, 1, -2), nullptr);
    // The pointer obtained from the first create() must still be valid after the refusals, so
    // callers may keep using it when a later request fails.
    EXPECT_EQ(image.getPixels(), pixels);
    EXPECT_EQ(image.getWidth(), 5);
    // Comparing the whole list also proves that each refusal logs exactly one message and that the
    // successful create() logged none.
    EXPECT_EQ(
        log.texts(),
        (std::vector<std::wstring>{
            L"Error --> ekImage::create(): expected a pixel-format code from 0 to 50, got 51",
            L"Error --> ekImage::create(): expected a pixel-format code from 0 to 50, got -1",
            L"Error --> ekImage::create(): expected sizes of 0 or more, got -4 x 4 x 1, 1 levels, 1 slices",
            L"Error --> ekImage::create(): expected sizes of 0 or more, got 4 x 4 x 1, 1 levels, -2 slices",
        }));

    // Reserved layouts have known sizes: they can be created and copied.
    ASSERT_NE(image.create(31, 3, 3, 1, 1, 1), nullptr);
    // Nine pixels of 12 bytes each, for a code that has a known size.
    EXPECT_EQ(image.getMipMappedSize(0, 1), 9 * 12);
    // No levels: a valid, empty block.
    EXPECT_NE(image.create(4, 16, 16, 1, 0, 1), nullptr);
    // create() succeeded although level 0 does not exist, so a null from getPixels(0) does not by
    // itself mean that creation failed.
    EXPECT_EQ(image.getPixels(0), nullptr);
}

TEST(ekImage, ShapePredicatesAndLevelDimensions)
{
    struct Case {
        int width, height, depth, arraySize;
        bool is1D, is2D, is3D, isCube, isArray;
    };
    // Depth decides first: 0 is a cube, more than 1 is 3-D, and at 1 the height separates 1-D from
    // 2-D. Being an array is independent, so the last row is both 2-D and an array.
    const Case cases[] = {
        {8, 1, 1, 1, true, false, false, false, false}, {8, 2, 1, 1, false, true, false, false, false},
        {8, 8, 4, 1, false, false, true, false, false}, {8, 8, 0, 1, false, false, false, true, false},
        {8, 8, 1, 6, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        const ekImage image = shapedImage(1, c.width, c.height, c.depth, 1, c.arraySize);
        EXPECT_EQ(image.is1D(), c.is1D);
        EXPECT_EQ(image.is2D(), c.is2D);
        EXPECT_EQ(image.is3D(), c.is3D);
        EXPECT_EQ(image.isCube(), c.isCube);
        EXPECT_EQ(image.isArray(), c.isArray);
    }
    // Sizes halve and round down: width 13, 6, 3; height 6, 3, 1; depth 3, 1.
    const ekImage image = shapedImage(1, 13, 6, 3);
    EXPECT_EQ(image.getWidth(0), 13);
    EXPECT_EQ(image.getWidth(2), 3);
    EXPECT_EQ(image.getHeight(2), 1);
    EXPECT_EQ(image.getHeight(9), 1);
    EXPECT_EQ(image.getDepth(1), 1);
    // 40 is more than the number of bits in a 32-bit int, where a plain shift by the level would
    // be undefined; the answer still has to be 1.
    EXPECT_EQ(image.getWidth(40), 1);
    // A negative level gives 0, not the clamped 1, because no such level exists.
    EXPECT_EQ(image.getWidth(-1), 0);
}

TEST(ekImage, PixelsOfEachLevelAndSlice)
{
    // Two slices of three levels, so that both the level offset and the slice offset are
    // exercised.
    ekImage image = patternImage(4, 5, 3, 1, 3, 2);
    unsigned char* base = image.getPixels();
    const int slice = image.getMipMappedSize(0, 3); // (15 + 2 + 1) x 4
    ASSERT_EQ(slice, 72);
    EXPECT_EQ(image.getPixels(0), base);
    // Level 0 takes 5 x 3 x 4 = 60 bytes and level 1 takes 2 x 1 x 4 = 8, which puts level 2 at
    // 68.
    EXPECT_EQ(image.getPixels(1), base + 60);
    EXPECT_EQ(image.getPixels(2), base + 68);
    // A slice holds its complete level chain before the next slice starts, so the second one
    // begins 72 bytes in. Storing all slices of one level together would break these offsets.
    EXPECT_EQ(image.getPixels(0, 1), base + slice);
    EXPECT_EQ(image.getPixels(2, 1), base + slice + 68);
    // Level 3 and slice 2 equal the counts, so they are the first indices out of range.
    EXPECT_EQ(image.getPixels(3), nullptr);
    EXPECT_EQ(image.getPixels(0, 2), nullptr);
    EXPECT_EQ(image.getPixels(-1), nullptr);
    EXPECT_EQ(image.getPixels(0, -1), nullptr);
    const ekImage& constant = image;
    EXPECT_EQ(constant.getPixels(2, 1), base + slice + 68);

    // A level count beyond the 1 x 1 level: the extra levels have no bytes in the block.
    ekImage deep = patternImage(4, 2, 2, 1, 5, 1);
    // A 2 x 2 image has bytes for just two levels, 16 + 4, although the stored level count says 5.
    EXPECT_NE(deep.getPixels(1), nullptr);
    EXPECT_EQ(deep.getPixels(2), nullptr);
    // A format code that needs more bytes than were allocated gives no pointer past the block.
    ekImage relabelled = patternImage(1, 4, 4, 1, 2, 1);
    // The block has 16 + 4 = 20 bytes. Under the new code level 0 alone would need 256, so level 1
    // would start far past the end.
    relabelled.setFormat(24);
    EXPECT_EQ(relabelled.getPixels(1), nullptr);
    EXPECT_EQ(ekImage().getPixels(0), nullptr);
}

TEST(ekImage, CopiesAreDeepAndSelfAssignmentIsSafe)
{
    ekImage source = patternImage(19, 7, 3, 1, 2, 2);
    source.setName(L"Normal Tex");
    // The image takes ownership of the array, which is why the test does not delete it.
    source.setExtraData(new unsigned char[5]{1, 2, 3, 4, 5}, 5);

    ekImage copy(source);
    EXPECT_NE(copy.getPixels(), source.getPixels());
    EXPECT_EQ(blockOf(copy), blockOf(source));
    EXPECT_EQ(copy.getName(), L"Normal Tex");
    EXPECT_EQ(copy.getFormat(), 19);
    EXPECT_EQ(copy.getMipMapCount(), 2);
    EXPECT_EQ(copy.getArraySize(), 2);
    ASSERT_EQ(copy.getExtraDataBytes(), 5);
    EXPECT_NE(copy.getExtraData(), source.getExtraData());
    EXPECT_EQ(std::memcmp(copy.getExtraData(), source.getExtraData(), 5), 0);
    // Changing one byte in the source shows that the two images do not share a block.
    source.getPixels()[0] ^= 0xFF;
    EXPECT_NE(blockOf(copy), blockOf(source));

    // The destination starts with a smaller block and another format, so the assignment has to
    // replace both.
    ekImage assigned = patternImage(4, 2, 2, 1, 1, 1);
    assigned = copy;
    EXPECT_EQ(blockOf(assigned), blockOf(copy));
    EXPECT_EQ(assigned.getWidth(), 7);

    const std::vector<unsigned char> before = blockOf(assigned);
    // The reference makes source and destination the same object. An assignment that released its
    // block before copying would lose the pixels and the extra data here.
    ekImage& alias = assigned;
    assigned = alias;
    EXPECT_EQ(blockOf(assigned), before);
    EXPECT_EQ(assigned.getExtraDataBytes(), 5);

    // Images without pixels copy as their description.
    ekImage empty;
    empty.loadFromMemory(nullptr, 8, 16, 16, 1, 1, false);
    const ekImage emptyCopy(empty);
    EXPECT_EQ(emptyCopy.getPixels(), nullptr);
    EXPECT_EQ(emptyCopy.getWidth(), 16);
    EXPECT_EQ(emptyCopy.getFormat(), 8);
    // Assigning an empty image must also drop the pixels and extra data the destination held.
    assigned = ekImage();
    EXPECT_EQ(assigned.getPixels(), nullptr);
    EXPECT_EQ(assigned.getExtraData(), nullptr);

    ekImage moved(std::move(copy));
    EXPECT_EQ(moved.getWidth(), 7);
    // A moved-from image is empty.
    EXPECT_EQ(copy.getPixels(), nullptr);
    EXPECT_EQ(copy.getWidth(), 0);
}

TEST(ekImage, LoadFromMemoryCopiesOrAdopts)
{
    // Three levels of 3-byte pixels: 45 + 6 + 3 = 54 bytes.
    const std::vector<unsigned char> bytes = patternBytes(5 * 3 * 3 + 2 * 1 * 3 + 3);
    ekImage copied;
    copied.setExtraData(new unsigned char[2], 2);
    // The cast is needed because the parameter is not const. With the last argument false the
    // bytes are copied, so the vector keeps its own storage.
    copied.loadFromMemory(const_cast<unsigned char*>(bytes.data()), 3, 5, 3, 1, 3, false);
    EXPECT_NE(copied.getPixels(), bytes.data());
    EXPECT_EQ(blockOf(copied), bytes);
    // loadFromMemory() takes no slice count: the result has one slice, and extra data from before
    // the call is gone.
    EXPECT_EQ(copied.getArraySize(), 1);
    EXPECT_EQ(copied.getExtraData(), nullptr);

    // Ownership passes to the image below, so the block comes from new[] and must not be deleted
    // here.
    auto* block = new unsigned char[16];
    std::memset(block, 7, 16);
    ekImage adopted;
    adopted.loadFromMemory(block, 1, 4, 4, 1, 1, true);
    EXPECT_EQ(adopted.getPixels(), block);
    EXPECT_EQ(adopted.getPixels()[15], 7);

    // A copy from a part of the image's own block reads it before releasing it.
    ekImage self = patternImage(4, 4, 4, 1, 3, 1);
    const std::vector<unsigned char> level1(self.getPixels(1), self.getPixels(1) + 16);
    // The source starts 64 bytes into the block being replaced, and the 2 x 2 result takes 16
    // bytes from there.
    self.loadFromMemory(self.getPixels(1), 4, 2, 2, 1, 1, false);
    EXPECT_EQ(blockOf(self), level1);
    // Adopting its own block re-describes it.
    unsigned char* own = self.getPixels();
    // The block now has 16 bytes, exactly what 4 x 4 pixels of one byte need, so the new
    // description fits without a new allocation.
    self.loadFromMemory(own, 1, 4, 4, 1, 1, true);
    EXPECT_EQ(self.getPixels(), own);
    EXPECT_EQ(self.getFormat(), 1);

    ekImage none = patternImage(4, 2, 2, 1, 1, 1);
    // Null with adoption releases the old pixels and still records the new shape.
    none.loadFromMemory(nullptr, 4, 8, 8, 1, 1, true);
    EXPECT_EQ(none.getPixels(), nullptr);
    EXPECT_EQ(none.getWidth(), 8);
}

TEST(ekImage, LoadFromMemoryRefusalsKeepTheImage)
{
    LogCapture log;
    ekImage image = patternImage(4, 2, 2, 1, 1, 1);
    const std::vector<unsigned char> before = blockOf(image);
    // A refused adopted block is deleted (the leak checker of the sanitizer lane sees it).
    image.loadFromMemory(new unsigned char[16], 60, 2, 2, 1, 1, true);
    image.loadFromMemory(new unsigned char[16], 4, 2, -2, 1, 1, true);
    image.loadFromMemory(new unsigned char[16], 24, 65536, 65536, 1, 1, true);
    // Part of its own block cannot be adopted, and a copy from it must fit in it.
    image.loadFromMemory(image.getPixels() + 4, 4, 1, 1, 1, 1, true);
    // Starting 4 bytes into a 16-byte block leaves 12, but 2 x 2 pixels of 4 bytes need 16.
    image.loadFromMemory(image.getPixels() + 4, 4, 2, 2, 1, 1, false);
    // Adopting the block's own start is allowed only when the new description fits: code 24 needs
    // 64 bytes here and 16 exist.
    image.loadFromMemory(image.getPixels(), 24, 2, 2, 1, 1, true);
    EXPECT_EQ(blockOf(image), before);
    EXPECT_EQ(image.getFormat(), 4);
    EXPECT_EQ(
        log.texts(),
        (std::vector<std::wstring>{
            L"Error --> ekImage::loadFromMemory(): expected a pixel-format code from 0 to 50, got 60",
            L"Error --> ekImage::loadFromMemory(): expected sizes of 0 or more, got 2 x -2 x 1, 1 levels",
            L"Error --> ekImage::loadFromMemory(): expected at most 2147483647 bytes of pixels, got "
            L"68719476736 "
            L"bytes",
            L"Error --> ekImage::loadFromMemory(): expected a block of its own to adopt, got a pointer into "
            L"the "
            L"image's pixels",
            L"Error --> ekImage::loadFromMemory(): expected a pixel block of at least 16 bytes, got 12 bytes",
            L"Error --> ekImage::loadFromMemory(): expected a pixel block of at least 64 bytes, got 16 bytes",
        }));
}

TEST(ekImage, ExtraDataIsOwnedAndReplaced)
{
    LogCapture log;
    ekImage image;
    auto* first = new unsigned char[3]{9, 8, 7};
    image.setExtraData(first, 3);
    EXPECT_EQ(image.getExtraData(), first);
    EXPECT_EQ(image.getExtraDataBytes(), 3);
    image.setExtraData(first, 2); // the same block: only the size changes
    EXPECT_EQ(image.getExtraDataBytes(), 2);
    auto* second = new unsigned char[4]{};
    image.setExtraData(second, 4); // the first block is deleted
    EXPECT_EQ(image.getExtraData(), second);
    // A refused size leaves the second block and its size of 4 untouched.
    image.setExtraData(new unsigned char[1], -1);
    EXPECT_EQ(image.getExtraData(), second);
    EXPECT_EQ(image.getExtraDataBytes(), 4);
    EXPECT_TRUE(log.contains(L"Error --> ekImage::setExtraData(): expected a size of 0 or more, got -1"));
    // A null pointer forces the size to 0, whatever size is passed, so pointer and size stay
    // consistent.
    image.setExtraData(nullptr, 10);
    EXPECT_EQ(image.getExtraData(), nullptr);
    EXPECT_EQ(image.getExtraDataBytes(), 0);
}

TEST(ekImage, FreeKeepsTheShapeAndClearResetsIt)
{
    ekImage image = patternImage(8, 4, 2, 1, 2, 3);
    image.setName(L"feedback");
    image.setExtraData(new unsigned char[8], 8);
    // free() drops both blocks but keeps the description; clear() below resets the description as
    // well.
    image.free();
    EXPECT_EQ(image.getPixels(), nullptr);
    EXPECT_EQ(image.getExtraData(), nullptr);
    EXPECT_EQ(image.getExtraDataBytes(), 0);
    EXPECT_EQ(image.getWidth(), 4);
    EXPECT_EQ(image.getMipMapCount(), 2);
    EXPECT_EQ(image.getFormat(), 8);
    EXPECT_EQ(image.getPixels(0), nullptr);

    // clear() needs pixels to release, and free() has just removed them.
    image.create(8, 4, 2, 1, 1, 1);
    image.clear();
    EXPECT_EQ(image.getPixels(), nullptr);
    for (const int value : {image.getWidth(), image.getHeight(), image.getDepth(), image.getMipMapCount(),
                            image.getArraySize(), image.getFormat(), image.getExtraDataBytes()}) {
        EXPECT_EQ(value, 0);
    }
    // The name is the one property that survives clear().
    EXPECT_EQ(image.getName(), L"feedback");
}

TEST(ekImage, NameIsAFilePathWhenSomethingExistsThere)
{
    const tessaline::test::TempDir folder;
    const auto file = folder.write("pano.raw", "pixels");
    ekImage image;
    EXPECT_FALSE(image.imageNameIsFilePath());
    image.setName(file.wstring());
    EXPECT_TRUE(image.imageNameIsFilePath());
    // The folder exists but the file does not, so a valid parent directory is not enough.
    image.setName((folder.path() / "missing.raw").wstring());
    EXPECT_FALSE(image.imageNameIsFilePath());
    // This expects the working directory to hold no entry of that name.
    image.setName(L"Normal Tex");
    EXPECT_FALSE(image.imageNameIsFilePath());
}

TEST(ekImage, SwapExchangesChannelsOfEveryLevelAndSlice)
{
    struct Case {
        int format, elementBytes, channels, a, b;
    };
    // Element size times channel count is the pixel size; the rows cover elements of 1, 2 and 4
    // bytes and both orders of the two channel arguments.
    const Case cases[] = {
        {4, 1, 4, 0, 2}, {3, 1, 3, 2, 0},  {2, 1, 2, 0, 1},  {8, 2, 4, 1, 3},
        {7, 2, 3, 0, 2}, {19, 2, 3, 0, 1}, {24, 4, 4, 3, 0}, {22, 4, 2, 1, 0},
    };
    for (const Case& c : cases) {
        ekImage image = patternImage(c.format, 5, 3, 1, 3, 2, static_cast<unsigned>(c.format));
        const std::vector<unsigned char> before = blockOf(image);
        ASSERT_TRUE(image.swap(c.a, c.b)) << "code " << c.format;
        const std::vector<unsigned char> after = blockOf(image);
        const std::size_t pixelBytes = static_cast<std::size_t>(c.elementBytes * c.channels);
        // All levels and slices hold whole pixels, so one flat loop covers them: (15 + 2 + 1) x 2
        // = 36 pixels.
        ASSERT_EQ(before.size() % pixelBytes, 0u);
        for (std::size_t p = 0; p < before.size() / pixelBytes; ++p) {
            for (int k = 0; k < c.channels; ++k) {
                // For channels 0 and 2, output 0 comes from 2, output 2 from 0, and the others
                // stay where they were.
                const int from = k == c.a ? c.b : k == c.b ? c.a : k;
                for (int e = 0; e < c.elementBytes; ++e) {
                    ASSERT_EQ(after[p * pixelBytes + static_cast<std::size_t>(k * c.elementBytes + e)],
                              before[p * pixelBytes + static_cast<std::size_t>(from * c.elementBytes + e)])
                        << "code " << c.format << " pixel " << p << " channel " << k;
                }
            }
        }
    }
}

TEST(ekImage, SwapRefusals)
{
    LogCapture log;
    for (const int format : {41, 46, 50, 9, 12, 28, 40, 0}) {
        ekImage image = patternImage(format, 3, 3, 1, 1, 1);
        const std::vector<unsigned char> before = blockOf(image);
        EXPECT_FALSE(image.swap(0, 1)) << "code " << format;
        EXPECT_EQ(blockOf(image), before);
    }
    // An unsupported format is refused silently; a channel out of range, below, is logged.
    EXPECT_TRUE(log.texts().empty());

    ekImage rgb = patternImage(3, 3, 3, 1, 1, 1);
    EXPECT_FALSE(rgb.swap(0, 3));
    EXPECT_FALSE(rgb.swap(-1, 1));
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{
                               L"Error --> ekImage::swap(): expected channels from 0 to 2, got 0 and 3",
                               L"Error --> ekImage::swap(): expected channels from 0 to 2, got -1 and 1",
                           }));
    ekImage empty;
    empty.loadFromMemory(nullptr, 4, 8, 8, 1, 1, false);
    // With no pixels there is nothing to exchange, and that counts as success.
    EXPECT_TRUE(empty.swap(0, 2));
    // A code that needs more bytes than the block holds is never read past the block.
    ekImage relabelled = patternImage(1, 4, 4, 1, 1, 1);
    relabelled.setFormat(4);
    // The block has 16 bytes while the new code needs 64.
    EXPECT_FALSE(relabelled.swap(0, 1));
}

TEST(ekImage, ResizeTakesTheNearestPixel)
{
    struct Case {
        int format, width, height, newWidth, newHeight;
    };
    const Case cases[] = {
        {4, 5, 3, 7, 5}, {4, 9, 7, 4, 3},  {3, 7, 2, 3, 9},
        {8, 5, 5, 2, 2}, {23, 3, 5, 5, 3}, {18, 7, 3, 5, 1},
    };
    for (const Case& c : cases) {
        // Two levels go in so that the check below can show that just the base level comes out.
        ekImage image = patternImage(c.format, c.width, c.height, 1, 2, 1, 3);
        const std::vector<unsigned char> before = blockOf(image);
        ASSERT_TRUE(image.resize(c.newWidth, c.newHeight));
        EXPECT_EQ(image.getWidth(), c.newWidth);
        EXPECT_EQ(image.getHeight(), c.newHeight);
        EXPECT_EQ(image.getMipMapCount(), 1);
        // One level divided by its pixel count gives the bytes per pixel, which spares a size
        // column in the table.
        const int pixelBytes = image.getMipMappedSize(0, 1) / (c.newWidth * c.newHeight);
        const std::vector<unsigned char> after = blockOf(image);
        // For 5 to 7 the step is about 0.714, so target column 6 maps to 4.28 and reads source
        // column 4.
        const float stepX = static_cast<float>(c.width) / static_cast<float>(c.newWidth);
        const float stepY = static_cast<float>(c.height) / static_cast<float>(c.newHeight);
        for (int y = 0; y < c.newHeight; ++y) {
            for (int x = 0; x < c.newWidth; ++x) {
                // Truncation picks the source pixel. The type stays float because a tiny rounding
                // difference could select the neighbour.
                const int sx = static_cast<int>(static_cast<float>(x) * stepX);
                const int sy = static_cast<int>(static_cast<float>(y) * stepY);
                ASSERT_LT(sx, c.width);
                ASSERT_LT(sy, c.height);
                for (int b = 0; b < pixelBytes; ++b) {
                    // The old block also holds level 1, but level 0 comes first, so indexing by
                    // the old width stays inside the base level.
                    ASSERT_EQ(after[static_cast<std::size_t>((y * c.newWidth + x) * pixelBytes + b)],
                              before[static_cast<std::size_t>((sy * c.width + sx) * pixelBytes + b)])
                        << "code " << c.format << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(ekImage, ResizeRefusals)
{
    struct Case {
        int format, width, height, depth, arraySize, newWidth, newHeight;
    };
    const Case cases[] = {
        {4, 8, 1, 1, 1, 4, 4},                          // one pixel high
        {4, 8, 8, 2, 1, 4, 4},                          // 3-D
        {4, 8, 8, 0, 1, 4, 4},                          // cube
        {4, 8, 8, 1, 2, 4, 4},                          // two slices
        {41, 8, 8, 1, 1, 4, 4},                         // above 40
        {46, 8, 8, 1, 1, 4, 4}, {13, 8, 8, 1, 1, 4, 4}, // reserved
        {33, 8, 8, 1, 1, 4, 4}, {4, 8, 8, 1, 1, 0, 4},  // empty target size
        {4, 8, 8, 1, 1, 4, -1},
    };
    for (const Case& c : cases) {
        ekImage image = patternImage(c.format, c.width, c.height, c.depth, 1, c.arraySize);
        const std::vector<unsigned char> before = blockOf(image);
        EXPECT_FALSE(image.resize(c.newWidth, c.newHeight)) << "code " << c.format;
        EXPECT_EQ(blockOf(image), before);
        EXPECT_EQ(image.getWidth(), c.width);
    }
    // Created after the loop, so refusals from the table cannot satisfy the message check.
    LogCapture log;
    ekImage empty;
    empty.loadFromMemory(nullptr, 4, 8, 8, 1, 1, false);
    // Unlike swap(), resize() fails on an image without pixels.
    EXPECT_FALSE(empty.resize(4, 4));
    EXPECT_TRUE(log.contains(L"Error --> ekImage::resize(): expected an image with level 0, got no pixels"));
}

} // namespace
