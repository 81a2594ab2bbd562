/*
 * Finds the installed font file that best fits a logical font and loads it as a FreeType face. A
 * caller first has match ask fontconfig for a file and face index, then hands that answer to open.
 * Both run start beforehand, which creates whichever of the two library handles is missing, so no
 * separate set-up call is needed.
 */
#include "FontLibrary.h"

#include <common/TextCodec.h>

#include <string_view>

namespace Gdi::detail {

namespace {

struct PatternCloser {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternCloser>;

std::wstring_view faceNameOf(const LOGFONTW& font)
{
    // A name that fills the whole array has no terminator, so the scan also stops at LF_FACESIZE.
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(LF_FACESIZE) && font.lfFaceName[length] != 0) {
        ++length;
    }
    return {font.lfFaceName, length};
}

} // namespace

FontLibrary::~FontLibrary()
{
    releaseMatcher();
    if (freetype_ != nullptr) {
        // FreeType closes the faces still open in a library along with it, so a FacePtr must not
        // outlive this call; its closer would act on freed memory.
        FT_Done_FreeType(freetype_);
    }
}

void FontLibrary::releaseMatcher()
{
    if (fontconfig_ != nullptr) {
        FcConfigDestroy(fontconfig_);
        fontconfig_ = nullptr;
    }
}

bool FontLibrary::start()
{
    // The handles are tested separately, so after releaseMatcher only fontconfig loads again,
    // while open faces keep the FreeType library they belong to.
    if (freetype_ == nullptr && FT_Init_FreeType(&freetype_) != 0) {
        freetype_ = nullptr;
        return false;
    }
    if (fontconfig_ == nullptr) {
        fontconfig_ = FcInitLoadConfigAndFonts();
    }
    return fontconfig_ != nullptr;
}

bool FontLibrary::match(const LOGFONTW& font, MatchedFace& matched)
{
    if (!start()) {
        return false;
    }
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) {
        return false;
    }
    const std::string family = TextCodec::utf8FromWide(faceNameOf(font));
    if (!family.empty()) {
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    }
    const int weight = font.lfWeight == FW_DONTCARE ? FW_NORMAL : static_cast<int>(font.lfWeight);
    const bool italic = font.lfItalic != 0;
    FcPatternAddDouble(pattern.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Sizes are arbitrary, so prefer outlines to fixed-size bitmap faces.
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    // This and the default substitution must both run before FcFontMatch, which expects a
    // completed pattern.
    if (!FcConfigSubstitute(fontconfig_, pattern.get(), FcMatchPattern)) {
        return false;
    }
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    PatternPtr best(FcFontMatch(fontconfig_, pattern.get(), &result));
    if (!best) {
        return false;
    }
    FcChar8* file = nullptr;
    if (FcPatternGetString(best.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
        return false;
    }
    int index = 0;
    if (FcPatternGetInteger(best.get(), FC_INDEX, 0, &index) != FcResultMatch) {
        index = 0;
    }
    // The string belongs to the pattern in best, so it is copied before that pattern is destroyed
    // on return.
    matched.file = reinterpret_cast<const char*>(file);
    matched.index = index;
    return true;
}

FacePtr FontLibrary::open(const MatchedFace& matched)
{
    if (!start()) {
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(freetype_, matched.file.c_str(), matched.index, &face) != 0) {
        return nullptr;
    }
    FacePtr owned(face);
    // Faces without a Unicode map keep their default map; unmapped characters then show the
    // face's missing-glyph shape, as any character the face lacks does.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return owned;
}

} // namespace Gdi::detail
