#pragma once

// The octree builder's point: what the rewrite hands the builder for each point it keeps, and
// what the builder sorts into a container's octree.

#include <tessaline/Export.h>

#include <cstdint>
#include <type_traits>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API BasicOctreeImportPoint {
public:
    // Position in scan coordinates (metres for a scan in metres).
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // Normal index, 14 bits used.
    std::uint16_t normalIndex = 0;
    std::uint16_t segmentId = 0;
    // Red, green, blue, alpha.
    std::uint8_t rgba[4] = {0, 0, 0, 0};
    // Alpha / 255.
    float intensity = 0.0f;
    std::uint8_t lidarClassification = 0;
    // Left zero by this system.
    std::uint8_t reserved[2] = {0, 0};
    // Primitive class, low 4 bits used.
    std::uint8_t primitiveClass = 0;

    bool operator==(const BasicOctreeImportPoint& other) const = default;
};

static_assert(std::is_trivially_copyable_v<BasicOctreeImportPoint>);

} // namespace Marvane::Tessaline::SDK::Engine
