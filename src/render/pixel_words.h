#pragma once

// The renderer's own pixel buffers (pixmaps and the canvas). New words are left as they are, so
// that a large pixmap drawn in bands is cleared band by band on the threads that draw it: a first
// touch costs a page fault per 4 KiB, and a first frame allocates tens of megabytes of pixmaps.
// Every user clears the words it reads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vm::render {

template <class T>
struct DefaultInitAllocator {
    using value_type = T;

    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }

    // Default-initialised, which for words is no store.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const DefaultInitAllocator&, const DefaultInitAllocator&) {
        return true;
    }
};

using PixelWords = std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>;

}  // namespace vm::render
