// 3 x 3 edge detectors and their enhancement forms. Magnitudes are computed per pixel
// in double precision; there is no table shared between calls.

#include "processing/ProcCommon.h"

#include <algorithm>
#include <cmath>

using proc::Job;
using proc::Plane;

namespace {

// The eight neighbours and the centre of an interior pixel.
struct Nine {
    // The fields are 64-bit so the weighted sums in Gradients and KirschResponse cannot overflow
    // 32-bit samples.
    std::int64_t tl, tm, tr, ml, c, mr, bl, bm, br;
};

// Requires 1 <= x <= w-2 and 1 <= y <= h-2, which Interior guarantees. The field prefixes t, m and
// b are rows y-1, y and y+1.
Nine Around(const Plane& s, int x, int y)
{
    const std::int32_t* a = s.Row(y - 1);
    const std::int32_t* b = s.Row(y);
    const std::int32_t* d = s.Row(y + 1);
    return {a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], d[x - 1], d[x], d[x + 1]};
}

// value(nine) for every interior pixel, written straight into the result; the outermost
// rows and columns keep the source value that the result copied.
template <class Value>
void Interior(const Plane& s, const proc::RowWriter& out, int channel, Value&& value)
{
    // A plane narrower or shorter than 3 has no interior pixel, so no row is put.
    if (s.w < 3 || s.h < 3)
        return;
    // Only the h-2 interior rows are split into bands; each band [ya, yb) is shifted down by one,
    // so y runs from 1 to h-2.
    proc::ParallelRows(s.h - 2, std::int64_t(s.w) * 16, [&](int ya, int yb) {
        const int w = s.w;
        // Each band has its own scratch row, so concurrent bands never write the same buffer.
        std::vector<std::int32_t> row(static_cast<std::size_t>(w));
        for (int y = ya + 1; y < yb + 1; ++y) {
            std::int32_t* d = row.data();
            // The whole row is put, so both outer columns are copied from the source.
            d[0] = s.At(0, y);
            d[w - 1] = s.At(w - 1, y);
            for (int x = 1; x < w - 1; ++x)
                d[x] = value(Around(s, x, y));
            out.Put(channel, y, d);
        }
    });
}

enum class Gradient { Sobel, Prewitt };

void Gradients(const Nine& p, Gradient g, std::int64_t& gx, std::int64_t& gy)
{
    // Sobel weighs the middle neighbours by 2, Prewitt by 1. gy is top minus bottom and gx is left
    // minus right. For example, a left column of 100 with the rest 0 gives a Sobel gx of
    // 100+200+100 = 400 and a gy of 0.
    const std::int64_t k = g == Gradient::Sobel ? 2 : 1;
    gy = (p.tl + k * p.tm + p.tr) - (p.bl + k * p.bm + p.br);
    gx = (p.tl + k * p.ml + p.bl) - (p.tr + k * p.mr + p.br);
}

// Magnitude as the enhancement uses it: for 8-bit and colour samples, gradients that
// both fit in 0..255 give the magnitude limited to the range (for 8-bit Sobel also
// rounded down); larger gradients, and 16-bit samples, the plain magnitude.
double EnhanceMagnitude(const Job& job, std::int64_t gx, std::int64_t gy, bool floorTable)
{
    const double g = std::sqrt(double(gx) * double(gx) + double(gy) * double(gy));
    // With 8-bit range 0..255: gx = gy = 200 both fit, so g, about 282.8, is limited to 255. gx =
    // 300 with gy = 0 returns 300 unlimited. For 8-bit Sobel, 100.7 becomes 100.
    if (job.bpp == 16 || std::llabs(gx) > 255 || std::llabs(gy) > 255)
        return g;
    const double limited = std::clamp(g, double(job.m), double(job.M));
    return floorTable ? std::floor(limited) : limited;
}

MCImageProc::Result Laplacian(const MCFilterSource& source, bool enhance)
{
    return proc::RunPlanesDirect(source, false, [&](const Job& job, std::vector<Plane>& in, const proc::RowWriter& out) {
        for (int c = 0; c < job.channels; ++c) {
            const Plane& s = in[c];
            proc::WindowSums(s, 1, [&](int y, const double* sums, int rows, std::int32_t* d) {
                const int w = s.w;
                const std::int32_t* src = s.Row(y);
                for (int x = 0; x < w; ++x) {
                    // Here n is the pixel count of the 3 x 3 window clipped at the borders. Border
                    // pixels are computed too, unlike with Interior.
                    const std::int64_t n = std::int64_t(rows) * proc::ClippedSpan(x, 1, w);
                    // The sums include the centre. On a flat area of 50 with n = 9, the edge form
                    // gives 450-450 = 0, while the enhance form gives 450-400 = 50 and keeps the
                    // flat value.
                    const double v = sums[x] - double(enhance ? n - 1 : n) * double(src[x]);
                    d[x] = proc::ToSample(v + 0.5, job.m, job.M);
                }
                out.Put(c, y, d);
            });
        }
    });
}

std::int64_t KirschResponse(const Nine& p)
{
    const std::int64_t top = p.tl + p.tm + p.tr, bottom = p.bl + p.bm + p.br;
    const std::int64_t left = p.tl + p.ml + p.bl, right = p.tr + p.mr + p.br;
    const std::int64_t ne = p.tm + p.tr + p.mr, sw = p.ml + p.bl + p.bm;
    const std::int64_t nw = p.tl + p.tm + p.ml, se = p.mr + p.br + p.bm;
    // Each pair is taken both ways, so the response is never negative. With a top row of 90 and
    // the rest 0, top-bottom is 270 and nw-se is 180, so the response is 270.
    return std::max({top - bottom, bottom - top, right - left, left - right, ne - sw, sw - ne, nw - se, se - nw});
}

MCImageProc::Result Kirsch(const MCFilterSource& source, bool enhance)
{
    return proc::RunPlanesDirect(source, false, [&](const Job& job, std::vector<Plane>& in, const proc::RowWriter& out) {
        for (int c = 0; c < job.channels; ++c)
            Interior(in[c], out, c, [&](const Nine& p) {
                const std::int64_t k = KirschResponse(p);
                // Enhancement weighs the centre and the response equally.
                const double v = enhance ? 0.5 * double(p.c) + 0.5 * double(k) : double(k);
                return proc::ToSample(v, job.m, job.M);
            });
    });
}

MCImageProc::Result GradientEdges(const MCFilterSource& source, Gradient g)
{
    return proc::RunPlanesDirect(source, false, [&](const Job& job, std::vector<Plane>& in, const proc::RowWriter& out) {
        for (int c = 0; c < job.channels; ++c)
            Interior(in[c], out, c, [&](const Nine& p) {
                std::int64_t gx, gy;
                Gradients(p, g, gx, gy);
                // Edge detection uses the plain magnitude, without EnhanceMagnitude's limit or
                // floor.
                return proc::ToSample(std::sqrt(double(gx) * double(gx) + double(gy) * double(gy)), job.m, job.M);
            });
    });
}

// w * magnitude + (1 - w) * centre.
MCImageProc::Result GradientMix(const MCFilterSource& source, Gradient g, double w, bool half)
{
    return proc::RunPlanesDirect(source, false, [&](const Job& job, std::vector<Plane>& in, const proc::RowWriter& out) {
        // Only 8-bit Sobel rounds the limited magnitude down.
        const bool floorTable = g == Gradient::Sobel && job.bpp == 8;
        for (int c = 0; c < job.channels; ++c)
            Interior(in[c], out, c, [&](const Nine& p) {
                std::int64_t gx, gy;
                Gradients(p, g, gx, gy);
                const double mag = EnhanceMagnitude(job, gx, gy, floorTable);
                // Sobel and Prewitt enhancement pass half; EdgeEnhance takes the weighted form.
                const double v = half ? 0.5 * mag + 0.5 * double(p.c) : w * mag + (1.0 - w) * double(p.c);
                return proc::ToSample(v, job.m, job.M);
            });
    });
}

} // namespace

// The Laplacian and Kirsch commands differ only in the enhance flag.
MCImageProc::Result MCImageProc::LaplacianEdges(const MCFilterSource& source) { return Laplacian(source, false); }
MCImageProc::Result MCImageProc::LaplacianEnhance(const MCFilterSource& source) { return Laplacian(source, true); }
MCImageProc::Result MCImageProc::KirschEdges(const MCFilterSource& source) { return Kirsch(source, false); }
MCImageProc::Result MCImageProc::KirschEnhance(const MCFilterSource& source) { return Kirsch(source, true); }
MCImageProc::Result MCImageProc::SobelEdges(const MCFilterSource& source)
{
    return GradientEdges(source, Gradient::Sobel);
}
MCImageProc::Result MCImageProc::PrewittEdges(const MCFilterSource& source)
{
    return GradientEdges(source, Gradient::Prewitt);
}
MCImageProc::Result MCImageProc::SobelEnhance(const MCFilterSource& source)
{
    return GradientMix(source, Gradient::Sobel, 0.5, true);
}
MCImageProc::Result MCImageProc::PrewittEnhance(const MCFilterSource& source)
{
    return GradientMix(source, Gradient::Prewitt, 0.5, true);
}
MCImageProc::Result MCImageProc::EdgeEnhance(const MCFilterSource& source, int amount)
{
    // Amount is clamped to 0..100. Amount 30 gives w = 0.3, that is 30% magnitude and 70% centre;
    // amount 0 weighs only the centre.
    const double w = double(std::clamp(amount, 0, 100)) / 100.0;
    return GradientMix(source, Gradient::Prewitt, w, false);
}
