/*
 * Allocates a block of four-byte pixels and draws into it, either as solid rectangles or as a
 * colour laid on through a coverage image. Both drawing calls first clip their 64-bit edges to the
 * surface and return early if nothing is left. They then look up the first address of each row and
 * step along it four bytes at a time. Row order matters only in that lookup, so the drawing loops
 * count y from the top for both layouts.
 */
#include "PixelSurface.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Gdi::detail {

namespace {

constexpr std::size_t kBytesPerPixel = 4;

// The part of [begin, end) that lies in [0, limit).
struct Span {
    int begin;
    int end;
    bool empty() const { return begin >= end; }
};

// Clamping happens before the narrowing to int, so far-off edges cannot wrap. With limit 10, [-5,
// 3) becomes [0, 3) and [12, 20) becomes the empty [10, 10).
Span clip(std::int64_t begin, std::int64_t end, int limit)
{
    return {static_cast<int>(std::clamp<std::int64_t>(begin, 0, limit)),
            static_cast<int>(std::clamp<std::int64_t>(end, 0, limit))};
}

// Exact rounding of (a x (255 - c) + b x c) / 255 for 8-bit a, b and c.
std::uint8_t mix(std::uint8_t from, std::uint8_t to, unsigned coverage)
{
    // Adding 127, half the divisor rounded down, turns truncation into rounding: 10 towards 20 at
    // coverage 128 is 3957 / 255, giving 15.
    return static_cast<std::uint8_t>((from * (255u - coverage) + to * coverage + 127u) / 255u);
}

} // namespace

std::unique_ptr<PixelSurface> PixelSurface::create(LONG width, LONG height)
{
    const bool bottomUp = height > 0;
    const std::int64_t rows = bottomUp ? height : -static_cast<std::int64_t>(height);
    // At most kMaxBitmapSide squared words: 1 GiB, which fits size_t on every target we build.
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * kBytesPerPixel;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (!bytes) {
        return nullptr;
    }
    std::memset(bytes.get(), 0, size);
    // The constructor is private, so make_unique cannot reach it; a failed allocation here also
    // yields null.
    return std::unique_ptr<PixelSurface>(new (std::nothrow) PixelSurface(
        static_cast<int>(width), static_cast<int>(rows), bottomUp, std::move(bytes)));
}

PixelSurface::PixelSurface(int width, int height, bool bottomUp, std::unique_ptr<std::uint8_t[]> bytes)
    : width_(width), height_(height), bottomUp_(bottomUp), bytes_(std::move(bytes))
{
}

std::uint8_t* PixelSurface::pixel(int x, int y)
{
    // No bounds check here: callers pass clipped coordinates. In a bottom-up surface of height 4,
    // y = 0 is stored row 3.
    const int row = bottomUp_ ? height_ - 1 - y : y;
    return bytes_.get() +
           (static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + x) * kBytesPerPixel;
}

void PixelSurface::fill(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                        COLORREF colour)
{
    const Span columns = clip(left, right, width_);
    const Span rows = clip(top, bottom, height_);
    if (columns.empty() || rows.empty()) {
        return;
    }
    const std::uint8_t word[kBytesPerPixel] = {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
    for (int y = rows.begin; y < rows.end; ++y) {
        std::uint8_t* out = pixel(columns.begin, y);
        for (int x = columns.begin; x < columns.end; ++x, out += kBytesPerPixel) {
            std::memcpy(out, word, kBytesPerPixel);
        }
    }
}

void PixelSurface::blendCoverage(std::int64_t left, std::int64_t top, int columns, int rows,
                                 const std::uint8_t* coverage, std::ptrdiff_t pitch, int maxLevel,
                                 COLORREF colour)
{
    if (maxLevel <= 0 || coverage == nullptr) {
        return;
    }
    const Span xs = clip(left, left + columns, width_);
    const Span ys = clip(top, top + rows, height_);
    if (xs.empty() || ys.empty()) {
        return;
    }
    const std::uint8_t blue = GetBValue(colour);
    const std::uint8_t green = GetGValue(colour);
    const std::uint8_t red = GetRValue(colour);
    for (int y = ys.begin; y < ys.end; ++y) {
        // Skips the levels clipped off at the top and left: with left = -3, reading starts three
        // levels into the row.
        const std::uint8_t* source = coverage + (y - top) * pitch + (xs.begin - left);
        std::uint8_t* out = pixel(xs.begin, y);
        for (int x = xs.begin; x < xs.end; ++x, ++source, out += kBytesPerPixel) {
            // The cap keeps c within 255; a larger value would wrap the unsigned subtraction in
            // mix.
            const unsigned level = std::min<unsigned>(*source, static_cast<unsigned>(maxLevel));
            if (level == 0) {
                continue;
            }
            // Rescales to 0..255, rounding to nearest: level 1 of 4 gives (255 + 2) / 4 = 64.
            const unsigned c = maxLevel == 255 ? level : (level * 255u + maxLevel / 2u) / maxLevel;
            out[0] = mix(out[0], blue, c);
            out[1] = mix(out[1], green, c);
            out[2] = mix(out[2], red, c);
            out[3] = 0;
        }
    }
}

} // namespace Gdi::detail
