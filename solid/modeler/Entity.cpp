#include "solid/modeler/Entity.h"

#include <atomic>

namespace Polyvar {

namespace {

// Entities are made on any thread; the counter only has to hand out distinct, increasing values,
// so a relaxed increment is enough. Constant-initialised, so entities made during static
// initialisation (the sentinel face) see it ready.
std::atomic<std::uint64_t> nextSerial{1};

} // namespace

Entity::Entity() : serial(nextSerial.fetch_add(1, std::memory_order_relaxed))
{
}

Entity::~Entity() = default;

} // namespace Polyvar
