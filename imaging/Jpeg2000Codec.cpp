#include "imaging/Jpeg2000Codec.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
struct MemoryStream
{
    const std::uint8_t* data;
    std::uint64_t length;
    std::uint64_t position;
};

OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* m = static_cast<MemoryStream*>(user);
    const std::uint64_t left = m->length - m->position;
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::uint64_t n = std::min<std::uint64_t>(count, left);
    std::memcpy(buffer, m->data + m->position, static_cast<std::size_t>(n));
    m->position += n;
    return static_cast<OPJ_SIZE_T>(n);
}

OPJ_OFF_T SkipStream(OPJ_OFF_T count, void* user)
{
    auto* m = static_cast<MemoryStream*>(user);
    if (count < 0)
        return -1;
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(count), m->length - m->position);
    m->position += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekStream(OPJ_OFF_T offset, void* user)
{
    auto* m = static_cast<MemoryStream*>(user);
    if (offset < 0 || std::uint64_t(offset) > m->length)
        return OPJ_FALSE;
    m->position = std::uint64_t(offset);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

struct CodecDeleter { void operator()(opj_codec_t* c) const { opj_destroy_codec(c); } };
struct StreamDeleter { void operator()(opj_stream_t* s) const { opj_stream_destroy(s); } };
struct ImageDeleter { void operator()(opj_image_t* i) const { opj_image_destroy(i); } };

bool IsJp2File(const std::uint8_t* p, std::size_t n)
{
    static const std::uint8_t signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return n >= sizeof signature && std::memcmp(p, signature, sizeof signature) == 0;
}
}

bool DecodeJpeg2000Stream(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                          std::uint8_t* output, std::size_t outputSize)
{
    if (output == nullptr)
        return false;
    std::memset(output, 0, outputSize);
    const std::uint64_t bytesPerSample = layout.BytesPerSample();
    if (!layout.IsValid() || layout.FrameBytes() > outputSize || bytesPerSample > 2 || stream == nullptr
        || length < 2)
        return false;

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(
        opj_create_decompress(IsJp2File(stream, length) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return false;
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_error_handler(codec.get(), Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return false;

    MemoryStream memory{stream, length, 0};
    std::unique_ptr<opj_stream_t, StreamDeleter> input(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!input)
        return false;
    opj_stream_set_user_data(input.get(), &memory, nullptr);
    opj_stream_set_user_data_length(input.get(), length);
    opj_stream_set_read_function(input.get(), ReadStream);
    opj_stream_set_skip_function(input.get(), SkipStream);
    opj_stream_set_seek_function(input.get(), SeekStream);

    opj_image_t* rawImage = nullptr;
    if (!opj_read_header(input.get(), codec.get(), &rawImage)) {
        opj_image_destroy(rawImage);
        return false;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> image(rawImage);

    // The header must describe this frame before the library sizes anything after it.
    auto fits = [&](const opj_image_t* img, bool checkData) {
        if (img->numcomps != layout.samples)
            return false;
        for (OPJ_UINT32 c = 0; c < img->numcomps; ++c) {
            const opj_image_comp_t& comp = img->comps[c];
            if (comp.w != layout.columns || comp.h != layout.rows || comp.dx != 1 || comp.dy != 1
                || comp.prec < 1 || comp.prec > bytesPerSample * 8 || (checkData && comp.data == nullptr))
                return false;
        }
        return true;
    };
    if (image->x1 - image->x0 != layout.columns || image->y1 - image->y0 != layout.rows || !fits(image.get(), false))
        return false;
    if (!opj_decode(codec.get(), input.get(), image.get()) || !opj_end_decompress(codec.get(), input.get()))
        return false;
    if (!fits(image.get(), true))
        return false;

    const std::uint64_t pixels = layout.PixelCount();
    const std::uint64_t samples = layout.samples;
    for (std::uint64_t c = 0; c < samples; ++c) {
        const OPJ_INT32* values = image->comps[c].data;
        std::uint64_t stride, pos;
        if (layout.planar) {
            pos = c * pixels * bytesPerSample;
            stride = bytesPerSample;
        } else {
            pos = c * bytesPerSample;
            stride = samples * bytesPerSample;
        }
        for (std::uint64_t k = 0; k < pixels; ++k, pos += stride) {
            const auto v = static_cast<std::uint32_t>(values[k]);
            output[pos] = static_cast<std::uint8_t>(v & 0xFF);
            if (bytesPerSample == 2)
                output[pos + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    return true;
}
