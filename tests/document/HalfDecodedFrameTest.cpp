// A compressed frame decoded straight into its image's own memory whose decode fails after its
// first rows were written is refused: never an image, never a picture of it, whether the file is
// loaded with its frames decoded at once or one by one as they are shown, alone or as one frame of
// several. The streams are cut here where the decoder has written part of the frame already (RLE:
// the last segment; JPEG: the scan; JPEG 2000: the third of four tiles), in every form that is
// decoded into the image (8-bit grey, 16-bit grey, colour).
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/FakeProgress.h"
#include "common/RecordingMessages.h"
#include "common/ReferenceTools.h"
#include "common/ScopedServices.h"
#include "document/MCFrameState.h"
#include "document/MCImageSeries.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/Jpeg2000Codec.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegEncoder.h"
#include "imaging/MCImage.h"
#include "imaging/RleCodec.h"
#include "imaging/RleEncoder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kSide = 64;
constexpr uint64_t kPixels = uint64_t(kSide) * kSide;

enum class Codec { Rle, Jpeg, Jpeg2000 };

struct Form
{
    const char* name;
    Codec codec;
    uint16_t samples;
    uint16_t bitsStored;  // 8 or 16 allocated
    const char* syntax;
    // JPEG 2000: the third tile's data cut in its middle (the library stops at the next tile's
    // header), or its first bytes made 0xFF (the tile's decode fails).
    bool tileDataSpoilt = false;
};

uint16_t Allocated(const Form& f)
{
    return f.bitsStored > 8 ? 16 : 8;
}

uint64_t FrameBytes(const Form& f)
{
    return kPixels * f.samples * (Allocated(f) / 8);
}

QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// A DICOM file of the form's frames, each its own fragment.
QByteArray FramesFile(const Form& f, const std::vector<QByteArray>& fragments)
{
    return crafted::Jpeg2000FramesFile(fragments, kSide, kSide, f.samples, f.samples == 3 ? "RGB" : "MONOCHROME2",
                                       f.syntax, f.bitsStored);
}

// The frame's samples as the file stores them (interleaved, little-endian words): noise that no
// coder shrinks, each frame its own.
std::vector<uint8_t> Samples(const Form& f, uint32_t seed)
{
    std::vector<uint8_t> v = crafted::NoiseBytes(size_t(FrameBytes(f)), seed);
    if (Allocated(f) == 16)
        for (size_t i = 1; i < v.size(); i += 2)
            v[i] &= uint8_t((1u << (f.bitsStored - 8)) - 1);
    return v;
}

// The planes of the frame's RLE segments, most significant byte first.
QByteArray RleFragment(const Form& f, const std::vector<uint8_t>& samples)
{
    const uint64_t bytes = Allocated(f) / 8;
    const uint64_t step = f.samples * bytes;
    std::vector<std::vector<uint8_t>> planes;
    for (uint64_t s = 0; s < f.samples; ++s)
        for (uint64_t b = bytes; b-- > 0;) {
            std::vector<uint8_t> plane(kPixels);
            for (uint64_t i = 0; i < kPixels; ++i)
                plane[i] = samples[i * step + s * bytes + b];
            planes.push_back(std::move(plane));
        }
    std::vector<const uint8_t*> pointers;
    for (const auto& p : planes)
        pointers.push_back(p.data());
    return Bytes(EncodeRleSegments(pointers, kSide, kSide));
}

// opj_compress's code stream of the frame in tiles of 32 x 32 (four of them).
QByteArray Jpeg2000Tiles(const Form& f, const std::vector<uint8_t>& samples, const QString& folder)
{
    const bool colour = f.samples == 3;
    const int maxValue = Allocated(f) == 16 ? (1 << f.bitsStored) - 1 : 255;
    QByteArray pnm = QByteArray(colour ? "P6\n" : "P5\n") + QByteArray::number(kSide) + " " + QByteArray::number(kSide)
        + "\n" + QByteArray::number(maxValue) + "\n";
    if (Allocated(f) == 16) {
        for (uint64_t i = 0; i < kPixels; ++i)
            pnm += char(samples[2 * i + 1]) + QByteArray(1, char(samples[2 * i]));  // big-endian words
    } else {
        pnm += Bytes(samples);
    }
    const QString in = folder + (colour ? "/in.ppm" : "/in.pgm"), out = folder + "/out.j2k";
    if (!reftools::WriteAll(in, pnm) || !reftools::Run("opj_compress", {"-i", in, "-o", out, "-t", "32,32"}))
        return {};
    return reftools::ReadAll(out);
}

QByteArray Encoded(const Form& f, const std::vector<uint8_t>& samples, const QString& folder)
{
    switch (f.codec) {
    case Codec::Rle: return RleFragment(f, samples);
    case Codec::Jpeg: {
        std::vector<uint8_t> out;
        const int bits = f.samples == 3 ? 24 : f.bitsStored;
        if (!EncodeJpegStream(samples.data(), int32_t(kSide), int32_t(kSide), bits, f.bitsStored > 8 ? 0 : 90, out))
            return {};
        return Bytes(out);
    }
    case Codec::Jpeg2000: return Jpeg2000Tiles(f, samples, folder);
    }
    return {};
}

// A frame of the form: its samples (seeded) and its stream, whole.
struct Made
{
    std::vector<uint8_t> samples;
    QByteArray stream;
};

Made MakeFrame(const Form& f, uint32_t seed, const QString& folder)
{
    Made m{Samples(f, seed), {}};
    m.stream = Encoded(f, m.samples, folder);
    return m;
}

// The stream broken where its decoder has written part of the frame: an RLE fragment's last segment
// cut to three fifths, a JPEG stream cut to three fifths (no end of image: the scan runs out), a JPEG
// 2000 code stream cut in the middle of its third tile's data or that data's start spoilt.
QByteArray Broken(const Form& f, QByteArray stream)
{
    switch (f.codec) {
    case Codec::Rle: {
        const uint32_t segments = uint8_t(stream[0]);
        const char* at = stream.constData() + 4 * segments;
        const uint32_t last = uint32_t(uint8_t(at[0])) | uint32_t(uint8_t(at[1])) << 8 | uint32_t(uint8_t(at[2])) << 16;
        return stream.left(qsizetype(last + (stream.size() - last) * 3 / 5));
    }
    case Codec::Jpeg: return stream.left(stream.size() * 3 / 5);
    case Codec::Jpeg2000: {
        // (Markers never occur in the coded data: each FF90 is a tile-part's start.)
        std::vector<qsizetype> starts;
        for (qsizetype at = stream.indexOf(QByteArrayView("\xFF\x90", 2)); at >= 0;
             at = stream.indexOf(QByteArrayView("\xFF\x90", 2), at + 1))
            starts.push_back(at);
        if (starts.size() != 4)
            return {};
        const qsizetype data = stream.indexOf(QByteArrayView("\xFF\x93", 2), starts[2]) + 2;
        if (!f.tileDataSpoilt)
            return stream.left((data + starts[3]) / 2);
        stream.replace(data, 10, QByteArray(10, char(0xFF)));
        return stream;
    }
    }
    return {};
}

// The broken stream decoded as the file's open decodes it, into memory filled with 0xA5 first: it
// fails, and the rows before the break were written by then.
::testing::AssertionResult FailsPartway(const Form& f, const QByteArray& stream, const std::vector<uint8_t>& samples)
{
    FrameLayout l;
    l.rows = kSide;
    l.columns = kSide;
    l.samples = f.samples;
    l.bitsAllocated = Allocated(f);
    l.bitsStored = f.bitsStored;
    std::vector<uint8_t> out(size_t(FrameBytes(f)), 0xA5);
    const auto* s = reinterpret_cast<const uint8_t*>(stream.constData());
    bool ok = true;
    switch (f.codec) {
    case Codec::Rle: ok = DecodeRleFragment(s, size_t(stream.size()), l, out.data(), out.size(), OnDecodeFailure::Leave); break;
    case Codec::Jpeg:
        ok = DecodeJpegStream(s, size_t(stream.size()), l, JpegColorTransform::None, out.data(), out.size(),
                              OnDecodeFailure::Leave, nullptr) == DecodeEnd::Decoded;
        break;
    case Codec::Jpeg2000:
        ok = DecodeJpeg2000Stream(s, size_t(stream.size()), l, out.data(), out.size(), OnDecodeFailure::Leave);
        break;
    }
    if (ok)
        return ::testing::AssertionFailure() << "the broken stream decodes";
    // The first eight rows: as stored (lossless) or at least written.
    const size_t head = size_t(FrameBytes(f) / kSide * 8);
    const bool lossless = f.codec != Codec::Jpeg || f.bitsStored > 8;
    size_t written = 0, right = 0;
    for (size_t i = 0; i < head; ++i) {
        written += out[i] != 0xA5 ? 1 : 0;
        right += out[i] == samples[i] ? 1 : 0;
    }
    if (lossless ? right != head : written < head / 2)
        return ::testing::AssertionFailure() << "the first rows were not decoded before the break (" << right << " of "
                                             << head << " bytes as stored)";
    return ::testing::AssertionSuccess();
}

const Form kForms[] = {
    {"RLE, 8-bit grey", Codec::Rle, 1, 8, crafted::kRle},
    {"RLE, 16-bit grey", Codec::Rle, 1, 16, crafted::kRle},
    {"RLE, RGB", Codec::Rle, 3, 8, crafted::kRle},
    {"JPEG baseline, 8-bit grey", Codec::Jpeg, 1, 8, "1.2.840.10008.1.2.4.50"},
    {"JPEG lossless, 16-bit grey", Codec::Jpeg, 1, 16, crafted::kJpegLossless},
    {"JPEG baseline, RGB", Codec::Jpeg, 3, 8, "1.2.840.10008.1.2.4.50"},
    {"JPEG 2000, 8-bit grey", Codec::Jpeg2000, 1, 8, "1.2.840.10008.1.2.4.90"},
    {"JPEG 2000, 16-bit grey", Codec::Jpeg2000, 1, 16, "1.2.840.10008.1.2.4.90"},
    {"JPEG 2000, RGB", Codec::Jpeg2000, 3, 8, "1.2.840.10008.1.2.4.90"},
    {"JPEG 2000, 8-bit grey, a tile's data spoilt", Codec::Jpeg2000, 1, 8, "1.2.840.10008.1.2.4.90", true},
};

// Whether the series shows frame p: its image (decoded now for a frame kept on demand) and its picture.
bool Shows(MCImageSeries& series, uint32_t p)
{
    MCLayer* layer = series.GetFrameState(p)->GetLayer();
    if (layer == nullptr)
        return false;
    const bool image = layer->GetImage() != nullptr;
    const bool picture = layer->GetDisplayBitmap();
    return image || picture;
}

class HalfDecodedFrame : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progressWindows;
};
} // namespace

// A file of one such frame: no open gives it an image, the series shows none, and it says once why.
// Decoded at load and on demand (a small memory figure).
TEST_F(HalfDecodedFrame, ALoneFrameIsRefusedAndSaidSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    uint32_t seed = 1;
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        const Made made = MakeFrame(f, seed++, dir.path());
        ASSERT_FALSE(made.stream.isEmpty()) << "not encoded";
        const QByteArray broken = Broken(f, made.stream);
        ASSERT_TRUE(FailsPartway(f, broken, made.samples));
        const QString path = dir.filePath(QStringLiteral("lone-%1.dcm").arg(seed));
        ASSERT_TRUE(reftools::WriteAll(path, FramesFile(f, {broken})));

        {
            CDicomFile file;
            ASSERT_TRUE(file.Open(path, true));
            EXPECT_EQ(file.GetFrame(0), nullptr);
            EXPECT_TRUE(file.IsFrameFailed(0));
        }
        {
            CDicomFile file;
            EXPECT_FALSE(file.OpenPreview(path) && file.GetFrame(0) != nullptr);
        }
        {
            CDicomFile file;
            ASSERT_TRUE(file.OpenForFrames(path));
            int32_t lo = 0, hi = 0;
            EXPECT_FALSE(file.DecodeFrameInto(0, lo, hi));
            EXPECT_FALSE(file.HoldsFrame(0));
        }
        for (const double memoryMB : {1e9, 1e-9}) {
            SCOPED_TRACE(memoryMB < 1 ? "on demand" : "decoded at load");
            ScopedMemoryProvider memory(memoryMB);
            messages.shown.clear();
            MCImageSeries series;
            ASSERT_TRUE(series.LoadFile(path));
            ASSERT_EQ(series.IsLowMemory(), memoryMB < 1);
            ASSERT_EQ(series.GetFrameCount(), 1u);
            EXPECT_FALSE(Shows(series, 0));
            EXPECT_EQ(messages.shown.size(), 1u) << messages.Texts().join("; ").toStdString();
            if (!messages.shown.empty()) {
                EXPECT_TRUE(messages.shown[0].text.startsWith("\"" + path + "\" cannot be shown: "))
                    << messages.shown[0].text.toStdString();
            }
        }
    }
}

// A file of three frames of which the first or the middle one is broken so: the other two are shown
// as stored (the lossy ones shown at all), the broken one never, decoded at load (the first frame
// then read apart, as a preview is) and on demand.
TEST_F(HalfDecodedFrame, TheBrokenFrameOfSeveralIsRefusedAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    uint32_t seed = 100;
    for (const Form& f : kForms) {
        std::vector<std::vector<uint8_t>> samples;
        std::vector<QByteArray> whole;
        for (int k = 0; k < 3; ++k) {
            Made made = MakeFrame(f, seed++, dir.path());
            ASSERT_FALSE(made.stream.isEmpty()) << f.name << ": not encoded";
            samples.push_back(std::move(made.samples));
            whole.push_back(std::move(made.stream));
        }
        const bool lossless = f.codec != Codec::Jpeg || f.bitsStored > 8;
        for (const uint32_t broken : {0u, 1u}) {
            SCOPED_TRACE(QStringLiteral("%1, frame %2 broken").arg(f.name).arg(broken).toStdString());
            std::vector<QByteArray> fragments = whole;
            fragments[broken] = Broken(f, whole[broken]);
            ASSERT_TRUE(FailsPartway(f, fragments[broken], samples[broken]));
            const QString path = dir.filePath(QStringLiteral("cine-%1-%2.dcm").arg(seed).arg(broken));
            ASSERT_TRUE(reftools::WriteAll(path, FramesFile(f, fragments)));
            {
                CDicomFile file;
                ASSERT_TRUE(file.Open(path, true));
                ASSERT_EQ(file.GetFrameImageCount(), 3u);
                for (uint32_t k = 0; k < 3; ++k) {
                    const MCImage* image = file.GetFrame(k);
                    if (k == broken) {
                        EXPECT_EQ(image, nullptr);
                        EXPECT_TRUE(file.IsFrameFailed(k));
                        continue;
                    }
                    ASSERT_NE(image, nullptr) << "frame " << k;
                    // 8-bit and colour images keep the stored bytes, 16-bit ones the stored words.
                    if (lossless) {
                        EXPECT_EQ(std::memcmp(image->GetPixels(), samples[k].data(), samples[k].size()), 0)
                            << "frame " << k;
                    }
                }
            }
            for (const double memoryMB : {1e9, 1e-9}) {
                SCOPED_TRACE(memoryMB < 1 ? "on demand" : "decoded at load");
                ScopedMemoryProvider memory(memoryMB);
                MCImageSeries series;
                ASSERT_TRUE(series.LoadFile(path));
                ASSERT_EQ(series.GetFrameCount(), 3u);
                for (uint32_t k = 0; k < 3; ++k)
                    EXPECT_EQ(Shows(series, k), k != broken) << "frame " << k;
            }
        }
    }
}
