/*
 * Turns a wide-character name into a PROJ coordinate system and sorts such systems into
 * geographic, projected or neither. Names are trimmed and converted to UTF-8 before PROJ parses
 * them, and each failure, running out of memory in the conversion included, comes back as null.
 */
#include "ProjCoordinateSystem.h"

#include <common/TextCodec.h>

#include <new>
#include <string_view>

namespace spatialref {

namespace {

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// The result is a view into the caller's text, so that text must outlive it. A wholly blank name
// becomes empty, which createCoordinateSystem refuses.
std::wstring_view trimmed(std::wstring_view text)
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

PJ* createCoordinateSystem(PJ_CONTEXT* ctx, const std::wstring& name)
{
    const std::wstring_view text = trimmed(name);
    if (ctx == nullptr || text.empty() || text.find(L'\0') != std::wstring_view::npos) {
        return nullptr;
    }
    std::string utf8;
    try {
        utf8 = TextCodec::utf8FromWide(text);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    PJ* object = proj_create(ctx, utf8.c_str());
    if (object != nullptr && !proj_is_crs(object)) {
        proj_destroy(object);
        object = nullptr;
    }
    return object;
}

// Wrapped systems are unwrapped by recursion: a compound of a projected system and a height system
// recurses into part 0 and sets isProjected. Other kinds, such as geocentric ones, leave both
// flags false.
void classifyCoordinateSystem(PJ_CONTEXT* ctx, const PJ* crs, bool& isGeographic, bool& isProjected)
{
    isGeographic = false;
    isProjected = false;
    if (crs == nullptr) {
        return;
    }
    switch (proj_get_type(crs)) {
    case PJ_TYPE_GEOGRAPHIC_2D_CRS:
    case PJ_TYPE_GEOGRAPHIC_3D_CRS:
        isGeographic = true;
        return;
    case PJ_TYPE_PROJECTED_CRS:
        isProjected = true;
        return;
    case PJ_TYPE_COMPOUND_CRS: {
        // PROJ hands back a new object that must be destroyed here; if it is null, the recursive
        // call leaves both flags false.
        PJ* horizontal = proj_crs_get_sub_crs(ctx, crs, 0);
        classifyCoordinateSystem(ctx, horizontal, isGeographic, isProjected);
        proj_destroy(horizontal);
        return;
    }
    case PJ_TYPE_BOUND_CRS: {
        PJ* base = proj_get_source_crs(ctx, crs);
        classifyCoordinateSystem(ctx, base, isGeographic, isProjected);
        proj_destroy(base);
        return;
    }
    default:
        return;
    }
}

} // namespace spatialref
