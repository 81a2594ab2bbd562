// An allocation that fails inside an adder propagates as std::bad_alloc, frees the new child, and
// leaves the parent's children list and slots as they were.

#include <tessaline/projectfile/CqmpElements.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

namespace {

// Set by a test: the number of allocations of this thread that still succeed (-1: all of them).
thread_local int t_allocationsLeft = -1;
// The first allocation made while recording, and whether it has been freed since.
thread_local bool t_recording = false;
thread_local void* t_firstAllocation = nullptr;
thread_local bool t_firstAllocationFreed = false;

} // namespace

void* operator new(std::size_t size)
{
    if (t_allocationsLeft == 0) {
        throw std::bad_alloc();
    }
    if (t_allocationsLeft > 0) {
        --t_allocationsLeft;
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    if (t_recording && t_firstAllocation == nullptr) {
        t_firstAllocation = memory;
    }
    return memory;
}

void operator delete(void* memory) noexcept
{
    if (memory != nullptr && memory == t_firstAllocation) {
        t_firstAllocationFreed = true;
    }
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    operator delete(memory);
}

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Calls add with the n-th allocation failing, for n = 0, 1, ... until the call succeeds. After
// each failure the new element (the adder's first allocation) must be freed and check must hold.
// Returns the number of failures seen.
int failEachAllocationInTurn(const std::function<void()>& add, const std::function<void()>& check)
{
    int failures = 0;
    for (int allowed = 0;; ++allowed) {
        t_firstAllocation = nullptr;
        t_firstAllocationFreed = false;
        t_recording = true;
        t_allocationsLeft = allowed;
        bool failed = false;
        try {
            add();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        t_allocationsLeft = -1;
        t_recording = false;
        if (!failed) {
            return failures;
        }
        ++failures;
        if (t_firstAllocation != nullptr) {
            EXPECT_TRUE(t_firstAllocationFreed)
                << "the new element leaked when allocation " << allowed << " failed";
        }
        check();
    }
}

TEST(CqmpElementsAllocation, FailedRepeatedAddLeavesListAndChildrenUnchanged)
{
    CqmpRegionArray regions;
    // Four layers fill both lists to their capacity, so the next add has to grow each of them.
    for (int i = 0; i < 4; ++i) {
        regions.addLayer()->setIndex(i);
    }
    const int failures =
        failEachAllocationInTurn([&] { regions.addLayer(); },
                                 [&] {
                                     ASSERT_EQ(regions.getLayerList().size(), 4u);
                                     ASSERT_EQ(regions.getChildren().size(), 4u);
                                     for (int i = 0; i < 4; ++i) {
                                         EXPECT_EQ(regions.getLayerList()[i]->getIndex(), i);
                                         EXPECT_EQ(regions.getChildren()[i].get(), regions.getLayerList()[i]);
                                     }
                                 });
    // The element, its tag, the children list and the layer list each allocate.
    EXPECT_GE(failures, 4);
    EXPECT_EQ(regions.getLayerList().size(), 5u);
    EXPECT_EQ(regions.getChildren().size(), 5u);
}

TEST(CqmpElementsAllocation, FailedSingleAndChoiceAddsLeaveTheirSlotsEmpty)
{
    CqmpActiveColorRamp ramp;
    EXPECT_GE(failEachAllocationInTurn([&] { ramp.addColors(); },
                                       [&] {
                                           EXPECT_EQ(ramp.getColors(), nullptr);
                                           EXPECT_TRUE(ramp.getChildren().empty());
                                       }),
              2);
    ASSERT_NE(ramp.getColors(), nullptr);
    EXPECT_EQ(ramp.getColors()->getTag(), L"Colors");

    CqmpImpFilter filter;
    EXPECT_GE(failEachAllocationInTurn([&] { filter.addOctreeSelection(); },
                                       [&] {
                                           EXPECT_EQ(filter.getOctreeSelection(), nullptr);
                                           EXPECT_TRUE(filter.getChildren().empty());
                                       }),
              2);
    EXPECT_NE(filter.getOctreeSelection(), nullptr);
}

} // namespace
