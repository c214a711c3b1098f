#include "imaging/LargeImage.h"

#include "imaging/PixelMemory.h"
#include "imaging/PixelMemoryPages.h"
#include "platform/MapInPages.h"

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
    if (memory == nullptr || bytes == 0)
        return;
    // Blocks of 32 MiB and more in two slices of whole 2 MiB pages, one on another thread. More
    // threads clear no faster on a busy machine: they take the window's thread's share of the
    // processor (photograph on the command line at load 35: longest ping wait 271 ms with two,
    // 322 ms with four, 413 ms before).
    constexpr std::uintptr_t kSlice = std::uintptr_t(2) << 20;
    const int workers = bytes >= (std::size_t(32) << 20) ? std::clamp(QThread::idealThreadCount(), 1, 2) : 1;
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t end = begin + bytes;
    const std::uintptr_t step = (bytes / std::uintptr_t(workers) + kSlice - 1) / kSlice * kSlice;
    const auto slice = [](std::uintptr_t from, std::uintptr_t to) {
        MapInPagesHere(reinterpret_cast<void*>(from), to - from);
    };
    if (workers == 1) {
        slice(begin, end);
        return;
    }
    std::vector<std::thread> threads;
    // The first slice ends on a 2 MiB boundary: no two threads fault the same large page.
    std::uintptr_t cut = std::min(end, (begin + step) / kSlice * kSlice);
    if (cut <= begin)
        cut = end;
    try {
        for (std::uintptr_t from = cut; from < end; from += step)
            threads.emplace_back(slice, from, std::min(end, from + step));
    } catch (const std::system_error&) {
        // Fewer threads: this one maps in what they would have.
        std::uintptr_t covered = cut + threads.size() * step;
        slice(std::min(covered, end), end);
    }
    slice(begin, cut);
    for (std::thread& t : threads)
        t.join();
}

void MapInImageMemory(const QImage& image)
{
    if (image.isNull())
        return;
    // The picture's own memory, written by nobody else yet.
    MapInMemory(const_cast<uchar*>(image.constBits()), std::size_t(image.sizeInBytes()));
}

PagesAhead::PagesAhead(void* memory, std::size_t bytes)
{
    if (bytes >= (std::size_t(16) << 20))
        MapInMemory(memory, bytes);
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
