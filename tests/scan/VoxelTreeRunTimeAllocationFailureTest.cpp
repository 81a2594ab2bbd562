// Memory running out while a scan opens. This executable's operator new fails, on the calling
// thread only, every allocation of at least t_failFromBytes bytes while that is set.

#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// 0: every allocation succeeds.
thread_local std::size_t t_failFromBytes = 0;

} // namespace

// Every form of the plain operators is replaced, so that all of them allocate with malloc and
// release with free (libraries such as PROJ use the nothrow forms).
void* operator new(std::size_t size)
{
    if (t_failFromBytes != 0 && size >= t_failFromBytes) {
        throw std::bad_alloc();
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

// This operator new allocates with malloc, so free is the matching release; g++ cannot see that
// through the replaced operators once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop

void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    operator delete(memory);
}

void operator delete[](void* memory) noexcept
{
    operator delete(memory);
}

void operator delete[](void* memory, std::size_t /*size*/) noexcept
{
    operator delete(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    operator delete(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    operator delete(memory);
}

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;

// Fails large allocations of this thread while it lives.
class LargeAllocationsFail {
public:
    explicit LargeAllocationsFail(std::size_t fromBytes) { t_failFromBytes = fromBytes; }
    ~LargeAllocationsFail() { t_failFromBytes = 0; }
    LargeAllocationsFail(const LargeAllocationsFail&) = delete;
    LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;
};

TEST(VoxelTreeRunTimeAllocationFailure, MemoryRunningOutAfterTheVoxelTableKeepsTheContainers)
{
    tessaline::test::TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 3, 10);
    // A chunk 11 of 2 MiB (one unknown key), read whole after the voxel table: the one large
    // allocation of the opening.
    constexpr std::size_t kPadding = 2u << 20;
    description.otherInfo = std::vector<tessaline::test::ScanFileOtherInfoEntry>{
        {999, static_cast<std::int32_t>(kPadding), std::string(kPadding, '\x55')}};
    const auto built = writeScanFile(description, dir.file("large.tsl"));
    const std::wstring path = Filesystem::fromNativePath(built.path);
    tessaline::test::TestEngineState state;

    VoxelTreeRunTime scan(&state);
    QBCode code = 0;
    {
        const LargeAllocationsFail failing(1u << 20);
        code = scan.loadFromMedium(path);
    }
    EXPECT_EQ(code, 101);
    ASSERT_EQ(scan.getAmountOfVoxelContainers(), 3);
    EXPECT_EQ(scan.getTotalAmountOfPoints(), built.totalPoints);
    // The containers are usable, and the scan opens whole once memory is there again.
    scan.getVoxelContainerAt(0)->loadTerrestialLODInternal(1, nullptr, true);
    EXPECT_EQ(scan.getVoxelContainerAt(0)->getLoadedLevel(), 1);
    EXPECT_EQ(scan.reloadScan(), 100);
    EXPECT_EQ(scan.getAmountOfVoxelContainers(), 3);
}

} // namespace
