#pragma once
// Bytes asked of the heap while a piece of work runs, by this program and by every library it
// calls (the decoders allocate with malloc), counted through AddressSanitizer's allocation hooks.
// Without AddressSanitizer nothing is counted. It shows whether an open built a decoder's
// structures for a file it refuses; how much an open costs is the benchmarks' to say.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#define ORLINVIEW_COUNTS_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLINVIEW_COUNTS_ALLOCATIONS 1
#endif
#endif

#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace alloc
{
#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
inline std::atomic<bool> g_counting{false};
inline std::atomic<std::uint64_t> g_bytes{0};

inline void OnMalloc(const volatile void*, std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_bytes.fetch_add(size, std::memory_order_relaxed);
}

inline void OnFree(const volatile void*) {}
#endif

inline std::optional<std::uint64_t> BytesAllocatedDuring(const std::function<void()>& work)
{
#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
    // Hooks cannot be taken back: one pair for the whole run, counting only while asked to.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    g_bytes = 0;
    g_counting = true;
    work();
    g_counting = false;
    if (!installed)
        return std::nullopt;
    return g_bytes.load();
#else
    work();
    return std::nullopt;
#endif
}
} // namespace alloc
