/*
 * Turns an edited frame image into a JPEG 2000 codestream fragment for the pixel data element.
 * EncodeFrame fits and converts a copy of the image to the frame's stored form and fills a
 * Jpeg2000EncodeInput. EncodeJpeg2000 then copies the samples into an OpenJPEG image, sets one
 * quality layer at the given ratio target and compresses into an in-memory buffer. The lossy and
 * lossless entry points differ only in the rate they pass: the header's JPEG quality through
 * Jpeg2000RateForQuality, or 0. Every failure returns false before the fragment is replaced.
 */
#include "imaging/Jpeg2000Encoder.h"

#include "dicom/CDicomHeader.h"
#include "imaging/FrameReencode.h"
#include "imaging/MCImage.h"

#include "imaging/OpenJpegStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{

bool EncodeFrame(std::uint32_t index, const CDicomHeader& header, CDicomTag* pixel, const MCImage& image, double rate)
{
    if (pixel == nullptr || image.IsEmpty())
        return false;
    // The work is done on a frame-sized copy, so the caller's image is not modified; an empty copy
    // means the image could not be fitted to the header's frame.
    MCImage work = FrameSizedCopy(image, header);
    if (work.IsEmpty())
        return false;
    Jpeg2000EncodeInput in;
    in.width = work.GetWidth();
    in.height = work.GetHeight();
    // A header with no samples-per-pixel counts as one sample; in the colour branch the
    // three-sample check is then skipped and only the 24-bit conversion decides.
    const int samples = header.m_samplesPerPixel > 0 ? header.m_samplesPerPixel : 1;
    if (header.IsMonochrome() || header.IsPaletteColor()) {
        // Palette indexes are one component, like grey levels.
        if (samples != 1)
            return false;
        if (!ToGrayStoredForm(work, header))
            return false;
        in.components = 1;
        // Only a 16-bit stored form is encoded as words; any other depth the conversion leaves is
        // taken as bytes.
        in.precision = work.GetBitsPerPixel() == 16 ? 16 : 8;
        in.isSigned = StoredBitsOf(header).isSigned;
        in.bytesPerPixel = in.precision / 8;
    } else {
        // Three bytes per pixel are read: bring any other depth to 24 bits first.
        if ((header.m_samplesPerPixel != 0 && samples != 3) || work.ConvertTo24Bit() == 0)
            return false;
        in.components = 3;
        in.bytesPerPixel = 3;
    }
    in.pixels = work.GetPixels();
    std::vector<std::uint8_t> stream;
    // Always a raw codestream, never a JP2 file, since it becomes the frame's fragment.
    if (!EncodeJpeg2000(in, false, rate, stream))
        return false;
    // Reached only after a successful encode, so a failure leaves the frame's fragment as it was.
    return ReplaceFrameFragment(*pixel, header.GetFrameCount(), index, std::move(stream));
}
}

double Jpeg2000RateForQuality(int quality)
{
    // Qualities outside 1..100 are clamped first. Example: quality 50 gives 10 - 51/10 = 4.9, and
    // quality 1 gives 9.8, the highest ratio target.
    quality = std::clamp(quality, 1, 100);
    if (quality == 100)
        return 0.0;
    return 10.0 - (quality + 1) / 10.0;
}

bool EncodeJpeg2000(const Jpeg2000EncodeInput& input, bool jp2File, double rate, std::vector<std::uint8_t>& out)
{
    // Three components are accepted only as bytes, which lets the 16-bit path read a single word
    // per pixel. A bytesPerPixel larger than the samples need is allowed, and the extra bytes of
    // each pixel are skipped.
    if (input.pixels == nullptr || input.width <= 0 || input.height <= 0
        || (input.components != 1 && input.components != 3) || (input.precision != 8 && input.precision != 16)
        || (input.components == 3 && (input.precision != 8 || input.bytesPerPixel < 3))
        || input.bytesPerPixel < input.precision / 8 * input.components)
        return false;
    const std::uint64_t pixels = std::uint64_t(input.width) * std::uint64_t(input.height);
    // Pictures of more than 2^31 pixels are refused before the library is asked for planes of
    // 32-bit samples.
    if (pixels > (std::uint64_t(1) << 31))
        return false;

    opj_image_cmptparm_t parameters[3];
    std::memset(parameters, 0, sizeof parameters);
    for (int c = 0; c < input.components; ++c) {
        parameters[c].dx = 1;
        parameters[c].dy = 1;
        parameters[c].w = OPJ_UINT32(input.width);
        parameters[c].h = OPJ_UINT32(input.height);
        parameters[c].x0 = 0;
        parameters[c].y0 = 0;
        parameters[c].prec = OPJ_UINT32(input.precision);
        parameters[c].sgnd = input.isSigned ? 1 : 0;
    }
    OpenJpegImagePtr image(opj_image_create(
        OPJ_UINT32(input.components), parameters, input.components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
    if (!image)
        return false;
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = OPJ_UINT32(input.width);
    image->y1 = OPJ_UINT32(input.height);
    const std::size_t stride = std::size_t(input.bytesPerPixel);
    for (int c = 0; c < input.components; ++c) {
        OPJ_INT32* dst = image->comps[c].data;
        if (dst == nullptr)
            return false;
        for (std::uint64_t k = 0; k < pixels; ++k) {
            const std::uint8_t* p = input.pixels + k * stride;
            if (input.precision == 8) {
                // Signed bytes are sign-extended through int8_t, so 0xFF becomes -1, not 255.
                dst[k] = input.isSigned ? OPJ_INT32(std::int8_t(p[c])) : OPJ_INT32(p[c]);
            } else {
                // The component index is not used here because only single-component input reaches
                // the word path.
                const auto v = std::uint16_t(p[0] | (p[1] << 8));
                dst[k] = input.isSigned ? OPJ_INT32(std::int16_t(v)) : OPJ_INT32(v);
            }
        }
    }

    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = 1;
    // A negative rate is passed as 0, the no-target case.
    cp.tcp_rates[0] = float(std::max(rate, 0.0));
    cp.cp_disto_alloc = 1;
    cp.tcp_mct = input.components == 3 ? 1 : 0;
    // Small images cannot hold the default number of resolution levels.
    int levels = 1;
    // Example: for a shortest side of 8, the shifts give 4, 2 and 1, then 0 stops the loop, so at
    // most 4 levels are used.
    while (levels < cp.numresolution && (std::min(input.width, input.height) >> levels) >= 1)
        ++levels;
    cp.numresolution = std::min(cp.numresolution, levels);

    OpenJpegCodecPtr codec(opj_create_compress(jp2File ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return false;
    SilenceOpenJpeg(codec.get());
    if (!opj_setup_encoder(codec.get(), &cp, image.get()))
        return false;

    OpenJpegOutput buffer;
    OpenJpegStreamPtr stream = CreateOpenJpegWriteStream(buffer);
    if (!stream)
        return false;
    // Start, encode and end must run in this order on one stream; if any step fails, out is left
    // untouched.
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get())
        || !opj_end_compress(codec.get(), stream.get()))
        return false;
    stream.reset();  // flushes what the library still buffers
    if (buffer.bytes.empty())
        return false;
    out = std::move(buffer.bytes);
    return true;
}

bool EncodeJpeg2000LossyFrame(std::uint32_t index, const CDicomHeader& header, CDicomTag* pixel, const MCImage& image)
{
    return EncodeFrame(index, header, pixel, image, Jpeg2000RateForQuality(header.GetJpegQuality()));
}

bool EncodeJpeg2000LosslessFrame(std::uint32_t index, const CDicomHeader& header, CDicomTag* pixel,
                                 const MCImage& image)
{
    return EncodeFrame(index, header, pixel, image, 0.0);
}
