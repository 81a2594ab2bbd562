#include "project/internal/SpatialFilterTableMutex.h"

#include <utility/QBMutex.h>

namespace Marvane::Tessaline::SDK::Engine::internal {

QBMutex& spatialFilterTableMutex()
{
    // Made on first use, which is thread-safe, and never destroyed, so a project destroyed during
    // static destruction still finds it.
    static QBMutex* const mutex = new QBMutex();
    return *mutex;
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
