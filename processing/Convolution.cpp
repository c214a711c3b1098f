// The user convolution: integer masks on a 7 x 7 grid, normalised by the weights that
// fall inside the bounds, chained or combined.

#include "processing/Grey16Rows.h"
#include "processing/ProcCommon.h"

#include "imaging/CombineFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

using proc::Job;
using proc::Plane;

namespace {

// The cells of one mask inside the window of the radius index, as pixel offsets.
struct Cell {
    int dx, dy;
    std::int64_t weight;
};

struct Kernel {
    std::vector<Cell> cells;
    int reach = 0; // largest |offset|
    double full = 0.0;
    double divisor = 1.0;
    std::int64_t offset = 0;
};

Kernel MakeKernel(const MCConvolutionMask& mask, int g)
{
    Kernel k;
    const int s = std::clamp(mask.radiusIndex, 0, 3);
    // Size 0 is the block of cells 2..3: the pixel and its neighbours up and to the left.
    const int first = s == 0 ? 2 : 3 - s, last = s == 0 ? 3 : 3 + s;
    std::int64_t full = 0;
    for (int i = first; i <= last; ++i)
        for (int j = first; j <= last; ++j) {
            const std::int64_t w = mask.masks[std::size_t(g) * kMaskGridCells + std::size_t(7 * i + j)];
            full += w;
            if (w != 0) {
                k.cells.push_back({j - 3, i - 3, w});
                k.reach = std::max({k.reach, std::abs(j - 3), std::abs(i - 3)});
            }
        }
    k.full = double(full);
    k.divisor = double(mask.divisors[std::size_t(g)]);
    k.offset = mask.offsets[std::size_t(g)];
    return k;
}

// Value of the mask at every pixel of each channel plane, before clamping, handed row by
// row to emit(channel, y, values).
template <class Emit>
void MaskValues(const Kernel& k, const std::vector<Plane>& in, Emit&& emit)
{
    const int w = in[0].w, h = in[0].h;
    const int channels = int(in.size());
    const int r = k.reach;
    // |weight| < 2^31, |sample| <= 2^16 and at most 49 cells keep every partial sum below
    // 2^53, so double accumulators hold the 64-bit sums exactly (and vectorise).
    proc::ParallelRows(h, std::int64_t(w) * std::int64_t(k.cells.size() + 1) * channels, [&](int ya, int yb) {
        const int w = in[0].w, h = in[0].h; // locals: stores cannot alias them
        std::vector<std::int64_t> acc(static_cast<std::size_t>(w));
        std::vector<std::int64_t> weights(static_cast<std::size_t>(w));
        std::vector<std::int64_t> row(static_cast<std::size_t>(w));
        // The band's rows with the reach above and below, as doubles.
        const int first = std::max(0, ya - r), last = std::min(h - 1, yb - 1 + r);
        const std::size_t bandSize = std::size_t(last - first + 1) * std::size_t(w);
        std::vector<double> rows(bandSize * std::size_t(channels));
        for (int ch = 0; ch < channels; ++ch)
            for (int j = first; j <= last; ++j) {
                const std::int32_t* s = in[std::size_t(ch)].Row(j);
                double* d = rows.data() + bandSize * std::size_t(ch) + std::size_t(j - first) * w;
                for (int x = 0; x < w; ++x)
                    d[x] = double(s[x]);
            }
        std::vector<double> accD(static_cast<std::size_t>(w));
        for (int y = ya; y < yb; ++y) {
            // Sum of the weights inside the bounds: the full sum away from the edges.
            const bool edgeRow = y < r || y >= h - r;
            for (int x = 0; x < w; ++x) {
                if (!edgeRow && x >= r && x < w - r) {
                    weights[std::size_t(x)] = std::int64_t(k.full);
                    continue;
                }
                std::int64_t sum = 0;
                for (const Cell& c : k.cells)
                    if (x + c.dx >= 0 && x + c.dx < w && y + c.dy >= 0 && y + c.dy < h)
                        sum += c.weight;
                weights[std::size_t(x)] = sum;
            }
            for (int ch = 0; ch < channels; ++ch) {
                std::fill(accD.begin(), accD.end(), 0.0);
                double* a = accD.data();
                for (const Cell& c : k.cells) {
                    const int sy = y + c.dy;
                    if (sy < 0 || sy >= h)
                        continue;
                    const double* s = rows.data() + bandSize * std::size_t(ch) + std::size_t(sy - first) * w;
                    const double wt = double(c.weight);
                    const int dx = c.dx;
                    const int x0 = std::max(0, -dx), x1 = std::min(w, w - dx);
                    for (int x = x0; x < x1; ++x)
                        a[x] += wt * s[x + dx];
                }
                for (int x = 0; x < w; ++x)
                    acc[std::size_t(x)] = std::int64_t(a[x]);
                std::int64_t* d = row.data();
                for (int x = 0; x < w; ++x) {
                    const double a = double(acc[std::size_t(x)]);
                    // A mask whose weights sum to 0 is applied without a divider.
                    const double kk = k.full == 0.0 ? 0.0 : double(weights[std::size_t(x)]) * (k.divisor / k.full);
                    double v;
                    if (!(kk > 0.0))
                        v = a;
                    else
                        v = proc::FloorOf(a / kk + 0.5);
                    v += double(k.offset);
                    // Beyond any range an image holds; keeps the value an integer.
                    d[x] = std::int64_t(std::clamp(v, -1e15, 1e15));
                }
                emit(ch, y, d);
            }
        }
    });
}

// ---- One chained mask without threshold on a 16-bit grey frame, every pixel admitted ----
// Masks whose |weights| add up to less than 2^15 keep every sum of 16-bit samples within 32
// bits, so the sums are made in 32-bit integers, many lanes at a time, and then divided with
// the same double operations as MaskValues. Pixels whose window reaches past the bounds are
// computed one by one as there.

// out[x] = the mask's value from the sums a[x] with every cell inside: a / kk rounded half
// up (kk > 0) or a itself, plus the offset, limited to lo..hi.
ORLINVIEW_LINEAR_CLONES
void FinishMaskRow(const std::int32_t* __restrict a, int n, double kk, double offset, double lo, double hi,
                   std::int32_t* __restrict out)
{
    if (!(kk > 0.0)) {
        for (int x = 0; x < n; ++x)
            out[x] = std::int32_t(std::clamp(double(a[x]) + offset, lo, hi));
    } else if (kk == 1.0) { // a / 1 + 1/2 rounds down to a
        for (int x = 0; x < n; ++x)
            out[x] = std::int32_t(std::clamp(double(a[x]) + offset, lo, hi));
    } else {
        for (int x = 0; x < n; ++x) {
            // |a / kk + 1/2| < 2^31: floor by truncation, one down for negative fractions.
            const double v = double(a[x]) / kk + 0.5;
            double f = double(std::int32_t(v));
            f -= f > v ? 1.0 : 0.0;
            out[x] = std::int32_t(std::clamp(f + offset, lo, hi));
        }
    }
}

// acc[x] += weight * s[x] over a row.
ORLINVIEW_LINEAR_CLONES
void AddWeighted(std::int32_t* __restrict acc, const std::int32_t* __restrict s, std::int32_t weight, int n)
{
    for (int x = 0; x < n; ++x)
        acc[x] += weight * s[x];
}

MCImageProc::Result Grey16Mask(const MCFilterSource& source, const MCConvolutionMask& mask, bool& taken)
{
    taken = false;
    if (mask.combineMode != kMaskCombineChain || mask.maskCount != 1 || mask.thresholdSwitch != 0
        || !mask.IsConsistent())
        return nullptr;
    const Kernel k = MakeKernel(mask, 0);
    std::int64_t absSum = 0;
    for (const Cell& c : k.cells)
        absSum += c.weight < 0 ? -c.weight : c.weight;
    if (k.cells.empty() || absSum >= 32768)
        return nullptr;
    return proc::RunGrey16Rows(source, taken, [&](const Job& job, MCImage& result) {
        const int w = job.w, h = job.h, r = k.reach;
        const double lo = job.m, hi = job.M, offset = double(k.offset);
        // The value of one pixel as MaskValues computes it, for windows that reach past the bounds.
        const auto clipped = [&](const auto& row, int x, int y) {
            std::int64_t a = 0, weights = 0;
            for (const Cell& c : k.cells)
                if (x + c.dx >= 0 && x + c.dx < w && y + c.dy >= 0 && y + c.dy < h) {
                    a += c.weight * row(y + c.dy)[x + c.dx];
                    weights += c.weight;
                }
            const double kk = k.full == 0.0 ? 0.0 : double(weights) * (k.divisor / k.full);
            double v = !(kk > 0.0) ? double(a) : proc::FloorOf(double(a) / kk + 0.5);
            v = std::clamp(v + offset, -1e15, 1e15);
            return std::int32_t(std::clamp<std::int64_t>(std::int64_t(v), job.m, job.M));
        };
        const double kkInner = k.full == 0.0 ? 0.0 : double(std::int64_t(k.full)) * (k.divisor / k.full);
        proc::ParallelRows(h, std::int64_t(w) * std::int64_t(k.cells.size() + 2), [&](int ya, int yb) {
            const int first = std::max(0, ya - r), last = std::min(h - 1, yb - 1 + r);
            proc::Samples samples(std::size_t(last - first + 1) * std::size_t(w));
            const auto row = [&](int y) { return samples.data() + std::size_t(y - first) * std::size_t(w); };
            for (int y = first; y <= last; ++y)
                proc::ReadGrey16Row(job, y, row(y));
            proc::Samples acc(static_cast<std::size_t>(w)), out(static_cast<std::size_t>(w));
            const int inner = w - 2 * r;
            for (int y = ya; y < yb; ++y) {
                if (y < r || y >= h - r || inner <= 0) {
                    for (int x = 0; x < w; ++x)
                        out[std::size_t(x)] = clipped(row, x, y);
                } else {
                    std::fill(acc.begin(), acc.begin() + inner, 0);
                    for (const Cell& c : k.cells)
                        AddWeighted(acc.data(), row(y + c.dy) + r + c.dx, std::int32_t(c.weight), inner);
                    FinishMaskRow(acc.data(), inner, kkInner, offset, lo, hi, out.data() + r);
                    for (int x = 0; x < r; ++x) {
                        out[std::size_t(x)] = clipped(row, x, y);
                        out[std::size_t(w - 1 - x)] = clipped(row, w - 1 - x, y);
                    }
                }
                proc::WriteGrey16Row(job, result, y, out.data());
            }
        });
    });
}

// New value or the old one by the threshold rule.
std::int32_t Thresholded(std::int32_t v, std::int32_t c, int sw, std::int64_t t)
{
    if (t == 0)
        return v;
    if (sw == 1)
        return std::int64_t(v) - c > t ? v : c;
    if (sw == 2)
        return std::int64_t(v) - c < t ? v : c;
    return c;
}

std::int64_t ThresholdOf(const Job& job, const MCConvolutionMask& mask)
{
    if (mask.thresholdSwitch == 0)
        return 0;
    return std::int64_t(std::trunc((double(job.M) - job.m) * mask.threshold / 100.0 + 0.5));
}

double Combine(int mode, std::span<const std::int32_t> v)
{
    switch (mode) {
    case kMaskCombineMean: return MeanOfInts(v);
    case kMaskCombineGeometricMean: return GeometricMeanOfInts(v);
    case kMaskCombineHarmonicMean: return HarmonicMeanOfInts(v);
    case kMaskCombineMinimum: return MinimumOfInts(v);
    case kMaskCombineMedian: return MedianOfInts(v);
    case kMaskCombineMaximum: return MaximumOfInts(v);
    case kMaskCombineRootSumSquares: return RootSumSquaresOfInts(v);
    default: return 0.0;
    }
}

MCImageProc::Result Run(const MCFilterSource& source, const MCConvolutionMask& mask)
{
    // A record whose arrays do not match its count, or modes without masks to combine,
    // are refused.
    const bool chain = mask.combineMode == kMaskCombineChain;
    if (!mask.IsConsistent() || (!chain && mask.maskCount < 1))
        return nullptr;
    bool taken = false;
    if (auto result = Grey16Mask(source, mask, taken); taken)
        return result;
    return proc::RunPlanes(source, false, [&](const Job& job, std::vector<Plane>& in, std::vector<Plane>& out) {
        const std::int64_t t = ThresholdOf(job, mask);
        const int channels = job.channels;
        if (chain) {
            // Each mask reads the output of the one before.
            std::vector<Plane> work;
            for (int g = 0; g < mask.maskCount; ++g) {
                if (g > 0)
                    work = out;
                const std::vector<Plane>& src = g == 0 ? in : work;
                MaskValues(MakeKernel(mask, g), src, [&](int ch, int y, const std::int64_t* values) {
                    const std::int32_t* c = src[std::size_t(ch)].Row(y);
                    std::int32_t* d = out[std::size_t(ch)].Row(y);
                    const int w = job.w;
                    for (int x = 0; x < w; ++x) {
                        const std::int32_t v = std::int32_t(std::clamp<std::int64_t>(values[x], job.m, job.M));
                        d[x] = Thresholded(v, c[x], mask.thresholdSwitch, t);
                    }
                });
                for (int ch = 0; ch < channels; ++ch)
                    proc::KeepOutside(job, src[std::size_t(ch)], out[std::size_t(ch)]);
            }
            if (mask.maskCount == 0)
                out = in;
            return;
        }
        std::vector<std::vector<std::vector<std::int64_t>>> all(static_cast<std::size_t>(mask.maskCount));
        for (int g = 0; g < mask.maskCount; ++g) {
            auto& planes = all[std::size_t(g)];
            planes.resize(std::size_t(channels));
            for (auto& p : planes)
                p.resize(std::size_t(job.w) * std::size_t(job.h));
            MaskValues(MakeKernel(mask, g), in, [&](int ch, int y, const std::int64_t* values) {
                std::copy(values, values + job.w, planes[std::size_t(ch)].data() + std::size_t(y) * std::size_t(job.w));
            });
        }
        std::vector<std::int32_t> v(static_cast<std::size_t>(mask.maskCount));
        constexpr double kLo = std::numeric_limits<std::int32_t>::min();
        constexpr double kHi = std::numeric_limits<std::int32_t>::max();
        for (int ch = 0; ch < channels; ++ch) {
            Plane& o = out[std::size_t(ch)];
            for (std::size_t i = 0; i < o.v.size(); ++i) {
                for (int g = 0; g < mask.maskCount; ++g)
                    v[std::size_t(g)] = std::int32_t(std::clamp<std::int64_t>(all[std::size_t(g)][std::size_t(ch)][i],
                                                                            std::int64_t(kLo), std::int64_t(kHi)));
                double r = std::floor(Combine(mask.combineMode, v));
                if (!std::isfinite(r) || r < kLo || r > kHi)
                    r = job.m;
                const std::int32_t value = std::int32_t(std::clamp(r, double(job.m), double(job.M)));
                o.v[i] = Thresholded(value, in[std::size_t(ch)].v[i], mask.thresholdSwitch, t);
            }
        }
    });
}

} // namespace

MCImageProc::Result MCImageProc::Convolve(const MCFilterSource& source, const MCConvolutionMask& mask)
{
    return Run(source, mask);
}

MCImageProc::Result MCImageProc::ConvolveSingle(const MCFilterSource& source, const MCConvolutionMask& mask)
{
    return Run(source, mask);
}
