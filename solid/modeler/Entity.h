#pragma once

#include <cstdint>

namespace Polyvar {

// The base of every modeler entity. Entities are heap objects linked by raw pointers and owned by
// the body whose lists reach them; they are destroyed through this virtual destructor. Nothing is
// reference counted and nothing is locked.
class Entity {
public:
    Entity();
    virtual ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // Bit set; each kind of entity gives the bits its own meanings (EntityFlags.h).
    std::uint32_t flags = 0;
    // Creation serial, unique in the process and increasing in creation order. Wherever the modeler
    // needs a fixed total order of its entities (one visit per geometric edge, the lower of two
    // surfaces, the order of open boundary vertices) it orders by serial rather than by address,
    // so results are the same from run to run.
    const std::uint64_t serial;
};

// The fixed total order of entities.
inline bool precedes(const Entity* a, const Entity* b)
{
    return a->serial < b->serial;
}

struct SerialOrder {
    bool operator()(const Entity* a, const Entity* b) const { return precedes(a, b); }
};

} // namespace Polyvar
