// What a document keeps for each frame it lists (its frame state and entries, 3 KiB) is weighed
// with the file's decoded frames, against one free allowance and a byte of file for 2,048 bytes
// kept. Nuclear medicine dynamics of 20,000 64 x 64 frames as GDCM's JPEG 2000 (lossless and
// lossy) and DCMTK's baseline JPEG write them, at 60 to 300 bytes a frame, open with the reference
// decoder's pixels; 100,000 frames of 1 x 1 in 100 KB are refused whole, and the open says why.
//
// The encoders code 61 frames (the pool the crafted dynamic draws from); pydicom repeats their
// streams into 20,000 frames, so that the file has the encoder's bytes a frame at the full count
// without 20,000 encodes. The reference decoder decodes the 61.
#include <QStringList>

#include "common/CraftedFiles.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ReferenceTools.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeWeight.h"
#include "imaging/MCImage.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace
{
constexpr uint32_t kPool = 61;
constexpr uint32_t kFrames = 20000;

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The native pixel data of a file written by a reference tool (its last element, `size` bytes).
QByteArray TrailingPixelData(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < size + 12 || !f.seek(f.size() - size - 12))
        return {};
    const QByteArray head = f.read(12);
    if (!head.startsWith(QByteArray("\xE0\x7F\x10\x00", 4)))
        return {};
    return f.read(size);
}

// The encapsulated file `from` with its frames repeated into `frames` frames, frame k being frame
// k mod its count, written by pydicom to `to`.
bool Repeat(const QString& from, const QString& to, uint32_t frames)
{
    return pyfixture::Run(R"PY(
from pydicom.encaps import generate_pixel_data_frame, encapsulate
ds = pydicom.dcmread(sys.argv[1])
frames = list(generate_pixel_data_frame(ds.PixelData, int(ds.NumberOfFrames)))
count = int(sys.argv[3])
ds.PixelData = encapsulate([frames[k % len(frames)] for k in range(count)], has_bot=False)
ds.NumberOfFrames = count
ds.save_as(sys.argv[2])
)PY",
                          {from, to, QString::number(frames)});
}

struct Kind
{
    const char* name;
    uint16_t bits;
    bool blank;
    QString encoder;
    QStringList encoderOptions;
    QString decoder;
    QStringList decoderOptions;
    double bytesPerFrameBelow;
};

void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

const Kind kKinds[] = {
    {"Jpeg2000Blank", 16, true, "gdcmconv", {"--j2k"}, "gdcmconv", {"--raw"}, 200},
    {"Jpeg2000LossyCounts", 16, false, "gdcmconv", {"--j2k", "--lossy", "-q", "40"}, "gdcmconv", {"--raw"}, 400},
    {"JpegBaselineEightBitCounts", 8, false, "dcmcjpeg", {"+eb", "+q", "75"}, "dcmdjpeg", {}, 400},
};

class NmTwentyThousand : public testing::TestWithParam<Kind>
{
protected:
    QTemporaryDir dir;
    ScopedServices services;
    RecordingMessages messages;
};
} // namespace

TEST_P(NmTwentyThousand, OpensWithTheReferenceDecodersPixels)
{
    const Kind& kind = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QString native = dir.filePath("native.dcm");
    const QString pool = dir.filePath("pool.dcm");
    const QString decoded = dir.filePath("pool-decoded.dcm");
    const QString dynamic = dir.filePath("dynamic.dcm");
    ASSERT_TRUE(Write(native, crafted::NmDynamicFile(kPool, kind.bits, kind.blank)));
    ASSERT_TRUE(reftools::Run(kind.encoder, kind.encoderOptions + QStringList{native, pool}, 120000));
    ASSERT_TRUE(reftools::Run(kind.decoder, kind.decoderOptions + QStringList{pool, decoded}, 120000));
    const qint64 frameBytes = 64 * 64 * (kind.bits / 8);
    const QByteArray reference = TrailingPixelData(decoded, frameBytes * kPool);
    ASSERT_EQ(reference.size(), frameBytes * kPool);
    ASSERT_TRUE(Repeat(pool, dynamic, kFrames));
    const qint64 fileBytes = QFileInfo(dynamic).size();
    ASSERT_LT(double(fileBytes) / kFrames, kind.bytesPerFrameBelow) << fileBytes;
    // The list alone (and the palettes of 8-bit images) is more than eight times the file and a
    // 32 MiB allowance: a budget of its own at that ratio refused these files.
    const uint64_t palette = kind.bits == 8 ? 1024 : 0;
    ASSERT_GT(uint64_t(kFrames) * (CDicomFile::kListEntryBytes + palette), 8 * uint64_t(fileBytes) + (uint64_t(32) << 20));

    // Frame by frame, as a machine short of memory opens it: only the frames compared are decoded.
    ScopedMemoryProvider memory(1.0);
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(dynamic)) << doc.PictureRefusal().toStdString();
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(doc.GetSeries().GetFrameCount(), kFrames);
    for (const uint32_t k : {0u, 1u, 60u, 61u, 10007u, kFrames - 1}) {
        const MCImage* image = doc.GetFrameImage(k);
        ASSERT_NE(image, nullptr) << k;
        ASSERT_EQ(image->GetWidth(), 64);
        ASSERT_EQ(image->GetHeight(), 64);
        ASSERT_EQ(image->GetBitsPerPixel(), kind.bits);
        EXPECT_EQ(std::memcmp(image->GetPixels(), reference.constData() + qsizetype(k % kPool) * frameBytes, size_t(frameBytes)), 0)
            << "frame " << k << " differs from the reference decoder's";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NmTwentyThousand, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// 100,000 frames of 1 x 1 in 100 KB: what their list holds is beyond what the file's bytes answer
// for. The open of a document fails, and its refusal says so in its own words, which the program
// shows after the file's name.
TEST(FrameListWeight, TinyFramesBeyondTheirBytesAreRefusedWithTheirReason)
{
    ScopedServices services;
    RecordingMessages messages;
    QTemporaryDir dir;
    const QString path = dir.filePath("tiny.dcm");
    const QByteArray bytes = crafted::TinyFramesFile(100000);
    ASSERT_TRUE(Write(path, bytes));
    // What the list alone holds is beyond the rule (the objects and palettes come on top).
    const uint64_t listed = uint64_t(100000) * CDicomFile::kListEntryBytes;
    ASSERT_FALSE(FileAnswersForDecoded(listed, uint64_t(bytes.size())));

    COrlinDICOMDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    const QString reason = doc.PictureRefusal();
    const QString end = QStringLiteral(" MB in memory, far more than its %1 bytes can hold").arg(bytes.size());
    ASSERT_TRUE(reason.startsWith(QLatin1String("its 100000 frames would take "))) << reason.toStdString();
    ASSERT_TRUE(reason.endsWith(end)) << reason.toStdString();
    const double mb = reason.mid(29, reason.size() - 29 - end.size()).toDouble();
    EXPECT_GE(mb, double(listed) / 1048576.0);
    EXPECT_LT(mb, 2 * double(listed) / 1048576.0);

    CDicomFile listedFile;
    listedFile.SetFramesListed(true);
    EXPECT_FALSE(listedFile.Open(path, false));
    EXPECT_EQ(listedFile.GetOpenRefusal(), reason);
    // Unlisted (a preview) their images and palettes alone are beyond the load's memory budget.
    CDicomFile plain;
    EXPECT_FALSE(plain.OpenPreview(path));
    EXPECT_TRUE(plain.GetOpenRefusal().startsWith(QLatin1String("its 100000 frames would take ")));
}

// At the edge: 8,000 8-bit frames of 1 x 1 listed in the smallest file whose bytes answer for
// their list (and their images' palettes) open; two bytes less and they are refused. Unlisted,
// either file opens.
TEST(FrameListWeight, TheListIsWeighedAtTheEdgeOfTheFilesBytes)
{
    constexpr uint32_t kCount = 8000;
    const auto fileOf = [](uint32_t padding) {
        crafted::Stream s = crafted::ImageModule(1, 1, 8, 8, kCount);
        s.Element(0x0029, 0x0010, "LO", "PADDING").Header(0x0029, 0x1000, "OB", padding).Raw(QByteArray(padding, '\0'));
        s.Header(0x7FE0, 0x0010, "OB", kCount).Raw(QByteArray(kCount, '\x05'));
        return crafted::Part10(crafted::kExplicitLE, s.bytes);
    };
    // What the listed frames hold: read from a file that opens, then the edge found by the rule.
    CDicomFile probe;
    probe.SetFramesListed(true);
    ASSERT_TRUE(probe.OpenFromMemory(fileOf(1u << 16), false));
    const uint64_t weight = probe.GetListedBytes();
    ASSERT_GT(weight, uint64_t(kCount) * (CDicomFile::kListEntryBytes + 1024));
    const uint64_t least = (weight - (uint64_t(8) << 20) - 1) / 2048 + 1;
    const uint64_t bare = uint64_t(fileOf(0).size());
    ASSERT_GT(least, bare + 4);
    const uint32_t padding = uint32_t(least - bare + 1) & ~1u;  // even, at or one past the edge
    for (const auto& [pad, opens] : {std::pair{padding, true}, std::pair{padding - 2, false}}) {
        SCOPED_TRACE(pad);
        const QByteArray bytes = fileOf(pad);
        ASSERT_EQ(FileAnswersForDecoded(weight, uint64_t(bytes.size())), opens);
        CDicomFile listed;
        listed.SetFramesListed(true);
        EXPECT_EQ(listed.OpenFromMemory(bytes, false), opens);
        EXPECT_EQ(listed.GetOpenRefusal().isEmpty(), opens);
        EXPECT_EQ(listed.GetFrameCount(), opens ? kCount : 0u);
        CDicomFile plain;
        EXPECT_TRUE(plain.OpenFromMemory(bytes, false));
    }
}

// The frames' own objects (a slot, an image and its block a frame) must stay within the load's
// memory budget: eight bytes held for each byte of file and a 32 MiB allowance. 200,000 frames of
// 1 x 1, 16 bits, in the smallest even file whose budget holds them open; two bytes less they
// are refused with their reason. Unlisted, so the list's own rule stays out of the way.
TEST(FrameListWeight, TheFramesObjectsAreWeighedAtTheEdgeOfTheLoadBudget)
{
    constexpr uint32_t kCount = 200000;
    const auto fileOf = [](uint32_t padding) {
        crafted::Stream s = crafted::ImageModule(1, 1, 16, 16, kCount);
        s.Element(0x0029, 0x0010, "LO", "PADDING").Header(0x0029, 0x1000, "OB", padding).Raw(QByteArray(padding, '\0'));
        s.Header(0x7FE0, 0x0010, "OW", 2 * kCount).Raw(QByteArray(2 * qsizetype(kCount), '\x05'));
        return crafted::Part10(crafted::kExplicitLE, s.bytes);
    };
    // One frame's objects, read from what a listed open of a large enough file holds.
    CDicomFile probe;
    probe.SetFramesListed(true);
    ASSERT_TRUE(probe.OpenFromMemory(fileOf(8u << 20), false));
    ASSERT_EQ(probe.GetListedBytes() % kCount, 0u);
    const uint64_t objects = probe.GetListedBytes() / kCount - CDicomFile::kListEntryBytes;
    ASSERT_GT(objects, 16u);
    const uint64_t budgetNeeded = uint64_t(kCount) * objects;
    constexpr uint64_t kAllowance = uint64_t(32) << 20;
    ASSERT_GT(budgetNeeded, kAllowance);
    const uint64_t least = (budgetNeeded - kAllowance + 7) / 8;  // 8 x bytes + allowance >= needed
    const uint64_t bare = uint64_t(fileOf(0).size());
    ASSERT_GT(least, bare + 4);
    const uint32_t padding = uint32_t(least - bare + 1) & ~1u;  // even, at or one past the edge
    for (const auto& [pad, opens] : {std::pair{padding, true}, std::pair{padding - 2, false}}) {
        SCOPED_TRACE(pad);
        const QByteArray bytes = fileOf(pad);
        ASSERT_EQ(8 * uint64_t(bytes.size()) + kAllowance >= budgetNeeded, opens);
        CDicomFile plain;
        EXPECT_EQ(plain.OpenFromMemory(bytes, false), opens);
        EXPECT_EQ(plain.GetFrameCount(), opens ? kCount : 0u);
        EXPECT_EQ(plain.GetOpenRefusal().isEmpty(), opens) << plain.GetOpenRefusal().toStdString();
        if (!opens) {
            EXPECT_EQ(plain.GetOpenRefusal(), FramesBeyondBytesReason(kCount, budgetNeeded, uint64_t(bytes.size())));
        }
    }
}
