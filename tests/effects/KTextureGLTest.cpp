// Raw pixel files as textures on the headless context: the bytes and their row order, when a
// texture is made or made again, missing and short files, and refused sizes.

#include "render/gl/GL.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include <tessaline/effects/KTexture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using Marvane::Tessaline::SDK::Engine::KTexture;

// Writes small raw RGBA files, loads them through KTexture and compares the texels that GL returns
// with the bytes written. Constructing a KTexture only records the size and path; initTexture
// loads when there is no texture yet, and updateTexture drops the current one and loads again from
// the current path. A texture name of 0 means that nothing is loaded. Patterns made with different
// seeds tell which file contents a texture holds, and so whether a reload took place.
class KTextureGLTest : public GLTest {
protected:
    TempDir m_folder;
};

// width x height texels whose bytes all differ, `seed` telling images apart.
std::string rawImage(int width, int height, int seed)
{
    std::string bytes;
    for (int i = 0; i < width * height * 4; ++i) {
        // 7 and 251 share no factor, so values repeat only after 251 bytes; the largest image here
        // has 64. With seed 1 the bytes run 1, 8, 15 and so on, and byte 36 wraps to 253 % 251 =
        // 2. Seeds 1 and 9 differ at every position, so a mix of two images would show.
        bytes.push_back(static_cast<char>((i * 7 + seed) % 251));
    }
    return bytes;
}

// Turns each char into one wchar_t, which suits plain ASCII paths.
std::wstring widePath(const std::filesystem::path& path)
{
    // Kept in a variable because string() returns a new object, and both iterators below must come
    // from the same one.
    const std::string text = path.string();
    return std::wstring(text.begin(), text.end());
}

// Level 0 of the texture, rows from t = 0 up.
std::string texels(unsigned int texture, int width, int height)
{
    // glGetTexImage writes as many bytes as the texture really has, so width and height must match
    // it. A 5 x 3 texture needs 60 bytes.
    std::string bytes(static_cast<std::size_t>(width) * height * 4, '\0');
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

// Binds the texture to query it and leaves texture 0 bound, like texels().
GLint parameter(unsigned int texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

TEST_F(KTextureGLTest, TheFileReadsBackByteForByteWithItsFirstRowAtTZero)
{
    const std::string bytes = rawImage(5, 3, 1);
    KTexture texture(5, 3, widePath(m_folder.write("pano.llt", bytes)));
    // Construction alone makes no texture.
    EXPECT_EQ(texture.getTexture(), 0u);
    // The arguments are the minification filter, magnification filter, S wrap and T wrap. The two
    // filters differ and so do the two wraps, so a swap within either pair would fail below.
    texture.initTexture(GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_REPEAT);
    ASSERT_NE(texture.getTexture(), 0u);
    // glGetTexImage gives row 0 (t = 0) first: the file's first row.
    EXPECT_EQ(texels(texture.getTexture(), 5, 3), bytes);
    EXPECT_EQ(parameter(texture.getTexture(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(texture.getTexture(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(texture.getTexture(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(texture.getTexture(), GL_TEXTURE_WRAP_T), GL_REPEAT);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(KTextureGLTest, InitialisingTwiceKeepsTheTextureAndUpdatingMakesItAgain)
{
    const std::filesystem::path file = m_folder.write("pano.llt", rawImage(4, 2, 1));
    KTexture texture(4, 2, widePath(file));
    texture.initTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    const unsigned int first = texture.getTexture();
    ASSERT_NE(first, 0u);

    // Same name, so the file behind the texture's path changes while the texture is loaded.
    m_folder.write("pano.llt", rawImage(4, 2, 9));
    texture.initTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture.getTexture(), first);
    EXPECT_EQ(texels(texture.getTexture(), 4, 2), rawImage(4, 2, 1)) << "not read again";

    texture.updateTexture(GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT);
    // Only checked for non-zero, not for being different from the first: GL may hand out a deleted
    // name again.
    ASSERT_NE(texture.getTexture(), 0u);
    EXPECT_EQ(texels(texture.getTexture(), 4, 2), rawImage(4, 2, 9));
    EXPECT_EQ(parameter(texture.getTexture(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
}

TEST_F(KTextureGLTest, AMissingFileLeavesNoTextureAndAShortOneGivesZerosAfterItsEnd)
{
    // file() gives a path at which nothing has been written yet.
    KTexture texture(4, 4, widePath(m_folder.file("missing.llt")));
    texture.initTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture.getTexture(), 0u);

    // Made when the file appears: 10 of the 64 bytes.
    const std::string start = rawImage(4, 4, 3).substr(0, 10);
    m_folder.write("missing.llt", start);
    // The earlier failure is not remembered: with no texture present, initTexture tries the file
    // again.
    texture.initTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    ASSERT_NE(texture.getTexture(), 0u);
    // 10 + 54 = 64 = 4 x 4 x 4 bytes. The file ends in the middle of the third texel, whose last
    // two bytes are zero like the rest.
    EXPECT_EQ(texels(texture.getTexture(), 4, 4), start + std::string(54, '\0'));

    // A file removed later: the update drops the texture and makes none.
    std::filesystem::remove(m_folder.file("missing.llt"));
    texture.updateTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture.getTexture(), 0u);
}

TEST_F(KTextureGLTest, SizesThatCannotMakeATextureAreRefused)
{
    // The limit depends on the GL implementation, so the oversized cases and the expected message
    // are built from it.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The file exists and is readable, so a refusal can only be due to the size.
    const std::wstring path = widePath(m_folder.write("pano.llt", rawImage(2, 2, 1)));
    // Each case has one bad side and one good one, so width and height are tested separately, with
    // zero, negative and just over the limit. -2147483647 - 1 is the smallest int, spelt this way
    // because 2147483648 does not fit an int literal.
    const struct {
        int width;
        int height;
    } cases[] = {{0, 4}, {4, 0}, {-3, 2}, {2, -2147483647 - 1}, {largest + 1, 1}, {1, largest + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // A new capture for each case, started before the constructor: the single expected message
        // also shows that constructing with a bad size logs nothing.
        LogCapture log;
        KTexture texture(c.width, c.height, path);
        texture.initTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(texture.getTexture(), 0u);
        const std::wstring expected = L"Error --> KTexture::initTexture(): expected a size from 1 x 1 to " +
                                      std::to_wstring(largest) + L" x " + std::to_wstring(largest) +
                                      L" of at most 2147483647 bytes, got " + std::to_wstring(c.width) +
                                      L" x " + std::to_wstring(c.height);
        EXPECT_EQ(log.texts(), std::vector<std::wstring>{expected});
    }
}

TEST_F(KTextureGLTest, ThePathCanBeReplacedWithoutReloading)
{
    const std::wstring first = widePath(m_folder.write("a.llt", rawImage(2, 1, 1)));
    const std::wstring second = widePath(m_folder.write("b.llt", rawImage(2, 1, 5)));
    KTexture texture(2, 1, first);
    EXPECT_EQ(*texture.getTextureFilePath(), first);
    texture.initTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    // Changes only the stored path; the texture keeps the texels of the first file until
    // updateTexture reads the second.
    texture.setTextureFilePath(second);
    EXPECT_EQ(*texture.getTextureFilePath(), second);
    EXPECT_EQ(texels(texture.getTexture(), 2, 1), rawImage(2, 1, 1));
    texture.updateTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texels(texture.getTexture(), 2, 1), rawImage(2, 1, 5));
}

TEST_F(KTextureGLTest, DestroyingDeletesTheTexture)
{
    // Declared outside the block so that the name outlives the KTexture and can be queried after
    // its destructor.
    unsigned int name = 0;
    {
        KTexture texture(1, 1, widePath(m_folder.write("one.llt", rawImage(1, 1, 2))));
        texture.initTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
        name = texture.getTexture();
        // Shows that the name was a live texture, without which the check after the block would
        // prove nothing.
        ASSERT_EQ(glIsTexture(name), GL_TRUE);
    }
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

} // namespace
} // namespace tessaline::test
