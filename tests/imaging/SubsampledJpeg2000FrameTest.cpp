// DICOM frames of JPEG 2000 whose colour components are sampled 4:2:0 or 4:2:2 (opj_compress from
// raw planes) show as opj_decompress shows the same code stream, whatever colour form the header
// names: the colour components brought to the frame's size through its YCC to RGB conversion, with
// no second conversion after it. Other samplings give no frame and say why.
#include <QStringList>

#include "common/CraftedJpeg2000.h"
#include "common/RecordingMessages.h"
#include "common/ReferenceTools.h"
#include "common/ScopedServices.h"
#include "document/MCFrameState.h"
#include "document/MCImageSeries.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/Jpeg2000Codec.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/MCImage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace
{
struct Sampling
{
    int width, height;
    const char* steps;  // opj_compress's sub-sampling of the three components
};

// The code stream of frame k: raw planes of the sampling's component sizes (each frame its own
// values, the colour far from grey so that the conversion matters), coded by opj_compress.
QByteArray CodeStream(const QTemporaryDir& dir, const Sampling& s, int k)
{
    int dx[3] = {1, 1, 1}, dy[3] = {1, 1, 1};
    if (std::sscanf(s.steps, "%dx%d:%dx%d:%dx%d", &dx[0], &dy[0], &dx[1], &dy[1], &dx[2], &dy[2]) != 6)
        return {};
    QByteArray planes;
    for (int c = 0; c < 3; ++c) {
        const int w = (s.width + dx[c] - 1) / dx[c], h = (s.height + dy[c] - 1) / dy[c];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                planes += char(c == 0 ? (x * 7 + y * 3 + k * 40) & 0xFF : (40 + c * 90 + x * 5 * c - y * 4 + k * 29) & 0xFF);
    }
    const QString base = dir.filePath(QStringLiteral("%1x%2-%3-%4").arg(s.width).arg(s.height).arg(dx[1] * 10 + dy[1]).arg(k));
    if (!reftools::WriteAll(base + ".raw", planes)
        || !reftools::Run("opj_compress", {"-i", base + ".raw", "-o", base + ".j2k", "-n", "3", "-F",
                                           QStringLiteral("%1,%2,3,8,u@%3").arg(s.width).arg(s.height).arg(s.steps)}))
        return {};
    return reftools::ReadAll(base + ".j2k");
}

// What opj_decompress shows of the stream: RGB rows.
QByteArray OpjDecompressed(const QTemporaryDir& dir, const QByteArray& stream)
{
    const QString j2k = dir.filePath("reference.j2k"), ppm = dir.filePath("reference.ppm");
    QFile::remove(ppm);
    reftools::Pnm pnm;
    if (!reftools::WriteAll(j2k, stream) || !reftools::Run("opj_decompress", {"-i", j2k, "-o", ppm}) || !reftools::ReadPnm(ppm, pnm)
        || pnm.channels != 3)
        return {};
    return QByteArray(reinterpret_cast<const char*>(pnm.pixels.data()), qsizetype(pnm.pixels.size()));
}

const MCImage* ImageOf(const MCFrameState* state)
{
    return state && state->GetLayer() ? state->GetLayer()->PeekImage() : nullptr;
}
} // namespace

// 4:2:0 and 4:2:2, even and odd sizes, files of one and two frames, under each colour form an
// encoder writes for JPEG 2000 colour: opened as a document opens them (a file of several frames
// on the loader's threads) and previewed, each frame is opj_decompress's picture.
TEST(SubsampledJpeg2000Frames, ShowAsOpjDecompressShowsTheirStreams)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScopedServices services;
    RecordingMessages messages;
    const struct
    {
        Sampling sampling;
        int frames;
        const char* photometric;
        const char* syntax;
    } cases[] = {
        {{64, 48, "1x1:2x2:2x2"}, 1, "YBR_ICT", "1.2.840.10008.1.2.4.91"},
        {{63, 47, "1x1:2x2:2x2"}, 2, "YBR_FULL", "1.2.840.10008.1.2.4.90"},
        {{64, 48, "1x1:2x1:2x1"}, 1, "RGB", "1.2.840.10008.1.2.4.90"},
        {{37, 21, "1x1:2x1:2x1"}, 2, "YBR_RCT", "1.2.840.10008.1.2.4.90"},
        {{21, 15, "1x1:2x2:2x2"}, 1, "YBR_FULL_422", "1.2.840.10008.1.2.4.91"},
    };
    for (const auto& c : cases) {
        const Sampling& s = c.sampling;
        SCOPED_TRACE(QStringLiteral("%1 x %2 %3 %4, %5 frame(s)").arg(s.width).arg(s.height).arg(s.steps, c.photometric).arg(c.frames).toStdString());
        std::vector<QByteArray> streams, references;
        for (int k = 0; k < c.frames; ++k) {
            streams.push_back(CodeStream(dir, s, k));
            ASSERT_FALSE(streams.back().isEmpty());
            references.push_back(OpjDecompressed(dir, streams.back()));
            ASSERT_EQ(references.back().size(), qsizetype(s.width) * s.height * 3);
        }
        if (c.frames > 1) {
            ASSERT_NE(references[0], references[1]);
        }
        const QString path = dir.filePath("frames.dcm");
        ASSERT_TRUE(reftools::WriteAll(path, crafted::Jpeg2000FramesFile(streams, uint32_t(s.height), uint32_t(s.width), 3,
                                                            c.photometric, c.syntax)));

        MCImageSeries series;
        ASSERT_TRUE(series.LoadFile(path));
        ASSERT_EQ(series.GetFrameCount(), uint32_t(c.frames));
        for (int k = 0; k < c.frames; ++k) {
            SCOPED_TRACE(k);
            const MCImage* shown = ImageOf(series.GetFrameStateAt(std::size_t(k)));
            ASSERT_NE(shown, nullptr);
            ASSERT_EQ(shown->GetBitsPerPixel(), 24);
            ASSERT_EQ(shown->GetWidth(), s.width);
            ASSERT_EQ(shown->GetHeight(), s.height);
            EXPECT_TRUE(reftools::PixelsOf(*shown) == references[size_t(k)]);
        }
        EXPECT_TRUE(series.GetFile(0)->GetUnshownPixelsReason().isEmpty());
        // The open dialog's preview decodes the first frame alone.
        CDicomFile preview;
        ASSERT_TRUE(preview.OpenPreview(path));
        ASSERT_NE(preview.GetFrame(0), nullptr);
        EXPECT_TRUE(reftools::PixelsOf(*preview.GetFrame(0)) == references[0]);
    }
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join("|").toStdString();
}

// Colour sampled 4:1:1, a first component sampled below the frame, colour sampled 4 x 4 (which
// opj_decompress does not convert): the file opens with a blank frame and says why, in the words
// a picture of such components gets.
TEST(SubsampledJpeg2000Frames, OtherSamplingsSayWhyTheyAreNotShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Sampling& s : {Sampling{32, 16, "1x1:4x1:4x1"}, Sampling{32, 16, "2x2:1x1:1x1"}, Sampling{32, 16, "1x1:4x4:4x4"}}) {
        SCOPED_TRACE(s.steps);
        const QByteArray stream = CodeStream(dir, s, 0);
        ASSERT_FALSE(stream.isEmpty());
        CDicomFile file;
        ASSERT_TRUE(file.OpenFromMemory(crafted::Jpeg2000FramesFile({stream}, 16, 32, 3, "RGB"), true));
        EXPECT_EQ(file.GetFrame(0), nullptr);
        EXPECT_TRUE(file.IsFrameFailed(0));
        EXPECT_EQ(file.GetUnshownPixelsReason(),
                  "its JPEG 2000 colour components are sampled at sizes that do not make one picture");
    }
}

// The decoder's structures of a 4:2:0 stream are weighed against the samples its components hold
// (the colour planes a quarter of the frame each), not against three planes of the frame's size:
// 4096 x 4096 in 8 x 8 code-blocks with no decomposition asks for one code-block for 64 samples,
// twice what the picture answers for at one for 128 (and within what three full planes would).
// The frame is refused before the library builds anything, alone and as a file's frame.
TEST(SubsampledJpeg2000Frames, TheDecodersStructuresAreWeighedByTheSamplesHeld)
{
    crafted::Jpeg2000Coding c;
    c.width = c.height = 4096;
    c.components = 3;
    c.sampling = {1, 2, 2};
    c.decompositions = 0;
    c.blockWidth = c.blockHeight = 3;
    const QByteArray stream = crafted::Jpeg2000CodeStream(c);
    const auto* data = reinterpret_cast<const uint8_t*>(stream.constData());
    const std::optional<Jpeg2000Geometry> g = ReadJpeg2000Geometry(data, size_t(stream.size()), Jpeg2000Wrapper::CodeStream);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->Samples(), uint64_t(4096) * 4096 + 2 * uint64_t(2048) * 2048);
    const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(data, size_t(stream.size()), *g);
    ASSERT_TRUE(coding);
    EXPECT_EQ(coding->work.blocks, uint64_t(512) * 512 + 2 * uint64_t(256) * 256 + 3);
    // The rule, stated here: 6 structures a byte of the stream, one a 128 samples of the picture.
    const uint64_t bytesShare = 6 * uint64_t(stream.size());
    ASSERT_GT(coding->work.blocks, bytesShare + g->Samples() / 128);
    ASSERT_LE(coding->work.blocks, bytesShare + uint64_t(3) * 4096 * 4096 / 128);
    EXPECT_FALSE(Jpeg2000StreamAffordable(data, size_t(stream.size()), *g));

    FrameLayout layout;
    layout.rows = layout.columns = 4096;
    layout.samples = 3;
    EXPECT_FALSE(Jpeg2000StreamFits(data, size_t(stream.size()), layout));
    Jpeg2000FileWork work;
    work.Add(data, size_t(stream.size()));
    EXPECT_EQ(work.Streams(), 0u);
}
