#pragma once

// The 24-byte form in which files store a two-dimensional box: minimum x, y and maximum x, y as
// 32-bit floats, a flags word (bit 0: the box is empty) and a reserved word, all little-endian.

#include <cstddef>
#include <cstdint>
#include <type_traits>

class QBBox2D;

struct LegacyBox2f {
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
    std::uint32_t flags = 1;
    std::uint32_t reserved = 0;

    static constexpr std::uint32_t kEmptyFlag = 1;
    static constexpr std::size_t kSerializedSize = 24;

    // The box these values describe; the empty flag (or a minimum above the maximum) gives the
    // empty box.
    QBBox2D toQBBox2D() const;

    void serialize(unsigned char* out) const;
    static LegacyBox2f deserialize(const unsigned char* in);
};

static_assert(sizeof(LegacyBox2f) == LegacyBox2f::kSerializedSize && std::is_standard_layout_v<LegacyBox2f>);
