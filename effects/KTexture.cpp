/*
 * Loads a headerless file of 8-bit RGBA pixels, whose size the caller supplies, into an OpenGL
 * texture. The constructor only stores the size and the path; initTexture reads the file and makes
 * the texture, while updateTexture drops the old texture first so that the file is read again. A
 * changed path therefore shows only after the next load.
 */
#include "effects/internal/TextureUpload.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KTexture.h>

#include <utility/Filesystem.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <new>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

KTexture::KTexture(int width, int height, const std::wstring& path) : m_width(width), m_height(height)
{
    // Assigned in the body so that a failed allocation is caught here and leaves an empty path.
    try {
        m_path = path;
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(L"Error --> KTexture::KTexture(): out of memory for the path", true);
    }
}

KTexture::~KTexture()
{
    if (m_texture != 0) {
        glDeleteTextures(1, &m_texture);
    }
}

void KTexture::initTexture(int minFilter, int magFilter, int wrapS, int wrapT)
{
    // An existing texture is kept, and a missing file leaves m_texture at 0 without a log line.
    if (m_texture != 0 || !Filesystem::exists(m_path)) {
        return;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The first factor is widened to 64 bits: 32768 x 32768 x 4 gives 4294967296, which the
    // INT_MAX test rejects, where int arithmetic would overflow.
    const std::int64_t byteCount = std::int64_t{m_width} * m_height * 4;
    if (m_width < 1 || m_height < 1 || m_width > largest || m_height > largest || byteCount > INT_MAX) {
        QBLog::getLogFile()->addMessage(
            QBStringUtils::format(L"Error --> KTexture::initTexture(): expected a size from 1 x 1 to %d x %d "
                                  L"of at most 2147483647 bytes, got %d x %d",
                                  largest, largest, m_width, m_height),
            true);
        return;
    }
    // Zero-filled, so that a short file leaves zeros after its end rather than whatever the
    // memory held.
    std::vector<unsigned char> pixels;
    try {
        pixels.assign(static_cast<std::size_t>(byteCount), 0);
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(L"Error --> KTexture::initTexture(): out of memory for the image",
                                        true);
        return;
    }
    {
        std::ifstream file(Filesystem::toNativePath(m_path), std::ios::binary);
        // Bytes beyond byteCount are ignored.
        file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(byteCount));
    }

    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
    {
        const DefaultUnpackScope unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The old texture goes before the file is looked at, so a failed reload leaves no texture at all.
void KTexture::updateTexture(int minFilter, int magFilter, int wrapS, int wrapT)
{
    if (m_texture != 0) {
        glDeleteTextures(1, &m_texture);
        m_texture = 0;
    }
    initTexture(minFilter, magFilter, wrapS, wrapT);
}

void KTexture::setTextureFilePath(const std::wstring& path)
{
    try {
        m_path = path;
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(
            L"Error --> KTexture::setTextureFilePath(): out of memory; the path is unchanged", true);
    }
}

// Points at the member itself, so a write through it changes the path of the next load.
std::wstring* KTexture::getTextureFilePath()
{
    return &m_path;
}

} // namespace Marvane::Tessaline::SDK::Engine
