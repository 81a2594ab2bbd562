#pragma once

// Debug geometry a host hands the point cloud project to keep beside the scans: boxes, quads,
// triangles and points in world coordinates with a colour. The project stores copies and returns
// them; it draws nothing of them.

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekDebugBounds {
public:
    QBBox bounds;
    QBVector4T<float> color;
};

class TESSALINE_ENGINE_API ekDebugQuad {
public:
    std::array<QBVector3T<double>, 4> corners;
    QBVector4T<float> color;
};

class TESSALINE_ENGINE_API ekDebugTriangle {
public:
    std::array<QBVector3T<double>, 3> corners;
    QBVector4T<float> color;
};

class TESSALINE_ENGINE_API ekDebugPoint {
public:
    QBVector3T<double> position;
    QBVector4T<float> color;
};

} // namespace Marvane::Tessaline::SDK::Engine
