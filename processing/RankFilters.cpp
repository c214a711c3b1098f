// Rank filters: minimum and maximum as two one-dimensional passes, the median from a
// histogram that slides along each row and tracks its middle position.

#include "processing/ProcCommon.h"
#include "processing/RankNetworks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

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
// The samples are filtered where they lie, as int16_t when signed and uint16_t when not, so that
// the min/max networks below compare them in their own order 16 lanes at a time, and every result
// row is written straight into the result. Every result here is an order statistic, and limiting
// the samples to the header range commutes with those, so the limit is applied to the results.

// Not under ThreadSanitizer: the choice runs at load time, before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) \
    && !defined(__SANITIZE_THREAD__)
#define ORLINVIEW_RANK_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define ORLINVIEW_RANK_CLONES
#endif

// Vectors of 16 samples (two registers each in the baseline build, one with AVX2).
template <class T>
struct Lanes {
    using V = T; // no vector type: one sample at a time
    static constexpr int kCount = 1;
};
#if defined(__GNUC__) && !defined(__clang__)
typedef std::int16_t RankSignedLanes __attribute__((vector_size(32)));
typedef std::uint16_t RankUnsignedLanes __attribute__((vector_size(32)));
template <>
struct Lanes<std::int16_t> {
    using V = RankSignedLanes;
    static constexpr int kCount = 16;
};
template <>
struct Lanes<std::uint16_t> {
    using V = RankUnsignedLanes;
    static constexpr int kCount = 16;
};
#endif

// Minimum and maximum of samples or of vectors (lane by lane). Macros, so that no vector crosses a
// function boundary of a build without AVX.
#define ORLINVIEW_LOW(a, b) ((a) < (b) ? (a) : (b))
#define ORLINVIEW_HIGH(a, b) ((a) < (b) ? (b) : (a))

// U is a sample type or a vector of them; loads and stores go through memcpy since the samples
// lie in a byte array at any even offset.
template <class U>
inline void LoadAt(U& v, const void* p)
{
    std::memcpy(&v, p, sizeof(U));
}
template <class U>
inline void StoreAt(void* p, const U& v)
{
    std::memcpy(p, &v, sizeof(U));
}
template <class U, class T>
inline void Splat(U& v, T s)
{
    if constexpr (std::is_same_v<U, T>)
        v = s;
    else
        v = U{} + s;
}

// The header range as samples or as vectors; the vectors are made once per row, since building
// one takes a dozen instructions.
template <class T>
struct Range16 {
    using V = typename Lanes<T>::V;
    T lo, hi;
    V vlo, vhi;
    Range16(T low, T high) : lo(low), hi(high)
    {
        Splat(vlo, low);
        Splat(vhi, high);
    }
    template <class U>
    void Get(U& low, U& high) const
    {
        if constexpr (std::is_same_v<U, T>) {
            low = lo;
            high = hi;
        } else {
            low = vlo;
            high = vhi;
        }
    }
};

// Calls f(tag, x) over first .. last - 1: with the vector type's tag at x = first, first + 16, ...
// and once more at last - 16 for what remains (results there are computed twice, the same both
// times), or with the sample type's tag one x at a time when there are fewer than 16.
template <class T, class F>
[[gnu::always_inline]] inline void Sweep(int first, int last, F&& f)
{
    using V = typename Lanes<T>::V;
    constexpr int kLanes = Lanes<T>::kCount;
    if (last - first < kLanes) {
        for (int x = first; x < last; ++x)
            f(std::type_identity<T>{}, x);
        return;
    }
    int x = first;
    for (; x + kLanes <= last; x += kLanes)
        f(std::type_identity<V>{}, x);
    if (x < last)
        f(std::type_identity<V>{}, last - kLanes);
}

// The bounds of a 16-bit grey block, row by row.
struct Rows16 {
    const std::uint8_t* base = nullptr; // first sample of the bounds
    std::uint8_t* out = nullptr;        // the same place in the result
    std::int64_t stride = 0;            // bytes from one row to the next
    int w = 0, h = 0;
    const std::uint8_t* Row(int y) const { return base + std::int64_t(y) * stride; }
    std::uint8_t* Out(int y) const { return out + std::int64_t(y) * stride; }
};

// The sample type's extremes and the header range in it.
template <class T>
struct Limits16 {
    using Sample = T;
    static constexpr T kLow = std::numeric_limits<T>::min();
    static constexpr T kHigh = std::numeric_limits<T>::max();
    T lo = 0, hi = 0;
};

// Result rows of the minimum (maximum) of clipped windows: the extreme of the n rows present,
// column by column, into pad[r .. r + w), then along the row over 2r + 1 entries, the r entries at
// each end of pad being padding that never wins. Fixed > 0: r is Fixed and all 2r + 1 rows are
// present, so that the compiler unrolls the windows. Pair: two rows at once, dst and dst2, from the
// 2r + 2 rows of both windows, whose 2r shared rows are combined once; the second row's padded row
// follows the first in pad.
template <class T, bool IsMin, int Fixed, bool Pair>
ORLINVIEW_RANK_CLONES void ExtremeRow(const std::uint8_t* const* rows, int rowCount, T* pad, int radius, T lo, T hi,
                                      std::uint8_t* dst, std::uint8_t* dst2, int w)
{
    const int n = Fixed > 0 ? 2 * Fixed + 1 + (Pair ? 1 : 0) : rowCount;
    const int r = Fixed > 0 ? Fixed : radius;
    const Range16<T> range(lo, hi);
    T* const pad2 = pad + std::size_t(w) + 2 * std::size_t(r);
    const auto column = [&](auto unit, int at) {
        using U = typename decltype(unit)::type;
        U a, b;
        if constexpr (Pair) {
            LoadAt(a, rows[1] + 2 * std::size_t(at));
            for (int k = 2; k < n - 1; ++k) {
                LoadAt(b, rows[k] + 2 * std::size_t(at));
                a = IsMin ? ORLINVIEW_LOW(a, b) : ORLINVIEW_HIGH(a, b);
            }
            LoadAt(b, rows[0] + 2 * std::size_t(at));
            StoreAt(pad + r + at, IsMin ? ORLINVIEW_LOW(a, b) : ORLINVIEW_HIGH(a, b));
            LoadAt(b, rows[n - 1] + 2 * std::size_t(at));
            StoreAt(pad2 + r + at, IsMin ? ORLINVIEW_LOW(a, b) : ORLINVIEW_HIGH(a, b));
        } else {
            LoadAt(a, rows[0] + 2 * std::size_t(at));
            for (int k = 1; k < n; ++k) {
                LoadAt(b, rows[k] + 2 * std::size_t(at));
                a = IsMin ? ORLINVIEW_LOW(a, b) : ORLINVIEW_HIGH(a, b);
            }
            StoreAt(pad + r + at, a);
        }
    };
    Sweep<T>(0, w, column);
    const auto along = [&](const T* from, std::uint8_t* to) {
        return [&range, from, to, r](auto unit, int at) {
            using U = typename decltype(unit)::type;
            U a, b, low, high;
            range.Get(low, high);
            LoadAt(a, from + at);
            for (int k = 1; k <= 2 * r; ++k) {
                LoadAt(b, from + at + k);
                a = IsMin ? ORLINVIEW_LOW(a, b) : ORLINVIEW_HIGH(a, b);
            }
            a = ORLINVIEW_HIGH(low, ORLINVIEW_LOW(a, high));
            StoreAt(to + 2 * std::size_t(at), a);
        };
    };
    Sweep<T>(0, w, along(pad, dst));
    if constexpr (Pair)
        Sweep<T>(0, w, along(pad2, dst2));
}

// Minimum (or maximum) of clipped windows: rows outside the bounds are left out, columns outside
// them are padding that never wins.
template <class T, bool IsMin>
void Extreme16(const Rows16& s, const Limits16<T>& lim, int r)
{
    proc::ParallelRows(s.h, std::int64_t(s.w) * (r + 1), [&](int ya, int yb) {
        std::vector<T> pad(2 * (std::size_t(s.w) + 2 * std::size_t(r)), IsMin ? Limits16<T>::kHigh : Limits16<T>::kLow);
        const std::uint8_t* rows[2 * MCImageProc::kMaxRadius + 2];
        for (int y = ya; y < yb;) {
            // Two rows at a time where both windows are whole and the radius is unrolled.
            const bool pair = r <= 3 && y - r >= 0 && y + 1 + r < s.h && y + 1 < yb;
            int n = 0;
            for (int j = std::max(0, y - r); j <= std::min(s.h - 1, y + r + (pair ? 1 : 0)); ++j)
                rows[n++] = s.Row(j);
            if (pair) {
                auto* rowPair = r == 1 ? &ExtremeRow<T, IsMin, 1, true>
                                : r == 2 ? &ExtremeRow<T, IsMin, 2, true>
                                         : &ExtremeRow<T, IsMin, 3, true>;
                rowPair(rows, n, pad.data(), r, lim.lo, lim.hi, s.Out(y), s.Out(y + 1), s.w);
                y += 2;
                continue;
            }
            auto* row = n < 2 * r + 1 ? &ExtremeRow<T, IsMin, 0, false>
                        : r == 1      ? &ExtremeRow<T, IsMin, 1, false>
                        : r == 2      ? &ExtremeRow<T, IsMin, 2, false>
                        : r == 3      ? &ExtremeRow<T, IsMin, 3, false>
                                      : &ExtremeRow<T, IsMin, 0, false>;
            row(rows, n, pad.data(), r, lim.lo, lim.hi, s.Out(y), nullptr, s.w);
            ++y;
        }
    });
}

template <class T>
inline T Med3(T a, T b, T c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Element 2 of the four values sorted (a corner's clipped window).
template <class T>
T UpperMiddle4(T a, T b, T c, T d)
{
    // The larger of the two pairs' smaller values and the smaller of their larger ones bracket
    // the middle two; element 2 is the larger of those.
    return std::max(std::max(std::min(a, b), std::min(c, d)), std::min(std::max(a, b), std::max(c, d)));
}

template <class T>
inline T SampleAt(const std::uint8_t* row, int x)
{
    T v;
    LoadAt(v, row + 2 * std::size_t(x));
    return v;
}

template <class T>
inline void PutLimited(std::uint8_t* dst, int x, T v, T lo, T hi)
{
    StoreAt(dst + 2 * std::size_t(x), std::max(lo, std::min(v, hi)));
}

// One result row of the 3 x 3 median (element n / 2 of the sorted clipped window), w >= 3. Inside,
// the nine values are three columns sorted once each: the median is the middle of the largest low,
// the middle middle and the smallest high. A clipped window is the full one with its missing
// values chosen so that the middle falls on element n / 2: for six values (an edge) one missing
// value below everything and two above. `c` is null for a row at the top or bottom edge, whose
// window has the two rows a and b.
template <class T>
ORLINVIEW_RANK_CLONES void Median3Row(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, T* L, T* M,
                                      T* H, T lo, T hi, std::uint8_t* dst, int w)
{
    const Range16<T> range(lo, hi);
    const auto sort = [&](auto unit, int x) {
        using U = typename decltype(unit)::type;
        U p, q, s;
        LoadAt(p, a + 2 * std::size_t(x));
        LoadAt(q, b + 2 * std::size_t(x));
        const U l = ORLINVIEW_LOW(p, q), u = ORLINVIEW_HIGH(p, q);
        if (c) {
            LoadAt(s, c + 2 * std::size_t(x));
            StoreAt(L + x, ORLINVIEW_LOW(l, s));
            StoreAt(H + x, ORLINVIEW_HIGH(u, s));
            StoreAt(M + x, ORLINVIEW_HIGH(l, ORLINVIEW_LOW(u, s)));
        } else {
            StoreAt(L + x, l);
            StoreAt(H + x, u);
        }
    };
    Sweep<T>(0, w, sort);
    const auto middle = [&](auto unit, int x) {
        using U = typename decltype(unit)::type;
        U l0, l1, l2, h0, h1, h2, low, high, m;
        LoadAt(l0, L + x - 1);
        LoadAt(l1, L + x);
        LoadAt(l2, L + x + 1);
        LoadAt(h0, H + x - 1);
        LoadAt(h1, H + x);
        LoadAt(h2, H + x + 1);
        range.Get(low, high);
        if (c) {
            U m0, m1, m2;
            LoadAt(m0, M + x - 1);
            LoadAt(m1, M + x);
            LoadAt(m2, M + x + 1);
            const U maxLo = ORLINVIEW_HIGH(ORLINVIEW_HIGH(l0, l1), l2);
            const U minHi = ORLINVIEW_LOW(ORLINVIEW_LOW(h0, h1), h2);
            const U mm = ORLINVIEW_HIGH(ORLINVIEW_LOW(m0, m1), ORLINVIEW_LOW(ORLINVIEW_HIGH(m0, m1), m2));
            m = ORLINVIEW_HIGH(ORLINVIEW_LOW(maxLo, mm), ORLINVIEW_LOW(ORLINVIEW_HIGH(maxLo, mm), minHi));
        } else {
            // Two rows: the missing one holds one value below everything (left) and two above.
            const U p = ORLINVIEW_HIGH(l1, l2);
            const U q = ORLINVIEW_HIGH(ORLINVIEW_LOW(l0, h1), ORLINVIEW_LOW(ORLINVIEW_HIGH(l0, h1), h2));
            m = ORLINVIEW_HIGH(ORLINVIEW_LOW(p, q), ORLINVIEW_LOW(ORLINVIEW_HIGH(p, q), h0));
        }
        m = ORLINVIEW_HIGH(low, ORLINVIEW_LOW(m, high));
        StoreAt(dst + 2 * std::size_t(x), m);
    };
    Sweep<T>(1, w - 1, middle);
    if (c) {
        // Two columns: the missing one holds one value below everything and two above.
        PutLimited(dst, 0, Med3(std::max(L[0], L[1]), std::max(M[0], M[1]), std::min(H[0], H[1])), lo, hi);
        PutLimited(dst, w - 1,
                   Med3(std::max(L[w - 2], L[w - 1]), std::max(M[w - 2], M[w - 1]), std::min(H[w - 2], H[w - 1])),
                   lo, hi);
    } else {
        PutLimited(dst, 0, UpperMiddle4(SampleAt<T>(a, 0), SampleAt<T>(b, 0), SampleAt<T>(a, 1), SampleAt<T>(b, 1)),
                   lo, hi);
        PutLimited(dst, w - 1,
                   UpperMiddle4(SampleAt<T>(a, w - 2), SampleAt<T>(b, w - 2), SampleAt<T>(a, w - 1),
                                SampleAt<T>(b, w - 1)),
                   lo, hi);
    }
}

// The 3 x 3 median of clipped windows, w >= 3 and h >= 3.
template <class T>
void Median3x3(const Rows16& s, const Limits16<T>& lim)
{
    proc::ParallelRows(s.h, std::int64_t(s.w) * 3, [&](int ya, int yb) {
        const std::size_t n = static_cast<std::size_t>(s.w);
        std::vector<T> lo(n), mid(n), hi(n);
        for (int y = ya; y < yb; ++y) {
            if (y == 0 || y == s.h - 1)
                Median3Row<T>(s.Row(y == 0 ? 0 : s.h - 2), s.Row(y == 0 ? 1 : s.h - 1), nullptr, lo.data(), mid.data(),
                              hi.data(), lim.lo, lim.hi, s.Out(y), s.w);
            else
                Median3Row<T>(s.Row(y - 1), s.Row(y), s.Row(y + 1), lo.data(), mid.data(), hi.data(), lim.lo, lim.hi,
                              s.Out(y), s.w);
        }
    });
}

// Leaves element 12 of the 25 values sorted in p[12].
template <class T>
inline void Select25(T* p)
{
    const auto S = [p](int a, int b) {
        const T low = std::min(p[a], p[b]);
        p[b] = std::max(p[a], p[b]);
        p[a] = low;
    };
#define ORLINVIEW_CALL(a, b) S(a, b);
    ORLINVIEW_SELECT25(ORLINVIEW_CALL)
#undef ORLINVIEW_CALL
}

// Medians of `count` windows, limited to lo..hi, into the samples of dst: value k of window x is
// the sample at in[k] + 2x. Sixteen windows at a time, each exchange one vector minimum and maximum.
template <class T>
[[gnu::always_inline]] inline void Median25Body(const std::uint8_t* const* in, T lo, T hi, std::uint8_t* dst, int count)
{
    const Range16<T> range(lo, hi);
    Sweep<T>(0, count, [&](auto unit, int x) {
        using U = typename decltype(unit)::type;
        U p[25], low, high;
        for (int k = 0; k < 25; ++k)
            LoadAt(p[k], in[k] + 2 * std::size_t(x));
#define ORLINVIEW_EXCHANGE(a, b)                      \
    {                                                 \
        const U least = ORLINVIEW_LOW(p[a], p[b]);    \
        p[b] = ORLINVIEW_HIGH(p[a], p[b]);            \
        p[a] = least;                                 \
    }
        ORLINVIEW_SELECT25(ORLINVIEW_EXCHANGE)
#undef ORLINVIEW_EXCHANGE
        range.Get(low, high);
        StoreAt(dst + 2 * std::size_t(x), ORLINVIEW_HIGH(low, ORLINVIEW_LOW(p[12], high)));
    });
}

template <class T>
ORLINVIEW_RANK_CLONES void Median25Row(const std::uint8_t* const* in, T lo, T hi, std::uint8_t* dst, int count)
{
    Median25Body(in, lo, hi, dst, count);
}

// The same for processors with AVX-512 (VL, BW): the network's 25 vectors and its temporaries fit the
// 32 registers there, not the 16 of AVX2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
template <class T>
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), flatten)) void Median25RowWide(const std::uint8_t* const* in, T lo,
                                                                                         T hi, std::uint8_t* dst,
                                                                                         int count)
{
    Median25Body(in, lo, hi, dst, count);
}

template <class T>
auto Median25For()
{
    __builtin_cpu_init();
    const bool wide = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    return wide ? &Median25RowWide<T> : &Median25Row<T>;
}
#else
template <class T>
auto Median25For()
{
    return &Median25Row<T>;
}
#endif

// The 5 x 5 median of clipped windows (element n / 2 of the sorted n values), w >= 5 and h >= 5.
// A clipped window is the full one with its missing values chosen so that element 12 of the 25 is
// element n / 2 of the n: 12 - n / 2 of them below everything, the rest above.
template <class T>
void Median5x5(const Rows16& s, const Limits16<T>& lim)
{
    constexpr T kLow = Limits16<T>::kLow, kHigh = Limits16<T>::kHigh;
    const std::vector<T> lows(static_cast<std::size_t>(s.w), kLow), highs(static_cast<std::size_t>(s.w), kHigh);
    const auto* lowRow = reinterpret_cast<const std::uint8_t*>(lows.data());
    const auto* highRow = reinterpret_cast<const std::uint8_t*>(highs.data());
    const auto median25 = Median25For<T>();
    proc::ParallelRows(s.h, std::int64_t(s.w) * 25, [&](int ya, int yb) {
        const int w = s.w, h = s.h;
        for (int y = ya; y < yb; ++y) {
            const std::uint8_t* rows[5];
            int present = 0;
            for (int j = 0; j < 5; ++j) {
                const int row = y - 2 + j;
                rows[j] = row >= 0 && row < h ? s.Row(row) : nullptr;
                present += rows[j] ? 1 : 0;
            }
            // Inside the row: missing rows hold the chosen extremes, the same for every x.
            int lowPads = 12 - present * 5 / 2;
            const std::uint8_t* in[25];
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i) {
                    const int k = j * 5 + i;
                    if (rows[j])
                        in[k] = rows[j] + 2 * i;
                    else
                        in[k] = lowPads-- > 0 ? lowRow : highRow;
                }
            std::uint8_t* d = s.Out(y);
            median25(in, lim.lo, lim.hi, d + 4, w - 4);
            // The two columns at each side, one by one.
            for (int x : {0, 1, w - 2, w - 1}) {
                T p[25];
                int n = 0;
                for (int j = 0; j < 5; ++j)
                    for (int i = x - 2; i <= x + 2; ++i)
                        if (rows[j] && i >= 0 && i < w)
                            p[n++] = SampleAt<T>(rows[j], i);
                int low = 12 - n / 2;
                for (int k = n; k < 25; ++k)
                    p[k] = low-- > 0 ? kLow : kHigh;
                Select25(p);
                PutLimited(d, x, p[12], lim.lo, lim.hi);
            }
        }
    });
}

// Runs fn(rows, limits) with the sample type of the job when it takes the 16-bit path, on a result
// whose bounds fn writes whole; null with `taken` false otherwise.
template <class Fn>
MCImageProc::Result RunGrey16(const MCFilterSource& source, bool& taken, Fn&& fn)
{
    taken = false;
    return proc::Guarded([&]() -> MCImageProc::Result {
        Job job;
        if (!proc::Prepare(source, job))
            return nullptr;
        if (!job.valid || job.bpp != 16 || job.channels != 1 || !job.admit.empty() || job.w == 0)
            return nullptr;
        taken = true;
        auto result = proc::NewResult(job);
        if (!result)
            return nullptr;
        Rows16 s;
        s.stride = std::int64_t(job.block->header.width) * 2;
        const std::int64_t first = std::int64_t(job.y0) * s.stride + std::int64_t(job.x0) * 2;
        s.base = job.block->pixels.data() + first;
        s.out = result->GetBlock()->pixels.data() + first;
        s.w = job.w;
        s.h = job.h;
        if (job.isSigned)
            fn(job, *result, s, Limits16<std::int16_t>{std::int16_t(job.m), std::int16_t(job.M)});
        else
            fn(job, *result, s, Limits16<std::uint16_t>{std::uint16_t(job.m), std::uint16_t(job.M)});
        return result;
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
    auto fast = RunGrey16(source, taken, [&](const Job&, MCImage&, const Rows16& s, const auto& lim) {
        Extreme16<typename std::decay_t<decltype(lim)>::Sample, true>(s, lim, r);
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
    auto fast = RunGrey16(source, taken, [&](const Job&, MCImage&, const Rows16& s, const auto& lim) {
        Extreme16<typename std::decay_t<decltype(lim)>::Sample, false>(s, lim, r);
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
        auto fast = RunGrey16(source, taken, [&](const Job& job, MCImage& result, const Rows16& s, const auto& lim) {
            if (r == 1 && s.w >= 3 && s.h >= 3)
                Median3x3(s, lim);
            else if (r == 2 && s.w >= 5 && s.h >= 5)
                Median5x5(s, lim);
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
