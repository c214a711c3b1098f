/*
 * Turns pixels into JPEG streams through one of three library builds, for 8, 12 or 16-bit sample
 * precision, chosen from the sample depth; RunBuild makes the checks both paths share and calls
 * that build. EncodeJpegStream serves a raw buffer described by a bit count. EncodeFrame serves a
 * DICOM frame: it copies the image to frame size, codes it as stored grey samples or as 8-bit RGB,
 * and puts the stream in place of that frame's fragment. The lossy and lossless frame entries
 * differ only in the quality they pass.
 */
#include "imaging/JpegEncoder.h"

#include "dicom/CDicomHeader.h"
#include "imaging/FrameReencode.h"
#include "imaging/MCImage.h"

#include <algorithm>

namespace
{
// The build whose sample precision holds `bits`: 0 when none does.
int BuildFor(int bits)
{
    if (bits >= 1 && bits <= 8)
        return 8;
    if (bits >= 9 && bits <= 12)
        return 12;
    if (bits >= 13 && bits <= 16)
        return 16;
    // A depth outside 1 to 16 gives 0, which RunBuild refuses through its default case.
    return 0;
}

bool RunBuild(int build, const JpegEncodeInput& input, std::vector<std::uint8_t>& out)
{
    // Refused here before any build runs, so out is left as it was.
    if (input.pixels == nullptr || input.width <= 0 || input.height <= 0 || input.width > 65500
        || input.height > 65500)
        return false;
    // Samples deeper than 12 bits have no lossy process.
    if (build == 16 && input.quality > 0)
        return false;
    switch (build) {
    case 8: return EncodeJpeg8(input, out);
    case 12: return EncodeJpeg12(input, out);
    case 16: return EncodeJpeg16(input, out);
    default: return false;
    }
}

// quality 0 asks for lossless, 1 to 100 for lossy.
bool EncodeFrame(const MCImage& image, const CDicomHeader& header, CDicomTag* pixel, std::uint32_t index,
                 int quality)
{
    if (pixel == nullptr || image.IsEmpty())
        return false;
    // All conversions below act on this copy, which is how the caller's image stays unchanged.
    MCImage work = FrameSizedCopy(image, header);
    if (work.IsEmpty())
        return false;
    // A header without a sample count is taken as one sample.
    const int samples = header.m_samplesPerPixel > 0 ? header.m_samplesPerPixel : 1;
    JpegEncodeInput in;
    in.width = work.GetWidth();
    in.height = work.GetHeight();
    in.quality = quality;
    int build = 0;
    if (header.IsMonochrome() || header.IsPaletteColor()) {
        if (samples != 1 || !ToGrayStoredForm(work, header))
            return false;
        // The stream holds the stored samples up to High Bit.
        const StoredBits stored = StoredBitsOf(header);
        // For example, shift 0 and 12 bits give precision 12 and so the 12-bit build.
        int precision = stored.shift + stored.bits;
        // Signed words keep their sign repeated up to the top bit when that can be coded
        // (the lossless process goes to 16 bits), so the stored words come back whole.
        if (stored.isSigned && quality == 0)
            precision = stored.allocated;
        in.components = 1;
        // Only 1 or 2 bytes per pixel pass the check below.
        in.bytesPerPixel = work.GetBitsPerPixel() / 8;
        in.bytesPerSample = in.bytesPerPixel;
        in.sampleBits = precision;
        if (in.bytesPerSample != 1 && in.bytesPerSample != 2)
            return false;
        build = BuildFor(precision);
    } else {
        // Colour is coded from interleaved RGB whatever the planar configuration.
        if ((header.m_samplesPerPixel != 0 && samples != 3) || work.ConvertTo24Bit() == 0)
            return false;
        in.components = 3;
        in.bytesPerPixel = 3;
        in.bytesPerSample = 1;
        in.sampleBits = 8;
        // Only RGB photometric data skips the YCbCr transform when coded lossy.
        in.keepRgb = header.IsRGB();
        build = 8;
    }
    // Points into work, which stays alive until RunBuild has returned.
    in.pixels = work.GetPixels();
    std::vector<std::uint8_t> stream;
    if (!RunBuild(build, in, stream))
        return false;
    // The new stream becomes fragment index; the result depends on ReplaceFrameFragment.
    return ReplaceFrameFragment(*pixel, header.GetFrameCount(), index, std::move(stream));
}
}

bool EncodeJpegStream(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int bits, int quality,
                      std::vector<std::uint8_t>& out)
{
    JpegEncodeInput in;
    in.pixels = pixels;
    in.width = width;
    in.height = height;
    // For example, -5 becomes 0 (lossless) and 150 becomes 100.
    in.quality = std::clamp(quality, 0, 100);
    int build = 0;
    // 32-bit pixels take 4 bytes each, of which the first 3 are coded.
    if (bits == 24 || bits == 32) {
        in.components = 3;
        in.bytesPerPixel = bits / 8;
        build = 8;
    } else if (bits == 8) {
        // Grey bytes use the defaults: one component, one byte, 8 bits.
        build = 8;
    } else if (bits > 8 && bits <= 16) {
        in.bytesPerPixel = 2;
        in.bytesPerSample = 2;
        in.sampleBits = bits;
        // For example, 10 bits go to the 12-bit build and 14 to the 16-bit build, which refuses
        // lossy quality.
        build = BuildFor(bits);
    } else {
        return false;
    }
    std::vector<std::uint8_t> stream;
    if (!RunBuild(build, in, stream))
        return false;
    // out changes only on success.
    out = std::move(stream);
    return true;
}

bool EncodeJpegLossyFrame(const MCImage& image, const CDicomHeader& header, CDicomTag* pixel, std::uint32_t index)
{
    // The low byte of the quality is clamped so 0 becomes 1 and a lossy request never turns
    // lossless.
    const int quality = std::clamp<int>(header.GetJpegQuality() & 0xFF, 1, 100);
    return EncodeFrame(image, header, pixel, index, quality);
}

bool EncodeJpegLosslessFrame(const MCImage& image, const CDicomHeader& header, CDicomTag* pixel, std::uint32_t index)
{
    return EncodeFrame(image, header, pixel, index, 0);
}
