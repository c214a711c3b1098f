// What OpenJPEG's encoder writes with the options its users give it opens, with the pixels
// opj_decompress gives: precincts that halve at each lower resolution (-c [32,32] and the like, the
// code-blocks halving with them), in every progression order, at ratios up to 1000:1 and lossless;
// 4 x 4 and 8 x 8 code-blocks over 1024 x 1024; 8192 x 8192 in tiles of 64 x 64. The structures the
// decoder builds for such streams follow the picture and the options more than the bytes.
#include "common/ReferenceTools.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace
{
const QString kSeeds = QStringLiteral(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/PictureFiles/");

const std::uint8_t* Data(const QByteArray& b) { return reinterpret_cast<const std::uint8_t*>(b.constData()); }

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

enum class Content { Photo, Scout, Blank };

// A grey (PGM) or colour (PPM) picture like the ones encoders are given: shading, edges, texture
// and noise with flat dark areas (a photograph or a frame), a dark field with one bright body (a
// scout), or nothing at all.
QByteArray Picture(int width, int height, int channels, Content content)
{
    QByteArray p = (channels == 3 ? "P6\n" : "P5\n") + QByteArray::number(width) + " " + QByteArray::number(height) + "\n255\n";
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1103515245u + 12345u;
                double v = 0;
                if (content == Content::Photo) {
                    v = 128 + 60 * std::sin(x / 97.0) * std::cos(y / 131.0) + 40 * std::sin((x + y) / 23.0)
                        + 25 * std::sin(x / (7.0 + c)) + double((noise >> 16) % 13) - 6;
                    if ((x / 256 + y / 256) % 5 == 0)
                        v = 20 + 30 * c;
                } else if (content == Content::Scout) {
                    const double dx = (x - width / 2.0) / (width * 0.3), dy = (y - height / 2.0) / (height * 0.4);
                    if (dx * dx + dy * dy < 1)
                        v = 80 + 60 * std::sin(x / 9.0) + double((noise >> 16) % 9);
                }
                p.append(char(std::lround(std::clamp(v, 0.0, 255.0))));
            }
    return p;
}

// opj_compress's stream of a picture with the given options; empty when it fails.
QByteArray Encode(const QTemporaryDir& dir, const QString& source, const QString& target, const QStringList& options)
{
    const QString out = dir.filePath(target);
    QFile::remove(out);
    if (!reftools::Run("opj_compress", QStringList{"-i", dir.filePath(source), "-o", out} + options))
        return {};
    return reftools::ReadAll(out);
}

// What opj_decompress gives for a file of 8-bit channels, as a picture keeps it: grey as it is,
// three channels interleaved.
QByteArray DecodersPixels(const QString& path, const QTemporaryDir& dir, int channels, qsizetype pixels)
{
    const QString out = dir.filePath("planes.raw");
    QFile::remove(out);
    if (!reftools::Run("opj_decompress", {"-i", path, "-o", out}))
        return {};
    const QByteArray planes = reftools::ReadAll(out);
    if (planes.size() != channels * pixels)
        return {};
    if (channels == 1)
        return planes;
    QByteArray interleaved(planes.size(), '\0');
    for (qsizetype i = 0; i < pixels; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[i * channels + c] = planes[c * pixels + i];
    return interleaved;
}

QByteArray PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return b ? QByteArray(reinterpret_cast<const char*>(b->pixels.data()), qsizetype(b->pixels.size())) : QByteArray();
}

// Opened as a picture file, with the pixels opj_decompress gives.
void ExpectOpensAsTheDecoderGives(const QString& path, const QTemporaryDir& dir, int width, int height, int channels)
{
    SCOPED_TRACE(path.toStdString());
    const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), width);
    EXPECT_EQ(image->GetHeight(), height);
    const QByteArray expected = DecodersPixels(path, dir, channels, qsizetype(width) * height);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(PixelsOf(*image) == expected);
}

// The work the decoder would do for a raw code stream, when every check before it passes.
std::optional<Jpeg2000Coding::Work> Passing(const QByteArray& stream)
{
    const std::optional<Jpeg2000Geometry> g =
        ReadJpeg2000Geometry(Data(stream), std::size_t(stream.size()), Jpeg2000Wrapper::CodeStream);
    if (!g || !Jpeg2000StreamAffordable(Data(stream), std::size_t(stream.size()), *g))
        return std::nullopt;
    return ReadJpeg2000Coding(Data(stream), std::size_t(stream.size()), *g)->work;
}

std::uint32_t U16(const QByteArray& b, qsizetype at) { return (std::uint32_t(std::uint8_t(b[at])) << 8) | std::uint8_t(b[at + 1]); }
std::uint32_t U32(const QByteArray& b, qsizetype at) { return (U16(b, at) << 16) | U16(b, at + 2); }

void Put(QByteArray& b, qsizetype at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char((v >> (8 * (bytes - 1 - i))) & 0xFF);
}

// The stream of the encoded picture repeated across x down times: the encoder codes each tile on its
// own, so its tile-parts are written again for every copy, numbered in the larger grid. The picture
// must be whole tiles from the origin. Empty when the stream is not of that form.
QByteArray RepeatedTiles(const QByteArray& stream, std::uint32_t across, std::uint32_t down)
{
    if (stream.size() < 50 || U16(stream, 0) != 0xFF4F || U16(stream, 2) != 0xFF51)
        return {};
    const std::uint32_t width = U32(stream, 8), height = U32(stream, 12), tw = U32(stream, 24), th = U32(stream, 28);
    if (width % tw != 0 || height % th != 0 || U32(stream, 16) != 0 || U32(stream, 20) != 0 || U32(stream, 32) != 0
        || U32(stream, 36) != 0)
        return {};
    const std::uint32_t tilesAcross = width / tw, tilesDown = height / th;
    qsizetype at = 4 + U16(stream, 4);
    while (at + 4 <= stream.size() && U16(stream, at) != 0xFF90)
        at += 2 + U16(stream, at + 2);
    QByteArray out = stream.left(at);
    Put(out, 8, width * across, 4);
    Put(out, 12, height * down, 4);
    std::vector<std::vector<QByteArray>> parts(std::size_t(tilesAcross) * tilesDown);
    while (at + 12 <= stream.size() && U16(stream, at) == 0xFF90) {
        const std::uint32_t tile = U16(stream, at + 4), length = U32(stream, at + 6);
        if (tile >= parts.size() || length < 14 || at + length > stream.size())
            return {};
        parts[tile].push_back(stream.mid(at, length));
        at += length;
    }
    if (at + 2 != stream.size() || U16(stream, at) != 0xFFD9)
        return {};
    for (std::uint32_t y = 0; y < tilesDown * down; ++y)
        for (std::uint32_t x = 0; x < tilesAcross * across; ++x)
            for (QByteArray part : parts[(y % tilesDown) * tilesAcross + x % tilesAcross]) {
                Put(part, 4, y * tilesAcross * across + x, 2);
                out += part;
            }
    return out + stream.right(2);
}
} // namespace

// The streams of OpenJPEG's encoder among the picture files' fuzz seeds: 2048 x 2048 colour in
// precincts of 32 x 32 halving at each lower resolution, at 300:1 (393,216 precincts of bands and
// code-blocks in 74 KB); a mostly black 2048 x 2048 scout the same way at 100:1; 1024 x 1024 zeros
// in 4 x 4 code-blocks, lossless (65,552 code-blocks in 554 bytes).
TEST(Jpeg2000EncoderOutput, SeedsOpenWithTheDecodersPixels)
{
    QTemporaryDir dir;
    ExpectOpensAsTheDecoderGives(kSeeds + "valid-opj-precincts-32-colour-2048-r300.jp2", dir, 2048, 2048, 3);
    ExpectOpensAsTheDecoderGives(kSeeds + "valid-opj-precincts-32-scout-2048-r100.j2k", dir, 2048, 2048, 1);
    ExpectOpensAsTheDecoderGives(kSeeds + "valid-opj-blocks-4x4-zero-1024-lossless.j2k", dir, 1024, 1024, 1);
}

// Option sets of the encoder, each over a 512 x 512 picture in tiles of 256 x 256 repeated into
// 8192 x 8192 (what the encoder writes for the repeated picture), pass every check before the
// decoder: precincts of 32 x 32 (halving below) in every progression order, of 64 to 256, several
// given and none; code-blocks of 16 x 16 and up; 1000:1 to lossless, in one layer or several;
// photographs, scouts and blank pictures (the fewest bytes for their structures).
TEST(Jpeg2000EncoderOutput, EncoderOptionSetsPassTheChecks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("photo.ppm"), Picture(512, 512, 3, Content::Photo)));
    ASSERT_TRUE(WriteFile(dir.filePath("scout.pgm"), Picture(512, 512, 1, Content::Scout)));
    ASSERT_TRUE(WriteFile(dir.filePath("blank.pgm"), Picture(512, 512, 1, Content::Blank)));
    struct Set
    {
        const char* source;
        QStringList options;
    };
    const Set sets[] = {
        {"photo.ppm", {"-c", "[32,32]", "-r", "100"}},
        {"photo.ppm", {"-c", "[32,32]", "-r", "1000", "-p", "RLCP"}},
        {"photo.ppm", {"-c", "[32,32]", "-r", "300", "-p", "RPCL"}},
        {"photo.ppm", {"-c", "[32,32]", "-r", "1000", "-p", "PCRL", "-b", "16,16"}},
        {"photo.ppm", {"-c", "[32,32]", "-p", "CPRL"}},
        {"photo.ppm", {"-c", "[32,32]", "-r", "1000", "-n", "4", "-SOP", "-EPH"}},
        {"photo.ppm", {"-c", "[64,64]", "-r", "1000", "-b", "16,16", "-I"}},
        {"photo.ppm", {"-c", "[128,128]", "-r", "500", "-b", "16,16", "-p", "RPCL"}},
        {"photo.ppm", {"-c", "[256,256]", "-r", "50", "-b", "16,16", "-p", "PCRL"}},
        {"photo.ppm", {"-c", "[256,256],[128,128],[64,64],[32,32]", "-r", "1000,100,10", "-b", "32,32", "-p", "CPRL"}},
        {"photo.ppm", {"-c", "[64,64],[32,32]", "-r", "200", "-b", "64,16"}},
        {"photo.ppm", {"-b", "16,16", "-r", "1000"}},
        {"photo.ppm", {"-b", "16,256", "-r", "20", "-p", "RLCP"}},
        {"scout.pgm", {"-c", "[32,32]", "-r", "100", "-p", "LRCP"}},
        {"scout.pgm", {"-c", "[32,32]", "-r", "1000", "-p", "PCRL"}},
        {"blank.pgm", {"-c", "[32,32]"}},
        {"blank.pgm", {"-c", "[32,32]", "-r", "1000", "-p", "RPCL"}},
        {"blank.pgm", {"-b", "16,16"}},
        {"blank.pgm", {"-b", "16,16", "-r", "1000", "-p", "CPRL"}},
    };
    std::uint64_t mostBlocks = 0;
    for (const Set& s : sets) {
        SCOPED_TRACE(std::string(s.source) + " " + s.options.join(' ').toStdString());
        const QByteArray tiles = Encode(dir, s.source, "set.j2k", QStringList{"-t", "256,256"} + s.options);
        ASSERT_FALSE(tiles.isEmpty());
        const QByteArray picture = RepeatedTiles(tiles, 16, 16);
        ASSERT_FALSE(picture.isEmpty());
        const std::optional<Jpeg2000Coding::Work> work = Passing(picture);
        ASSERT_TRUE(work);
        mostBlocks = std::max(mostBlocks, work->blocks);
    }
    // Far beyond what a stream of any size may ask for: the checks weighed the picture and bytes.
    EXPECT_GT(mostBlocks, 1000000u);
}

// 4 x 4 and 8 x 8 code-blocks over 1024 x 1024 grey open: a photograph in 4 x 4 at 100:1 and in
// 8 x 8 lossless (blank in 4 x 4, lossless, is among the seeds).
TEST(Jpeg2000EncoderOutput, SmallCodeBlocksOpenUpTo1024)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("grey.pgm"), Picture(1024, 1024, 1, Content::Photo)));
    for (const QStringList& options : {QStringList{"-b", "4,4", "-r", "100"}, QStringList{"-b", "8,8", "-p", "RPCL"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        ASSERT_FALSE(Encode(dir, "grey.pgm", "small-blocks.j2k", options).isEmpty());
        ExpectOpensAsTheDecoderGives(dir.filePath("small-blocks.j2k"), dir, 1024, 1024, 1);
    }
}

// Colour in tiles of 64 x 64 at 500:1: 1024 x 1024 opens with the decoder's pixels, and 8192 x 8192
// (an 8192 x 128 strip repeated down: 16,384 tiles, 32 precincts of bands and code-blocks in each
// tile's component, 1.57 million in all) passes every check before the decoder.
TEST(Jpeg2000EncoderOutput, TiledPicturesOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("colour.ppm"), Picture(1024, 1024, 3, Content::Photo)));
    ASSERT_FALSE(Encode(dir, "colour.ppm", "tiles.j2k", {"-t", "64,64", "-r", "500"}).isEmpty());
    ExpectOpensAsTheDecoderGives(dir.filePath("tiles.j2k"), dir, 1024, 1024, 3);

    ASSERT_TRUE(WriteFile(dir.filePath("strip.ppm"), Picture(8192, 128, 3, Content::Photo)));
    const QByteArray strip = Encode(dir, "strip.ppm", "strip.j2k", {"-t", "64,64", "-r", "500"});
    ASSERT_FALSE(strip.isEmpty());
    const QByteArray picture = RepeatedTiles(strip, 1, 64);
    ASSERT_FALSE(picture.isEmpty());
    const std::optional<Jpeg2000Geometry> g =
        ReadJpeg2000Geometry(Data(picture), std::size_t(picture.size()), Jpeg2000Wrapper::CodeStream);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x1, 8192u);
    EXPECT_EQ(g->y1, 8192u);
    EXPECT_EQ(g->tiles, 16384u);
    const std::optional<Jpeg2000Coding::Work> work = Passing(picture);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->blocks, 16384u * 3 * 32);
}
