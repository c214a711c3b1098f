#pragma once

// The short way of the linear filters for their commonest input: a 16-bit grey frame with
// every pixel of the bounds admitted. Samples are read straight from the source into 32-bit
// rows and results written straight into the result, without planes of the whole bounds.

#include "processing/ProcCommon.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

// Row loops built for AVX2 beside the baseline; both clones compute the same values.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define ORLINVIEW_LINEAR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORLINVIEW_LINEAR_CLONES
#endif

namespace proc {

// Whether the job takes the 16-bit grey way (samples are stored little-endian).
inline bool TakesGrey16(const Job& job)
{
    return std::endian::native == std::endian::little && job.valid && job.bpp == 16 && job.channels == 1
        && job.admit.empty() && job.w > 0;
}

// Row y of the bounds, widened to 32 bits (signed or unsigned as the job says).
inline void ReadGrey16Row(const Job& job, int y, std::int32_t* out)
{
    const std::int64_t rowBytes = std::int64_t(job.block->header.width) * 2;
    const std::uint8_t* s = job.block->pixels.data() + (job.y0 + y) * rowBytes + std::int64_t(job.x0) * 2;
    constexpr int kChunk = 256;
    std::uint16_t buf[kChunk];
    for (int x0 = 0; x0 < job.w; x0 += kChunk) {
        const int n = std::min(kChunk, job.w - x0);
        std::memcpy(buf, s + std::size_t(x0) * 2, std::size_t(n) * 2);
        std::int32_t* d = out + x0;
        if (job.isSigned)
            for (int x = 0; x < n; ++x)
                d[x] = std::int16_t(buf[x]);
        else
            for (int x = 0; x < n; ++x)
                d[x] = buf[x];
    }
}

// Row y of final values (already within what a sample holds) into the result.
inline void WriteGrey16Row(const Job& job, MCImage& result, int y, const std::int32_t* values)
{
    const std::int64_t rowBytes = std::int64_t(job.block->header.width) * 2;
    std::uint8_t* d = result.GetBlock()->pixels.data() + (job.y0 + y) * rowBytes + std::int64_t(job.x0) * 2;
    constexpr int kChunk = 256;
    std::uint16_t buf[kChunk];
    for (int x0 = 0; x0 < job.w; x0 += kChunk) {
        const int n = std::min(kChunk, job.w - x0);
        for (int x = 0; x < n; ++x)
            buf[x] = std::uint16_t(values[x0 + x]);
        std::memcpy(d + std::size_t(x0) * 2, buf, std::size_t(n) * 2);
    }
}

// Runs fn(job, result) on a copy of the source when the job takes the 16-bit grey way;
// otherwise `taken` is false and the result null.
template <class Fn>
MCImageProc::Result RunGrey16Rows(const MCFilterSource& source, bool& taken, Fn&& fn)
{
    taken = false;
    return Guarded([&]() -> MCImageProc::Result {
        Job job;
        if (source.region || !Prepare(source, job) || !TakesGrey16(job))
            return nullptr;
        taken = true;
        auto result = CopyImage(*source.image);
        if (result)
            fn(job, *result);
        return result;
    });
}

} // namespace proc
