// The decoder's structures for all the JPEG 2000 frames of one file are weighed together, with one
// free part for the file: frames that each ask for the free part of precincts and code-blocks in
// a hundred bytes are refused as a whole (each alone would pass), and what an encoder writes with
// its smallest code-blocks (4 x 4) over many frames opens, with the reference decoder's pixels.
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/MCImage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace
{
// The file rule, stated here: precincts of bands and code-blocks within 6 a byte of the streams,
// one free part of 65536 for the file, and one for 16 samples decoded.
constexpr uint64_t kBlocksPerByte = 6;
constexpr uint64_t kFreeBlocks = 65536;
constexpr uint64_t kSamplesPerBlock = 16;

const uint8_t* Data(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

// 128 x 128 in precincts of 2 x 2 above resolution 0 and of one sample at it: every sample of a
// band is a precinct of its own with a code-block of one sample, about two structures a sample.
QByteArray SmallPrecinctStream()
{
    crafted::Jpeg2000Coding c;
    c.width = c.height = 128;
    c.decompositions = 5;
    c.precincts.assign(6, 0x11);
    c.precincts[0] = 0x00;
    return crafted::Jpeg2000CodeStream(c);
}

// `frames` 8-bit grey frames of side x side, each coded by `stream`, one fragment a frame.
QByteArray FramesFile(const QByteArray& stream, uint32_t side, uint32_t frames)
{
    crafted::Stream s = crafted::ImageModule(side, side, 8, 8, frames);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
    QByteArray fragment = stream;
    if (fragment.size() % 2 != 0)
        fragment.append('\0');
    for (uint32_t k = 0; k < frames; ++k)
        s.Item(uint32_t(fragment.size())).Raw(fragment);
    s.SequenceEnd();
    return crafted::Part10("1.2.840.10008.1.2.4.90", s.bytes);
}

// The work of one stream as the header reader counts it.
Jpeg2000Coding::Work WorkOf(const QByteArray& stream)
{
    const std::optional<Jpeg2000Geometry> g = ReadJpeg2000Geometry(Data(stream), size_t(stream.size()), Jpeg2000Wrapper::CodeStream);
    if (!g)
        return {};
    const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(Data(stream), size_t(stream.size()), *g);
    return coding ? coding->work : Jpeg2000Coding::Work{};
}

class CountDecodes
{
public:
    CountDecodes()
    {
        m_previous = CDicomFile::SetFrameDecodeHook([this](uint32_t) { ++count; });
    }
    ~CountDecodes() { CDicomFile::SetFrameDecodeHook(std::move(m_previous)); }
    std::atomic<int> count{0};

private:
    CDicomFile::FrameDecodeHook m_previous;
};
} // namespace

// At the edge: as many small-precinct streams as the file's free part and bytes answer for are
// taken, one more is not, though each stream alone is within its own limits.
TEST(Jpeg2000FileWork, OneFreePartForAllTheStreamsOfAFile)
{
    const QByteArray stream = SmallPrecinctStream();
    const std::optional<Jpeg2000Geometry> g = ReadJpeg2000Geometry(Data(stream), size_t(stream.size()), Jpeg2000Wrapper::CodeStream);
    ASSERT_TRUE(g);
    ASSERT_TRUE(Jpeg2000StreamAffordable(Data(stream), size_t(stream.size()), *g));
    const uint64_t blocks = WorkOf(stream).blocks;
    const uint64_t bytes = uint64_t(stream.size());
    const uint64_t samples = 128 * 128;
    // Far more structures than the stream's bytes and picture answer for: the free part carries it.
    ASSERT_GT(blocks, 10 * (kBlocksPerByte * bytes + samples / kSamplesPerBlock));
    uint64_t most = 0;
    while ((most + 1) * blocks <= kFreeBlocks + (most + 1) * (kBlocksPerByte * bytes + samples / kSamplesPerBlock))
        ++most;
    ASSERT_GE(most, 1u);
    ASSERT_LT(most, 10u);

    Jpeg2000FileWork work;
    for (uint64_t k = 0; k < most; ++k)
        work.Add(Data(stream), size_t(stream.size()));
    EXPECT_EQ(work.Streams(), most);
    EXPECT_TRUE(work.Affordable());
    work.Add(Data(stream), size_t(stream.size()));
    EXPECT_FALSE(work.Affordable());
    uint64_t count = 0;
    ASSERT_NE(work.PastWhat(count), nullptr);
    EXPECT_EQ(count, (most + 1) * blocks);
}

// The files: the frames at the edge decode; one frame more and no frame is decoded, the file saying
// why; 500 frames (as a 48 KB file of them holds) the same.
TEST(Jpeg2000FileWork, AFileOfManySmallPrecinctFramesIsRefusedWhole)
{
    const QByteArray stream = SmallPrecinctStream();
    const uint64_t blocks = WorkOf(stream).blocks;
    const uint64_t per = kBlocksPerByte * uint64_t(stream.size()) + 128 * 128 / kSamplesPerBlock;
    uint64_t most = 0;
    while ((most + 1) * blocks <= kFreeBlocks + (most + 1) * per)
        ++most;
    for (const uint32_t frames : {uint32_t(most), uint32_t(most + 1), 500u}) {
        SCOPED_TRACE(frames);
        const bool within = frames <= most;
        CountDecodes decodes;
        CDicomFile file;
        ASSERT_TRUE(file.OpenFromMemory(FramesFile(stream, 128, frames), true));
        ASSERT_EQ(file.GetFrameCount(), frames);
        EXPECT_EQ(file.DecodedWithinFile(), within);
        if (within) {
            EXPECT_EQ(file.GetRefusedPixelsReason(), QString());
            for (uint32_t k = 0; k < frames; ++k)
                EXPECT_NE(file.GetFrame(k), nullptr) << k;
            continue;
        }
        EXPECT_EQ(decodes.count.load(), 0);
        EXPECT_EQ(file.GetFrame(0), nullptr);
        EXPECT_EQ(file.GetUnshownPixelsReason().toStdString(),
                  QStringLiteral("its %1 JPEG 2000 frames would ask the decoder for %2 code-blocks and precincts, "
                                 "far more than its %3 bytes can hold")
                      .arg(frames)
                      .arg(uint64_t(frames) * blocks)
                      .arg(file.GetFileSize())
                      .toStdString());
    }
}

// OpenJPEG's encoder with its smallest code-blocks (4 x 4) over a blank 1024 x 1024 picture,
// lossless: 100 such frames in one file (57 KB) are within the file's weight, and decode to what
// opj_decompress makes of the stream.
TEST(Jpeg2000FileWork, AnEncodersSmallestCodeBlocksOverManyFramesOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pgm = dir.filePath("blank.pgm");
    const QString j2k = dir.filePath("blank.j2k");
    const QString back = dir.filePath("back.pgm");
    {
        QFile f(pgm);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("P5\n1024 1024\n255\n");
        f.write(QByteArray(1024 * 1024, '\0'));
    }
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", pgm, "-o", j2k, "-b", "4,4"}));
    ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", j2k, "-o", back}));
    const QByteArray stream = reftools::ReadAll(j2k);
    ASSERT_LT(stream.size(), 1000);
    reftools::Pnm reference;
    ASSERT_TRUE(reftools::ReadPnm(back, reference));
    ASSERT_EQ(reference.pixels.size(), size_t(1024 * 1024));
    // Beyond what one free part and the bytes answer for at 128 samples a block, as one stream
    // is weighed: the file's picture counts at the encoder's smallest code-blocks.
    const uint64_t blocks = WorkOf(stream).blocks;
    ASSERT_GT(100 * blocks, kFreeBlocks + 100 * (kBlocksPerByte * uint64_t(stream.size()) + 1024 * 1024 / 128));

    CDicomFile file;
    ASSERT_TRUE(file.OpenFromMemory(FramesFile(stream, 1024, 100), false));
    EXPECT_LT(file.GetFileSize(), 100u * 1024);
    EXPECT_TRUE(file.DecodedWithinFile());
    EXPECT_EQ(file.GetRefusedPixelsReason(), QString());
    for (const uint32_t k : {0u, 99u}) {
        const MCImage image = file.DecodeFrameImage(k);
        ASSERT_FALSE(image.IsEmpty()) << k;
        ASSERT_EQ(image.GetWidth(), 1024);
        EXPECT_EQ(std::memcmp(image.GetPixels(), reference.pixels.data(), reference.pixels.size()), 0) << k;
    }
}
