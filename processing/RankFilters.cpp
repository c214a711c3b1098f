// Rank filters: minimum and maximum as two one-dimensional passes, the median from a
// histogram that slides along each row and tracks its middle position.

#include "processing/ProcCommon.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

using proc::Job;
using proc::Plane;

namespace {

// Extreme of every run of `length` consecutive entries of data[0 .. count + length - 1),
// written to data[0 .. count): runs of 1, 2, 4 ... entries are combined until half the
// length is covered, then two overlapping runs give the whole one. `stride` is 1 along a
// row, or the row length when whole rows are combined at once.
template <class Pick>
void RunExtreme(std::int32_t* data, std::size_t count, int length, std::size_t stride, Pick pick)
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

std::int32_t LowLimit(const Job& job) { return job.bpp == 16 ? job.m : 0; }
std::int32_t HighLimit(const Job& job) { return job.bpp == 16 ? job.M : 255; }

} // namespace

// Samples outside the header range count as its nearest end, so every sample has a bin.

MCImageProc::Result MCImageProc::MinimumFilter(const MCFilterSource& source, int radius)
{
    const int r = ClampRadius(radius);
    return proc::RunPlanesDirect(source, true, [&](const Job& job, std::vector<Plane>& in, const proc::RowWriter& out) {
        for (int c = 0; c < job.channels; ++c)
            ExtremeFilter<true>(in[c], r, [&](int y, const std::int32_t* row) { out.Put(c, y, row); });
    });
}

MCImageProc::Result MCImageProc::MaximumFilter(const MCFilterSource& source, int radius)
{
    const int r = ClampRadius(radius);
    return proc::RunPlanesDirect(source, true, [&](const Job& job, std::vector<Plane>& in, const proc::RowWriter& out) {
        for (int c = 0; c < job.channels; ++c)
            ExtremeFilter<false>(in[c], r, [&](int y, const std::int32_t* row) { out.Put(c, y, row); });
    });
}

MCImageProc::Result MCImageProc::MedianFilter(const MCFilterSource& source, int radius)
{
    const int r = ClampRadius(radius);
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
