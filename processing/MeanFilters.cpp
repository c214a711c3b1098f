// Filters on the mean of a square window: box mean, local average, Sharpen More and
// the unsharp mask.

#include "processing/ProcCommon.h"

#include <algorithm>
#include <cstdlib>

using proc::Job;
using proc::Plane;

MCImageProc::Result MCImageProc::BoxMean(const MCFilterSource& source, int radius)
{
    const int r = ClampRadius(radius);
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
