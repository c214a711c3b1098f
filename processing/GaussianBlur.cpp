// Separable Gaussian: a horizontal pass into the result, then a vertical pass over it.
// Taps outside the bounds are left out and the weights renormalised.

#include "processing/ProcCommon.h"

#include <algorithm>
#include <cmath>

using proc::Job;
using proc::Plane;

namespace {

// out = weighted mean along one axis of `in`, clamped and rounded to nearest. The taps
// are summed in ascending order on both axes.
void GaussPass(const Plane& in, const std::vector<double>& kernel, int r, bool vertical, double lo, double hi,
               Plane* out, const proc::RowWriter* writer, int channel)
{
    const int w = in.w, h = in.h;
    proc::ParallelRows(h, std::int64_t(w) * (2 * r + 1), [&](int ya, int yb) {
        const int w = in.w, h = in.h; // locals: stores cannot alias them
        std::vector<double> acc(static_cast<std::size_t>(w));
        std::vector<double> row(static_cast<std::size_t>(w));
        std::vector<std::int32_t> scratch(out ? 0 : static_cast<std::size_t>(w));
        for (int y = ya; y < yb; ++y) {
            std::int32_t* d = out ? out->Row(y) : scratch.data();
            if (vertical) {
                const int first = std::max(0, y - r), last = std::min(h - 1, y + r);
                double sum = 0.0;
                if (r == 2 && last - first == 4) {
                    // The usual five taps in one expression, added in the same order.
                    const double k0 = kernel[0], k1 = kernel[1], k2 = kernel[2], k3 = kernel[3], k4 = kernel[4];
                    const std::int32_t *s0 = in.Row(first), *s1 = in.Row(first + 1), *s2 = in.Row(first + 2),
                                       *s3 = in.Row(first + 3), *s4 = in.Row(first + 4);
                    double* a = acc.data();
                    for (int x = 0; x < w; ++x)
                        a[x] = k0 * double(s0[x]) + k1 * double(s1[x]) + k2 * double(s2[x]) + k3 * double(s3[x])
                             + k4 * double(s4[x]);
                    sum = k0 + k1 + k2 + k3 + k4;
                } else {
                    std::fill(acc.begin(), acc.end(), 0.0);
                    for (int k = first; k <= last; ++k) {
                        const double wt = kernel[std::size_t(k - y + r)];
                        const std::int32_t* s = in.Row(k);
                        for (int x = 0; x < w; ++x)
                            acc[x] += wt * double(s[x]);
                        sum += wt;
                    }
                }
                for (int x = 0; x < w; ++x)
                    acc[std::size_t(x)] = acc[std::size_t(x)] / sum + 0.5;
                proc::ClampFloorRow(acc.data(), w, lo, hi, d);
                if (writer)
                    writer->Put(channel, y, d);
                continue;
            }
            const std::int32_t* s = in.Row(y);
            // Where every tap lies inside, all pixels share the weight sum; the taps are
            // added in the same order as at the edges.
            const int inFirst = r, inLast = w - 1 - r;
            if (inFirst <= inLast) {
                double full = 0.0;
                for (int k = 0; k <= 2 * r; ++k)
                    full += kernel[std::size_t(k)];
                for (int x = 0; x < w; ++x)
                    row[std::size_t(x)] = double(s[x]);
                if (r == 2) {
                    const double k0 = kernel[0], k1 = kernel[1], k2 = kernel[2], k3 = kernel[3], k4 = kernel[4];
                    const double* t = row.data();
                    double* a = acc.data();
                    for (int x = inFirst; x <= inLast; ++x)
                        a[x] = k0 * t[x - 2] + k1 * t[x - 1] + k2 * t[x] + k3 * t[x + 1] + k4 * t[x + 2];
                } else {
                    std::fill(acc.begin(), acc.end(), 0.0);
                    for (int k = 0; k <= 2 * r; ++k) {
                        const double wt = kernel[std::size_t(k)];
                        const int dk = k - r;
                        for (int x = inFirst; x <= inLast; ++x)
                            acc[std::size_t(x)] += wt * row[std::size_t(x + dk)];
                    }
                }
                for (int x = inFirst; x <= inLast; ++x)
                    acc[std::size_t(x)] = acc[std::size_t(x)] / full + 0.5;
                proc::ClampFloorRow(acc.data() + inFirst, inLast - inFirst + 1, lo, hi, d + inFirst);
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
                d[x] = proc::ToSample(p / sum + 0.5, lo, hi);
            }
            if (writer)
                writer->Put(channel, y, d);
        }
    });
}

} // namespace

MCImageProc::Result MCImageProc::GaussianBlur(const MCFilterSource& source, double sigma)
{
    return proc::RunPlanesDirect(source, false, [&](const Job& job, std::vector<Plane>& in,
                                                    const proc::RowWriter& writer) {
        if (!(sigma > 0.0) || !std::isfinite(sigma))
            return; // the copy is the result
        // Taps beyond the image never take part, so a wider kernel changes nothing.
        const double reach = std::min(2.0 * sigma, double(std::max(job.w, job.h)));
        const int r = int(reach);
        std::vector<double> kernel(static_cast<std::size_t>(2 * r + 1));
        for (int i = -r; i <= r; ++i)
            kernel[std::size_t(i + r)] =
                std::pow(2.718, -double(i) * double(i) / (2.0 * sigma * sigma)) / (sigma * std::sqrt(6.28318));
        const double lo = job.bpp == 16 ? job.m : 0.0;
        const double hi = job.bpp == 16 ? job.M : 255.0;
        Plane mid;
        for (int c = 0; c < job.channels; ++c) {
            mid.w = in[c].w;
            mid.h = in[c].h;
            mid.v.resize(in[c].v.size());
            GaussPass(in[c], kernel, r, false, lo, hi, &mid, nullptr, c);
            proc::KeepOutside(job, in[c], mid);
            GaussPass(mid, kernel, r, true, lo, hi, nullptr, &writer, c);
        }
    });
}
