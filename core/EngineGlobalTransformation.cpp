#include <tessaline/core/EngineGlobalTransformation.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

void EngineGlobalTransformation::setImpMatrix(const QBTransform& transform)
{
    m_transform = transform;
    m_inverse = transform.getInverse();
    m_scaleX = getSide(transform).length();
    m_scaleY = getUp(transform).length();
    m_scaleZ = getView(transform).length();
}

// The root mean square of the three axis lengths: for a uniform scaling by s each length is s,
// and sqrt(3 s^2) / sqrt(3) = s.
double EngineGlobalTransformation::getScale() const
{
    return std::sqrt(m_scaleX * m_scaleX + m_scaleY * m_scaleY + m_scaleZ * m_scaleZ) / std::sqrt(3.0);
}

} // namespace Marvane::Tessaline::SDK::Engine
