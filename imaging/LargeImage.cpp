#include "imaging/LargeImage.h"

#include "imaging/PixelMemory.h"
#include "imaging/PixelMemoryPages.h"

#include <QThread>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
struct ImageMemory
{
    void* memory;
    std::size_t bytes;
};

void FreeImageMemory(void* info)
{
    const auto* block = static_cast<ImageMemory*>(info);
    FreePixelMemory(block->memory, block->bytes);
    delete block;
}
} // namespace

QImage NewRgb32Image(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    // The whole picture must be addressable by QImage's own size type.
    const std::size_t stride = std::size_t(width) * 4;
    if (std::size_t(height) > std::size_t(std::numeric_limits<qsizetype>::max()) / stride)
        return {};
    const std::size_t bytes = stride * std::size_t(height);
    ImageMemory* block = nullptr;
    try {
        block = new ImageMemory{nullptr, bytes};
        block->memory = AllocatePixelMemory(bytes);
    } catch (const std::bad_alloc&) {
        delete block;
        return {};
    }
    return QImage(static_cast<uchar*>(block->memory), width, height, qsizetype(stride), QImage::Format_RGB32,
                  FreeImageMemory, block);
}

void MapInMemory(void* memory, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    if (memory == nullptr || bytes == 0)
        return;
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = begin / page * page;
    const std::uintptr_t last = (begin + bytes + page - 1) / page * page;
    // Slices of whole 2 MiB pages, one a thread, for blocks of 32 MiB and more.
    constexpr std::uintptr_t kSlice = std::uintptr_t(2) << 20;
    const std::uintptr_t span = last - first;
    int workers = span >= (std::uintptr_t(32) << 20) ? std::clamp(QThread::idealThreadCount(), 1, 8) : 1;
    const std::uintptr_t step = (span / std::uintptr_t(workers) + kSlice - 1) / kSlice * kSlice;
    // Older kernels refuse the advice; the pages then come in as they are first written.
    const auto populate = [](std::uintptr_t from, std::uintptr_t to) {
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    };
    std::vector<std::thread> threads;
    std::uintptr_t next = first + step;
    try {
        for (; workers > 1 && next < last; next += step)
            threads.emplace_back(populate, next, std::min(last, next + step));
    } catch (const std::system_error&) {
    }
    populate(first, std::min(last, first + step));
    if (next < last)
        populate(next, last);
    for (std::thread& t : threads)
        t.join();
#else
    (void)memory;
    (void)bytes;
#endif
}

void MapInImageMemory(const QImage& image)
{
    if (image.isNull())
        return;
    // The picture's own memory, written by nobody else yet.
    MapInMemory(const_cast<uchar*>(image.constBits()), std::size_t(image.sizeInBytes()));
}

PagesAhead::PagesAhead([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kLarge = std::size_t(16) << 20;
    if (memory == nullptr || bytes < kLarge)
        return;
    const auto run = [this, memory, bytes] {
        constexpr std::uintptr_t kSlice = std::uintptr_t(4) << 20;
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(memory);
        // Whole pages only: the ones at the ends may hold another block's bytes.
        const std::uintptr_t first = (begin + page - 1) / page * page;
        const std::uintptr_t last = (begin + bytes) / page * page;
        for (std::uintptr_t at = first; at < last && !m_done.load(std::memory_order_relaxed); at += kSlice)
            if (madvise(reinterpret_cast<void*>(at), std::min(kSlice, last - at), MADV_POPULATE_WRITE) != 0)
                break;
    };
    try {
        m_thread = std::thread(run);
    } catch (const std::system_error&) {
    }
#endif
}

PagesAhead::~PagesAhead()
{
    m_done.store(true, std::memory_order_relaxed);
    if (m_thread.joinable())
        m_thread.join();
}

void ReleaseMemory(void* memory, std::size_t bytes)
{
    if (memory == nullptr || bytes == 0)
        return;
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + bytes) / page * page;
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
