#pragma once

// A transform kept with its inverse and the lengths of its three axes, so callers that need all
// three (a global transform and how much it scales) compute them once, when the transform is set.

#include <tessaline/Export.h>

#include <common/QBTransform.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API EngineGlobalTransformation {
public:
    // The identity, its inverse, and axis lengths (1, 1, 1).
    EngineGlobalTransformation() = default;
    EngineGlobalTransformation(const EngineGlobalTransformation&) = default;
    EngineGlobalTransformation& operator=(const EngineGlobalTransformation&) = default;
    ~EngineGlobalTransformation() = default;

    // Stores the transform, its inverse (the identity when the linear part is singular, as
    // QBTransform::getInverse answers) and the lengths of its side, up and view axes (rows 0, 1
    // and 2 of the linear part, see QBMatrix4x4T.h).
    void setImpMatrix(const QBTransform& transform);
    const QBTransform& getImpMatrix() const { return m_transform; }
    const QBTransform& getInvertMatrix() const { return m_inverse; }
    // sqrt(sx^2 + sy^2 + sz^2) / sqrt(3) of the three axis lengths: 1 without scaling, s for a
    // uniform scaling by s.
    double getScale() const;

private:
    QBTransform m_transform;
    QBTransform m_inverse;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    double m_scaleZ = 1.0;
};

} // namespace Marvane::Tessaline::SDK::Engine
