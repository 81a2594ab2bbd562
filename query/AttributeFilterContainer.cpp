/*
 * Decides whether a point passes the filter given with the call. The container's own filter acts
 * only as a switch: while it is null, every point passes.
 */
#include "query/internal/AttributeFilterContainer.h"

#include <tessaline/filters/IAttributeFilter.h>

namespace Marvane::Tessaline::SDK::Engine {

bool AttributeFilterContainer::checkAttribInside(const VoxelLeafNode& point,
                                                 const IAttributeFilter* filter) const
{
    if (m_attributeFilter == nullptr || filter == nullptr) {
        return true;
    }
    return filter->checkPoint(point) == IAttributeFilter::FILTER_PASS;
}

} // namespace Marvane::Tessaline::SDK::Engine
