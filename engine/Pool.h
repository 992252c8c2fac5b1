#pragma once
// Size-class pools for engine objects. Components of one type made one after
// another sit next to each other in memory, so the per-frame walk over
// behaviours streams through memory instead of hopping across the heap.
// Thread-safe (objects may be released on any thread). Under AddressSanitizer
// the pools step aside so that use-after-free stays visible.

#include <cstddef>
#include <memory>
#include <new>

namespace virel {
namespace detail {

void* PoolAllocate(std::size_t size, std::size_t align);
void PoolFree(void* p, std::size_t size, std::size_t align) noexcept;

template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n != 1) return std::allocator<T>().allocate(n);
        return static_cast<T*>(PoolAllocate(sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1) return std::allocator<T>().deallocate(p, n);
        PoolFree(p, sizeof(T), alignof(T));
    }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept { return true; }
};

// std::make_shared<T>() with the object and its control block from a pool.
template <class T>
std::shared_ptr<T> MakePooled() {
    return std::allocate_shared<T>(PoolAllocator<T>());
}

}  // namespace detail
}  // namespace virel
