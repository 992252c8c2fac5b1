/*
 * Serves small blocks from per-size free lists and carves new ones out of larger chunks.
 * PoolAllocate tries the free list, then the current chunk, then a new chunk; PoolFree pushes the
 * block back for the next request of the same rounded size. One mutex guards all size classes, and
 * chunks are not given back to the heap.
 */
#include "engine/Pool.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VIREL_POOLS_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIREL_POOLS_OFF 1
#endif
#endif

namespace virel::detail {

namespace {

constexpr std::size_t kBlocksPerChunk = 128;
constexpr std::size_t kLargest = 4096;  // bigger objects go to the heap

// Lives inside the freed block itself, so a free list needs no extra memory.
struct FreeBlock {
    FreeBlock* next;
};

struct SizeClass {
    FreeBlock* free = nullptr;
    char* chunkNext = nullptr;
    char* chunkEnd = nullptr;
};

struct Pools {
    std::mutex mutex;
    std::map<std::size_t, SizeClass> classes;
};

Pools& pools() {
    // Never destroyed: objects may be released during static destruction.
    static Pools* p = new Pools;
    return *p;
}

// With a 16-byte max_align_t, 100 bytes become (100 + 15) / 16 * 16 = 112.
std::size_t Rounded(std::size_t size, std::size_t align) {
    std::size_t a = align < alignof(std::max_align_t) ? alignof(std::max_align_t) : align;
    return (size + a - 1) / a * a;
}

bool Pooled(std::size_t size, std::size_t align) {
#ifdef VIREL_POOLS_OFF
    (void)size;
    (void)align;
    return false;
#else
    return size <= kLargest && align <= alignof(std::max_align_t);
#endif
}

}  // namespace

void* PoolAllocate(std::size_t size, std::size_t align) {
    if (!Pooled(size, align)) return ::operator new(size, std::align_val_t(align));
    std::size_t block = Rounded(size, align);
    auto& p = pools();
    std::lock_guard lock(p.mutex);
    auto& c = p.classes[block];
    if (c.free) {
        FreeBlock* b = c.free;
        c.free = b->next;
        return b;
    }
    // Both pointers start null, so the first request of a class also lands here.
    if (c.chunkNext == c.chunkEnd) {
        c.chunkNext = static_cast<char*>(::operator new(block * kBlocksPerChunk));
        c.chunkEnd = c.chunkNext + block * kBlocksPerChunk;
    }
    void* out = c.chunkNext;
    c.chunkNext += block;
    return out;
}

// Size and align must match the allocation, since they alone pick the heap or the size class.
void PoolFree(void* ptr, std::size_t size, std::size_t align) noexcept {
    if (!ptr) return;
    if (!Pooled(size, align)) {
        ::operator delete(ptr, std::align_val_t(align));
        return;
    }
    std::size_t block = Rounded(size, align);
    auto& p = pools();
    std::lock_guard lock(p.mutex);
    auto* b = static_cast<FreeBlock*>(ptr);
    b->next = p.classes[block].free;
    p.classes[block].free = b;
}

}  // namespace virel::detail
