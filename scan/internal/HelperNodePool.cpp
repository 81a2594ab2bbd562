#include "scan/internal/HelperNodePool.h"

#include <algorithm>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr std::size_t kAlignment = 16;
// Chunks start small (a container of a few points needs a few nodes) and double.
constexpr std::size_t kFirstChunk = 16 * 1024;
constexpr std::size_t kLargestChunk = 1024 * 1024;

thread_local HelperNodePool* currentPool = nullptr;

} // namespace

HelperNodePool* HelperNodePool::create()
{
    return new HelperNodePool;
}

void* HelperNodePool::allocate(std::size_t size)
{
    size = (size + kAlignment - 1) / kAlignment * kAlignment;
    if (size > m_left) {
        m_nextChunkSize = std::clamp(m_nextChunkSize * 2, kFirstChunk, kLargestChunk);
        const std::size_t chunk = std::max(m_nextChunkSize, size);
        // new[] of unsigned char is aligned for any fundamental type, so to 16 here.
        m_chunks.push_back(std::make_unique_for_overwrite<unsigned char[]>(chunk));
        m_next = m_chunks.back().get();
        m_left = chunk;
    }
    void* block = m_next;
    m_next += size;
    m_left -= size;
    m_references.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void HelperNodePool::release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

HelperNodePool* HelperNodePool::current()
{
    return currentPool;
}

HelperNodePool::Scope::Scope(HelperNodePool* pool) : m_previous(currentPool)
{
    currentPool = pool;
}

HelperNodePool::Scope::~Scope()
{
    currentPool = m_previous;
}

} // namespace Marvane::Tessaline::SDK::Engine
