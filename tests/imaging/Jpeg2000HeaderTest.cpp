// The size marker of JPEG 2000 code streams read without the decoder, against the decoder itself:
// every stream whose header OpenJPEG reads has a size marker we read, with the same picture,
// components and tile grid. Streams from opj_compress, in .jp2 files and behind an unknown marker,
// and thousands of damaged copies of them.
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/ReferenceTools.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/MCImage.h"
#include "imaging/OpenJpegStream.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
// What OpenJPEG's header reading gives, or nothing when it refuses the header.
struct Decoded
{
    opj_image_t image{};
    std::vector<opj_image_comp_t> components;
    std::uint32_t tx0 = 0, ty0 = 0, tdx = 0, tdy = 0;
    std::uint64_t tiles = 0;
};

// A read stream of the library over bytes in memory, with a small buffer: the usual one of a
// megabyte made thousands of times takes the sanitizer most of the test's time.
struct Held
{
    const QByteArray* bytes;
    std::uint64_t at;
};

OpenJpegStreamPtr SmallBufferStream(Held& held)
{
    OpenJpegStreamPtr stream(opj_stream_create(4096, OPJ_TRUE));
    opj_stream_set_user_data(stream.get(), &held, nullptr);
    opj_stream_set_user_data_length(stream.get(), std::uint64_t(held.bytes->size()));
    opj_stream_set_read_function(stream.get(), [](void* buffer, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
        auto* h = static_cast<Held*>(user);
        const std::uint64_t left = std::uint64_t(h->bytes->size()) - h->at;
        if (left == 0)
            return OPJ_SIZE_T(-1);
        const std::uint64_t count = std::min<std::uint64_t>(n, left);
        std::memcpy(buffer, h->bytes->constData() + h->at, count);
        h->at += count;
        return OPJ_SIZE_T(count);
    });
    opj_stream_set_skip_function(stream.get(), [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
        auto* h = static_cast<Held*>(user);
        if (n < 0)
            return -1;
        const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(n), std::uint64_t(h->bytes->size()) - h->at);
        h->at += count;
        return OPJ_OFF_T(count);
    });
    opj_stream_set_seek_function(stream.get(), [](OPJ_OFF_T to, void* user) -> OPJ_BOOL {
        auto* h = static_cast<Held*>(user);
        if (to < 0 || std::uint64_t(to) > std::uint64_t(h->bytes->size()))
            return OPJ_FALSE;
        h->at = std::uint64_t(to);
        return OPJ_TRUE;
    });
    return stream;
}

// OpenJPEG's reading of the header alone: false when it refuses it.
bool ReadHeaderWithOpenJpeg(const QByteArray& bytes, OPJ_CODEC_FORMAT format, OpenJpegCodecPtr& codec,
                            OpenJpegImagePtr& image)
{
    codec.reset(opj_create_decompress(format));
    SilenceOpenJpeg(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return false;
    Held held{&bytes, 0};
    OpenJpegStreamPtr stream = SmallBufferStream(held);
    opj_image_t* raw = nullptr;
    const bool read = opj_read_header(stream.get(), codec.get(), &raw);
    image.reset(raw);
    return read;
}

std::optional<Decoded> ReadWithOpenJpeg(const QByteArray& bytes, Jpeg2000Wrapper wrapper)
{
    OpenJpegCodecPtr codec;
    OpenJpegImagePtr image;
    if (!ReadHeaderWithOpenJpeg(bytes, wrapper == Jpeg2000Wrapper::Jp2File ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K, codec, image))
        return std::nullopt;
    Decoded d;
    d.image = *image;
    d.components.assign(image->comps, image->comps + image->numcomps);
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
    d.tx0 = info->tx0;
    d.ty0 = info->ty0;
    d.tdx = info->tdx;
    d.tdy = info->tdy;
    d.tiles = std::uint64_t(info->tw) * info->th;
    opj_destroy_cstr_info(&info);
    return d;
}

// Ours against the decoder's, field by field; empty when they agree.
std::string Differences(const Jpeg2000Geometry& g, const Decoded& d)
{
    std::string out;
    const auto same = [&out](const char* name, std::uint64_t ours, std::uint64_t theirs) {
        if (ours != theirs)
            out += std::string(name) + " " + std::to_string(ours) + " vs " + std::to_string(theirs) + "; ";
    };
    same("x0", g.x0, d.image.x0);
    same("y0", g.y0, d.image.y0);
    same("x1", g.x1, d.image.x1);
    same("y1", g.y1, d.image.y1);
    same("tile x0", g.tileX0, d.tx0);
    same("tile y0", g.tileY0, d.ty0);
    same("tile width", g.tileWidth, d.tdx);
    same("tile height", g.tileHeight, d.tdy);
    same("tiles", g.tiles, d.tiles);
    same("components", g.components.size(), d.components.size());
    for (std::size_t c = 0; c < std::min(g.components.size(), d.components.size()); ++c) {
        same("precision", g.components[c].precision, d.components[c].prec);
        same("signed", g.components[c].isSigned, d.components[c].sgnd);
        same("dx", g.components[c].dx, d.components[c].dx);
        same("dy", g.components[c].dy, d.components[c].dy);
        same("width", g.Width(c), d.components[c].w);
        same("height", g.Height(c), d.components[c].h);
    }
    if (!out.empty())
        out += "(picture " + std::to_string(g.x0) + "," + std::to_string(g.y0) + " to " + std::to_string(g.x1) + ","
            + std::to_string(g.y1) + ", tiles " + std::to_string(g.tilesAcross) + " x " + std::to_string(g.tilesDown)
            + " of " + std::to_string(g.tileWidth) + " x " + std::to_string(g.tileHeight) + " from "
            + std::to_string(g.tileX0) + "," + std::to_string(g.tileY0) + ", sampling "
            + std::to_string(g.components[0].dx) + " x " + std::to_string(g.components[0].dy) + ")";
    return out;
}

std::optional<Jpeg2000Geometry> Ours(const QByteArray& bytes, Jpeg2000Wrapper wrapper)
{
    return ReadJpeg2000Geometry(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                                wrapper);
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

TEST(Jpeg2000Header, SizeMarkerAsTheDecoderReadsIt)
{
    QTemporaryDir dir;
    QByteArray grey = "P5\n37 23\n255\n", colour = "P6\n37 23\n255\n", signed12;
    for (int i = 0; i < 37 * 23; ++i) {
        grey.append(char(i * 7));
        for (int c = 0; c < 3; ++c)
            colour.append(char(i * 3 + c * 50));
        signed12.append(char(i & 0xFF)).append(char((i >> 8) & 0x0F));
    }
    ASSERT_TRUE(WriteBytes(dir.filePath("g.pgm"), grey));
    ASSERT_TRUE(WriteBytes(dir.filePath("c.ppm"), colour));
    ASSERT_TRUE(WriteBytes(dir.filePath("s.rawl"), signed12));
    struct Made
    {
        const char* source;
        const char* target;
        QStringList options;
    };
    const Made made[] = {
        {"g.pgm", "g.j2k", {"-n", "2"}},
        {"g.pgm", "tiles-offset.j2k", {"-n", "2", "-t", "9,16", "-d", "5,3"}},
        {"g.pgm", "tile-origin.j2k", {"-n", "2", "-t", "8,8", "-d", "7,5", "-T", "3,2"}},
        {"c.ppm", "subsampled.j2k", {"-n", "2", "-s", "2,3", "-t", "16,8"}},
        {"s.rawl", "signed12.j2k", {"-n", "2", "-F", "37,23,1,12,s"}},
        {"c.ppm", "c.jp2", {"-n", "2", "-t", "16,16"}},
        {"g.pgm", "g.jp2", {"-n", "2"}},
    };
    struct Stream
    {
        QString name;
        QByteArray bytes;
        Jpeg2000Wrapper wrapper;
    };
    std::vector<Stream> streams;
    for (const Made& m : made) {
        const QString target = dir.filePath(m.target);
        ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", dir.filePath(m.source), "-o", target} + m.options))
            << m.target;
        const bool jp2 = target.endsWith(".jp2");
        streams.push_back({m.target, reftools::ReadAll(target), jp2 ? Jpeg2000Wrapper::Jp2File : Jpeg2000Wrapper::CodeStream});
    }
    // An unknown marker between SOC and SIZ, which the decoder skips word by word; a .jp2 file of
    // boxes written here, one with an extended length.
    const QByteArray plain = streams[1].bytes;
    streams.push_back({"unknown marker", plain.left(2) + QByteArray("\xFF\x30\x00\x12\x34\x56", 6) + plain.mid(2),
                       Jpeg2000Wrapper::CodeStream});
    const QByteArray built = crafted::Jp2FileAround(plain, 37, 23, 1, 7);
    streams.push_back({"built .jp2", built, Jpeg2000Wrapper::Jp2File});
    crafted::Stream xl;
    xl.littleEndian = false;
    xl.U32(1).Raw("jp2c").U32(0).U32(std::uint32_t(16 + plain.size())).Raw(plain);
    const QByteArray extended = built.left(built.indexOf("jp2c") - 4) + xl.bytes;
    streams.push_back({"extended length box", extended, Jpeg2000Wrapper::Jp2File});

    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name.toStdString());
        const std::optional<Jpeg2000Geometry> ours = Ours(s.bytes, s.wrapper);
        const std::optional<Decoded> theirs = ReadWithOpenJpeg(s.bytes, s.wrapper);
        ASSERT_TRUE(ours);
        ASSERT_TRUE(theirs);
        EXPECT_EQ(Differences(*ours, *theirs), "");
    }

    // Damaged copies: bytes changed in the headers, or cut. Where the decoder reads a header we read
    // the same size marker; we may read one the decoder refuses later (it checks more), and the
    // decoder is not asked for grids it would take long to build.
    std::uint32_t seed = 2024;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    int bothRead = 0, bothRefused = 0;
    for (const Stream& s : streams) {
        const std::uint32_t head = std::uint32_t(std::min<qsizetype>(s.bytes.size(), s.wrapper == Jpeg2000Wrapper::Jp2File ? 140 : 60));
        for (int i = 0; i < 400; ++i) {
            QByteArray bytes = s.bytes;
            for (int k = 0; k < 1 + i % 3; ++k) {
                const qsizetype at = qsizetype(next() % head);
                bytes[at] = i % 2 ? char(next() & 0xFF) : char(bytes[at] ^ (1 << (next() % 8)));
            }
            if (i % 9 == 0)
                bytes.truncate(qsizetype(next() % head));
            const std::optional<Jpeg2000Geometry> ours = Ours(bytes, s.wrapper);
            if (ours && ours->tiles * ours->components.size() > 4096)
                continue;
            const std::optional<Decoded> theirs = ReadWithOpenJpeg(bytes, s.wrapper);
            if (!theirs) {
                bothRefused += !ours;
                continue;
            }
            ASSERT_TRUE(ours) << s.name.toStdString() << " copy " << i << ": the decoder read a header we did not: "
                              << bytes.left(head).toHex(' ').toStdString();
            EXPECT_EQ(Differences(*ours, *theirs), "") << s.name.toStdString() << " copy " << i;
            ++bothRead;
        }
    }
    EXPECT_GT(bothRead, 500);
    EXPECT_GT(bothRefused, 500);
}

// The fuzzer's stream: 16,318,720 x 1024 samples in tiles of 256 x 1024, 63,745 of them, which its
// 194 bytes cannot hold; a stream of as many tiles as its bytes can hold is taken.
TEST(Jpeg2000Header, TileGridsThatTheBytesCannotHold)
{
    const QByteArray fuzzed = crafted::HugeTileGridCodeStream();
    ASSERT_EQ(fuzzed.size(), 194);
    const std::optional<Jpeg2000Geometry> g = Ours(fuzzed, Jpeg2000Wrapper::CodeStream);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x1 - g->x0, 16318720u);
    EXPECT_EQ(g->y1 - g->y0, 1024u);
    EXPECT_EQ(g->tiles, (16318720u + 255) / 256);
    EXPECT_EQ(g->codeStreamBytes, 194u);
    EXPECT_FALSE(Jpeg2000TileGridAffordable(*g));

    // A tile costs at least its tile-part header (14 bytes) and a byte for each component; up to
    // 4096 tile components are taken whatever the length.
    struct Case
    {
        std::uint64_t tiles, components, bytes;
        bool taken;
    };
    const Case cases[] = {{4096, 1, 100, true},        {4097, 1, 4097 * 15 - 1, false}, {4097, 1, 4097 * 15, true},
                          {1024, 4, 100, true},        {1025, 4, 1025 * 18 - 1, false}, {1025, 4, 1025 * 18, true},
                          {1, 16384, 16398, true},     {1, 16384, 16397, false},        {65535, 3, 65535 * 17, true},
                          // Exactly 65,536 tile components, which a 16-bit count would take for none.
                          {16384, 4, 16384 * 18 - 1, false}, {16384, 4, 16384 * 18, true}};
    for (const Case& c : cases) {
        Jpeg2000Geometry grid;
        grid.tiles = c.tiles;
        grid.components.resize(c.components);
        grid.codeStreamBytes = c.bytes;
        EXPECT_EQ(Jpeg2000TileGridAffordable(grid), c.taken) << c.tiles << " tiles, " << c.components << " components, "
                                                              << c.bytes << " bytes";
    }
}

namespace
{
const std::uint8_t* Data(const QByteArray& b) { return reinterpret_cast<const std::uint8_t*>(b.constData()); }

// Whether a code stream passes every check before the decoder, the tile grid's included.
bool Affordable(const QByteArray& stream)
{
    const std::optional<Jpeg2000Geometry> g = Ours(stream, Jpeg2000Wrapper::CodeStream);
    return g && Jpeg2000StreamAffordable(Data(stream), std::size_t(stream.size()), *g);
}

QByteArray Progressions(int entries, const QByteArray& entry)
{
    QByteArray body;
    for (int i = 0; i < entries; ++i)
        body += entry;
    return crafted::Jpeg2000Marker(0xFF5F, body);
}
} // namespace

// Streams of a hundred bytes to a few KB whose coding style asks the decoder for millions of packets,
// progression steps or code-blocks: each passes the tile grid's check and is refused by the coding
// style's. The same coding with what its bytes can hold passes.
TEST(Jpeg2000Header, CodingBeyondTheBytesIsRefused)
{
    // The two streams of the issue, written here byte for byte.
    const QByteArray precincts = crafted::Jpeg2000PrecinctsOfTwoSamples();
    const QByteArray layers = crafted::Jpeg2000LayersOfOneSamplePrecincts();
    ASSERT_EQ(precincts.size(), 103);
    ASSERT_EQ(layers.size(), 83);
    {
        const std::optional<Jpeg2000Geometry> g = Ours(layers, Jpeg2000Wrapper::CodeStream);
        ASSERT_TRUE(g);
        const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(Data(layers), std::size_t(layers.size()), *g);
        ASSERT_TRUE(coding);
        EXPECT_EQ(coding->main.layers, 4096u);
        ASSERT_EQ(coding->main.components.size(), 1u);
        EXPECT_EQ(coding->main.components[0].resolutions, 1u);
        // 256 x 256 precincts of one sample in 4096 layers; the count stops past its limit.
        EXPECT_GT(coding->work.packets, std::uint64_t(layers.size()) + 65536);
        EXPECT_LE(coding->work.packets, 4096ull * 65536);
    }

    crafted::Jpeg2000Coding rpcl;  // one sample precincts at the picture's resolution, positions every sample
    rpcl.width = rpcl.height = 128;
    rpcl.decompositions = 0;
    rpcl.precincts = {0x00};
    rpcl.order = 2;
    crafted::Jpeg2000Coding manyTiles;  // a coding style in each of 256 tile-part headers
    manyTiles.tileWidth = manyTiles.tileHeight = 16;
    manyTiles.tilesWritten = 256;
    crafted::Jpeg2000Coding inTile = manyTiles;
    inTile.decompositions = 0;
    inTile.precincts = {0x00};
    inTile.layers = 255;
    manyTiles.tilePartMarkers = crafted::Jpeg2000Marker(0xFF52, crafted::Jpeg2000CodingStyleBody(inTile));
    crafted::Jpeg2000Coding components;  // 1000 components of 64 x 64 with precincts of one sample
    components.width = components.height = 64;
    components.components = 1000;
    components.decompositions = 0;
    components.precincts = {0x00};
    crafted::Jpeg2000Coding blocks;  // 4 x 4 code-blocks over 8192 x 8192 in one precinct a resolution
    blocks.width = blocks.height = 8192;

    struct Case
    {
        const char* name;
        QByteArray stream;
    };
    std::vector<Case> refused = {
        {"precincts of 2 samples, 1024 x 1024", precincts},
        {"precincts of 2 samples, 2048 x 2048", crafted::Jpeg2000PrecinctsOfTwoSamples(2048)},
        {"4096 layers of one sample precincts", layers},
        {"65534 layers of one sample precincts", crafted::Jpeg2000LayersOfOneSamplePrecincts(65534)},
        {"5 layers of 128 x 128 one sample precincts", crafted::Jpeg2000LayersOfOneSamplePrecincts(5, 128)},
        {"256 x 256 one sample precincts", crafted::Jpeg2000LayersOfOneSamplePrecincts(1)},
        {"coding style in the tile-part headers", crafted::Jpeg2000CodeStream(manyTiles)},
        {"1000 components", crafted::Jpeg2000CodeStream(components)},
        {"code-blocks of 4 x 4 over 8192 x 8192", crafted::Jpeg2000CodeStream(blocks)},
    };
    // Position-driven orders over 33 resolutions (up to 255 for RPCL) in precincts of 2 x 2 above
    // the first, stepping over 128 x 128 positions for each of 31 changes: 21,845 packets.
    crafted::Jpeg2000Coding deep;
    deep.decompositions = 32;
    deep.precincts.assign(33, 0x11);
    deep.precincts[0] = 0x00;
    for (const std::uint8_t order : {2, 3, 4}) {
        crafted::Jpeg2000Coding c = deep;
        c.order = order;
        c.mainMarkers = Progressions(31, crafted::Jpeg2000ProgressionEntry(0, 0, 1, 255, 1, order));
        refused.push_back({order == 2 ? "RPCL changes" : order == 3 ? "PCRL changes" : "CPRL changes",
                           crafted::Jpeg2000CodeStream(c)});
    }
    // Progression changes in the tile-part header only.
    crafted::Jpeg2000Coding tilePartChanges = deep;
    tilePartChanges.order = 2;
    tilePartChanges.tilePartMarkers = Progressions(31, crafted::Jpeg2000ProgressionEntry(0, 0, 1, 255, 1, 2));
    refused.push_back({"RPCL changes in the tile-part header", crafted::Jpeg2000CodeStream(tilePartChanges)});
    // 4096 tiles of 4 x 4 one sample precincts in 4 layers, every tile in the stream.
    crafted::Jpeg2000Coding tiny;
    tiny.tileWidth = tiny.tileHeight = 4;
    tiny.tilesWritten = 4096;
    tiny.decompositions = 0;
    tiny.precincts = {0x00};
    tiny.layers = 4;
    refused.push_back({"4096 tiles", crafted::Jpeg2000CodeStream(tiny)});
    // 1000 components, one of 64 x 64 one sample precincts and the others of one sample: the packet
    // table of every layer, resolution and component is sized by the largest precinct grid.
    crafted::Jpeg2000Coding table = components;
    table.sampling.assign(1000, 255);
    table.sampling[0] = 1;
    refused.push_back({"packet table of 1000 components", crafted::Jpeg2000CodeStream(table)});
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.stream.size(), 65536);
        const std::optional<Jpeg2000Geometry> g = Ours(c.stream, Jpeg2000Wrapper::CodeStream);
        ASSERT_TRUE(g);
        EXPECT_TRUE(Jpeg2000TileGridAffordable(*g));
        const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(Data(c.stream), std::size_t(c.stream.size()), *g);
        ASSERT_TRUE(coding);
        EXPECT_FALSE(Jpeg2000CodingAffordable(*g, *coding));
        EXPECT_FALSE(Affordable(c.stream));
    }

    // What a stream of any length may ask for: 65536 packets, 32768 precincts and code-blocks (128 x
    // 128 one sample precincts in 4 layers); the coding style of one tile in its tile-part header.
    crafted::Jpeg2000Coding fewTiles = manyTiles;
    fewTiles.tilesWritten = 1;
    fewTiles.width = fewTiles.height = 16;
    const Case taken[] = {
        {"4 layers of 128 x 128 one sample precincts", crafted::Jpeg2000LayersOfOneSamplePrecincts(4, 128)},
        {"RPCL", crafted::Jpeg2000CodeStream(rpcl)},
        {"one tile with its coding style", crafted::Jpeg2000CodeStream(fewTiles)},
        {"precincts of 2 samples, 128 x 128", crafted::Jpeg2000PrecinctsOfTwoSamples(128)},
    };
    for (const Case& c : taken) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Affordable(c.stream));
    }
}

namespace
{
// The main header's coding style as OpenJPEG reads it, or nothing when it refuses the header.
std::optional<std::string> DecodersCodingStyle(const QByteArray& bytes)
{
    OpenJpegCodecPtr codec;
    OpenJpegImagePtr image;
    if (!ReadHeaderWithOpenJpeg(bytes, OPJ_CODEC_J2K, codec, image))
        return std::nullopt;
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
    const opj_tile_info_v2_t& t = info->m_default_tile_info;
    std::string out = "layers " + std::to_string(t.numlayers) + " order " + std::to_string(int(t.prg)) + " mct "
        + std::to_string(t.mct) + ";";
    for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c) {
        const opj_tccp_info_t& k = t.tccp_info[c];
        out += " [" + std::to_string(k.numresolutions) + " " + std::to_string(k.cblkw) + "x" + std::to_string(k.cblkh)
            + " " + std::to_string(k.cblksty) + " " + std::to_string(k.qmfbid) + " " + std::to_string(k.csty & 1) + " p";
        // The library copies as many bytes of its precinct exponents as there are resolutions.
        for (OPJ_UINT32 r = 0; r < k.numresolutions && r < OPJ_J2K_MAXRLVLS; ++r)
            out += " " + std::to_string(r * 4 < k.numresolutions ? k.prcw[r] : 0) + "," + std::to_string(r * 4 < k.numresolutions ? k.prch[r] : 0);
        out += "]";
    }
    opj_destroy_cstr_info(&info);
    return out;
}

// Ours, written as DecodersCodingStyle writes the decoder's.
std::string OurCodingStyle(const Jpeg2000Coding& coding)
{
    const Jpeg2000Coding::Style& s = coding.main;
    std::string out = "layers " + std::to_string(s.layers) + " order " + std::to_string(std::int32_t(s.order)) + " mct "
        + std::to_string(s.transform) + ";";
    for (const Jpeg2000Coding::Component& k : s.components) {
        out += " [" + std::to_string(k.resolutions) + " " + std::to_string(k.blockWidth) + "x" + std::to_string(k.blockHeight)
            + " " + std::to_string(k.blockStyle) + " " + std::to_string(k.transform) + " " + std::to_string(k.customPrecincts)
            + " p";
        // The same bytes of the exponents, as 32-bit words on this (little-endian) machine; none at
        // all for 33 resolutions.
        std::array<std::uint32_t, 33> w{}, h{}, wCopied{}, hCopied{};
        for (std::uint32_t r = 0; r < k.resolutions && k.resolutions < 33; ++r) {
            w[r] = k.precinctWidth[r];
            h[r] = k.precinctHeight[r];
        }
        std::memcpy(wCopied.data(), w.data(), k.resolutions);
        std::memcpy(hCopied.data(), h.data(), k.resolutions);
        for (std::uint32_t r = 0; r < k.resolutions; ++r)
            out += " " + std::to_string(r * 4 < k.resolutions ? wCopied[r] : 0) + "," + std::to_string(r * 4 < k.resolutions ? hCopied[r] : 0);
        out += "]";
    }
    return out;
}
} // namespace

// The coding style read without the decoder, against the decoder itself: for streams written by
// opj_compress with many parameter sets (and ones given component styles and progression changes
// here), and thousands of damaged copies of their main headers, what we read of the main header's
// coding style is what OpenJPEG reads, and every stream whose header it reads we read too. Every
// stream the encoder wrote passes every check.
TEST(Jpeg2000Header, CodingStyleAsTheDecoderReadsIt)
{
    QTemporaryDir dir;
    QByteArray colour = "P6\n61 47\n255\n";
    for (int i = 0; i < 61 * 47; ++i)
        for (int c = 0; c < 3; ++c)
            colour.append(char((i * 5 + c * 70 + (i / 61) * 3) & 0xFF));
    ASSERT_TRUE(WriteBytes(dir.filePath("c.ppm"), colour));
    const QStringList sets[] = {
        {"-n", "1"},
        {"-n", "5", "-r", "200,100,80,60,50,40,30,25,20,16,12,10,8,6,5,4,3,2,1.5,1", "-c", "[16,16]"},
        {"-b", "4,4", "-c", "[8,8]", "-n", "4"},
        {"-b", "64,16", "-c", "[64,64],[32,32],[16,16]", "-p", "RLCP"},
        {"-t", "8,8", "-n", "3", "-p", "RPCL"},
        {"-p", "PCRL", "-c", "[8,8]", "-b", "4,4", "-n", "2"},
        {"-p", "CPRL", "-n", "4", "-I"},
        {"-POC", "T0=0,0,1,3,2,CPRL/T0=0,0,1,5,3,RPCL", "-c", "[16,16]", "-n", "5"},
        {"-SOP", "-EPH", "-M", "63"},
        {"-TP", "R", "-t", "32,32", "-r", "20,5,1"},
        {"-s", "2,2", "-n", "2", "-mct", "0"},
        {"-n", "1", "-b", "1024,4"},
    };
    std::vector<QByteArray> streams;
    int n = 0;
    for (const QStringList& options : sets) {
        const QString target = dir.filePath(QString("s%1.j2k").arg(n++));
        ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", dir.filePath("c.ppm"), "-o", target} + options))
            << options.join(' ').toStdString();
        streams.push_back(reftools::ReadAll(target));
    }
    // Component styles and progression changes after the encoder's coding style.
    const QByteArray first = streams[0];
    const qsizetype cod = first.indexOf(QByteArray("\xFF\x52", 2));
    ASSERT_GT(cod, 0);
    const qsizetype afterCod = cod + 2 + ((std::uint8_t(first[cod + 2]) << 8) | std::uint8_t(first[cod + 3]));
    const QByteArray coc = crafted::Jpeg2000Marker(0xFF53, QByteArray("\x01\x01\x02\x03\x01\x00\x01\x33\x44\x55", 10));
    const QByteArray coc2 = crafted::Jpeg2000Marker(0xFF53, QByteArray("\x02\x00\x00\x04\x04\x08\x00", 7));
    const QByteArray poc = crafted::Jpeg2000Marker(
        0xFF5F, crafted::Jpeg2000ProgressionEntry(0, 0, 1, 1, 3, 2) + crafted::Jpeg2000ProgressionEntry(1, 1, 1, 33, 2, 4));
    streams.push_back(first.left(afterCod) + coc + coc2 + poc + first.mid(afterCod));
    streams.push_back(first.left(cod) + coc + first.mid(cod));  // COD after COC: COD holds

    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const QByteArray& s = streams[i];
        const std::optional<Jpeg2000Geometry> g = Ours(s, Jpeg2000Wrapper::CodeStream);
        ASSERT_TRUE(g);
        const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(Data(s), std::size_t(s.size()), *g);
        ASSERT_TRUE(coding);
        const std::optional<std::string> theirs = DecodersCodingStyle(s);
        ASSERT_TRUE(theirs);
        EXPECT_EQ(OurCodingStyle(*coding), *theirs);
        EXPECT_TRUE(Jpeg2000StreamAffordable(Data(s), std::size_t(s.size()), *g));
    }

    // Damaged copies: bytes changed in the main header (and the first tile-part header), or cut.
    std::uint32_t seed = 55;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    int bothRead = 0, bothRefused = 0;
    for (const QByteArray& s : streams) {
        const qsizetype sot = s.indexOf(QByteArray("\xFF\x90", 2));
        const qsizetype cod = s.indexOf(QByteArray("\xFF\x52", 2));
        ASSERT_GT(sot, cod);
        ASSERT_GT(cod, 0);
        const std::uint32_t head = std::uint32_t(sot + 14);
        for (int i = 0; i < 200; ++i) {
            QByteArray bytes = s;
            for (int k = 0; k < 1 + i % 3; ++k) {
                // Mostly the coding style markers, which come after the size marker.
                const qsizetype at = qsizetype(i % 4 == 0 ? next() % head : cod + next() % (head - cod));
                bytes[at] = i % 2 ? char(next() & 0xFF) : char(bytes[at] ^ (1 << (next() % 8)));
            }
            if (i % 11 == 0)
                bytes.truncate(qsizetype(next() % head));
            // The decoder builds a few kilobytes for each tile while it reads the header: large
            // grids are left to the size marker's test.
            const std::optional<Jpeg2000Geometry> g = Ours(bytes, Jpeg2000Wrapper::CodeStream);
            if (g && g->tiles * g->components.size() > 256)
                continue;
            const std::optional<Jpeg2000Coding> ours =
                g ? ReadJpeg2000Coding(Data(bytes), std::size_t(bytes.size()), *g) : std::nullopt;
            const std::optional<std::string> theirs = DecodersCodingStyle(bytes);
            if (!theirs) {
                bothRefused += !ours;
                continue;
            }
            ASSERT_TRUE(ours) << "copy " << i << ": the decoder read a header we did not: "
                              << bytes.left(head).toHex(' ').toStdString();
            EXPECT_EQ(OurCodingStyle(*ours), *theirs) << "copy " << i << ": " << bytes.left(head).toHex(' ').toStdString();
            ++bothRead;
        }
    }
    EXPECT_GT(bothRead, 1000);
    EXPECT_GT(bothRefused, 1000);
}

// A stream of exactly 65,536 tile components (16,384 tiles of 4 components over 256 x 256) holds
// far fewer bytes than its tiles need; a stream whose components hold more than 2^32 samples each
// (5 of 65536 x 65536, three sub-sampled by 255) counts them all.
TEST(Jpeg2000Header, CountsBeyondSixteenAndThirtyTwoBits)
{
    crafted::Jpeg2000Coding tiles;
    tiles.components = 4;
    tiles.tileWidth = tiles.tileHeight = 2;
    const QByteArray grid = crafted::Jpeg2000CodeStream(tiles);
    const std::optional<Jpeg2000Geometry> g = Ours(grid, Jpeg2000Wrapper::CodeStream);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->tiles * g->components.size(), 65536u);
    EXPECT_FALSE(Jpeg2000TileGridAffordable(*g));
    EXPECT_FALSE(Jpeg2000StreamAffordable(Data(grid), std::size_t(grid.size()), *g));

    crafted::Jpeg2000Coding wide;
    wide.width = wide.height = 65536;
    wide.components = 5;
    wide.sampling = {1, 255, 1, 255, 255};
    const QByteArray five = crafted::Jpeg2000CodeStream(wide);
    const std::optional<Jpeg2000Geometry> w = Ours(five, Jpeg2000Wrapper::CodeStream);
    ASSERT_TRUE(w);
    const std::uint64_t small = (65536 + 254) / 255;
    EXPECT_EQ(w->Width(1), small);
    EXPECT_EQ(w->Samples(), 2 * (std::uint64_t(1) << 32) + 3 * small * small);
}

// The code streams among the picture files' fuzz seeds that the decoder opens pass every check: the
// 145 tiles of 36,865 x 1,024 of the JPEG 2000 bench among them.
TEST(Jpeg2000Header, SeedPicturesPass)
{
    const QString seeds = QStringLiteral(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/PictureFiles/");
    for (const char* name : {"wide-145-tiles.j2k", "g16.j2k", "g8rev.j2k", "g8.jp2", "rgb.jp2"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = reftools::ReadAll(seeds + name);
        ASSERT_FALSE(bytes.isEmpty());
        const Jpeg2000Wrapper wrapper = QByteArray(name).endsWith(".jp2") ? Jpeg2000Wrapper::Jp2File : Jpeg2000Wrapper::CodeStream;
        const std::optional<Jpeg2000Geometry> g = Ours(bytes, wrapper);
        ASSERT_TRUE(g);
        EXPECT_TRUE(Jpeg2000StreamAffordable(Data(bytes), std::size_t(bytes.size()), *g));
    }
}

// Position-driven progressions step over every position of the smallest precinct, for each
// resolution (RPCL up to the 255 a change may give) and component, again for each change: 60
// components of 64 x 64 in 33 resolutions, 2 x 2 precincts at the last, 240 KB of comments so that
// their precincts and code-blocks are paid for. One change of each order is taken; 31 are refused,
// in the main header or in the tile-part header.
TEST(Jpeg2000Header, ProgressionStepsBeyondTheBytesAreRefused)
{
    crafted::Jpeg2000Coding base;
    base.width = base.height = 64;
    base.components = 60;
    base.decompositions = 32;
    base.precincts.assign(33, 0xFF);
    base.precincts[32] = 0x11;
    QByteArray comment;
    for (int i = 0; i < 4; ++i)
        comment += crafted::Jpeg2000Marker(0xFF64, QByteArray("\x00\x01", 2) + QByteArray(60000, 'x'));
    for (const std::uint8_t order : {2, 3, 4}) {
        SCOPED_TRACE(int(order));
        crafted::Jpeg2000Coding c = base;
        c.order = order;
        const QByteArray entry = crafted::Jpeg2000ProgressionEntry(0, 0, 1, order == 2 ? 255 : 33, 60, order);
        c.mainMarkers = comment + Progressions(1, entry);
        EXPECT_TRUE(Affordable(crafted::Jpeg2000CodeStream(c)));
        c.mainMarkers = comment + Progressions(31, entry);
        const QByteArray changes = crafted::Jpeg2000CodeStream(c);
        EXPECT_FALSE(Affordable(changes));
        c.mainMarkers = comment;
        c.tilePartMarkers = Progressions(31, entry);
        EXPECT_FALSE(Affordable(crafted::Jpeg2000CodeStream(c)));

        // 1024 positions (the 2 x 2 precincts of 64 x 64) for each component and resolution, 31 times.
        const std::optional<Jpeg2000Geometry> g = Ours(changes, Jpeg2000Wrapper::CodeStream);
        ASSERT_TRUE(g);
        const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(Data(changes), std::size_t(changes.size()), *g);
        ASSERT_TRUE(coding);
        EXPECT_EQ(coding->main.progressions.size(), 31u);
        EXPECT_GE(coding->work.steps, 31ull * 1024 * 60 * 33);
    }
}

namespace
{
// The stream of the coding, with a comment in its main header that makes it exactly `bytes` long.
QByteArray StreamOfLength(crafted::Jpeg2000Coding c, qsizetype bytes)
{
    const qsizetype bare = crafted::Jpeg2000CodeStream(c).size();
    c.mainMarkers += crafted::Jpeg2000Marker(0xFF64, QByteArray("\x00\x01", 2) + QByteArray(bytes - bare - 6, 'x'));
    return crafted::Jpeg2000CodeStream(c);
}

std::optional<Jpeg2000Coding> CodingOf(const QByteArray& stream)
{
    const std::optional<Jpeg2000Geometry> g = Ours(stream, Jpeg2000Wrapper::CodeStream);
    return g ? ReadJpeg2000Coding(Data(stream), std::size_t(stream.size()), *g) : std::nullopt;
}
} // namespace

// Precincts of bands and code-blocks: 65,536 for a stream of any length, or one for every 128
// samples of the picture when that is more, and six more for each byte. Pictures in one
// resolution and one precinct, so that the count is the grid of code-blocks over the picture and
// the one precinct: 1028 x 1044 in 4 x 4 (257 x 261 + 1 = 65,536 + 6 x 257) takes 257 bytes, and
// 16385 x 546 in 8 x 16 (2049 x 35 + 1 = 8,946,210 / 128, rounded down, + 6 x 304) 304; a byte
// fewer is refused.
TEST(Jpeg2000Header, PrecinctsAndCodeBlocksAtTheLimits)
{
    crafted::Jpeg2000Coding free;
    free.width = 1028;
    free.height = 1044;
    free.decompositions = 0;
    crafted::Jpeg2000Coding picture;
    picture.width = 16385;
    picture.height = 546;
    picture.decompositions = 0;
    picture.blockWidth = 3;
    picture.blockHeight = 4;
    struct Case
    {
        const char* name;
        crafted::Jpeg2000Coding coding;
        std::uint64_t blocks;
        qsizetype bytes;  // the fewest that answer for them
    };
    const Case cases[] = {
        {"free part", free, 257ull * 261 + 1, 257},
        {"one for 128 samples", picture, 2049ull * 35 + 1, 304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray enough = StreamOfLength(c.coding, c.bytes);
        const QByteArray fewer = StreamOfLength(c.coding, c.bytes - 1);
        ASSERT_EQ(enough.size(), c.bytes);
        const std::optional<Jpeg2000Coding> coding = CodingOf(enough);
        ASSERT_TRUE(coding);
        EXPECT_EQ(coding->work.blocks, c.blocks);
        EXPECT_TRUE(Affordable(enough));
        EXPECT_FALSE(Affordable(fewer));
    }
}

// Component indices take one byte in streams of up to 256 components and two from 257 on, in
// component styles and progression changes alike. At either edge the component style of the last
// component is the one the decoder reads, the progression changes are those written, and 31 changes
// over every component (component 0 in 32 x 32 precincts of 2 x 2, the others one sample each) are
// refused where one is taken.
TEST(Jpeg2000Header, ComponentIndicesOfOneByteUpTo256Components)
{
    for (const std::uint16_t components : {std::uint16_t(256), std::uint16_t(257)}) {
        SCOPED_TRACE(components);
        const auto index = [components](std::uint32_t i) {
            return components <= 256 ? QByteArray(1, char(i)) : crafted::Be16(i);
        };
        // RSpoc, CSpoc, LYEpoc, REpoc, CEpoc, Ppoc.
        const auto entry = [&index](std::uint32_t r1, std::uint32_t c1) {
            return QByteArray(1, '\0') + index(0) + crafted::Be16(1) + QByteArray(1, char(r1)) + index(c1)
                + QByteArray(1, '\x02');
        };
        crafted::Jpeg2000Coding c;
        c.width = c.height = 64;
        c.components = components;
        c.sampling.assign(components, 255);
        c.sampling[0] = 1;
        c.decompositions = 0;
        c.precincts = {0x11};
        c.order = 2;
        // The last component in 3 resolutions of 16 x 16 code-blocks, in precincts of its own.
        const QByteArray style = crafted::Jpeg2000Marker(
            0xFF53, index(components - 1) + QByteArray("\x01\x02\x02\x02\x00\x01\x00\x55\x66", 9));
        const std::uint32_t last = std::min<std::uint32_t>(components, 255);
        c.mainMarkers = style + crafted::Jpeg2000Marker(0xFF5F, entry(33, last));
        const QByteArray one = crafted::Jpeg2000CodeStream(c);
        QByteArray changes;
        for (int i = 0; i < 31; ++i)
            changes += entry(33, last);
        c.mainMarkers = style + crafted::Jpeg2000Marker(0xFF5F, changes);
        const QByteArray many = crafted::Jpeg2000CodeStream(c);

        const std::optional<Jpeg2000Coding> coding = CodingOf(many);
        ASSERT_TRUE(coding);
        const std::optional<std::string> theirs = DecodersCodingStyle(many);
        ASSERT_TRUE(theirs);
        EXPECT_EQ(OurCodingStyle(*coding), *theirs);
        ASSERT_EQ(coding->main.progressions.size(), 31u);
        for (const Jpeg2000Coding::Progression& p : coding->main.progressions) {
            EXPECT_EQ(p.component0, 0u);
            EXPECT_EQ(p.component1, last);
            EXPECT_EQ(p.resolution1, 33u);
            EXPECT_EQ(p.layer1, 1u);
            EXPECT_EQ(p.order, 2u);
        }
        EXPECT_TRUE(Affordable(one));
        EXPECT_FALSE(Affordable(many));
    }
}

// Counts are compared whole, past 32 bits: 34 components (component 0 in precincts of one sample
// over 128 x 128, the others one sample each) stepped over in RPCL for every one of 16,384
// positions, in 30 changes of 255 resolutions and one of 61, are 2^32 + 1,000,447 steps, within the
// free steps once 2^32 is dropped. Refused; with one change of 30 resolutions, taken.
TEST(Jpeg2000Header, StepsJustBeyond32BitsAreRefused)
{
    crafted::Jpeg2000Coding c;
    c.width = c.height = 128;
    c.components = 34;
    c.sampling.assign(34, 255);
    c.sampling[0] = 1;
    c.decompositions = 0;
    c.precincts = {0x00};
    c.order = 2;
    QByteArray changes;
    for (int i = 0; i < 30; ++i)
        changes += crafted::Jpeg2000ProgressionEntry(0, 0, 1, 255, 34, 2);
    changes += crafted::Jpeg2000ProgressionEntry(0, 0, 1, 61, 34, 2);
    c.mainMarkers = crafted::Jpeg2000Marker(0xFF5F, changes);
    const QByteArray beyond = crafted::Jpeg2000CodeStream(c);
    const std::optional<Jpeg2000Coding> coding = CodingOf(beyond);
    ASSERT_TRUE(coding);
    // Positions x components x resolutions, and each change's packets (16,384 + 33) once.
    const std::uint64_t steps = 16384ull * 34 * (30 * 255 + 61) + 31ull * (16384 + 33);
    EXPECT_EQ(coding->work.steps, steps);
    EXPECT_EQ(steps - (std::uint64_t(1) << 32), 1000447u);
    EXPECT_FALSE(Affordable(beyond));
    c.mainMarkers = crafted::Jpeg2000Marker(0xFF5F, crafted::Jpeg2000ProgressionEntry(0, 0, 1, 30, 34, 2));
    EXPECT_TRUE(Affordable(crafted::Jpeg2000CodeStream(c)));
}

// Beyond the free 2^24 progression steps a stream answers for 64 a byte: RPCL over the 16,384 one
// sample precincts of a 128 x 128 picture, in four changes of 255 resolutions and one of 2, is
// 16,826,368 steps, 768 bytes' worth past the free part. The stream of 768 bytes opens as a
// picture with the decoder's pixels; one of 767 is refused.
TEST(Jpeg2000Header, StepsPaidForByTheBytesOpen)
{
    crafted::Jpeg2000Coding c;
    c.width = c.height = 128;
    c.decompositions = 0;
    c.precincts = {0x00};
    c.order = 2;
    QByteArray changes;
    for (int i = 0; i < 4; ++i)
        changes += crafted::Jpeg2000ProgressionEntry(0, 0, 1, 255, 1, 2);
    changes += crafted::Jpeg2000ProgressionEntry(0, 0, 1, 2, 1, 2);
    c.mainMarkers = crafted::Jpeg2000Marker(0xFF5F, changes);
    const std::uint64_t steps = 16384ull * (4 * 255 + 2) + 5 * 16384ull;
    ASSERT_EQ(steps, (std::uint64_t(1) << 24) + 64 * 768);
    const QByteArray enough = StreamOfLength(c, 768);
    const std::optional<Jpeg2000Coding> coding = CodingOf(enough);
    ASSERT_TRUE(coding);
    EXPECT_EQ(coding->work.steps, steps);
    EXPECT_TRUE(Affordable(enough));
    EXPECT_FALSE(Affordable(StreamOfLength(c, 767)));

    QTemporaryDir dir;
    const QString path = dir.filePath("steps.j2k");
    ASSERT_TRUE(WriteBytes(path, enough));
    const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
    ASSERT_TRUE(image);
    ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", path, "-o", dir.filePath("steps.raw")}));
    const QByteArray theirs = reftools::ReadAll(dir.filePath("steps.raw"));
    ASSERT_EQ(theirs.size(), 128 * 128);
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(image->GetBlock()->pixels.data()), 128 * 128) == theirs);
}
