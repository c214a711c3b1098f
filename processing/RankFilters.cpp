// Rank filters: minimum and maximum as two one-dimensional passes, the median from a
// histogram that slides along each row and tracks its middle position.

#include "processing/ProcCommon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

using proc::Job;
using proc::Plane;

namespace {

// Extreme of every run of `length` consecutive entries of data[0 .. count + length - 1),
// written to data[0 .. count): runs of 1, 2, 4 ... entries are combined until half the
// length is covered, then two overlapping runs give the whole one. `stride` is 1 along a
// row, or the row length when whole rows are combined at once.
template <class T, class Pick>
void RunExtreme(T* data, std::size_t count, int length, std::size_t stride, Pick pick)
{
    int span = 1;
    std::size_t valid = (count + std::size_t(length) - 1) * stride;
    while (span * 2 <= length) {
        const std::size_t offset = std::size_t(span) * stride;
        valid -= offset;
        for (std::size_t i = 0; i < valid; ++i)
            data[i] = pick(data[i], data[i + offset]);
        span *= 2;
    }
    const std::size_t offset = std::size_t(length - span) * stride;
    if (offset == 0)
        return;
    const std::size_t n = count * stride;
    for (std::size_t i = 0; i < n; ++i)
        data[i] = pick(data[i], data[i + offset]);
}

// Minimum (or maximum) over the clipped window: rows, then columns. Windows are
// rectangles, so the two passes give the window's extreme exactly; entries beyond the
// bounds are padding that never wins.
// Each finished row goes to sink(y, values).
template <bool IsMin, class Sink>
void ExtremeFilter(const Plane& s, int r, Sink&& sink)
{
    const int w = s.w, h = s.h, length = 2 * r + 1;
    constexpr std::int32_t kPad = IsMin ? std::numeric_limits<std::int32_t>::max()
                                        : std::numeric_limits<std::int32_t>::min();
    auto pick = [](std::int32_t a, std::int32_t b) { return IsMin ? std::min(a, b) : std::max(a, b); };
    Plane t;
    t.w = w;
    t.h = h;
    t.v.resize(s.v.size());
    proc::ParallelRows(h, std::int64_t(w) * 8, [&](int ya, int yb) {
        const int w = s.w;
        std::vector<std::int32_t> padded(std::size_t(w) + 2 * std::size_t(r));
        for (int y = ya; y < yb; ++y) {
            std::fill(padded.begin(), padded.begin() + r, kPad);
            std::fill(padded.end() - r, padded.end(), kPad);
            std::copy(s.Row(y), s.Row(y) + w, padded.begin() + r);
            RunExtreme(padded.data(), std::size_t(w), length, 1, pick);
            std::copy(padded.begin(), padded.begin() + w, t.Row(y));
        }
    });
    proc::ParallelRows(h, std::int64_t(w) * 8, [&](int ya, int yb) {
        const int w = s.w, h = s.h;
        const int rows = yb - ya;
        std::vector<std::int32_t> band((std::size_t(rows) + 2 * std::size_t(r)) * std::size_t(w));
        for (int i = 0; i < rows + 2 * r; ++i) {
            const int y = ya - r + i;
            std::int32_t* d = band.data() + std::size_t(i) * w;
            if (y < 0 || y >= h)
                std::fill(d, d + w, kPad);
            else
                std::copy(t.Row(y), t.Row(y) + w, d);
        }
        RunExtreme(band.data(), std::size_t(rows), length, std::size_t(w), pick);
        for (int i = 0; i < rows; ++i)
            sink(ya + i, band.data() + std::size_t(i) * w);
    });
}

// Sample values replaced by their rank among the distinct values of the plane.
struct Ranked {
    std::vector<std::int32_t> rank;  // per pixel
    std::vector<std::int32_t> value; // rank -> value
};

Ranked RankPlane(const Plane& s, std::int32_t lo, std::int32_t hi)
{
    Ranked k;
    const std::size_t span = std::size_t(std::int64_t(hi) - lo + 1);
    std::vector<std::int32_t> index(span, -1);
    for (std::int32_t v : s.v)
        index[std::size_t(v - lo)] = 0;
    std::int32_t next = 0;
    for (std::size_t i = 0; i < span; ++i)
        if (index[i] == 0) {
            index[i] = next++;
            k.value.push_back(std::int32_t(std::int64_t(lo) + std::int64_t(i)));
        }
    k.rank.resize(s.v.size());
    for (std::size_t i = 0; i < s.v.size(); ++i)
        k.rank[i] = index[std::size_t(s.v[i] - lo)];
    return k;
}

// Element n / 2 of the sorted clipped window of radius 1 at (x, y).
std::int32_t SmallWindowMedian(const Plane& s, int x, int y)
{
    std::int32_t v[9];
    int n = 0;
    for (int j = std::max(0, y - 1); j <= std::min(s.h - 1, y + 1); ++j)
        for (int i = std::max(0, x - 1); i <= std::min(s.w - 1, x + 1); ++i)
            v[n++] = s.At(i, j);
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

// 3 x 3 median from columns sorted once: the median of nine values is the middle one of
// the largest low, the middle middle and the smallest high of three sorted columns.
template <class Sink>
void Median3(const Plane& s, Sink&& sink)
{
    const int w = s.w, h = s.h;
    auto med3 = [](std::int32_t a, std::int32_t b, std::int32_t c) {
        return std::max(std::min(a, b), std::min(std::max(a, b), c));
    };
    proc::ParallelRows(h, std::int64_t(w) * 12, [&](int ya, int yb) {
        const int w = s.w, h = s.h;
        std::vector<std::int32_t> lo(static_cast<std::size_t>(w)), mid(static_cast<std::size_t>(w)),
            hi(static_cast<std::size_t>(w)), row(static_cast<std::size_t>(w));
        for (int y = ya; y < yb; ++y) {
            std::int32_t* d = row.data();
            if (y == 0 || y == h - 1) {
                for (int x = 0; x < w; ++x)
                    d[x] = SmallWindowMedian(s, x, y);
                sink(y, d);
                continue;
            }
            const std::int32_t* a = s.Row(y - 1);
            const std::int32_t* b = s.Row(y);
            const std::int32_t* c = s.Row(y + 1);
            for (int x = 0; x < w; ++x) {
                const std::int32_t l = std::min(a[x], b[x]), u = std::max(a[x], b[x]);
                lo[x] = std::min(l, c[x]);
                hi[x] = std::max(u, c[x]);
                mid[x] = std::max(l, std::min(u, c[x]));
            }
            for (int x = 1; x < w - 1; ++x) {
                const std::int32_t maxLo = std::max({lo[x - 1], lo[x], lo[x + 1]});
                const std::int32_t minHi = std::min({hi[x - 1], hi[x], hi[x + 1]});
                d[x] = med3(maxLo, med3(mid[x - 1], mid[x], mid[x + 1]), minHi);
            }
            d[0] = SmallWindowMedian(s, 0, y);
            d[w - 1] = SmallWindowMedian(s, w - 1, y);
            sink(y, d);
        }
    });
}

// Median of the clipped window: the smallest value whose running count exceeds n / 2,
// that is element n / 2 of the sorted window (the upper middle one for even n).
template <class Sink>
void MedianPlane(const Plane& s, int r, std::int32_t lo, std::int32_t hi, Sink&& sink)
{
    const int w = s.w, h = s.h;
    if (r == 1 && w >= 3 && h >= 3) {
        Median3(s, sink);
        return;
    }
    const Ranked k = RankPlane(s, lo, hi);
    const int bins = int(k.value.size());
    constexpr int kCoarse = 32;
    const int coarseBins = bins / kCoarse + 1;
    proc::ParallelRows(h, std::int64_t(w) * (4 * r + 4), [&](int ya, int yb) {
        const int w = s.w, h = s.h;
        std::vector<std::int32_t> fine(std::size_t(bins) + 1, 0);
        std::vector<std::int32_t> coarse(std::size_t(coarseBins), 0);
        std::vector<std::int32_t> row(static_cast<std::size_t>(w));
        for (int y = ya; y < yb; ++y) {
            const int r0 = std::max(0, y - r), r1 = std::min(h - 1, y + r);
            const int rows = r1 - r0 + 1;
            std::int64_t n = 0;
            int b = 0;           // bin of the median
            std::int64_t below = 0; // samples in bins below b
            auto column = [&](int x, int delta) {
                const std::int32_t* p = k.rank.data() + std::size_t(r0) * w + x;
                for (int i = 0; i < rows; ++i, p += w) {
                    const int v = *p;
                    fine[std::size_t(v)] += delta;
                    coarse[std::size_t(v / kCoarse)] += delta;
                    if (v < b)
                        below += delta;
                }
                n += std::int64_t(delta) * rows;
            };
            for (int x = 0; x <= std::min(w - 1, r); ++x)
                column(x, 1);
            std::int32_t* d = row.data();
            for (int x = 0; x < w; ++x) {
                if (x > 0) {
                    if (x - r - 1 >= 0)
                        column(x - r - 1, -1);
                    if (x + r <= w - 1)
                        column(x + r, 1);
                }
                const std::int64_t t = n / 2;
                while (below > t) {
                    if (b % kCoarse == 0 && b >= kCoarse && below - coarse[std::size_t(b / kCoarse - 1)] > t) {
                        below -= coarse[std::size_t(b / kCoarse - 1)];
                        b -= kCoarse;
                    } else {
                        --b;
                        below -= fine[std::size_t(b)];
                    }
                }
                while (below + fine[std::size_t(b)] <= t) {
                    if (b % kCoarse == 0 && below + coarse[std::size_t(b / kCoarse)] <= t) {
                        below += coarse[std::size_t(b / kCoarse)];
                        b += kCoarse;
                    } else {
                        below += fine[std::size_t(b)];
                        ++b;
                    }
                }
                d[x] = k.value[std::size_t(b)];
            }
            sink(y, d);
            // Leave the histogram empty for the next row.
            for (int x = std::max(0, w - 1 - r); x < w; ++x)
                column(x, -1);
        }
    });
}

// ---- 16-bit grey samples, every pixel of the bounds admitted ----
// The samples stay 16 bits wide so that the min/max networks below run 8 or 16 lanes at a time.
// Unsigned samples have their top bit flipped, which keeps their order in the signed range. Every
// result here is an order statistic, and limiting the samples to the header range commutes with
// those, so the limit is applied to the results.
struct Grey16 {
    int w = 0, h = 0;
    std::int16_t flip = 0;
    std::int16_t lo = 0, hi = 0; // the header range, flipped
    std::vector<std::int16_t, proc::UninitAllocator<std::int16_t>> v;
    const std::int16_t* Row(int y) const { return v.data() + std::size_t(y) * std::size_t(w); }
};

// Whether the job takes the 16-bit path; reads its samples when it does.
bool ReadGrey16(const Job& job, Grey16& g)
{
    if (!job.valid || job.bpp != 16 || job.channels != 1 || !job.admit.empty() || job.w == 0)
        return false;
    g.w = job.w;
    g.h = job.h;
    g.flip = job.isSigned ? std::int16_t(0) : std::int16_t(-32768);
    const auto flipped = [&](std::int32_t value) { return std::int16_t(std::uint16_t(std::uint16_t(value) ^ std::uint16_t(g.flip))); };
    g.lo = flipped(job.m);
    g.hi = flipped(job.M);
    g.v.resize(std::size_t(g.w) * std::size_t(g.h));
    const std::int64_t rowBytes = std::int64_t(job.block->header.width) * 2;
    const std::int16_t flip = g.flip;
    for (int y = 0; y < g.h; ++y) {
        std::int16_t* d = g.v.data() + std::size_t(y) * std::size_t(g.w);
        std::memcpy(d, job.block->pixels.data() + (job.y0 + y) * rowBytes + std::int64_t(job.x0) * 2,
                    std::size_t(g.w) * 2);
        for (int x = 0; x < g.w; ++x)
            d[x] = std::int16_t(d[x] ^ flip);
    }
    return true;
}

// Writes a row of results (flipped form) into the result: limited to the header range, unflipped.
void PutGrey16(const Job& job, const Grey16& g, MCImage& result, int y, std::int16_t* row)
{
    const std::int16_t lo = g.lo, hi = g.hi, flip = g.flip;
    for (int x = 0; x < g.w; ++x)
        row[x] = std::int16_t(std::min(hi, std::max(lo, row[x])) ^ flip);
    const std::int64_t rowBytes = std::int64_t(job.block->header.width) * 2;
    std::memcpy(result.GetBlock()->pixels.data() + (job.y0 + y) * rowBytes + std::int64_t(job.x0) * 2, row,
                std::size_t(g.w) * 2);
}

// Runs fn(job, samples, result) on a copy of the source when the job takes the 16-bit path;
// null with `taken` false otherwise.
template <class Fn>
MCImageProc::Result RunGrey16(const MCFilterSource& source, bool& taken, Fn&& fn)
{
    taken = false;
    return proc::Guarded([&]() -> MCImageProc::Result {
        Job job;
        if (!proc::Prepare(source, job))
            return nullptr;
        Grey16 g;
        if (!ReadGrey16(job, g))
            return nullptr;
        taken = true;
        auto result = proc::CopyImage(*source.image);
        if (!result)
            return nullptr;
        fn(job, g, *result);
        return result;
    });
}

inline std::int16_t Med3(std::int16_t a, std::int16_t b, std::int16_t c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Element 2 of the four values sorted (a corner's clipped window).
std::int16_t UpperMiddle4(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d)
{
    // The larger of the two pairs' smaller values and the smaller of their larger ones bracket
    // the middle two; element 2 is the larger of those.
    const std::int16_t lowAB = std::min(a, b), highAB = std::max(a, b);
    const std::int16_t lowCD = std::min(c, d), highCD = std::max(c, d);
    return std::max(std::max(lowAB, lowCD), std::min(highAB, highCD));
}

// The 3 x 3 median of clipped windows (element n / 2 of the sorted window). Inside, the nine
// values are three columns sorted once each: the median is the middle of the largest low, the
// middle middle and the smallest high. A clipped window is the full one with its missing values
// chosen so that the middle falls on element n / 2: for six values (an edge) one missing value
// below everything and two above.
void Median3Grey16(const Job& job, const Grey16& g, MCImage& result)
{
    const int w = g.w, h = g.h;
    proc::ParallelRows(h, std::int64_t(w) * 3, [&](int ya, int yb) {
        const int w = g.w, h = g.h;
        const std::size_t n = static_cast<std::size_t>(w);
        std::vector<std::int16_t> lo(n), mid(n), hi(n), out(n);
        std::int16_t* L = lo.data();
        std::int16_t* M = mid.data();
        std::int16_t* H = hi.data();
        std::int16_t* d = out.data();
        for (int y = ya; y < yb; ++y) {
            if (y == 0 || y == h - 1) {
                // Two rows: the missing one holds one value below everything (left) and two above.
                const std::int16_t* a = g.Row(y == 0 ? 0 : h - 2);
                const std::int16_t* b = g.Row(y == 0 ? 1 : h - 1);
                for (int x = 0; x < w; ++x) {
                    L[x] = std::min(a[x], b[x]);
                    H[x] = std::max(a[x], b[x]);
                }
                for (int x = 1; x < w - 1; ++x)
                    d[x] = Med3(std::max(L[x], L[x + 1]), Med3(L[x - 1], H[x], H[x + 1]), H[x - 1]);
                d[0] = UpperMiddle4(a[0], b[0], a[1], b[1]);
                d[w - 1] = UpperMiddle4(a[w - 2], b[w - 2], a[w - 1], b[w - 1]);
                PutGrey16(job, g, result, y, d);
                continue;
            }
            const std::int16_t* a = g.Row(y - 1);
            const std::int16_t* b = g.Row(y);
            const std::int16_t* c = g.Row(y + 1);
            for (int x = 0; x < w; ++x) {
                const std::int16_t l = std::min(a[x], b[x]), u = std::max(a[x], b[x]);
                L[x] = std::min(l, c[x]);
                H[x] = std::max(u, c[x]);
                M[x] = std::max(l, std::min(u, c[x]));
            }
            for (int x = 1; x < w - 1; ++x) {
                const std::int16_t maxLo = std::max(std::max(L[x - 1], L[x]), L[x + 1]);
                const std::int16_t minHi = std::min(std::min(H[x - 1], H[x]), H[x + 1]);
                d[x] = Med3(maxLo, Med3(M[x - 1], M[x], M[x + 1]), minHi);
            }
            // Two columns: the missing one holds one value below everything and two above.
            d[0] = Med3(std::max(L[0], L[1]), std::max(M[0], M[1]), std::min(H[0], H[1]));
            d[w - 1] = Med3(std::max(L[w - 2], L[w - 1]), std::max(M[w - 2], M[w - 1]), std::min(H[w - 2], H[w - 1]));
            PutGrey16(job, g, result, y, d);
        }
    });
}

// The exchanges of a selection network that leaves element 12 of 25 values sorted at place 12
// (99 exchanges; by the 0-1 principle checked on all 2^25 inputs of zeros and ones).
#define ORLINVIEW_SELECT25(S) \
    S(0, 1) S(3, 4) S(2, 4) S(2, 3) S(6, 7) S(5, 7) S(5, 6) S(9, 10) \
    S(8, 10) S(8, 9) S(12, 13) S(11, 13) S(11, 12) S(15, 16) S(14, 16) S(14, 15) \
    S(18, 19) S(17, 19) S(17, 18) S(21, 22) S(20, 22) S(20, 21) S(23, 24) S(2, 5) \
    S(3, 6) S(0, 6) S(0, 3) S(4, 7) S(1, 7) S(1, 4) S(11, 14) S(8, 14) \
    S(8, 11) S(12, 15) S(9, 15) S(9, 12) S(13, 16) S(10, 16) S(10, 13) S(20, 23) \
    S(17, 23) S(17, 20) S(21, 24) S(18, 24) S(18, 21) S(19, 22) S(8, 17) S(9, 18) \
    S(0, 18) S(0, 9) S(10, 19) S(1, 19) S(1, 10) S(11, 20) S(2, 20) S(2, 11) \
    S(12, 21) S(3, 21) S(3, 12) S(13, 22) S(4, 22) S(4, 13) S(14, 23) S(5, 23) \
    S(5, 14) S(15, 24) S(6, 24) S(6, 15) S(7, 16) S(7, 19) S(13, 21) S(15, 23) \
    S(7, 13) S(7, 15) S(1, 9) S(3, 11) S(5, 17) S(11, 17) S(9, 17) S(4, 10) \
    S(6, 12) S(7, 14) S(4, 6) S(4, 7) S(12, 14) S(10, 14) S(6, 7) S(10, 12) \
    S(6, 10) S(6, 17) S(12, 17) S(7, 17) S(7, 10) S(12, 18) S(7, 12) S(10, 18) \
    S(12, 20) S(10, 20) S(10, 12)

// Leaves element 12 of the 25 values sorted in p[12].
inline void Select25(std::int16_t* p)
{
    const auto S = [p](int a, int b) {
        const std::int16_t low = std::min(p[a], p[b]);
        p[b] = std::max(p[a], p[b]);
        p[a] = low;
    };
#define ORLINVIEW_CALL(a, b) S(a, b);
    ORLINVIEW_SELECT25(ORLINVIEW_CALL)
#undef ORLINVIEW_CALL
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define ORLINVIEW_RANK_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORLINVIEW_RANK_CLONES
#endif

// Medians of x0 .. x1 - 1 into out[x]: value k of the window at x is in[k][x]. Sixteen windows at
// a time, each exchange one vector minimum and maximum; built for AVX2 beside the baseline (one
// register per vector instead of two). Both compute the same values.
ORLINVIEW_RANK_CLONES void Median25Row(const std::int16_t* const* in, std::int16_t* __restrict out, int x0, int x1)
{
#if defined(__GNUC__) && !defined(__clang__)
    using V = std::int16_t __attribute__((vector_size(32)));
    constexpr int kLanes = int(sizeof(V) / sizeof(std::int16_t));
    int x = x0;
    for (; x + kLanes <= x1; x += kLanes) {
        V p[25];
        for (int k = 0; k < 25; ++k)
            std::memcpy(&p[k], in[k] + x, sizeof(V));
#define ORLINVIEW_EXCHANGE(a, b)                          \
    {                                                     \
        const V low = p[a] < p[b] ? p[a] : p[b];          \
        p[b] = p[a] < p[b] ? p[b] : p[a];                 \
        p[a] = low;                                       \
    }
        ORLINVIEW_SELECT25(ORLINVIEW_EXCHANGE)
#undef ORLINVIEW_EXCHANGE
        std::memcpy(out + x, &p[12], sizeof(V));
    }
    x0 = x;
#endif
    for (int x = x0; x < x1; ++x) {
        std::int16_t p[25];
        for (int k = 0; k < 25; ++k)
            p[k] = in[k][x];
        Select25(p);
        out[x] = p[12];
    }
}

// The 5 x 5 median of clipped windows (element n / 2 of the sorted n values). A clipped window
// is the full one with its missing values chosen so that element 12 of the 25 is element n / 2 of
// the n: 12 - n / 2 of them below everything, the rest above.
void Median5Grey16(const Job& job, const Grey16& g, MCImage& result)
{
    const int w = g.w, h = g.h;
    constexpr std::int16_t kLow = std::numeric_limits<std::int16_t>::min();
    constexpr std::int16_t kHigh = std::numeric_limits<std::int16_t>::max();
    const std::vector<std::int16_t> lows(static_cast<std::size_t>(w), kLow), highs(static_cast<std::size_t>(w), kHigh);
    proc::ParallelRows(h, std::int64_t(w) * 25, [&](int ya, int yb) {
        const int w = g.w, h = g.h;
        std::vector<std::int16_t> out(static_cast<std::size_t>(w));
        std::int16_t* d = out.data();
        for (int y = ya; y < yb; ++y) {
            const std::int16_t* rows[5];
            int present = 0;
            for (int j = 0; j < 5; ++j) {
                const int row = y - 2 + j;
                rows[j] = row >= 0 && row < h ? g.Row(row) : nullptr;
                present += rows[j] ? 1 : 0;
            }
            // Inside the row: missing rows hold the chosen extremes, the same for every x.
            int lowPads = 12 - present * 5 / 2;
            const std::int16_t* in[25];
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i) {
                    const int k = j * 5 + i;
                    if (rows[j])
                        in[k] = rows[j] + i;
                    else
                        in[k] = lowPads-- > 0 ? lows.data() : highs.data();
                }
            Median25Row(in, d + 2, 0, w - 4);
            // The two columns at each side, one by one.
            for (int x : {0, 1, w - 2, w - 1}) {
                std::int16_t p[25];
                int n = 0;
                for (int j = 0; j < 5; ++j)
                    for (int i = x - 2; i <= x + 2; ++i)
                        if (rows[j] && i >= 0 && i < w)
                            p[n++] = rows[j][i];
                int low = 12 - n / 2;
                for (int k = n; k < 25; ++k)
                    p[k] = low-- > 0 ? kLow : kHigh;
                Select25(p);
                d[x] = p[12];
            }
            PutGrey16(job, g, result, y, d);
        }
    });
}

// Minimum (or maximum) of clipped windows, rows then columns, as ExtremeFilter on 16-bit samples.
template <bool IsMin>
void ExtremeGrey16(const Job& job, const Grey16& g, int r, MCImage& result)
{
    const int w = g.w, h = g.h, length = 2 * r + 1;
    constexpr std::int16_t kPad = IsMin ? std::numeric_limits<std::int16_t>::max()
                                        : std::numeric_limits<std::int16_t>::min();
    auto pick = [](std::int16_t a, std::int16_t b) { return IsMin ? std::min(a, b) : std::max(a, b); };
    std::vector<std::int16_t, proc::UninitAllocator<std::int16_t>> t(g.v.size());
    proc::ParallelRows(h, std::int64_t(w) * 2, [&](int ya, int yb) {
        const int w = g.w;
        std::vector<std::int16_t> padded(std::size_t(w) + 2 * std::size_t(r));
        for (int y = ya; y < yb; ++y) {
            std::fill(padded.begin(), padded.begin() + r, kPad);
            std::fill(padded.end() - r, padded.end(), kPad);
            std::copy(g.Row(y), g.Row(y) + w, padded.begin() + r);
            RunExtreme(padded.data(), std::size_t(w), length, 1, pick);
            std::copy(padded.begin(), padded.begin() + w, t.data() + std::size_t(y) * std::size_t(w));
        }
    });
    proc::ParallelRows(h, std::int64_t(w) * 2, [&](int ya, int yb) {
        const int w = g.w, h = g.h;
        const int rows = yb - ya;
        std::vector<std::int16_t> band((std::size_t(rows) + 2 * std::size_t(r)) * std::size_t(w));
        for (int i = 0; i < rows + 2 * r; ++i) {
            const int y = ya - r + i;
            std::int16_t* d = band.data() + std::size_t(i) * w;
            if (y < 0 || y >= h)
                std::fill(d, d + w, kPad);
            else
                std::copy(t.data() + std::size_t(y) * std::size_t(w), t.data() + std::size_t(y + 1) * std::size_t(w), d);
        }
        RunExtreme(band.data(), std::size_t(rows), length, std::size_t(w), pick);
        for (int i = 0; i < rows; ++i)
            PutGrey16(job, g, result, ya + i, band.data() + std::size_t(i) * w);
    });
}

std::int32_t LowLimit(const Job& job) { return job.bpp == 16 ? job.m : 0; }
std::int32_t HighLimit(const Job& job) { return job.bpp == 16 ? job.M : 255; }

} // namespace

// Samples outside the header range count as its nearest end, so every sample has a bin.

MCImageProc::Result MCImageProc::MinimumFilter(const MCFilterSource& source, int radius)
{
    const int r = ClampRadius(radius);
    bool taken = false;
    auto fast = RunGrey16(source, taken, [&](const Job& job, const Grey16& g, MCImage& result) {
        ExtremeGrey16<true>(job, g, r, result);
    });
    if (taken)
        return fast;
    return proc::RunPlanesDirect(source, true, [&](const Job& job, std::vector<Plane>& in, const proc::RowWriter& out) {
        for (int c = 0; c < job.channels; ++c)
            ExtremeFilter<true>(in[c], r, [&](int y, const std::int32_t* row) { out.Put(c, y, row); });
    });
}

MCImageProc::Result MCImageProc::MaximumFilter(const MCFilterSource& source, int radius)
{
    const int r = ClampRadius(radius);
    bool taken = false;
    auto fast = RunGrey16(source, taken, [&](const Job& job, const Grey16& g, MCImage& result) {
        ExtremeGrey16<false>(job, g, r, result);
    });
    if (taken)
        return fast;
    return proc::RunPlanesDirect(source, true, [&](const Job& job, std::vector<Plane>& in, const proc::RowWriter& out) {
        for (int c = 0; c < job.channels; ++c)
            ExtremeFilter<false>(in[c], r, [&](int y, const std::int32_t* row) { out.Put(c, y, row); });
    });
}

MCImageProc::Result MCImageProc::MedianFilter(const MCFilterSource& source, int radius)
{
    const int r = ClampRadius(radius);
    if (r <= 2) {
        bool taken = false;
        auto fast = RunGrey16(source, taken, [&](const Job& job, const Grey16& g, MCImage& result) {
            if (r == 1 && g.w >= 3 && g.h >= 3)
                Median3Grey16(job, g, result);
            else if (r == 2 && g.w >= 5 && g.h >= 5)
                Median5Grey16(job, g, result);
            else
                MedianPlane(proc::ReadPlane(job, 0, true), r, LowLimit(job), HighLimit(job),
                            [&](int y, const std::int32_t* row) { proc::RowWriter{&job, &result}.Put(0, y, row); });
        });
        if (taken)
            return fast;
    }
    return proc::RunPlanesDirect(source, true, [&](const Job& job, std::vector<Plane>& in, const proc::RowWriter& out) {
        for (int c = 0; c < job.channels; ++c)
            MedianPlane(in[c], r, LowLimit(job), HighLimit(job),
                        [&](int y, const std::int32_t* row) { out.Put(c, y, row); });
    });
}

MCImageProc::Result MCImageProc::DustAndScratches(const MCFilterSource& source, int radius, int threshold)
{
    const int r = ClampRadius(radius);
    return proc::RunPlanes(source, true, [&](const Job& job, std::vector<Plane>& in, std::vector<Plane>& out) {
        for (int c = 0; c < job.channels; ++c) {
            Plane& o = out[std::size_t(c)];
            MedianPlane(in[c], r, LowLimit(job), HighLimit(job),
                        [&](int y, const std::int32_t* row) { std::copy(row, row + o.w, o.Row(y)); });
        }
        // One decision per pixel: a channel far enough from its median moves all three.
        const std::size_t count = out[0].v.size();
        for (std::size_t i = 0; i < count; ++i) {
            bool far = false;
            for (int c = 0; c < job.channels; ++c)
                far = far || std::llabs(std::int64_t(out[c].v[i]) - in[c].v[i]) > std::int64_t(threshold);
            if (!far)
                for (int c = 0; c < job.channels; ++c)
                    out[c].v[i] = in[c].v[i];
        }
    });
}
