// The load variants and the stream reader on crafted files and on pydicom's encoding twins.

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag7FE0.h"

#include "common/AllocatedBytes.h"
#include "common/CraftedFiles.h"
#include "common/PeakHeapBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

// Words of a refusal as text when a check fails.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Mode = CDicomHeader::LoadMode;

QString TestFile(const char* name)
{
    return QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/") + QLatin1String(name);
}

// Crafted streams with odd-length values left as they are, so that every byte is the one written.
struct Stream : crafted::Stream
{
    Stream() { padOddValues = false; }
};

using crafted::Part10;
using crafted::kExplicitBE;
using crafted::kExplicitLE;
using crafted::kImplicitLE;

// The data set of a small 8-bit monochrome image: rows x columns, frames, then its pixel data.
QByteArray ImageDataSet(uint16_t rows, uint16_t columns, const QByteArray& frames, uint32_t pixelLength,
                        bool littleEndian = true)
{
    Stream s;
    s.littleEndian = littleEndian;
    s.Element(0x0008, 0x0060, "CS", "OT")
        .US(0x0028, 0x0002, 1)
        .Element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
    if (!frames.isEmpty())
        s.Element(0x0028, 0x0008, "IS", frames);
    s.US(0x0028, 0x0010, rows).US(0x0028, 0x0011, columns).US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8);
    s.Header(0x7FE0, 0x0010, "OB", pixelLength);
    QByteArray pixels(qsizetype(pixelLength), '\0');
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 7);
    return s.Raw(pixels).bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Top-level elements of groups above 0002, by tag, so that encoding twins can be compared.
std::map<std::pair<uint16_t, uint16_t>, const CDicomTag*> DataSetElements(const CDicomHeader& h)
{
    std::map<std::pair<uint16_t, uint16_t>, const CDicomTag*> map;
    for (const auto& t : h.GetTags())
        if (t->GetGroup() > 0x0002)
            map.emplace(std::make_pair(t->GetGroup(), t->GetElement()), t.get());
    return map;
}

// Every leaf of an element's tree as tag path and value.
std::vector<std::pair<std::string, QByteArray>> Leaves(const CDicomTag& tag, const std::string& path = {})
{
    char name[16];
    std::snprintf(name, sizeof name, "%04x%04x.", tag.GetGroup(), tag.GetElement());
    const std::string here = path + name;
    std::vector<std::pair<std::string, QByteArray>> out;
    if (tag.GetChildCount() == 0)
        out.emplace_back(here, tag.GetValueView().toByteArray());
    for (size_t i = 0; i < tag.GetChildCount(); ++i)
    {
        auto sub = Leaves(*tag.GetChild(i), here);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

} // namespace

// ---- encodings ----

TEST(Reader, ExplicitLittleEndianPart10)
{
    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(TestFile("CT_small.dcm")));
    EXPECT_TRUE(h.HasMetaGroup());
    EXPECT_TRUE(h.IsExplicitVR());
    EXPECT_TRUE(h.IsLittleEndian());
    EXPECT_EQ(std::memcmp(h.GetMagic().data(), "DICM", 4), 0);
    // Meta elements first, then the data set in file order.
    ASSERT_GT(h.GetTagCount(), 10u);
    EXPECT_EQ(h.GetTag(0)->GetGroup(), 0x0002);
    size_t firstDataSet = 0;
    while (h.GetTag(firstDataSet)->GetGroup() == 0x0002)
        ++firstDataSet;
    for (size_t i = firstDataSet; i < h.GetTagCount(); ++i)
        EXPECT_NE(h.GetTag(i)->GetGroup(), 0x0002);
    const CDicomTag* pixel = h.FindTag(0x7FE0, 0x0010);
    ASSERT_TRUE(pixel && pixel->AsPixelTag());
    EXPECT_EQ(pixel->GetFrameCount(), 1u);
    EXPECT_EQ(pixel->AsPixelTag()->GetFrameSize(0), 128 * 128 * 2);
}

TEST(Reader, BigEndianAndImplicitTwinsGiveTheSameValues)
{
    struct Twin
    {
        const char* reference;
        const char* other;
        bool littleEndian;
    };
    const Twin twins[] = {{"MR_small.dcm", "MR_small_bigendian.dcm", false},
                          {"MR_small.dcm", "MR_small_expb.dcm", false},
                          {"MR_small.dcm", "MR_small_implicit.dcm", true},
                          {"rtdose.dcm", "rtdose_expb.dcm", false}};
    for (const Twin& twin : twins)
    {
        SCOPED_TRACE(twin.other);
        CDicomHeader a;
        CDicomHeader b;
        ASSERT_TRUE(a.ReadFile(TestFile(twin.reference)));
        ASSERT_TRUE(b.ReadFile(TestFile(twin.other)));
        EXPECT_EQ(b.IsLittleEndian(), twin.littleEndian);
        const auto ea = DataSetElements(a);
        const auto eb = DataSetElements(b);
        size_t compared = 0;
        for (const auto& [tag, elementA] : ea)
        {
            const auto it = eb.find(tag);
            if (it == eb.end() || tag.second == 0x0000 || tag.first == 0x7FE0)
                continue;
            const CDicomTag* elementB = it->second;
            // Item and sequence lengths may be encoded differently; the leaves must agree.
            EXPECT_EQ(Leaves(*elementA), Leaves(*elementB)) << std::hex << tag.first << "," << tag.second;
            ++compared;
        }
        EXPECT_GT(compared, 20u);
        const CDicomTag* pa = a.FindTag(0x7FE0, 0x0010);
        const CDicomTag* pb = b.FindTag(0x7FE0, 0x0010);
        ASSERT_TRUE(pa && pb && pa->AsPixelTag() && pb->AsPixelTag());
        ASSERT_EQ(pa->GetFrameCount(), pb->GetFrameCount());
        ASSERT_GT(pa->GetFrameCount(), 0u);
        for (size_t i = 0; i < pa->GetFrameCount(); ++i)
        {
            QByteArray frame = pb->AsPixelTag()->GetFrame(i);
            if (a.m_bitsAllocated == 32 && !twin.littleEndian)
            {
                // An OW value is a run of 16-bit words: a big-endian 32-bit sample arrives with its
                // two words in stream order (as DCMTK reads it too).
                for (qsizetype j = 0; j + 4 <= frame.size(); j += 4)
                    frame = frame.left(j) + frame.mid(j + 2, 2) + frame.mid(j, 2) + frame.mid(j + 4);
            }
            EXPECT_EQ(pa->AsPixelTag()->GetFrame(i), frame) << "frame " << i;
        }
    }
}

TEST(Reader, BigEndianSwapsNumbersByVRAndATByWords)
{
    Stream s;
    s.littleEndian = false;
    s.Element(0x0008, 0x0060, "CS", "OT");
    s.Header(0x0020, 0x5000, "AT", 4).U16(0x0028).U16(0x0010);   // one tag as two words
    s.Header(0x0028, 0x9001, "UL", 4).U32(0x01020304);
    s.Header(0x0028, 0x9002, "SS", 2).U16(0xFFFE);
    s.Header(0x0028, 0x9003, "FD", 8).U32(0x3FF80000).U32(0);     // 1.5
    s.Element(0x0028, 0x9004, "LO", "AB");
    CDicomHeader h;
    ASSERT_TRUE(h.LoadFromMemory(Part10(kExplicitBE, s.bytes), Mode::File));
    EXPECT_FALSE(h.IsLittleEndian());
    const CDicomTag* at = h.FindTag(0x0020, 0x5000);
    ASSERT_TRUE(at);
    const auto* v = reinterpret_cast<const uint16_t*>(at->GetValue());
    EXPECT_EQ(v[0], 0x0028);
    EXPECT_EQ(v[1], 0x0010);
    EXPECT_EQ(h.FindTag(0x0028, 0x9001)->GetInteger(), 0x01020304);
    EXPECT_EQ(h.FindTag(0x0028, 0x9002)->GetInteger(), -2);
    EXPECT_DOUBLE_EQ(h.FindTag(0x0028, 0x9003)->GetFloat(), 1.5);
    EXPECT_EQ(h.FindTag(0x0028, 0x9004)->GetValueView(), QByteArrayView("AB"));
}

TEST(Reader, FilesWithoutMetaGroup)
{
    for (const char* name : {"ExplVR_LitEndNoMeta.dcm", "ExplVR_BigEndNoMeta.dcm"})
    {
        SCOPED_TRACE(name);
        CDicomHeader h;
        ASSERT_TRUE(h.ReadFile(TestFile(name)));
        EXPECT_FALSE(h.HasMetaGroup());
        EXPECT_TRUE(h.IsExplicitVR());
    }

    // Bare implicit VR whose first length bytes spell "CS": the explicit guess fails further
    // on and the whole data set is read again as implicit VR.
    Stream s;
    s.explicitVR = false;
    s.Header(0x0008, 0x0005, nullptr, 0x5343).Raw(QByteArray(0x5343, char(0xFF)));
    s.Element(0x0008, 0x0060, nullptr, "OT").Element(0x0010, 0x0010, nullptr, "Doe^J ");
    ASSERT_EQ(s.bytes.mid(4, 2), QByteArray("CS"));
    CDicomHeader h;
    // Three elements only: the file loads need six and refuse it.
    EXPECT_FALSE(h.LoadFromMemory(s.bytes, Mode::File));
    EXPECT_EQ(h.GetTagCount(), 0u);

    // With three more elements the guess-and-retry path of the file loads accepts it too.
    s.Element(0x0010, 0x0020, nullptr, "ID").Element(0x0020, 0x000D, nullptr, "1.2").Element(0x0020, 0x0010, nullptr, "7 ");
    CDicomHeader retried;
    ASSERT_TRUE(retried.LoadFromMemory(s.bytes, Mode::File));
    EXPECT_FALSE(retried.HasMetaGroup());
    EXPECT_FALSE(retried.IsExplicitVR());
    EXPECT_EQ(retried.GetTagCount(), 6u);
    EXPECT_EQ(retried.GetTag(0)->GetGroup(), 0x0008);
    EXPECT_EQ(retried.GetTag(0)->GetLength(), 0x5344u);   // the long value, padded to even
    EXPECT_EQ(retried.FindTag(0x0010, 0x0010)->GetValueView(), QByteArrayView("Doe^J "));
}

TEST(Reader, ShortBareDataSetAndStrayBytes)
{
    Stream s;
    s.explicitVR = false;
    for (uint16_t e = 1; e <= 6; ++e)
        s.Element(0x0008, uint16_t(0x0010 + e), nullptr, "AB");
    ASSERT_LT(s.bytes.size(), 132);
    CDicomHeader h;
    ASSERT_TRUE(h.LoadFromMemory(s.bytes, Mode::File));
    EXPECT_EQ(h.GetTagCount(), 6u);
    EXPECT_FALSE(h.IsExplicitVR());
    // One to three stray bytes after the last element: no room for a tag.
    EXPECT_FALSE(h.LoadFromMemory(s.bytes + "xy", Mode::File));
    EXPECT_EQ(h.GetTagCount(), 0u);
}

// ---- sequences, items, pixel data ----

TEST(Reader, UndefinedLengthSequencesItemsAndUN)
{
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT");
    // SQ (undefined) > item (undefined) > nested SQ (defined) > item (defined) > element
    Stream inner;
    inner.Element(0x0008, 0x0100, "SH", "CODE");
    Stream nested;
    nested.Item(uint32_t(inner.bytes.size())).Raw(inner.bytes);
    s.Header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).Item(0xFFFFFFFF);
    s.Header(0x0008, 0x1140, "SQ", uint32_t(nested.bytes.size())).Raw(nested.bytes);
    s.Element(0x0008, 0x1150, "UI", QByteArray("1.2.3\0", 6));
    s.ItemEnd().SequenceEnd();
    // An empty sequence written with a delimiter inside its defined length of 8.
    s.Header(0x0008, 0x1199, "SQ", 8).SequenceEnd();
    // UN of undefined length: its items are implicit VR.
    Stream implicitItem;
    implicitItem.explicitVR = false;
    implicitItem.Element(0x0011, 0x1010, nullptr, "PRIV");
    s.Header(0x0011, 0x1001, "UN", 0xFFFFFFFF).Item(0xFFFFFFFF).Raw(implicitItem.bytes).ItemEnd().SequenceEnd();
    s.Element(0x0011, 0x1002, "UN", "ab");
    s.Element(0x0020, 0x000D, "UI", "1.2");

    CDicomHeader h;
    ASSERT_TRUE(h.LoadFromMemory(Part10(kExplicitLE, s.bytes), Mode::File));
    const CDicomTag* seq = h.FindTag(0x0008, 0x1115);
    ASSERT_TRUE(seq);
    EXPECT_EQ(seq->GetLength(), CDicomTag::UndefinedLength);
    ASSERT_EQ(seq->GetChildCount(), 1u);
    const CDicomTag* item = seq->GetChild(0);
    EXPECT_EQ(item->GetParent(), seq);
    ASSERT_EQ(item->GetChildCount(), 2u);
    const CDicomTag* nestedSeq = item->GetChild(0);
    EXPECT_EQ(nestedSeq->GetElement(), 0x1140);
    ASSERT_EQ(nestedSeq->GetChildCount(), 1u);
    ASSERT_EQ(nestedSeq->GetChild(0)->GetChildCount(), 1u);
    EXPECT_EQ(nestedSeq->GetChild(0)->GetChild(0)->GetValueView(), QByteArrayView("CODE"));
    EXPECT_EQ(item->GetChild(1)->GetElement(), 0x1150);

    const CDicomTag* empty = h.FindTag(0x0008, 0x1199);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetLength(), 0u);
    EXPECT_EQ(empty->GetChildCount(), 0u);

    const CDicomTag* un = h.FindTag(0x0011, 0x1001);
    ASSERT_TRUE(un);
    ASSERT_EQ(un->GetChildCount(), 1u);
    ASSERT_EQ(un->GetChild(0)->GetChildCount(), 1u);
    EXPECT_EQ(un->GetChild(0)->GetChild(0)->GetValueView(), QByteArrayView("PRIV"));
    EXPECT_TRUE(h.IsExplicitVR()) << "the flag is restored after the UN items";
    const CDicomTag* unBytes = h.FindTag(0x0011, 0x1002);
    ASSERT_TRUE(unBytes);
    EXPECT_EQ(unBytes->GetChildCount(), 0u);
    EXPECT_EQ(unBytes->GetValueView(), QByteArrayView("ab"));
    EXPECT_TRUE(h.FindTag(0x0020, 0x000D));
}

TEST(Reader, OddLengthInsideAnItemAdvancesByTheStreamLength)
{
    Stream item;
    item.Element(0x0008, 0x0100, "SH", "ABCDE").Element(0x0008, 0x0102, "SH", "XY");
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT");
    s.Header(0x0008, 0x1115, "SQ", 8 + uint32_t(item.bytes.size())).Item(uint32_t(item.bytes.size())).Raw(item.bytes);
    s.Element(0x0020, 0x000D, "UI", "1.2");
    CDicomHeader h;
    ASSERT_TRUE(h.LoadFromMemory(Part10(kExplicitLE, s.bytes), Mode::File));
    const CDicomTag* it = h.FindTag(0x0008, 0x1115)->GetChild(0);
    ASSERT_EQ(it->GetChildCount(), 2u);
    EXPECT_EQ(it->GetChild(0)->GetValueView(), QByteArrayView("ABCDE "));
    EXPECT_EQ(it->GetChild(1)->GetValueView(), QByteArrayView("XY"));
}

TEST(Reader, EncapsulatedPixelDataAndBytesAfterIt)
{
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, 8);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(4).U32(0).Item(6).Raw("abcdef").Item(2).Raw("gh").SequenceEnd();
    const QByteArray padding = Stream().Element(0xFFFC, 0xFFFC, "OB", QByteArray(6, '\0')).bytes;
    CDicomHeader h;
    ASSERT_TRUE(h.LoadFromMemory(Part10("1.2.840.10008.1.2.4.70", s.bytes + padding), Mode::File));
    const CDicomTag* pixel = h.FindTag(0x7FE0, 0x0010);
    ASSERT_TRUE(pixel);
    ASSERT_EQ(pixel->GetChildCount(), 3u);   // offset table + two fragments
    EXPECT_EQ(pixel->GetChild(0)->GetLength(), 4u);
    EXPECT_EQ(pixel->GetChild(1)->GetValueView(), QByteArrayView("abcdef"));
    EXPECT_EQ(pixel->GetChild(2)->GetValueView(), QByteArrayView("gh"));
    EXPECT_EQ(h.GetBytesAfterPixelData(), padding);
    EXPECT_FALSE(h.FindTag(0xFFFC, 0xFFFC));

    // A fragment that does not start with an item is refused.
    Stream bad;
    bad.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0010, 2);
    bad.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(0).U16(0x0008).U16(0x0010).U32(0).SequenceEnd();
    EXPECT_FALSE(h.LoadFromMemory(Part10("1.2.840.10008.1.2.4.70", bad.bytes), Mode::File));
    EXPECT_EQ(h.GetTagCount(), 0u);
}

TEST(Reader, NativeFramesFirstFrameAndYbr422)
{
    const QByteArray trailer("\xFC\xFF\xFC\xFF" "OB\0\0\2\0\0\0zz", 14);
    const QByteArray file = Part10(kExplicitLE, ImageDataSet(4, 5, "10", 200) + trailer);
    CDicomHeader all;
    ASSERT_TRUE(all.LoadFromMemory(file, Mode::File));
    const CDicomTag* pixel = all.FindTag(0x7FE0, 0x0010);
    ASSERT_TRUE(pixel && pixel->AsPixelTag());
    ASSERT_EQ(pixel->GetFrameCount(), 10u);
    for (size_t i = 0; i < 10; ++i)
    {
        const QByteArray& frame = pixel->AsPixelTag()->GetFrame(i);
        ASSERT_EQ(frame.size(), 20);
        EXPECT_EQ(uint8_t(frame[0]), uint8_t(i * 20 * 7)) << i;
    }
    EXPECT_EQ(all.GetBytesAfterPixelData(), trailer);

    CDicomHeader first;
    ASSERT_TRUE(first.LoadFromMemory(file, Mode::FirstFrame));
    EXPECT_EQ(first.FindTag(0x7FE0, 0x0010)->GetFrameCount(), 1u);
    EXPECT_EQ(first.GetBytesAfterPixelData(), trailer) << "after the whole value, not after frame 1";

    // From a file the frames are read straight into their buffers: the same result.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.dcm"));
    ASSERT_TRUE(WriteFile(path, file));
    for (bool firstOnly : {false, true})
    {
        CDicomHeader fromFile;
        ASSERT_TRUE(firstOnly ? fromFile.ReadFirstFrame(path) : fromFile.ReadFile(path));
        const CDicomHeader& ref = firstOnly ? first : all;
        const CDicomTag* p = fromFile.FindTag(0x7FE0, 0x0010);
        ASSERT_EQ(p->GetFrameCount(), ref.FindTag(0x7FE0, 0x0010)->GetFrameCount());
        for (size_t i = 0; i < p->GetFrameCount(); ++i)
            EXPECT_EQ(p->AsPixelTag()->GetFrame(i), ref.FindTag(0x7FE0, 0x0010)->AsPixelTag()->GetFrame(i));
        EXPECT_EQ(fromFile.GetBytesAfterPixelData(), trailer);
    }

    CDicomHeader header;
    ASSERT_TRUE(header.LoadFromMemory(file, Mode::Header));
    EXPECT_FALSE(header.FindTag(0x7FE0, 0x0010));
    EXPECT_TRUE(header.GetBytesAfterPixelData().isEmpty());

    // YBR_FULL_422 8-bit RGB 100 x 100: 30000 x 2/3 bytes per frame.
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, 3).Element(0x0028, 0x0004, "CS", "YBR_FULL_422");
    s.Element(0x0028, 0x0008, "IS", "3 ").US(0x0028, 0x0010, 100).US(0x0028, 0x0011, 100).US(0x0028, 0x0100, 8);
    s.Header(0x7FE0, 0x0010, "OB", 60000).Raw(QByteArray(60000, 'p'));
    CDicomHeader ybr;
    ASSERT_TRUE(ybr.LoadFromMemory(Part10(kExplicitLE, s.bytes), Mode::File));
    const CDicomTag* yp = ybr.FindTag(0x7FE0, 0x0010);
    ASSERT_EQ(yp->GetFrameCount(), 3u);
    EXPECT_EQ(yp->AsPixelTag()->GetFrameSize(2), 20000);
}

TEST(Reader, ImplicitPixelDataOfSixteenBitsIsOW)
{
    for (uint16_t bits : {uint16_t(8), uint16_t(16)})
    {
        Stream s;
        s.explicitVR = false;
        s.Element(0x0008, 0x0060, nullptr, "OT").US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, bits);
        s.Header(0x7FE0, 0x0010, nullptr, 4u * bits / 8).Raw(QByteArray(4 * bits / 8, 'x'));
        CDicomHeader h;
        ASSERT_TRUE(h.LoadFromMemory(Part10(kImplicitLE, s.bytes), Mode::File));
        EXPECT_EQ(h.FindTag(0x7FE0, 0x0010)->GetVR(), bits > 8 ? QStringLiteral("OW") : QStringLiteral("OB"));
    }
}

// ---- load variants ----

TEST(ReaderLoads, PathsAndFailures)
{
    QTemporaryDir dir;
    CDicomHeader h;
    EXPECT_FALSE(h.ReadHeader(dir.filePath(QStringLiteral("missing.dcm"))));
    EXPECT_TRUE(h.GetFileName().isEmpty());
    EXPECT_TRUE(h.GetFolder().isEmpty());
    EXPECT_TRUE(h.GetFilePath().isEmpty());

    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(WriteFile(text, QByteArray(300, 'z')));
    EXPECT_FALSE(h.ReadHeader(text));
    EXPECT_EQ(h.GetTagCount(), 0u);
    EXPECT_EQ(h.GetFileName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(h.GetFolder(), dir.path() + QLatin1Char('/'));
    EXPECT_EQ(h.GetFilePath(), text);

    // A bare name lives in the current folder.
    h.SetFilePath(QStringLiteral("IM0001"));
    EXPECT_EQ(h.GetFolder(), QDir::currentPath() + QLatin1Char('/'));
    EXPECT_EQ(h.GetFileName(), QStringLiteral("IM0001"));
    EXPECT_EQ(h.GetFilePath(), QDir::currentPath() + QStringLiteral("/IM0001"));
    h.SetFilePath(QString());
    EXPECT_TRUE(h.GetFilePath().isEmpty());
}

namespace {

// Two loads of the same bytes agree in every element (tag, VR, length, value, children), every
// value position, the pixel value and the description taken from the elements.
void ExpectSameLoad(const CDicomHeader& a, const CDicomHeader& b)
{
    ASSERT_EQ(a.GetTagCount(), b.GetTagCount());
    std::function<void(const CDicomTag&, const CDicomTag&)> samePositions = [&](const CDicomTag& x, const CDicomTag& y) {
        EXPECT_EQ(x.GetValuePosition(), y.GetValuePosition()) << std::hex << x.GetGroup() << "," << x.GetElement();
        ASSERT_EQ(x.GetChildCount(), y.GetChildCount());
        for (size_t i = 0; i < x.GetChildCount(); ++i)
            samePositions(*x.GetChild(i), *y.GetChild(i));
    };
    for (size_t i = 0; i < a.GetTagCount(); ++i)
    {
        const CDicomTag& x = *a.GetTag(i);
        const CDicomTag& y = *b.GetTag(i);
        EXPECT_TRUE(CDicomTag::IsEqual(&x, &y)) << std::hex << x.GetGroup() << "," << x.GetElement();
        samePositions(x, y);
        EXPECT_EQ(x.GetFrameCount(), y.GetFrameCount());
        if (x.AsPixelTag() && y.AsPixelTag())
        {
            EXPECT_EQ(x.AsPixelTag()->GetNativeValue(), y.AsPixelTag()->GetNativeValue());
        }
    }
    EXPECT_EQ(a.GetBytesAfterPixelData(), b.GetBytesAfterPixelData());
    EXPECT_EQ(a.GetMemoryEstimate(), b.GetMemoryEstimate());
    EXPECT_EQ(a.GetFileSize(), b.GetFileSize());
    EXPECT_EQ(a.IsExplicitVR(), b.IsExplicitVR());
    EXPECT_EQ(a.IsLittleEndian(), b.IsLittleEndian());
    EXPECT_EQ(a.m_rows, b.m_rows);
    EXPECT_EQ(a.m_numberOfFrames, b.m_numberOfFrames);
}

// Loads a file by its path, from an open QFile and from its bytes in memory, in one mode; the
// three must agree.
void ExpectPathLoadLikeTheOthers(const QString& path, Mode mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    CDicomHeader byPath;
    bool pathOk = false;
    switch (mode)
    {
    case Mode::Header: pathOk = byPath.ReadHeader(path); break;
    case Mode::File: pathOk = byPath.ReadFile(path); break;
    case Mode::FirstFrame: pathOk = byPath.ReadFirstFrame(path); break;
    case Mode::DicomDir: pathOk = byPath.ReadDicomDir(path); break;
    case Mode::DataSet: pathOk = byPath.ReadDataSet(path); break;
    case Mode::Weigh: pathOk = byPath.ReadForWeight(path); break;
    }
    CDicomHeader byDevice;
    const bool deviceOk = byDevice.LoadFromDevice(file, mode);
    CDicomHeader inMemory;
    const bool memoryOk = inMemory.LoadFromMemory(bytes, mode);
    EXPECT_EQ(pathOk, deviceOk);
    EXPECT_EQ(pathOk, memoryOk);
    if (pathOk && deviceOk)
    {
        ExpectSameLoad(byPath, byDevice);
    }
    if (pathOk && memoryOk)
    {
        ExpectSameLoad(byPath, inMemory);
    }
}

} // namespace

TEST(ReaderLoads, PathLoadsReadLikeDeviceAndMemoryLoads)
{
    QTemporaryDir dir;
    QStringList paths;
    // Headers that end inside the first read, at its end, and several reads further on; a file of
    // exactly that first read's size; values that run past the end of the file.
    for (const int privateBytes : {0, 16 * 1024 - 400, 16 * 1024, 40 * 1024, 300 * 1024})
    {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT");
        if (privateBytes > 0)
            s.Element(0x0009, 0x1010, "OB", QByteArray(privateBytes, char(privateBytes % 251)));
        const QByteArray file = Part10(kExplicitLE, s.bytes + ImageDataSet(64, 64, "2", 64 * 64 * 2));
        for (const qsizetype cut : {qsizetype(0), qsizetype(1000)})
        {
            const QString path = dir.filePath(QStringLiteral("crafted-%1-%2.dcm").arg(privateBytes).arg(cut));
            ASSERT_TRUE(WriteFile(path, file.left(file.size() - cut)));
            paths << path;
        }
    }
    {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT");
        const QByteArray head = Part10(kExplicitLE, s.bytes);
        s.Header(0x0009, 0x1010, "OB", uint32_t(16 * 1024 - head.size() - 12)).Raw(QByteArray(16 * 1024 - head.size() - 12, 'x'));
        const QString path = dir.filePath(QStringLiteral("exactly16k.dcm"));
        const QByteArray file = Part10(kExplicitLE, s.bytes);
        ASSERT_EQ(file.size(), 16 * 1024);
        ASSERT_TRUE(WriteFile(path, file));
        paths << path;
    }
    QDir pydicom(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files"));
    for (const QString& name : pydicom.entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name))
        paths << pydicom.filePath(name);
    paths << TestFile("dicomdirtests/DICOMDIR");
    ASSERT_GT(paths.size(), 50);
    for (const QString& path : paths)
    {
        SCOPED_TRACE(path.toStdString());
        for (Mode mode : {Mode::Header, Mode::File, Mode::FirstFrame, Mode::DicomDir, Mode::DataSet})
        {
            SCOPED_TRACE(int(mode));
            ExpectPathLoadLikeTheOthers(path, mode);
        }
    }
}

namespace {

constexpr uint32_t kMB = 1024 * 1024;

// Bytes that tell their place: byte i of a value differs from byte i of every other megabyte of
// it, and values of other seeds differ.
QByteArray Placed(uint32_t size, int seed)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    char* out = bytes.data();
    for (uint32_t i = 0; i < size; ++i)
        out[i] = char((i * 131u + (i >> 20) * 71u + uint32_t(seed) * 29u) & 0xFF);
    return bytes;
}

// Where the first byte differs (-1: none), so a failure names the megabyte that went wrong.
qsizetype FirstDifference(QByteArrayView got, const QByteArray& want)
{
    const qsizetype common = std::min(got.size(), want.size());
    const auto at = std::mismatch(got.data(), got.data() + common, want.constData());
    if (at.first != got.data() + common)
        return at.first - got.data();
    return got.size() == want.size() ? -1 : common;
}

} // namespace

// Values larger than the read's pieces, fragments among small ones, a large odd-length value,
// more than two megabytes of small values in items and the bytes after the pixel data: every byte
// as written, by path, from a device and from memory alike, whole or as a preview.
TEST(ReaderLoads, LargeValuesHoldEveryMegabyteAsWritten)
{
    QTemporaryDir dir;
    const QByteArray privateValue = Placed(3 * kMB + 6, 1);
    const QByteArray oddValue = Placed(70001, 2);
    const std::vector<QByteArray> fragments = {Placed(100, 3), Placed(3 * kMB + 2, 4), Placed(70000, 5),
                                               Placed(10, 6), Placed(kMB + kMB / 2, 7)};
    constexpr int kItems = 1100;
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").Element(0x0009, 0x0010, "LO", "PLACED  ");
    s.Element(0x0009, 0x1010, "OB", privateValue).Element(0x0009, 0x1011, "OB", oddValue);
    s.Header(0x0009, 0x1012, "SQ", 0xFFFFFFFF);
    for (int k = 0; k < kItems; ++k)
        s.Item(0xFFFFFFFF).Element(0x0009, 0x1013, "OB", Placed(2000, k)).ItemEnd();
    s.SequenceEnd();
    s.US(0x0028, 0x0002, 1).US(0x0028, 0x0010, 8).US(0x0028, 0x0011, 8).US(0x0028, 0x0100, 8);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(0);
    for (const QByteArray& fragment : fragments)
        s.Item(uint32_t(fragment.size())).Raw(fragment);
    s.SequenceEnd();
    const QByteArray after = Stream().Element(0xFFFC, 0xFFFC, "OB", Placed(200, 8)).bytes;
    const QString path = dir.filePath(QStringLiteral("placed.dcm"));
    ASSERT_TRUE(WriteFile(path, Part10("1.2.840.10008.1.2.4.90", s.bytes + after)));

    for (Mode mode : {Mode::Header, Mode::File, Mode::FirstFrame, Mode::DataSet})
    {
        SCOPED_TRACE(int(mode));
        ExpectPathLoadLikeTheOthers(path, mode);
    }
    for (Mode mode : {Mode::File, Mode::FirstFrame})
    {
        SCOPED_TRACE(int(mode));
        CDicomHeader h;
        ASSERT_TRUE(mode == Mode::File ? h.ReadFile(path) : h.ReadFirstFrame(path));
        const CDicomTag* big = h.FindTag(0x0009, 0x1010);
        ASSERT_TRUE(big);
        EXPECT_EQ(FirstDifference(big->GetValueView(), privateValue), -1);
        // An odd length is padded with a NUL, as every value of its VR.
        const CDicomTag* odd = h.FindTag(0x0009, 0x1011);
        ASSERT_TRUE(odd);
        EXPECT_EQ(FirstDifference(odd->GetValueView(), oddValue + QByteArray(1, '\0')), -1);
        const CDicomTag* sequence = h.FindTag(0x0009, 0x1012);
        ASSERT_TRUE(sequence);
        ASSERT_EQ(sequence->GetChildCount(), size_t(kItems));
        for (int k : {0, kItems / 2, kItems - 1})
        {
            const CDicomTag* item = sequence->GetChild(size_t(k));
            ASSERT_EQ(item->GetChildCount(), 1u);
            EXPECT_EQ(FirstDifference(item->GetChild(0)->GetValueView(), Placed(2000, k)), -1);
        }
        const CDicomTag* pixel = h.FindTag(0x7FE0, 0x0010);
        ASSERT_TRUE(pixel);
        ASSERT_EQ(pixel->GetChildCount(), fragments.size() + 1);
        for (size_t k = 0; k < fragments.size(); ++k)
        {
            SCOPED_TRACE(k);
            EXPECT_EQ(FirstDifference(pixel->GetChild(k + 1)->GetValueView(), fragments[k]), -1);
        }
        EXPECT_EQ(h.GetBytesAfterPixelData(), after);
    }

    // Big endian: a large word value is swapped in every megabyte, read straight or not.
    Stream be;
    be.littleEndian = false;
    const QByteArray words = Placed(2 * kMB + 4, 9);
    be.Element(0x0008, 0x0060, "CS", "OT").Element(0x0009, 0x0010, "LO", "PLACED  ").Element(0x0009, 0x1010, "OW", words);
    be.Element(0x0009, 0x1011, "LO", "after");
    const QString bigEndian = dir.filePath(QStringLiteral("placed-be.dcm"));
    ASSERT_TRUE(WriteFile(bigEndian, Part10(kExplicitBE, be.bytes)));
    ExpectPathLoadLikeTheOthers(bigEndian, Mode::File);
    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(bigEndian));
    QByteArray swapped = words;
    for (qsizetype i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    ASSERT_TRUE(h.FindTag(0x0009, 0x1010));
    EXPECT_EQ(FirstDifference(h.FindTag(0x0009, 0x1010)->GetValueView(), swapped), -1);
    ASSERT_TRUE(h.FindTag(0x0009, 0x1011));
    EXPECT_EQ(h.FindTag(0x0009, 0x1011)->GetValueView(), QByteArrayView("after "));
}

// A file read by its path is held once: its large values go from the file into their own
// buffers, not through a read buffer that holds the file as well.
TEST(ReaderLoads, AnEncapsulatedFileIsHeldOnceWhileRead)
{
    QTemporaryDir dir;
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, 1);
    s.US(0x0028, 0x0010, 8).US(0x0028, 0x0011, 8).US(0x0028, 0x0100, 8);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(0);
    uint64_t values = 0;
    // Fragments of a JPEG 2000 cine's frames, some larger than a piece of the read.
    for (int k = 0; k < 12; ++k)
    {
        const QByteArray fragment = Placed(k % 3 == 0 ? kMB + 4096 : 300 * 1024, k);
        s.Item(uint32_t(fragment.size())).Raw(fragment);
        values += uint64_t(fragment.size());
    }
    s.SequenceEnd();
    const QString path = dir.filePath(QStringLiteral("cine.dcm"));
    const QByteArray file = Part10("1.2.840.10008.1.2.4.90", s.bytes);
    ASSERT_TRUE(WriteFile(path, file));
    CDicomHeader h;
    bool read = false;
    const std::optional<uint64_t> peak = heap::PeakBytesDuring([&] { read = h.ReadFile(path); });
    ASSERT_TRUE(read);
    ASSERT_EQ(h.FindTag(0x7FE0, 0x0010)->GetChildCount(), 13u);
    if (!peak)
        GTEST_SKIP() << "heap not counted in this build";
    // The values, the elements and a read buffer far smaller than a fragment; the file taken in
    // through the read buffer would be megabytes over.
    EXPECT_LT(*peak, values + kMB) << "file " << file.size() << " bytes";
}

TEST(ReaderLoads, TruncatedFiles)
{
    CDicomHeader h;
    // The header of MR_truncated is whole; its pixel data runs past the end of the file.
    EXPECT_TRUE(h.ReadHeader(TestFile("MR_truncated.dcm")));
    EXPECT_GT(h.GetTagCount(), 6u);
    EXPECT_FALSE(h.ReadFile(TestFile("MR_truncated.dcm")));
    EXPECT_EQ(h.GetTagCount(), 0u);
    EXPECT_FALSE(h.ReadFirstFrame(TestFile("MR_truncated.dcm")));
    // rtplan_truncated ends inside an element of the header.
    EXPECT_FALSE(h.ReadHeader(TestFile("rtplan_truncated.dcm")));
    EXPECT_EQ(h.GetTagCount(), 0u);
    EXPECT_EQ(h.GetFileName(), QStringLiteral("rtplan_truncated.dcm"));
    // Deflated data sets are refused by every load.
    EXPECT_FALSE(h.ReadHeader(TestFile("image_dfl.dcm")));
    EXPECT_FALSE(h.ReadDicomDir(TestFile("image_dfl.dcm")));
    EXPECT_EQ(h.GetTagCount(), 0u);
}

TEST(ReaderLoads, FiveElementsAreTooFewExceptForADataSet)
{
    // Five meta elements and nothing else would not parse; four meta + one data set element.
    Stream five;
    five.explicitVR = false;
    for (uint16_t e = 1; e <= 5; ++e)
        five.Element(0x0008, uint16_t(0x0010 + e), nullptr, "AB");
    five.Raw(QByteArray(0, '\0'));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("five.dcm"));
    ASSERT_TRUE(WriteFile(path, five.bytes));
    CDicomHeader h;
    EXPECT_FALSE(h.ReadHeader(path));
    EXPECT_FALSE(h.ReadFile(path));
    EXPECT_FALSE(h.ReadFirstFrame(path));
    EXPECT_FALSE(h.ReadDicomDir(path));
    ASSERT_TRUE(h.ReadDataSet(path));
    EXPECT_EQ(h.GetTagCount(), 5u);
    EXPECT_EQ(h.GetFileKind(), CDicomHeader::KindDataSet);
}

TEST(ReaderLoads, FileKinds)
{
    CDicomHeader h;
    ASSERT_TRUE(h.ReadDicomDir(TestFile("CT_small.dcm")));
    EXPECT_EQ(h.GetFileKind(), CDicomHeader::KindNone);
    ASSERT_TRUE(h.ReadDicomDir(TestFile("dicomdirtests/DICOMDIR")));
    EXPECT_EQ(h.GetFileKind(), CDicomHeader::KindDicomDir);
    ASSERT_TRUE(h.ReadHeader(TestFile("waveform_ecg.dcm")));
    EXPECT_EQ(h.GetFileKind(), CDicomHeader::KindWaveform);
    ASSERT_TRUE(h.ReadHeader(TestFile("CT_small.dcm")));
    EXPECT_EQ(h.GetFileKind(), CDicomHeader::KindImage);
    ASSERT_TRUE(h.ReadFile(TestFile("CT_small.dcm")));
    EXPECT_EQ(h.GetFileKind(), CDicomHeader::KindNone) << "ReadFile leaves the kind to its caller";

    // The name decides for DICOMDIR.OLD in any case, even with an empty record sequence.
    Stream s;
    s.Element(0x0004, 0x1130, "CS", "SET ").Header(0x0004, 0x1220, "SQ", 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dicomdir.old"));
    ASSERT_TRUE(WriteFile(path, Part10(kExplicitLE, s.bytes)));
    ASSERT_TRUE(h.ReadHeader(path));
    EXPECT_EQ(h.GetFileKind(), CDicomHeader::KindDicomDir);
}

TEST(ReaderLoads, MemoryEstimate)
{
    CDicomHeader h;
    const QString path = TestFile("CT_small.dcm");
    ASSERT_TRUE(h.ReadHeader(path));
    // 128 x 128, 16 bits, one frame, monochrome: (R*C*3 + R*C*2) * 1 + file size.
    const uint64_t size = uint64_t(QFileInfo(path).size());
    EXPECT_EQ(h.GetMemoryEstimate(), uint64_t(128 * 128 * 3 + 128 * 128 * 2) + size);

    // 3 frames of 8-bit RGB 100 x 100: (30000 + 3 * 10000) * 3 + file size.
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, 3).Element(0x0028, 0x0004, "CS", "RGB ");
    s.Element(0x0028, 0x0008, "IS", "3 ").US(0x0028, 0x0010, 100).US(0x0028, 0x0011, 100).US(0x0028, 0x0100, 8);
    s.Header(0x7FE0, 0x0010, "OB", 90000).Raw(QByteArray(90000, 'p'));
    const QByteArray file = Part10(kExplicitLE, s.bytes);
    ASSERT_TRUE(h.LoadFromMemory(file, Mode::Header));
    EXPECT_EQ(h.GetMemoryEstimate(), uint64_t((30000 + 3 * 10000) * 3) + uint64_t(file.size()));

    // A copy keeps the estimate, has no file kind and no frames.
    CDicomHeader loaded;
    ASSERT_TRUE(loaded.ReadHeader(path));
    CDicomHeader copy(&loaded);
    EXPECT_EQ(copy.GetMemoryEstimate(), loaded.GetMemoryEstimate());
    EXPECT_EQ(copy.GetFileKind(), CDicomHeader::KindNone);
    EXPECT_EQ(copy.GetFilePath(), loaded.GetFilePath());
    ASSERT_EQ(copy.GetTagCount(), loaded.GetTagCount());
    for (size_t i = 0; i < copy.GetTagCount(); ++i)
        EXPECT_TRUE(CDicomTag::IsEqual(copy.GetTag(i), loaded.GetTag(i)));
    EXPECT_EQ(copy.m_rows, 128u);
    CDicomHeader none(static_cast<const CDicomHeader*>(nullptr));
    EXPECT_EQ(none.GetTagCount(), 0u);
    EXPECT_EQ(none.GetJpegQuality(), 96);
}

TEST(ReaderLoads, ResetClearsUltrasoundRegions)
{
    Stream region;
    region.US(0x0018, 0x6012, 1).US(0x0018, 0x6014, 1);
    region.Header(0x0018, 0x6018, "UL", 4).U32(0).Header(0x0018, 0x601A, "UL", 4).U32(0);
    region.Header(0x0018, 0x601C, "UL", 4).U32(9).Header(0x0018, 0x601E, "UL", 4).U32(9);
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "US");
    s.Header(0x0018, 0x6011, "SQ", 8 + uint32_t(region.bytes.size())).Item(uint32_t(region.bytes.size())).Raw(region.bytes);
    CDicomHeader h;
    ASSERT_TRUE(h.LoadFromMemory(Part10(kExplicitLE, s.bytes), Mode::Header));
    ASSERT_EQ(h.GetUltrasoundRegionCount(), 1u);
    h.Reset();
    EXPECT_EQ(h.GetUltrasoundRegionCount(), 0u) << "the records would point into freed elements";
    EXPECT_EQ(h.GetTagCount(), 0u);
    EXPECT_TRUE(h.IsExplicitVR());
    EXPECT_DOUBLE_EQ(h.m_rescale.slope, 1.0);
}

TEST(ReaderLoads, GroupLengthLimitAndForbiddenGroups)
{
    auto dataSet = [](int before, uint16_t group) {
        Stream s;
        for (int i = 0; i < before; ++i)
            s.Element(0x0009, uint16_t(0x1000 + i), "LO", "ab");
        s.Header(group, 0x0000, "UL", 4).U32(0);
        s.Element(0x0021, 0x0001, "LO", "cd");
        return s.bytes;
    };
    CDicomHeader h;
    // The five meta elements count: 45 + 5 = 50 listed before the group-0000 element: accepted.
    EXPECT_TRUE(h.LoadFromMemory(Part10(kExplicitLE, dataSet(45, 0x0000)), Mode::File));
    EXPECT_FALSE(h.LoadFromMemory(Part10(kExplicitLE, dataSet(46, 0x0000)), Mode::File));
    EXPECT_FALSE(h.LoadFromMemory(Part10(kExplicitLE, dataSet(6, 0x8000)), Mode::File));
    EXPECT_EQ(h.GetTagCount(), 0u);
}

// ---- hostile input ----

TEST(ReaderHostile, CraftedFilesEndInBoundedTimeWithTheRightResult)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int expected;   // 1 success, 0 failure, -1 either (the check still runs on success)
        std::function<void(const CDicomHeader&)> check;
    };
    std::vector<Case> cases;

    cases.push_back({"huge frame count with rows 0", Part10(kExplicitLE, ImageDataSet(0, 512, "2147483647", 16)), true,
                     [](const CDicomHeader& h) { EXPECT_EQ(h.FindTag(0x7FE0, 0x0010)->GetFrameCount(), 0u); }});
    cases.push_back({"frame count beyond the value", Part10(kExplicitLE, ImageDataSet(10, 10, "1000000 ", 250)), true,
                     [](const CDicomHeader& h) { EXPECT_EQ(h.FindTag(0x7FE0, 0x0010)->GetFrameCount(), 2u); }});
    cases.push_back({"negative frame count", Part10(kExplicitLE, ImageDataSet(10, 10, "-5", 100)), true,
                     [](const CDicomHeader& h) { EXPECT_EQ(h.FindTag(0x7FE0, 0x0010)->GetFrameCount(), 0u); }});
    {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT");
        for (int i = 0; i < 100000; ++i)
            s.Header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).Item(0xFFFFFFFF);
        cases.push_back({"100000-deep nesting", Part10(kExplicitLE, s.bytes), false, nullptr});
    }
    {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT");
        for (int i = 0; i < 60; ++i)
            s.Header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).Item(0xFFFFFFFF);
        for (int i = 0; i < 60; ++i)
            s.ItemEnd().SequenceEnd();
        cases.push_back({"60-deep nesting is fine", Part10(kExplicitLE, s.bytes), true, nullptr});
    }
    auto withLength = [](const char* vr, uint32_t length) {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT").Header(0x0009, 0x1010, vr, length).Raw("abcd");
        return Part10(kExplicitLE, s.bytes);
    };
    cases.push_back({"OB length 0xFFFFFFFE", withLength("OB", 0xFFFFFFFE), false, nullptr});
    cases.push_back({"OB length undefined", withLength("OB", 0xFFFFFFFF), false, nullptr});
    cases.push_back({"UT length 0xFFFFFFF0", withLength("UT", 0xFFFFFFF0), false, nullptr});
    cases.push_back({"SQ length 0xFFFFFFF0", withLength("SQ", 0xFFFFFFF0), false, nullptr});
    {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT").Header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).Item(0xFFFFFFF8).SequenceEnd();
        cases.push_back({"item length near 4 GiB", Part10(kExplicitLE, s.bytes), false, nullptr});
    }
    {
        Stream item;
        item.Element(0x0008, 0x0100, "SH", "ABCDEFGH");
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT");
        // The item claims more than its sequence holds.
        s.Header(0x0008, 0x1115, "SQ", 8 + 4).Item(uint32_t(item.bytes.size())).Raw(item.bytes);
        s.Element(0x0020, 0x000D, "UI", "1.2");
        cases.push_back({"item longer than its sequence", Part10(kExplicitLE, s.bytes), false, nullptr});
    }
    {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0010, 2);
        s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(0).Item(0xFFFFFF00).Raw("xx");
        cases.push_back({"fragment length near 4 GiB", Part10("1.2.840.10008.1.2.4.50", s.bytes), false, nullptr});
    }
    {
        QByteArray file = Part10(kExplicitLE, Stream().Element(0x0008, 0x0060, "CS", "OT").bytes);
        // (0002,0000) holds 0xFFFFFFF0: nothing relies on it.
        const qsizetype at = 128 + 4 + 8;
        file[at] = char(0xF0);
        file[at + 1] = char(0xFF);
        file[at + 2] = char(0xFF);
        file[at + 3] = char(0xFF);
        cases.push_back({"meta group length that wraps", file, true, nullptr});
    }
    {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, 1).Element(0x0028, 0x0004, "CS", "PALETTE COLOR ");
        s.US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, 8);
        // Tables first, descriptors after them in the stream.
        for (uint16_t c = 0; c < 3; ++c)
            s.Element(0x0028, uint16_t(0x1201 + c), "OW", QByteArray(4, char(0x40)));
        for (uint16_t c = 0; c < 3; ++c)
            s.Header(0x0028, uint16_t(0x1101 + c), "US", 6).U16(256).U16(0).U16(16);
        s.Header(0x7FE0, 0x0010, "OB", 4).Raw("abcd");
        cases.push_back({"palette table before its descriptor", Part10(kExplicitLE, s.bytes), -1,
                         [](const CDicomHeader& h) {
                             // Whatever the palette check says, no table may be read past its end.
                             const QByteArray red = h.GetRedPalette8();
                             EXPECT_LE(red.size(), 256);
                         }});
    }
    {
        Stream s;
        s.littleEndian = false;
        s.Element(0x0008, 0x0060, "CS", "OT").Header(0x0020, 0x5000, "AT", 2).U16(0x1234);
        s.Element(0x0020, 0x000D, "UI", "1.2");
        cases.push_back({"2-byte AT in big endian", Part10(kExplicitBE, s.bytes), true, [](const CDicomHeader& h) {
                             const CDicomTag* at = h.FindTag(0x0020, 0x5000);
                             ASSERT_TRUE(at);
                             EXPECT_EQ(*reinterpret_cast<const uint16_t*>(at->GetValue()), 0x1234);
                         }});
    }
    cases.push_back({"deflated", Part10("1.2.840.10008.1.2.1.99", Stream().Element(0x0008, 0x0060, "CS", "OT").bytes),
                     false, nullptr});
    {
        QByteArray papyrus = Part10(kExplicitLE, Stream().Element(0x0008, 0x0060, "CS", "OT").bytes);
        papyrus.replace(0, 7, "papyrus");
        cases.push_back({"PAPYRUS", papyrus, false, nullptr});
    }
    cases.push_back({"three bytes", QByteArray("\x08\x00\x05", 3), false, nullptr});
    cases.push_back({"empty", QByteArray(), false, nullptr});
    cases.push_back({"truncated meta group", Part10(kExplicitLE, QByteArray()).left(170), false, nullptr});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Bounded by the work asked of the heap, not by the clock: a reader that walks a huge
        // count or length it was told builds what it walks.
        const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] {
        for (Mode mode : {Mode::Header, Mode::File, Mode::FirstFrame, Mode::DicomDir, Mode::DataSet})
        {
            CDicomHeader h;
            const bool ok = h.LoadFromMemory(c.bytes, mode);
            if (!ok)
            {
                EXPECT_EQ(h.GetTagCount(), 0u);
            }
            if (mode == Mode::File)
            {
                if (c.expected >= 0)
                {
                    EXPECT_EQ(ok, c.expected == 1);
                }
                if (ok && c.check)
                    c.check(h);
            }
        }
        });
        if (allocated) {
            EXPECT_LT(*allocated, uint64_t(16) << 20);
        }
    }
}

// A load refused for its elements names what was too much: the elements made before the memory
// the file is given ran out (a million empty elements or items in 8 MB, each costing the load far
// more than its 8 bytes), sequences nested deeper than 64 (64 levels still read), a value of
// undefined length that is neither a sequence nor pixel data, at the top or inside an item. A load
// that fails for no such reason has no words, and a load that reads after a refused one has none.
TEST(ReaderHostile, ARefusedLoadNamesWhatWasTooMuch)
{
    const auto nested = [](int levels) {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT");
        for (int i = 0; i < levels; ++i)
            s.Header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).Item(0xFFFFFFFF);
        for (int i = 0; i < levels; ++i)
            s.ItemEnd().SequenceEnd();
        return Part10(kExplicitLE, s.bytes);
    };
    const auto withLength = [](const char* vr, uint32_t length) {
        Stream s;
        s.Element(0x0008, 0x0060, "CS", "OT").Header(0x0009, 0x1010, vr, length).Raw("abcd");
        return Part10(kExplicitLE, s.bytes);
    };
    Stream inItem;
    inItem.Element(0x0008, 0x0060, "CS", "OT").Header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).Item(0xFFFFFFFF);
    inItem.Header(0x0008, 0x0100, "UT", 0xFFFFFFFF).Raw("abcd");
    Stream elements;
    elements.Element(0x0008, 0x0060, "CS", "OT");
    elements.bytes.reserve(8'000'100);
    for (uint32_t i = 0; i < 1'000'000; ++i)
        elements.Header(uint16_t(0x0011 + i / 0xFFFE), uint16_t(1 + i % 0xFFFE), "LO", 0);
    // Without a meta group, first taken for explicit VR by its "OB" (whose undefined length is refused),
    // then read as the implicit VR it is: its first value 16,975 bytes ("OB\0\0" as a length).
    Stream implicitFile;
    implicitFile.Header(0x0009, 0x0010, "OB", 0xFFFFFFFF).Raw(QByteArray(0x424F - 4, 'x'));
    {
        Stream rest;
        rest.explicitVR = false;
        rest.Element(0x0009, 0x0011, "LO", "A").Element(0x0009, 0x0012, "LO", "B").Element(0x0009, 0x0013, "LO", "C");
        rest.Element(0x0010, 0x0010, "PN", "Implicit^Read").Element(0x0010, 0x0020, "LO", "ID").Element(0x0020, 0x0010, "SH", "1");
        implicitFile.Raw(rest.bytes);
    }
    const QString undefined = QStringLiteral("its element (%1) of VR %2 has an undefined length, which only a sequence or "
                                             "the pixel data may have");
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString words;  // "elements": the memory's words, checked apart; empty: none
    } cases[] = {
        {"a million empty elements in 8 MB", Part10(kExplicitLE, elements.bytes), "elements"},
        {"a million empty items in 8 MB", crafted::EmptyItemsFile(8'000'000), "elements"},
        {"500 nested sequences", nested(500), "its sequences are nested more than 64 deep"},
        {"65 nested sequences", nested(65), "its sequences are nested more than 64 deep"},
        {"64 nested sequences", nested(64), {}},
        {"an OB value of undefined length", withLength("OB", 0xFFFFFFFF), undefined.arg("0009,1010", "OB")},
        {"a UT value of undefined length in an item", Part10(kExplicitLE, inItem.bytes), undefined.arg("0008,0100", "UT")},
        {"an OB value longer than the file", withLength("OB", 0xFFFFFFFE), {}},
        {"implicit VR after the explicit guess was refused", implicitFile.bytes, {}},
    };
    // "its first N elements would take M MB in memory, far more than its B bytes can hold"
    const QRegularExpression memoryWords(
        QStringLiteral("^its first ([0-9]+) elements would take ([0-9]+\\.[0-9]) MB in memory, far more than its "
                       "([0-9]+) bytes can hold$"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomHeader h;
        const bool read = h.LoadFromMemory(c.bytes, Mode::File);
        EXPECT_EQ(read, c.words.isEmpty() && !QString(c.name).contains("longer than the file"));
        if (c.words != "elements") {
            EXPECT_EQ(h.GetReadRefusal(), c.words);
            continue;
        }
        const QRegularExpressionMatch said = memoryWords.match(h.GetReadRefusal());
        ASSERT_TRUE(said.hasMatch()) << h.GetReadRefusal().toStdString();
        const uint64_t made = said.captured(1).toULongLong();
        const uint64_t budget = CDicomHeader::LoadMemoryBudget(uint64_t(c.bytes.size()));
        EXPECT_EQ(said.captured(3).toULongLong(), uint64_t(c.bytes.size()));
        // Past the budget, as the memory taken is told to a tenth of a megabyte.
        EXPECT_GE(said.captured(2).toDouble() + 0.05, double(budget) / (1024.0 * 1024.0));
        // Many elements made (none costs a kilobyte), and no more than the file holds.
        EXPECT_GT(made, budget / 1024);
        EXPECT_LE(made, 1'000'010u);
        // A load that reads after it has no words.
        EXPECT_TRUE(h.LoadFromMemory(nested(2), Mode::File));
        EXPECT_TRUE(h.GetReadRefusal().isEmpty());
    }
    // Each form of the load and a file's path say the same.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("deep.dcm");
    ASSERT_TRUE(WriteFile(path, nested(500)));
    using Load = bool (CDicomHeader::*)(const QString&);
    for (Load load : {&CDicomHeader::ReadHeader, &CDicomHeader::ReadFile, &CDicomHeader::ReadFirstFrame,
                      &CDicomHeader::ReadDicomDir, &CDicomHeader::ReadForWeight}) {
        CDicomHeader h;
        EXPECT_FALSE((h.*load)(path));
        EXPECT_EQ(h.GetReadRefusal(), "its sequences are nested more than 64 deep");
    }
}
