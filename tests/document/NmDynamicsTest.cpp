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
#include <cstring>
#include <memory>
#include <ostream>

namespace
{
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
            const QByteArray bytes = crafted::NmDynamicFile(frames, bits, blank);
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
