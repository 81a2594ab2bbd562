/*
 * Makes one mip level from the level above it by averaging blocks of up to 2 x 2 x 2 pixels.
 * downsample picks an element policy from the pixel layout, downsampleChannels turns the run-time
 * channel count into a template argument, and downsampleLevel runs the loops with both fixed at
 * compile time. The policy decides how a channel is read, in which type it is summed and how an
 * eighth of the sum is written back. No state is kept between calls, and both levels are tightly
 * packed, without row padding.
 */
#include "render/internal/BoxFilter.h"

#include "render/internal/HalfCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Marvane::Tessaline::SDK::Engine::BoxFilter {

namespace {

// Element policies: how one stored channel is loaded into the sum and how the sum of eight is
// stored back.
template <typename Stored>
struct IntegerElement {
    using Sum = std::uint32_t;
    // Integer sums do not depend on their order.
    static constexpr bool kExactSum = true;
    static constexpr std::size_t kBytes = sizeof(Stored);
    static Sum load(const unsigned char* at)
    {
        // Copied through memcpy because the byte pointer need not be aligned for Stored.
        Stored value;
        std::memcpy(&value, at, sizeof(Stored));
        return value;
    }
    static void store(unsigned char* at, Sum sum)
    {
        // Eight 16-bit values add up to at most 8 x 65535 = 524280, far inside the 32-bit sum. The
        // shift drops the remainder: seven 255s and one 254 give 2039, stored as 254.
        const auto value = static_cast<Stored>(sum >> 3);
        std::memcpy(at, &value, sizeof(Stored));
    }
};

struct FloatElement {
    using Sum = float;
    static constexpr bool kExactSum = false;
    static constexpr std::size_t kBytes = sizeof(float);
    static Sum load(const unsigned char* at)
    {
        float value;
        std::memcpy(&value, at, sizeof(float));
        return value;
    }
    static void store(unsigned char* at, Sum sum)
    {
        // 0.125 is a power of two, so the scaling adds no rounding of its own for results in the
        // normal range.
        const float value = sum * 0.125f;
        std::memcpy(at, &value, sizeof(float));
    }
};

// Sums in binary32, which holds each half exactly, and goes back to 16 bits only once, in store.
// Adding in half precision would round after each step.
struct HalfElement {
    using Sum = float;
    static constexpr bool kExactSum = false;
    static constexpr std::size_t kBytes = 2;
    static Sum load(const unsigned char* at)
    {
        std::uint16_t bits;
        std::memcpy(&bits, at, 2);
        return HalfCodec::toFloat(bits);
    }
    static void store(unsigned char* at, Sum sum)
    {
        const std::uint16_t bits = HalfCodec::fromFloat(sum * 0.125f);
        std::memcpy(at, &bits, 2);
    }
};

template <typename Element, int Channels>
void downsampleLevel(const unsigned char* source, int width, int height, int depth,
                     unsigned char* destination)
{
    constexpr std::size_t c = Channels;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Element offsets of the neighbours in x, y and z; 0 along a dimension of 1.
    const std::size_t xs = width >= 2 ? c : 0;
    const std::size_t ys = height >= 2 ? w * c : 0;
    const std::size_t zs = depth >= 2 ? w * h * c : 0;
    // For a 4 x 2 x 1 level with one channel, xs = 1, ys = 4 and zs = 0, so the offsets are 0, 1,
    // 4, 5, 0, 1, 4, 5. The order of the entries is part of the result for float sums, since
    // another order can round differently.
    const std::size_t offsets[8] = {0, xs, ys, xs + ys, zs, zs + xs, zs + ys, zs + ys + xs};
    // Adding 1 before halving keeps a dimension of 1 at 1, while 4 still becomes 2.
    const int outWidth = (width + 1) / 2;
    const int outHeight = (height + 1) / 2;
    const int outDepth = (depth + 1) / 2;

    unsigned char* out = destination;
    for (int z = 0; z < outDepth; ++z) {
        for (int y = 0; y < outHeight; ++y) {
            // The first source element of the destination row: source row 2y of source slice 2z.
            std::size_t first =
                (static_cast<std::size_t>(2 * z) * h + static_cast<std::size_t>(2 * y)) * w * c;
            // Advances two pixels per output pixel when the width is at least 2. With a width of
            // 1, xs is 0, but then the loop runs only once.
            for (int x = 0; x < outWidth; ++x, first += c + xs) {
                for (std::size_t k = 0; k < c; ++k) {
                    const unsigned char* at = source + (first + k) * Element::kBytes;
                    typename Element::Sum sum;
                    // A shortcut for flat images that halves the number of loads. It is limited to
                    // integer sums, where doubling the sum of four equals adding the same four
                    // twice; float sums could round differently that way.
                    if (Element::kExactSum && zs == 0) {
                        // Without a second slice the last four neighbours repeat the first four.
                        sum = Element::load(at);
                        for (int n = 1; n < 4; ++n) {
                            sum += Element::load(at + offsets[n] * Element::kBytes);
                        }
                        // Doubled because store always divides by eight: four values of 100 give
                        // 400, then 800, and 800 >> 3 is 100 again.
                        sum += sum;
                    } else {
                        // Summed in the neighbours' order, so float sums round the same every time.
                        sum = Element::load(at);
                        for (int n = 1; n < 8; ++n) {
                            sum += Element::load(at + offsets[n] * Element::kBytes);
                        }
                    }
                    Element::store(out, sum);
                    out += Element::kBytes;
                }
            }
        }
    }
}

// Having the channel count as a constant lets the compiler unroll the innermost loop. A count
// outside 1 to 4 writes nothing.
template <typename Element>
void downsampleChannels(int channels, const unsigned char* source, int width, int height, int depth,
                        unsigned char* destination)
{
    switch (channels) {
    case 1:
        downsampleLevel<Element, 1>(source, width, height, depth, destination);
        break;
    case 2:
        downsampleLevel<Element, 2>(source, width, height, depth, destination);
        break;
    case 3:
        downsampleLevel<Element, 3>(source, width, height, depth, destination);
        break;
    case 4:
        downsampleLevel<Element, 4>(source, width, height, depth, destination);
        break;
    default:
        break;
    }
}

} // namespace

// Meant to be asked before downsample, which goes by the layout alone and does not look at the
// code.
bool hasKernel(const PixelFormatInfo& info)
{
    switch (info.layout) {
    case PixelLayout::UNorm8:
    case PixelLayout::UNorm16:
    case PixelLayout::Half:
        return true;
    case PixelLayout::Float32:
        return info.code <= 40; // code 50 gets its levels but no kernel
    default:
        return false;
    }
}

void downsample(const PixelFormatInfo& info, const unsigned char* source, int width, int height, int depth,
                unsigned char* destination)
{
    switch (info.layout) {
    case PixelLayout::UNorm8:
        downsampleChannels<IntegerElement<std::uint8_t>>(info.channels, source, width, height, depth,
                                                         destination);
        break;
    case PixelLayout::UNorm16:
        downsampleChannels<IntegerElement<std::uint16_t>>(info.channels, source, width, height, depth,
                                                          destination);
        break;
    case PixelLayout::Half:
        downsampleChannels<HalfElement>(info.channels, source, width, height, depth, destination);
        break;
    case PixelLayout::Float32:
        downsampleChannels<FloatElement>(info.channels, source, width, height, depth, destination);
        break;
    // Other layouts leave the destination untouched, and no error is reported.
    default:
        break;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine::BoxFilter
