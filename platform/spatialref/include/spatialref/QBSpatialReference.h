#pragma once

// A transformation of positions from one coordinate system (the source) into another (the
// target). A lidar scan shown in a target coordinate system owns one: the scan's loaders
// re-project every loaded point through it, and the scan's bounds, its containers' boxes and their
// centres go through it too. Positions are in the engine's world frame; the callers take them
// there and back.
//
// Threads: transform and transformBounds are called from the loader thread and the host's
// threads at the same time, so an implementation keeps whatever state a call needs to itself (or
// guards it). setCoordinateSystem runs on the host's thread while nothing transforms through the
// object.

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <string>

class QBSpatialReference {
public:
    // The answer of setCoordinateSystem on success (the engine's success code).
    static constexpr int kSuccess = 100;

    virtual ~QBSpatialReference() = default;
    QBSpatialReference(const QBSpatialReference&) = delete;
    QBSpatialReference& operator=(const QBSpatialReference&) = delete;

    // Sets up the transformation from `source` into `target`, both named as the library accepts
    // them. 100 on success; any other code leaves the previous set-up as it was. The flag's
    // meaning is the library's.
    virtual int setCoordinateSystem(const std::wstring& source, const std::wstring& target, bool flag) = 0;
    // Whether a transformation is set up: until then nothing may be transformed through it.
    virtual bool isValid() const = 0;
    // Moves the point from the source into the target system, in place. False, with the point
    // unchanged, when it cannot be transformed.
    virtual bool transform(QBVector3T<double>& point) const = 0;
    // The box around the transformed box. False, with `transformed` unchanged, when the box cannot
    // be transformed.
    virtual bool transformBounds(const QBBox& box, QBBox& transformed) const = 0;

protected:
    QBSpatialReference() = default;
};
