#pragma once

// Lines through the fixed-function pipeline, drawn at once from client memory with whatever
// matrices are current. The line width stays as the drawer set it; the vertex-array state is
// left as it was found. OpenGL thread only.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KLine {
public:
    KLine();
    virtual ~KLine();

    // One segment points[0] .. points[1] in one colour.
    void drawLine(const QBVector3T<float>* const points, QBVector4T<float> color, float width);
    // A strip through `count` points, one colour per point.
    void drawLines(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count, float width);
};

} // namespace Marvane::Tessaline::SDK::Engine
