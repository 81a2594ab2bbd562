#include "scan/internal/HelperNodePool.h"
#include <tessaline/scan/VoxelHelperNode.h>

#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Every node block starts with the pool it came from (null for the heap), padded to 16 bytes so
// the node stays aligned as the heap's blocks are.
constexpr std::size_t kHeaderSize = 16;

HelperNodePool*& poolOf(unsigned char* block)
{
    return *reinterpret_cast<HelperNodePool**>(block);
}

} // namespace

void* VoxelHelperNode::operator new(std::size_t size)
{
    HelperNodePool* pool = HelperNodePool::current();
    auto* block = static_cast<unsigned char*>(pool != nullptr ? pool->allocate(kHeaderSize + size)
                                                              : ::operator new(kHeaderSize + size));
    poolOf(block) = pool;
    return block + kHeaderSize;
}

void VoxelHelperNode::operator delete(void* node, std::size_t /*size*/) noexcept
{
    if (node == nullptr) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(node) - kHeaderSize;
    if (HelperNodePool* pool = poolOf(block)) {
        pool->release();
    } else {
        ::operator delete(block);
    }
}

VoxelHelperNode::~VoxelHelperNode()
{
    for (VoxelHelperNode*& child : children) {
        delete child;
        child = nullptr;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
