// Filters on the mean of a square window: box mean, local average, Sharpen More and
// the unsharp mask.

#include "processing/Grey16Rows.h"
#include "processing/ProcCommon.h"

#include <algorithm>
#include <cstdlib>

using proc::Job;
using proc::Plane;

namespace {

// ---- 16-bit grey frames, every pixel admitted: window sums in 32-bit integers ----
// A window holds at most 25 x 25 samples of 16 bits, so every sum fits 32 bits, and the
// results below are whole numbers computed exactly, equal to the double rules of the
// general way.

ORLINVIEW_LINEAR_CLONES
void UpdateColumns(std::int32_t* __restrict column, const std::int32_t* __restrict add,
                   const std::int32_t* __restrict sub, int w)
{
    if (add)
        for (int x = 0; x < w; ++x)
            column[x] += add[x];
    if (sub)
        for (int x = 0; x < w; ++x)
            column[x] -= sub[x];
}

// sums[x] = pad[x] + ... + pad[x + 2r]: the column sums along the window.
ORLINVIEW_LINEAR_CLONES
void AlongRow(const std::int32_t* __restrict pad, int w, int r, std::int32_t* __restrict sums)
{
    if (r == 1) {
        for (int x = 0; x < w; ++x)
            sums[x] = pad[x] + pad[x + 1] + pad[x + 2];
    } else if (r == 2) {
        for (int x = 0; x < w; ++x)
            sums[x] = pad[x] + pad[x + 1] + pad[x + 2] + pad[x + 3] + pad[x + 4];
    } else if (r == 3) {
        for (int x = 0; x < w; ++x)
            sums[x] = pad[x] + pad[x + 1] + pad[x + 2] + pad[x + 3] + pad[x + 4] + pad[x + 5] + pad[x + 6];
    } else {
        for (int x = 0; x < w; ++x)
            sums[x] = pad[x];
        for (int k = 1; k <= 2 * r; ++k)
            for (int x = 0; x < w; ++x)
                sums[x] += pad[x + k];
    }
}

// Pixel counts of the clipped windows of one row: n[x] = rows x columns at x.
struct WindowCounts {
    int rows = -1;
    std::vector<std::int32_t> n, twice;
    std::vector<float> inverse; // 1 / (2 n), for a first guess of the quotient
    void Set(int rowCount, int w, int r)
    {
        if (rowCount == rows)
            return;
        rows = rowCount;
        n.resize(std::size_t(w));
        twice.resize(std::size_t(w));
        inverse.resize(std::size_t(w));
        for (int x = 0; x < w; ++x) {
            n[std::size_t(x)] = rows * proc::ClippedSpan(x, r, w);
            twice[std::size_t(x)] = 2 * n[std::size_t(x)];
            inverse[std::size_t(x)] = 1.0f / float(twice[std::size_t(x)]);
        }
    }
};

// Window sums of radius r of a 16-bit grey job: emit(y, sums, counts, samples, scratch) for
// every row, as proc::WindowSums does for planes; `counts` holds the row's window sizes,
// `samples` the row's own samples, `scratch` a row the call may fill. Rows run in parallel
// bands, each with its own rows.
template <class Emit>
void Grey16WindowSums(const Job& job, int r, Emit&& emit)
{
    const int w = job.w, h = job.h;
    proc::ParallelRows(h, std::int64_t(w) * (r + 4), [&](int ya, int yb) {
        // The band's samples with r rows above and below.
        const int first = std::max(0, ya - r), last = std::min(h - 1, yb - 1 + r);
        proc::Samples samples(std::size_t(last - first + 1) * std::size_t(w));
        const auto row = [&](int y) { return samples.data() + std::size_t(y - first) * std::size_t(w); };
        for (int y = first; y <= last; ++y)
            proc::ReadGrey16Row(job, y, row(y));
        // Column sums with r zeros either side, so that the clipped windows need no case of their own.
        std::vector<std::int32_t> padded(std::size_t(w) + 2 * std::size_t(r), 0);
        std::int32_t* column = padded.data() + r;
        proc::Samples sums(static_cast<std::size_t>(w)), scratch(static_cast<std::size_t>(w));
        WindowCounts counts;
        for (int y = std::max(0, ya - r); y <= std::min(h - 1, ya + r); ++y)
            UpdateColumns(column, row(y), nullptr, w);
        for (int y = ya; y < yb; ++y) {
            AlongRow(padded.data(), w, r, sums.data());
            counts.Set(proc::ClippedSpan(y, r, h), w, r);
            emit(y, sums.data(), counts, row(y), scratch.data());
            if (y + 1 >= yb)
                break;
            UpdateColumns(column, y + r + 1 < h ? row(y + r + 1) : nullptr, y - r >= 0 ? row(y - r) : nullptr, w);
        }
    });
}

// out[x] = floor(sums[x] / n[x] + 1/2) limited to lo..hi, the box mean's rounding.
// The general way computes it in doubles, which give exactly this: when the quotient plus
// 1/2 is a whole number both are exact, and otherwise it lies at least 1 / (2 n) >= 1/1250
// from one, far beyond the doubles' error. Here it is floor(N / D) with D = 2 n and
// N = 2 (sums + n off) + n, which `off` (32768 for signed samples) keeps positive and below
// 2^27: the float guess is within 3 x 2^-24 x 65536 < 1/64 of N / D, so its truncation is
// off by at most one, which the remainder mends.
ORLINVIEW_LINEAR_CLONES
void MeanRow(const std::int32_t* __restrict sums, const std::int32_t* __restrict n,
             const std::int32_t* __restrict twice, const float* __restrict inverse, int w, std::int32_t off,
             std::int32_t lo, std::int32_t hi, std::int32_t* __restrict out)
{
    for (int x = 0; x < w; ++x) {
        const std::int32_t d = twice[x];
        const std::int32_t num = 2 * (sums[x] + n[x] * off) + n[x];
        std::int32_t q = std::int32_t(float(num) * inverse[x]);
        const std::int32_t rem = num - q * d;
        q += rem >= d ? 1 : 0;
        q -= rem < 0 ? 1 : 0;
        out[x] = std::min(hi, std::max(lo, q - off));
    }
}

// out[x] = (n[x] + 1) samples[x] - sums[x] limited to lo..hi: the centre weighed against
// its neighbours, a whole number as the general way's doubles give it.
ORLINVIEW_LINEAR_CLONES
void SharpenRow(const std::int32_t* __restrict sums, const std::int32_t* __restrict samples,
                const std::int32_t* __restrict n, int w, std::int32_t lo, std::int32_t hi,
                std::int32_t* __restrict out)
{
    for (int x = 0; x < w; ++x)
        out[x] = std::min(hi, std::max(lo, (n[x] + 1) * samples[x] - sums[x]));
}

MCImageProc::Result Grey16BoxMean(const MCFilterSource& source, int r, bool& taken)
{
    return proc::RunGrey16Rows(source, taken, [&](const Job& job, MCImage& result) {
        const std::int32_t off = job.isSigned ? 32768 : 0;
        const int w = job.w;
        Grey16WindowSums(job, r, [&](int y, const std::int32_t* sums, const WindowCounts& counts, const std::int32_t*,
                                     std::int32_t* out) {
            MeanRow(sums, counts.n.data(), counts.twice.data(), counts.inverse.data(), w, off, job.m, job.M, out);
            proc::WriteGrey16Row(job, result, y, out);
        });
    });
}

MCImageProc::Result Grey16SharpenMore(const MCFilterSource& source, bool& taken)
{
    return proc::RunGrey16Rows(source, taken, [&](const Job& job, MCImage& result) {
        const int w = job.w;
        Grey16WindowSums(job, 1, [&](int y, const std::int32_t* sums, const WindowCounts& counts,
                                     const std::int32_t* samples, std::int32_t* out) {
            SharpenRow(sums, samples, counts.n.data(), w, job.m, job.M, out);
            proc::WriteGrey16Row(job, result, y, out);
        });
    });
}

} // namespace

MCImageProc::Result MCImageProc::BoxMean(const MCFilterSource& source, int radius)
{
    const int r = ClampRadius(radius);
    bool taken = false;
    if (auto result = Grey16BoxMean(source, r, taken); taken)
        return result;
    return proc::RunPlanesDirect(source, false, [&](const Job& job, std::vector<Plane>& in,
                                                    const proc::RowWriter& writer) {
        const std::vector<double> spans = proc::ColumnSpans(job.w, r);
        for (int c = 0; c < job.channels; ++c) {
            proc::WindowSums(in[c], r, [&](int y, double* sums, int rows, std::int32_t* d) {
                const int w = job.w;
                const double rowsD = rows;
                for (int x = 0; x < w; ++x) // the band's own row, free to overwrite
                    sums[x] = sums[x] / (rowsD * spans[std::size_t(x)]) + 0.5;
                proc::ClampFloorRow(sums, w, job.m, job.M, d);
                writer.Put(c, y, d);
            });
        }
    });
}

MCImageProc::Result MCImageProc::LocalAverage(const MCFilterSource& source, int radius, int threshold)
{
    const int r = ClampRadius(radius);
    return proc::RunPlanes(source, false, [&](const Job& job, std::vector<Plane>& in, std::vector<Plane>& out) {
        // Mean of the neighbours per channel; a lone pixel has none and keeps its value.
        for (int c = 0; c < job.channels; ++c) {
            Plane& o = out[c];
            const Plane& s = in[c];
            proc::WindowSums(s, r, [&](int y, const double* sums, int rows, std::int32_t*) {
                std::int32_t* d = o.Row(y);
                const int w = o.w;
                const std::int32_t* src = s.Row(y);
                for (int x = 0; x < w; ++x) {
                    const std::int64_t n = std::int64_t(rows) * proc::ClippedSpan(x, r, w);
                    d[x] = n > 1 ? proc::ToSample((sums[x] - double(src[x])) / double(n - 1) + 0.5, job.m, job.M)
                                 : src[x];
                }
            });
        }
        // All channels move together, and only when each lies close to its mean.
        const std::size_t count = out[0].v.size();
        for (std::size_t i = 0; i < count; ++i) {
            bool close = true;
            for (int c = 0; c < job.channels; ++c)
                close = close && std::llabs(std::int64_t(out[c].v[i]) - in[c].v[i]) < std::int64_t(threshold);
            if (!close)
                for (int c = 0; c < job.channels; ++c)
                    out[c].v[i] = in[c].v[i];
        }
    });
}

MCImageProc::Result MCImageProc::SharpenMore(const MCFilterSource& source)
{
    bool taken = false;
    if (auto result = Grey16SharpenMore(source, taken); taken)
        return result;
    return proc::RunPlanes(source, false, [&](const Job& job, std::vector<Plane>& in, std::vector<Plane>& out) {
        for (int c = 0; c < job.channels; ++c) {
            Plane& o = out[c];
            const Plane& s = in[c];
            proc::WindowSums(s, 1, [&](int y, const double* sums, int rows, std::int32_t*) {
                std::int32_t* d = o.Row(y);
                const int w = o.w;
                const std::int32_t* src = s.Row(y);
                for (int x = 0; x < w; ++x) {
                    const std::int64_t n = std::int64_t(rows) * proc::ClippedSpan(x, 1, w);
                    const double v = double(n) * double(src[x]) - (sums[x] - double(src[x]));
                    d[x] = proc::ToSample(v + 0.5, job.m, job.M);
                }
            });
        }
    });
}

MCImageProc::Result MCImageProc::UnsharpMask(const MCFilterSource& source, int radius, int amountPercent,
                                             int threshold)
{
    const int r = ClampRadius(radius);
    const double e = double(std::clamp(amountPercent, 0, 500)) / 100.0;
    return proc::RunPlanes(source, false, [&](const Job& job, std::vector<Plane>& in, std::vector<Plane>& out) {
        for (int c = 0; c < job.channels; ++c) {
            Plane& o = out[c];
            const Plane& s = in[c];
            proc::WindowSums(s, r, [&](int y, const double* sums, int rows, std::int32_t*) {
                std::int32_t* d = o.Row(y);
                const int w = o.w;
                const std::int32_t* src = s.Row(y);
                for (int x = 0; x < w; ++x) {
                    const double n = double(rows) * proc::ClippedSpan(x, r, w);
                    const double v = (1.0 + e) * src[x] - e * (sums[x] / n);
                    const std::int32_t t = proc::ToSample(v, job.m, job.M);
                    d[x] = std::llabs(std::int64_t(t) - src[x]) > std::int64_t(threshold) ? t : src[x];
                }
            });
        }
    });
}
