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
// Not under ThreadSanitizer: the choice runs at load time, before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) \
    && !defined(__SANITIZE_THREAD__)
#define ORLINVIEW_LINEAR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORLINVIEW_LINEAR_CLONES
#endif

namespace proc {

// Widest vectors, in bits, the filters' short ways may use (the processor may allow fewer);
// 0 keeps them to the general way. For tests that cover each width on one machine.
int VectorBitsLimit();
void SetVectorBitsLimit(int bits);

// Whether the job takes the 16-bit grey way (samples are stored little-endian).
inline bool TakesGrey16(const Job& job)
{
    return std::endian::native == std::endian::little && job.valid && job.bpp == 16 && job.channels == 1
        && job.admit.empty() && job.w > 0 && VectorBitsLimit() > 0;
}

#if defined(__GNUC__)
// 16-bit samples read and written in place inside the byte rows of a block.
using Sample16 = std::uint16_t __attribute__((may_alias, aligned(1)));
#endif

// Row y of the bounds, widened to 32 bits (signed or unsigned as the job says).
inline void ReadGrey16Row(const Job& job, int y, std::int32_t* __restrict out)
{
    const std::int64_t rowBytes = std::int64_t(job.block->header.width) * 2;
    const std::uint8_t* s = job.block->pixels.data() + (job.y0 + y) * rowBytes + std::int64_t(job.x0) * 2;
    const int w = job.w;
#if defined(__GNUC__)
    const Sample16* p = reinterpret_cast<const Sample16*>(s);
    if (job.isSigned)
        for (int x = 0; x < w; ++x)
            out[x] = std::int16_t(p[x]);
    else
        for (int x = 0; x < w; ++x)
            out[x] = p[x];
#else
    for (int x = 0; x < w; ++x) {
        std::uint16_t v;
        std::memcpy(&v, s + 2 * std::size_t(x), 2);
        out[x] = job.isSigned ? std::int32_t(std::int16_t(v)) : std::int32_t(v);
    }
#endif
}

// Row y of final values (already within what a sample holds) into the result.
inline void WriteGrey16Row(const Job& job, MCImage& result, int y, const std::int32_t* __restrict values)
{
    const std::int64_t rowBytes = std::int64_t(job.block->header.width) * 2;
    std::uint8_t* d = result.GetBlock()->pixels.data() + (job.y0 + y) * rowBytes + std::int64_t(job.x0) * 2;
    const int w = job.w;
#if defined(__GNUC__)
    Sample16* p = reinterpret_cast<Sample16*>(d);
    for (int x = 0; x < w; ++x)
        p[x] = std::uint16_t(values[x]);
#else
    for (int x = 0; x < w; ++x) {
        const std::uint16_t v = std::uint16_t(values[x]);
        std::memcpy(d + 2 * std::size_t(x), &v, 2);
    }
#endif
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
