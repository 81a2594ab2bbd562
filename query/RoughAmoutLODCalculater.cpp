/*
 * Picks one level of detail for a set of containers from a budget of points per container. The
 * constructor keeps the non-null containers, adds up their points level by level and stores the
 * first level whose total goes over the budget. Calls to calcLOD then return that stored level
 * whatever their arguments, so later changes in the containers do not alter it.
 */
#include <tessaline/query/RoughAmoutLODCalculater.h>
#include <tessaline/scan/VoxelContainer.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The level count no container reaches: the start of the search for the smallest one.
constexpr int kNoLevelCount = 10000;

} // namespace

RoughAmoutLODCalculater::RoughAmoutLODCalculater(unsigned long long amount,
                                                 const VoxelContainer* const* containers, int count)
    : m_amount(amount)
{
    if (count >= 1 && containers == nullptr) {
        QBLog::getLogFile()->addMessage(L"Error --> RoughAmoutLODCalculater::RoughAmoutLODCalculater(): "
                                        L"expected a container array, got null "
                                        L"with a count of " +
                                            std::to_wstring(count),
                                        true);
    } else if (count >= 1) {
        try {
            m_containers.reserve(static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            QBLog::getLogFile()->addMessage(
                L"Error --> RoughAmoutLODCalculater::RoughAmoutLODCalculater(): out of memory for " +
                    std::to_wstring(count) + L" containers",
                true);
            // With count at zero the copy below runs over an empty range, so nothing is added to
            // the unreserved vector.
            count = 0;
        }
        // The reservation holds every entry, so the copy allocates nothing more.
        std::copy_if(containers, containers + count, std::back_inserter(m_containers),
                     [](const VoxelContainer* c) { return c != nullptr; });
    }
    m_level = computeLevel();
}

RoughAmoutLODCalculater::RoughAmoutLODCalculater(const RoughAmoutLODCalculater& other) = default;
RoughAmoutLODCalculater& RoughAmoutLODCalculater::operator=(const RoughAmoutLODCalculater& other) = default;
RoughAmoutLODCalculater::~RoughAmoutLODCalculater() = default;

int RoughAmoutLODCalculater::computeLevel() const
{
    int levels = kNoLevelCount;
    for (const VoxelContainer* c : m_containers) {
        // The smallest level count limits the search, so no container is asked for a level it
        // lacks.
        levels = std::min(levels, c->getLevelCount());
    }
    if (levels < 1) {
        return 0;
    }
    // amount x count saturates: a budget past 2^64 - 1 is never exceeded by any level's total.
    const auto count = static_cast<unsigned long long>(m_containers.size());
    // The division finds an overflow before multiplying: with count 2 and amount 2^63, max / 2 is
    // 2^63 - 1, so the budget saturates. Testing count first avoids a division by zero.
    const unsigned long long budget =
        count != 0 && m_amount > std::numeric_limits<unsigned long long>::max() / count
            ? std::numeric_limits<unsigned long long>::max()
            : m_amount * count;
    for (int level = 0; level < levels; ++level) {
        // Each count is at most 2^32 - 1, so 64 bits hold the sum of any real set of containers.
        std::uint64_t total = 0;
        for (const VoxelContainer* c : m_containers) {
            total += c->getPointsOfLevel(level);
        }
        // With amount 1000 and two containers the budget is 2000; totals of 300, 1500 and 6000
        // return level 2, the first one over. A total equal to the budget does not stop the
        // search.
        if (total > budget) {
            return level;
        }
    }
    // No level went over the budget, so the result is one past the last common level; with no
    // containers it is 10000.
    return levels;
}

int RoughAmoutLODCalculater::calcLOD(const QBVector3T<double>&, const QBVector3T<double>&,
                                     const QBTransform&) const
{
    return m_level;
}

ILODCalculator* RoughAmoutLODCalculater::clone() const
{
    // Copying the container list can allocate too, which a nothrow new would not cover.
    try {
        return new RoughAmoutLODCalculater(*this);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void RoughAmoutLODCalculater::free() const
{
    delete this;
}

} // namespace Marvane::Tessaline::SDK::Engine
