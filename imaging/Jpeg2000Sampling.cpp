/*
 * Sorts the first three components' sampling steps into Full, Half, Quarter or Other, from a
 * decoded image or from the size marker, through one shared rule. It also converts YCC components
 * to interleaved 8-bit RGB. That walk goes through the luma samples in order, advancing one chroma
 * index per two columns and, for Quarter, per two rows. Any chroma index past the smaller colour
 * plane makes the whole conversion report false.
 */
#include "imaging/Jpeg2000Sampling.h"

#include "imaging/Jpeg2000Header.h"

#include <algorithm>

namespace
{
struct Steps
{
    std::uint32_t dx, dy;
};

// The decoder's own rule for when the colour components are YCC to be converted (opj_decompress
// takes them so), then which of the two samplings it converts they are.
Jpeg2000Sampling SamplingOf(std::uint32_t components, bool syccSpace, const Steps* c)
{
    // A palette makes the colour channels of one component, all alike.
    if (components < 3)
        return Jpeg2000Sampling::Full;
    // Equal steps on all three components are taken as Full, whatever the colour space says.
    if (c[0].dx == c[1].dx && c[0].dx == c[2].dx && c[0].dy == c[1].dy && c[0].dy == c[2].dy)
        return Jpeg2000Sampling::Full;
    // Without an sYCC space, three components count as YCC when the first has square steps and the
    // second is not at step 1 across.
    const bool ycc = syccSpace || (components == 3 && c[0].dx == c[0].dy && c[1].dx != 1);
    // Only luma at step 1 with both colour components at step 2 across and the same step down can
    // be converted.
    if (!ycc || c[0].dx != 1 || c[0].dy != 1 || c[1].dx != 2 || c[2].dx != 2 || c[1].dy != c[2].dy)
        return Jpeg2000Sampling::Other;
    // A vertical colour step of 1 is 4:2:2 (Half); a step of 2 is 4:2:0 (Quarter).
    return c[1].dy == 1 ? Jpeg2000Sampling::Half : c[1].dy == 2 ? Jpeg2000Sampling::Quarter : Jpeg2000Sampling::Other;
}
} // namespace

Jpeg2000Sampling Jpeg2000SamplingOf(const opj_image_t& image)
{
    if (image.numcomps < 3 || image.comps == nullptr)
        return Jpeg2000Sampling::Full;
    const Steps steps[3] = {{image.comps[0].dx, image.comps[0].dy},
                            {image.comps[1].dx, image.comps[1].dy},
                            {image.comps[2].dx, image.comps[2].dy}};
    return SamplingOf(image.numcomps, image.color_space == OPJ_CLRSPC_SYCC, steps);
}

Jpeg2000Sampling Jpeg2000SamplingOf(const Jpeg2000Geometry& geometry)
{
    const auto& c = geometry.components;
    if (c.size() < 3)
        return Jpeg2000Sampling::Full;
    const Steps steps[3] = {{c[0].dx, c[0].dy}, {c[1].dx, c[1].dy}, {c[2].dx, c[2].dy}};
    // The size marker carries no colour space, so only the step rule decides.
    return SamplingOf(std::uint32_t(c.size()), false, steps);
}

QString Jpeg2000SamplingRefusal()
{
    return QStringLiteral("its JPEG 2000 colour components are sampled at sizes that do not make one picture");
}

// Each colour sample serves the two (or four) luma samples it covers; where the picture starts at
// an odd column (or row), that first column (or row) takes colour samples of 0, as in
// opj_decompress.
bool Jpeg2000SubsampledToRgb(const opj_image_t& image, Jpeg2000Sampling sampling, std::uint8_t* out)
{
    const opj_image_comp_t& luma = image.comps[0];
    const int precision = int(luma.prec);
    // At precision 8, offset is 128 and upper is 255; at 12 bits the shift is 4, so 4095 >> 4
    // gives 255.
    const std::int64_t offset = std::int64_t(1) << (precision - 1);
    const std::int64_t upper = (std::int64_t(1) << precision) - 1;
    const int shift = precision > 8 ? precision - 8 : 0;
    const std::uint64_t maxw = luma.w, maxh = luma.h;
    // The smaller colour plane bounds every chroma read.
    const std::uint64_t chromaCount = std::min(std::uint64_t(image.comps[1].w) * image.comps[1].h,
                                               std::uint64_t(image.comps[2].w) * image.comps[2].h);
    const OPJ_INT32* y = luma.data;
    const OPJ_INT32* cb = image.comps[1].data;
    const OPJ_INT32* cr = image.comps[2].data;
    bool inside = true;
    const auto put = [&](std::uint64_t pixel, std::uint64_t yi, std::uint64_t ci, bool zero) {
        std::int64_t cbv = 0, crv = 0;
        if (!zero) {
            // Clearing inside stops the outer loops after the current row.
            if (ci >= chromaCount) {
                inside = false;
                return;
            }
            cbv = cb[ci];
            crv = cr[ci];
        }
        // Sums of deep samples pass the range of an int: they are made in 64 bits.
        const std::int64_t yv = y[yi];
        // A zero sample centres to -offset, so those pixels take the fullest negative colour
        // difference.
        cbv -= offset;
        crv -= offset;
        const auto whole = [](double v) { return std::int64_t(v); };
        // At 8 bits, Y 100 with Cr 200 gives crv 72 and r = 100 + 100 = 200, truncated toward zero
        // and then clamped.
        const std::int64_t r = std::clamp<std::int64_t>(yv + whole(1.402 * float(crv)), 0, upper);
        const std::int64_t g = std::clamp<std::int64_t>(yv - whole(0.344 * float(cbv) + 0.714 * float(crv)), 0, upper);
        const std::int64_t b = std::clamp<std::int64_t>(yv + whole(1.772 * float(cbv)), 0, upper);
        std::uint8_t* p = out + 3 * pixel;
        p[0] = std::uint8_t(r >> shift);
        p[1] = std::uint8_t(g >> shift);
        p[2] = std::uint8_t(b >> shift);
    };
    if (sampling == Jpeg2000Sampling::Full) {
        // Every component at the picture's size: a sample each.
        for (std::uint64_t i = 0; i < maxw * maxh && inside; ++i)
            put(i, i, i, false);
        return inside;
    }
    // Given a width of 5 starting at an odd x, one column takes zero colour, then loopmaxw 4 gives
    // two pairs.
    const std::uint64_t offx = image.x0 & 1U;
    const std::uint64_t loopmaxw = maxw - std::min(offx, maxw);
    std::uint64_t at = 0, ci = 0;
    // One row whose colour samples each serve two columns.
    const auto halfRow = [&] {
        if (offx > 0 && maxw > 0) {
            put(at, at, 0, true);
            ++at;
        }
        std::uint64_t j = 0;
        for (; j < (loopmaxw & ~std::uint64_t(1)); j += 2, at += 2, ++ci) {
            put(at, at, ci, false);
            put(at + 1, at + 1, ci, false);
        }
        // An odd last column takes a colour sample of its own.
        if (j < loopmaxw) {
            put(at, at, ci, false);
            ++at;
            ++ci;
        }
    };
    if (sampling == Jpeg2000Sampling::Half) {
        for (std::uint64_t i = 0; i < maxh && inside; ++i)
            halfRow();
        return inside;
    }
    // A picture starting at an odd y fills its whole first row with zero colour.
    const std::uint64_t offy = image.y0 & 1U;
    const std::uint64_t loopmaxh = maxh - std::min(offy, maxh);
    if (offy > 0)
        for (std::uint64_t j = 0; j < maxw; ++j, ++at)
            put(at, at, 0, true);
    std::uint64_t i = 0;
    // Each pass writes a row at at and the row below at next, with both rows sharing the same
    // chroma indices.
    for (; i < (loopmaxh & ~std::uint64_t(1)) && inside; i += 2) {
        std::uint64_t next = at + maxw;
        if (offx > 0 && maxw > 0) {
            put(at, at, 0, true);
            ++at;
            put(next, next, ci, false);
            ++next;
        }
        std::uint64_t j = 0;
        for (; j < (loopmaxw & ~std::uint64_t(1)); j += 2, at += 2, next += 2, ++ci) {
            put(at, at, ci, false);
            put(at + 1, at + 1, ci, false);
            put(next, next, ci, false);
            put(next + 1, next + 1, ci, false);
        }
        if (j < loopmaxw) {
            put(at, at, ci, false);
            ++at;
            put(next, next, ci, false);
            ++ci;
        }
        // By now at has moved one row, so adding maxw steps over the row already written through
        // next.
        at += maxw;
    }
    // An odd last row takes its colour samples as in 4:2:2.
    if (i < loopmaxh && inside)
        halfRow();
    return inside;
}

