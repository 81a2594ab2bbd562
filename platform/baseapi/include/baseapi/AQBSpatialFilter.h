#pragma once

// The SDK's spatial filter: a volume that answers whether a box or a point lies in it. The
// engine's volume filters implement it, and a host may hand the engine filters of its own. The
// project keeps one copy of each filter per scan, moved into that scan's frame with
// transformFilter, and the scans test boxes and points against those copies.
//
// Threads: the check operations are const and called from the loader thread and the host's
// threads at the same time; an implementation keeps whatever state a check needs to itself.

class QBTransform;

class AQBSpatialFilter {
public:
    // One numbering for every filter answer in the SDK.
    enum FilterResult : int {
        FILTER_INSIDE = 0,  // the point, or the whole box, passes the filter
        FILTER_OUTSIDE = 1, // the point, or the whole box, fails the filter
        FILTER_PARTIAL = 2, // the box straddles the filter's boundary
    };

    // What kind of filter an object is. The volume filters keep the default. A filter whose
    // checkPointList does better than a loop over checkPoint answers FILTER_TYPE_POINT_LIST: point
    // queries then test each container's points with one list call.
    enum FilterType : int {
        FILTER_TYPE_VOLUME = 0,
        FILTER_TYPE_POINT_LIST = 2,
    };

    virtual ~AQBSpatialFilter() = default;

    // The box given by its minimum and maximum corners, three doubles each.
    virtual FilterResult checkVoxel(const double* min, const double* max) const = 0;
    // The point as three doubles.
    virtual FilterResult checkPoint(const double* point) const = 0;
    // result[i] = checkPoint((x[i], y[i], z[i])) for i from 0 to count - 1, in order. Null arrays
    // with a non-zero count do nothing.
    virtual void checkPointList(const double* x, const double* y, const double* z, unsigned int count,
                                FilterResult* result) const;
    // A new filter, owned by the caller (release it with free()), describing this volume after
    // the transform: a point p passes the new filter when the point it came from passes this one.
    virtual AQBSpatialFilter* transformFilter(const QBTransform& transform) const = 0;
    // A new, equal filter owned by the caller.
    virtual AQBSpatialFilter* clone() const = 0;
    // Deletes the object (through the virtual destructor).
    virtual void free() = 0;
    virtual FilterType getType() const;

protected:
    AQBSpatialFilter() = default;
    AQBSpatialFilter(const AQBSpatialFilter&) = default;
    AQBSpatialFilter& operator=(const AQBSpatialFilter&) = default;
};
