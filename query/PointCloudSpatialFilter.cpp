/*
 * Wraps an SDK spatial filter so that scans, containers and points can be tested against it;
 * having no filter means that everything is inside. Each object owns a private clone of the
 * filter, made on construction, copy and assignment and given back through release. Boxes and
 * points are repacked as plain arrays before the wrapped filter is asked. Transforming yields a
 * new object around a transformed filter and leaves this one as it was.
 */
#include <tessaline/query/PointCloudSpatialFilter.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBTransform.h>

#include <algorithm>
#include <new>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

AQBSpatialFilter* copyOf(const AQBSpatialFilter* filter)
{
    return filter != nullptr ? filter->clone() : nullptr;
}

bool listOptimized(const AQBSpatialFilter* filter)
{
    return filter != nullptr && filter->getType() == AQBSpatialFilter::FILTER_TYPE_POINT_LIST;
}

} // namespace

// The caller still owns the filter it passes and may free it afterwards; transformFilter relies on
// this.
PointCloudSpatialFilter::PointCloudSpatialFilter(const AQBSpatialFilter* filter)
    : m_filter(copyOf(filter)), m_listOptimized(listOptimized(filter))
{
}

PointCloudSpatialFilter::PointCloudSpatialFilter(const PointCloudSpatialFilter& other)
    : EngineSpatialFilter(other), m_filter(copyOf(other.m_filter)), m_listOptimized(other.m_listOptimized)
{
}

PointCloudSpatialFilter& PointCloudSpatialFilter::operator=(const PointCloudSpatialFilter& other)
{
    if (this != &other) {
        // The copy is made before the old filter is released, so an exception from cloning would
        // leave this object as it was.
        AQBSpatialFilter* copy = copyOf(other.m_filter);
        release();
        m_filter = copy;
        m_listOptimized = other.m_listOptimized;
    }
    return *this;
}

PointCloudSpatialFilter::~PointCloudSpatialFilter()
{
    release();
}

void PointCloudSpatialFilter::release()
{
    if (m_filter != nullptr) {
        m_filter->free();
        // The null makes a second call do nothing.
        m_filter = nullptr;
    }
}

EngineSpatialFilter::FilterResult PointCloudSpatialFilter::checkScan(const QBBox& bounds,
                                                                     const VoxelTreeRunTime*) const
{
    // A scan is tested by its bounds alone, just as a container is.
    return checkVoxelContainer(bounds, nullptr);
}

EngineSpatialFilter::FilterResult PointCloudSpatialFilter::checkVoxelContainer(const QBBox& bounds,
                                                                               const VoxelContainer*) const
{
    if (m_filter == nullptr) {
        return FILTER_INSIDE;
    }
    const double min[3] = {bounds.getMin().x, bounds.getMin().y, bounds.getMin().z};
    const double max[3] = {bounds.getMax().x, bounds.getMax().y, bounds.getMax().z};
    return m_filter->checkVoxel(min, max);
}

EngineSpatialFilter::FilterResult PointCloudSpatialFilter::checkPoint(const QBVector3T<double>& point,
                                                                      const VoxelContainer*) const
{
    if (m_filter == nullptr) {
        return FILTER_INSIDE;
    }
    const double xyz[3] = {point.x, point.y, point.z};
    return m_filter->checkPoint(xyz);
}

EngineSpatialFilter* PointCloudSpatialFilter::transformFilter(const QBTransform& transform) const
{
    if (m_filter == nullptr) {
        // No filter transforms to no filter: the result still accepts everything, unlike the null
        // return below, which means failure.
        return new (std::nothrow) PointCloudSpatialFilter(nullptr);
    }
    AQBSpatialFilter* transformed = m_filter->transformFilter(transform);
    if (transformed == nullptr) {
        return nullptr;
    }
    EngineSpatialFilter* wrapped = new (std::nothrow) PointCloudSpatialFilter(transformed);
    // The wrapper holds its own clone, so this one is freed here, even when the wrapper could not
    // be allocated.
    transformed->free();
    return wrapped;
}

EngineSpatialFilter* PointCloudSpatialFilter::clone() const
{
    return new (std::nothrow) PointCloudSpatialFilter(*this);
}

void PointCloudSpatialFilter::free()
{
    // The object must have been made with new, as clone and transformFilter do, and must not be
    // used afterwards.
    delete this;
}

void PointCloudSpatialFilter::checkPointList(const QBVector3T<double>* points, unsigned int count,
                                             FilterResult* result, const QBBox&, const VoxelContainer*) const
{
    // With a null array the results are left untouched.
    if (count == 0 || points == nullptr || result == nullptr) {
        return;
    }
    if (m_filter == nullptr) {
        std::fill(result, result + count, FILTER_INSIDE);
        return;
    }
    // The SDK's list form takes one array per coordinate.
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    try {
        x.resize(count);
        y.resize(count);
        z.resize(count);
    } catch (const std::bad_alloc&) {
        // Without room for the arrays the points are tested one by one, which gives the same
        // answers.
        for (unsigned int i = 0; i < count; ++i) {
            result[i] = checkPoint(points[i], nullptr);
        }
        return;
    }
    // Points (1, 2, 3) and (4, 5, 6) become x = {1, 4}, y = {2, 5}, z = {3, 6}.
    for (unsigned int i = 0; i < count; ++i) {
        x[i] = points[i].x;
        y[i] = points[i].y;
        z[i] = points[i].z;
    }
    m_filter->checkPointList(x.data(), y.data(), z.data(), count, result);
}

} // namespace Marvane::Tessaline::SDK::Engine
