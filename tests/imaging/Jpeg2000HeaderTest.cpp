// The size marker of JPEG 2000 code streams read without the decoder, against the decoder itself:
// every stream whose header OpenJPEG reads has a size marker we read, with the same picture,
// components and tile grid. Streams from opj_compress, in .jp2 files and behind an unknown marker,
// and thousands of damaged copies of them.
#include "common/CraftedFiles.h"
#include "common/ReferenceTools.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/OpenJpegStream.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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

std::optional<Decoded> ReadWithOpenJpeg(const QByteArray& bytes, Jpeg2000Wrapper wrapper)
{
    OpenJpegCodecPtr codec(opj_create_decompress(wrapper == Jpeg2000Wrapper::Jp2File ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    SilenceOpenJpeg(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return std::nullopt;
    OpenJpegInput input{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint64_t(bytes.size()), 0};
    OpenJpegStreamPtr stream = CreateOpenJpegReadStream(input);
    opj_image_t* raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw)) {
        opj_image_destroy(raw);
        return std::nullopt;
    }
    OpenJpegImagePtr image(raw);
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
                          {1, 16384, 16398, true},     {1, 16384, 16397, false},        {65535, 3, 65535 * 17, true}};
    for (const Case& c : cases) {
        Jpeg2000Geometry grid;
        grid.tiles = c.tiles;
        grid.components.resize(c.components);
        grid.codeStreamBytes = c.bytes;
        EXPECT_EQ(Jpeg2000TileGridAffordable(grid), c.taken) << c.tiles << " tiles, " << c.components << " components, "
                                                              << c.bytes << " bytes";
    }
}
