// The weighing of a DICOM file counts what the JPEG 2000 decoder holds while it decodes a frame:
// the library's 32-bit samples of every component for a picture of one tile, of one tile at a time
// for a picture of several, beside the frame as kept. Streams written by opj_compress, weights held
// against the frame's size. And a palette colour picture takes its palette onto its own pixels.

#include "common/CraftedFiles.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A grey picture of width x height at `bits` (8 or 16) with a ramp in it, coded losslessly by
// opj_compress with the given extra arguments (tiles); empty when the encoder fails.
QByteArray OpjStream(const QTemporaryDir& dir, uint32_t width, uint32_t height, int bits, const QStringList& extra)
{
    const QString pgm = dir.filePath(QStringLiteral("in.pgm")), j2k = dir.filePath(QStringLiteral("out.j2k"));
    {
        QFile f(pgm);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(QByteArray("P5\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + '\n'
                + (bits == 8 ? "255\n" : "65535\n"));
        QByteArray pixels(qsizetype(width) * height * (bits / 8), '\0');
        for (qsizetype i = 0; i < pixels.size(); ++i)
            pixels[i] = char((i / 7) & 0x3F);
        f.write(pixels);
    }
    QFile::remove(j2k);
    if (!reftools::Run(QStringLiteral("opj_compress"), QStringList{"-i", pgm, "-o", j2k} + extra))
        return {};
    return reftools::ReadAll(j2k);
}

QByteArray FramesFile(const QByteArray& stream, uint32_t width, uint32_t height, int bits, uint32_t frames)
{
    crafted::Stream s = crafted::ImageModule(height, width, uint16_t(bits), uint16_t(bits), frames);
    QByteArray fragment = stream;
    if (fragment.size() % 2)
        fragment.append('\0');
    crafted::Stream pixel;
    pixel.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
    for (uint32_t f = 0; f < frames; ++f)
        pixel.Item(uint32_t(fragment.size())).Raw(fragment);
    pixel.SequenceEnd();
    return crafted::Part10("1.2.840.10008.1.2.4.90", s.bytes + pixel.bytes);
}
}

TEST(Jpeg2000DecoderWeight, AFrameIsWeighedWithTheLibrarysSamplesItHoldsAtOnce)
{
    struct Case
    {
        const char* name;
        uint32_t width, height;
        int bits;
        uint32_t frames;
        QStringList extra;
        uint64_t tileSamples;  // 0: one tile, the picture
    };
    const Case cases[] = {
        {"8-bit, one tile", 1024, 768, 8, 1, {}, 0},
        {"16-bit, tiles of 256 x 256", 1200, 800, 16, 1, {"-t", "256,256"}, 256 * 256},
        {"8-bit, three frames of one tile", 700, 500, 8, 3, {}, 0},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray stream = OpjStream(dir, c.width, c.height, c.bits, c.extra);
        ASSERT_FALSE(stream.isEmpty());
        CDicomFile file;
        ASSERT_TRUE(file.OpenFromMemory(FramesFile(stream, c.width, c.height, c.bits, c.frames), false));
        const uint64_t pixels = uint64_t(c.width) * c.height;
        const uint64_t kept = pixels * uint64_t(c.bits / 8);
        ASSERT_GE(file.GetDecodedBytes(), c.frames * kept);
        // Each frame decoded at once holds a decoder; a grey frame is decoded straight into its
        // image, no stored frame beside it.
        const uint64_t atOnce = file.GetFramesDecodedAtOnce();
        ASSERT_GE(atOnce, 1u);
        ASSERT_LE(atOnce, c.frames);
        const uint64_t decoders = file.GetDecodedBytes() - c.frames * kept;
        ASSERT_EQ(decoders % atOnce, 0u);
        const uint64_t decoder = decoders / atOnce;
        if (c.tileSamples == 0) {
            // Every frame kept, and a frame of one tile decoded whole: four bytes a sample.
            EXPECT_EQ(decoder, 4 * pixels);
        } else {
            // Tiles are decoded one at a time, whatever the threads: a tile's 32-bit samples and
            // never the whole picture's.
            EXPECT_GE(decoder, 4 * c.tileSamples);
            EXPECT_LT(decoder, 4 * pixels);
        }
        // The file's bytes do not answer for that, but the free allowance does: it opens.
        EXPECT_TRUE(file.DecodedWithinFile());
        const MCImage image = file.DecodeFrameImage(c.frames - 1);
        EXPECT_EQ(image.GetWidth(), int32_t(c.width));
        EXPECT_EQ(image.GetHeight(), int32_t(c.height));
    }
}

// The block is the image's alone: an 8-bit one takes its palette where it is, and a copy of the
// image made before keeps its own pixels and grey palette.
TEST(PalettePicture, TakesItsPaletteOntoItsOwnPixels)
{
    MCImage image = MCImage::FromBlock(AllocImageBlock8(300, 200));
    ASSERT_FALSE(image.IsEmpty());
    for (int32_t i = 0; i < 300 * 200; ++i)
        image.GetPixels()[i] = uint8_t(i % 251);
    const MCImage before(image);
    const uint8_t* pixels = image.GetPixels();
    uint8_t palette[1024];
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = uint8_t(255 - i);
        palette[4 * i + 1] = uint8_t(i / 2);
        palette[4 * i + 2] = uint8_t(i * 3);
        palette[4 * i + 3] = 0;
    }
    ASSERT_TRUE(image.SetPalette256(palette));
    EXPECT_EQ(image.GetPixels(), pixels);
    EXPECT_TRUE(image.HasColorPalette());
    uint8_t taken[1024];
    ASSERT_TRUE(GetPalette256(image.GetBlock(), taken));
    EXPECT_EQ(std::memcmp(taken, palette, sizeof palette), 0);
    EXPECT_EQ(image.GetPixels()[1000], uint8_t(1000 % 251));

    EXPECT_NE(before.GetPixels(), image.GetPixels());
    EXPECT_FALSE(before.HasColorPalette());
    EXPECT_EQ(before.GetPixels()[1000], uint8_t(1000 % 251));

    // A 16-bit image still becomes an 8-bit one with the palette.
    MCImage wide = MCImage::FromBlock(AllocImageBlock16(4, 4));
    ASSERT_TRUE(wide.SetPalette256(palette));
    EXPECT_EQ(wide.GetBitsPerPixel(), 8);
    EXPECT_TRUE(wide.HasColorPalette());
}
