#include "scan/internal/RebuildCancellation.h"

#include <mutex>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine::RebuildCancellation {

namespace {

// Guards cancellation: rebuilds on several threads copy it while a test may replace it.
std::mutex cancellationMutex;
std::function<bool()> cancellation;

} // namespace

std::function<bool()> current()
{
    const std::lock_guard<std::mutex> lock(cancellationMutex);
    if (cancellation) {
        return cancellation;
    }
    return [] { return false; };
}

void set(std::function<bool()> cancel)
{
    const std::lock_guard<std::mutex> lock(cancellationMutex);
    cancellation = std::move(cancel);
}

} // namespace Marvane::Tessaline::SDK::Engine::RebuildCancellation
