/*
 * Sets the filter mode and returns the same object, so calls can be chained.
 */
#include <tessaline/core/QBPointCloudFilterOptions.h>

namespace Marvane::Tessaline::SDK::Engine {

QBPointCloudFilterOptions& QBPointCloudFilterOptions::setMode(Mode mode)
{
    m_mode = mode;
    return *this;
}

} // namespace Marvane::Tessaline::SDK::Engine
