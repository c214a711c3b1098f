#include "imaging/Jpeg2000Codec.h"

#include "imaging/Jp2Boxes.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/Jpeg2000Sampling.h"
#include "imaging/OpenJpegStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace
{
bool IsJp2File(const std::uint8_t* p, std::size_t n)
{
    static const std::uint8_t signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return n >= sizeof signature && std::memcmp(p, signature, sizeof signature) == 0;
}

// The decoder state after a header that describes exactly the layout.
struct Jpeg2000Reader
{
    OpenJpegCodecPtr codec;
    OpenJpegInput memory{nullptr, 0, 0};
    OpenJpegStreamPtr input;
    OpenJpegImagePtr image;
    Jpeg2000Geometry geometry;
};

// The decoder's picture: `count` components (the channels it hands over after a decode), each of
// the frame's size at full sampling (or, in a 4:2:2 or 4:2:0 frame, of the size the size marker
// `g` gives each component) and, once decoded, of a precision the bits allocated hold.
bool ComponentsFit(const opj_image_t* img, const FrameLayout& layout, std::uint32_t count, bool decoded,
                   const Jpeg2000Geometry& g)
{
    const std::uint64_t bytesPerSample = layout.BytesPerSample();
    const bool subsampled = Jpeg2000SamplingOf(g) != Jpeg2000Sampling::Full;
    if (img->numcomps != count || (subsampled && count != g.components.size()))
        return false;
    for (OPJ_UINT32 c = 0; c < img->numcomps; ++c) {
        const opj_image_comp_t& comp = img->comps[c];
        const std::uint64_t dx = subsampled ? g.components[c].dx : 1, dy = subsampled ? g.components[c].dy : 1;
        const std::uint64_t w = subsampled ? g.Width(c) : layout.columns, h = subsampled ? g.Height(c) : layout.rows;
        if (comp.w != w || comp.h != h || comp.dx != dx || comp.dy != dy)
            return false;
        if (decoded && (comp.prec < 1 || comp.prec > bytesPerSample * 8 || comp.data == nullptr))
            return false;
    }
    return true;
}

// Samples a frame (or picture) may make the decoder hold through a .jp2 palette, as for picture files.
constexpr std::uint64_t kMostPaletteHeldSamples = std::uint64_t(1) << 30;

// The channels the decoder hands over for the stream: its components, or what a .jp2 file's boxes
// make of them, held to the rules that pictures read from .jp2 files are held to (a palette of
// more channels than a picture has expands every one of them into a plane of the frame's size).
std::optional<std::vector<Jp2Channel>> ChannelsOf(const std::uint8_t* stream, std::size_t length, bool jp2,
                                                  const Jpeg2000Geometry& g)
{
    std::vector<std::uint64_t> componentSamples;
    for (std::size_t c = 0; c < g.components.size(); ++c)
        componentSamples.push_back(g.Width(c) * g.Height(c));
    if (!jp2) {
        std::vector<Jp2Channel> channels;
        for (std::uint32_t c = 0; c < componentSamples.size(); ++c)
            channels.push_back({c, 0});
        return channels;
    }
    const std::optional<Jp2Boxes> boxes = Jp2Boxes::Read(stream, length);
    if (!boxes)
        return std::nullopt;
    std::optional<Jp2Output> output = boxes->Output(componentSamples, kMostPaletteHeldSamples);
    if (!output)
        return std::nullopt;
    return std::move(output->channels);
}

// Whether the frame's components, sampled otherwise than alike, are the three YCC components the
// decoder's colour conversion brings to the frame's size: 4:2:2 or 4:2:0 below a first component
// of the frame's size, each its own channel, in a frame of 8-bit colour samples.
bool SubsampledFrame(const Jpeg2000Geometry& g, const std::vector<Jp2Channel>& channels, const FrameLayout& layout)
{
    const Jpeg2000Sampling sampling = Jpeg2000SamplingOf(g);
    if ((sampling != Jpeg2000Sampling::Half && sampling != Jpeg2000Sampling::Quarter) || g.components.size() != 3
        || layout.samples != 3 || layout.BytesPerSample() != 1 || layout.planar || channels.size() != 3)
        return false;
    for (std::uint32_t c = 0; c < 3; ++c)
        if (channels[c].component != c || channels[c].precision != 0)
            return false;
    return g.Width(0) == layout.columns && g.Height(0) == layout.rows;
}

// The size marker must describe this frame, every component at its size (colour components of
// an 8-bit colour frame may be sampled 4:2:2 or 4:2:0, three components handed over as they are),
// the channels the decoder hands over its samples, and its tile grid and coding style ask no more
// of the decoder than the stream answers for, before the library builds anything for it.
bool SizeMarkerFits(const std::uint8_t* stream, std::size_t length, const Jpeg2000Geometry& g,
                    const std::vector<Jp2Channel>& channels, const FrameLayout& layout)
{
    if (g.x1 - g.x0 != layout.columns || g.y1 - g.y0 != layout.rows || channels.size() != layout.samples)
        return false;
    if (Jpeg2000SamplingOf(g) != Jpeg2000Sampling::Full) {
        if (!SubsampledFrame(g, channels, layout))
            return false;
    } else {
        for (std::size_t c = 0; c < g.components.size(); ++c) {
            const Jpeg2000Geometry::Component& comp = g.components[c];
            if (comp.dx != 1 || comp.dy != 1 || g.Width(c) != layout.columns || g.Height(c) != layout.rows)
                return false;
        }
    }
    for (const Jp2Channel& channel : channels) {
        const std::uint32_t precision = channel.precision != 0 ? channel.precision : g.components[channel.component].precision;
        if (precision > layout.BytesPerSample() * 8)
            return false;
    }
    return Jpeg2000StreamAffordable(stream, length, g);
}

// The size marker's geometry of a frame's stream, a .jp2 file or a bare code stream.
std::optional<Jpeg2000Geometry> GeometryOf(const std::uint8_t* stream, std::size_t length, bool jp2)
{
    return ReadJpeg2000Geometry(stream, length, jp2 ? Jpeg2000Wrapper::Jp2File : Jpeg2000Wrapper::CodeStream);
}

bool ReadHeader(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout, Jpeg2000Reader& r)
{
    if (!layout.IsValid() || layout.BytesPerSample() > 2 || stream == nullptr || length < 2)
        return false;
    const bool jp2 = IsJp2File(stream, length);
    const std::optional<Jpeg2000Geometry> geometry = GeometryOf(stream, length, jp2);
    if (!geometry)
        return false;
    const std::optional<std::vector<Jp2Channel>> channels = ChannelsOf(stream, length, jp2, *geometry);
    if (!channels || !SizeMarkerFits(stream, length, *geometry, *channels, layout))
        return false;
    r.geometry = *geometry;
    r.codec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!r.codec)
        return false;
    SilenceOpenJpeg(r.codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(r.codec.get(), &parameters))
        return false;
    r.memory = OpenJpegInput{stream, length, 0};
    r.input = CreateOpenJpegReadStream(r.memory);
    if (!r.input)
        return false;
    opj_image_t* rawImage = nullptr;
    if (!opj_read_header(r.input.get(), r.codec.get(), &rawImage)) {
        opj_image_destroy(rawImage);
        return false;
    }
    r.image.reset(rawImage);
    // The header must describe this frame (the code stream's components, before any palette)
    // before the library sizes anything after it.
    return r.image->x1 - r.image->x0 == layout.columns && r.image->y1 - r.image->y0 == layout.rows
        && ComponentsFit(r.image.get(), layout, std::uint32_t(geometry->components.size()), false, *geometry)
        && Jpeg2000SamplingOf(*r.image) == Jpeg2000SamplingOf(*geometry);
}
}

Jpeg2000SampleRange Jpeg2000StoredRange(unsigned bitsStored, bool isSigned)
{
    const unsigned bits = std::clamp(bitsStored, 1U, 31U);
    if (isSigned)
        return {-(std::int32_t(1) << (bits - 1)), (std::int32_t(1) << (bits - 1)) - 1};
    return {0, std::int32_t((std::uint32_t(1) << bits) - 1)};
}

bool Jpeg2000StreamFits(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout)
{
    Jpeg2000Reader reader;
    return ReadHeader(stream, length, layout, reader);
}

bool DecodeJpeg2000Stream(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                          std::uint8_t* output, std::size_t outputSize, OnDecodeFailure onFailure, bool* madeRgb)
{
    if (madeRgb != nullptr)
        *madeRgb = false;
    if (output == nullptr)
        return false;
    auto fail = [&] {
        if (onFailure == OnDecodeFailure::ZeroFill)
            std::memset(output, 0, outputSize);
        return false;
    };
    const std::uint64_t bytesPerSample = layout.BytesPerSample();
    Jpeg2000Reader r;
    if (layout.FrameBytes() > outputSize || !ReadHeader(stream, length, layout, r))
        return fail();
    if (!opj_decode(r.codec.get(), r.input.get(), r.image.get()) || !opj_end_decompress(r.codec.get(), r.input.get()))
        return fail();
    if (!ComponentsFit(r.image.get(), layout, layout.samples, true, r.geometry))
        return fail();
    const opj_image_t* image = r.image.get();
    const Jpeg2000Sampling sampling = Jpeg2000SamplingOf(r.geometry);
    if (sampling != Jpeg2000Sampling::Full) {
        // Brought to the frame's size through opj_decompress's YCC to RGB conversion, as pictures are.
        if (Jpeg2000SamplingOf(*image) != sampling || !Jpeg2000SubsampledToRgb(*image, sampling, output))
            return fail();
        if (madeRgb != nullptr)
            *madeRgb = true;
        return true;
    }
    const std::uint64_t pixels = layout.PixelCount();
    const std::uint64_t samples = layout.samples;
    for (std::uint64_t c = 0; c < samples; ++c) {
        const OPJ_INT32* values = image->comps[c].data;
        const Jpeg2000SampleRange range = Jpeg2000StoredRange(layout.bitsStored, image->comps[c].sgnd != 0);
        std::uint64_t stride, pos;
        if (layout.planar) {
            pos = c * pixels * bytesPerSample;
            stride = bytesPerSample;
        } else {
            pos = c * bytesPerSample;
            stride = samples * bytesPerSample;
        }
        for (std::uint64_t k = 0; k < pixels; ++k, pos += stride) {
            const auto v = static_cast<std::uint32_t>(range.Clamp(values[k]));
            output[pos] = static_cast<std::uint8_t>(v & 0xFF);
            if (bytesPerSample == 2)
                output[pos + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    return true;
}

bool Jpeg2000SamplingRefused(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout)
{
    if (stream == nullptr || length < 2)
        return false;
    const bool jp2 = IsJp2File(stream, length);
    const std::optional<Jpeg2000Geometry> geometry = GeometryOf(stream, length, jp2);
    if (!geometry)
        return false;
    const bool subsampled = std::any_of(geometry->components.begin(), geometry->components.end(),
                                        [](const Jpeg2000Geometry::Component& c) { return c.dx != 1 || c.dy != 1; });
    if (!subsampled)
        return false;
    const std::optional<std::vector<Jp2Channel>> channels = ChannelsOf(stream, length, jp2, *geometry);
    return channels && channels->size() == layout.samples && !SubsampledFrame(*geometry, *channels, layout);
}
