/*
 * Supplies the default list check, one virtual checkPoint call per point, and the matching type.
 */
#include <baseapi/AQBSpatialFilter.h>

void AQBSpatialFilter::checkPointList(const double* x, const double* y, const double* z, unsigned int count,
                                      FilterResult* result) const
{
    // On this early return, result keeps its old contents.
    if (count == 0 || x == nullptr || y == nullptr || z == nullptr || result == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        const double point[3] = {x[i], y[i], z[i]};
        result[i] = checkPoint(point);
    }
}

AQBSpatialFilter::FilterType AQBSpatialFilter::getType() const
{
    // A subclass that overrides only checkPointList still answers this.
    return FILTER_TYPE_VOLUME;
}
