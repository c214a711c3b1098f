// Separable Gaussian: a horizontal pass, then a vertical pass over its rounded result.
// Taps outside the bounds are left out and the weights renormalised. Each band of output
// rows makes the horizontal rows it needs (its own and r above and below) and then the
// vertical ones, so the intermediate image is never held whole.

#include "processing/ProcCommon.h"

#include <algorithm>
#include <cmath>

using proc::Job;
using proc::Plane;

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

} // namespace

MCImageProc::Result MCImageProc::GaussianBlur(const MCFilterSource& source, double sigma)
{
    return proc::RunPlanesDirect(source, false, [&](const Job& job, std::vector<Plane>& in,
                                                    const proc::RowWriter& writer) {
        if (!(sigma > 0.0) || !std::isfinite(sigma))
            return; // the copy is the result
        Taps t;
        // Taps beyond the image never take part, so a wider kernel changes nothing.
        t.r = int(std::min(2.0 * sigma, double(std::max(job.w, job.h))));
        t.kernel.resize(std::size_t(2 * t.r + 1));
        for (int i = -t.r; i <= t.r; ++i)
            t.kernel[std::size_t(i + t.r)] =
                std::pow(2.718, -double(i) * double(i) / (2.0 * sigma * sigma)) / (sigma * std::sqrt(6.28318));
        for (double k : t.kernel)
            t.full += k;
        t.lo = job.bpp == 16 ? job.m : 0.0;
        t.hi = job.bpp == 16 ? job.M : 255.0;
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
