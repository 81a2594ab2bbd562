#pragma once

#include <text/Gdi.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

namespace Gdi::detail {

struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceCloser>;

// The installed face chosen for a logical font. When the family has no bold or italic face,
// fontconfig answers its regular one; the caller compares the face with the request.
struct MatchedFace {
    std::string file;
    int index = 0;
};

// The process's FreeType library and fontconfig configuration, started on first use. Neither is
// thread-safe: every call happens under the object table's lock.
class FontLibrary {
public:
    FontLibrary() = default;
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The closest installed face for the family, weight and slant of the logical font; an
    // unknown or empty family resolves through fontconfig's substitutions to the default
    // sans-serif face. False when fontconfig cannot start or matches nothing.
    bool match(const LOGFONTW& font, MatchedFace& matched);
    // Opens the matched face with its Unicode character map selected; null on failure.
    FacePtr open(const MatchedFace& matched);
    // Releases the fontconfig configuration; the next match loads it again. Called at exit:
    // fontconfig keeps some of a configuration's memory where a leak checker cannot see it, so a
    // configuration left alive at exit is reported as leaked.
    void releaseMatcher();

private:
    bool start();

    FT_Library freetype_ = nullptr;
    FcConfig* fontconfig_ = nullptr;
};

} // namespace Gdi::detail
