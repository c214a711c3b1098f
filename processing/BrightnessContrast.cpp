// Brightness and contrast through lookup tables, and the grey and RGB conversions.

#include "processing/ProcCommon.h"

#include "imaging/GrayTable.h"
#include "imaging/ImageBlockUtil.h"

#include <algorithm>
#include <cmath>

using proc::Job;

namespace {

using Table = std::vector<std::int32_t>;

// Contrast tables over the values lo..hi (the 16-bit range, or the brightness-mapped
// bytes of a colour image), applied on top of the brightness table l0.
Table ContrastTable(const Table& l0, std::int32_t m, std::int32_t M, double limitLo, double limitHi, int c)
{
    // R is the width of the level range; when m equals M there is nothing to stretch, so every
    // entry becomes m.
    const double R = double(M) - double(m);
    if (R == 0.0)
        return Table(l0.size(), m);
    // B narrows m..M by |c| percent of half its width at each end, and the first table maps onto
    // that lo..hi; for m 0, M 1000 and c -20, B is 100, lo 99 and hi 900.
    const double B = R / 2.0 * std::abs(c) / 100.0;
    const double lo = std::trunc(m + B - 0.5);
    const double hi = std::trunc(M - B + 0.5);
    Table l1(l0.size());
    for (std::size_t g = 0; g < l0.size(); ++g)
        l1[g] = proc::ToSample(lo + (l0[g] - m) * (hi - lo) / R + 0.5, limitLo, limitHi);
    // Negative contrast ends with this compression; positive contrast goes on to a second,
    // widening stage.
    if (c < 0)
        return l1;
    // The second stage maps lo..hi onto a range wider than m..M by c percent at each end, and
    // ToSample limits the excess; with c 20, lo..hi 99..900 maps onto -200..1200.
    const double lo2 = std::trunc(m - (R * c / 100.0 + 0.5));
    const double hi2 = std::trunc(M + R * c / 100.0 + 0.5);
    Table l2(l0.size());
    for (std::size_t g = 0; g < l0.size(); ++g) {
        if (hi == lo) // the stretch collapsed to one level: a step at the middle
            l2[g] = 2.0 * (double(l0[g]) - m) >= R ? std::int32_t(limitHi) : std::int32_t(limitLo);
        else
            l2[g] = proc::ToSample(lo2 + (l1[g] - lo) * (hi2 - lo2) / (hi - lo) + 0.5, limitLo, limitHi);
    }
    return l2;
}

// The two 8-bit contrast tables.
Table ContrastTable8(const Table& l0, int c)
{
    // This is the 8-bit form of the same two stages on 0..255: the first maps levels 0..255 onto
    // P..H, and for c -40, A is 51, P 51 and H 203.
    const double A = std::abs(c) / 100.0 * 127.5;
    const double P = std::trunc(A + 0.5);
    const double H = std::trunc(255.0 - (A + 0.5));
    Table l1(256);
    for (int i = 0; i < 256; ++i)
        l1[std::size_t(i)] = proc::ToSample(H + (l0[std::size_t(i)] - 255.0) * (H - P) / 255.0 + 0.5, 0, 255);
    if (c < 0)
        return l1;
    // For positive c, P..H is then stretched onto P2..H2, about c times 2.55 levels past each end;
    // for c 40, Y is -101.5, P2 -101 and H2 356.
    const double Y = c / 100.0 * -255.0 + 0.5;
    const double P2 = std::trunc(Y);
    const double H2 = std::trunc(255.0 - Y);
    Table l2(256);
    for (int i = 0; i < 256; ++i)
        l2[std::size_t(i)] = P == H ? (l0[std::size_t(i)] >= 128 ? 255 : 0)
                                    : proc::ToSample(H2 + (l1[std::size_t(i)] - H) * (P2 - H2) / (P - H) + 0.5, 0, 255);
    return l2;
}

Table Brightness8(int b)
{
    // Adds b percent of 255 to each level, limited to 0..255; b 20 adds 51, so 100 becomes 151.
    const double t = b / 100.0 * 255.0;
    Table l0(256);
    for (int i = 0; i < 256; ++i)
        l0[std::size_t(i)] = proc::ToSample(t + i, 0, 255);
    return l0;
}

} // namespace

MCImageProc::Result MCImageProc::BrightnessContrast(std::vector<std::int32_t>* histogram,
                                                    const MCFilterSource& source, int brightness, int contrast)
{
    return proc::Guarded([&]() -> MCImageProc::Result {
        Job job;
        if (!proc::Prepare(source, job) || !job.valid)
            return nullptr;
        // The adjustment writes into a copy, so the source image is left as it is.
        auto result = proc::CopyImage(*source.image);
        if (!result)
            return nullptr;
        int b = std::clamp(brightness, -100, 100);
        const int c = std::clamp(contrast, -100, 100);
        // MONOCHROME1 shows low values bright, so the sign flips to keep positive brightness
        // brighter on screen.
        if (job.block->header.isMonochrome1)
            b = -b;
        if (job.bpp == 16) {
            // There is one table entry per level m..M, and the shift is b percent of the level
            // count; for m 0, M 4095 and b 10, t is 409.6.
            const std::int64_t bins = std::int64_t(job.M) - job.m + 1;
            const double t = b / 100.0 * double(bins);
            Table table(static_cast<std::size_t>(bins));
            for (std::int64_t g = 0; g < bins; ++g)
                table[std::size_t(g)] = proc::ToSample(t + job.m + double(g), job.m, job.M);
            if (c != 0)
                table = ContrastTable(table, job.m, job.M, job.m, job.M, c);
            if (histogram)
                histogram->assign(std::size_t(bins), 0);
            proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
                // Samples outside m..M are clamped first so the index stays in the table; the
                // result is stored in 16 bits and counted at its offset from m.
                const std::int32_t v = table[std::size_t(std::clamp(imageblock::Value16(p, job.isSigned), job.m, job.M) - job.m)];
                imageblock::Write16(p, std::uint32_t(v) & 0xFFFFu);
                if (histogram)
                    ++(*histogram)[std::size_t(v - job.m)];
            });
            return result;
        }
        if (histogram)
            histogram->assign(256, 0);
        const Table l0 = Brightness8(b);
        if (job.bpp == 8) {
            const Table table = c != 0 ? ContrastTable8(l0, c) : l0;
            proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
                *p = std::uint8_t(table[*p]);
                if (histogram)
                    ++(*histogram)[*p];
            });
            return result;
        }
        Table table = l0;
        if (c != 0) {
            // The colour contrast range runs from the lowest to the highest brightness-mapped
            // channel value over the admitted pixels; lo stays above hi only when no pixel is
            // admitted, and then brightness alone applies.
            std::int32_t lo = 255, hi = 0;
            proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
                for (int k = 0; k < 3; ++k) {
                    lo = std::min(lo, l0[p[k]]);
                    hi = std::max(hi, l0[p[k]]);
                }
            });
            if (lo <= hi)
                table = ContrastTable(l0, lo, hi, 0, 255, c);
        }
        proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
            for (int k = 0; k < 3; ++k)
                p[k] = std::uint8_t(table[p[k]]);
            if (histogram)
                ++(*histogram)[GrayLevel(p[0], p[1], p[2])];
        });
        return result;
    });
}

MCImageProc::Result MCImageProc::ConvertToGray(const MCFilterSource& source)
{
    return proc::Guarded([&]() -> MCImageProc::Result {
        if (!source.image)
            return nullptr;
        auto result = proc::CopyImage(*source.image);
        // An invalid block comes back as an unchanged copy; a failure in either conversion step
        // yields nullptr.
        if (!result || !IsValidImageBlock(result->GetBlock()))
            return result;
        if (auto grey = MakeGrayBlock(result->GetBlock()))
            result->AdoptBlock(std::move(grey));
        else
            return nullptr;
        if (auto grey8 = ConvertBlockToGray8(result->GetBlock()))
            result->AdoptBlock(std::move(grey8));
        else
            return nullptr;
        return result;
    });
}

MCImageProc::Result MCImageProc::ConvertToRgb(const MCFilterSource& source)
{
    return proc::Guarded([&]() -> MCImageProc::Result {
        if (!source.image)
            return nullptr;
        auto result = proc::CopyImage(*source.image);
        if (result && IsValidImageBlock(result->GetBlock()))
            result->ConvertTo24Bit();
        return result;
    });
}
