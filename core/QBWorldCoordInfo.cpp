/*
 * Converts points, boxes and directions between the world, global and geo-global frames, using one
 * transform T, its cached inverse and the geo reference g. World to geo-global is T p, while world
 * to global is T (p - g). The conversions between global and geo-global are composed by way of
 * world. With T the identity and g = (100, 0, 0), the world point (105, 0, 0) is (105, 0, 0) in
 * geo-global and (5, 0, 0) in global coordinates.
 */
#include <tessaline/core/QBWorldCoordInfo.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using V3 = QBVector3T<double>;
using V3f = QBVector3T<float>;

// The box moved by offset; QBBox::translate leaves an empty box empty.
QBBox translated(QBBox box, const V3& offset)
{
    box.translate(offset);
    return box;
}

} // namespace

void QBWorldCoordInfo::setGeoReference(const V3& geoReference)
{
    m_geoReference = geoReference;
}

void QBWorldCoordInfo::setToGlobalFromWorld(const QBTransform& toGlobalFromWorld)
{
    m_toGlobalFromWorld = toGlobalFromWorld;
    // The inverse is cached and must change together with the transform; otherwise a round trip
    // would no longer return to its starting point.
    m_invToGlobalFromWorld = toGlobalFromWorld.getInverse();
}

V3 QBWorldCoordInfo::worldToGeoGlobal(const V3& p) const
{
    return m_toGlobalFromWorld * p;
}

V3f QBWorldCoordInfo::worldToGeoGlobal(const V3f& p) const
{
    // Computed in double and narrowed only at the end, so that rounding to float happens once, on
    // the result.
    return V3f(worldToGeoGlobal(V3(p)));
}

QBBox QBWorldCoordInfo::worldToGeoGlobal(const QBBox& b) const
{
    return b.getTransformed(m_toGlobalFromWorld);
}

V3 QBWorldCoordInfo::geoGlobalToWorld(const V3& p) const
{
    return m_invToGlobalFromWorld * p;
}

V3f QBWorldCoordInfo::geoGlobalToWorld(const V3f& p) const
{
    return V3f(geoGlobalToWorld(V3(p)));
}

QBBox QBWorldCoordInfo::geoGlobalToWorld(const QBBox& b) const
{
    return b.getTransformed(m_invToGlobalFromWorld);
}

V3 QBWorldCoordInfo::worldToGlobal(const V3& p) const
{
    // The geo reference is subtracted before the transform, as it is given in world coordinates.
    return m_toGlobalFromWorld * (p - m_geoReference);
}

V3f QBWorldCoordInfo::worldToGlobal(const V3f& p) const
{
    return V3f(worldToGlobal(V3(p)));
}

QBBox QBWorldCoordInfo::worldToGlobal(const QBBox& b) const
{
    return translated(b, -m_geoReference).getTransformed(m_toGlobalFromWorld);
}

V3 QBWorldCoordInfo::globalToWorld(const V3& p) const
{
    // Undoes worldToGlobal in reverse order: first the inverse transform, then the geo reference
    // is added back.
    return m_invToGlobalFromWorld * p + m_geoReference;
}

V3f QBWorldCoordInfo::globalToWorld(const V3f& p) const
{
    return V3f(globalToWorld(V3(p)));
}

QBBox QBWorldCoordInfo::globalToWorld(const QBBox& b) const
{
    return translated(b.getTransformed(m_invToGlobalFromWorld), m_geoReference);
}

V3 QBWorldCoordInfo::globalToGeoGlobal(const V3& p) const
{
    // Works out to T (T^-1 p + g) = p + L g, with L the linear part of T: a constant shift.
    return worldToGeoGlobal(globalToWorld(p));
}

QBBox QBWorldCoordInfo::globalToGeoGlobal(const QBBox& b) const
{
    return worldToGeoGlobal(globalToWorld(b));
}

V3 QBWorldCoordInfo::geoGlobalToGlobal(const V3& p) const
{
    return worldToGlobal(geoGlobalToWorld(p));
}

QBBox QBWorldCoordInfo::geoGlobalToGlobal(const QBBox& b) const
{
    return worldToGlobal(geoGlobalToWorld(b));
}

// worldToGlobal(d) - worldToGlobal(0) = T (d - g) - T (-g) = L d, with L the linear part of T: the
// translation of T and the geo reference cancel.
V3 QBWorldCoordInfo::worldDirection2GlobalDirection(const V3& d) const
{
    return (worldToGlobal(d) - worldToGlobal(V3())).normalized();
}

// globalToWorld(d) - globalToWorld(0) = (T^-1 d + g) - (T^-1 0 + g) = L^-1 d likewise.
V3 QBWorldCoordInfo::globalDirection2worldDirection(const V3& d) const
{
    return (globalToWorld(d) - globalToWorld(V3())).normalized();
}

} // namespace Marvane::Tessaline::SDK::Engine
