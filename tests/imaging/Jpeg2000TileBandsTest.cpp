// Big JPEG 2000 code streams in many tiles are decoded in bands of tiles on several threads, each
// band by a decoder of its own: the picture is still opj_decompress's, every tile where it belongs
// (bands of rows, bands of columns of a wide strip, a picture whose origin and edges cut tiles),
// and a stream that ends early gives what opj_decompress gives.
#include "common/ReferenceTools.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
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
