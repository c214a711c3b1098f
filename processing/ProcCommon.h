#pragma once

// Shared machinery of the engine: the source checked and read into integer planes,
// parallel rows, the region test and the conversion of computed values.

#include "imaging/MCImage.h"
#include "processing/ImageProc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace proc {

// Leaves new elements uninitialised: planes are always written before they are read.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Samples = std::vector<std::int32_t, UninitAllocator<std::int32_t>>;

// One channel of the bounds rectangle, row by row.
struct Plane {
    int w = 0;
    int h = 0;
    Samples v;
    std::int32_t* Row(int y) { return v.data() + std::size_t(y) * std::size_t(w); }
    const std::int32_t* Row(int y) const { return v.data() + std::size_t(y) * std::size_t(w); }
    std::int32_t& At(int x, int y) { return v[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
    std::int32_t At(int x, int y) const { return v[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
};

// What an operation needs to know of its source.
struct Job {
    const MCImage* image = nullptr;
    const MCImageBlock* block = nullptr;
    int bpp = 0;         // 8, 16, 24 or 32 when `valid`
    int channels = 0;    // 1 grey, 3 colour
    bool isSigned = false;
    bool valid = false;  // a depth the engine computes and a consistent block
    std::int32_t m = 0;  // header minimum, within what the samples can hold
    std::int32_t M = 0;  // header maximum
    // The bounds clipped to the image.
    int x0 = 0, y0 = 0, w = 0, h = 0;
    // Admitted pixels of the bounds (1 = processed); empty when every pixel is.
    std::vector<std::uint8_t> admit;
    bool Admits(int x, int y) const
    {
        return admit.empty() || admit[std::size_t(y) * std::size_t(w) + std::size_t(x)] != 0;
    }
    std::int64_t AdmittedCount() const;
};

// Fills the job; false only when there is no image.
bool Prepare(const MCFilterSource& source, Job& job);

// Copy of the source image or null.
MCImageProc::Result CopyImage(const MCImage& image);

// The result of an operation that writes every byte of every pixel of the bounds (the job
// admitting all): when the bounds are the whole image, its header and palette with pixels still to
// be written (zeroed); otherwise a copy of the image.
MCImageProc::Result NewResult(const Job& job);

// Channel c of the bounds; samples limited to m..M when `limit`.
Plane ReadPlane(const Job& job, int channel, bool limit = false);
// Writes rows of final values straight into the result (admitted pixels only).
struct RowWriter {
    const Job* job = nullptr;
    MCImage* result = nullptr;
    void Put(int channel, int y, const std::int32_t* values) const;
};

// Writes the plane's values into channel c of the result at the admitted pixels.
// Values must lie in what the sample can hold.
void WritePlane(const Job& job, MCImage& result, int channel, const Plane& plane);

// Integer value of a computed one: clamped into lo..hi, then rounded down (values
// that carry + 0.5 are thus rounded to nearest, negative ones too).
inline std::int32_t ToSample(double v, double lo, double hi)
{
    if (!(v >= lo)) // also NaN
        return std::int32_t(lo);
    if (v > hi)
        return std::int32_t(hi);
    // floor without a library call: truncate, then step down for negative fractions.
    const std::int32_t t = std::int32_t(v);
    return t - (double(t) > v ? 1 : 0);
}

// ToSample for finite values, without branches so that loops over it vectorise.
inline std::int32_t ClampFloor(double v, double lo, double hi)
{
    v = std::min(std::max(v, lo), hi);
    double t = double(std::int32_t(v));
    t -= t > v ? 1.0 : 0.0;
    return std::int32_t(t);
}

// out[i] = ClampFloor(v[i], lo, hi) for a row of finite values, two at a time where SSE2 is
// there (the compiler does not vectorise the rounding on its own).
inline void ClampFloorRow(const double* v, int n, double lo, double hi, std::int32_t* out)
{
    int i = 0;
#ifdef __SSE2__
    const __m128d vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(v + i), vlo), vhi);
        const __m128i t = _mm_cvttpd_epi32(x);
        const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(t), x);
        const __m128i step = _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_add_epi32(t, step));
    }
#endif
    for (; i < n; ++i)
        out[i] = ClampFloor(v[i], lo, hi);
}

// floor() without a library call for values that fit 32 bits.
inline double FloorOf(double v)
{
    if (v > -2147483648.0 && v < 2147483647.0) {
        const std::int32_t t = std::int32_t(v);
        return double(t - (double(t) > v ? 1 : 0));
    }
    return std::floor(v);
}

// Runs fn(first, last) over [0, rows) in row bands on several threads when the work
// is large enough; the first exception of a band is rethrown after all bands ended.
void ParallelRows(int rows, std::int64_t workPerRow, const std::function<void(int, int)>& fn);

// Keeps `keep` where the job admits no change.
inline void KeepOutside(const Job& job, const Plane& keep, Plane& out)
{
    if (job.admit.empty())
        return;
    for (std::size_t i = 0; i < out.v.size(); ++i)
        if (!job.admit[i])
            out.v[i] = keep.v[i];
}

// Calls fn(pixel address) for every admitted pixel of the bounds of `image` (the result or
// an intermediate image laid out like the source), row by row on this thread.
template <class Fn>
void ForAdmitted(const Job& job, MCImage& image, Fn&& fn)
{
    const int bytes = job.bpp / 8;
    const std::int64_t rowBytes = std::int64_t(image.GetWidth()) * bytes;
    std::uint8_t* base = image.GetBlock()->pixels.data();
    for (int y = 0; y < job.h; ++y) {
        std::uint8_t* row = base + (job.y0 + y) * rowBytes + std::int64_t(job.x0) * bytes;
        for (int x = 0; x < job.w; ++x)
            if (job.Admits(x, y))
                fn(row + std::size_t(x) * bytes);
    }
}

// Runs body(); std::bad_alloc becomes a null result.
template <class Body>
MCImageProc::Result Guarded(Body&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace proc

namespace proc {

// The common frame of the plane operations: a copy of the source, the source's
// channels read into planes, compute(job, in, out) filling one output plane per
// channel, the admitted pixels written back. A depth the engine does not compute,
// or bounds without pixels, give the unchanged copy.
template <class Compute>
MCImageProc::Result RunPlanes(const MCFilterSource& source, bool limitSamples, Compute&& compute)
{
    return Guarded([&]() -> MCImageProc::Result {
        Job job;
        if (!Prepare(source, job))
            return nullptr;
        auto result = CopyImage(*source.image);
        if (!result || !job.valid || job.w == 0)
            return result;
        std::vector<Plane> in(job.channels), out(job.channels);
        for (int c = 0; c < job.channels; ++c) {
            in[c] = ReadPlane(job, c, limitSamples);
            out[c].w = job.w;
            out[c].h = job.h;
            out[c].v.resize(in[c].v.size());
        }
        compute(job, in, out);
        for (int c = 0; c < job.channels; ++c)
            WritePlane(job, *result, c, out[c]);
        return result;
    });
}

// As RunPlanes, for operations whose last pass hands its rows to a RowWriter instead of
// filling output planes: compute(job, in, writer).
template <class Compute>
MCImageProc::Result RunPlanesDirect(const MCFilterSource& source, bool limitSamples, Compute&& compute)
{
    return Guarded([&]() -> MCImageProc::Result {
        Job job;
        if (!Prepare(source, job))
            return nullptr;
        auto result = CopyImage(*source.image);
        if (!result || !job.valid || job.w == 0)
            return result;
        std::vector<Plane> in(job.channels);
        for (int c = 0; c < job.channels; ++c)
            in[c] = ReadPlane(job, c, limitSamples);
        const RowWriter writer{&job, result.get()};
        compute(job, in, writer);
        return result;
    });
}

// Number of columns of the window of radius r at x, clipped to 0..w-1.
inline int ClippedSpan(int x, int r, int w)
{
    return std::min(w - 1, x + r) - std::max(0, x - r) + 1;
}

// Window sums of radius r: emit(y, sums, rowsInWindow, scratchRow) for every row, sums[x]
// the sum of the clipped window at (x, y); both rows belong to the calling band, which may
// overwrite them. Columns are summed down the window in 32 bits (at
// most 2 x 12 + 1 samples of 16 bits each), then along the row in double precision,
// which holds these whole numbers exactly. Rows run in parallel bands.
template <class Emit>
void WindowSums(const Plane& p, int r, Emit&& emit)
{
    const int w = p.w, h = p.h;
    ParallelRows(h, std::int64_t(w) * (r + 4), [&](int ya, int yb) {
        const int w = p.w, h = p.h; // locals: stores cannot alias them
        std::vector<std::int32_t> column(static_cast<std::size_t>(w), 0);
        std::vector<double> padded(static_cast<std::size_t>(w) + 2 * static_cast<std::size_t>(r), 0.0);
        std::vector<double> sums(static_cast<std::size_t>(w));
        std::vector<std::int32_t> scratch(static_cast<std::size_t>(w));
        for (int y = std::max(0, ya - r); y <= std::min(h - 1, ya + r); ++y) {
            const std::int32_t* s = p.Row(y);
            for (int x = 0; x < w; ++x)
                column[std::size_t(x)] += s[x];
        }
        for (int y = ya; y < yb; ++y) {
            double* pad = padded.data() + r;
            for (int x = 0; x < w; ++x)
                pad[x] = double(column[std::size_t(x)]);
            std::fill(sums.begin(), sums.end(), 0.0);
            for (int k = 0; k <= 2 * r; ++k) {
                const double* t = padded.data() + k;
                for (int x = 0; x < w; ++x)
                    sums[std::size_t(x)] += t[x];
            }
            emit(y, sums.data(), ClippedSpan(y, r, h), scratch.data());
            if (y + 1 >= yb)
                break;
            if (y - r >= 0) {
                const std::int32_t* s = p.Row(y - r);
                for (int x = 0; x < w; ++x)
                    column[std::size_t(x)] -= s[x];
            }
            if (y + r + 1 < h) {
                const std::int32_t* s = p.Row(y + r + 1);
                for (int x = 0; x < w; ++x)
                    column[std::size_t(x)] += s[x];
            }
        }
    });
}

// Pixel count of the clipped window's columns at every x, as doubles.
inline std::vector<double> ColumnSpans(int w, int r)
{
    std::vector<double> spans(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        spans[std::size_t(x)] = ClippedSpan(x, r, w);
    return spans;
}

} // namespace proc
