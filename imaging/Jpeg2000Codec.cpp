#include "imaging/Jpeg2000Codec.h"
#include "imaging/Jpeg2000Reduce.h"

#include "imaging/DecodeCount.h"
#include "imaging/Jp2Boxes.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/Jpeg2000Sampling.h"
#include "imaging/Jpeg2000Tiles.h"
#include "imaging/OpenJpegStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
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
    Jpeg2000Coding coding;
    bool jp2 = false;
    int libraryThreads = 1;  // the decoder's own threads for a decode of the whole picture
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
// of the decoder than the stream answers for, before the library builds anything for it. A stream
// the decoder would decode whole and then fail for its missing end is not given to it either.
bool SizeMarkerFits(const std::uint8_t* stream, std::size_t length, const Jpeg2000Geometry& g,
                    const std::vector<Jp2Channel>& channels, const FrameLayout& layout, Jpeg2000Coding& coding)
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
    if (!Jpeg2000TileGridAffordable(g))
        return false;
    std::optional<Jpeg2000Coding> read = ReadJpeg2000Coding(stream, length, g);
    if (!read || !Jpeg2000CodingAffordable(g, *read) || read->failsAfterLastTile)
        return false;
    coding = std::move(*read);
    return true;
}

// The size marker's geometry of a frame's stream, a .jp2 file or a bare code stream.
std::optional<Jpeg2000Geometry> GeometryOf(const std::uint8_t* stream, std::size_t length, bool jp2)
{
    return ReadJpeg2000Geometry(stream, length, jp2 ? Jpeg2000Wrapper::Jp2File : Jpeg2000Wrapper::CodeStream);
}

// `threads`: what the library may use for a decode of the whole picture (0: one per core).
bool ReadHeader(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout, Jpeg2000Reader& r,
                int threads = 1)
{
    if (!layout.IsValid() || layout.BytesPerSample() > 2 || stream == nullptr || length < 2)
        return false;
    const bool jp2 = IsJp2File(stream, length);
    const std::optional<Jpeg2000Geometry> geometry = GeometryOf(stream, length, jp2);
    if (!geometry)
        return false;
    const std::optional<std::vector<Jp2Channel>> channels = ChannelsOf(stream, length, jp2, *geometry);
    if (!channels || !SizeMarkerFits(stream, length, *geometry, *channels, layout, r.coding))
        return false;
    r.geometry = *geometry;
    r.jp2 = jp2;
    r.codec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!r.codec)
        return false;
    SilenceOpenJpeg(r.codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(r.codec.get(), &parameters))
        return false;
    r.libraryThreads = threads == 1 ? 1 : Jpeg2000LibraryThreads(*geometry, threads);
    if (r.libraryThreads > 1)
        opj_codec_set_threads(r.codec.get(), r.libraryThreads);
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

namespace
{
// Bytes a sample of the component takes in the library's tile data: 1, 2 or 4.
std::uint64_t TileSampleBytes(const opj_image_comp_t& comp)
{
    const std::uint64_t bytes = (std::uint64_t(comp.prec) + 7) / 8;
    return bytes == 3 ? 4 : bytes;
}

// Whether the frame is decoded tile by tile in bands: a raw code stream of several tiles, every
// component at full sampling, each tile's samples within the library's 32-bit tile data size.
bool InTileBands(const Jpeg2000Reader& r, const FrameLayout& layout)
{
    const opj_image_t& image = *r.image;
    if (r.jp2 || r.geometry.tiles < 2 || image.numcomps != layout.samples || Jpeg2000SamplingOf(r.geometry) != Jpeg2000Sampling::Full)
        return false;
    std::uint64_t tileBytes = 0;
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
        if (image.comps[c].dx != 1 || image.comps[c].dy != 1 || image.comps[c].prec < 1 || image.comps[c].prec > 31)
            return false;
        tileBytes += std::uint64_t(r.geometry.tileWidth) * r.geometry.tileHeight * TileSampleBytes(image.comps[c]);
    }
    return tileBytes < std::numeric_limits<OPJ_UINT32>::max();
}

// The sample at index i of a tile's plane, as the library narrowed it, whole again.
std::int32_t TileSample(const std::uint8_t* plane, std::uint64_t i, std::uint64_t bytes, bool isSigned)
{
    switch (bytes) {
    case 1:
        return isSigned ? std::int32_t(std::int8_t(plane[i])) : std::int32_t(plane[i]);
    case 2: {
        std::uint16_t u;
        std::memcpy(&u, plane + 2 * i, 2);
        return isSigned ? std::int32_t(std::int16_t(u)) : std::int32_t(u);
    }
    default: {
        std::int32_t v;
        std::memcpy(&v, plane + 4 * i, 4);
        return v;
    }
    }
}

// Writes sample value v of component c at pixel p of the frame, held to the stored range.
struct FrameWriter
{
    const FrameLayout& layout;
    std::uint8_t* output;
    void Put(std::uint64_t c, std::uint64_t p, std::uint32_t v) const
    {
        const std::uint64_t bytesPerSample = layout.BytesPerSample();
        const std::uint64_t pos = layout.planar ? (c * layout.PixelCount() + p) * bytesPerSample
                                                : (p * layout.samples + c) * bytesPerSample;
        output[pos] = static_cast<std::uint8_t>(v & 0xFF);
        if (bytesPerSample == 2)
            output[pos + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
};

bool DecodeWithReader(Jpeg2000Reader& r, const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                      std::uint8_t* output, bool* madeRgb, int threads, DecodeCount* count)
{
    const FrameWriter writer{layout, output};
    if (InTileBands(r, layout)) {
        // The tiles come in bands (one on one thread), a tile at a time straight into the frame, so
        // the library never holds the whole picture's 32-bit samples; zeros where the stream holds
        // no tile, as in the library's whole-picture decode. The header's decoder and its tile grid
        // are let go first.
        r.input.reset();
        r.codec.reset();
        std::memset(output, 0, std::size_t(layout.FrameBytes()));
        const opj_image_t& header = *r.image;
        // The tiles the stream holds are those handed over.
        if (count != nullptr)
            count->Begin(r.coding.tilesPresent.empty()
                             ? r.geometry.tiles
                             : std::uint64_t(std::count(r.coding.tilesPresent.begin(), r.coding.tilesPresent.end(), true)));
        return DecodeJpeg2000TileBands(
            stream, length, r.geometry, r.coding, header, OPJ_UINT32(layout.samples), threads,
            [&](const Jpeg2000DecodedTile& tile) {
                const std::uint8_t* plane = tile.data;
                for (std::uint64_t c = 0; c < layout.samples; ++c) {
                    const opj_image_comp_t& comp = header.comps[c];
                    const std::uint64_t bytes = TileSampleBytes(comp);
                    const Jpeg2000SampleRange range = Jpeg2000StoredRange(layout.bitsStored, comp.sgnd != 0);
                    for (std::uint64_t y = 0; y < tile.height; ++y) {
                        const std::uint64_t row = (tile.top + y) * layout.columns + tile.left;
                        for (std::uint64_t x = 0; x < tile.width; ++x)
                            writer.Put(c, row + x,
                                       static_cast<std::uint32_t>(range.Clamp(TileSample(plane, y * tile.width + x, bytes, comp.sgnd != 0))));
                    }
                    plane += tile.width * tile.height * bytes;
                }
                if (count != nullptr)
                    count->PieceDone();
            });
    }
    // The library decodes the picture whole, telling nothing till it is done: one piece.
    if (count != nullptr)
        count->Begin(1);
    if (!opj_decode(r.codec.get(), r.input.get(), r.image.get()) || !opj_end_decompress(r.codec.get(), r.input.get()))
        return false;
    if (count != nullptr)
        count->PieceDone();
    if (!ComponentsFit(r.image.get(), layout, layout.samples, true, r.geometry))
        return false;
    const opj_image_t* image = r.image.get();
    const Jpeg2000Sampling sampling = Jpeg2000SamplingOf(r.geometry);
    if (sampling != Jpeg2000Sampling::Full) {
        // Brought to the frame's size through opj_decompress's YCC to RGB conversion, as pictures are.
        if (Jpeg2000SamplingOf(*image) != sampling || !Jpeg2000SubsampledToRgb(*image, sampling, output))
            return false;
        if (madeRgb != nullptr)
            *madeRgb = true;
        return true;
    }
    const std::uint64_t pixels = layout.PixelCount();
    if (r.jp2 && image->color_space == OPJ_CLRSPC_SYCC && layout.samples == 3 && layout.BytesPerSample() == 1) {
        // A .jp2 file whose colour box names sYCC, converted as opj_decompress converts it (as pictures are).
        std::vector<std::uint8_t> planes;
        if (layout.planar)
            planes.resize(std::size_t(pixels * 3));
        if (!Jpeg2000SubsampledToRgb(*image, Jpeg2000Sampling::Full, layout.planar ? planes.data() : output))
            return false;
        for (std::uint64_t k = 0; k < pixels && layout.planar; ++k)
            for (std::uint64_t c = 0; c < 3; ++c)
                writer.Put(c, k, planes[std::size_t(3 * k + c)]);
        if (madeRgb != nullptr)
            *madeRgb = true;
        return true;
    }
    for (std::uint64_t c = 0; c < layout.samples; ++c) {
        const OPJ_INT32* values = image->comps[c].data;
        const Jpeg2000SampleRange range = Jpeg2000StoredRange(layout.bitsStored, image->comps[c].sgnd != 0);
        for (std::uint64_t k = 0; k < pixels; ++k)
            writer.Put(c, k, static_cast<std::uint32_t>(range.Clamp(values[k])));
    }
    return true;
}
}

namespace
{
// The frame at `reduce` levels below its own resolution, decoded whole (its tiles are small then).
bool DecodeReduced(Jpeg2000Reader& r, const FrameLayout& layout, unsigned reduce, std::uint8_t* output,
                   std::size_t outputSize)
{
    FrameLayout reduced = layout;
    reduced.columns = std::uint32_t(Jpeg2000ReducedSide(r.geometry.x0, r.geometry.x1, reduce));
    reduced.rows = std::uint32_t(Jpeg2000ReducedSide(r.geometry.y0, r.geometry.y1, reduce));
    if (Jpeg2000SamplingOf(r.geometry) != Jpeg2000Sampling::Full || reduced.FrameBytes() > outputSize
        || !opj_set_decoded_resolution_factor(r.codec.get(), reduce)
        || !opj_decode(r.codec.get(), r.input.get(), r.image.get()) || !opj_end_decompress(r.codec.get(), r.input.get()))
        return false;
    const opj_image_t* image = r.image.get();
    if (image->numcomps != layout.samples)
        return false;
    for (std::uint64_t c = 0; c < layout.samples; ++c)
        if (image->comps[c].w != reduced.columns || image->comps[c].h != reduced.rows || image->comps[c].data == nullptr)
            return false;
    const FrameWriter writer{reduced, output};
    for (std::uint64_t c = 0; c < layout.samples; ++c) {
        const OPJ_INT32* values = image->comps[c].data;
        const Jpeg2000SampleRange range = Jpeg2000StoredRange(layout.bitsStored, image->comps[c].sgnd != 0);
        for (std::uint64_t k = 0; k < reduced.PixelCount(); ++k)
            writer.Put(c, k, static_cast<std::uint32_t>(range.Clamp(values[k])));
    }
    return true;
}
} // namespace

unsigned Jpeg2000FramePreviewReduce(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                                    std::uint32_t maxWidth, std::uint32_t maxHeight, FrameLayout& reduced)
{
    reduced = layout;
    if (stream == nullptr || length < 2)
        return 0;
    const std::optional<Jpeg2000Geometry> geometry = GeometryOf(stream, length, IsJp2File(stream, length));
    if (!geometry || Jpeg2000SamplingOf(*geometry) != Jpeg2000Sampling::Full)
        return 0;
    const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(stream, length, *geometry);
    if (!coding)
        return 0;
    const unsigned reduce = Jpeg2000ReduceFor(*geometry, *coding, maxWidth, maxHeight);
    reduced.columns = std::uint32_t(Jpeg2000ReducedSide(geometry->x0, geometry->x1, reduce));
    reduced.rows = std::uint32_t(Jpeg2000ReducedSide(geometry->y0, geometry->y1, reduce));
    return reduce;
}

bool DecodeJpeg2000Stream(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                          std::uint8_t* output, std::size_t outputSize, OnDecodeFailure onFailure, bool* madeRgb,
                          int threads, DecodeCount* count, unsigned reduce)
{
    if (madeRgb != nullptr)
        *madeRgb = false;
    if (output == nullptr)
        return false;
    bool ok = false;
    bool shared = false;
    {
        Jpeg2000Reader r;
        if (reduce > 0)
            ok = ReadHeader(stream, length, layout, r, threads) && DecodeReduced(r, layout, reduce, output, outputSize);
        else
            ok = layout.FrameBytes() <= outputSize && ReadHeader(stream, length, layout, r, threads)
                && DecodeWithReader(r, stream, length, layout, output, madeRgb, threads, count);
        shared = r.libraryThreads > 1;
    }
    // The decoder and its threads have ended.
    if (shared)
        ReturnThreadPools();
    if (!ok && onFailure == OnDecodeFailure::ZeroFill)
        std::memset(output, 0, outputSize);
    return ok;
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

namespace
{
std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t MulCapped(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}
}

std::uint64_t Jpeg2000DecoderHeldBytes(const std::uint8_t* stream, std::size_t length, std::uint64_t samples)
{
    if (stream == nullptr || length < 2)
        return 0;
    const bool jp2 = IsJp2File(stream, length);
    const std::optional<Jpeg2000Geometry> g = GeometryOf(stream, length, jp2);
    if (!g || g->components.empty())
        return 0;
    constexpr std::uint64_t kLibrarySampleBytes = 4;
    // The whole picture's samples, which the library keeps to the end of the decode.
    std::uint64_t whole = MulCapped(g->Samples(), kLibrarySampleBytes);
    if (g->tiles > 1) {
        // Each tile is decoded into samples of its own before they are copied into the picture.
        const std::uint64_t tile = MulCapped(std::min<std::uint64_t>(g->tileWidth, g->x1 - g->x0),
                                             std::min<std::uint64_t>(g->tileHeight, g->y1 - g->y0));
        whole = AddCapped(whole, MulCapped(MulCapped(tile, g->components.size()), kLibrarySampleBytes));
    }
    if (jp2) {
        // A palette expands into planes of the picture's size, one for each channel it makes.
        const std::optional<std::vector<Jp2Channel>> channels = ChannelsOf(stream, length, jp2, *g);
        const std::uint64_t planes = channels ? std::uint64_t(std::count_if(channels->begin(), channels->end(),
                                                                            [](const Jp2Channel& c) { return c.precision != 0; }))
                                              : 0;
        whole = AddCapped(whole, MulCapped(MulCapped(g->Width(0) * g->Height(0), planes), kLibrarySampleBytes));
    }
    // Only a raw code stream of several tiles, every component at full sampling and kept, goes into
    // bands, a tile at a time whatever the threads.
    if (jp2 || g->tiles < 2 || Jpeg2000SamplingOf(*g) != Jpeg2000Sampling::Full || g->components.size() != samples)
        return whole;
    return Jpeg2000BandsHeldBytes(*g, length);
}
