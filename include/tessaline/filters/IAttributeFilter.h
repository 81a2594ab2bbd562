#pragma once

// The interface of attribute filters: tests of a point's stored attributes rather than its
// position, carried by point queries. 0 lets the point pass, 1 rejects it. Filters are
// value-like: clone and transformFilter return new objects that belong to the caller, released
// with free.
//
// Threads: checkPoint is const and runs on every thread of a query's point loop at once.

#include <tessaline/Export.h>

class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class VoxelLeafNode;

class TESSALINE_ENGINE_API IAttributeFilter {
public:
    enum FilterResult : int {
        FILTER_PASS = 0,
        FILTER_FAIL = 1,
    };

    IAttributeFilter() = default;
    IAttributeFilter(const IAttributeFilter&) = default;
    IAttributeFilter& operator=(const IAttributeFilter&) = default;

    // The virtual operations, in this order.
    virtual ~IAttributeFilter() = default;
    // The stored 16-byte point record.
    virtual FilterResult checkPoint(const VoxelLeafNode& point) const = 0;
    virtual IAttributeFilter* clone() const = 0;
    // Deletes the object through the virtual destructor.
    virtual void free() = 0;
    // A new filter for points carried by the transform.
    virtual IAttributeFilter* transformFilter(const QBTransform& transform) const = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
