#pragma once

// Stippled lines through the fixed-function pipeline (glLineStipple with the low 16 bits of the
// pattern), drawn at once from client memory with whatever matrices are current. Line stipple is
// switched off again afterwards; the line width stays as the drawer set it. OpenGL thread only.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KStippleLine {
public:
    KStippleLine();
    virtual ~KStippleLine();

    // One segment points[0] .. points[1], one colour per point.
    void drawStippleLine(const QBVector3T<float>* const points, const QBVector4T<float>* const colors,
                         int factor, int pattern, int width);
};

} // namespace Marvane::Tessaline::SDK::Engine
