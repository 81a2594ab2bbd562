// The OpenGL texture: targets, flags and levels by image shape, uploads and read-backs, format
// refusals, re-filling, empty textures and the texture units of binds. Texture storage is read
// back with plain GL calls, independently of the class.

#include "render/ImageTestSupport.h"
#include "render/RendererTestSupport.h"
#include "render/TextureTestSupport.h"
#include "render/gl/GL.h"
#include "support/LogCapture.h"
#include <tessaline/render/ekImage.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

// Textures made through load() are unmanaged: the renderer does not register them, and the
// returned pointer deletes them at the end of the test body, before the fixture is torn down.
// Tests of managed textures call createTexture() directly.
class ekHardwareTextureOGLTest : public RendererGLTest {
protected:
    // A sampler whose four applied values all differ from GL's defaults.
    static ekSamplerState distinctSampler()
    {
        ekSamplerState sampler;
        sampler.minFilter = GL_LINEAR;
        sampler.magFilter = GL_NEAREST;
        sampler.wrapS = GL_REPEAT;
        sampler.wrapT = GL_CLAMP_TO_EDGE;
        // 77 is not a GL wrap mode. The shape test expects it back from getSampler() and also
        // expects no GL error, so this value has to be stored without being applied to the
        // texture.
        sampler.wrapR = 77;
        return sampler;
    }

    std::unique_ptr<ekHardwareTextureOGL> load(ekImage& image,
                                               const ekSamplerState& sampler = nearestClampSampler())
    {
        // A null result from createTexture() passes through the cast as null, so callers assert on
        // the pointer before they use it.
        return std::unique_ptr<ekHardwareTextureOGL>(
            dynamic_cast<ekHardwareTextureOGL*>(m_renderer->createTexture(&image, sampler, false)));
    }
};

GLint texParameter(GLenum target, GLuint id, GLenum name)
{
    // The push saves the texture bindings and the active unit, so a query in the middle of a test
    // does not disturb the binding that the test is checking.
    glPushAttrib(GL_TEXTURE_BIT);
    glBindTexture(target, id);
    // A rejected query leaves the value alone, and -1 matches none of the expected filter or wrap
    // modes, so the comparison fails instead of reading an undefined value.
    GLint value = -1;
    glGetTexParameteriv(target, name, &value);
    glPopAttrib();
    return value;
}

// One level (or one cube face of it) as 8-bit RGBA.
std::vector<unsigned char> readLevelRGBA8(GLenum target, GLuint id, GLenum face, int level, std::size_t bytes)
{
    // The filler shows up if GL writes nothing, where zeros could pass for real texels. The size
    // has to cover the whole level or face, width x height x depth x 4, because GL writes that
    // much without knowing the length of the buffer.
    std::vector<unsigned char> out(bytes, 0xAB);
    glPushAttrib(GL_TEXTURE_BIT);
    // Pixel store settings are client state, which glPushAttrib() does not save, so they need a
    // push of their own.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Binding takes the target of the whole texture, while the read below takes an image target.
    // The two differ for a cube, where the second names one of the six faces.
    glBindTexture(target, id);
    glGetTexImage(face, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glPopClientAttrib();
    glPopAttrib();
    return out;
}

// The result is a copy, so it can serve as a "before" picture when the image or its block changes
// later.
std::vector<unsigned char> bytesAt(const unsigned char* first, std::size_t count)
{
    return std::vector<unsigned char>(first, first + count);
}

// The first four numbers describe the image and the last two fields are what the texture must
// report. A depth of 0 asks for a cube, and a mip count of 0 for an image without pixels.
struct ShapeCase {
    const char* label;
    int width;
    int height;
    int depth;
    int mipCount;
    GLenum target;
    std::uint32_t flags;
};

TEST_F(ekHardwareTextureOGLTest, TargetFlagsAndEveryLevelFollowTheImageShape)
{
    const std::uint32_t noLevels = ekHardwareTexture::kFlagNoImageLevels;
    const std::uint32_t cube = ekHardwareTexture::kFlagCubeMap;
    const std::uint32_t volume = ekHardwareTexture::kFlag3D;
    // Heights 1 and 2 sit on either side of the step from a 1-D to a 2-D texture. The last row
    // shows that the flags combine: a cube without levels carries both bits.
    const ShapeCase cases[] = {
        {"one row", 8, 1, 1, 1, GL_TEXTURE_1D, 0},
        {"two rows", 8, 2, 1, 1, GL_TEXTURE_2D, 0},
        {"mip chain", 8, 4, 1, 4, GL_TEXTURE_2D, 0},
        {"cube with two levels", 4, 4, 0, 2, GL_TEXTURE_CUBE_MAP, cube},
        {"volume with two levels", 4, 4, 4, 2, GL_TEXTURE_3D, volume},
        {"no levels", 8, 4, 1, 0, GL_TEXTURE_2D, noLevels},
        {"cube without levels", 4, 4, 0, 0, GL_TEXTURE_CUBE_MAP, cube | noLevels},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.label);
        ekImage image = patternImage(4, c.width, c.height, c.depth, c.mipCount, 1, 7);
        image.setName(L"Shape");
        const std::unique_ptr<ekHardwareTextureOGL> texture = load(image, distinctSampler());
        ASSERT_NE(texture, nullptr);
        EXPECT_NO_GL_ERROR();

        EXPECT_EQ(texture->getTextureDimensionsGL(), c.target);
        EXPECT_EQ(texture->getTextureFlags(), c.flags);
        EXPECT_TRUE(texture->isInitialized());
        EXPECT_EQ(texture->getTextureName(), L"Shape");
        EXPECT_EQ(texture->getTextureFormat(), 4);
        EXPECT_EQ(texture->getTextureWidth(), c.width);
        EXPECT_EQ(texture->getTextureHeight(), c.height);
        // The cube rows have depth 0 in the table, but the texture reports 1.
        EXPECT_EQ(texture->getTextureDepth(), std::max(1, c.depth));
        // This stays false even for the image with four levels, so it must not be used to find out
        // whether a texture has more than one level.
        EXPECT_FALSE(texture->getTextureMipmaps());
        EXPECT_EQ(texture->getSampler().wrapR, 77u);

        const GLuint id = texture->getTextureId();
        ASSERT_NE(id, 0u);
        EXPECT_EQ(texParameter(c.target, id, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(texParameter(c.target, id, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
        EXPECT_EQ(texParameter(c.target, id, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(texParameter(c.target, id, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

        const bool isCube = c.target == GL_TEXTURE_CUBE_MAP;
        const int faces = isCube ? 6 : 1;
        // Level 0 is visited even when the mip count is 0, so that the missing storage is checked
        // as well. For the 8 x 4 chain the loop runs over levels 0 to 3.
        for (int level = 0; level < std::max(1, c.mipCount); ++level) {
            for (int face = 0; face < faces; ++face) {
                SCOPED_TRACE("level " + std::to_string(level) + " face " + std::to_string(face));
                // The six face enums are consecutive in GL, so adding 0 to 5 to the first one
                // reaches each face.
                const GLenum image2D = isCube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : c.target;
                const GLint width = levelParameter(c.target, id, image2D, level, GL_TEXTURE_WIDTH);
                if (c.mipCount == 0) {
                    // Nothing was uploaded: the level has no storage.
                    EXPECT_EQ(width, 0);
                    continue;
                }
                EXPECT_EQ(width, image.getWidth(level));
                EXPECT_EQ(levelParameter(c.target, id, image2D, level, GL_TEXTURE_HEIGHT),
                          image.getHeight(level));
                if (c.target == GL_TEXTURE_3D) {
                    EXPECT_EQ(levelParameter(c.target, id, image2D, level, GL_TEXTURE_DEPTH),
                              image.getDepth(level));
                }
                // The texels are the image's: each face starts a sixth of the level further on.
                const std::size_t faceBytes =
                    static_cast<std::size_t>(image.getMipMappedSize(level, 1) / faces);
                // In the 4 x 4 cube, a face of level 0 takes 4 * 4 * 4 = 64 bytes out of 384, so
                // face 2 is compared with the bytes from 128 on. Other shapes have a single "face"
                // that spans the level, 256 bytes for level 0 of the volume.
                EXPECT_EQ(readLevelRGBA8(c.target, id, image2D, level, faceBytes),
                          bytesAt(image.getPixels(level) + face * faceBytes, faceBytes));
            }
        }
    }
    EXPECT_EQ(m_renderer->textureSize(), 0);
}

// The expected bytes are in the layout of the read code, which may differ from the upload code.
// The tolerance is the largest difference allowed for a single byte.
struct RoundTripCase {
    const char* label;
    int uploadCode;
    int width;
    int height;
    std::vector<unsigned char> uploaded;
    int readCode;
    std::vector<unsigned char> expected;
    int tolerance;
};

// Each four bytes of an RGB image followed by an opaque alpha.
std::vector<unsigned char> withOpaqueAlpha(const std::vector<unsigned char>& rgb)
{
    std::vector<unsigned char> rgba;
    // Testing i + 2 keeps the three reads inside the vector and also works for an empty one, where
    // size() - 2 would wrap around. The 45 bytes of the 5 x 3 image become 15 pixels, or 60 bytes.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    }
    return rgba;
}

// One 8-byte half-float pixel repeated four times gives the 32 bytes of a 2 x 2 image.
std::vector<unsigned char> repeated(const std::vector<unsigned char>& unit, int times)
{
    std::vector<unsigned char> out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

TEST_F(ekHardwareTextureOGLTest, UploadAndReadBackRoundTripWhateverPixelStoreStateTheCallerLeft)
{
    // A row of five RGB pixels is 15 bytes, which is no multiple of 2, 4 or 8. An upload that
    // assumed padded rows would therefore shift the second and third rows.
    const std::vector<unsigned char> rgb5x3 = patternBytes(5 * 3 * 3, 11);
    const std::vector<unsigned char> rgba3x2 = patternBytes(3 * 2 * 4, 12);
    const std::vector<unsigned char> rgba16 = patternBytes(3 * 2 * 8, 13);
    // Red in bits 22-31, green 12-21, blue 2-11, alpha 0-1: (1023, 0, 1023, 3) and (0, 1023, 0, 0).
    const std::vector<std::uint32_t> packed = {0xFFC00FFFu, 0x003FF000u, 0x003FF000u, 0xFFC00FFFu};
    // Binary16 1.0, 0.5, 0.25 and 1.0.
    const std::vector<std::uint16_t> halves = {0x3C00, 0x3800, 0x3400, 0x3C00};
    // The packed channels are all 0 or 1023, which convert exactly to 0 and 255, so no tolerance
    // is needed. Half-float 0.5 becomes 127.5 on the byte scale and may end up as 127 or 128,
    // hence the tolerance of 1 in the last row.
    const RoundTripCase cases[] = {
        {"8-bit RGBA", 4, 3, 2, rgba3x2, 4, rgba3x2, 0},
        {"odd-width 8-bit RGB read as RGBA", 3, 5, 3, rgb5x3, 4, withOpaqueAlpha(rgb5x3), 0},
        {"16-bit RGBA", 8, 3, 2, rgba16, 8, rgba16, 0},
        {"packed 10-10-10-2", 46, 2, 2, bytesOf(packed), 4,
         std::vector<unsigned char>{255, 0, 255, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 255, 255}, 0},
        {"half-float RGBA", 20, 2, 2, repeated(bytesOf(halves), 4), 4, repeated({255, 128, 64, 255}, 4), 1},
    };

    // State a caller may have left: with it, untightened transfers would read and write rows of
    // the wrong length.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    // With these three settings, the second row of the 3-wide RGBA image would be read from byte
    // 52 instead of byte 12: 11 pixels are 44 bytes, rounded up to 48 by the alignment of 8, plus
    // one skipped pixel of 4 bytes.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 11);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 13);
    glPixelStorei(GL_PACK_SKIP_ROWS, 1);

    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        ekImage source = imageWithBytes(c.uploadCode, c.width, c.height, 1, 1, c.uploaded);
        // This checks the table itself: a byte list that does not fill the image exactly would
        // make the comparison below meaningless.
        ASSERT_EQ(static_cast<std::size_t>(source.getMipMappedSize(0, 1)), c.uploaded.size());
        const std::unique_ptr<ekHardwareTextureOGL> texture = load(source);
        ASSERT_NE(texture, nullptr);

        // An image with no pixels gets them, in its own format, at the texture's size.
        ekImage target;
        target.setFormat(c.readCode);
        ASSERT_TRUE(texture->getImageData(target));
        EXPECT_NO_GL_ERROR();
        EXPECT_EQ(target.getFormat(), c.readCode);
        EXPECT_EQ(target.getWidth(), c.width);
        EXPECT_EQ(target.getHeight(), c.height);
        EXPECT_EQ(target.getDepth(), 1);
        EXPECT_EQ(target.getMipMapCount(), 1);
        EXPECT_EQ(target.getArraySize(), 1);
        ASSERT_NE(target.getPixels(0), nullptr);
        ASSERT_EQ(static_cast<std::size_t>(target.getMipMappedSize(0, 1)), c.expected.size());
        const std::vector<unsigned char> read = bytesAt(target.getPixels(0), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_LE(std::abs(int(read[i]) - int(c.expected[i])), c.tolerance) << "byte " << i;
        }
    }

    // The caller's values must still be in force after five uploads and five read-backs. Putting
    // GL's defaults back after a transfer would fail here just as leaving tight settings behind
    // would.
    EXPECT_EQ(integerState(GL_UNPACK_ALIGNMENT), 8);
    EXPECT_EQ(integerState(GL_UNPACK_ROW_LENGTH), 11);
    EXPECT_EQ(integerState(GL_UNPACK_SKIP_PIXELS), 1);
    EXPECT_EQ(integerState(GL_PACK_ALIGNMENT), 8);
    EXPECT_EQ(integerState(GL_PACK_ROW_LENGTH), 13);
    EXPECT_EQ(integerState(GL_PACK_SKIP_ROWS), 1);
}

TEST_F(ekHardwareTextureOGLTest, GetImageDataSizesTheImageAndReadsOnlyFourChannelCodes)
{
    const std::vector<unsigned char> pattern = patternBytes(256 * 128 * 4, 21);
    ekImage source = imageWithBytes(4, 256, 128, 1, 1, pattern);
    const std::unique_ptr<ekHardwareTextureOGL> texture = load(source);
    ASSERT_NE(texture, nullptr);

    ekImage rgba;
    rgba.setFormat(4);
    ASSERT_TRUE(texture->getImageData(rgba));
    // 256 * 128 * 4 = 131072 is more than 16 bits can hold, so a size cut to 16 bits would show
    // here.
    ASSERT_EQ(rgba.getMipMappedSize(0, 1), 131072);
    EXPECT_EQ(bytesAt(rgba.getPixels(0), pattern.size()), pattern);

    // A code-3 image of another size with extra data: resized, its extra data released, nothing
    // read (its bytes stay zero), and still true.
    ekImage rgb = patternImage(3, 4, 4, 1, 1, 1, 22);
    // The array is handed over to the image: the test keeps no pointer to it and does not delete
    // it.
    rgb.setExtraData(new unsigned char[3]{1, 2, 3}, 3);
    ASSERT_TRUE(texture->getImageData(rgb));
    EXPECT_EQ(rgb.getFormat(), 3);
    EXPECT_EQ(rgb.getWidth(), 256);
    EXPECT_EQ(rgb.getHeight(), 128);
    EXPECT_EQ(rgb.getMipMapCount(), 1);
    EXPECT_EQ(rgb.getExtraData(), nullptr);
    ASSERT_NE(rgb.getPixels(0), nullptr);
    const std::vector<unsigned char> rgbBytes = bytesAt(rgb.getPixels(0), 256 * 128 * 3);
    EXPECT_TRUE(std::all_of(rgbBytes.begin(), rgbBytes.end(), [](unsigned char b) { return b == 0; }));

    // A matching image keeps its block and is overwritten in place.
    ekImage same = patternImage(4, 256, 128, 1, 1, 1, 23);
    // The address is kept to show that the read reuses the block. An equal size and format must
    // not lead to a new allocation, which would leave such a pointer dangling.
    const unsigned char* block = same.getPixels();
    ASSERT_TRUE(texture->getImageData(same));
    EXPECT_EQ(same.getPixels(), block);
    EXPECT_EQ(bytesAt(same.getPixels(0), pattern.size()), pattern);

    // Only 2-D colour textures with storage are read.
    ekImage row = patternImage(4, 8, 1, 1, 1, 1, 24);
    const std::unique_ptr<ekHardwareTextureOGL> oneD = load(row);
    ekImage depthSource = patternImage(47, 4, 4, 1, 1, 1, 25);
    const std::unique_ptr<ekHardwareTextureOGL> depth = load(depthSource);
    ASSERT_NE(oneD, nullptr);
    ASSERT_NE(depth, nullptr);
    for (ekHardwareTextureOGL* refused : {oneD.get(), depth.get()}) {
        ekImage untouched = patternImage(4, 2, 2, 1, 1, 1, 26);
        const std::vector<unsigned char> before = bytesAt(untouched.getPixels(), 16);
        // The refusal has to come before the image is touched. Its size differs from both
        // textures, so resizing first and refusing afterwards would change the width of 2 or the
        // 16 bytes.
        EXPECT_FALSE(refused->getImageData(untouched));
        EXPECT_EQ(untouched.getWidth(), 2);
        EXPECT_EQ(bytesAt(untouched.getPixels(), 16), before);
    }
    texture->clear();
    // This image was filled from the same texture above, so the refusal can only come from the
    // cleared texture.
    EXPECT_FALSE(texture->getImageData(rgba));
    // Reads take a texture unit while they work. A count of 0 shows that the successful and the
    // refused ones alike left none in use.
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
}

TEST_F(ekHardwareTextureOGLTest, CreateTextureUploadsEveryMappedCodeAndRefusesTheOthersWithoutAGLError)
{
    // The ranges hold 8 + 8 + 6 = 22 codes. The loop below runs from 0 to 50, so it also tries the
    // codes just outside each range, and 29 of its 51 codes must be refused.
    const auto mapped = [](int code) {
        return (code >= 1 && code <= 8) || (code >= 17 && code <= 24) || (code >= 44 && code <= 49);
    };
    int registered = 0;
    for (int code = 0; code <= 50; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        ekImage image;
        unsigned char* pixels = image.create(code, 2, 2, 1, 1, 1);
        // create() may give no pixels for a code. Such an image is still passed to
        // createTexture(), which has to refuse it with the same message.
        if (pixels != nullptr) {
            std::fill(pixels, pixels + image.getMipMappedSize(0, 1), 0);
        }
        // Each code gets a name of its own, so that the lookup by name further down can only find
        // the texture of this round.
        image.setName(L"Code " + std::to_wstring(code));

        // A new capture in each round keeps the messages apart, so the comparison proves exactly
        // one message for a refused code and none for an accepted one.
        LogCapture log;
        ekHardwareTexture* texture = m_renderer->createTexture(&image, nearestClampSampler(), true);
        EXPECT_NO_GL_ERROR();
        if (!mapped(code)) {
            EXPECT_EQ(texture, nullptr);
            EXPECT_EQ(log.texts(),
                      (std::vector<std::wstring>{
                          L"Error --> ekHardwareTextureOGL::loadTextureFromMemory(): expected a pixel-format "
                          L"code with an OpenGL mapping, got " +
                          std::to_wstring(code)}));
            EXPECT_EQ(m_renderer->textureSize(), registered);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        ++registered;
        EXPECT_TRUE(log.texts().empty());
        EXPECT_TRUE(texture->isManaged());
        EXPECT_EQ(m_renderer->textureSize(), registered);
        EXPECT_EQ(m_renderer->getTexture(L"Code " + std::to_wstring(code)), texture);
        // A width of 2 at level 0 shows that GL really allocated storage for this format, beyond
        // the object having been registered.
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, texture->getTextureId(), GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH),
                  2);
    }

    LogCapture log;
    EXPECT_EQ(m_renderer->createTexture(nullptr, nearestClampSampler(), true), nullptr);
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> ekHardwareRendererOGL::createTexture(): expected an image, got null"}));

    // Unmanaged textures are the caller's.
    ekImage image = patternImage(4, 2, 2, 1, 1, 1, 31);
    // The smart pointer owns this texture because it was created unmanaged. The managed ones above
    // stay raw pointers and must not be deleted here.
    std::unique_ptr<ekHardwareTexture> own(m_renderer->createTexture(&image, nearestClampSampler(), false));
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->isManaged());
    EXPECT_EQ(m_renderer->textureSize(), registered);
}

TEST_F(ekHardwareTextureOGLTest, UpdateTextureRefusesMismatchedImagesAndRefillsMatchingOnes)
{
    ekImage original = patternImage(4, 4, 4, 1, 1, 1, 41);
    const std::vector<unsigned char> originalBytes = bytesAt(original.getPixels(0), 64);
    const std::unique_ptr<ekHardwareTextureOGL> texture = load(original);
    ASSERT_NE(texture, nullptr);
    const GLuint id = texture->getTextureId();

    struct Refused {
        const char* label;
        ekImage image;
    };
    // Each image differs from the original in one property, so every refusal is tied to a single
    // check. The cube has depth 0 where the original has 1, and would pass a test of format, width
    // and height alone.
    Refused refused[] = {
        {"another format", patternImage(3, 4, 4, 1, 1, 1, 42)},
        {"another width", patternImage(4, 8, 4, 1, 1, 1, 43)},
        {"another height", patternImage(4, 4, 2, 1, 1, 1, 44)},
        {"another depth", patternImage(4, 4, 4, 2, 1, 1, 45)},
        {"a cube of the same width and height", patternImage(4, 4, 4, 0, 1, 1, 46)},
    };
    for (Refused& r : refused) {
        SCOPED_TRACE(r.label);
        EXPECT_FALSE(texture->updateTexture(r.image));
        EXPECT_NO_GL_ERROR();
        // Reading the texels after each refusal shows that nothing was uploaded before the
        // mismatch was noticed.
        EXPECT_EQ(readTexture2D<unsigned char>(id, GL_RGBA, GL_UNSIGNED_BYTE, 64), originalBytes);
    }

    ekImage replacement = patternImage(4, 4, 4, 1, 1, 1, 47);
    const std::uint32_t flags = texture->getTextureFlags();
    ASSERT_TRUE(texture->updateTexture(replacement));
    EXPECT_NO_GL_ERROR();
    // The same id means that the storage was refilled in place, so code that holds the id keeps a
    // valid texture.
    EXPECT_EQ(texture->getTextureId(), id);
    EXPECT_EQ(texture->getTextureFlags(), flags);
    EXPECT_EQ(readTexture2D<unsigned char>(id, GL_RGBA, GL_UNSIGNED_BYTE, 64),
              bytesAt(replacement.getPixels(0), 64));

    // A texture made without levels takes only images without levels.
    ekImage levelless;
    levelless.create(4, 4, 4, 1, 0, 1);
    const std::unique_ptr<ekHardwareTextureOGL> empty = load(levelless);
    ASSERT_NE(empty, nullptr);
    // Format and size agree here and only the level count differs, 1 against 0. The matching image
    // on the next line is accepted although it has nothing to upload.
    EXPECT_FALSE(empty->updateTexture(replacement));
    EXPECT_TRUE(empty->updateTexture(levelless));

    // A cleared texture takes nothing.
    texture->clear();
    // The same image was accepted before clear(), so only the missing storage can be the reason
    // for this refusal.
    EXPECT_FALSE(texture->updateTexture(replacement));
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareTextureOGLTest, NestedBindsTakeSuccessiveUnitsAndUnbindsGiveThemBack)
{
    ekImage square = patternImage(4, 4, 4, 1, 1, 1, 51);
    // Height 1 makes this a 1-D texture. With different targets, the two binds can be told apart
    // by the binding queries below.
    ekImage row = patternImage(4, 4, 1, 1, 1, 1, 52);
    const std::unique_ptr<ekHardwareTextureOGL> outer = load(square);
    const std::unique_ptr<ekHardwareTextureOGL> inner = load(row);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // This changes the active unit and does not put it back, so the checks of GL_ACTIVE_TEXTURE
    // have to come before its first use. Later unbinds start from whatever unit it left active,
    // and must select their own.
    const auto boundAt = [](int unit, GLenum binding) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        return static_cast<GLuint>(integerState(binding));
    };

    outer->bindTexture();
    EXPECT_EQ(outer->getTextureUnit(), 0);
    EXPECT_EQ(integerState(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    inner->bindTexture();
    EXPECT_EQ(inner->getTextureUnit(), 1);
    EXPECT_EQ(integerState(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    // The renderer's number is the count of units in use and also the next free one: 0 and 1 are
    // taken, so it is 2.
    EXPECT_EQ(m_renderer->getTextureUnit(), 2);
    EXPECT_EQ(boundAt(0, GL_TEXTURE_BINDING_2D), outer->getTextureId());
    EXPECT_EQ(boundAt(1, GL_TEXTURE_BINDING_1D), inner->getTextureId());

    // A read-back while bound takes a unit of its own and leaves the open bind as it was.
    ekImage readBack;
    readBack.setFormat(4);
    ASSERT_TRUE(outer->getImageData(readBack));
    EXPECT_EQ(outer->getTextureUnit(), 0);
    EXPECT_EQ(m_renderer->getTextureUnit(), 2);
    EXPECT_EQ(boundAt(0, GL_TEXTURE_BINDING_2D), outer->getTextureId());

    // Binds are undone in reverse order, the innermost first. Unit 0 is active at this point, so
    // clearing unit 1 requires the unbind to switch to it.
    inner->unbindTexture();
    // An unbound texture reports unit 0, which is also a valid unit, so this number alone does not
    // tell whether a texture is bound.
    EXPECT_EQ(inner->getTextureUnit(), 0);
    EXPECT_EQ(m_renderer->getTextureUnit(), 1);
    EXPECT_EQ(boundAt(1, GL_TEXTURE_BINDING_1D), 0u);
    EXPECT_EQ(boundAt(0, GL_TEXTURE_BINDING_2D), outer->getTextureId());
    outer->unbindTexture();
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
    EXPECT_EQ(boundAt(0, GL_TEXTURE_BINDING_2D), 0u);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareTextureOGLTest, ABindRefusedAtTheUnitLimitBindsNothingAndItsUnbindGivesNothingBack)
{
    ekImage image = patternImage(4, 4, 4, 1, 1, 1, 61);
    const std::unique_ptr<ekHardwareTextureOGL> last = load(image);
    const std::unique_ptr<ekHardwareTextureOGL> refused = load(image);
    ASSERT_NE(last, nullptr);
    ASSERT_NE(refused, nullptr);
    const int limit = m_renderer->getTextureUnitLimit();
    // Raising the counter by hand leaves exactly one free unit. With a limit of 8 it would stop at
    // 7, the next bind would take unit 7, and the one after that would be refused.
    while (m_renderer->getTextureUnit() < limit - 1) {
        ASSERT_TRUE(m_renderer->incrementActiveTextureUnit());
    }

    last->bindTexture();
    EXPECT_EQ(last->getTextureUnit(), limit - 1);
    LogCapture log;
    refused->bindTexture();
    EXPECT_EQ(m_renderer->getTextureUnit(), limit);
    EXPECT_EQ(log.count(L"Error --> ekHardwareRenderer::incrementActiveTextureUnit(): expected a free "
                        L"texture unit below " +
                        std::to_wstring(limit) + L", got " + std::to_wstring(limit)),
              1u);
    // Nothing was bound, so no invalid unit reached GL.
    EXPECT_NO_GL_ERROR();
    ekImage readBack;
    readBack.setFormat(4);
    // A read-back needs a unit of its own, so it fails as well when none is free, and the counter
    // stays at the limit.
    EXPECT_FALSE(refused->getImageData(readBack));
    EXPECT_EQ(m_renderer->getTextureUnit(), limit);

    // This texture never got a unit. If its unbind lowered the counter, the unit that the other
    // texture still holds would be handed out a second time.
    refused->unbindTexture();
    EXPECT_EQ(refused->getTextureUnit(), 0);
    EXPECT_EQ(m_renderer->getTextureUnit(), limit);
    last->unbindTexture();
    EXPECT_EQ(m_renderer->getTextureUnit(), limit - 1);
    EXPECT_NO_GL_ERROR();
    // The units taken by hand have no texture to give them back, so the test returns them itself.
    while (m_renderer->getTextureUnit() > 0) {
        ASSERT_TRUE(m_renderer->decrementActiveTextureUnit());
    }
}

TEST_F(ekHardwareTextureOGLTest, EmptyTexturesClearAndReloadKeepTheCallersBindingAndLeakNoName)
{
    GLuint outside = 0;
    glGenTextures(1, &outside);
    glBindTexture(GL_TEXTURE_2D, outside);

    ekHardwareTextureOGL texture(m_renderer.get(), L"Empty");
    ASSERT_TRUE(texture.createEmptyTexture(5, 3, distinctSampler()));
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_TEXTURE_BINDING_2D)), outside);
    EXPECT_EQ(texture.getTextureName(), L"Empty");
    EXPECT_EQ(texture.getTextureWidth(), 5);
    EXPECT_EQ(texture.getTextureHeight(), 3);
    EXPECT_EQ(texture.getTextureDepth(), 1);
    EXPECT_EQ(texture.getTextureFormat(), 4);
    EXPECT_EQ(texture.getTextureFlags(), ekHardwareTexture::kFlagNoImageLevels);
    EXPECT_EQ(texture.getTextureDimensionsGL(), static_cast<std::uint32_t>(GL_TEXTURE_2D));
    EXPECT_TRUE(texture.isInitialized());
    const GLuint first = texture.getTextureId();
    // An empty texture carries the "no image levels" flag and yet has storage, 5 texels wide here.
    // A texture loaded from an image without levels has the same flag but a width of 0, so the
    // flag does not tell the two apart.
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, first, GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 5);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, first, GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    EXPECT_EQ(texParameter(GL_TEXTURE_2D, first, GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    {
        LogCapture log;
        // Sizes are checked before the old texture is given up: after both refusals the object
        // still holds its first GL name.
        EXPECT_FALSE(texture.createEmptyTexture(0, 3, distinctSampler()));
        EXPECT_FALSE(texture.createEmptyTexture(5, -1, distinctSampler()));
        EXPECT_EQ(log.texts(),
                  (std::vector<std::wstring>{L"Error --> ekHardwareTextureOGL::createEmptyTexture(): "
                                             L"expected a size of at least 1 x 1, got 0 x 3",
                                             L"Error --> ekHardwareTextureOGL::createEmptyTexture(): "
                                             L"expected a size of at least 1 x 1, got 5 x "
                                             L"-1"}));
        EXPECT_EQ(texture.getTextureId(), first);
    }

    // Loading again replaces the GL texture and deletes the old one; the outside binding stays.
    ekImage image = patternImage(4, 4, 2, 1, 1, 1, 71);
    image.setName(L"Loaded");
    ASSERT_TRUE(texture.loadTextureFromMemory(image, nearestClampSampler()));
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_TEXTURE_BINDING_2D)), outside);
    // The old name must be gone, and the new texture must not have received the same number, or
    // this query would still find a texture.
    EXPECT_EQ(glIsTexture(first), GL_FALSE);
    EXPECT_EQ(texture.getTextureName(), L"Loaded");
    EXPECT_EQ(texture.getTextureFlags(), 0u);
    const GLuint second = texture.getTextureId();
    EXPECT_NE(second, 0u);

    texture.clear();
    EXPECT_EQ(texture.getTextureId(), 0u);
    EXPECT_FALSE(texture.isInitialized());
    EXPECT_EQ(glIsTexture(second), GL_FALSE);
    // Clearing twice is allowed: the second call finds no GL name and must raise no GL error,
    // which the check at the end of the test covers.
    texture.clear();

    // This one lives on the heap so that the test decides when the destructor runs. Its id is
    // saved first, because the object cannot be asked after the delete.
    auto* destroyed = new ekHardwareTextureOGL(m_renderer.get(), L"Destroyed");
    ASSERT_TRUE(destroyed->createEmptyTexture(2, 2, nearestClampSampler()));
    const GLuint third = destroyed->getTextureId();
    delete destroyed;
    EXPECT_EQ(glIsTexture(third), GL_FALSE);

    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &outside);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
