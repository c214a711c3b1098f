// The preview of a multi-frame file (CDicomFile::OpenPreview): its first frame decoded as the
// reference decoders give it, and no other frame decoded or, of encapsulated data, even read.
#include "common/PreviewFrameFixtures.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace
{
using namespace previewfixture;

// The inputs, made once for the program: the native run, each coding of it, a copy of each whose
// frames after the first are spoiled, and the reference decoder's first frame.
struct Inputs
{
    QTemporaryDir dir;
    QString native;
    struct Coded
    {
        Coding coding;
        QString intact;
        QString spoiled;  // empty when the frames cannot be told apart without their bytes
        QByteArray reference;
    };
    std::vector<Coded> coded;
    bool ok = false;
    QString failed;  // the step that failed

    Inputs()
    {
        native = dir.filePath("native.dcm");
        failed = "native file";
        if (!dir.isValid() || !WriteNative(native))
            return;
        for (const Coding* each : {&kBaseline, &kLossless, &kJpeg2000, &kLosslessFragments, &kLosslessFragmentsNoTable}) {
            const Coding& c = *each;
            Coded entry{c, dir.filePath(QString(c.name) + ".dcm"), {}, {}};
            failed = QString(c.name) + ": encoding";
            if (!Encode(c, native, entry.intact))
                return;
            // Without a table the first frame's end is found from the stream markers of the next
            // fragments, so those must stay whole.
            if (each != &kLosslessFragmentsNoTable) {
                entry.spoiled = dir.filePath(QString(c.name) + "-spoiled.dcm");
                failed = QString(c.name) + ": spoiling";
                if (!SpoilFramesAfterFirst(entry.intact, entry.spoiled))
                    return;
            }
            failed = QString(c.name) + ": reference decoding";
            entry.reference = ReferenceFirstFrame(c, entry.intact);
            if (entry.reference.size() != kRows * kColumns)
                return;
            coded.push_back(entry);
        }
        ok = true;
        failed.clear();
    }
};

Inputs& Made()
{
    static Inputs inputs;
    return inputs;
}

QByteArray Pixels(const MCImage& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.GetPixels()), qsizetype(kRows) * kColumns);
}

QByteArray LE(uint64_t v, int bytes)
{
    QByteArray out;
    for (int b = 0; b < bytes; ++b)
        out.append(char((v >> (8 * b)) & 0xFF));
    return out;
}

// An explicit VR little endian file of one 4 x 4 8-bit frame per fragment given, the pixel data
// of defined or undefined length, and an element after it.
QByteArray Encapsulated(const QList<QByteArray>& fragments, bool definedLength)
{
    auto element = [](uint16_t g, uint16_t e, const char* vr, QByteArray v) {
        if (v.size() % 2)
            v.append(' ');
        return LE(g, 2) + LE(e, 2) + QByteArray(vr) + LE(uint64_t(v.size()), 2) + v;
    };
    const QByteArray meta = element(0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.4.70", 23));
    QByteArray items = LE(0xE000FFFE, 4) + LE(0, 4);
    for (const QByteArray& f : fragments)
        items += LE(0xE000FFFE, 4) + LE(uint64_t(f.size()), 4) + f;
    if (!definedLength)
        items += LE(0xE0DDFFFE, 4) + LE(0, 4);
    return QByteArray(128, '\0') + "DICM" + element(0x0002, 0x0000, "UL", LE(uint64_t(meta.size()), 4)) + meta
        + element(0x0008, 0x0060, "CS", "OT") + element(0x0028, 0x0002, "US", LE(1, 2))
        + element(0x0028, 0x0004, "CS", "MONOCHROME2")
        + element(0x0028, 0x0008, "IS", QByteArray::number(qsizetype(fragments.size())))
        + element(0x0028, 0x0010, "US", LE(4, 2)) + element(0x0028, 0x0011, "US", LE(4, 2))
        + element(0x0028, 0x0100, "US", LE(8, 2)) + element(0x0028, 0x0101, "US", LE(8, 2))
        + element(0x0028, 0x0102, "US", LE(7, 2)) + LE(0x7FE0, 2) + LE(0x0010, 2) + "OB" + LE(0, 2)
        + LE(definedLength ? uint64_t(items.size()) : 0xFFFFFFFFu, 4) + items + element(0x7FE1, 0x0010, "LO", "AFTER PIXELS");
}

// Fragments of the file's pixel data that hold their bytes, and those that do not.
std::pair<size_t, size_t> FragmentsHeld(const CDicomFile& file)
{
    const CDicomTag* pixel = file.FindTag(0x7FE0, 0x0010);
    size_t held = 0, left = 0;
    for (size_t k = 1; pixel != nullptr && k < pixel->GetChildCount(); ++k)
        (pixel->GetChild(k)->GetValue() != nullptr ? held : left) += 1;
    return {held, left};
}
}  // namespace

// Frames after the first that cannot be decoded change nothing in the preview: it shows the
// first frame as the reference decoder gives it, with the window a whole open gives that frame,
// knows every frame, never tries the others and reads only the first frame's fragments.
TEST(FramePreview, DecodesAndReadsTheFirstFrameOnly)
{
    Inputs& inputs = Made();
    ASSERT_TRUE(inputs.ok) << inputs.failed.toStdString();
    for (const Inputs::Coded& c : inputs.coded) {
        if (c.spoiled.isEmpty())
            continue;
        SCOPED_TRACE(c.coding.name);
        CDicomFile whole;
        ASSERT_TRUE(whole.Open(c.intact, true));
        const MCImage* wholeFirst = whole.GetFrame(0);
        ASSERT_NE(wholeFirst, nullptr);

        CDicomFile preview;
        ASSERT_TRUE(preview.OpenPreview(c.spoiled));
        EXPECT_EQ(preview.GetFrameCount(), uint64_t(kFrames));
        EXPECT_TRUE(preview.HoldsFrame(0)) << "the open decodes the first frame, and asking for it does not again";
        const MCImage* first = preview.GetFrame(0);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->GetWidth(), kColumns);
        ASSERT_EQ(first->GetHeight(), kRows);
        ASSERT_EQ(first->GetBitsPerPixel(), 8);
        EXPECT_EQ(Pixels(*first), c.reference);
        EXPECT_EQ(first->GetHeader()->windowCentre, wholeFirst->GetHeader()->windowCentre);
        EXPECT_EQ(first->GetHeader()->windowWidth, wholeFirst->GetHeader()->windowWidth);
        for (uint32_t i = 1; i < kFrames; ++i)
            EXPECT_FALSE(preview.IsFrameFailed(i) || preview.HoldsFrame(i)) << "frame " << i << " was decoded";

        const auto [held, left] = FragmentsHeld(preview);
        const bool oneEach = QLatin1String(c.coding.name) != QLatin1String(kLosslessFragments.name);
        if (oneEach)
            EXPECT_EQ(held, 1u);
        else
            EXPECT_GT(held, 1u) << "the first frame takes several fragments";
        EXPECT_GE(left, size_t(kFrames - 1)) << "fragments of later frames were read";
        // Such a read is never written back as the file.
        EXPECT_FALSE(preview.WriteFile(inputs.dir.filePath("preview-written.dcm")));
    }
}

// Fragments placed by no table are told apart by the stream markers in each: a preview reads them
// all, as a whole read does, and still shows the first frame whole.
TEST(FramePreview, FragmentsWithoutATableAreReadToFindTheFirstFrame)
{
    Inputs& inputs = Made();
    ASSERT_TRUE(inputs.ok) << inputs.failed.toStdString();
    for (const Inputs::Coded& c : inputs.coded) {
        if (!c.spoiled.isEmpty())
            continue;
        SCOPED_TRACE(c.coding.name);
        CDicomFile preview;
        ASSERT_TRUE(preview.OpenPreview(c.intact));
        EXPECT_EQ(preview.GetFrameCount(), uint64_t(kFrames));
        const MCImage* first = preview.GetFrame(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Pixels(*first), c.reference);
        const auto [held, left] = FragmentsHeld(preview);
        EXPECT_GT(held, size_t(kFrames));
        EXPECT_EQ(left, 0u);
    }
}

// A native run: the first frame alone is read and decoded, every frame counted.
TEST(FramePreview, NativeFramesAfterTheFirstAreNotRead)
{
    Inputs& inputs = Made();
    ASSERT_TRUE(inputs.ok) << inputs.failed.toStdString();
    CDicomFile preview;
    ASSERT_TRUE(preview.OpenPreview(inputs.native));
    EXPECT_EQ(preview.GetFrameCount(), uint64_t(kFrames));
    const MCImage* first = preview.GetFrame(0);
    ASSERT_NE(first, nullptr);
    QTemporaryDir dump(QDir::tempPath() + "/ref-XXXXXX");
    EXPECT_EQ(Pixels(*first), reftools::DumpPixelData(inputs.native, dump.filePath("d")).left(kRows * kColumns));
    const CDicomTag* pixel = preview.FindTag(0x7FE0, 0x0010);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->GetFrameCount(), 1u);
}

// A preview read walks the fragments' items without taking their values in: by path, from a device
// and from memory it gives the tree a whole read gives (lengths, positions, the bytes after the
// pixel data), every value read by default, and a preview's file holds each fragment it read with
// the whole read's bytes. Over pydicom's encapsulated files and crafted ones: odd fragment lengths,
// a defined length, an empty fragment.
TEST(FramePreview, AFirstFrameReadWalksTheFragmentsAsAWholeReadDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    QDirIterator it(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files"), QDir::Files);
    while (it.hasNext())
        paths << it.next();
    // Beyond the first read of the file too: a large fragment, runs of small ones, a large one.
    QList<QByteArray> odd{QByteArray(3, 'a'), QByteArray(), QByteArray(17, 'b'), QByteArray(70001, 'c')};
    for (int k = 0; k < 300; ++k)
        odd << QByteArray(301 + 2 * (k % 7), char('d' + k % 20));
    odd << QByteArray(40001, 'y') << QByteArray(5, 'z');
    for (bool defined : {false, true}) {
        const QString path = dir.filePath(defined ? "defined.dcm" : "undefined.dcm");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Encapsulated(odd, defined));
        f.close();
        paths << path;
    }
    paths.sort();

    int walked = 0;
    for (const QString& path : paths) {
        CDicomHeader whole;
        if (!whole.ReadFile(path))
            continue;
        const CDicomTag* pixel = whole.FindTag(0x7FE0, 0x0010);
        if (pixel == nullptr || pixel->GetChildCount() == 0)
            continue;
        SCOPED_TRACE(path.toStdString());
        ++walked;
        QFile device(path);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const QByteArray bytes = device.readAll();
        CDicomHeader byPath, byDevice, inMemory;
        ASSERT_TRUE(byPath.ReadFirstFrame(path));
        ASSERT_TRUE(byDevice.LoadFromDevice(device, CDicomHeader::LoadMode::FirstFrame));
        ASSERT_TRUE(inMemory.LoadFromMemory(bytes, CDicomHeader::LoadMode::FirstFrame));
        for (const CDicomHeader* first : {&byPath, &byDevice, &inMemory}) {
            ASSERT_EQ(first->GetTagCount(), whole.GetTagCount());
            const CDicomTag* p = first->FindTag(0x7FE0, 0x0010);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(CDicomTag::IsEqual(p, pixel));
            ASSERT_EQ(p->GetChildCount(), pixel->GetChildCount());
            for (size_t k = 0; k < p->GetChildCount(); ++k)
                EXPECT_EQ(p->GetChild(k)->GetValuePosition(), pixel->GetChild(k)->GetValuePosition()) << k;
            EXPECT_EQ(first->GetBytesAfterPixelData(), whole.GetBytesAfterPixelData());
        }
        CDicomFile preview;
        if (!preview.OpenPreview(path) || preview.FindTag(0x7FE0, 0x0010) == nullptr)
            continue;  // a file of one frame keeps no pixel data once it is shown
        const CDicomTag* p = preview.FindTag(0x7FE0, 0x0010);
        ASSERT_EQ(p->GetChildCount(), pixel->GetChildCount());
        for (size_t k = 0; k < p->GetChildCount(); ++k) {
            const CDicomTag* ours = p->GetChild(k);
            const CDicomTag* theirs = pixel->GetChild(k);
            EXPECT_EQ(ours->GetLength(), theirs->GetLength()) << k;
            EXPECT_EQ(ours->GetValuePosition(), theirs->GetValuePosition()) << k;
            if (ours->GetValue() != nullptr) {
                EXPECT_EQ(ours->GetValueView().toByteArray(), theirs->GetValueView().toByteArray()) << k;
            }
        }
    }
    EXPECT_GT(walked, 20);
}
