/*
 * Passes or fails a point by handing its stored normal, turned by the filter's transform and
 * scaled to unit length, to a callback. Without a callback each point passes.
 */
#include <tessaline/filters/NormalFilter.h>
#include <tessaline/scan/VoxelNodes.h>

#include <common/NormalUtils.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

NormalFilter::NormalFilter(NormalTest callback) : m_callback(callback)
{
}

IAttributeFilter::FilterResult NormalFilter::checkPoint(const VoxelLeafNode& point) const
{
    if (m_callback == nullptr) {
        return FILTER_PASS;
    }
    const QBVector3T<double> stored(NormalUtils::normalForIndex(static_cast<int>(point.getNormal())));
    // A direction: only the linear part of the transform acts on it.
    QBVector3T<double> turned = m_transform * stored - m_transform.getTranslation();
    const double length = turned.length();
    // A zero vector cannot be scaled to length 1, so the callback receives (0, 0, 0) and must cope
    // with it.
    turned = length > 0.0 ? turned * (1.0 / length) : QBVector3T<double>(0.0, 0.0, 0.0);
    return m_callback(turned.x, turned.y, turned.z) ? FILTER_PASS : FILTER_FAIL;
}

IAttributeFilter* NormalFilter::clone() const
{
    return new NormalFilter(*this);
}

void NormalFilter::free()
{
    delete this;
}

IAttributeFilter* NormalFilter::transformFilter(const QBTransform& transform) const
{
    auto* turned = new NormalFilter(m_callback);
    // In this product the new transform acts on the normal first and the existing one after it.
    turned->setTransform(m_transform * transform);
    return turned;
}

void NormalFilter::setTransform(const QBTransform& transform)
{
    m_transform = transform;
}

} // namespace Marvane::Tessaline::SDK::Engine
