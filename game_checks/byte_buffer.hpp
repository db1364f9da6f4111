#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// An allocator whose elements are left as they are when a vector grows by resize, rather than
// zero-filled: a buffer that a read or an unpacking is about to overwrite need not be cleared.
template <typename T>
struct default_init_allocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = default_init_allocator<U>;
    };
    default_init_allocator() = default;
    template <typename U>
    default_init_allocator(const default_init_allocator<U>&) noexcept {}

    template <typename U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// Bytes read or unpacked whole, in memory kept from one file to the next.
using byte_buffer = std::vector<uint8_t, default_init_allocator<uint8_t>>;

// Makes `buffer` `size` bytes long for the caller to overwrite. What it held is dropped, never
// copied; its memory is kept when it is large enough, and otherwise let go before the larger
// block is taken, so that only one is held at a time.
inline void resize_for_overwrite(byte_buffer& buffer, size_t size) {
    if (size > buffer.capacity()) {
        buffer = byte_buffer();
    }
    buffer.clear();
    buffer.resize(size);
}
