#pragma once

// An OpenGL texture filled from a raw pixel file: width x height pixels of four bytes (R, G, B,
// A), row after row, no header; the file's first row becomes texture row 0 (t = 0). The size is
// not in the file: the owner gives it (512 x 256 for the mirror-ball panoramas). The texture is
// made on the first initTexture whose file exists and made again by updateTexture. OpenGL thread
// only; destroyed while the context is current.

#include <tessaline/Export.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KTexture {
public:
    // No texture yet.
    KTexture(int width, int height, const std::wstring& path);
    // Deletes the texture.
    virtual ~KTexture();
    // A copy would delete the texture a second time.
    KTexture(const KTexture&) = delete;
    KTexture& operator=(const KTexture&) = delete;

    // Makes the texture (GL_RGBA8, level 0) from the file, with the four OpenGL parameter values
    // (GL_TEXTURE_MIN_FILTER, MAG_FILTER, WRAP_S, WRAP_T). Nothing when the file does not exist or
    // a texture exists already. A size below 1 x 1, beyond the context's largest texture, or whose
    // bytes exceed 2^31 - 1, is refused with a log line. A file shorter than the image gives zeros
    // after its end; read errors are not reported.
    void initTexture(int minFilter, int magFilter, int wrapS, int wrapT);
    // Deletes the texture (the name becomes 0) and makes it again from the file.
    void updateTexture(int minFilter, int magFilter, int wrapS, int wrapT);
    // Replaces the path; the texture is not reloaded.
    void setTextureFilePath(const std::wstring& path);
    std::wstring* getTextureFilePath();

    // The texture name; 0 while there is none.
    unsigned int getTexture() const { return m_texture; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }

private:
    unsigned int m_texture = 0;
    int m_width = 0;
    int m_height = 0;
    std::wstring m_path;
};

} // namespace Marvane::Tessaline::SDK::Engine
