#include "imaging/LargeImage.h"

#include "imaging/PixelMemory.h"

#include <cstdint>
#include <limits>
#include <new>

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

void MapInImageMemory(const QImage& image)
{
#ifdef MADV_POPULATE_WRITE
    if (image.isNull())
        return;
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(image.constBits());
    const std::uintptr_t end = begin + std::uintptr_t(image.sizeInBytes());
    const std::uintptr_t first = begin / page * page;
    const std::uintptr_t last = (end + page - 1) / page * page;
    // Older kernels refuse the advice; the pages then come in as they are first written.
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)image;
#endif
}
