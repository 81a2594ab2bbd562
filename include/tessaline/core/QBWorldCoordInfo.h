#pragma once

// The engine's frames and the conversions between them. Scans, voxel containers, cameras and
// selection volumes live in the world frame. The host thinks in two others:
//
// - the global frame, reached from the world frame through the to-global-from-world transform T
//   after the geo reference g has been taken off: global = T (world - g);
// - the geo-global frame, reached through the same transform without taking g off:
//   geo-global = T world.
//
// The engine state owns one of these and answers its conversions under the same names;
// QBCoordConverter offers them again to callers that hold only the engine state. The conversions
// are private so that every caller goes through one of those two.
//
// Float overloads convert to double, apply the double formula and round once at the end, so a
// large coordinate loses no more than that one rounding. Boxes become the box around their eight
// converted corners; an empty box stays empty. Directions are normalised differences of two
// converted points, so g cancels and only the linear part of T (or of its inverse) turns them; a
// direction of length 0 gives (0, 0, 0).
//
// A plain value: copies copy g, T and the inverse. Nothing in the library sets g or T; the host
// sets both after it has chosen the project's coordinate system and keeps them consistent with
// the project's own (which place the scans).

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class QBCoordConverter;
class QBEngineState;

class TESSALINE_ENGINE_API QBWorldCoordInfo {
public:
    // g = (0, 0, 0), T and its inverse the identity.
    QBWorldCoordInfo() = default;
    QBWorldCoordInfo(const QBWorldCoordInfo&) = default;
    QBWorldCoordInfo& operator=(const QBWorldCoordInfo&) = default;
    ~QBWorldCoordInfo() = default;

    const QBVector3T<double>& getGeoReference() const { return m_geoReference; }
    // T, and its inverse as computed when T was set.
    const QBTransform& getToGlobalFromWorld() const { return m_toGlobalFromWorld; }
    const QBTransform& getInvToGlobalFromWorld() const { return m_invToGlobalFromWorld; }

    // g alone; T is left as it is.
    void setGeoReference(const QBVector3T<double>& geoReference);
    // T and its inverse (the identity when T's linear part is singular, as
    // QBTransform::getInverse answers); g is left as it is.
    void setToGlobalFromWorld(const QBTransform& toGlobalFromWorld);

private:
    friend class QBEngineState;
    friend class QBCoordConverter;

    // T p.
    QBVector3T<double> worldToGeoGlobal(const QBVector3T<double>& p) const;
    QBVector3T<float> worldToGeoGlobal(const QBVector3T<float>& p) const;
    QBBox worldToGeoGlobal(const QBBox& b) const;
    // T^-1 p.
    QBVector3T<double> geoGlobalToWorld(const QBVector3T<double>& p) const;
    QBVector3T<float> geoGlobalToWorld(const QBVector3T<float>& p) const;
    QBBox geoGlobalToWorld(const QBBox& b) const;
    // T (p - g).
    QBVector3T<double> worldToGlobal(const QBVector3T<double>& p) const;
    QBVector3T<float> worldToGlobal(const QBVector3T<float>& p) const;
    QBBox worldToGlobal(const QBBox& b) const;
    // T^-1 p + g.
    QBVector3T<double> globalToWorld(const QBVector3T<double>& p) const;
    QBVector3T<float> globalToWorld(const QBVector3T<float>& p) const;
    QBBox globalToWorld(const QBBox& b) const;
    // worldToGeoGlobal(globalToWorld(p)) = T (T^-1 p + g).
    QBVector3T<double> globalToGeoGlobal(const QBVector3T<double>& p) const;
    QBBox globalToGeoGlobal(const QBBox& b) const;
    // worldToGlobal(geoGlobalToWorld(p)) = T (T^-1 p - g).
    QBVector3T<double> geoGlobalToGlobal(const QBVector3T<double>& p) const;
    QBBox geoGlobalToGlobal(const QBBox& b) const;
    // worldToGlobal(d) - worldToGlobal(0), normalised.
    QBVector3T<double> worldDirection2GlobalDirection(const QBVector3T<double>& d) const;
    // globalToWorld(d) - globalToWorld(0), normalised.
    QBVector3T<double> globalDirection2worldDirection(const QBVector3T<double>& d) const;

    QBVector3T<double> m_geoReference;
    QBTransform m_toGlobalFromWorld;
    QBTransform m_invToGlobalFromWorld;
};

} // namespace Marvane::Tessaline::SDK::Engine
