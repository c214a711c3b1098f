#include "imaging/PictureFiles.h"

#include "dicom/DicomUtil.h"
#include "imaging/DecodeCount.h"
#include "imaging/DecodeWeight.h"
#include "imaging/Dib.h"
#include "imaging/ImagingLayer.h"
#include "imaging/Jp2Boxes.h"
#include "imaging/Jpeg2000Encoder.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/Jpeg2000Reduce.h"
#include "imaging/Jpeg2000Sampling.h"
#include "imaging/Jpeg2000Tiles.h"
#include "imaging/JpegPhoto.h"
#include "imaging/JpegScans.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/OpenJpegStream.h"
#include "imaging/PictureWeight.h"
#include "imaging/TiffReader.h"
#include "platform/MapInPages.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QSaveFile>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace
{
enum class Jpeg2000Kind { None, Jp2, J2k };

Jpeg2000Kind KindOfPath(const QString& path)
{
    const QString extension = GetPathExtension(path);
    if (extension.compare(QLatin1String(".jp2"), Qt::CaseInsensitive) == 0)
        return Jpeg2000Kind::Jp2;
    if (extension.compare(QLatin1String(".j2k"), Qt::CaseInsensitive) == 0)
        return Jpeg2000Kind::J2k;
    return Jpeg2000Kind::None;
}


// Largest picture we agree to decode (samples of all used components).
constexpr std::uint64_t kMaxPictureSamples = std::uint64_t(1) << 30;
// Pictures of this many samples leave the decoder's memory free in the allocator's pools.
constexpr std::uint64_t kTrimmedSamples = std::uint64_t(1) << 22;

// How a decoded picture is kept: one unsigned component of precision 8 as 8-bit grey, one of another
// precision or signed as 16-bit grey (its low 16 bits, signed as the component is: -128 stays
// -128), three as 24-bit colour (the top eight bits of each, signed samples raised by half their
// range as opj_decompress writes them to PNG or TIFF, so that -128 is the darkest).
enum class PictureForm { Grey8, Grey16, Rgb24 };

PictureForm FormOf(const opj_image_t& image, OPJ_UINT32 used)
{
    if (used == 3)
        return PictureForm::Rgb24;
    return image.comps[0].prec == 8 && image.comps[0].sgnd == 0 ? PictureForm::Grey8 : PictureForm::Grey16;
}

int BitsOf(PictureForm form)
{
    return form == PictureForm::Grey8 ? 8 : form == PictureForm::Grey16 ? 16 : 24;
}

// Writes `count` samples of component `c`, value(i) for i < count, into the image rows `out` from
// pixel `first` on.
template <typename Value>
void StoreSamples(PictureForm form, const opj_image_comp_t& comp, OPJ_UINT32 c, std::uint8_t* out,
                  std::uint64_t first, std::uint64_t count, Value value)
{
    switch (form) {
    case PictureForm::Grey8:
        for (std::uint64_t i = 0; i < count; ++i)
            out[first + i] = std::uint8_t(value(i) & 0xFF);
        break;
    case PictureForm::Grey16:
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t v = value(i);
            out[2 * (first + i)] = std::uint8_t(v & 0xFF);
            out[2 * (first + i) + 1] = std::uint8_t((v >> 8) & 0xFF);
        }
        break;
    case PictureForm::Rgb24: {
        // Deeper samples keep their top eight bits.
        const int shift = comp.prec > 8 ? int(comp.prec) - 8 : 0;
        const std::uint32_t offset = comp.sgnd != 0 ? std::uint32_t(1) << (comp.prec - 1) : 0;
        for (std::uint64_t i = 0; i < count; ++i)
            out[3 * (first + i) + c] = std::uint8_t(((value(i) + offset) >> shift) & 0xFF);
        break;
    }
    }
}

// Bytes a sample of the component takes in the library's tile data: 1, 2 or 4.
std::uint64_t TileSampleBytes(const opj_image_comp_t& comp)
{
    const std::uint64_t bytes = (std::uint64_t(comp.prec) + 7) / 8;
    return bytes == 3 ? 4 : bytes;
}

// One row of tile data as the samples' 32-bit values (the library narrows each sample to the
// size its precision needs, so the value is whole again after the sign is extended).
template <typename Store>
void ForTileRow(const opj_image_comp_t& comp, const std::uint8_t* row, Store store)
{
    switch (TileSampleBytes(comp)) {
    case 1:
        if (comp.sgnd)
            store([row](std::uint64_t i) { return std::uint32_t(std::int32_t(std::int8_t(row[i]))); });
        else
            store([row](std::uint64_t i) { return std::uint32_t(row[i]); });
        break;
    case 2:
        store([row, sgnd = comp.sgnd != 0](std::uint64_t i) {
            std::uint16_t u;
            std::memcpy(&u, row + 2 * i, 2);
            return sgnd ? std::uint32_t(std::int32_t(std::int16_t(u))) : std::uint32_t(u);
        });
        break;
    default:
        store([row](std::uint64_t i) {
            std::uint32_t u;
            std::memcpy(&u, row + 4 * i, 4);
            return u;
        });
        break;
    }
}

// Decodes the code stream tile by tile into the image rows `out` (zeros where no tile comes, as
// in the library's own whole-picture decode), bands of tiles on several threads, at most `bands` at
// once. The library then keeps a tile at a time a thread, not the whole picture in 32-bit samples,
// twice or four times the size of the image.
bool DecodeTiles(const std::uint8_t* stream, std::size_t length, const Jpeg2000Geometry& geometry,
                 const Jpeg2000Coding& coding, const opj_image_t& header, OPJ_UINT32 used, int bands, PictureForm form,
                 std::uint8_t* out, DecodeCount* count)
{
    const std::uint64_t width = header.comps[0].w;
    const std::uint64_t height = header.comps[0].h;
    std::memset(out, 0, std::size_t(width * height * std::uint64_t(BitsOf(form) / 8)));
    return DecodeJpeg2000TileBands(
        stream, length, geometry, coding, header, used, bands, [&](const Jpeg2000DecodedTile& tile) {
            const std::uint8_t* plane = tile.data;
            for (OPJ_UINT32 c = 0; c < used; ++c) {
                const opj_image_comp_t& comp = header.comps[c];
                const std::uint64_t rowBytes = tile.width * TileSampleBytes(comp);
                for (std::uint64_t y = 0; y < tile.height; ++y)
                    ForTileRow(comp, plane + y * rowBytes, [&](auto value) {
                        StoreSamples(form, comp, c, out, (tile.top + y) * width + tile.left, tile.width, value);
                    });
                plane += rowBytes * tile.height;
            }
            if (count != nullptr)
                count->PieceDone();
        });
}

// The number of tiles of a raw code stream that is decoded tile by tile, 0 for one decoded whole:
// a stream in one tile is handed over by the library's whole-picture decode without a copy, and
// every used component must be at full sampling. A tile's samples must also fit the library's
// 32-bit tile data size, which it refuses without an error message.
std::uint64_t TilesToDecode(opj_codec_t* codec, const opj_image_t& header, OPJ_UINT32 used)
{
    for (OPJ_UINT32 c = 0; c < used; ++c)
        if (header.comps[c].dx != 1 || header.comps[c].dy != 1)
            return 0;
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (info == nullptr)
        return 0;
    const std::uint64_t tiles = std::uint64_t(info->tw) * info->th;
    std::uint64_t tileBytes = 0;
    for (OPJ_UINT32 c = 0; c < header.numcomps; ++c)
        tileBytes += std::uint64_t(info->tdx) * info->tdy * TileSampleBytes(header.comps[c]);
    opj_destroy_cstr_info(&info);
    return tiles > 1 && tileBytes < std::numeric_limits<OPJ_UINT32>::max() ? tiles : 0;
}

// Whether the coding style asks for a transform across components, in the main header or in a
// tile's. The decoder skips the transform whenever it decodes only some components, so such a
// stream is decoded whole.
bool TransformsComponents(const Jpeg2000Coding& coding)
{
    if (coding.main.transform != 0)
        return true;
    return std::any_of(coding.tiles.begin(), coding.tiles.end(),
                       [](const auto& tile) { return tile.second.transform != 0; });
}

// What the decoder is to make, worked out from the bytes before it is made.
struct DecodePlan
{
    OPJ_UINT32 channels = 0;            // the decoder hands over this many
    OPJ_UINT32 used = 0;                // of which the picture shows the first 1 or 3
    std::vector<OPJ_UINT32> shown;      // the code stream component of each shown channel
    std::vector<OPJ_UINT32> decoded;    // the components to decode, in the order shown; empty: all
    int bands = 1;                      // band decoders the weighing counts at once, for tiles
    // The decoder hands over the code stream's components as they are coded: no palette, no
    // channels reordered by their definitions, no sYCC for us to convert. A code stream's tiles then
    // give the picture as the whole-picture decode of the file does.
    bool asCoded = true;
};

std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Which components are decoded into which channels. Only the shown components are decoded, unless
// the decoder must have all of them: a .jp2 palette (the decoder applies its boxes only to a whole
// decode) or a transform across components (which it skips for a part). A palette of more channels
// than a picture has, or a palette picture of more components, is refused, and the planes the
// palette makes count in the picture limit. The file must then answer for the picture as it is
// kept (imaging/PictureWeight.h), and for no less than a byte a sample decoded.
std::optional<DecodePlan> PlanDecode(const QByteArray& bytes, Jpeg2000Kind kind, const Jpeg2000Geometry& geometry,
                                     bool transforms, QString* refusal)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::uint32_t components = std::uint32_t(geometry.components.size());
    if (components == 0 || geometry.codeStreamBytes > std::uint64_t(bytes.size()))
        return std::nullopt;
    const auto samples = [&geometry](std::uint32_t c) { return geometry.Width(c) * geometry.Height(c); };
    std::vector<Jp2Channel> channels;
    bool palette = false;
    std::uint64_t paletteHeld = 0;
    DecodePlan plan;
    if (kind == Jpeg2000Kind::Jp2) {
        const std::optional<Jp2Boxes> boxes = Jp2Boxes::Read(data, std::size_t(bytes.size()));
        if (!boxes)
            return std::nullopt;
        std::vector<std::uint64_t> componentSamples;
        for (std::uint32_t c = 0; c < components; ++c)
            componentSamples.push_back(samples(c));
        std::optional<Jp2Output> made = boxes->Output(componentSamples, kMaxPictureSamples);
        if (!made)
            return std::nullopt;
        channels = std::move(made->channels);
        palette = made->palette;
        paletteHeld = made->heldSamples;
        constexpr std::uint32_t kSycc = 18;
        bool inOrder = !palette && channels.size() == components && boxes->EnumeratedColourSpace() != kSycc;
        for (std::uint32_t c = 0; inOrder && c < channels.size(); ++c)
            inOrder = channels[c].component == c && channels[c].precision == 0;
        plan.asCoded = inOrder;
    } else {
        for (std::uint32_t c = 0; c < components; ++c)
            channels.push_back({c, 0});
    }
    plan.channels = OPJ_UINT32(channels.size());
    plan.used = channels.size() >= 3 ? 3 : 1;
    for (OPJ_UINT32 c = 0; c < plan.used; ++c)
        plan.shown.push_back(channels[c].component);
    std::uint64_t decoded = 0;
    if (palette) {
        decoded = paletteHeld;
    } else if (channels.size() > plan.used && !transforms) {
        plan.decoded = plan.shown;
        plan.channels = plan.used;
        for (OPJ_UINT32 c : plan.shown)
            decoded = AddCapped(decoded, samples(c));
    } else {
        decoded = geometry.Samples();
    }
    const OPJ_UINT32 first = plan.shown[0];
    PictureWeight weight = WeighPicture(geometry.Width(first), geometry.Height(first),
                                        plan.used == 3 ? 3 : geometry.components[first].precision == 8 ? 1 : 2,
                                        std::uint64_t(bytes.size()));
    weight.decodedBytes = std::max(weight.decodedBytes, decoded);
    if (!weight.Answers()) {
        if (refusal)
            *refusal = weight.Refusal();
        return std::nullopt;
    }
    // Tiles decode in bands side by side, each band's decoder holding the tile grid and a tile of
    // its own: as many at once as the file's bytes answer for with every decoder counted, one a
    // core at most, and one always.
    const std::uint64_t band = Jpeg2000BandBytes(geometry, std::size_t(bytes.size()));
    const std::uint64_t alone = weight.decodedBytes;
    for (int k = 2; geometry.tiles > 1 && k <= Jpeg2000AllowedThreads(0); ++k) {
        const std::uint64_t held = band > std::numeric_limits<std::uint64_t>::max() / std::uint64_t(k)
            ? std::numeric_limits<std::uint64_t>::max()
            : band * std::uint64_t(k);
        weight.decodedBytes = AddCapped(alone, held);
        if (!weight.Answers())
            break;
        plan.bands = k;
    }
    return plan;
}

// Samples of the components the plan decodes (the planes a palette makes aside).
std::uint64_t DecodedSamplesOf(const DecodePlan& plan, const Jpeg2000Geometry& geometry)
{
    if (plan.decoded.empty())
        return geometry.Samples();
    std::uint64_t samples = 0;
    for (const OPJ_UINT32 c : plan.decoded)
        samples = AddCapped(samples, geometry.Width(c) * geometry.Height(c));
    return samples;
}
}

QString GetPathExtension(const QString& path)
{
    const QString name = GetFileNamePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

bool WriteJpeg2000File(const QString& path, const MCBitmap& bitmap, int quality)
{
    const Jpeg2000Kind kind = KindOfPath(path);
    if (kind == Jpeg2000Kind::None)
        return false;
    std::unique_ptr<MCImage> image = ImageFromDib(bitmap.dibBytes());
    if (!image) {
        // Grey and palette bitmaps go through their colour table first.
        const std::vector<std::uint8_t> dib32 = DibTo32Bit(bitmap.dibBytes());
        if (!dib32.empty())
            image = ImageFromDib(dib32);
    }
    if (!image || image->IsEmpty() || image->ConvertTo24Bit() == 0 || image->GetBitsPerPixel() != 24)
        return false;
    const std::int64_t width = image->GetWidth();
    const std::int64_t height = image->GetHeight();
    const MCImageBlock* block = image->GetBlock();
    if (width <= 0 || height <= 0 || block == nullptr || std::int64_t(block->pixels.size()) < width * height * 3)
        return false;
    Jpeg2000EncodeInput in;
    in.pixels = image->GetPixels();
    in.width = std::int32_t(width);
    in.height = std::int32_t(height);
    in.components = 3;
    in.precision = 8;
    in.bytesPerPixel = 3;
    std::vector<std::uint8_t> encoded;
    if (!EncodeJpeg2000(in, kind == Jpeg2000Kind::Jp2, Jpeg2000RateForQuality(quality), encoded))
        return false;
    image.reset();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(reinterpret_cast<const char*>(encoded.data()), qint64(encoded.size())) != qint64(encoded.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace
{
std::unique_ptr<MCImage> ReadJpeg2000Bytes(const QByteArray& bytes, Jpeg2000Kind kind, QString* refusal,
                                           std::uint64_t maxPixels, QSize within = {}, DecodeCount* count = nullptr)
{
    if (bytes.isEmpty() || kind == Jpeg2000Kind::None)
        return nullptr;
    const auto say = [refusal](const QString& words) {
        if (refusal && refusal->isEmpty())
            *refusal = words;
    };
    const QString costly = Jpeg2000StreamFaultReason(Jpeg2000StreamFault::Costly, 1, std::uint64_t(bytes.size()));
    // A picture beyond the limit, counting every component the library decodes, or a tile grid or
    // coding style the stream cannot answer for, is refused before the library builds anything.
    const std::optional<Jpeg2000Geometry> geometry =
        ReadJpeg2000Geometry(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                             kind == Jpeg2000Kind::J2k ? Jpeg2000Wrapper::CodeStream : Jpeg2000Wrapper::Jp2File);
    if (!geometry)
        return nullptr;
    if (geometry->Samples() > kMaxPictureSamples) {
        say(QStringLiteral("its %1 x %2 picture is beyond the largest the viewer keeps")
                .arg(geometry->x1 - geometry->x0)
                .arg(geometry->y1 - geometry->y0));
        return nullptr;
    }
    if (!Jpeg2000TileGridAffordable(*geometry)) {
        say(costly);
        return nullptr;
    }
    const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), *geometry);
    // The decoder would decode the picture and then fail it: nothing of it is given to the decoder.
    if (!coding || coding->failsAfterLastTile) {
        if (coding && coding->cutBeforeEnd)
            say(Jpeg2000StreamFaultReason(Jpeg2000StreamFault::CutBeforeEnd, 1, std::uint64_t(bytes.size())));
        return nullptr;
    }
    const std::optional<DecodePlan> plan = PlanDecode(bytes, kind, *geometry, TransformsComponents(*coding), refusal);
    if (!plan)
        return nullptr;
    if (!Jpeg2000CodingAffordable(*geometry, *coding, DecodedSamplesOf(*plan, *geometry))) {
        say(costly);
        return nullptr;
    }
    if (const QString over = PixelBudgetRefusal(geometry->x1 - geometry->x0, geometry->y1 - geometry->y0, maxPixels);
        !over.isEmpty()) {
        say(over);
        return nullptr;
    }

    // Ends after the decoder (declared after it), whose threads end with it: what it held for a big
    // picture goes back to the system.
    const struct ThreadPools
    {
        bool used = false;
        ~ThreadPools()
        {
            if (used)
                ReturnThreadPools();
        }
    } pools{geometry->Samples() >= kTrimmedSamples};
    OpenJpegCodecPtr codec(
        opj_create_decompress(kind == Jpeg2000Kind::J2k ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec)
        return nullptr;
    SilenceOpenJpeg(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return nullptr;
    // A big picture in big tiles is decoded on every core, the library sharing out each tile's
    // code-blocks and wavelet passes; a tiled code stream is shared out by its tiles instead.
    if (const int threads = Jpeg2000LibraryThreads(*geometry); threads > 1)
        opj_codec_set_threads(codec.get(), threads);
    OpenJpegInput input{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint64_t(bytes.size()), 0};
    OpenJpegStreamPtr stream = CreateOpenJpegReadStream(input);
    if (!stream)
        return nullptr;

    opj_image_t* rawImage = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &rawImage)) {
        opj_image_destroy(rawImage);
        return nullptr;
    }
    OpenJpegImagePtr image(rawImage);
    // The plan was made for the components our reading of the size marker found.
    if (image->numcomps != geometry->components.size())
        return nullptr;
    const OPJ_UINT32 used = plan->used;
    const bool restricted = !plan->decoded.empty();
    if (restricted
        && !opj_set_decoded_components(codec.get(), OPJ_UINT32(plan->decoded.size()), plan->decoded.data(), OPJ_FALSE))
        return nullptr;
    // Colour components sampled below the picture's (4:2:0, 4:2:2) are brought to its size as
    // opj_decompress brings them, through its YCC to RGB conversion.
    const Jpeg2000Sampling sampling = used == 3 && !restricted ? Jpeg2000SamplingOf(*image) : Jpeg2000Sampling::Full;
    if (sampling == Jpeg2000Sampling::Other) {
        say(Jpeg2000SamplingRefusal());
        return nullptr;
    }
    // The shown channels' components, as the header gives them.
    const opj_image_comp_t& first = image->comps[plan->shown[0]];
    OPJ_UINT32 width = first.w;
    OPJ_UINT32 height = first.h;
    auto usable = [&]() {
        for (OPJ_UINT32 c = 0; c < used; ++c) {
            const opj_image_comp_t& comp = image->comps[c];
            if (comp.w != width || comp.h != height || comp.prec < 1 || comp.prec > 31 || comp.data == nullptr)
                return false;
        }
        return true;
    };
    if (width == 0 || height == 0 || width > OPJ_UINT32(INT32_MAX) || height > OPJ_UINT32(INT32_MAX)
        || std::uint64_t(width) * height * used > kMaxPictureSamples)
        return nullptr;
    for (OPJ_UINT32 c = 0; c < used && sampling == Jpeg2000Sampling::Full; ++c)
        if (image->comps[plan->shown[c]].w != width || image->comps[plan->shown[c]].h != height)
            return nullptr;
    // A preview leaves out the finest levels it has no use for, decoded whole at that resolution.
    const unsigned reduce = sampling == Jpeg2000Sampling::Full && within.isValid()
        ? Jpeg2000ReduceFor(*geometry, *coding, std::uint32_t(std::max(0, within.width())),
                            std::uint32_t(std::max(0, within.height())))
        : 0;
    if (reduce > 0 && !opj_set_decoded_resolution_factor(codec.get(), reduce))
        return nullptr;
    // A code stream in several tiles is decoded tile by tile straight into the image, the tiles
    // counted as they come, unless only some of its components are decoded: the library's tile
    // calls then still copy out every component, reading from nothing for the others. A .jp2 file
    // whose boxes change what the components give (a palette, channels reordered, sYCC) takes the
    // whole-picture decode, which applies them; the others give the code stream in their code
    // stream box to the tile decoders.
    const std::uint64_t tiles =
        plan->asCoded && !restricted && reduce == 0 ? TilesToDecode(codec.get(), *image, used) : 0;
    MCImage result;
    if (tiles > 0) {
        for (OPJ_UINT32 c = 0; c < used; ++c)
            if (image->comps[c].prec < 1 || image->comps[c].prec > 31)
                return nullptr;
        const PictureForm form = FormOf(*image, used);
        const bool isSigned = form == PictureForm::Grey16 && image->comps[0].sgnd != 0;
        bool decoded = false;
        // The tiles the stream holds are those handed over.
        if (count != nullptr)
            count->Begin(coding->tilesPresent.empty()
                             ? tiles
                             : std::uint64_t(std::count(coding->tilesPresent.begin(), coding->tilesPresent.end(), true)));
        // The code stream, from its first marker to the end of the bytes, as its geometry was read.
        const auto* codeStream = reinterpret_cast<const std::uint8_t*>(bytes.constData())
            + (std::size_t(bytes.size()) - std::size_t(geometry->codeStreamBytes));
        // Each band's decoder builds the tile grid again: the header's is let go first.
        stream.reset();
        codec.reset();
        result = MCImage::FromPixelWriter(BitsOf(form), std::int32_t(width), std::int32_t(height), isSigned,
                                          [&](std::uint8_t* out) {
                                              decoded = DecodeTiles(codeStream, std::size_t(geometry->codeStreamBytes),
                                                                    *geometry, *coding, *image, used, plan->bands, form,
                                                                    out, count);
                                          });
        if (!decoded)
            return nullptr;
    } else if (sampling != Jpeg2000Sampling::Full) {
        if (count != nullptr)
            count->Begin(1);
        if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())
            || image->numcomps != plan->channels || Jpeg2000SamplingOf(*image) != sampling)
            return nullptr;
        if (count != nullptr)
            count->PieceDone();
        for (OPJ_UINT32 c = 0; c < 3; ++c)
            if (image->comps[c].prec < 1 || image->comps[c].prec > 31 || image->comps[c].data == nullptr)
                return nullptr;
        bool converted = false;
        result = MCImage::FromPixelWriter(24, std::int32_t(width), std::int32_t(height), false, [&](std::uint8_t* out) {
            converted = Jpeg2000SubsampledToRgb(*image, sampling, out);
        });
        if (!converted)
            return nullptr;
    } else {
        // The library decodes the picture whole, telling nothing till it is done: one piece.
        if (count != nullptr)
            count->Begin(1);
        if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
            return nullptr;
        if (count != nullptr)
            count->PieceDone();
        if (reduce > 0) {
            width = std::uint32_t(Jpeg2000ReducedSide(geometry->x0, geometry->x1, reduce));
            height = std::uint32_t(Jpeg2000ReducedSide(geometry->y0, geometry->y1, reduce));
        }
        // The decoder gives the channels planned: the decoded components in the order asked, or
        // what the palette and channel boxes made of all of them.
        if (image->numcomps != plan->channels || !usable())
            return nullptr;
        if (used == 3 && image->color_space == OPJ_CLRSPC_SYCC) {
            // A .jp2 file whose colour box names sYCC: converted to RGB as opj_decompress converts it.
            bool converted = false;
            result = MCImage::FromPixelWriter(24, std::int32_t(width), std::int32_t(height), false, [&](std::uint8_t* out) {
                converted = Jpeg2000SubsampledToRgb(*image, Jpeg2000Sampling::Full, out);
            });
            if (!converted || result.IsEmpty())
                return nullptr;
            return std::make_unique<MCImage>(std::move(result));
        }
        // The samples go straight into the image's own rows: no staging copy.
        const PictureForm form = FormOf(*image, used);
        const bool isSigned = form == PictureForm::Grey16 && image->comps[0].sgnd != 0;
        const std::uint64_t n = std::uint64_t(width) * height;
        result = MCImage::FromPixelWriter(BitsOf(form), std::int32_t(width), std::int32_t(height), isSigned,
                                          [&](std::uint8_t* out) {
                                              for (OPJ_UINT32 c = 0; c < used; ++c) {
                                                  const OPJ_INT32* data = image->comps[c].data;
                                                  StoreSamples(form, image->comps[c], c, out, 0, n,
                                                               [data](std::uint64_t i) {
                                                                   return std::uint32_t(data[i]);
                                                               });
                                              }
                                          });
    }
    if (result.IsEmpty())
        return nullptr;
    return std::make_unique<MCImage>(std::move(result));
}

}

std::unique_ptr<MCImage> ReadJpeg2000File(const QString& path, QString* refusal, std::uint64_t maxPixels)
{
    const Jpeg2000Kind kind = KindOfPath(path);
    if (kind == Jpeg2000Kind::None)
        return nullptr;
    QFile file;
    if (!OpenRegularFile(file, path))
        return nullptr;
    const QByteArray bytes = file.readAll();
    file.close();
    return ReadJpeg2000Bytes(bytes, kind, refusal, maxPixels);
}

namespace
{
// The TIFF library's own warnings and errors would go to the terminal, under the name Qt's plugin
// gives every file it writes ("foo"); our reads give the library handlers of their own. The
// handlers are the library's globals: set once, before main, while no thread uses the library.
void QuietTiffMessage(const char*, const char*, va_list) {}
[[maybe_unused]] const bool g_tiffLibraryQuiet = [] {
    TIFFSetWarningHandler(QuietTiffMessage);
    TIFFSetErrorHandler(QuietTiffMessage);
    return true;
}();
} // namespace

std::unique_ptr<MCImage> ReadTiff16File(const QString& path, std::uint64_t maxPixels)
{
    QFile file;
    if (!OpenRegularFile(file, path))
        return nullptr;
    return ReadTiffPicture(file, TiffReadScope::Grey16AsStored, maxPixels).image;
}

namespace
{
enum class ByteKind { Other, Jp2, J2k, TiffLittle, TiffBig };

ByteKind KindOfBytes(const QByteArray& head)
{
    static const char jp2[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, char(0x87), 0x0A};
    if (head.size() >= 12 && std::memcmp(head.constData(), jp2, 12) == 0)
        return ByteKind::Jp2;
    // A code stream starts with its start marker and the size marker.
    if (head.startsWith(QByteArray("\xFF\x4F\xFF\x51", 4)))
        return ByteKind::J2k;
    // A classic TIFF or a BigTIFF, in either byte order.
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("II+\0", 4)))
        return ByteKind::TiffLittle;
    if (head.startsWith(QByteArray("MM\0*", 4)) || head.startsWith(QByteArray("MM\0+", 4)))
        return ByteKind::TiffBig;
    return ByteKind::Other;
}

// The name of a kind the image library reads, as a message says it.
QString LibraryKindName(const QByteArray& format)
{
    if (format == "jpg" || format == "jpeg")
        return QStringLiteral("JPEG");
    if (format == "tif" || format == "tiff")
        return QStringLiteral("TIFF");
    return QString::fromLatin1(format).toUpper();
}

bool Stopped(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// The whole file, read a megabyte at a time so that a read given up stops soon; empty when it
// failed or was stopped.
QByteArray ReadWholeFile(QFile& file, const std::atomic<bool>* stop)
{
    constexpr qint64 kPiece = qint64(1) << 20;
    const qint64 size = file.size();
    if (size <= 0 || !file.seek(0))
        return {};
    QByteArray bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (qint64 at = 0; at < size;) {
        if (Stopped(stop))
            return {};
        const qint64 piece = std::min(kPiece, size - at);
        // Fresh pages filled by read() would be mapped in under the process's memory map.
        MapInPagesHere(bytes.data() + at, std::size_t(piece));
        const qint64 got = file.read(bytes.data() + at, piece);
        if (got <= 0)
            return {};
        at += got;
    }
    return bytes;
}

// The picture of a kind the image library reads, or the words why not.
void ReadLibraryPicture(const QString& path, QSize within, std::uint64_t maxPixels, PictureFile& result,
                        const std::atomic<bool>* stop, DecodeCount* count)
{
    // Weighed for the budget as the read weighs it; a picture it would refuse is refused by it.
    if (maxPixels > 0) {
        const QByteArray known = PictureFileFormat(path);
        const std::optional<PictureWeight> weight =
            known.isEmpty() ? std::nullopt : WeighLibraryPicture(path, known);
        if (weight) {
            result.refusal = PixelBudgetRefusal(weight->width, weight->height, maxPixels);
            if (!result.refusal.isEmpty())
                return;
        }
    }
    QByteArray format;
    MCImage image = LoadPictureImage(path, &result.refusal, within, &format, stop, count);
    if (Stopped(stop)) {
        result.refusal.clear();
        return;
    }
    if (!image.IsEmpty()) {
        result.image = std::make_unique<MCImage>(std::move(image));
        result.refusal.clear();
        return;
    }
    if (!result.refusal.isEmpty())
        return;
    // The library gives up on some bitmaps too large for it before it tells their size.
    const std::optional<PictureWeight> bitmap = WeighBitmapHeader(path);
    if (bitmap && !bitmap->Answers()) {
        result.refusal = bitmap->Refusal();
        return;
    }
    if (format == "svg" || format == "svgz")
        result.refusal = QStringLiteral("it is an SVG drawing, which the viewer does not open");
    else if (!format.isEmpty())
        result.refusal = UnreadablePictureReason(LibraryKindName(format));
    else if (bitmap)
        result.refusal = UnreadablePictureReason(
            path.endsWith(QLatin1String(".wbmp"), Qt::CaseInsensitive) ? QStringLiteral("WBMP") : QStringLiteral("BMP"));
}
} // namespace

PictureFile ReadPictureFile(const QString& path, QSize within, std::uint64_t maxPixels, const std::atomic<bool>* stop,
                            DecodeCount* count)
{
    PictureFile result;
    QFile file;
    if (Stopped(stop) || !OpenRegularFile(file, path))
        return result;
    const QByteArray head = file.read(132);
    // A DICOM file, whatever its preamble looks like (some hold a TIFF header), is no picture file.
    if (head.size() == 132 && head.endsWith("DICM"))
        return result;
    const ByteKind kind = KindOfBytes(head);
    if (kind == ByteKind::Jp2 || kind == ByteKind::J2k) {
        result.kind = PictureKind::Jpeg2000;
        const QByteArray bytes = ReadWholeFile(file, stop);
        file.close();
        if (Stopped(stop))
            return result;
        result.image = ReadJpeg2000Bytes(bytes, kind == ByteKind::Jp2 ? Jpeg2000Kind::Jp2 : Jpeg2000Kind::J2k,
                                         &result.refusal, maxPixels, within, count);
        if (Stopped(stop)) {
            result.image.reset();
            result.refusal.clear();
            return result;
        }
        if (result.image)
            result.refusal.clear();
        else if (result.refusal.isEmpty())
            result.refusal = UnreadablePictureReason(QStringLiteral("JPEG 2000"));
        return result;
    }
    if (kind == ByteKind::TiffLittle || kind == ByteKind::TiffBig) {
        result.kind = PictureKind::Tiff;
        TiffReadResult tiff = ReadTiffPicture(file, TiffReadScope::Any, maxPixels, stop, count);
        file.close();
        if (tiff.stopped || Stopped(stop))
            return result;
        result.image = std::move(tiff.image);
        result.refusal = result.image ? QString()
            : tiff.refusal.isEmpty()  ? UnreadablePictureReason(QStringLiteral("TIFF"), tiff.librarySaid)
                                      : tiff.refusal;
        return result;
    }
    if (LooksLikeJpeg(reinterpret_cast<const std::uint8_t*>(head.constData()), std::size_t(head.size()))) {
        // A photograph: libjpeg-turbo decodes it straight into the image kept.
        result.kind = PictureKind::Library;
        const QByteArray bytes = ReadWholeFile(file, stop);
        file.close();
        if (Stopped(stop))
            return result;
        JpegPhoto photo = DecodeJpegPhoto(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          std::size_t(bytes.size()), within, maxPixels, stop, count);
        if (photo.stopped || Stopped(stop))
            return result;
        result.image = std::move(photo.image);
        result.refusal = std::move(photo.refusal);
        return result;
    }
    file.close();
    ReadLibraryPicture(path, within, maxPixels, result, stop, count);
    if (result.image || !result.refusal.isEmpty())
        result.kind = PictureKind::Library;
    return result;
}

QString GetFileTitleNoExtension(const QString& path)
{
    const QString name = GetFileNamePart(path);
    const qsizetype firstDot = name.indexOf(QLatin1Char('.'));
    if (firstDot < 0)
        return name;
    const QString extension = name.mid(firstDot + 1);
    if (extension.isEmpty() || (extension.size() != 3 && extension.size() != 4))
        return name;
    // A numeric extension other than 0 is part of the name (IM.001 stays whole).
    const QByteArray text = extension.toLatin1();
    const char* begin = text.constData();
    const char* end = begin + text.size();
    while (begin < end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r')))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    int number = 0;
    const auto parsed = std::from_chars(begin, end, number);
    if (parsed.ec == std::errc() && number != 0)
        return name;
    if (parsed.ec == std::errc::result_out_of_range)
        return name;
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

int ReplaceDotsWithUnderscores(QString& text)
{
    text.replace(QLatin1Char('.'), QLatin1Char('_'));
    return int(text.size());
}

void RotatePoint(double angle, const QPoint& centre, QPoint& point)
{
    const double dx = double(point.x()) - centre.x();
    const double dy = double(point.y()) - centre.y();
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double x = std::trunc(centre.x() + c * dx - s * dy + 0.5);
    const double y = std::trunc(centre.y() - (s * dx + c * dy) + 0.5);
    auto toInt = [](double v) {
        return static_cast<int>(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    };
    point.setX(toInt(x));
    point.setY(toInt(y));
}
