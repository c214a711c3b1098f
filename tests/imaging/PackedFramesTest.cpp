// 12-bit packed frames of an odd pixel count: frame i starts at bit 12 x pixels x i, inside a
// byte for every odd frame. Decoded values are compared with dcm2pnm's on the same file; an
// unchanged frame written back leaves the stored bytes as read.
#include "common/CraftedFiles.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace
{
// The sample values of an ASCII PGM (P2) file.
std::vector<int> ReadAsciiPgm(const QString& path)
{
    std::vector<int> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    const QList<QByteArray> words = f.readAll().simplified().split(' ');
    if (words.size() < 4 || words[0] != "P2")
        return values;
    for (qsizetype i = 4; i < words.size(); ++i)
        values.push_back(words[i].toInt());
    return values;
}

std::vector<int> Values16(const MCImage& image)
{
    std::vector<int> values;
    const MCImageBlock* block = image.GetBlock();
    if (block == nullptr || image.GetBitsPerPixel() != 16)
        return values;
    for (size_t i = 0; i + 1 < block->pixels.size(); i += 2)
        values.push_back(block->pixels[i] | (block->pixels[i + 1] << 8));
    return values;
}
} // namespace

TEST(PackedFrames, TwelveBitOddCountsMatchDcm2pnmAndRoundTrip)
{
    // Three frames of 3 x 3 values: 3 x 108 bits = 40.5 bytes, stored in 42.
    std::vector<int> values;
    for (int i = 0; i < 27; ++i)
        values.push_back((i * 151 + 7) % 4096);
    QByteArray packed(42, '\0');
    for (size_t i = 0; i < values.size(); ++i)
        for (int b = 0; b < 12; ++b)
            if ((values[i] >> b) & 1) {
                const size_t bit = i * 12 + size_t(b);
                packed[qsizetype(bit / 8)] = char(uint8_t(packed[qsizetype(bit / 8)]) | (1u << (bit % 8)));
            }
    crafted::Stream s = crafted::ImageModule(3, 3, 12, 12, 3);
    s.Header(0x7FE0, 0x0010, "OW", uint32_t(packed.size())).Raw(packed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("twelve.dcm"));
    {
        QFile f(path);
        const QByteArray bytes = crafted::Part10(crafted::kExplicitLE, s.bytes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    ASSERT_TRUE(reftools::Run("dcm2pnm", {"+Fa", "+Fc", "+opn", "12", path, dir.filePath(QStringLiteral("ref"))}));

    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(path, true));
    for (uint32_t f = 0; f < 3; ++f) {
        const std::vector<int> reference = ReadAsciiPgm(dir.filePath(QStringLiteral("ref.%1.pgm").arg(f)));
        ASSERT_EQ(reference.size(), 9u) << f;
        EXPECT_EQ(Values16(file.DecodeFrameImage(f)), reference) << "frame " << f;
        EXPECT_EQ(reference, std::vector<int>(values.begin() + 9 * f, values.begin() + 9 * (f + 1))) << f;
    }

    // The odd frame written back unchanged: every stored byte stays as read.
    ASSERT_TRUE(file.EncodeFrame(1, file.DecodeFrameImage(1)));
    const QString saved = dir.filePath(QStringLiteral("saved.dcm"));
    ASSERT_TRUE(file.WriteFile(saved));
    EXPECT_EQ(reftools::DumpPixelData(saved, dir.filePath(QStringLiteral("raw"))), packed);
}
