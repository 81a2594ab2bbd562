/*
 * Converts runs of pixels from one format to another, with red, green, blue and alpha floats as
 * the common middle form. convert works in chunks: it reads the source channels, expands them to
 * RGBA, reduces them to the target's channels and encodes those, leaving out steps a format pair
 * does not need. A plain byte copy and a direct write into float targets bypass the middle form.
 * isSupported tells which pairs are valid; convert does not test this itself, and its per-layout
 * switches do nothing for a layout they don't list. The two shared-exponent encoders also work on
 * single colours.
 */
#include "render/internal/PixelConversion.h"

#include "render/internal/HalfCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Marvane::Tessaline::SDK::Engine::PixelConversion {

namespace {

// Pixels converted per pass: the four-float buffers stay small enough for the stack and the
// cache while each pass is long enough for the per-layout loops to vectorise.
constexpr std::size_t kChunkPixels = 1024;

// RGBE8 is absent because it has its own reader, readRgbe8, and its own rule in isSupported.
bool isReadable(const PixelFormatInfo& info)
{
    switch (info.layout) {
    case PixelLayout::UNorm8:
    case PixelLayout::UNorm16:
    case PixelLayout::Half:
        return true;
    case PixelLayout::Float32:
        return info.code <= 40; // code 50 is no conversion source
    default:
        return false;
    }
}

// Wider than the readable set: the packed 10-10-10-2 and RGB9E5 layouts can be written but not
// read here.
bool isWritable(const PixelFormatInfo& info)
{
    switch (info.layout) {
    case PixelLayout::UNorm8:
    case PixelLayout::UNorm16:
    case PixelLayout::Half:
    case PixelLayout::RGBE8:
    case PixelLayout::RGB9E5:
    case PixelLayout::Packed1010102:
        return true;
    case PixelLayout::Float32:
        return info.code <= 40; // code 50 is no conversion target
    default:
        return false;
    }
}

// Reads through memcpy, since pixel data may start at an address that is not aligned for T.
template <typename T>
T load(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
void store(unsigned char* at, T value)
{
    std::memcpy(at, &value, sizeof(T));
}

// Reads `count` pixels' channels as floats, flat (count x channels values).
void readChannels(const PixelFormatInfo& from, const unsigned char* src, std::size_t count, float* out)
{
    const std::size_t values = count * static_cast<std::size_t>(from.channels);
    switch (from.layout) {
    case PixelLayout::UNorm8:
        for (std::size_t i = 0; i < values; ++i) {
            // Dividing by the largest code maps 255 to exactly 1.0, the inverse of quantise with
            // the same scale.
            out[i] = static_cast<float>(src[i]) / 255.0f;
        }
        break;
    case PixelLayout::UNorm16:
        for (std::size_t i = 0; i < values; ++i) {
            out[i] = static_cast<float>(load<std::uint16_t>(src + 2 * i)) / 65535.0f;
        }
        break;
    case PixelLayout::Half:
        for (std::size_t i = 0; i < values; ++i) {
            out[i] = HalfCodec::toFloat(load<std::uint16_t>(src + 2 * i));
        }
        break;
    case PixelLayout::Float32:
        std::memcpy(out, src, values * sizeof(float));
        break;
    default:
        break;
    }
}

// Spreads flat channel values of `channels` per pixel into red, green, blue, alpha.
void expandToRgba(const float* in, int channels, std::size_t count, float* rgba)
{
    for (std::size_t p = 0; p < count; ++p) {
        const float* c = in + p * static_cast<std::size_t>(channels);
        float* o = rgba + 4 * p;
        switch (channels) {
        case 1:
            // One- and two-channel sources are grey, so the first channel goes to all three
            // colours. Formats without alpha become opaque.
            o[0] = o[1] = o[2] = c[0];
            o[3] = 1.0f;
            break;
        case 2:
            o[0] = o[1] = o[2] = c[0];
            o[3] = c[1];
            break;
        case 3:
            o[0] = c[0];
            o[1] = c[1];
            o[2] = c[2];
            o[3] = 1.0f;
            break;
        default:
            o[0] = c[0];
            o[1] = c[1];
            o[2] = c[2];
            o[3] = c[3];
            break;
        }
    }
}

// RGBE8 pixels (bytes R, G, B, E) as red, green, blue and alpha 1.
void readRgbe8(const unsigned char* src, std::size_t count, float* rgba)
{
    for (std::size_t p = 0; p < count; ++p) {
        const unsigned char* px = src + 4 * p;
        float* o = rgba + 4 * p;
        // An exponent byte of 0 marks black whatever the mantissa bytes hold; encodeRgbe8 writes
        // it for colours that are too dark.
        if (px[3] == 0) {
            o[0] = o[1] = o[2] = 0.0f;
        } else {
            // 136 is the exponent bias 128 plus 8, because the mantissa bytes count 256ths. Bytes
            // 128 with exponent 129 give 128 x 2^-7 = 1.0.
            const float scale = std::ldexp(1.0f, static_cast<int>(px[3]) - 136);
            o[0] = static_cast<float>(px[0]) * scale;
            o[1] = static_cast<float>(px[1]) * scale;
            o[2] = static_cast<float>(px[2]) * scale;
        }
        o[3] = 1.0f;
    }
}

// The target's channels from red, green, blue, alpha, flat. A luminance source already holds its
// grey in red; weighting it again would only add rounding.
void gatherChannels(const float* rgba, int channels, bool luminanceSource, std::size_t count, float* out)
{
    for (std::size_t p = 0; p < count; ++p) {
        const float* c = rgba + 4 * p;
        float* o = out + p * static_cast<std::size_t>(channels);
        if (channels <= 2) {
            // The weights add up to 1, so white stays white apart from float rounding.
            o[0] = luminanceSource ? c[0] : 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
            if (channels == 2) {
                o[1] = c[3];
            }
        } else {
            // A three-channel target simply drops alpha; colours are not multiplied by it.
            for (int k = 0; k < channels; ++k) {
                o[k] = c[k];
            }
        }
    }
}

// clamp(value, 0, 1) x scale + 0.5, truncated; NaN counts as 0 (it fails both comparisons).
std::uint32_t quantise(float value, float scale)
{
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // Adding 0.5 makes the truncation round to nearest: 0.5 at scale 255 gives 128. The clamp
    // keeps the result within the scale, as 1.0 gives 255.5 and thus 255, so callers can narrow or
    // shift it without overflow.
    return static_cast<std::uint32_t>(clamped * scale + 0.5f);
}

// Expects the flat channel order that gatherChannels produces. The shared-exponent cases step
// three floats per pixel and the packed case four, so the format's channel count must agree with
// that.
void writeChannels(const PixelFormatInfo& to, const float* in, std::size_t count, unsigned char* dst)
{
    const std::size_t values = count * static_cast<std::size_t>(to.channels);
    switch (to.layout) {
    case PixelLayout::UNorm8:
        for (std::size_t i = 0; i < values; ++i) {
            dst[i] = static_cast<unsigned char>(quantise(in[i], 255.0f));
        }
        break;
    case PixelLayout::UNorm16:
        for (std::size_t i = 0; i < values; ++i) {
            store(dst + 2 * i, static_cast<std::uint16_t>(quantise(in[i], 65535.0f)));
        }
        break;
    case PixelLayout::Half:
        for (std::size_t i = 0; i < values; ++i) {
            // Neither half nor float targets are clamped to 0..1. Magnitudes too large for a half
            // become infinity in the codec.
            store(dst + 2 * i, HalfCodec::fromFloat(in[i]));
        }
        break;
    case PixelLayout::Float32:
        std::memcpy(dst, in, values * sizeof(float));
        break;
    case PixelLayout::RGBE8:
        for (std::size_t p = 0; p < count; ++p) {
            const float* c = in + 3 * p;
            const std::uint32_t word = encodeRgbe8(c[0], c[1], c[2]);
            // Byte order R, G, B, E whatever the host's word order, as the decoder reads it.
            for (int b = 0; b < 4; ++b) {
                dst[4 * p + static_cast<std::size_t>(b)] = static_cast<unsigned char>(word >> (8 * b));
            }
        }
        break;
    case PixelLayout::RGB9E5:
        for (std::size_t p = 0; p < count; ++p) {
            const float* c = in + 3 * p;
            store(dst + 4 * p, encodeRgb9e5(c[0], c[1], c[2]));
        }
        break;
    case PixelLayout::Packed1010102:
        for (std::size_t p = 0; p < count; ++p) {
            const float* c = in + 4 * p;
            // Red takes the top ten bits, then green, then blue, with alpha in the lowest two.
            // Opaque red is 1023 << 22 | 3 = 0xFFC00003.
            const std::uint32_t word = quantise(c[0], 1023.0f) << 22 | quantise(c[1], 1023.0f) << 12 |
                                       quantise(c[2], 1023.0f) << 2 | quantise(c[3], 3.0f);
            store(dst + 4 * p, word);
        }
        break;
    default:
        break;
    }
}

void copyRgbAddAlpha(const unsigned char* src, unsigned char* dst, std::size_t count)
{
    for (std::size_t p = 0; p < count; ++p) {
        dst[4 * p] = src[3 * p];
        dst[4 * p + 1] = src[3 * p + 1];
        dst[4 * p + 2] = src[3 * p + 2];
        // 255 is the byte for alpha 1.0, which is what expandToRgba would supply on the general
        // path.
        dst[4 * p + 3] = 255;
    }
}

// A channel for the shared-exponent encoders: NaN and negatives to 0, at most `largest`.
float nonNegative(float value, float largest)
{
    // The comparison comes first because it is false for NaN, which therefore never reaches
    // std::min. Infinity is cut to the largest value.
    return value > 0.0f ? std::min(value, largest) : 0.0f;
}

} // namespace

bool isSupported(int from, int to)
{
    const PixelFormatInfo* source = findPixelFormat(from);
    const PixelFormatInfo* target = findPixelFormat(to);
    // Unknown codes are refused, and so is a format paired with itself, which needs no conversion.
    if (source == nullptr || target == nullptr || from == to) {
        return false;
    }
    // Must come before the general test, since isReadable rejects RGBE8 and would refuse these two
    // targets as well.
    if (source->layout == PixelLayout::RGBE8) {
        return to == 23 || to == 24;
    }
    return isReadable(*source) && isWritable(*target);
}

// Counts in pixels, not bytes, and expects both buffers to be tightly packed. A count of 0 writes
// nothing.
void convert(const PixelFormatInfo& from, const PixelFormatInfo& to, const unsigned char* src,
             unsigned char* dst, std::size_t count)
{
    if (from.code == 3 && to.code == 4) {
        copyRgbAddAlpha(src, dst, count);
        return;
    }
    const bool luminanceSource = from.channels <= 2;
    // Room for a full chunk at four floats per pixel, the widest case, which makes 16 KiB for each
    // buffer.
    float channels[kChunkPixels * 4];
    float rgba[kChunkPixels * 4];
    const auto fromBytes = static_cast<std::size_t>(from.bytesPerPixel);
    const auto toBytes = static_cast<std::size_t>(to.bytesPerPixel);
    for (std::size_t done = 0; done < count; done += kChunkPixels) {
        // The last chunk may be short: 2500 pixels run as 1024, 1024 and 452.
        const std::size_t n = std::min(kChunkPixels, count - done);
        const unsigned char* in = src + done * fromBytes;
        unsigned char* out = dst + done * toBytes;
        // The alignment test is needed because readChannels writes through a float pointer. An
        // unaligned target takes the longer way through rgba and is written with memcpy, with the
        // same result.
        if (from.channels == 4 && to.channels == 4 && to.layout == PixelLayout::Float32 &&
            reinterpret_cast<std::uintptr_t>(out) % alignof(float) == 0) {
            // Four channels into four floats: the channel values are the target's pixels.
            readChannels(from, in, n, reinterpret_cast<float*>(out));
            continue;
        }
        if (from.layout == PixelLayout::RGBE8) {
            readRgbe8(in, n, rgba);
        } else if (from.channels == 4) {
            readChannels(from, in, n, rgba);
        } else {
            readChannels(from, in, n, channels);
            expandToRgba(channels, from.channels, n, rgba);
        }
        if (to.channels == 4) {
            writeChannels(to, rgba, n, out);
        } else {
            // The channels buffer can be reused here, because any source values in it have already
            // been expanded into rgba.
            gatherChannels(rgba, to.channels, luminanceSource, n, channels);
            writeChannels(to, channels, n, out);
        }
    }
}

std::uint32_t encodeRgbe8(float r, float g, float b)
{
    // The largest RGBE8 value: mantissa 255 with exponent byte 255, 255 x 2^(255 - 136).
    const float largest = std::ldexp(255.0f, 119);
    r = nonNegative(r, largest);
    g = nonNegative(g, largest);
    b = nonNegative(b, largest);
    const float m = std::max({r, g, b});
    // Returns all zero bits, which readRgbe8 decodes as black. The limit also keeps the exponent
    // byte well above 0: at 1e-32, frexp gives e = -106 and the byte is 22.
    if (m < 1e-32f) {
        return 0;
    }
    int e = 0;
    // m equals f x 2^e with f from 0.5 to below 1, so the scale is 256 / 2^e. This puts the
    // largest channel at 128 or more and uses all eight mantissa bits.
    const float f = std::frexp(m, &e);
    const float scale = f * 256.0f / m;
    // c <= m keeps each product below 256 but for rounding; the cap keeps it in its byte.
    const auto mantissa = [scale](float c) {
        return std::min<std::uint32_t>(static_cast<std::uint32_t>(c * scale), 255u);
    };
    // For (1.0, 0.5, 0.25), f is 0.5, e is 1 and the scale is 128, giving mantissas 128, 64 and 32
    // with exponent byte 129.
    return mantissa(r) | mantissa(g) << 8 | mantissa(b) << 16 | static_cast<std::uint32_t>(e + 128) << 24;
}

std::uint32_t encodeRgb9e5(float r, float g, float b)
{
    const float largest = std::numeric_limits<float>::max();
    r = nonNegative(r, largest);
    g = nonNegative(g, largest);
    b = nonNegative(b, largest);
    const float m = std::max({r, g, b});
    // At 2^-16 frexp returns e = -15, which gives the lowest exponent field, 0. Anything smaller
    // would need a negative one.
    if (m < 0x1p-16f) {
        return 0;
    }
    // From 65536 on, e + 15 would reach 32 and overflow the five exponent bits. The exponent
    // therefore stays at 31 with its scale of 1/128, and only channels that are too large
    // saturate: 32768 still becomes 256 beside a 511.
    if (m >= 65536.0f) {
        const auto mantissa = [](float c) {
            return c >= 65536.0f ? 511u : static_cast<std::uint32_t>(c * 0.0078125f);
        };
        return mantissa(r) | mantissa(g) << 9 | mantissa(b) << 18 | 31u << 27;
    }
    int e = 0;
    const float f = std::frexp(m, &e);
    const float scale = f * 512.0f / m;
    const auto mantissa = [scale](float c) {
        return std::min<std::uint32_t>(static_cast<std::uint32_t>(c * scale), 511u);
    };
    // For (1.0, 0.5, 0), e is 1 and the scale is 256, giving mantissas 256, 128 and 0 with
    // exponent field 16. The cap of 511 in the lambda keeps each mantissa from spilling into the
    // next nine-bit field.
    return mantissa(r) | mantissa(g) << 9 | mantissa(b) << 18 | static_cast<std::uint32_t>(e + 15) << 27;
}

} // namespace Marvane::Tessaline::SDK::Engine::PixelConversion
