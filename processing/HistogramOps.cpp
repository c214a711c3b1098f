// Operations that map every pixel through a table made from the image's histogram:
// auto levels, auto contrast, invert and the two equalisations.

#include "processing/ProcCommon.h"

#include "imaging/GrayTable.h"
#include "imaging/Histogram.h"
#include "imaging/ImageBlockUtil.h"

#include <algorithm>
#include <array>
#include <cmath>

using proc::Job;

namespace {

using Table = std::vector<std::int32_t>;

// Reads one 16-bit sample, signed or unsigned as the job says, and clamps it into m..M so that
// subtracting m gives an index from 0 to M - m. For example, with m = -100 and M = 300, a stored
// 400 becomes 300, which is index 400 of 401 bins.
std::int32_t Sample16(const Job& job, const std::uint8_t* p)
{
    return std::clamp(imageblock::Value16(p, job.isSigned), job.m, job.M);
}

// Stretch ends with a clip level: the first bins from either end holding more than clip.
void StretchEnds(const std::array<std::int64_t, 256>& hist, double clip, int& low, int& high)
{
    // The low scan stops at 254 and the high scan stops at 1. When no bin passes the clip, the
    // ends stay 0 and 255. Either way high ends above low, so StretchTable never divides by zero.
    low = 0;
    for (int i = 0; i <= 254; ++i)
        if (double(hist[std::size_t(i)]) > clip) {
            low = i;
            break;
        }
    high = 255;
    for (int j = 255; j >= 1; --j)
        if (double(hist[std::size_t(j)]) > clip) {
            high = j;
            break;
        }
    // Happens only when a single bin passes the clip; since low is at most 254, low + 1 is still a
    // valid bin.
    if (low == high)
        high = low + 1;
}

std::array<std::uint8_t, 256> StretchTable(int low, int high)
{
    std::array<std::uint8_t, 256> t{};
    for (int k = 0; k < 256; ++k) {
        // Maps low to 0 and high to 255, rounding half up, and clamps anything outside. For low 10
        // and high 200: k = 105 gives 127.5 + 0.5, which truncates to 128; k = 5 gives -6.21,
        // which truncates to -6 and clamps to 0.
        const double v = std::trunc(double(k - low) / double(high - low) * 255.0 + 0.5);
        t[std::size_t(k)] = std::uint8_t(std::clamp(v, 0.0, 255.0));
    }
    return t;
}

// This is sqrt(n). For example, 10000 admitted pixels give a clip of 100, so end bins holding 100
// or fewer pixels are passed over. With no pixels the clip is 0.
double ClipLevel(std::int64_t n) { return n > 0 ? double(n) / std::sqrt(double(n)) : 0.0; }

// These blocks are routed through a 24-bit copy instead of having their index bytes stretched.
bool IsIndexed8(const Job& job) { return job.bpp == 8 && IsColorImageBlock(job.block); }

// The operation run on a 24-bit copy of an indexed-colour image.
MCImageProc::Result ViaRgb(const MCFilterSource& source, MCImageProc::Result (*op)(const MCFilterSource&))
{
    auto rgb = proc::CopyImage(*source.image);
    // A zero return from ConvertTo24Bit counts as failure, and the operation gives null.
    if (!rgb || rgb->ConvertTo24Bit() == 0)
        return nullptr;
    // Region and bounds carry over unchanged. Only the image is replaced, and rgb must outlive op
    // because s.image points into it.
    MCFilterSource s = source;
    s.image = rgb.get();
    return op(s);
}

// 16-bit auto levels: the stretch between the first and last held values, back onto m..M.
void AutoLevels16(const Job& job, MCImage& result)
{
    // The histogram is indexed by value minus m; for example, m = 0 and M = 4095 give 4096 bins.
    const std::int64_t bins = std::int64_t(job.M) - job.m + 1;
    std::vector<std::int64_t> hist(std::size_t(bins), 0);
    proc::ForAdmitted(job, result, [&](std::uint8_t* p) { ++hist[std::size_t(Sample16(job, p) - job.m)]; });
    std::int64_t low = 0, high = bins - 1;
    // The same end search as StretchEnds but with no clip: the first and last bins that hold any
    // pixel.
    for (std::int64_t i = 0; i <= bins - 2; ++i)
        if (hist[std::size_t(i)]) {
            low = i;
            break;
        }
    for (std::int64_t j = bins - 1; j >= 1; --j)
        if (hist[std::size_t(j)]) {
            high = j;
            break;
        }
    if (low == high)
        high = low + 1;
    const double range = double(job.M) - double(job.m);
    Table t(static_cast<std::size_t>(bins));
    for (std::int64_t k = 0; k < bins; ++k) {
        // For m = 0, M = 4095, low 100 and high 1100: k = 600 gives 500 / 1000 x 4095 = 2047.5,
        // which rounds to 2048.
        const double v = double(job.m) + std::trunc(double(k - low) / double(high - low) * range + 0.5);
        t[std::size_t(k)] = std::int32_t(std::clamp(v, double(job.m), double(job.M)));
    }
    proc::ForAdmitted(job, result, [&](std::uint8_t* p) {
        // The mask writes the low 16 bits, which for a negative signed value are its
        // two's-complement bits.
        imageblock::Write16(p, std::uint32_t(t[std::size_t(Sample16(job, p) - job.m)]) & 0xFFFFu);
    });
}

MCImageProc::Result Levels(const MCFilterSource& source, bool perChannel)
{
    return proc::Guarded([&]() -> MCImageProc::Result {
        Job job;
        if (!proc::Prepare(source, job) || !job.valid)
            return nullptr;
        // Reruns the same variant as a public operation on a 24-bit copy.
        if (IsIndexed8(job))
            return ViaRgb(source, perChannel ? &MCImageProc::AutoLevels : &MCImageProc::AutoContrast);
        auto result = proc::CopyImage(*source.image);
        // With an empty width the unchanged copy is the result.
        if (!result || job.w == 0)
            return result;
        // The 16-bit path does not use the clip; it stretches between the first and last held
        // bins.
        const double clip = ClipLevel(job.AdmittedCount());
        if (job.bpp == 16) {
            AutoLevels16(job, *result);
            return result;
        }
        // The histogram counts the luminance of each pixel's palette entry (4 bytes per index),
        // while the table is applied to the index byte itself.
        const std::uint8_t* pal = job.block->palette.data();
        if (job.bpp == 8) {
            std::array<std::int64_t, 256> hist{};
            proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
                const std::uint8_t* e = pal + 4 * std::size_t(*p);
                ++hist[HistogramLuminance(e[0], e[1], e[2])];
            });
            int low, high;
            StretchEnds(hist, clip, low, high);
            const auto t = StretchTable(low, high);
            proc::ForAdmitted(job, *result, [&](std::uint8_t* p) { *p = t[*p]; });
            return result;
        }
        // Per-channel levels build one table from each channel; contrast builds one luminance
        // table shared by all three channels.
        std::array<std::array<std::uint8_t, 256>, 3> tables;
        if (perChannel) {
            std::array<std::array<std::int64_t, 256>, 3> hist{};
            proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
                for (int c = 0; c < 3; ++c)
                    ++hist[std::size_t(c)][p[c]];
            });
            for (int c = 0; c < 3; ++c) {
                int low, high;
                StretchEnds(hist[std::size_t(c)], clip, low, high);
                tables[std::size_t(c)] = StretchTable(low, high);
            }
        } else {
            std::array<std::int64_t, 256> hist{};
            proc::ForAdmitted(job, *result, [&](std::uint8_t* p) { ++hist[HistogramLuminance(p[0], p[1], p[2])]; });
            int low, high;
            StretchEnds(hist, clip, low, high);
            tables[0] = tables[1] = tables[2] = StretchTable(low, high);
        }
        proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
            for (int c = 0; c < 3; ++c)
                p[c] = tables[std::size_t(c)][p[c]];
        });
        return result;
    });
}

// The range a 16-bit header would get for these values (unsigned ranges reach 255).
void HeaderRange(const std::vector<std::int64_t>& values, bool isSigned, std::int64_t& lo, std::int64_t& hi)
{
    // An empty list gives the range 0..0.
    lo = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    hi = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    // An unsigned range always reaches at least 255. When nothing exceeds 255 it also starts at 0;
    // for example, values 3..40 give 0..255, while 1000..3000 stay as they are.
    if (!isSigned) {
        hi = std::max<std::int64_t>(hi, 255);
        if (hi == 255 || lo > hi)
            lo = 0;
    }
}

// 16-bit equalisation: the cumulative table and the stretch back onto m..M composed in
// 64-bit arithmetic, each pixel written once.
void Equalize16(const Job& job, MCImage& result)
{
    const std::int64_t bins = std::int64_t(job.M) - job.m + 1;
    const std::int64_t n = job.AdmittedCount();
    std::vector<std::int64_t> hist(std::size_t(bins), 0);
    proc::ForAdmitted(job, result, [&](std::uint8_t* p) { ++hist[std::size_t(Sample16(job, p) - job.m)]; });
    std::vector<std::int64_t> t(static_cast<std::size_t>(bins));
    std::int64_t cum = 0;
    // t[i] rounds cum x bins / n, so the last bin maps to bins itself. For n = 1000 and bins =
    // 4096, a cumulative count of 500 maps to 2048.
    const double step = double(n) / double(bins);
    for (std::int64_t i = 0; i < bins; ++i) {
        cum += hist[std::size_t(i)];
        t[std::size_t(i)] = std::int64_t(double(cum) / step + 0.5);
    }
    // What every pixel of the image holds after the first table.
    const int width = result.GetWidth(), height = result.GetHeight();
    // Covers every pixel of the block, admitted or not, so the range below reflects the whole
    // image. Pixels are located by byte offset / 2 from the start of the block.
    std::vector<std::int64_t> mid(std::size_t(width) * std::size_t(height));
    const std::uint8_t* px = result.GetBlock()->pixels.data();
    for (std::size_t i = 0; i < mid.size(); ++i)
        mid[i] = imageblock::Value16(px + 2 * i, job.isSigned);
    proc::ForAdmitted(job, result, [&](std::uint8_t* p) {
        mid[std::size_t((p - px) / 2)] = t[std::size_t(Sample16(job, p) - job.m)];
    });
    std::int64_t lo, hi;
    HeaderRange(mid, job.isSigned, lo, hi);
    const double range = double(job.M) - double(job.m);
    proc::ForAdmitted(job, result, [&](std::uint8_t* p) {
        // Values are clamped into the header range and then stretched from lo..hi onto m..M. When
        // hi equals lo the value is written as it is, clamped into m..M.
        const std::int64_t v = std::clamp(mid[std::size_t((p - px) / 2)], lo, hi);
        double out = double(v);
        if (hi != lo)
            out = double(job.m) + std::trunc(double(v - lo) / double(hi - lo) * range + 0.5);
        imageblock::Write16(p, std::uint32_t(std::int32_t(std::clamp(out, double(job.m), double(job.M)))) & 0xFFFFu);
    });
    // This runs after every pixel has been written, so it sees the final samples.
    UpdateBlockRange(result.GetBlock());
}

MCImageProc::Result Equalization(const MCFilterSource& source, bool perChannel)
{
    return proc::Guarded([&]() -> MCImageProc::Result {
        Job job;
        if (!proc::Prepare(source, job) || !job.valid)
            return nullptr;
        if (IsIndexed8(job))
            return ViaRgb(source, perChannel ? &MCImageProc::EqualizePerChannel : &MCImageProc::Equalize);
        auto result = proc::CopyImage(*source.image);
        // With no admitted pixel the copy is returned unchanged.
        const std::int64_t n = job.AdmittedCount();
        if (!result || n == 0)
            return result;
        if (job.bpp == 16) {
            Equalize16(job, *result);
            return result;
        }
        // 8-bit and colour: cumulative tables into an intermediate image, then auto levels.
        const int tables = job.bpp == 8 ? 1 : (perChannel ? 3 : 1);
        const int channels = job.channels;
        std::array<std::array<std::int64_t, 256>, 3> hist{};
        proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
            for (int c = 0; c < channels; ++c)
                ++hist[std::size_t(tables == 1 ? 0 : c)][p[c]];
        });
        // A pooled table counts each pixel once per channel. For example, 1000 RGB pixels give
        // 3000 samples, a divisor of 11.72, and a cumulative count of 1500 maps to 128.
        const double samples = double(n) * (tables == 1 ? channels : 1);
        std::array<std::array<std::int32_t, 256>, 3> t{};
        for (int k = 0; k < tables; ++k) {
            std::int64_t cum = 0;
            for (int j = 0; j < 256; ++j) {
                cum += hist[std::size_t(k)][std::size_t(j)];
                // The full cumulative count would map to 256, so it is capped at 255.
                t[std::size_t(k)][std::size_t(j)] = std::min(255, std::int32_t(double(cum) / (samples / 256.0) + 0.5));
            }
        }
        proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
            for (int c = 0; c < channels; ++c)
                p[c] = std::uint8_t(t[std::size_t(tables == 1 ? 0 : c)][p[c]]);
        });
        MCFilterSource s = source;
        s.image = result.get();
        // The equalised copy is then stretched by auto levels. s.image points at result, which
        // lives until this call returns its own new image.
        return MCImageProc::AutoLevels(s);
    });
}

} // namespace

// AutoLevels stretches each channel on its own; AutoContrast uses one luminance table for all
// channels.
MCImageProc::Result MCImageProc::AutoLevels(const MCFilterSource& source) { return Levels(source, true); }
MCImageProc::Result MCImageProc::AutoContrast(const MCFilterSource& source) { return Levels(source, false); }
MCImageProc::Result MCImageProc::Equalize(const MCFilterSource& source) { return Equalization(source, false); }
MCImageProc::Result MCImageProc::EqualizePerChannel(const MCFilterSource& source)
{
    return Equalization(source, true);
}

MCImageProc::Result MCImageProc::Invert(const MCFilterSource& source)
{
    return proc::Guarded([&]() -> MCImageProc::Result {
        Job job;
        if (!proc::Prepare(source, job) || !job.valid)
            return nullptr;
        auto result = proc::CopyImage(*source.image);
        if (!result)
            return nullptr;
        MCImageBlock* b = result->GetBlock();
        // 16-bit blocks with a palette format are inverted through their palette, like indexed
        // 8-bit blocks.
        const bool palette16 = job.bpp == 16 && imageblock::IsPaletteFormat(b->header.formatCode);
        if (IsIndexed8(job) || palette16) {
            // The copy shares its palette with the source (a file's frames share one): write a copy.
            std::vector<std::uint8_t>& palette = b->palette.Edit();
            // Entries are 4 bytes each: the first three are inverted and the fourth is left as it
            // is, and a trailing partial entry is skipped.
            for (std::size_t i = 0; i + 3 < palette.size(); i += 4)
                for (int c = 0; c < 3; ++c)
                    palette[i + std::size_t(c)] = std::uint8_t(255 - palette[i + std::size_t(c)]);
            return result;
        }
        // 16-bit: m + M - p keeps the header's range and is its own inverse.
        proc::ForAdmitted(job, *result, [&](std::uint8_t* p) {
            if (job.bpp == 16) {
                // This maps m to M and M to m. For example, with m = 0 and M = 4095, 100 becomes
                // 3995.
                const std::int32_t v = job.m + job.M - Sample16(job, p);
                imageblock::Write16(p, std::uint32_t(v) & 0xFFFFu);
                return;
            }
            // 8-bit grey and colour pixels invert each channel byte as 255 minus its value.
            for (int c = 0; c < job.channels; ++c)
                p[c] = std::uint8_t(255 - p[c]);
        });
        return result;
    });
}
