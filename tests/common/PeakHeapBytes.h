#pragma once
// The most bytes held on the heap at once while a piece of work runs, beyond what was held when it
// started, by this program and every library it calls on any thread, counted through
// AddressSanitizer's allocation hooks. Without AddressSanitizer nothing is counted.

#include "common/AllocatedBytes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace heap
{
#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
inline std::atomic<bool> g_watching{false};
inline std::atomic<std::int64_t> g_held{0};
inline std::atomic<std::int64_t> g_peak{0};

inline void OnMalloc(const volatile void*, std::size_t size)
{
    if (!g_watching.load(std::memory_order_relaxed))
        return;
    const std::int64_t held = g_held.fetch_add(std::int64_t(size), std::memory_order_relaxed) + std::int64_t(size);
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (held > peak && !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

inline void OnFree(const volatile void* p)
{
    // What was held before the work began counts as given back too: the figure is a lower bound
    // on what the work held at once, never more.
    if (p != nullptr && g_watching.load(std::memory_order_relaxed))
        g_held.fetch_sub(std::int64_t(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}
#endif

inline std::optional<std::uint64_t> PeakBytesDuring(const std::function<void()>& work)
{
#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    g_held = 0;
    g_peak = 0;
    g_watching = true;
    work();
    g_watching = false;
    if (!installed)
        return std::nullopt;
    return std::uint64_t(g_peak.load());
#else
    work();
    return std::nullopt;
#endif
}
} // namespace heap
