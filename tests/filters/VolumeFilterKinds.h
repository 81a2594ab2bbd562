/*
 * Supplies tests with a table of named filter factories, each paired with a box of space to
 * sample, and with helpers that put a point or a box to a filter. everyVolumeKind() returns
 * closures rather than filters, so each call of make builds a new filter that the caller owns. The
 * rectangle, fence and multi-plane factories take their geometry from the small functions above
 * the table, and the fence's prisms are the rectangle's plus one. pointAnswer() and boxAnswer()
 * unpack vectors into the double[3] arrays that the filter interface reads.
 */
#pragma once

// One filter of every volume kind, with the region of space around it where tests sample points
// and boxes, for the tests that hold for every kind.

#include "filters/SelectionVolumeTestSupport.h"
#include <tessaline/filters/CircleSpatialFilter.h>
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/GeometryVolumeFilter.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/filters/SphereSpatialFilter.h>

#include <common/QBBox.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {

using Marvane::Tessaline::SDK::Engine::GeometryVolumeFilter;

// Releases a filter through its own free() instead of delete. A unique_ptr never calls its deleter
// with null, so the null check only matters to a direct call.
struct FreeFilter {
    void operator()(AQBSpatialFilter* filter) const
    {
        if (filter != nullptr) {
            filter->free();
        }
    }
};
using OwnedSpatialFilter = std::unique_ptr<AQBSpatialFilter, FreeFilter>;

// The two prisms of the screen rectangle (0, 0) .. (2, 1), from z = 1 down to z = -1.
inline std::vector<Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume> rectanglePrisms()
{
    // Each prism is three corners of the top face and a sweep: z = 1 plus -2 gives the bottom at z
    // = -1. The two triangles share the diagonal from (0, 0) to (2, 1), so together they fill the
    // rectangle.
    return {prism({0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 0, -2}),
            prism({0, 0, 1}, {2, 1, 1}, {0, 1, 1}, {0, 0, -2})};
}

// A lasso whose prisms do not form a convex whole: the rectangle and a separate triangle beside it.
inline std::vector<Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume> lassoPrisms()
{
    // The added triangle starts at x = 3 while the rectangle ends at x = 2. The point (2.5, 0.5,
    // 0) is therefore in no prism, although the convex hull of all three holds it.
    auto volumes = rectanglePrisms();
    volumes.push_back(prism({3, 0, 1}, {4, 0, 1}, {3, 1, 1}, {0, 0, -2}));
    return volumes;
}

// The six outward planes of the unit cube [0, 1]^3.
inline std::vector<QBPlane> unitCubePlanes()
{
    // A point p is inside when normal * p + d is at most 0 for all six planes. For x = 0.5 the
    // first two give 0.5 - 1 and -0.5; for x = 2 the first gives 1, so the point is outside.
    return {QBPlane(1, 0, 0, -1), QBPlane(-1, 0, 0, 0), QBPlane(0, 1, 0, -1),
            QBPlane(0, -1, 0, 0), QBPlane(0, 0, 1, -1), QBPlane(0, 0, -1, 0)};
}

// The region reaches beyond the shape, so that samples fall both in and out of it. The sphere's
// region, for example, is its centre plus and minus 3, twice the radius of 1.5.
struct VolumeKind {
    std::string name;
    std::function<std::unique_ptr<GeometryVolumeFilter>()> make;
    QBBox region;
};

inline std::vector<VolumeKind> everyVolumeKind()
{
    using namespace Marvane::Tessaline::SDK::Engine;
    return {
        {"sphere",
         [] {
             const double centre[3] = {1, 2, 3};
             return std::make_unique<SphereSpatialFilter>(centre, 1.5);
         },
         QBBox(QBVector3T<double>(-2, -1, 0), QBVector3T<double>(4, 5, 6))},
        {"circle",
         [] {
             const double centre[3] = {0, 0, 0};
             // The axis is not a unit vector: its length is sqrt(1 + 1 + 0.25) = 1.5.
             const double axis[3] = {1, 1, 0.5};
             return std::make_unique<CircleSpatialFilter>(centre, axis, 0.8);
         },
         QBBox(QBVector3T<double>(-3, -3, -3), QBVector3T<double>(3, 3, 3))},
        // Thin beside the boxes, so that boxes cross it with no corner or edge near its axis.
        {"thin circle",
         [] {
             const double centre[3] = {0.3, 0.2, 0.1};
             const double axis[3] = {0.2, -0.3, 1.0};
             return std::make_unique<CircleSpatialFilter>(centre, axis, 0.1);
         },
         QBBox(QBVector3T<double>(-2, -2, -2), QBVector3T<double>(2, 2, 2))},
        {"rectangle",
         [] {
             const auto volumes = rectanglePrisms();
             // Only a pointer is passed here, with no count, whereas the fence below is told how
             // many prisms it gets.
             return std::make_unique<RectangleSelectFilter>(volumes.data(),
                                                            GeometryVolumeFilter::GEO_VOLUME_ADD);
         },
         QBBox(QBVector3T<double>(-1, -1, -2), QBVector3T<double>(3, 2, 2))},
        {"fence",
         [] {
             const auto volumes = lassoPrisms();
             return std::make_unique<FenceSelectFilter>(volumes.data(), static_cast<int>(volumes.size()),
                                                        GeometryVolumeFilter::GEO_VOLUME_ADD);
         },
         QBBox(QBVector3T<double>(-1, -1, -2), QBVector3T<double>(5, 2, 2))},
        {"plane",
         [] {
             // Neither vector has a zero component, so the slab is tilted against all three axes
             // and no face of an axis-aligned box is parallel to it.
             return std::make_unique<PlaneSelectFilter>(
                 QBPlane(QBVector3T<double>(0.3, -0.5, 0.8), QBVector3T<double>(0.5, 0.5, 0.5)), 0.4,
                 GeometryVolumeFilter::GEO_VOLUME_ADD);
         },
         QBBox(QBVector3T<double>(-2, -2, -2), QBVector3T<double>(3, 3, 3))},
        {"multi-plane",
         [] {
             return std::make_unique<MultiPlaneFilter>(unitCubePlanes(),
                                                       GeometryVolumeFilter::GEO_VOLUME_ADD);
         },
         QBBox(QBVector3T<double>(-1, -1, -1), QBVector3T<double>(2, 2, 2))},
    };
}

inline AQBSpatialFilter::FilterResult pointAnswer(const AQBSpatialFilter& filter, const QBVector3T<double>& p)
{
    const double at[3] = {p.x, p.y, p.z};
    return filter.checkPoint(at);
}

inline AQBSpatialFilter::FilterResult boxAnswer(const AQBSpatialFilter& filter, const QBVector3T<double>& min,
                                                const QBVector3T<double>& max)
{
    // The corners are passed on unsorted, so the caller must give min and max in the right order.
    const double low[3] = {min.x, min.y, min.z};
    const double high[3] = {max.x, max.y, max.z};
    return filter.checkVoxel(low, high);
}

} // namespace tessaline::test
