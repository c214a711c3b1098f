// Big JPEG 2000 code streams in many tiles are decoded in bands of tiles on several threads, each
// band by a decoder of its own: the picture is still opj_decompress's, every tile where it belongs
// (bands of rows, bands of columns of a wide strip, a picture whose origin and edges cut tiles),
// and a stream that ends early gives what opj_decompress gives.
#include "common/CraftedJpeg2000.h"
#include "common/PeakHeapBytes.h"
#include "common/ReferenceTools.h"
#include "imaging/DecodeCount.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/Jpeg2000Tiles.h"
#include "imaging/MCImage.h"
#include "imaging/OpenJpegStream.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A binary PGM or PPM of a smooth pattern with a little noise, which the encoder codes in layers.
QByteArray Picture(int width, int height, int channels)
{
    QByteArray out = QByteArray(channels == 3 ? "P6\n" : "P5\n") + QByteArray::number(width) + ' '
        + QByteArray::number(height) + "\n255\n";
    std::uint32_t noise = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const int v = 127 + int(90.0 * std::sin((x + 40 * c) / 37.0) * std::cos(y / 23.0)) + int(noise >> 29);
                out.append(char(v & 0xFF));
            }
    return out;
}

Bytes PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return b ? Bytes(b->pixels.begin(), b->pixels.end()) : Bytes();
}

// Where each tile-part of a code stream starts (its SOT marker segment).
std::vector<qsizetype> TilePartStarts(const QByteArray& stream)
{
    std::vector<qsizetype> starts;
    for (qsizetype at = stream.indexOf(QByteArray("\xFF\x90\x00\x0A", 4)); at >= 0;
         at = stream.indexOf(QByteArray("\xFF\x90\x00\x0A", 4), at + 1))
        starts.push_back(at);
    return starts;
}

// What opj_decompress makes of the stream at `path`, as 8-bit samples; false when it refuses it.
bool OpenJpegPixels(const QString& path, const QString& out, Bytes& pixels)
{
    QFile::remove(out);
    reftools::Pnm pnm;
    if (!reftools::Run("opj_decompress", {"-i", path, "-o", out}) || !reftools::ReadPnm(out, pnm))
        return false;
    pixels = pnm.pixels;
    return true;
}

// The stream decoded in bands as the readers decode it, with at most `threads` bands: how it went,
// what the heap held at most meanwhile (when counted) and the tiles handed over.
struct BandsRun
{
    bool ok = false;
    Jpeg2000TileBandsDone done;
    std::optional<std::uint64_t> peak;
    std::uint64_t tiles = 0;
};

BandsRun DecodeInBands(const QByteArray& stream, int threads)
{
    BandsRun run;
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream.constData());
    const std::optional<Jpeg2000Geometry> g = ReadJpeg2000Geometry(data, std::size_t(stream.size()), Jpeg2000Wrapper::CodeStream);
    if (!g)
        return run;
    const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(data, std::size_t(stream.size()), *g);
    if (!coding)
        return run;
    OpenJpegImagePtr header;
    {
        OpenJpegCodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
        SilenceOpenJpeg(codec.get());
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        OpenJpegInput input{data, std::uint64_t(stream.size()), 0};
        OpenJpegStreamPtr in = CreateOpenJpegReadStream(input);
        opj_image_t* raw = nullptr;
        if (!opj_setup_decoder(codec.get(), &parameters) || !opj_read_header(in.get(), codec.get(), &raw)) {
            opj_image_destroy(raw);
            return run;
        }
        header.reset(raw);
    }
    std::atomic<std::uint64_t> tiles{0};
    run.peak = heap::PeakBytesDuring([&] {
        run.ok = DecodeJpeg2000TileBands(data, std::size_t(stream.size()), *g, *coding, *header, 1, threads,
                                         [&](const Jpeg2000DecodedTile&) { ++tiles; }, &run.done);
    });
    run.tiles = tiles;
    return run;
}
}

TEST(Jpeg2000TileBands, ManyTiledPicturesGiveTheDecodersSamples)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* name;
        int width, height, channels;
        QStringList options;
    };
    const Case cases[] = {
        // 64 tiles in 8 rows: bands of rows.
        {"grey 2048 x 2048, 256 x 256 tiles", 2048, 2048, 1, {"-t", "256,256", "-r", "20"}},
        // One row of 16 tiles: bands of columns.
        {"colour 4096 x 1024, 256 x 1024 tiles", 4096, 1024, 3, {"-t", "256,1024", "-r", "30"}},
        // The origin and the picture's edges cut the tiles at every side.
        {"grey 2100 x 2050 from 5, 3, 160 x 144 tiles", 2100, 2050, 1, {"-t", "160,144", "-d", "5,3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(c.channels == 3 ? "source.ppm" : "source.pgm");
        const QString coded = dir.filePath("tiled.j2k");
        ASSERT_TRUE(WriteBytes(source, Picture(c.width, c.height, c.channels)));
        QFile::remove(coded);
        ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", source, "-o", coded} + c.options));
        Bytes expected;
        ASSERT_TRUE(OpenJpegPixels(coded, dir.filePath(c.channels == 3 ? "ref.ppm" : "ref.pgm"), expected));
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(coded);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetWidth(), c.width);
        EXPECT_EQ(image->GetHeight(), c.height);
        EXPECT_EQ(image->GetBitsPerPixel(), 8 * c.channels);
        EXPECT_TRUE(PixelsOf(*image) == expected);
    }
}

// Cut after a third and two thirds of the tiles (with and without two bytes after that are no
// marker) and inside a tile: the tiles that came and zeros for the rest, or no picture, as
// opj_decompress decodes it.
TEST(Jpeg2000TileBands, CutManyTiledStreamsAsOpenJpegDecodesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("source.pgm");
    const QString whole = dir.filePath("whole.j2k");
    ASSERT_TRUE(WriteBytes(source, Picture(2048, 2048, 1)));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", source, "-o", whole, "-t", "128,128", "-r", "20"}));
    const QByteArray stream = reftools::ReadAll(whole);
    const std::vector<qsizetype> starts = TilePartStarts(stream);
    ASSERT_EQ(starts.size(), 256u);
    std::vector<QByteArray> cuts;
    for (const std::size_t k : {std::size_t(85), std::size_t(170)}) {
        cuts.push_back(stream.left(starts[k]));
        cuts.push_back(stream.left(starts[k]) + QByteArray("\x12\x34", 2));
        cuts.push_back(stream.left(starts[k] + 40));
    }
    bool partial = false, refused = false;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE(i);
        const QString path = dir.filePath("cut.j2k");
        ASSERT_TRUE(WriteBytes(path, cuts[i]));
        Bytes expected;
        const bool decoded = OpenJpegPixels(path, dir.filePath("cut.pgm"), expected);
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
        ASSERT_EQ(bool(image), decoded);
        refused = refused || !image;
        if (!image)
            continue;
        EXPECT_TRUE(PixelsOf(*image) == expected);
        partial = partial || std::all_of(expected.end() - 2048, expected.end(), [](std::uint8_t b) { return b == 0; });
    }
    EXPECT_TRUE(partial);
    EXPECT_TRUE(refused);
}

// Each band's decoder builds the whole tile grid again and a tile of its own: the bands beyond the
// first may hold together no more than the picture's own bytes. Where the grid is far larger than
// the picture the decode stays in one band; where it is small it takes several, and the heap holds
// no more than one band's decode and that much beyond.
TEST(Jpeg2000TileBands, BandsKeepToTheMemoryGivenThem)
{
    constexpr std::uint32_t kSide = 2048;  // 4 million samples: worth several threads
    constexpr std::uint64_t kPicture = std::uint64_t(kSide) * kSide;
    struct Case
    {
        std::uint32_t tile;
        bool several;
    };
    // 1,024 tiles of 64 x 64 (a grid of about 10 MB a decoder); 16 tiles of 512 x 512.
    for (const Case c : {Case{64, false}, Case{512, true}}) {
        SCOPED_TRACE(c.tile);
        std::vector<std::uint16_t> all;
        for (std::uint32_t t = 0; t < (kSide / c.tile) * (kSide / c.tile); ++t)
            all.push_back(std::uint16_t(t));
        const QByteArray stream = crafted::Jpeg2000EmptyPacketTiles(kSide, c.tile, all);
        const BandsRun one = DecodeInBands(stream, 1);
        const BandsRun eight = DecodeInBands(stream, 8);
        ASSERT_TRUE(one.ok);
        ASSERT_TRUE(eight.ok);
        EXPECT_EQ(one.tiles, all.size());
        EXPECT_EQ(eight.tiles, all.size());
        EXPECT_EQ(one.done.bands, 1u);
        EXPECT_EQ(eight.done.bands > 1, c.several);
        if (one.peak && eight.peak) {
            EXPECT_LE(*eight.peak, *one.peak + kPicture);
        }
    }
}

// A band is worth its decoder only for the tiles the stream holds: a picture whose tiles are mostly
// absent is decoded in one band, as a whole one in several; and what it shows is what
// opj_decompress shows (the tiles held, zeros elsewhere).
TEST(Jpeg2000TileBands, BandsFollowTheTilesTheStreamHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr std::uint32_t kSide = 4096, kTile = 256, kAcross = kSide / kTile;
    // Three tiles in three rows far apart; a tile in every fourth of the grid, all rows.
    const std::vector<std::uint16_t> few{0, 7 * kAcross + 3, 15 * kAcross + 15};
    std::vector<std::uint16_t> many;
    for (std::uint32_t t = 0; t < kAcross * kAcross; t += 4)
        many.push_back(std::uint16_t(t + (t / kAcross) % 4));
    const std::vector<std::uint16_t>* const cases[] = {&few, &many};
    for (const std::vector<std::uint16_t>* present : cases) {
        SCOPED_TRACE(present->size());
        const QByteArray stream = crafted::Jpeg2000EmptyPacketTiles(kSide, kTile, *present, 8000);
        const BandsRun run = DecodeInBands(stream, 8);
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(run.tiles, present->size());
        EXPECT_EQ(run.done.bands == 1, present == &few);
        if (present != &few)
            continue;
        const QString path = dir.filePath("few.j2k");
        ASSERT_TRUE(WriteBytes(path, stream));
        Bytes expected;
        ASSERT_TRUE(OpenJpegPixels(path, dir.filePath("few.pgm"), expected));
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
        ASSERT_TRUE(image);
        EXPECT_TRUE(PixelsOf(*image) == expected);
    }
}

// A .jp2 file in many tiles whose boxes leave its components as coded is decoded tile by tile as a
// code stream is, its tiles counted as they come; one whose boxes change them (channels swapped by
// their definitions, sYCC converted) is decoded whole, as one piece. Each gives opj_decompress's
// picture.
TEST(Jpeg2000TileBands, TiledJp2FilesAreDecodedByTilesWhereTheirBoxesKeepTheComponents)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kWidth = 320, kHeight = 256, kTile = 64;
    constexpr std::uint64_t kTiles = (kWidth / kTile) * (kHeight / kTile);
    const QString source = dir.filePath("source.ppm");
    ASSERT_TRUE(WriteBytes(source, Picture(kWidth, kHeight, 3)));
    const QString plainPath = dir.filePath("plain.jp2"), rawPath = dir.filePath("plain.j2k");
    const QStringList tiles{"-t", QStringLiteral("%1,%1").arg(kTile)};
    ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", source, "-o", plainPath} + tiles));
    ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", source, "-o", rawPath} + tiles));
    const QByteArray codeStream = reftools::ReadAll(rawPath);
    ASSERT_FALSE(codeStream.isEmpty());
    // Channel 0 shown as blue, 2 as red.
    const QByteArray swap = crafted::Jp2Box("cdef", crafted::Be16(3) + crafted::Be16(0) + crafted::Be16(0) + crafted::Be16(3)
                                                        + crafted::Be16(1) + crafted::Be16(0) + crafted::Be16(2)
                                                        + crafted::Be16(2) + crafted::Be16(0) + crafted::Be16(1));
    const QString swappedPath = dir.filePath("swapped.jp2"), syccPath = dir.filePath("sycc.jp2");
    ASSERT_TRUE(WriteBytes(swappedPath, crafted::Jp2FileWith(codeStream, kWidth, kHeight, 3, 16, swap)));
    ASSERT_TRUE(WriteBytes(syccPath, crafted::Jp2FileWith(codeStream, kWidth, kHeight, 3, 18, {})));
    const struct
    {
        const char* name;
        QString path;
        std::uint64_t pieces;
    } cases[] = {
        {"sRGB, as coded", plainPath, kTiles},
        {"channels swapped", swappedPath, 1},
        {"sYCC", syccPath, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expected;
        ASSERT_TRUE(OpenJpegPixels(c.path, dir.filePath("reference.ppm"), expected));
        DecodeCount count;
        const PictureFile picture = ReadPictureFile(c.path, {}, 0, nullptr, &count);
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        EXPECT_EQ(picture.image->GetWidth(), kWidth);
        EXPECT_EQ(picture.image->GetBitsPerPixel(), 24);
        EXPECT_TRUE(PixelsOf(*picture.image) == expected);
        EXPECT_EQ(count.Pieces(), c.pieces);
        EXPECT_EQ(count.Done(), c.pieces);
    }
}
