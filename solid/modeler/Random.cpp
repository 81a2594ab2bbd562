#include "solid/modeler/Random.h"

#include "solid/modeler/Tolerances.h"

#include <cmath>
#include <numbers>

namespace Polyvar {

namespace {

constexpr std::uint64_t kDefaultSeed = 1;

// SplitMix64: a full-period 64-bit sequence with well-mixed outputs, small enough to keep one per
// thread. The top 31 bits of each output are the draw.
struct Generator {
    std::uint64_t state = kDefaultSeed;

    std::uint32_t next()
    {
        state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return static_cast<std::uint32_t>(z >> 33);
    }
};

Generator& threadGenerator()
{
    thread_local Generator generator;
    return generator;
}

} // namespace

std::uint32_t nextRandom()
{
    return threadGenerator().next();
}

void reseedRandomForTesting(std::uint64_t seed)
{
    threadGenerator().state = seed;
}

void randomDirection(Vector3& out)
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    do {
        z = nextRandom();
        y = nextRandom();
        x = nextRandom();
    } while (x * x + y * y + z * z < kRandomDirectionMinSquared);
    out = unitOrZero(Vector3{x, y, z});
}

double randomAngle()
{
    return std::fmod(static_cast<double>(nextRandom()), 2.0 * std::numbers::pi);
}

} // namespace Polyvar
