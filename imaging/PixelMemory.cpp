#include "imaging/PixelMemory.h"
#include "imaging/PixelMemoryPages.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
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

std::uint64_t FreeLargePageBytes(std::string_view buddyinfo)
{
    constexpr int kLargeOrder = 9;  // 2^9 pages of 4 KiB
    std::uint64_t bytes = 0;
    while (!buddyinfo.empty()) {
        const std::size_t end = buddyinfo.find('\n');
        std::string_view line = buddyinfo.substr(0, end);
        buddyinfo = end == std::string_view::npos ? std::string_view() : buddyinfo.substr(end + 1);
        const std::size_t zone = line.find("zone");
        if (zone == std::string_view::npos)
            continue;
        line.remove_prefix(zone + 4);
        // The zone's name, then the free block counts by order.
        int order = -1;
        while (!line.empty()) {
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            const std::size_t space = line.find(' ');
            const std::string_view word = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view() : line.substr(space);
            if (word.empty())
                break;
            if (order >= 0) {
                std::uint64_t count = 0;
                const auto [at, error] = std::from_chars(word.data(), word.data() + word.size(), count);
                if (error != std::errc() || at != word.data() + word.size() || order > 20
                    || count > (std::uint64_t(1) << 30))
                    break;
                if (order >= kLargeOrder)
                    bytes += count << (order + 12);
            }
            ++order;
        }
    }
    return bytes;
}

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
// Below this a block stays on the heap: a region gains nothing for a few pages.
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

PixelMemorySystemCallHook& SystemCallHook()
{
    static PixelMemorySystemCallHook hook;
    return hook;
}

PixelMemoryBuddyInfoSource& BuddyInfoSource()
{
    static PixelMemoryBuddyInfoSource source;
    return source;
}

// What the system holds free in blocks of 2 MiB and more now; 0 when it does not say.
std::uint64_t SystemFreeLargePageBytes()
{
    if (BuddyInfoSource())
        return FreeLargePageBytes(BuddyInfoSource()());
    const int fd = ::open("/proc/buddyinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[8192];
    std::size_t size = 0;
    for (ssize_t got = 0; size < sizeof text; size += std::size_t(got)) {
        got = ::read(fd, text + size, sizeof text - size);
        if (got <= 0)
            break;
    }
    ::close(fd);
    return FreeLargePageBytes(std::string_view(text, size));
}

// A mapping aligned to the large page size, advised for large pages while the system has them
// free (PixelMemoryPages.h); null when the system refuses.
void* MapRegion(std::size_t bytes)
{
    if (SystemCallHook())
        SystemCallHook()();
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
    if (SystemFreeLargePageBytes() / 2 >= bytes)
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

// Unmapping takes the process's memory map for as long as the pages take to free (tens of
// milliseconds for a few hundred megabytes): never under the pool's lock, which the window's
// thread takes for every picture it makes.
void UnmapRegion(std::unique_ptr<Region> region) noexcept
{
    if (!region)
        return;
    ORLINVIEW_UNPOISON(region->base, region->bytes);
    if (SystemCallHook())
        SystemCallHook()();
    munmap(region->base, region->bytes);
}

class RegionPool
{
public:
    RegionPool() { m_empty.reserve(kKeptEmptyRegions); }

    void* Allocate(std::size_t bytes)
    {
        const std::size_t blockBytes = RoundUp(bytes, kPage);
        if (blockBytes < kOwnRegionMin) {
            std::lock_guard lock(m_mutex);
            auto [first, last] = m_bySize.equal_range(blockBytes);
            for (auto it = first; it != last; ++it) {
                Region* r = it->second;
                if (!r->freed.empty() || r->fresh < r->capacity)
                    return Unpoisoned(TakeBlock(r), bytes);
            }
        }
        // Mapped with no lock held; another thread may map one of the same size meanwhile, and
        // both are used.
        std::unique_ptr<Region> fresh = NewRegion(blockBytes);
        Region* r = fresh.get();
        char* block = nullptr;
        try {
            std::lock_guard lock(m_mutex);
            const auto start = reinterpret_cast<std::uintptr_t>(r->base);
            m_byAddress.emplace(start, std::move(fresh));
            if (blockBytes < kOwnRegionMin) {
                try {
                    m_bySize.emplace(blockBytes, r);
                } catch (...) {
                    fresh = std::move(m_byAddress.at(start));
                    m_byAddress.erase(start);
                    throw;
                }
            }
            block = TakeBlock(r);
        } catch (...) {
            UnmapRegion(std::move(fresh));
            throw;
        }
        return Unpoisoned(block, bytes);
    }

    // False when the memory is not from a region.
    bool Free(void* memory, std::size_t bytes) noexcept
    {
        (void)bytes;
        std::unique_ptr<Region> gone;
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
            --m_blocksInUse;
            --region->inUse;
            if (region->capacity == 1 && region->inUse == 0) {
                // A block's own region: its pages would only serve a block of the same size.
                gone = Detach(it);
            } else {
                ORLINVIEW_POISON(memory, region->blockBytes);
                region->freed.push_back(index);  // never beyond the capacity reserved
                if (region->inUse == 0)
                    gone = KeepEmpty(region);
            }
        }
        UnmapRegion(std::move(gone));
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

    bool Idle()
    {
        if (!m_mutex.try_lock())
            return false;
        m_mutex.unlock();
        return true;
    }

private:
    // A new mapping, with no lock held.
    static std::unique_ptr<Region> NewRegion(std::size_t blockBytes)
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
        return region;
    }

    // A free block of the region handed out; under the lock.
    char* TakeBlock(Region* region)
    {
        if (region->inUse == 0)
            std::erase(m_empty, region);
        std::size_t index = 0;
        if (!region->freed.empty()) {
            index = region->freed.back();
            region->freed.pop_back();
        } else {
            index = region->fresh++;
        }
        ++region->inUse;
        ++m_blocksInUse;
        return region->base + index * region->blockBytes;
    }

    static void* Unpoisoned(char* block, std::size_t bytes)
    {
        ORLINVIEW_UNPOISON(block, bytes);
        (void)bytes;
        return block;
    }

    // The region's blocks are all free: it stays mapped among the last few such regions. The
    // oldest one beyond them is taken out of the pool and returned, for the caller to unmap.
    std::unique_ptr<Region> KeepEmpty(Region* region) noexcept
    {
        std::unique_ptr<Region> oldest;
        if (m_empty.size() == kKeptEmptyRegions) {
            Region* r = m_empty.front();
            m_empty.erase(m_empty.begin());
            oldest = Detach(m_byAddress.find(reinterpret_cast<std::uintptr_t>(r->base)));
        }
        m_empty.push_back(region);  // capacity reserved at start
        return oldest;
    }

    // Takes the region out of the pool; the caller unmaps it once the lock is let go.
    std::unique_ptr<Region> Detach(std::map<std::uintptr_t, std::unique_ptr<Region>>::iterator it) noexcept
    {
        std::unique_ptr<Region> region = std::move(it->second);
        auto [first, last] = m_bySize.equal_range(region->blockBytes);
        for (auto s = first; s != last; ++s) {
            if (s->second == region.get()) {
                m_bySize.erase(s);
                break;
            }
        }
        m_byAddress.erase(it);
        return region;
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

PixelMemorySystemCallHook SetPixelMemorySystemCallHook(PixelMemorySystemCallHook hook)
{
    return std::exchange(SystemCallHook(), std::move(hook));
}

bool PixelMemoryPoolIdle()
{
    return Pool().Idle();
}

PixelMemoryBuddyInfoSource SetPixelMemoryBuddyInfoSource(PixelMemoryBuddyInfoSource source)
{
    return std::exchange(BuddyInfoSource(), std::move(source));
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

PixelMemorySystemCallHook SetPixelMemorySystemCallHook(PixelMemorySystemCallHook hook)
{
    return hook;
}

bool PixelMemoryPoolIdle()
{
    return true;
}

PixelMemoryBuddyInfoSource SetPixelMemoryBuddyInfoSource(PixelMemoryBuddyInfoSource source)
{
    return source;
}

#endif
