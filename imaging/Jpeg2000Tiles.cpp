#include "imaging/Jpeg2000Tiles.h"

#include "imaging/Jpeg2000Header.h"
#include "imaging/OpenJpegStream.h"

#include <QThread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
// Pictures of this many samples and more are worth more than one thread.
constexpr std::uint64_t kThreadedSamples = std::uint64_t(1) << 22;
// Tiles of fewer samples than this are decoded on one of the library's threads: a 64 x 64 tile
// holds a code-block or two a band, too little to share out.
constexpr std::uint64_t kSharedTileSamples = std::uint64_t(1) << 18;

// What a decoder holds for the tile grid once it has read the main header, whichever tiles it then
// decodes (each tile's coding parameters and index entries): about 8.5 KiB a tile and 1.25 KiB
// more a component, as measured with OpenJPEG 2.5.
constexpr std::uint64_t kGridBytesPerTile = 8704;
constexpr std::uint64_t kGridBytesPerTileComponent = 1280;

int IdealThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 16);
}

// Bands beyond the first hold together at most this much, and no more than the picture: a picture
// decoded in bands stays within what its weighing counts and 100 MB.
constexpr std::uint64_t kBandsMemory = std::uint64_t(64) << 20;
// A band's decoder reads the main header again and builds every tile of the grid (about 3.5 us a
// tile), then steps over the tile-parts of other bands: a band is worth it when its own tiles hold
// this many samples for each tile of the grid (about 40 ns a sample decoded), ten times what it
// costs.
constexpr std::uint64_t kBandSamplesPerGridTile = 1024;

// Bytes a sample of the component takes in the library's tile data: 1, 2 or 4.
std::uint64_t TileSampleBytes(const opj_image_comp_t& comp)
{
    const std::uint64_t bytes = (std::uint64_t(comp.prec) + 7) / 8;
    return bytes == 3 ? 4 : bytes;
}

// A rectangle of the tile grid, in tiles: columns [column0, column1), rows [row0, row1).
struct Band
{
    std::uint32_t column0 = 0, column1 = 0, row0 = 0, row1 = 0;
    std::uint64_t Tiles() const { return std::uint64_t(column1 - column0) * (row1 - row0); }
};

// Samples (of the first component) that tile `t` covers in the picture.
std::uint64_t TileSamples(const Jpeg2000Geometry& g, std::uint64_t t)
{
    const auto span = [](std::uint32_t origin, std::uint32_t size, std::uint64_t k, std::uint32_t lo, std::uint32_t hi) {
        const std::uint64_t a = std::max<std::uint64_t>(origin + k * size, lo);
        const std::uint64_t b = std::min<std::uint64_t>(origin + (k + 1) * size, hi);
        return b > a ? b - a : 0;
    };
    return span(g.tileX0, g.tileWidth, t % g.tilesAcross, g.x0, g.x1) * span(g.tileY0, g.tileHeight, t / g.tilesAcross, g.y0, g.y1);
}

// What one band's decoder holds beyond the picture: the whole tile grid, its read buffer (up to a
// MiB of the stream), and for its largest tile the library's 32-bit samples of every component
// and the narrowed copy handed over.
std::uint64_t BandBytes(const Jpeg2000Geometry& g, const opj_image_t& header, OPJ_UINT32 used, std::size_t length)
{
    const std::uint64_t grid = g.tiles * (kGridBytesPerTile + kGridBytesPerTileComponent * g.components.size())
        + std::min<std::uint64_t>(length, OPJ_J2K_STREAM_CHUNK_SIZE);
    const std::uint64_t tileSamples = std::uint64_t(std::min<std::uint64_t>(g.tileWidth, g.x1 - g.x0))
        * std::min<std::uint64_t>(g.tileHeight, g.y1 - g.y0);
    std::uint64_t perSample = 4 * std::uint64_t(header.numcomps);
    for (OPJ_UINT32 c = 0; c < used; ++c)
        perSample += TileSampleBytes(header.comps[c]);
    // At most the largest count, for a grid no band decode is given but which is weighed all the same.
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (tileSamples != 0 && perSample > (most - grid) / tileSamples)
        return most;
    return grid + tileSamples * perSample;
}

// The tiles the stream holds cut into at most `count` bands of whole rows of tiles, or of whole
// columns when the grid has fewer rows than bands and more columns than rows (a wide strip), each
// band holding about as many samples of present tiles as the others. Rows (or columns) before the
// first present tile and after the last are in no band.
std::vector<Band> BandsOf(const Jpeg2000Geometry& g, const std::vector<bool>& present, std::uint32_t count)
{
    const bool byColumns = g.tilesDown < count && g.tilesAcross > g.tilesDown;
    const std::uint32_t lines = byColumns ? g.tilesAcross : g.tilesDown;
    const std::uint32_t along = byColumns ? g.tilesDown : g.tilesAcross;
    std::vector<std::uint64_t> work(lines, 0);
    for (std::uint32_t line = 0; line < lines; ++line)
        for (std::uint32_t k = 0; k < along; ++k) {
            const std::uint64_t t = byColumns ? std::uint64_t(k) * g.tilesAcross + line : std::uint64_t(line) * g.tilesAcross + k;
            if (present.empty() || present[t])
                work[line] += std::max<std::uint64_t>(1, TileSamples(g, t));
        }
    std::uint32_t first = 0, last = lines;
    while (first < lines && work[first] == 0)
        ++first;
    while (last > first && work[last - 1] == 0)
        --last;
    std::vector<Band> out;
    if (first == last)
        return out;
    std::uint64_t total = 0;
    for (std::uint32_t line = first; line < last; ++line)
        total += work[line];
    const std::uint32_t bands = std::max<std::uint32_t>(1, std::min(count, last - first));
    std::uint64_t sum = 0;
    std::uint32_t begin = first;
    for (std::uint32_t line = first; line < last; ++line) {
        sum += work[line];
        // Cut where the samples so far reach the next band's share (each band at least a line).
        const auto cut = std::uint64_t(out.size() + 1);
        if (line + 1 == last || (out.size() + 1 < bands && sum * bands >= total * cut)) {
            if (byColumns)
                out.push_back({begin, line + 1, 0, g.tilesDown});
            else
                out.push_back({0, g.tilesAcross, begin, line + 1});
            begin = line + 1;
        }
    }
    return out;
}

struct BandResult
{
    bool ok = false;
    std::uint64_t decoded = 0;
};

// Decodes the band's tiles with a decoder of its own, which reads the main header again and
// steps over every tile-part outside the band without decoding it.
BandResult DecodeBand(const std::uint8_t* data, std::size_t length, const Jpeg2000Geometry& g,
                      const opj_image_t& header, OPJ_UINT32 used, const Band& band, int libraryThreads,
                      const std::function<void(const Jpeg2000DecodedTile&)>& store)
{
    BandResult result;
    OpenJpegCodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec)
        return result;
    SilenceOpenJpeg(codec.get());
    // The library reports every broken tile header as an error. With the tile data size known to
    // fit, it refuses the next header without one only when the stream ended after the last tile
    // without its end marker, which its whole-picture decode takes as the end of the picture.
    int errors = 0;
    opj_set_error_handler(codec.get(), [](const char*, void* count) { ++*static_cast<int*>(count); }, &errors);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return result;
    if (libraryThreads > 1)
        opj_codec_set_threads(codec.get(), libraryThreads);
    OpenJpegInput input{data, length, 0};
    OpenJpegStreamPtr stream = CreateOpenJpegReadStream(input);
    if (!stream)
        return result;
    opj_image_t* raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw)) {
        opj_image_destroy(raw);
        return result;
    }
    OpenJpegImagePtr own(raw);
    // The same stream read again: the same picture.
    if (own->x0 != header.x0 || own->y0 != header.y0 || own->x1 != header.x1 || own->y1 != header.y1
        || own->numcomps != header.numcomps)
        return result;
    // The area only picks the tiles the decoder reads; each is still decoded whole.
    const auto along = [](std::uint32_t origin, std::uint32_t tile, std::uint32_t line, std::uint32_t lo,
                          std::uint32_t hi) {
        return OPJ_INT32(std::clamp<std::uint64_t>(std::uint64_t(origin) + std::uint64_t(line) * tile, lo, hi));
    };
    const OPJ_INT32 ax0 = along(g.tileX0, g.tileWidth, band.column0, header.x0, header.x1);
    const OPJ_INT32 ax1 = along(g.tileX0, g.tileWidth, band.column1, header.x0, header.x1);
    const OPJ_INT32 ay0 = along(g.tileY0, g.tileHeight, band.row0, header.y0, header.y1);
    const OPJ_INT32 ay1 = along(g.tileY0, g.tileHeight, band.row1, header.y0, header.y1);
    if (ax1 <= ax0 || ay1 <= ay0 || !opj_set_decode_area(codec.get(), own.get(), ax0, ay0, ax1, ay1))
        return result;
    const std::uint64_t width = header.comps[0].w;
    const std::uint64_t height = header.comps[0].h;
    std::vector<std::uint8_t> tile;
    const std::uint64_t tiles = band.Tiles();
    while (result.decoded < tiles) {
        OPJ_UINT32 index = 0, size = 0, components = 0;
        OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        OPJ_BOOL more = OPJ_FALSE;
        if (!opj_read_tile_header(codec.get(), stream.get(), &index, &size, &x0, &y0, &x1, &y1, &components, &more)) {
            if (errors > 0)
                return result;
            break;
        }
        if (!more)
            break;
        // The tile must lie inside the band and the picture and hold the used components first.
        if (components < used || x0 < ax0 || y0 < ay0 || x1 > ax1 || y1 > ay1 || x1 <= x0 || y1 <= y0
            || OPJ_UINT32(x1) - header.x0 > width || OPJ_UINT32(y1) - header.y0 > height)
            return result;
        const std::uint64_t tileWidth = std::uint64_t(x1 - x0);
        const std::uint64_t tileHeight = std::uint64_t(y1 - y0);
        std::uint64_t needed = 0;
        for (OPJ_UINT32 c = 0; c < used; ++c)
            needed += tileWidth * tileHeight * TileSampleBytes(header.comps[c]);
        if (needed > size)
            return result;
        try {
            if (tile.size() < size)
                tile.resize(size);
        } catch (const std::bad_alloc&) {
            return result;
        }
        if (!opj_decode_tile_data(codec.get(), index, tile.data(), size, stream.get()))
            return result;
        store({std::uint64_t(x0) - header.x0, std::uint64_t(y0) - header.y0, tileWidth, tileHeight, tile.data()});
        ++result.decoded;
    }
    result.ok = result.decoded == 0 || opj_end_decompress(codec.get(), stream.get());
    return result;
}
}

std::uint64_t Jpeg2000BandBytes(const Jpeg2000Geometry& g, std::size_t length)
{
    if (g.components.empty() || g.components.size() > std::numeric_limits<OPJ_UINT32>::max())
        return 0;
    std::vector<opj_image_comp_t> comps(g.components.size());
    for (std::size_t c = 0; c < comps.size(); ++c)
        comps[c].prec = g.components[c].precision;
    opj_image_t header{};
    header.numcomps = OPJ_UINT32(comps.size());
    header.comps = comps.data();
    return BandBytes(g, header, header.numcomps, length);
}

std::uint64_t Jpeg2000BandsHeldBytes(const Jpeg2000Geometry& g, std::size_t length)
{
    if (g.components.empty() || g.components.size() > std::numeric_limits<OPJ_UINT32>::max())
        return 0;
    const std::uint64_t band = Jpeg2000BandBytes(g, length);
    // The further bands hold no more than the picture's samples, nor than the memory given them.
    const std::uint64_t pixels = std::uint64_t(g.x1 - g.x0) * (g.y1 - g.y0);
    const std::uint64_t further = pixels >= kBandsMemory ? kBandsMemory : std::min(kBandsMemory, pixels * g.components.size());
    return band > std::numeric_limits<std::uint64_t>::max() - further ? band : band + further;
}

int Jpeg2000AllowedThreads(int allowed)
{
    return allowed <= 0 ? IdealThreads() : std::min(allowed, 16);
}

int Jpeg2000LibraryThreads(const Jpeg2000Geometry& geometry, int allowed)
{
    const std::uint64_t tileWidth = std::min<std::uint64_t>(geometry.tileWidth, geometry.x1 - geometry.x0);
    const std::uint64_t tileHeight = std::min<std::uint64_t>(geometry.tileHeight, geometry.y1 - geometry.y0);
    if (geometry.Samples() < kThreadedSamples || tileWidth * tileHeight < kSharedTileSamples)
        return 1;
    return Jpeg2000AllowedThreads(allowed);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace
{
// The C library raises its threshold for mapping a block of its own each time such a block is
// freed (up to 32 MiB), and its trim threshold with it: from then on the buffers of several MiB a
// decoder takes come from the threads' arenas, whose free tops malloc_trim leaves alone, and stay
// resident after the decode. Fixed thresholds keep those buffers mapped, given back when freed.
// The buffers of a cine's frames (a MiB or two each, made and freed frame after frame) stay below
// the threshold and are reused from the arenas: mapping them afresh for every frame cost a 200-frame
// 512 x 512 cine a sixth of its load.
constexpr int kMappedBlockMin = 4 << 20;
constexpr int kArenaTopKept = 8 << 20;
[[maybe_unused]] const bool g_fixedHeapThresholds = [] {
    mallopt(M_MMAP_THRESHOLD, kMappedBlockMin);
    mallopt(M_TRIM_THRESHOLD, kArenaTopKept);
    return true;
}();
}
#endif

void ReturnThreadPools()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool DecodeJpeg2000TileBands(const std::uint8_t* stream, std::size_t length, const Jpeg2000Geometry& geometry,
                             const Jpeg2000Coding& coding, const opj_image_t& header, OPJ_UINT32 used, int threads,
                             const std::function<void(const Jpeg2000DecodedTile&)>& store, Jpeg2000TileBandsDone* done)
{
    if (stream == nullptr || used == 0 || used > header.numcomps || header.comps == nullptr || geometry.tilesAcross == 0
        || geometry.tilesDown == 0 || geometry.tileWidth == 0 || geometry.tileHeight == 0
        || (!coding.tilesPresent.empty() && coding.tilesPresent.size() != geometry.tiles))
        return false;
    // A small picture is done before threads would start. Each band's decoder holds the whole tile
    // grid again and a tile of its own: the bands beyond the first hold together no more than the
    // memory given them, and each band's tiles must be worth the grid it builds.
    const std::uint64_t bandBytes = std::max<std::uint64_t>(1, BandBytes(geometry, header, used, length));
    const std::uint64_t picture = std::uint64_t(header.comps[0].w) * header.comps[0].h * used;
    const std::uint64_t memoryGiven = std::min(picture, kBandsMemory);
    std::uint64_t presentSamples = 0;
    for (std::uint64_t t = 0; t < geometry.tiles; ++t)
        if (coding.tilesPresent.empty() || coding.tilesPresent[t])
            presentSamples += TileSamples(geometry, t);
    const std::uint64_t worth = presentSamples / std::max<std::uint64_t>(1, geometry.tiles * kBandSamplesPerGridTile);
    const int allowed = geometry.Samples() < kThreadedSamples ? 1 : Jpeg2000AllowedThreads(threads);
    const std::uint64_t count = std::min({std::uint64_t(allowed), 1 + memoryGiven / bandBytes, std::max<std::uint64_t>(1, worth)});
    const std::vector<Band> bands = BandsOf(geometry, coding.tilesPresent, std::uint32_t(count));
    if (done != nullptr)
        done->bands = std::uint32_t(bands.size());
    if (bands.empty())
        return false;
    // Fewer bands than threads (a few big tiles): the library shares out each tile as well.
    const int libraryThreads =
        Jpeg2000LibraryThreads(geometry, threads) > 1 ? std::max(1, allowed / int(bands.size())) : 1;
    std::vector<BandResult> results(bands.size());
    std::vector<std::thread> workers;
    workers.reserve(bands.size());
    std::vector<std::size_t> here{0};
    for (std::size_t k = 1; k < bands.size(); ++k) {
        try {
            workers.emplace_back([&, k] {
                results[k] = DecodeBand(stream, length, geometry, header, used, bands[k], libraryThreads, store);
            });
        } catch (const std::system_error&) {
            here.push_back(k);  // no thread to be had: decoded on this one
        }
    }
    for (const std::size_t k : here)
        results[k] = DecodeBand(stream, length, geometry, header, used, bands[k], libraryThreads, store);
    for (std::thread& worker : workers)
        worker.join();
    // What the decoders of a big picture held for the grid and the tiles is free again, in the pools
    // of the threads that held it and in the allocator's own.
    if (geometry.Samples() >= kThreadedSamples)
        ReturnThreadPools();
    std::uint64_t decoded = 0;
    for (const BandResult& r : results) {
        if (!r.ok)
            return false;
        decoded += r.decoded;
    }
    return decoded > 0;
}
