#pragma once

// The memory of one octree builder's nodes: blocks cut in order from growing chunks, so a
// subtree's nodes lie close together and making a node costs no allocator call. The pool lives
// while its builder or any of its nodes does: every block holds a reference, the builder one more,
// and the last release frees the chunks. So a node deleted late (by delayed deletion, on any
// thread) never outlives its memory. Freed blocks are not reused: a build makes its nodes first
// and frees them at its end.
//
// Blocks are taken on the builder's thread only, inside a Scope that makes the pool the calling
// thread's current one (VoxelHelperNode's allocation function asks for it).

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class HelperNodePool {
public:
    // A new pool holding the creator's reference.
    static HelperNodePool* create();
    HelperNodePool(const HelperNodePool&) = delete;
    HelperNodePool& operator=(const HelperNodePool&) = delete;

    // A block of `size` bytes, aligned to 16, holding one more reference.
    void* allocate(std::size_t size);
    // Drops one reference; the last one frees the pool.
    void release();

    // The calling thread's current pool, or null.
    static HelperNodePool* current();
    // Makes the pool current on the calling thread for the scope's life.
    class Scope {
    public:
        explicit Scope(HelperNodePool* pool);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        HelperNodePool* m_previous;
    };

private:
    HelperNodePool() = default;
    ~HelperNodePool() = default;

    std::vector<std::unique_ptr<unsigned char[]>> m_chunks;
    unsigned char* m_next = nullptr;
    std::size_t m_left = 0;
    std::size_t m_nextChunkSize = 0;
    std::atomic<std::size_t> m_references{1};
};

} // namespace Marvane::Tessaline::SDK::Engine
