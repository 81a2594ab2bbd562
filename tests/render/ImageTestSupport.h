#pragma once

// Helpers for the image tests: deterministic pixel patterns and typed reads of pixel bytes.

#include <tessaline/render/ekImage.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessaline::test {

// Deterministic bytes that differ from pixel to pixel and channel to channel.
inline std::vector<unsigned char> patternBytes(std::size_t count, unsigned seed = 1)
{
    std::vector<unsigned char> bytes(count);
    std::uint32_t state = 2463534242u ^ seed;
    for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

// An image of the given shape whose whole block holds patternBytes.
inline Marvane::Tessaline::SDK::Engine::ekImage patternImage(int format, int width, int height, int depth,
                                                             int mipCount, int arraySize, unsigned seed = 1)
{
    Marvane::Tessaline::SDK::Engine::ekImage image;
    unsigned char* pixels = image.create(format, width, height, depth, mipCount, arraySize);
    const auto bytes =
        static_cast<std::size_t>(image.getMipMappedSize(0, mipCount)) * static_cast<std::size_t>(arraySize);
    const std::vector<unsigned char> pattern = patternBytes(bytes, seed);
    if (pixels != nullptr && bytes > 0) {
        std::memcpy(pixels, pattern.data(), bytes);
    }
    return image;
}

template <typename T>
T readAt(const unsigned char* bytes, std::size_t index)
{
    T value;
    std::memcpy(&value, bytes + index * sizeof(T), sizeof(T));
    return value;
}

template <typename T>
void writeAt(unsigned char* bytes, std::size_t index, T value)
{
    std::memcpy(bytes + index * sizeof(T), &value, sizeof(T));
}

// The whole block of an image (getMipMappedSize(0, mipCount) x arraySize bytes).
inline std::vector<unsigned char> blockOf(const Marvane::Tessaline::SDK::Engine::ekImage& image)
{
    const auto bytes = static_cast<std::size_t>(image.getMipMappedSize(0, image.getMipMapCount())) *
                       static_cast<std::size_t>(image.getArraySize());
    const unsigned char* pixels = image.getPixels();
    return pixels == nullptr ? std::vector<unsigned char>()
                             : std::vector<unsigned char>(pixels, pixels + bytes);
}

} // namespace tessaline::test
