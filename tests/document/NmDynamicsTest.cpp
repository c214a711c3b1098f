// Nuclear medicine dynamics: thousands of 64 x 64 frames of low counts, written natively here and
// compressed by the reference encoders (GDCM's JPEG 2000, DCMTK's lossless and baseline JPEG and
// RLE), open through the document's open of a file with their frames as the reference decoder
// gives them. Each file holds well under 1.7 KB a frame: a frame budget that charged each listed
// frame a 96 x 96 thumbnail refused them all.
//
// The reference decoders read a sample of each file's frames (split out by pydicom): GDCM takes
// about 12 ms a JPEG 2000 frame. Lossless files opened with every frame decoded are compared
// whole with the native frames they were made from.
#include <QStringList>

#include "common/CraftedFiles.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ReferenceTools.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "imaging/MCImage.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>

namespace
{
// A native NM file of `frames` frames of 64 x 64 (8 or 16 bits): two blobs of low counts (at most
// about 12) with Poisson noise on an empty field, each frame its own draw from a pool of 61, and
// the frame's number written in the low bits of its last row, so that every frame differs.
// Blank: every sample 0.
QByteArray NativeDynamic(uint32_t frames, uint16_t bits, bool blank)
{
    constexpr int kSide = 64;
    constexpr int kPool = 61;
    const int bytes = bits / 8;
    std::vector<std::array<uint16_t, kSide * kSide>> pool(blank ? 0 : kPool);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto uniform = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53);
    };
    for (int p = 0; p < kPool && !blank; ++p) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const double a = std::exp(-((x - 24) * (x - 24) + (y - 30) * (y - 30)) / 36.0);
                const double b = std::exp(-((x - 42) * (x - 42) + (y - 36) * (y - 36)) / 24.0);
                const double mean = 12.0 * (a * (0.4 + 0.01 * p) + b * (1.0 - 0.01 * p)) + 0.01;
                // Poisson by multiplying uniforms (means this small need a few draws).
                int count = 0;
                for (double product = uniform(), limit = std::exp(-mean); product > limit; product *= uniform())
                    ++count;
                pool[size_t(p)][size_t(y * kSide + x)] = uint16_t(count);
            }
        }
    }
    crafted::Stream s;
    s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.20")
        .Element(0x0008, 0x0018, "UI", "2.25.1234567890123456789")
        .Element(0x0008, 0x0060, "CS", "NM")
        .Element(0x0010, 0x0010, "PN", "NM^DYNAMIC")
        .Element(0x0010, 0x0020, "LO", "NM1")
        .Element(0x0020, 0x000D, "UI", "2.25.11")
        .Element(0x0020, 0x000E, "UI", "2.25.12")
        .US(0x0028, 0x0002, 1)
        .Element(0x0028, 0x0004, "CS", "MONOCHROME2")
        .Element(0x0028, 0x0008, "IS", QByteArray::number(frames))
        .US(0x0028, 0x0010, kSide)
        .US(0x0028, 0x0011, kSide)
        .US(0x0028, 0x0100, bits)
        .US(0x0028, 0x0101, bits)
        .US(0x0028, 0x0102, uint16_t(bits - 1))
        .US(0x0028, 0x0103, 0);
    const qsizetype frameBytes = kSide * kSide * bytes;
    s.Header(0x7FE0, 0x0010, bits == 8 ? "OB" : "OW", uint32_t(frames * frameBytes));
    QByteArray file = crafted::Part10(crafted::kExplicitLE, s.bytes, "1.2.840.10008.5.1.4.1.1.20");
    const qsizetype head = file.size();
    file.resize(head + qsizetype(frames) * frameBytes);
    // Each pool frame in the file's byte order, copied whole; the frame's number then goes in.
    std::vector<QByteArray> stored(blank ? 1 : kPool, QByteArray(frameBytes, '\0'));
    for (size_t p = 0; p < pool.size() && !blank; ++p)
        for (size_t i = 0; i < pool[p].size(); ++i) {
            stored[p][qsizetype(i) * bytes] = char(pool[p][i] & 0xFF);
            if (bytes == 2)
                stored[p][qsizetype(i) * 2 + 1] = char(pool[p][i] >> 8);
        }
    for (uint32_t k = 0; k < frames; ++k) {
        char* out = file.data() + head + qsizetype(k) * frameBytes;
        std::memcpy(out, stored[blank ? 0 : k % kPool].constData(), size_t(frameBytes));
        for (int b = 0; b < 15 && !blank; ++b)
            out[qsizetype((kSide - 1) * kSide + b) * bytes] = char((k >> b) & 1);
    }
    return file;
}

// The value of the last element of a native file written by a reference tool: its pixel data,
// `size` bytes long, in explicit VR little endian. Empty when the file does not end so.
QByteArray TrailingPixelData(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < size + 12 || !f.seek(f.size() - size - 12))
        return {};
    const QByteArray head = f.read(12);
    uint32_t length = 0;
    std::memcpy(&length, head.constData() + 8, 4);
    if (!head.startsWith(QByteArray("\xE0\x7F\x10\x00", 4)) || (head.mid(4, 2) != "OW" && head.mid(4, 2) != "OB")
        || qint64(length) != size)
        return {};
    return f.read(size);
}

// Frames 0, 1, the middle, the last two and every 257th: the ones the reference decoder reads.
std::vector<uint32_t> SampleOf(uint32_t frames)
{
    std::vector<uint32_t> picks{0, 1, frames / 2, frames - 2, frames - 1};
    for (uint32_t k = 257; k < frames; k += 257)
        picks.push_back(k);
    std::sort(picks.begin(), picks.end());
    picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
    return picks;
}

// The encapsulated file `from` with only the frames `picks`, written by pydicom to `to`.
bool WriteSample(const QString& from, const QString& to, const std::vector<uint32_t>& picks)
{
    QStringList list;
    for (uint32_t k : picks)
        list << QString::number(k);
    return pyfixture::Run(R"PY(
from pydicom.encaps import generate_pixel_data_frame, encapsulate
ds = pydicom.dcmread(sys.argv[1])
frames = list(generate_pixel_data_frame(ds.PixelData, int(ds.NumberOfFrames)))
picks = [int(k) for k in sys.argv[3].split(',')]
ds.PixelData = encapsulate([frames[k] for k in picks], has_bot=False)
ds.NumberOfFrames = len(picks)
ds.save_as(sys.argv[2])
)PY",
                          {from, to, list.join(QLatin1Char(','))});
}

struct Kind
{
    const char* name;
    uint32_t frames;
    uint16_t bits;
    bool blank;
    QString encoder;
    QStringList encoderOptions;
    QString decoder;  // the reference decoder, back to native
    QStringList decoderOptions;
    // File bytes a frame the encoder is expected to write below (the old charge refused from
    // about 1.7 KB a frame).
    double bytesPerFrameBelow;
    // Every frame decoded at the open, as on a machine with the memory for them; otherwise the
    // frames are decoded when asked (the open of a machine short of memory), and only the sample
    // is, to keep the test quick under AddressSanitizer: there the 16-bit lossless JPEG decoder
    // takes about 11 ms a frame (it allocates and clears a 640 KB table for each), and 20,000 RLE
    // frames take 7 s to open and 1 s to compare. The frame budget is the same either way.
    bool decodedAtOpen;
};

void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

const Kind kKinds[] = {
    {"Jpeg2000Of5000", 5000, 16, false, "gdcmconv", {"--j2k"}, "gdcmconv", {"--raw"}, 1000, true},
    {"JpegLosslessOf10000", 10000, 16, false, "dcmcjpeg", {"+e1"}, "dcmdjpeg", {}, 1200, false},
    {"JpegLosslessOf20000", 20000, 16, false, "dcmcjpeg", {"+el"}, "dcmdjpeg", {}, 1200, false},
    {"RleOf20000", 20000, 16, false, "dcmcrle", {}, "dcmdrle", {}, 1400, false},
    {"JpegBaselineOf5000EightBit", 5000, 8, false, "dcmcjpeg", {"+eb"}, "dcmdjpeg", {}, 600, true},
    {"Jpeg2000Of3000Blank", 3000, 16, true, "gdcmconv", {"--j2k"}, "gdcmconv", {"--raw"}, 300, true},
};

// The native files are made once for the test program and shared by the kinds.
class NmDynamics : public testing::TestWithParam<Kind>
{
protected:
    static void SetUpTestSuite() { s_folder = std::make_unique<QTemporaryDir>(); }
    static void TearDownTestSuite() { s_folder.reset(); }

    // The native file of `frames` frames of `bits` (blank or not), written the first time.
    static QString Native(uint32_t frames, uint16_t bits, bool blank)
    {
        const QString path = s_folder->filePath(
            QStringLiteral("native-%1-%2%3.dcm").arg(frames).arg(bits).arg(blank ? "-blank" : ""));
        if (!QFileInfo::exists(path)) {
            const QByteArray bytes = NativeDynamic(frames, bits, blank);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return {};
        }
        return path;
    }

    ScopedServices services;
    RecordingMessages messages;
    static std::unique_ptr<QTemporaryDir> s_folder;
};
std::unique_ptr<QTemporaryDir> NmDynamics::s_folder;

TEST_P(NmDynamics, OpensWithTheReferenceDecodersPixels)
{
    const Kind& kind = GetParam();
    ASSERT_TRUE(s_folder->isValid());
    const QString native = Native(kind.frames, kind.bits, kind.blank);
    ASSERT_FALSE(native.isEmpty());
    const QString name = QString::fromLatin1(kind.name);
    const QString encoded = s_folder->filePath(name + QStringLiteral(".dcm"));
    const QString sample = s_folder->filePath(name + QStringLiteral("-sample.dcm"));
    const QString decoded = s_folder->filePath(name + QStringLiteral("-sample-decoded.dcm"));
    ASSERT_TRUE(reftools::Run(kind.encoder, kind.encoderOptions + QStringList{native, encoded}, 300000));
    const qint64 fileBytes = QFileInfo(encoded).size();
    ASSERT_LT(double(fileBytes) / kind.frames, kind.bytesPerFrameBelow) << fileBytes;
    const std::vector<uint32_t> picks = SampleOf(kind.frames);
    ASSERT_TRUE(WriteSample(encoded, sample, picks));
    ASSERT_TRUE(reftools::Run(kind.decoder, kind.decoderOptions + QStringList{sample, decoded}, 300000));
    const qint64 frameBytes = 64 * 64 * (kind.bits / 8);
    const QByteArray reference = TrailingPixelData(decoded, frameBytes * qint64(picks.size()));
    ASSERT_EQ(reference.size(), frameBytes * qint64(picks.size()));

    // The memory figure decides whether the open decodes every frame.
    ScopedMemoryProvider memory(kind.decodedAtOpen ? 64.0 * 1024 : 1.0);
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(encoded)) << messages.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(doc.GetSeries().IsLowMemory(), !kind.decodedAtOpen);
    ASSERT_EQ(doc.GetSeries().GetFrameCount(), kind.frames);
    ASSERT_EQ(doc.GetThumbnailCount(), size_t(kind.frames));
    EXPECT_EQ(doc.GetKeptThumbnailCount(), 0u);
    const auto pixelsOf = [&](uint32_t k) -> const uint8_t* {
        const MCImage* image = doc.GetFrameImage(k);
        if (image == nullptr || image->GetWidth() != 64 || image->GetHeight() != 64
            || image->GetBitsPerPixel() != kind.bits) {
            ADD_FAILURE() << "frame " << k << " is not a 64 x 64 image of " << kind.bits << " bits";
            return nullptr;
        }
        return image->GetPixels();
    };
    for (size_t i = 0; i < picks.size(); ++i) {
        const uint8_t* pixels = pixelsOf(picks[i]);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(std::memcmp(pixels, reference.constData() + qsizetype(i) * frameBytes, size_t(frameBytes)), 0)
            << "frame " << picks[i] << " differs from the reference decoder's";
    }
    if (kind.decodedAtOpen && kind.encoderOptions != QStringList{"+eb"}) {
        const QByteArray source = TrailingPixelData(native, frameBytes * kind.frames);
        ASSERT_EQ(source.size(), frameBytes * kind.frames);
        for (uint32_t k = 0; k < kind.frames; ++k) {
            const uint8_t* pixels = pixelsOf(k);
            ASSERT_NE(pixels, nullptr);
            ASSERT_EQ(std::memcmp(pixels, source.constData() + qsizetype(k) * frameBytes, size_t(frameBytes)), 0)
                << "frame " << k << " differs from the native frame it was made from";
        }
    }
    // The list shows its frames: the first and the last thumbnail are made when asked for.
    EXPECT_FALSE(doc.GetThumbnail(0).isNull());
    EXPECT_FALSE(doc.GetThumbnail(kind.frames - 1).isNull());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NmDynamics, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });
} // namespace
