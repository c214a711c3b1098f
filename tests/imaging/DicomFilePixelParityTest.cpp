// Our decoded frames against frames decoded by DCMTK / GDCM tools: each file is
// decompressed (or converted to explicit little endian) by a reference tool, its
// raw pixel bytes dumped by dcmdump (grey) or rendered by dcmj2pnm (colour), and
// compared value for value with the images CDicomFile makes.
#include "common/Patience.h"
#include "common/RerunTest.h"
#include "common/ReferenceTools.h"
#include "dicom/CDicomHeader.h"
#include "imaging/CDicomFile.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include <unistd.h>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files");

// Files we do not decode, with the reason; each must give no image at all.
const std::map<QString, const char*> kRefused = {
    {"MR_small_jpeg_ls_lossless.dcm", "JPEG-LS has no decoder"},
    {"SC_rgb_rle_16bit.dcm", "16-bit colour samples"},
    {"SC_rgb_rle_16bit_2frame.dcm", "16-bit colour samples"},
    {"SC_rgb_rle_32bit.dcm", "32-bit colour samples"},
    {"SC_rgb_rle_32bit_2frame.dcm", "32-bit colour samples"},
    {"rtdose.dcm", "32 bits allocated"},
    {"rtdose_1frame.dcm", "32 bits allocated"},
    {"rtdose_expb.dcm", "32 bits allocated"},
    {"rtdose_expb_1frame.dcm", "32 bits allocated"},
    {"rtdose_rle.dcm", "32 bits allocated"},
    {"rtdose_rle_1frame.dcm", "32 bits allocated"},
    {"badVR.dcm", "32 bits allocated"},
    {"liver_1frame.dcm", "1 bit allocated"},
    {"liver_expb_1frame.dcm", "1 bit allocated"},
};

// Files the reader refuses, with the reason; they give no file at all.
const std::map<QString, const char*> kUnreadable = {
    {"image_dfl.dcm", "deflated transfer syntax"},
};

// Files no reference tool decodes; we only require that reading them is safe.
const std::map<QString, const char*> kNoReference = {
    {"JPEG2000-embedded-sequence-delimiter.dcm", "gdcmconv refuses its codestream"},
};

enum class Outcome { Equal, Differs, Refused, NoReference, NotImage };

struct Result
{
    Outcome outcome = Outcome::NotImage;
    QString detail;
};

int32_t Expected16(uint32_t raw, int bitsStored, int highBit, bool isSigned)
{
    int shift = highBit + 1 - bitsStored;
    if (shift < 0)
        shift = 0;
    const uint32_t mask = bitsStored >= 32 ? 0xFFFFFFFFu : ((1u << bitsStored) - 1);
    uint32_t v = (raw >> shift) & mask;
    if (isSigned && (v >> (bitsStored - 1)) & 1)
        return int32_t(v) - (int32_t(1) << bitsStored);
    return int32_t(v);
}

QString MakeReference(const CDicomFile& file, const QString& path, const QString& out)
{
    const QByteArray name = file.m_compressionName.toUpper();
    if (name == "JPEG" || name == "JPEG LOSSLESS")
        return reftools::Run("dcmdjpeg", {path, out}) ? out : QString();
    if (name == "RLE")
        return reftools::Run("dcmdrle", {path, out}) ? out : QString();
    if (name.startsWith("JPEG2000"))
        return reftools::Run("gdcmconv", {"--raw", path, out}) ? out : QString();
    if (name == "NONE" || name == "UNKNOWN")
        return reftools::Run("dcmconv", {"+te", path, out}) ? out : QString();
    return {};
}

// True when a reference tool makes a picture of the file's first frame: DCMTK, or for JPEG 2000
// (which DCMTK has no decoder for) DCMTK after GDCM has decompressed it.
bool ReferencesDecode(const QString& path, const QString& work)
{
    if (reftools::Run("dcmj2pnm", {"-q", "+F", "1", path, work + "/probe.pnm"}))
        return true;
    QProcess dump;
    dump.start("dcmdump", {"-q", "+P", "0002,0010", path});
    if (!dump.waitForFinished(patience::kProcessMs) || !dump.readAllStandardOutput().contains("JPEG2000"))
        return false;
    return reftools::Run("gdcmconv", {"--raw", path, work + "/probe.dcm"})
        && reftools::Run("dcmj2pnm", {"-q", "+F", "1", work + "/probe.dcm", work + "/probe2.pnm"});
}

// Why a file of another disc is refused by design, from its header; empty when it is not.
QString RefusalByDesign(const QString& path)
{
    CDicomHeader header;
    if (!header.ReadHeader(path))
        return {};
    const QByteArray codec = header.m_compressionName.toUpper();
    const bool gray = header.IsMonochrome() || header.IsPaletteColor();
    if (codec.contains("LS"))
        return "JPEG-LS has no decoder";
    if (header.GetTransferSyntaxUID() == QLatin1String("1.2.840.10008.1.2.1.99"))
        return "deflated transfer syntax";
    if (codec != "NONE" && codec != "UNKNOWN" && codec != "JPEG" && codec != "JPEG LOSSLESS" && codec != "RLE"
        && !codec.startsWith("JPEG2000"))
        return "no decoder for " + QString::fromLatin1(header.m_compressionName);
    if (header.m_bitsAllocated == 1)
        return "1 bit allocated";
    if (header.m_bitsAllocated > 16)
        return QString("%1 bits allocated").arg(header.m_bitsAllocated);
    if (!gray && header.m_bitsAllocated > 8)
        return QString("%1-bit colour samples").arg(header.m_bitsAllocated);
    return {};
}

// refusal: the reason a file is refused by design, or empty. A listed refusal (listed) must give
// no frame at all; one told from the header only explains a file without frames.
Result CompareFile(const QString& path, const QString& work, const QString& refusal, bool listed)
{
    Result r;
    CDicomFile file;
    if (!file.Open(path, true) || file.GetFrameCount() == 0 || file.GetFrameImageCount() == 0) {
        // No frame: right for what is not an image or refused, wrong for what the references decode.
        // A listed refusal must still be read (and then give no image).
        if (!refusal.isEmpty() && !listed) {
            r.outcome = Outcome::Refused;
            r.detail = refusal;
        } else if (listed) {
            r.detail = "refused but not even read";
        } else if (ReferencesDecode(path, work)) {
            r.outcome = Outcome::Differs;
            r.detail = "no frame, although the reference tools decode it";
        }
        return r;
    }
    const uint32_t frames = file.GetFrameImageCount();
    const QString fileName = QFileInfo(path).fileName();
    if (!refusal.isEmpty() && listed) {
        r.detail = refusal;
        for (uint32_t i = 0; i < frames; ++i) {
            if (file.GetFrame(i) != nullptr) {
                r.outcome = Outcome::Differs;
                r.detail = QString("frame %1 decoded although refused").arg(i);
                return r;
            }
        }
        r.outcome = Outcome::Refused;
        return r;
    }
    if (!refusal.isEmpty()) {
        // Refused by design when no frame decodes; compared as any other file when they do.
        bool any = false;
        for (uint32_t i = 0; i < frames && !any; ++i)
            any = file.GetFrame(i) != nullptr;
        if (!any) {
            r.outcome = Outcome::Refused;
            r.detail = refusal;
            return r;
        }
    }
    if (kNoReference.count(fileName)) {
        r.outcome = Outcome::Refused;
        return r;
    }
    const QString refPath = MakeReference(file, path, work + "/ref.dcm");
    if (refPath.isEmpty()) {
        r.outcome = Outcome::NoReference;
        return r;
    }
    CDicomFile ref;
    if (!ref.Open(refPath, false)) {
        r.outcome = Outcome::NoReference;
        return r;
    }
    const uint64_t n = uint64_t(ref.m_rows) * ref.m_columns;
    // Self-check of this comparison: ORLINVIEW_PARITY_ALTER names a file whose first decoded
    // value is changed by one before comparing, which must then fail.
    if (qgetenv("ORLINVIEW_PARITY_ALTER") == fileName.toLocal8Bit()) {
        if (MCImage* first = file.GetFrame(0); first != nullptr && first->GetBlock() != nullptr)
            first->GetBlock()->pixels[0] ^= 1;
    }
    // Grey values outside Smallest/Largest Image Pixel Value are shown as those bounds.
    int32_t smallest = 0, largest = 0, padding = 0;
    const bool clamp = !ref.GetPixelPaddingValue(padding) && ref.GetSmallestPixelValue(smallest)
        && ref.GetLargestPixelValue(largest) && (smallest != 0 || largest != 0);
    QByteArray raw;
    for (uint32_t f = 0; f < frames; ++f) {
        const MCImage* image = file.GetFrame(f);
        if (image == nullptr) {
            r.outcome = Outcome::Differs;
            r.detail = QString("frame %1 not decoded").arg(f);
            return r;
        }
        const MCImageBlock* block = image->GetBlock();
        const int bpp = image->GetBitsPerPixel();
        const bool colour = bpp == 24 || bpp == 32 || (bpp == 8 && ref.IsPaletteColor());
        if (uint32_t(image->GetWidth()) != ref.m_columns || uint32_t(image->GetHeight()) != ref.m_rows) {
            r.outcome = Outcome::Differs;
            r.detail = "size";
            return r;
        }
        if (colour) {
            const QString ppm = work + QString("/frame%1.ppm").arg(f);
            reftools::Pnm pnm;
            if (!reftools::Run("dcmj2pnm", {"+op", "+F", QString::number(f + 1), refPath, ppm})
                || !reftools::ReadPnm(ppm, pnm) || pnm.channels != 3 || uint64_t(pnm.width) * pnm.height != n) {
                r.outcome = Outcome::NoReference;
                return r;
            }
            for (uint64_t i = 0; i < n; ++i) {
                for (int c = 0; c < 3; ++c) {
                    int ours;
                    if (bpp == 8)
                        ours = block->palette[4 * block->pixels[i] + c];
                    else
                        ours = block->pixels[i * (bpp / 8) + c];
                    // YBR conversions may round differently by one.
                    if (std::abs(ours - pnm.pixels[3 * i + c]) > 1) {
                        r.outcome = Outcome::Differs;
                        r.detail = QString("frame %1 pixel %2 channel %3: %4 vs %5")
                                       .arg(f).arg(i).arg(c).arg(ours).arg(pnm.pixels[3 * i + c]);
                        return r;
                    }
                }
            }
        } else {
            if (raw.isEmpty())
                raw = reftools::DumpPixelData(refPath, work + "/raw");
            const int ba = ref.m_bitsAllocated;
            const uint64_t frameBytes = n * uint64_t(ba) / 8;
            if (uint64_t(raw.size()) < frameBytes * (f + 1)) {
                r.outcome = Outcome::NoReference;
                r.detail = "raw dump too short";
                return r;
            }
            const auto* src = reinterpret_cast<const uint8_t*>(raw.constData()) + frameBytes * f;
            for (uint64_t i = 0; i < n; ++i) {
                const uint32_t word = ba == 8 ? src[i] : uint32_t(src[2 * i] | (src[2 * i + 1] << 8));
                int32_t expected = Expected16(word, ref.m_bitsStored, ref.m_highBit, ref.m_pixelRepresentation >= 1);
                if (clamp && bpp == 16)
                    expected = std::clamp(expected, smallest, largest);
                int32_t ours;
                if (bpp == 8) {
                    ours = block->pixels[i];
                } else {
                    const uint16_t w = uint16_t(block->pixels[2 * i] | (block->pixels[2 * i + 1] << 8));
                    ours = ref.m_pixelRepresentation >= 1 ? int32_t(int16_t(w)) : int32_t(w);
                }
                if (ours != expected) {
                    r.outcome = Outcome::Differs;
                    r.detail = QString("frame %1 pixel %2: %3 vs %4").arg(f).arg(i).arg(ours).arg(expected);
                    return r;
                }
            }
        }
    }
    r.outcome = Outcome::Equal;
    return r;
}

QStringList CandidateFiles(const QString& folder, bool recursive)
{
    QStringList files;
    static const std::set<QString> skip = {"txt", "json", "gz", "dump", "py"};
    QDirIterator it(folder, QDir::Files, recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString p = it.next();
        if (!skip.count(QFileInfo(p).suffix().toLower()))
            files << p;
    }
    files.sort();
    return files;
}
}

TEST(DicomFilePixelParity, PydicomTestFilesMatchReferenceDecoders)
{
    const QStringList files = CandidateFiles(kTestFiles, false);
    ASSERT_FALSE(files.isEmpty());
    int compared = 0;
    for (const QString& path : files) {
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        const QString name = QFileInfo(path).fileName();
        const auto listed = kRefused.find(name);
        const auto unreadable = kUnreadable.find(name);
        const Result r = listed != kRefused.end() ? CompareFile(path, work.path(), listed->second, true)
            : unreadable != kUnreadable.end()     ? CompareFile(path, work.path(), unreadable->second, false)
                                                  : CompareFile(path, work.path(), QString(), false);
        switch (r.outcome) {
        case Outcome::Equal: ++compared; break;
        case Outcome::Refused: break;
        case Outcome::NotImage:
            EXPECT_EQ(kRefused.count(name), 0u) << name.toStdString() << " refused but not even read";
            break;
        case Outcome::NoReference:
            ADD_FAILURE() << name.toStdString() << ": no reference " << r.detail.toStdString();
            break;
        case Outcome::Differs:
            ADD_FAILURE() << name.toStdString() << ": " << r.detail.toStdString();
            break;
        }
    }
    EXPECT_GT(compared, 20);
}

// Any disc: ORLINVIEW_EXTRA_CORPUS holds folders separated by ':'. Files refused by design are
// listed with their reason; the test fails when pixels differ from the reference, or when a file
// the references decode (and that is not refused) gives no frame.
TEST(DicomFilePixelParity, ExtraCorpus)
{
    const QByteArray env = qgetenv("ORLINVIEW_EXTRA_CORPUS");
    if (env.isEmpty())
        GTEST_SKIP() << "ORLINVIEW_EXTRA_CORPUS not set";
    std::map<Outcome, int> counts;
    QStringList refused, unreferenced;
    for (const QString& folder : QString::fromLocal8Bit(env).split(':', Qt::SkipEmptyParts)) {
        for (const QString& path : CandidateFiles(folder, true)) {
            QTemporaryDir work;
            ASSERT_TRUE(work.isValid());
            const Result r = CompareFile(path, work.path(), RefusalByDesign(path), false);
            ++counts[r.outcome];
            if (r.outcome == Outcome::Differs)
                ADD_FAILURE() << path.toStdString() << ": " << r.detail.toStdString();
            else if (r.outcome == Outcome::Refused)
                refused << path + ": refused, " + r.detail;
            else if (r.outcome == Outcome::NoReference)
                unreferenced << path + ": no reference " + r.detail;
        }
    }
    std::printf("extra corpus: %d equal, %d refused, %d without reference, %d not images, %d differ\n",
                counts[Outcome::Equal], counts[Outcome::Refused], counts[Outcome::NoReference],
                counts[Outcome::NotImage], counts[Outcome::Differs]);
    for (const QString& line : refused + unreferenced)
        std::printf("  %s\n", qPrintable(line));
}

namespace
{
// This test program run again with the given environment; its output and whether it passed.
bool RunExtraCorpus(const QString& folders, const QString& alter, QString& output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORLINVIEW_EXTRA_CORPUS", folders);
    if (!alter.isEmpty())
        env.insert("ORLINVIEW_PARITY_ALTER", alter);
    return RerunThisProgram(QStringLiteral("DicomFilePixelParity.ExtraCorpus"), env, 600000, output);
}
}

// The extra-corpus run on a disc made by dcmmkdir: a multi-frame 32-bit grey RLE dose file is
// listed as refused and does not fail the run; one value changed in our decoding fails it.
TEST(DicomFilePixelParity, ExtraCorpusOnADiscMadeByDcmmkdir)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString disc = temp.path();
    ASSERT_TRUE(QDir().mkpath(disc + "/IMAGES"));
    const std::pair<const char*, const char*> files[] = {
        {"CT_small.dcm", "IMAGES/CT1"}, {"MR_small.dcm", "IMAGES/MR1"}, {"rtdose.dcm", "IMAGES/DOSE1"}};
    for (const auto& [source, target] : files)
        ASSERT_TRUE(reftools::Run("dcmconv", {"-q", "+te", kTestFiles + "/" + source, disc + "/" + target})) << source;
    QProcess mk;
    mk.setWorkingDirectory(disc);
    mk.start("dcmmkdir", {"+r", "+I", "IMAGES"});
    ASSERT_TRUE(mk.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(mk.exitCode(), 0);
    // The dose file as it is seen on discs: RLE, several frames of 32-bit grey.
    ASSERT_TRUE(reftools::Run("dcmcrle", {kTestFiles + "/rtdose.dcm", disc + "/IMAGES/DOSE2"}));

    QString output;
    EXPECT_TRUE(RunExtraCorpus(disc, {}, output)) << output.toStdString();
    EXPECT_TRUE(output.contains("IMAGES/DOSE2: refused, 32 bits allocated")) << output.toStdString();
    EXPECT_TRUE(output.contains("2 equal, 2 refused")) << output.toStdString();

    EXPECT_FALSE(RunExtraCorpus(disc, "CT1", output)) << output.toStdString();
    EXPECT_TRUE(output.contains("IMAGES/CT1: frame 0 pixel 0")) << output.toStdString();
}
