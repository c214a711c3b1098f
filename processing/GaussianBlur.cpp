// Separable Gaussian: a horizontal pass, then a vertical pass over its rounded result.
// Taps outside the bounds are left out and the weights renormalised. Each band of output
// rows makes the horizontal rows it needs (its own and r above and below) and then the
// vertical ones, so the intermediate image is never held whole.

#include "processing/Grey16Rows.h"
#include "processing/ProcCommon.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using proc::Job;
using proc::Plane;

namespace proc {

namespace {
std::atomic<int> g_vectorBitsLimit{512};
} // namespace

int VectorBitsLimit() { return g_vectorBitsLimit.load(std::memory_order_relaxed); }
void SetVectorBitsLimit(int bits) { g_vectorBitsLimit.store(bits, std::memory_order_relaxed); }

} // namespace proc

namespace {

struct Taps {
    std::vector<double> kernel;
    int r = 0;
    double full = 0.0; // sum of all weights, added in tap order
    double lo = 0.0, hi = 0.0;
};

// One row of the horizontal pass: s -> d. `row` and `acc` are scratch rows of w doubles.
void HorizontalRow(const Taps& t, const std::int32_t* s, std::int32_t* d, int w, double* row, double* acc)
{
    const int r = t.r;
    const std::vector<double>& kernel = t.kernel;
    const int inFirst = r, inLast = w - 1 - r;
    if (inFirst <= inLast) {
        // Where every tap lies inside, all pixels share the weight sum; the taps are added in
        // the same order as at the edges.
        for (int x = 0; x < w; ++x)
            row[x] = double(s[x]);
        if (r == 2) {
            const double k0 = kernel[0], k1 = kernel[1], k2 = kernel[2], k3 = kernel[3], k4 = kernel[4];
            for (int x = inFirst; x <= inLast; ++x)
                acc[x] = k0 * row[x - 2] + k1 * row[x - 1] + k2 * row[x] + k3 * row[x + 1] + k4 * row[x + 2];
        } else {
            std::fill(acc + inFirst, acc + inLast + 1, 0.0);
            for (int k = 0; k <= 2 * r; ++k) {
                const double wt = kernel[std::size_t(k)];
                const int dk = k - r;
                for (int x = inFirst; x <= inLast; ++x)
                    acc[x] += wt * row[x + dk];
            }
        }
        for (int x = inFirst; x <= inLast; ++x)
            acc[x] = acc[x] / t.full + 0.5;
        proc::ClampFloorRow(acc + inFirst, inLast - inFirst + 1, t.lo, t.hi, d + inFirst);
    }
    // The edge pixels: those before the interior and those after it.
    const int edgeEnd = inFirst <= inLast ? inFirst : w;
    const int edgeRestart = inFirst <= inLast ? inLast + 1 : w;
    for (int x = edgeEnd == 0 ? edgeRestart : 0; x < w; x = x + 1 == edgeEnd ? edgeRestart : x + 1) {
        const int first = std::max(0, x - r), last = std::min(w - 1, x + r);
        double p = 0.0, sum = 0.0;
        for (int k = first; k <= last; ++k) {
            const double wt = kernel[std::size_t(k - x + r)];
            p += wt * double(s[k]);
            sum += wt;
        }
        d[x] = proc::ToSample(p / sum + 0.5, t.lo, t.hi);
    }
}

// One row y of the vertical pass over the rows rowAt(k) of the horizontal result.
template <class RowAt>
void VerticalRow(const Taps& t, int y, int h, int w, RowAt&& rowAt, std::int32_t* d, double* acc)
{
    const int r = t.r;
    const int first = std::max(0, y - r), last = std::min(h - 1, y + r);
    double sum = 0.0;
    if (r == 2 && last - first == 4) {
        // The usual five taps in one expression, added in the same order.
        const std::vector<double>& kn = t.kernel;
        const double k0 = kn[0], k1 = kn[1], k2 = kn[2], k3 = kn[3], k4 = kn[4];
        const std::int32_t *s0 = rowAt(first), *s1 = rowAt(first + 1), *s2 = rowAt(first + 2), *s3 = rowAt(first + 3),
                           *s4 = rowAt(first + 4);
        for (int x = 0; x < w; ++x)
            acc[x] = k0 * double(s0[x]) + k1 * double(s1[x]) + k2 * double(s2[x]) + k3 * double(s3[x])
                   + k4 * double(s4[x]);
        sum = k0 + k1 + k2 + k3 + k4;
    } else {
        std::fill(acc, acc + w, 0.0);
        for (int k = first; k <= last; ++k) {
            const double wt = t.kernel[std::size_t(k - y + r)];
            const std::int32_t* s = rowAt(k);
            for (int x = 0; x < w; ++x)
                acc[x] += wt * double(s[x]);
            sum += wt;
        }
    }
    for (int x = 0; x < w; ++x)
        acc[x] = acc[x] / sum + 0.5;
    proc::ClampFloorRow(acc, w, t.lo, t.hi, d);
}

// Kernel of the given sigma for a frame of w x h pixels.
Taps MakeTaps(double sigma, int w, int h, double lo, double hi)
{
    Taps t;
    // Taps beyond the image never take part, so a wider kernel changes nothing.
    t.r = int(std::min(2.0 * sigma, double(std::max(w, h))));
    t.kernel.resize(std::size_t(2 * t.r + 1));
    for (int i = -t.r; i <= t.r; ++i)
        t.kernel[std::size_t(i + t.r)] =
            std::pow(2.718, -double(i) * double(i) / (2.0 * sigma * sigma)) / (sigma * std::sqrt(6.28318));
    for (double k : t.kernel)
        t.full += k;
    t.lo = lo;
    t.hi = hi;
    return t;
}

// ---- 16-bit grey frames, every pixel admitted, on processors with AVX-512 or AVX2 and FMA ----
// Each pass is first computed in single precision, 16 or 8 lanes at a time. Its value v (sum of
// weights times samples over the weight sum, plus 1/2) is then within
//     (taps + 3) 2^-24 (largest |sample| + 1)
// of the double computation of the general way (float samples are exact, the weights are
// rounded once, each product and sum once more). Only floor(v) is kept, so where v lies
// farther than that from every whole number both ways give the same result; the few pixels
// closer to one are computed again exactly as the general way does. Other processors take the
// general way.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORLINVIEW_GAUSS_FAST 1

constexpr int kLanes = 8; // the narrowest vectors below: a row this long at least takes them

// Where the float value v of a pass may stand too close to a whole number for its floor.
struct Rounding {
    float delta = 0.0f;
    float lo = 0.0f, hi = 0.0f;
    bool limit = true; // false when the inputs lie within lo..hi, and so do the results
    bool isSigned = false;
};

// out[x] = floor(sum of weights[k] in[k][x] + 1/2) limited to lo..hi for x < count (at least
// the vector width), into floats `out` or 16-bit samples `out16`; returns how many indices,
// whose value may lie within `delta` of a whole number, it put into `near` (some perhaps twice).
// Eight lanes with AVX2 and FMA.
template <int kTaps, bool kLimit>
__attribute__((target("avx2,fma"))) int ApproximateRow256(const float* const* in, const float* weights, int taps,
                                                           int count, const Rounding& g, float* out,
                                                           std::uint8_t* out16, int* near)
{
    const int n = kTaps > 0 ? kTaps : taps;
    __m256 wv[25];
    const float* rows[25];
    for (int k = 0; k < n; ++k) {
        wv[k] = _mm256_set1_ps(weights[k]);
        rows[k] = in[k];
    }
    const __m256 half = _mm256_set1_ps(0.5f), below = _mm256_set1_ps(g.delta), above = _mm256_set1_ps(1.0f - g.delta);
    const __m256 vlo = _mm256_set1_ps(g.lo), vhi = _mm256_set1_ps(g.hi);
    int nearCount = 0;
    for (int x0 = 0; x0 < count; x0 += 8) {
        const int x = std::min(x0, count - 8); // the last eight overlap the ones before
        __m256 v = _mm256_fmadd_ps(wv[0], _mm256_loadu_ps(rows[0] + x), half);
        for (int k = 1; k < n; ++k)
            v = _mm256_fmadd_ps(wv[k], _mm256_loadu_ps(rows[k] + x), v);
        __m256 f = _mm256_floor_ps(v);
        const __m256 frac = _mm256_sub_ps(v, f);
        const __m256 close = _mm256_or_ps(_mm256_cmp_ps(frac, below, _CMP_LE_OQ), _mm256_cmp_ps(frac, above, _CMP_GE_OQ));
        if (kLimit)
            f = _mm256_min_ps(_mm256_max_ps(f, vlo), vhi);
        if (out) {
            _mm256_storeu_ps(out + x, f);
        } else {
            const __m256i i = _mm256_cvtps_epi32(f);
            const __m128i a = _mm256_castsi256_si128(i), b = _mm256_extracti128_si256(i, 1);
            const __m128i packed = g.isSigned ? _mm_packs_epi32(a, b) : _mm_packus_epi32(a, b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out16 + 2 * std::size_t(x)), packed);
        }
        for (unsigned m = unsigned(_mm256_movemask_ps(close)); m != 0; m &= m - 1)
            near[nearCount++] = x + __builtin_ctz(m);
    }
    return nearCount;
}

// The same, sixteen lanes with AVX-512. (GCC 12 warns of its own headers' undefined
// pass-through operands here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int kTaps, bool kLimit>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) int
ApproximateRow512(const float* const* in, const float* weights, int taps, int count, const Rounding& g, float* out,
                  std::uint8_t* out16, int* near)
{
    if (count < 16)
        return ApproximateRow256<kTaps, kLimit>(in, weights, taps, count, g, out, out16, near);
    const int n = kTaps > 0 ? kTaps : taps;
    __m512 wv[25];
    const float* rows[25];
    for (int k = 0; k < n; ++k) {
        wv[k] = _mm512_set1_ps(weights[k]);
        rows[k] = in[k];
    }
    const __m512 half = _mm512_set1_ps(0.5f), below = _mm512_set1_ps(g.delta), above = _mm512_set1_ps(1.0f - g.delta);
    const __m512 vlo = _mm512_set1_ps(g.lo), vhi = _mm512_set1_ps(g.hi);
    int nearCount = 0;
    for (int x0 = 0; x0 < count; x0 += 16) {
        const int x = std::min(x0, count - 16); // the last sixteen overlap the ones before
        __m512 v = _mm512_fmadd_ps(wv[0], _mm512_loadu_ps(rows[0] + x), half);
        for (int k = 1; k < n; ++k)
            v = _mm512_fmadd_ps(wv[k], _mm512_loadu_ps(rows[k] + x), v);
        __m512 f = _mm512_roundscale_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512 frac = _mm512_sub_ps(v, f);
        const __mmask16 close = _mm512_cmp_ps_mask(frac, below, _CMP_LE_OQ) | _mm512_cmp_ps_mask(frac, above, _CMP_GE_OQ);
        if (kLimit)
            f = _mm512_min_ps(_mm512_max_ps(f, vlo), vhi);
        if (out) {
            _mm512_storeu_ps(out + x, f);
        } else {
            const __m512i i = _mm512_cvtps_epi32(f);
            const __m256i packed = g.isSigned ? _mm512_cvtsepi32_epi16(i) : _mm512_cvtusepi32_epi16(i);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out16 + 2 * std::size_t(x)), packed);
        }
        for (unsigned m = close; m != 0; m &= m - 1)
            near[nearCount++] = x + __builtin_ctz(m);
    }
    return nearCount;
}

#pragma GCC diagnostic pop

// The widest vectors the processor has, limited by the engine's setting (0: none taken).
int VectorBits()
{
    static const int has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                                   && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
                               ? 512
                           : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 256
                                                                                             : 0;
    return std::min(has, proc::VectorBitsLimit());
}

template <bool kLimit>
int ApproximateLimited(int bits, const float* const* in, const float* weights, int taps, int count,
                       const Rounding& g, float* out, std::uint8_t* out16, int* near)
{
    if (bits >= 512) {
        if (taps == 5)
            return ApproximateRow512<5, kLimit>(in, weights, taps, count, g, out, out16, near);
        if (taps == 3)
            return ApproximateRow512<3, kLimit>(in, weights, taps, count, g, out, out16, near);
        return ApproximateRow512<0, kLimit>(in, weights, taps, count, g, out, out16, near);
    }
    if (taps == 5)
        return ApproximateRow256<5, kLimit>(in, weights, taps, count, g, out, out16, near);
    if (taps == 3)
        return ApproximateRow256<3, kLimit>(in, weights, taps, count, g, out, out16, near);
    return ApproximateRow256<0, kLimit>(in, weights, taps, count, g, out, out16, near);
}

int Approximate(int bits, const float* const* in, const float* weights, int taps, int count, const Rounding& g,
                float* out, std::uint8_t* out16, int* near)
{
    return g.limit ? ApproximateLimited<true>(bits, in, weights, taps, count, g, out, out16, near)
                   : ApproximateLimited<false>(bits, in, weights, taps, count, g, out, out16, near);
}

// The general way's value of one pixel: weights kernel[k0 ..] times values[0 ..], summed
// in tap order with their own sum, divided, rounded half up and limited.
std::int32_t ExactTaps(const Taps& t, int k0, int count, const float* values, std::ptrdiff_t stride)
{
    double p = 0.0, sum = 0.0;
    for (int k = 0; k < count; ++k) {
        const double wt = t.kernel[std::size_t(k0 + k)];
        p += wt * double(values[k * stride]);
        sum += wt;
    }
    return proc::ToSample(p / sum + 0.5, t.lo, t.hi);
}

// Row y of the bounds as floats, with its smallest and largest sample.
template <class Sample>
ORLINVIEW_LINEAR_CLONES void ReadFloatRow(const std::uint8_t* s, int w, float* __restrict d, std::int32_t& least,
                                          std::int32_t& most)
{
    std::int32_t lo = 65535, hi = -32768;
    for (int x = 0; x < w; ++x) {
        Sample v;
        std::memcpy(&v, s + 2 * std::size_t(x), sizeof v);
        const std::int32_t i = v;
        d[x] = float(i);
        lo = std::min(lo, i);
        hi = std::max(hi, i);
    }
    least = lo;
    most = hi;
}

float Tolerance(int taps, float largest)
{
    // The bound with one unit of rounding to spare, and a little more for the fraction's own
    // rounding (v - floor(v) is exact but for -1 < v < 0).
    return float(taps + 4) * (largest + 1.0f) * 0x1p-24f + 0x1p-22f;
}

void PutSample16(std::uint8_t* row, int x, std::int32_t v)
{
    const std::uint16_t u = std::uint16_t(v);
    std::memcpy(row + 2 * std::size_t(x), &u, 2);
}

MCImageProc::Result Grey16Gaussian(const MCFilterSource& source, double sigma, bool& taken)
{
    const int bits = VectorBits();
    if (bits < 256 || !(sigma > 0.0) || !std::isfinite(sigma) || 2.0 * sigma >= 13.0)
        return nullptr; // the general way
    return proc::RunGrey16Rows(source, taken, [&](const Job& job, MCImage& result) {
        const int w = job.w, h = job.h;
        const Taps t = MakeTaps(sigma, w, h, job.m, job.M);
        const int r = t.r, taps = 2 * r + 1;
        std::vector<float> weights(static_cast<std::size_t>(taps));
        for (int k = 0; k < taps; ++k)
            weights[std::size_t(k)] = float(t.kernel[std::size_t(k)] / t.full);
        const float lo = float(job.m), hi = float(job.M);
        // The vertical pass reads the horizontal one's results, all within lo..hi.
        Rounding vertical;
        vertical.delta = Tolerance(taps, float(std::max(std::abs(job.m), std::abs(job.M))));
        vertical.lo = lo;
        vertical.hi = hi;
        vertical.limit = false;
        vertical.isSigned = job.isSigned;
        const std::int64_t rowBytes = std::int64_t(job.block->header.width) * 2;
        const std::uint8_t* const source = job.block->pixels.data() + job.y0 * rowBytes + std::int64_t(job.x0) * 2;
        std::uint8_t* const pixels = result.GetBlock()->pixels.data() + job.y0 * rowBytes + std::int64_t(job.x0) * 2;
        proc::ParallelRows(h, std::int64_t(w) * (r + 2), [&](int ya, int yb) {
            const int first = std::max(0, ya - r), last = std::min(h - 1, yb - 1 + r);
            using Floats = std::vector<float, proc::UninitAllocator<float>>;
            Floats mid(std::size_t(last - first + 1) * std::size_t(w));
            const auto midRow = [&](int y) { return mid.data() + std::size_t(y - first) * std::size_t(w); };
            std::vector<int, proc::UninitAllocator<int>> near(static_cast<std::size_t>(w) + 16);
            Floats row(static_cast<std::size_t>(w));
            std::vector<const float*> in(static_cast<std::size_t>(taps));
            std::vector<float> edgeWeights(static_cast<std::size_t>(taps));
            // Horizontal pass of the band's rows and r above and below.
            for (int y = first; y <= last; ++y) {
                const std::uint8_t* s = source + y * rowBytes;
                std::int32_t least = 0, most = 0;
                if (job.isSigned)
                    ReadFloatRow<std::int16_t>(s, w, row.data(), least, most);
                else
                    ReadFloatRow<std::uint16_t>(s, w, row.data(), least, most);
                float* d = midRow(y);
                const auto edge = [&](int x) {
                    const int a = std::max(0, x - r), b = std::min(w - 1, x + r);
                    d[x] = float(ExactTaps(t, a - x + r, b - a + 1, row.data() + a, 1));
                };
                const int inner = w - 2 * r; // pixels whose taps all lie inside
                if (inner < kLanes) {
                    for (int x = 0; x < w; ++x)
                        edge(x);
                    continue;
                }
                for (int k = 0; k < taps; ++k)
                    in[std::size_t(k)] = row.data() + k;
                Rounding horizontal;
                horizontal.delta = Tolerance(taps, float(std::max(std::abs(least), std::abs(most))));
                horizontal.lo = lo;
                horizontal.hi = hi;
                horizontal.limit = least < job.m || most > job.M;
                horizontal.isSigned = job.isSigned;
                const int n = Approximate(bits, in.data(), weights.data(), taps, inner, horizontal, d + r, nullptr,
                                          near.data());
                for (int i = 0; i < n; ++i) {
                    const int xn = near[std::size_t(i)];
                    d[r + xn] = float(ExactTaps(t, 0, taps, row.data() + xn, 1));
                }
                for (int x = 0; x < r; ++x) {
                    edge(x);
                    edge(w - 1 - x);
                }
            }
            // Vertical pass, straight into the result.
            for (int y = ya; y < yb; ++y) {
                const int a = std::max(0, y - r), b = std::min(h - 1, y + r);
                const float* top = midRow(a);
                std::uint8_t* o = pixels + y * rowBytes;
                const int count = b - a + 1, k0 = a - y + r;
                if (w < kLanes) {
                    for (int x = 0; x < w; ++x)
                        PutSample16(o, x, ExactTaps(t, k0, count, top + x, w));
                    continue;
                }
                // Rows near the top and bottom have fewer taps, their weights scaled by their
                // own sum: the bound above holds for them too.
                const float* rowWeights = weights.data();
                if (count < taps) {
                    double sum = 0.0;
                    for (int k = 0; k < count; ++k)
                        sum += t.kernel[std::size_t(k0 + k)];
                    for (int k = 0; k < count; ++k)
                        edgeWeights[std::size_t(k)] = float(t.kernel[std::size_t(k0 + k)] / sum);
                    rowWeights = edgeWeights.data();
                }
                for (int k = 0; k < count; ++k)
                    in[std::size_t(k)] = midRow(a + k);
                const int n = Approximate(bits, in.data(), rowWeights, count, w, vertical, nullptr, o, near.data());
                for (int i = 0; i < n; ++i) {
                    const int xn = near[std::size_t(i)];
                    PutSample16(o, xn, ExactTaps(t, k0, count, top + xn, w));
                }
            }
        });
    });
}
#endif

} // namespace

MCImageProc::Result MCImageProc::GaussianBlur(const MCFilterSource& source, double sigma)
{
#ifdef ORLINVIEW_GAUSS_FAST
    bool taken = false;
    if (auto result = Grey16Gaussian(source, sigma, taken); taken)
        return result;
#endif
    return proc::RunPlanesDirect(source, false, [&](const Job& job, std::vector<Plane>& in,
                                                    const proc::RowWriter& writer) {
        if (!(sigma > 0.0) || !std::isfinite(sigma))
            return; // the copy is the result
        const Taps t = MakeTaps(sigma, job.w, job.h, job.bpp == 16 ? job.m : 0.0, job.bpp == 16 ? job.M : 255.0);
        const int w = job.w, h = job.h, r = t.r;
        for (int c = 0; c < job.channels; ++c) {
            const Plane& src = in[std::size_t(c)];
            proc::ParallelRows(h, std::int64_t(w) * (4 * r + 4), [&](int ya, int yb) {
                const int first = std::max(0, ya - r), last = std::min(h - 1, yb - 1 + r);
                std::vector<std::int32_t> mid(std::size_t(last - first + 1) * std::size_t(w));
                std::vector<double> row(static_cast<std::size_t>(w)), acc(static_cast<std::size_t>(w));
                std::vector<std::int32_t> out(static_cast<std::size_t>(w));
                for (int y = first; y <= last; ++y) {
                    std::int32_t* d = mid.data() + std::size_t(y - first) * w;
                    HorizontalRow(t, src.Row(y), d, w, row.data(), acc.data());
                    if (!job.admit.empty()) // pixels outside the region keep their value
                        for (int x = 0; x < w; ++x)
                            if (!job.Admits(x, y))
                                d[x] = src.At(x, y);
                }
                auto rowAt = [&](int k) { return mid.data() + std::size_t(k - first) * w; };
                for (int y = ya; y < yb; ++y) {
                    VerticalRow(t, y, h, w, rowAt, out.data(), acc.data());
                    writer.Put(c, y, out.data());
                }
            });
        }
    });
}
