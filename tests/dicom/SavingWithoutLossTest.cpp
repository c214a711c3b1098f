// Saving without loss and loads bounded by the file: bit-packed pixel values kept whole, what
// follows the pixel data written back, empty data sets refused, one encoded-length rule, read-only
// files given back their permissions, the memory budget of a load and the saturating estimate.
// References: the bytes read, dcmdump, pydicom and formulas.

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/DicomUtil.h"

#include "common/CraftedFiles.h"
#include "common/Dcmdump.h"
#include "common/Patience.h"
#include "common/ReferenceTools.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace
{
using crafted::Stream;
using Mode = CDicomHeader::LoadMode;

bool Save(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// pydicom's pixel values of every frame of a file, flattened, one number per line.
std::vector<long> PydicomPixels(const QString& path)
{
    static const char* kScript =
        "import sys, pydicom\n"
        "a = pydicom.dcmread(sys.argv[1]).pixel_array\n"
        "print('\\n'.join(str(int(v)) for v in a.ravel()))\n";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript), path});
    std::vector<long> values;
    if (!p.waitForFinished(patience::kProcessMs) || p.exitCode() != 0)
        return values;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            values.push_back(line.toLong());
    return values;
}

// Bit k of a value packed least significant bit first.
int BitAt(const QByteArray& bytes, uint64_t k)
{
    return (uint8_t(bytes[qsizetype(k / 8)]) >> (k % 8)) & 1;
}

// The pixel value bytes of a file as dcmdump writes them out (into a folder of their own).
QByteArray DcmdumpPixelValue(const QString& file, const QTemporaryDir& dir)
{
    static int calls = 0;
    return reftools::DumpPixelData(file, dir.filePath(QStringLiteral("raw%1").arg(++calls)));
}

// dcmdump's value column as bytes in hex, so a text value and the same bytes shown as hex agree.
std::string ValueBytes(const dcmdump::Element& e)
{
    const std::optional<std::string> text = e.BracketText();
    if (!text)
        return e.value;
    std::string hex;
    for (unsigned char c : *text) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", c);
        hex += (hex.empty() ? "" : "\\") + std::string(b);
    }
    return hex;
}
} // namespace

// Bit-packed values: 1-bit frames and 12-bit frames of an odd pixel count end inside a byte. The
// value is kept whole (frames at bit offsets), frames match pydicom's (1-bit) or the packing
// formula (12-bit), and a save writes back every byte read.
TEST(SavingWithoutLoss, BitPackedFramesKeptWhole)
{
    struct Case
    {
        const char* name;
        uint16_t bitsAllocated;
        uint32_t frames;
        QByteArray value;  // as stored in the file, even length
    };
    // 3 x 3 1-bit: pixels 0,1,0,1,0,1,0,1 then 1: "aa 01". Two such frames: 18 bits in 3 bytes, padded.
    // 3 x 3 12-bit, two frames: 2 x 108 bits = 27 bytes, padded to 28.
    QByteArray twelve;
    for (int i = 0; i < 27; ++i)
        twelve.append(char(0x11 * (i % 15) + i));
    twelve.append('\0');
    const Case cases[] = {
        {"1-bit, one frame", 1, 1, QByteArray::fromHex("aa01")},
        {"1-bit, two frames", 1, 2, QByteArray::fromHex("55f3c200")},
        {"12-bit, two odd frames", 12, 2, twelve},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s = crafted::ImageModule(3, 3, c.bitsAllocated, c.bitsAllocated, c.frames);
        s.Header(0x7FE0, 0x0010, c.bitsAllocated == 1 ? "OB" : "OW", uint32_t(c.value.size())).Raw(c.value);
        const QString path = dir.filePath(QStringLiteral("packed.dcm"));
        ASSERT_TRUE(Save(path, crafted::Part10(crafted::kExplicitLE, s.bytes)));

        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(path));
        const CDicomTag7FE0* pixel = header.FindTag(0x7FE0, 0x0010)->AsPixelTag();
        ASSERT_NE(pixel, nullptr);
        ASSERT_EQ(pixel->GetFrameCount(), c.frames);
        const uint64_t frameBits = 9ull * c.bitsAllocated;
        std::vector<long> ours;
        for (uint32_t f = 0; f < c.frames; ++f) {
            const QByteArray frame = pixel->GetFrame(f);
            ASSERT_EQ(uint64_t(frame.size()), (frameBits + 7) / 8);
            for (uint64_t p = 0; p < 9; ++p) {
                long v = 0;
                for (uint64_t b = 0; b < c.bitsAllocated; ++b)
                    v |= long(BitAt(frame, p * c.bitsAllocated + b)) << b;
                // The same bits taken straight from the whole value.
                long whole = 0;
                for (uint64_t b = 0; b < c.bitsAllocated; ++b)
                    whole |= long(BitAt(c.value, f * frameBits + p * c.bitsAllocated + b)) << b;
                ASSERT_EQ(v, whole) << "frame " << f << " pixel " << p;
                ours.push_back(v);
            }
        }
        if (c.bitsAllocated == 1) {
            EXPECT_EQ(ours, PydicomPixels(path));
        }

        const QString saved = dir.filePath(QStringLiteral("saved.dcm"));
        ASSERT_TRUE(header.WriteFile(saved));
        EXPECT_EQ(DcmdumpPixelValue(saved, dir), c.value);

        // A preview read holds only the first frame's bytes: it is never saved short.
        CDicomHeader preview;
        ASSERT_TRUE(preview.ReadFirstFrame(path));
        EXPECT_FALSE(preview.WriteFile(dir.filePath(QStringLiteral("preview.dcm"))));
    }
}

// One 12-bit frame written back in place: its bits change, the bits of the next frame that share
// its last byte do not.
TEST(SavingWithoutLoss, TwelveBitFrameWrittenInPlace)
{
    QByteArray value(28, '\0');
    for (int i = 0; i < 27; ++i)
        value[i] = char(0xA5 ^ (i * 29));
    Stream s = crafted::ImageModule(3, 3, 12, 12, 2);
    s.Header(0x7FE0, 0x0010, "OW", uint32_t(value.size())).Raw(value);
    CDicomHeader header;
    ASSERT_TRUE(header.LoadFromMemory(crafted::Part10(crafted::kExplicitLE, s.bytes), Mode::File));
    CDicomTag7FE0* pixel = header.FindTag(0x7FE0, 0x0010)->AsPixelTag();
    ASSERT_NE(pixel, nullptr);
    const QByteArray second = pixel->GetFrame(1);
    // Frame 0 becomes all ones: 108 bits, 14 bytes.
    pixel->SetFrame(0, QByteArray(14, char(0xFF)));
    EXPECT_EQ(pixel->GetFrame(1), second);
    const QByteArray whole = pixel->GetNativeValue();
    ASSERT_EQ(whole.size(), value.size());
    for (uint64_t k = 0; k < uint64_t(whole.size()) * 8; ++k)
        ASSERT_EQ(BitAt(whole, k), k < 108 ? 1 : BitAt(value, k)) << k;
}

// Private elements and padding after the pixel data survive a save: dcmdump sees the same
// elements after it in the saved file, also when the data set is saved in another encoding.
TEST(SavingWithoutLoss, ElementsAfterPixelDataWrittenBack)
{
    for (bool explicitVR : {true, false}) {
        SCOPED_TRACE(explicitVR ? "explicit" : "implicit");
        Stream s = crafted::ImageModule(2, 2, 8, 8, 1);
        s.explicitVR = explicitVR;
        s.Header(0x7FE0, 0x0010, "OB", 4).Raw("abcd");
        s.Element(0x7FE1, 0x0010, "LO", "ACME 1.0").Element(0x7FE1, 0x1001, "OB", QByteArray("\1\2\3\4", 4));
        s.Header(0xFFFC, 0xFFFC, "OB", 6).Raw(QByteArray(6, '\0'));
        // The image module above was written explicit; an implicit file is made from scratch.
        Stream implicit;
        if (!explicitVR) {
            implicit.explicitVR = false;
            implicit.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, 1).Element(0x0028, 0x0004, "CS", "MONOCHROME2");
            implicit.US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8);
            implicit.Header(0x7FE0, 0x0010, "OB", 4).Raw("abcd");
            implicit.Element(0x7FE1, 0x0010, "LO", "ACME 1.0").Element(0x7FE1, 0x1001, "OB", QByteArray("\1\2\3\4", 4));
            implicit.Header(0xFFFC, 0xFFFC, "OB", 6).Raw(QByteArray(6, '\0'));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.dcm"));
        ASSERT_TRUE(Save(path, crafted::Part10(explicitVR ? crafted::kExplicitLE : crafted::kImplicitLE,
                                                explicitVR ? s.bytes : implicit.bytes)));
        const dcmdump::Result before = dcmdump::Run(path);
        ASSERT_EQ(before.exitCode, 0) << before.errors;

        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(path));
        ASSERT_FALSE(header.GetBytesAfterPixelData().isEmpty());
        auto after = [](const dcmdump::Result& r) {
            std::vector<std::string> lines;
            for (const auto& e : r.elements)
                if (e.group > 0x7FE0)
                    lines.push_back(std::to_string(e.group) + "," + std::to_string(e.element) + " " +
                                    std::to_string(e.length) + " " + ValueBytes(e));
            return lines;
        };
        ASSERT_EQ(after(before).size(), 3u);

        const QString same = dir.filePath(QStringLiteral("same.dcm"));
        ASSERT_TRUE(header.WriteFile(same));
        const dcmdump::Result kept = dcmdump::Run(same);
        ASSERT_EQ(kept.exitCode, 0) << kept.errors;
        EXPECT_EQ(after(kept), after(before));

        // Saved in the other VR mode (with a matching transfer syntax): the trailing elements are
        // re-encoded, not copied in their old encoding.
        CDicomTag syntax(0x0002, 0x0010, explicitVR ? QStringLiteral("1.2.840.10008.1.2") : QStringLiteral("1.2.840.10008.1.2.1"),
                         QString());
        header.SetTag(&syntax);
        header.SetExplicitVR(!explicitVR);
        const QString other = dir.filePath(QStringLiteral("other.dcm"));
        ASSERT_TRUE(header.WriteFile(other));
        const dcmdump::Result moved = dcmdump::Run(other);
        ASSERT_EQ(moved.exitCode, 0) << moved.errors;
        EXPECT_EQ(after(moved), after(before));
    }
}

// An empty data set is never written: no file is made, an existing one keeps its bytes.
TEST(SavingWithoutLoss, EmptyDataSetRefused)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("fresh.dcm"));
    const QString existing = dir.filePath(QStringLiteral("existing.dcm"));
    ASSERT_TRUE(Save(existing, "keep me"));
    CDicomHeader empty;
    EXPECT_FALSE(empty.WriteFile(fresh));
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_FALSE(empty.WriteFile(existing));
    EXPECT_EQ(reftools::ReadAll(existing), QByteArray("keep me"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_FALSE(empty.WriteDataSet(buffer));
    EXPECT_TRUE(bytes.isEmpty());
}

// One encoded-length rule: what GetEncodedLength says is what the writer writes, for the cases in
// which the two old rules disagreed, and dcmdump reads the written element back whole.
TEST(SavingWithoutLoss, EncodedLengthIsTheWrittenLength)
{
    for (bool explicitVR : {true, false}) {
        SCOPED_TRACE(explicitVR ? "explicit" : "implicit");
        CDicomHeader header;
        header.SetExplicitVR(explicitVR);
        header.SetGroupLengthsFlag(false);
        CDicomTag syntax(0x0002, 0x0010, QString::fromLatin1(explicitVR ? crafted::kExplicitLE : crafted::kImplicitLE),
                         QString());
        header.SetTag(&syntax);

        // A short-VR value over 65,535 bytes (written as UN in explicit VR).
        const QByteArray longText(70000, 'x');
        CDicomTag description(0x0008, 0x1030, uint32_t(longText.size()), longText.constData());
        // Native pixel data: an odd number of bytes, padded when written.
        CDicomTag7FE0 pixel(0x7FE0, 0x0010);
        pixel.SetVR(QStringLiteral("OB"));
        pixel.SetNativeValue(QByteArray(9, 'p'), 72, 1);
        // A fragment-like item with bytes of its own.
        auto lone = CDicomTag::MakeItemNode(0xFFFE, 0xE000);
        lone->SetValue(4, "abcd");
        for (CDicomTag* element : {static_cast<CDicomTag*>(&description), static_cast<CDicomTag*>(&pixel), lone.get()}) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            const uint32_t measured = header.GetEncodedLength(element);
            ASSERT_TRUE(header.WriteTag(element, buffer));
            EXPECT_EQ(uint64_t(measured), uint64_t(bytes.size())) << element->GetGroup() << "," << element->GetElement();
            EXPECT_EQ(header.GetWriteLength(element), measured);
        }
        EXPECT_EQ(header.GetEncodedLength(&description), (explicitVR ? 12u : 8u) + 70000u);
        EXPECT_EQ(header.GetEncodedLength(&pixel), (explicitVR ? 12u : 8u) + 10u);

        header.InsertTag(&description);
        CDicomTag modality(0x0008, 0x0060, 2, "OT");
        header.InsertTag(&modality);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.dcm"));
        header.SetHasMetaGroup(true);
        ASSERT_TRUE(header.WriteFile(path));
        const dcmdump::Result dump = dcmdump::Run(path);
        ASSERT_EQ(dump.exitCode, 0) << dump.errors;
        bool found = false;
        for (const auto& e : dump.elements)
            if (e.group == 0x0008 && e.element == 0x1030) {
                found = true;
                EXPECT_EQ(e.length, 70000u);
            }
        EXPECT_TRUE(found);
    }
}

// A read-only file that a failed write was to replace keeps its bytes and its permissions; a
// successful write replaces it and leaves it writable.
TEST(SavingWithoutLoss, ReadOnlyFileRestoredWhenItsReplacementFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DICOMDIR"));
    ASSERT_TRUE(Save(path, "old"));
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, readOnly));
    const QFileDevice::Permissions before = QFile::permissions(path);
    ASSERT_FALSE(before & QFileDevice::WriteOwner);

    EXPECT_FALSE(ReplaceFile(path, [](QIODevice& out) { return out.write("partial") == 7 && false; }));
    EXPECT_EQ(QFile::permissions(path), before);
    EXPECT_EQ(reftools::ReadAll(path), QByteArray("old"));

    EXPECT_TRUE(ReplaceFile(path, [](QIODevice& out) { return out.write("new") == 3; }));
    EXPECT_EQ(reftools::ReadAll(path), QByteArray("new"));
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::WriteOwner);
}

// A load holds at most a small multiple of the file: 20 MB of 1 x 1 frames is one buffer with
// every frame in it; 20 MB of empty items is refused with the load's failure result; a record of
// 80,000 empty elements (a large but ordinary DICOMDIR) still loads.
TEST(SavingWithoutLoss, LoadsBoundedByTheFile)
{
    const QByteArray frames = crafted::TinyFramesFile(20 * 1000 * 1000);
    CDicomHeader header;
    ASSERT_TRUE(header.LoadFromMemory(frames, Mode::File));
    const CDicomTag7FE0* pixel = header.FindTag(0x7FE0, 0x0010)->AsPixelTag();
    ASSERT_NE(pixel, nullptr);
    ASSERT_EQ(pixel->GetFrameCount(), 20u * 1000 * 1000);
    EXPECT_EQ(pixel->GetNativeValue().size(), 20 * 1000 * 1000);
    for (size_t i : {size_t(0), size_t(12345), size_t(20 * 1000 * 1000 - 1)})
        EXPECT_EQ(pixel->GetFrame(i), QByteArray(1, char(i * 13))) << i;

    CDicomHeader items;
    EXPECT_FALSE(items.LoadFromMemory(crafted::EmptyItemsFile(20 * 1000 * 1000), Mode::File));
    EXPECT_EQ(items.GetTagCount(), 0u);

    Stream record;
    record.Element(0x0004, 0x1130, "CS", "SET").US(0x0004, 0x1212, 0).Element(0x0008, 0x0016, "UI", "1.2")
        .Element(0x0008, 0x0018, "UI", "1.3").Element(0x0008, 0x0060, "CS", "OT");
    record.Header(0x0004, 0x1220, "SQ", 0xFFFFFFFFu).Item(0xFFFFFFFFu);
    for (uint16_t e = 1; e <= 40000; ++e)
        record.Header(0x0009, e, "LO", 0).Header(0x0011, e, "LO", 0);
    record.ItemEnd().SequenceEnd();
    CDicomHeader directory;
    ASSERT_TRUE(directory.LoadFromMemory(crafted::Part10(crafted::kExplicitLE, record.bytes), Mode::DicomDir));
    EXPECT_EQ(directory.FindTag(0x0004, 0x1220)->GetChild(0)->GetChildCount(), 80000u);
}

// The memory estimate (R x C x 3 + k x R x C x B/8) x F + S never wraps: values from the file
// large enough to overflow 64 bits give the largest estimate.
TEST(SavingWithoutLoss, MemoryEstimateSaturates)
{
    struct Case { uint32_t rows, columns; int16_t bits; int32_t frames; };
    const Case cases[] = {
        {512, 512, 16, 1},
        {2147483647u, 2147483647u, 16, 1},      // R x C x 3 alone passes 2^64
        {2000000000u, 2000000000u, 16, 1},      // R x C x 3 fits, adding the pixels does not
        {65535, 65535, 32767, 2147483647},      // the frames multiply past 2^64
    };
    Stream image = crafted::ImageModule(4, 4, 8, 8, 1);
    image.Header(0x7FE0, 0x0010, "OB", 16).Raw(QByteArray(16, 'p'));
    const QByteArray file = crafted::Part10(crafted::kExplicitLE, image.bytes);
    for (const Case& c : cases) {
        CDicomHeader header;
        ASSERT_TRUE(header.LoadFromMemory(file, Mode::File));
        header.m_rows = c.rows;
        header.m_columns = c.columns;
        header.m_bitsAllocated = c.bits;
        header.m_numberOfFrames = c.frames;
        header.UpdateMemoryEstimate();
        const unsigned __int128 pixels = (unsigned __int128)c.rows * c.columns;
        const unsigned __int128 exact =
            (pixels * 3 + pixels * unsigned(c.bits / 8)) * unsigned(c.frames) + header.GetFileSize();
        const uint64_t expected = exact > UINT64_MAX ? UINT64_MAX : uint64_t(exact);
        EXPECT_EQ(header.GetMemoryEstimate(), expected) << c.rows << " x " << c.columns;
    }
}

// Read and saved unchanged, a file comes back byte for byte: native values of every byte order and
// VR mode (16-bit words swapped in big endian), a value longer than its frames, and what follows
// the pixel data.
TEST(SavingWithoutLoss, UnchangedFilesSaveByteForByte)
{
    struct Case { const char* name; const char* syntax; bool explicitVR; bool littleEndian; uint32_t extra; };
    const Case cases[] = {
        {"explicit little endian", crafted::kExplicitLE, true, true, 0},
        {"implicit little endian", crafted::kImplicitLE, false, true, 6},
        {"explicit big endian", crafted::kExplicitBE, true, false, 2},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        s.explicitVR = c.explicitVR;
        s.littleEndian = c.littleEndian;
        s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, 1).Element(0x0028, 0x0004, "CS", "MONOCHROME2");
        s.Element(0x0028, 0x0008, "IS", "2").US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 3);
        s.US(0x0028, 0x0100, 16).US(0x0028, 0x0101, 12).US(0x0028, 0x0102, 11).US(0x0028, 0x0103, 0);
        // Two frames of 2 x 3 16-bit words, then `extra` bytes the frames do not use.
        const uint32_t length = 2 * 2 * 3 * 2 + c.extra;
        s.Header(0x7FE0, 0x0010, "OW", length);
        for (uint32_t i = 0; i < length / 2; ++i)
            s.U16(uint16_t(0x0101 * i + 3));
        s.Element(0x7FE1, 0x0010, "LO", "ACME").Header(0xFFFC, 0xFFFC, "OB", 4).U32(0);
        const QByteArray original = crafted::Part10(c.syntax, s.bytes);
        const QString path = dir.filePath(QStringLiteral("in.dcm"));
        ASSERT_TRUE(Save(path, original));

        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(path));
        const CDicomTag7FE0* pixel = header.FindTag(0x7FE0, 0x0010)->AsPixelTag();
        ASSERT_EQ(pixel->GetFrameCount(), 2u);
        // Frames hold host-order words whatever the file's byte order.
        const QByteArray second = pixel->GetFrame(1);
        ASSERT_EQ(second.size(), 12);
        EXPECT_EQ(uint8_t(second[0]) | (uint8_t(second[1]) << 8), 0x0101 * 6 + 3);

        const QString saved = dir.filePath(QStringLiteral("out.dcm"));
        ASSERT_TRUE(header.WriteFile(saved));
        EXPECT_EQ(reftools::ReadAll(saved), original);
    }
}
