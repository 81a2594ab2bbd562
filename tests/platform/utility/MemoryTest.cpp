/*
 * Counts destructor calls to show that a delete operation frees its objects exactly once, whether
 * it is handed to delayedDelete, run directly or dropped without running.
 */
#include <utility/Memory.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

struct Counted {
    explicit Counted(int& deletions) : m_deletions(deletions) {}
    ~Counted() { ++m_deletions; }
    int& m_deletions;
};

TEST(Memory, DelayedDeleteRunsTheOperationItTakesOver)
{
    int deletions = 0;
    Memory::delayedDelete(std::make_unique<QBGenericDeleteOperation<Counted>>(new Counted(deletions)));
    EXPECT_EQ(deletions, 1);

    // The five slots left null must be tolerated; the three filled ones raise the count from 1 to
    // 4.
    std::array<Counted*, 8> children{};
    children[0] = new Counted(deletions);
    children[3] = new Counted(deletions);
    children[7] = new Counted(deletions);
    Memory::delayedDelete(std::make_unique<QBPtrContainerDeleteOperation<std::array<Counted*, 8>>>(children));
    EXPECT_EQ(deletions, 4);

    Memory::delayedDelete(nullptr);
}

TEST(Memory, AnOperationDeletesOnceAndAlsoWhenItNeverRan)
{
    int deletions = 0;
    {
        QBGenericDeleteOperation<Counted> operation(new Counted(deletions));
        operation.run();
        // A second run finds nothing to delete, and neither does the destructor at the end of the
        // block.
        operation.run();
        EXPECT_EQ(deletions, 1);
    }
    EXPECT_EQ(deletions, 1);
    {
        QBGenericDeleteOperation<Counted> neverRun(new Counted(deletions));
    }
    EXPECT_EQ(deletions, 2);
}

} // namespace
