#include "imaging/PixelMemory.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#define ORLINVIEW_PIXEL_REGIONS 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ORLINVIEW_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ORLINVIEW_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ORLINVIEW_POISON(p, n) ((void)(p), (void)(n))
#define ORLINVIEW_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace
{
void* HeapAllocate(std::size_t bytes)
{
    return ::operator new(bytes);
}

// Unsized: clang does not declare the sized form unless asked to (-fsized-deallocation).
void HeapFree(void* memory, std::size_t) noexcept
{
    ::operator delete(memory);
}
}

#if ORLINVIEW_PIXEL_REGIONS

namespace
{
constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this a block stays on the heap: a few pages gain nothing from large pages.
constexpr std::size_t kRegionBlockMin = std::size_t(256) << 10;
// From this size on a block gets a region of its own.
constexpr std::size_t kOwnRegionMin = std::size_t(8) << 20;
// Blocks of one size share a region of about this size: a frame of 512 x 512 x 16 bits is one of 64.
constexpr std::size_t kSharedRegionBytes = std::size_t(32) << 20;
// Regions whose blocks are all free that stay mapped, the most recent ones: a block made and freed
// over and over (a work copy of a frame) keeps its pages instead of faulting them in each time.
constexpr std::size_t kKeptEmptyRegions = 2;

std::size_t RoundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

// A mapping aligned to the large page size, advised for large pages; null when the system refuses.
void* MapRegion(std::size_t bytes)
{
    // Map one large page more and cut to the alignment, so that every whole 2 MiB of the
    // region can be one page.
    const std::size_t span = bytes + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = RoundUp(start, kHugePage);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    if (start + span > end)
        munmap(reinterpret_cast<void*>(end), start + span - end);
    void* region = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(region, bytes, MADV_HUGEPAGE);  // a hint: without large pages the region works the same
#endif
    return region;
}

// One mapping: `capacity` blocks of `blockBytes` each (one block for a region of its own).
struct Region
{
    char* base = nullptr;
    std::size_t bytes = 0;
    std::size_t blockBytes = 0;
    std::size_t capacity = 0;
    std::size_t fresh = 0;            // blocks below this index have been handed out before
    std::vector<std::size_t> freed;   // handed out before and free again: reused first (their pages are in)
    std::size_t inUse = 0;
};

class RegionPool
{
public:
    RegionPool() { m_empty.reserve(kKeptEmptyRegions); }

    void* Allocate(std::size_t bytes)
    {
        const std::size_t blockBytes = RoundUp(bytes, kPage);
        std::lock_guard lock(m_mutex);
        Region* region = nullptr;
        if (blockBytes < kOwnRegionMin) {
            auto [first, last] = m_bySize.equal_range(blockBytes);
            for (auto it = first; it != last && region == nullptr; ++it) {
                Region* r = it->second;
                if (!r->freed.empty() || r->fresh < r->capacity)
                    region = r;
            }
        }
        if (region == nullptr)
            region = NewRegion(blockBytes);
        std::size_t index = 0;
        if (region->inUse == 0)
            std::erase(m_empty, region);
        if (!region->freed.empty()) {
            index = region->freed.back();
            region->freed.pop_back();
        } else {
            index = region->fresh++;
        }
        ++region->inUse;
        ++m_blocksInUse;
        char* block = region->base + index * region->blockBytes;
        ORLINVIEW_UNPOISON(block, bytes);
        return block;
    }

    // False when the memory is not from a region.
    bool Free(void* memory, std::size_t bytes) noexcept
    {
        std::lock_guard lock(m_mutex);
        const auto at = reinterpret_cast<std::uintptr_t>(memory);
        auto it = m_byAddress.upper_bound(at);
        if (it == m_byAddress.begin())
            return false;
        --it;
        Region* region = it->second.get();
        if (at >= it->first + region->bytes)
            return false;
        const std::size_t index = (at - it->first) / region->blockBytes;
        ORLINVIEW_POISON(memory, region->blockBytes);
        (void)bytes;
        --m_blocksInUse;
        --region->inUse;
        if (region->capacity == 1 && region->inUse == 0) {
            Unmap(it);  // a block's own region: its pages would only serve a block of the same size
            return true;
        }
        region->freed.push_back(index);  // never beyond the capacity reserved
        if (region->inUse == 0)
            KeepEmpty(region);
        return true;
    }

    PixelMemoryStats Stats()
    {
        std::lock_guard lock(m_mutex);
        PixelMemoryStats s;
        s.regions = m_byAddress.size();
        for (const auto& [start, region] : m_byAddress)
            s.regionBytes += region->bytes;
        s.blocksInUse = m_blocksInUse;
        return s;
    }

private:
    Region* NewRegion(std::size_t blockBytes)
    {
        auto region = std::make_unique<Region>();
        region->blockBytes = blockBytes;
        if (blockBytes >= kOwnRegionMin) {
            region->capacity = 1;
            region->bytes = blockBytes;
        } else {
            region->capacity = std::max<std::size_t>(2, kSharedRegionBytes / blockBytes);
            region->bytes = region->capacity * blockBytes;
        }
        region->freed.reserve(region->capacity);
        region->base = static_cast<char*>(MapRegion(region->bytes));
        if (region->base == nullptr)
            throw std::bad_alloc();
        ORLINVIEW_POISON(region->base, region->bytes);
        Region* r = region.get();
        try {
            m_byAddress.emplace(reinterpret_cast<std::uintptr_t>(r->base), std::move(region));
            if (blockBytes < kOwnRegionMin)
                m_bySize.emplace(blockBytes, r);
        } catch (...) {
            munmap(r->base, r->bytes);
            m_byAddress.erase(reinterpret_cast<std::uintptr_t>(r->base));
            throw;
        }
        return r;
    }

    // The region's blocks are all free: it stays mapped among the last few such regions.
    void KeepEmpty(Region* region) noexcept
    {
        if (m_empty.size() == kKeptEmptyRegions) {
            Region* oldest = m_empty.front();
            m_empty.erase(m_empty.begin());
            Unmap(m_byAddress.find(reinterpret_cast<std::uintptr_t>(oldest->base)));
        }
        m_empty.push_back(region);  // capacity reserved at start
    }

    void Unmap(std::map<std::uintptr_t, std::unique_ptr<Region>>::iterator it) noexcept
    {
        Region* region = it->second.get();
        auto [first, last] = m_bySize.equal_range(region->blockBytes);
        for (auto s = first; s != last; ++s) {
            if (s->second == region) {
                m_bySize.erase(s);
                break;
            }
        }
        ORLINVIEW_UNPOISON(region->base, region->bytes);
        munmap(region->base, region->bytes);
        m_byAddress.erase(it);
    }

    std::mutex m_mutex;
    std::map<std::uintptr_t, std::unique_ptr<Region>> m_byAddress;
    std::multimap<std::size_t, Region*> m_bySize;
    std::vector<Region*> m_empty;  // oldest first
    std::size_t m_blocksInUse = 0;
};

RegionPool& Pool()
{
    // Never destroyed: pixels may be freed by other objects' destructors at exit.
    static RegionPool* pool = new RegionPool;
    return *pool;
}
}

void* AllocatePixelMemory(std::size_t bytes)
{
    if (bytes < kRegionBlockMin)
        return HeapAllocate(bytes);
    return Pool().Allocate(bytes);
}

void FreePixelMemory(void* memory, std::size_t bytes) noexcept
{
    if (memory == nullptr)
        return;
    if (bytes < kRegionBlockMin || !Pool().Free(memory, bytes))
        HeapFree(memory, bytes);
}

PixelMemoryStats GetPixelMemoryStats()
{
    return Pool().Stats();
}

#else

void* AllocatePixelMemory(std::size_t bytes)
{
    return HeapAllocate(bytes);
}

void FreePixelMemory(void* memory, std::size_t bytes) noexcept
{
    if (memory != nullptr)
        HeapFree(memory, bytes);
}

PixelMemoryStats GetPixelMemoryStats()
{
    return {};
}

#endif
