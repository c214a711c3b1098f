#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

// Memory for image pixels.
//
// A series keeps hundreds of frames of hundreds of KiB each. Taken from the ordinary heap, every
// 4 KiB page of them is faulted in one by one when first written (about 64,000 faults for 500 CT
// slices), which costs more than decoding them. Large blocks therefore come from regions the
// kernel may back with 2 MiB pages: blocks of one size share a region, a block larger than a few
// MiB gets a region of its own. Small blocks come from the heap as before.
//
// Freed blocks are reused by later blocks of the same size; a region none of whose blocks is in
// use any more is returned to the system at once.
void* AllocatePixelMemory(std::size_t bytes);  // throws std::bad_alloc
void FreePixelMemory(void* memory, std::size_t bytes) noexcept;

// Statistics of the large-block regions, for tests and benchmarks.
struct PixelMemoryStats
{
    std::size_t regions = 0;      // regions mapped now
    std::size_t regionBytes = 0;  // their size
    std::size_t blocksInUse = 0;  // blocks handed out and not freed
};
PixelMemoryStats GetPixelMemoryStats();

// The allocator of pixel vectors. resize(n) leaves the new bytes as they are (every writer of
// pixels fills them), so a frame is written once; assign(n, value) and the copies still fill.
template <typename T>
struct PixelAllocator
{
    using value_type = T;

    PixelAllocator() noexcept = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocatePixelMemory(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreePixelMemory(p, n * sizeof(T)); }

    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const PixelAllocator<U>&) const noexcept
    {
        return true;
    }
};

using PixelVector = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Pixels compare equal to plain byte vectors of the same bytes.
inline bool operator==(const PixelVector& a, const std::vector<std::uint8_t>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
