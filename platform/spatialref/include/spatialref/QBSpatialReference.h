#pragma once

// A transformation of positions from one coordinate system (the source) into another (the
// target). A lidar scan shown in a target coordinate system owns one: the scan's loaders
// re-project every loaded point through it, and the scan's bounds, its containers' boxes and their
// centres go through it too. Positions are in the engine's world frame; the callers take them
// there and back.
//
// Coordinate systems are named as PROJ accepts them: an authority code ("EPSG:32610"), WKT,
// PROJJSON or a PROJ string with "+type=crs". Positions are taken in the traditional GIS order
// whatever the system's own axis order: x easting or longitude, y northing or latitude (degrees),
// z height. Nothing here opens a network connection.
//
// Threads: transform and transformBounds may be called from several threads at once (the loader
// thread and the host's threads do), also while setCoordinateSystem replaces the set-up on another
// thread; each call then uses either the old or the new set-up, whole. The static checks may be
// called from any thread.

#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <common/QBString.h>
#include <common/QBUnitService.h>
#include <common/QBVector3T.h>

#include <memory>
#include <string>

class QBSpatialReference {
public:
    // The answer of the checks and of setCoordinateSystem on success (the engine's success code).
    static constexpr int kSuccess = 100;
    // The name is empty, is not one PROJ accepts, names something that is not a coordinate
    // system, or would make PROJ read a file that the name itself chooses (an init file, or a
    // grid or parameter file given by a path).
    static constexpr int kInvalidCoordinateSystem = 1000101;
    // Both names are valid, but PROJ knows no transformation between them (with the flag clear:
    // none but a ballpark one, see setCoordinateSystem).
    static constexpr int kNoTransformation = 1000102;
    // PROJ could not be started on this thread (no context: out of memory).
    static constexpr int kUnavailable = 1000103;

    // A new transformation with nothing set up yet; null when PROJ cannot be started.
    static std::unique_ptr<QBSpatialReference> create();

    // Whether `cs` names a coordinate system: kSuccess, kInvalidCoordinateSystem or kUnavailable.
    // On success isGeographic tells whether its horizontal part is geographic (longitude and
    // latitude) and isProjected whether it is projected; both are false otherwise.
    static int isValidCoordinateSystem(const std::wstring& cs, bool& isGeographic, bool& isProjected);
    static int isValidCoordinateSystem(const std::wstring& cs);

    // The unit tables of the common library's unit service.
    static double getUnitInMeters(UnitType unit);
    // identifier := the unit's short identifier ("m", "ftUS", ...; empty for an unknown unit).
    static void getUnitIdentifier(UnitType unit, QBString& identifier);

    virtual ~QBSpatialReference() = default;
    QBSpatialReference(const QBSpatialReference&) = delete;
    QBSpatialReference& operator=(const QBSpatialReference&) = delete;

    // Sets up the transformation from `source` into `target`. kSuccess; the failing name's code
    // from isValidCoordinateSystem; or kNoTransformation. Any code but kSuccess leaves the
    // previous set-up as it was. `allowBallpark`: when the two systems' datums have no known
    // relation, PROJ can still offer a ballpark transformation (it ignores the datum shift, so it
    // may be metres off); true accepts one, false refuses such a pair.
    virtual int setCoordinateSystem(const std::wstring& source, const std::wstring& target,
                                    bool allowBallpark) = 0;
    // Whether a transformation is set up: until then nothing may be transformed through it.
    virtual bool isValid() const = 0;
    // Moves the point from the source into the target system, in place. False, with the point
    // unchanged, when it cannot be transformed (no set-up, a coordinate that is not finite, a
    // point outside the domain of the transformation).
    virtual bool transform(QBVector3T<double>& point) const = 0;
    // The box around the transformed box: it holds the transform of every corner and of points
    // along every edge (a projection bends straight edges, so the corners alone can miss the
    // extremes). An empty box gives the empty box. False, with `transformed` unchanged, when a
    // point of the box cannot be transformed.
    virtual bool transformBounds(const QBBox& box, QBBox& transformed) const = 0;
    // Moves the plane from the source into the target system, in place: the plane through three
    // transformed points of it (its point nearest the origin and one unit along two directions in
    // it), its unit normal turned towards the transformed point one unit along the old normal. A
    // projection bends planes, so the result holds near those points. False, with the plane
    // unchanged, for a plane of zero normal, a point that cannot be transformed or transformed
    // points on one line. Built on transform, so every implementation has it.
    virtual bool transformPlane(QBPlane& plane) const;

protected:
    QBSpatialReference() = default;
};
