/*
 * Tests that the DICOM header writer lays out elements, sequences, items and pixel data byte for
 * byte as the standard requires, in explicit and implicit VR and in both byte orders. Small
 * helpers build a header with a chosen encoding, build one element or a nested sequence, and write
 * a single element into a memory buffer so the bytes can be compared with hand-written hex. Larger
 * tests write sample files in each uncompressed transfer syntax and read them back with this
 * reader and with dcmdump. Further tests check that the size functions predict exactly the bytes
 * written, and that a failed file write leaves the old file in place.
 */
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include "common/Dcmdump.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <string>

namespace
{
// Directory of the sample files, taken from a build-time macro; the trailing slash lets file names
// be appended directly.
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

// Spaces only group the hex digits for reading; they are removed before decoding, so "0900 1000"
// gives the four bytes 09 00 10 00.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The length is strlen of the value, so no terminating NUL and no padding to an even length is
// stored; any padding in the output comes from the writer.
std::unique_ptr<CDicomTag> Text(uint16_t group, uint16_t element, const char* value)
{
    return std::make_unique<CDicomTag>(group, element, static_cast<uint32_t>(std::strlen(value)), value);
}

// Writes one element through the header's own encoding into a byte array. ok is optional and
// receives WriteTag's result, for callers that must tell a failed write from an empty one.
QByteArray Written(CDicomHeader& header, CDicomTag* element, bool* ok = nullptr)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool result = header.WriteTag(element, buffer);
    if (ok != nullptr)
        *ok = result;
    return bytes;
}

// Group-length writing is switched off for these headers.
CDicomHeader MakeHeader(bool explicitVR, bool littleEndian)
{
    CDicomHeader header;
    header.SetExplicitVR(explicitVR);
    header.SetLittleEndian(littleEndian);
    header.SetGroupLengthsFlag(false);
    return header;
}

// A sequence (0008,1115) holding one item holding (0004,1500) "AB".
std::unique_ptr<CDicomTag> MakeSequence(bool undefinedSequence, bool undefinedItem)
{
    // The sequence and its item start with a length of 0 or undefined; with a defined length, the
    // tests show the real value being computed when the sequence is measured or written.
    auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1115);
    sequence->SetLength(undefinedSequence ? CDicomTag::UndefinedLength : 0);
    auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    item->SetLength(undefinedItem ? CDicomTag::UndefinedLength : 0);
    item->AddChild(Text(0x0004, 0x1500, "AB"));
    sequence->AddChild(std::move(item));
    return sequence;
}
} // namespace

// Byte layouts from the DICOM standard (PS3.5 section 7), written out by hand.
TEST(HeaderWrite, ElementLayouts)
{
    {
        CDicomHeader header = MakeHeader(true, true);
        auto name = Text(0x0010, 0x0010, "DOE^JOHN");
        // Explicit VR little endian with a short VR: tag (0010,0010) as 1000 1000, the VR as its
        // two characters, then a 2-byte length of 8, which is strlen("DOE^JOHN").
        EXPECT_EQ(Written(header, name.get()), Hex("1000 1000 504E 0800") + "DOE^JOHN");
        const char ob[2] = {1, 2};
        CDicomTag obTag(0x0009, 0x0010, 2, ob);
        obTag.SetVR("OB");
        // OB takes the long form: two reserved zero bytes, then a 4-byte length, so the two value
        // bytes follow a 12-byte header.
        EXPECT_EQ(Written(header, &obTag), Hex("0900 1000 4F42 0000 02000000 0102"));
        CDicomTag empty(0x0009, 0x0011);
        empty.SetVR("OB");
        // An empty OB element still writes its full 12-byte header with a zero length.
        EXPECT_EQ(Written(header, &empty), Hex("0900 1100 4F42 0000 00000000"));
        // Long-length VRs of the current standard, and an element without VR written as UN.
        for (const char* vr : {"OD", "OF", "OL", "OV", "SV", "UC", "UR", "UV"})
        {
            CDicomTag tag(0x0009, 0x0012, 4, "abcd");
            tag.SetVR(vr);
            // Each of these VRs must use the reserved bytes and 4-byte length; the VR characters
            // are spliced in from vr itself.
            EXPECT_EQ(Written(header, &tag), Hex("0900 1200") + vr + Hex("0000 04000000") + "abcd") << vr;
        }
        CDicomTag noVR(0x0009, 0x1234, 2, "xy");
        noVR.SetVR(QString());
        // A null VR is written as UN, which also takes the long form.
        EXPECT_EQ(Written(header, &noVR), Hex("0900 3412 554E 0000 02000000") + "xy");
    }
    {
        CDicomHeader header = MakeHeader(false, true);
        auto syntax = Text(0x0002, 0x0010, "1.2.840.10008.1.2");
        // In implicit VR the meta group is still written explicit. The 17-character UID is padded
        // to 18 (hex 12) with a NUL, which QByteArray(..., 18) supplies from the literal's
        // terminator.
        EXPECT_EQ(Written(header, syntax.get()), Hex("0200 1000 5549 1200") + QByteArray("1.2.840.10008.1.2", 18));
        auto modality = Text(0x0008, 0x0060, "CT");
        // Implicit VR: tag, then a 4-byte length of 2, with no VR field.
        EXPECT_EQ(Written(header, modality.get()), Hex("0800 6000 02000000") + "CT");
    }
    {
        CDicomHeader header = MakeHeader(true, false);
        const uint8_t us[2] = {0x02, 0x01}; // 0x0102 held little endian in memory
        CDicomTag rows(0x0028, 0x0010, 2, us);
        // No VR was set, yet US is written, so the header supplies it for (0028,0010). The 16-bit
        // value held as 02 01 in memory comes out big endian as 01 02, and so do the tag and the
        // length.
        EXPECT_EQ(Written(header, &rows), Hex("0028 0010 5553 0002 0102"));
        const uint8_t at[4] = {0x10, 0x00, 0x20, 0x00}; // (0010,0020)
        CDicomTag pointer(0x0020, 0x5000, 4, at);
        pointer.SetVR("AT");
        // AT is swapped as two 16-bit halves, group then element, not as one 32-bit value.
        EXPECT_EQ(Written(header, &pointer), Hex("0020 5000 4154 0004 0010 0020"));
        const uint8_t fd[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        CDicomTag real(0x0018, 0x9087, 8, fd);
        real.SetVR("FD");
        // FD is reversed as a whole 8-byte value: 01..08 becomes 08..01.
        EXPECT_EQ(Written(header, &real), Hex("0018 9087 4644 0008 0807060504030201"));
        // The meta group stays explicit VR little endian in a big-endian data set.
        auto syntax = Text(0x0002, 0x0010, "1.2.840.10008.1.2.2");
        // Only the header is compared: the length 14 hex is 19 characters plus one pad byte,
        // written little endian although the header is big endian.
        EXPECT_EQ(Written(header, syntax.get()).left(8), Hex("0200 1000 5549 1400"));
    }
}

TEST(HeaderWrite, SequencesAndItems)
{
    CDicomHeader header = MakeHeader(true, true);
    // The one element inside the item: an 8-byte header plus "AB", 10 bytes in all.
    const QByteArray element = Hex("0400 0015 4353 0200") + "AB";
    {
        auto sequence = MakeSequence(true, true);
        // Undefined lengths: 12 for the sequence header, 8 for the item header, 10 for the
        // element, 8 for the item delimiter and 8 for the sequence delimiter, 46 in all.
        EXPECT_EQ(header.GetWriteLength(sequence.get()), 12u + 8 + 10 + 8 + 8);
        // FFFE,E00D closes the item and FFFE,E0DD closes the sequence, each with a zero length.
        EXPECT_EQ(Written(header, sequence.get()),
                  Hex("0800 1511 5351 0000 FFFFFFFF FEFF 00E0 FFFFFFFF") + element +
                      Hex("FEFF 0DE0 00000000 FEFF DDE0 00000000"));
    }
    {
        auto sequence = MakeSequence(false, false);
        // Defined lengths need no delimiters: 12 + 8 + 10 = 30 bytes.
        EXPECT_EQ(header.GetWriteLength(sequence.get()), 12u + 8 + 10);
        // After measuring, the stored lengths that started at 0 are expected to hold the item's
        // value length of 10 and the sequence's value length of 8 + 10 = 18.
        EXPECT_EQ(sequence->GetChild(0)->GetLength(), 10u);
        EXPECT_EQ(sequence->GetLength(), 18u);
        EXPECT_EQ(Written(header, sequence.get()), Hex("0800 1511 5351 0000 12000000 FEFF 00E0 0A000000") + element);
    }
    {
        // A stale item length is brought up to date before it is written.
        auto sequence = MakeSequence(false, false);
        sequence->GetChild(0)->SetLength(4);
        sequence->SetLength(2);
        const QByteArray bytes = Written(header, sequence.get());
        // Offset 8 is the sequence's 4-byte length, after tag, VR and reserved bytes; offset 16 is
        // the item length, after the 12-byte sequence header and the 4-byte item tag. Both are
        // rewritten from the stale 2 and 4.
        EXPECT_EQ(bytes.mid(8, 4), Hex("12000000"));
        EXPECT_EQ(bytes.mid(16, 4), Hex("0A000000"));
        // The item write length counts its own 8-byte header, giving 18, the same figure as the
        // sequence's value length.
        EXPECT_EQ(header.GetItemWriteLength(sequence->GetChild(0)), 18u);
        EXPECT_EQ(header.GetSequenceWriteLength(sequence.get()), 18u);
    }
}

TEST(HeaderWrite, PixelData)
{
    CDicomHeader header = MakeHeader(true, false);
    auto syntax = Text(0x0002, 0x0010, "1.2.840.10008.1.2.2");
    header.SetTag(syntax.get());
    // Native pixel data with two 4-byte frames, which the writer joins into one value.
    CDicomTag7FE0 native(0x7FE0, 0x0010);
    native.SetVR("OW");
    native.AddFrame(Hex("0102 0304"));
    native.AddFrame(Hex("0506 0708"));
    // 12-byte OW header plus the 8 bytes of both frames.
    EXPECT_EQ(header.GetWriteLength(&native), 12u + 8);
    // In big endian each 16-bit word of OW is swapped, so 0102 becomes 0201, and the length 8 is
    // written as 00000008.
    EXPECT_EQ(Written(header, &native), Hex("7FE0 0010 4F57 0000 00000008 0201 0403 0605 0807"));

    CDicomHeader encapsulated = MakeHeader(true, true);
    auto jpeg = Text(0x0002, 0x0010, "1.2.840.10008.1.2.4.70");
    // With this syntax the pixel data is written encapsulated: undefined length, items and a
    // closing delimiter.
    encapsulated.SetTag(jpeg.get());
    CDicomTag7FE0 fragments(0x7FE0, 0x0010);
    fragments.SetVR("OB");
    fragments.SetLength(CDicomTag::UndefinedLength);
    // The first, empty item stands in the position of the basic offset table and is written with a
    // zero length.
    auto table = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    fragments.AddChild(std::move(table));
    auto fragment = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    fragment->SetValue(4, "\xFF\xD8\xFF\xD9");
    fragments.AddChild(std::move(fragment));
    const QByteArray expected =
        Hex("E07F 1000 4F42 0000 FFFFFFFF FEFF 00E0 00000000 FEFF 00E0 04000000 FFD8FFD9 FEFF DDE0 00000000");
    EXPECT_EQ(Written(encapsulated, &fragments), expected);
    EXPECT_EQ(encapsulated.GetWriteLength(&fragments), static_cast<uint32_t>(expected.size()));
}

namespace
{
enum class Syntax { ExplicitLittle, ImplicitLittle, ExplicitBig };

// Switches the header's encoding flags and stores the matching transfer syntax UID in (0002,0010),
// so a later write and read agree on the encoding.
void ConvertTo(CDicomHeader& header, Syntax syntax)
{
    const char* uid = syntax == Syntax::ExplicitLittle   ? "1.2.840.10008.1.2.1"
                      : syntax == Syntax::ImplicitLittle ? "1.2.840.10008.1.2"
                                                         : "1.2.840.10008.1.2.2";
    header.SetExplicitVR(syntax != Syntax::ImplicitLittle);
    header.SetLittleEndian(syntax != Syntax::ExplicitBig);
    auto element = Text(0x0002, 0x0010, uid);
    header.SetTag(element.get());
}

const char* Name(Syntax syntax)
{
    return syntax == Syntax::ExplicitLittle ? "explicit LE" : syntax == Syntax::ImplicitLittle ? "implicit LE" : "explicit BE";
}

// Our trees agree in tags, value bytes, frames and structure (VRs only where the file says them).
void ExpectSameTree(const CDicomTag& a, const CDicomTag& b, bool compareVR, const std::string& where)
{
    // Path such as "file/(0008,1115)/(fffe,e000)" so a failure names the exact nested element.
    const std::string here = where + QStringLiteral("/(%1,%2)")
                                         .arg(a.GetGroup(), 4, 16, QLatin1Char('0'))
                                         .arg(a.GetElement(), 4, 16, QLatin1Char('0'))
                                         .toStdString();
    // ASSERT in a void helper returns only from this call; the test goes on with the next element.
    ASSERT_EQ(a.GetGroup(), b.GetGroup()) << here;
    ASSERT_EQ(a.GetElement(), b.GetElement()) << here;
    if (compareVR)
    {
        EXPECT_EQ(a.GetVR(), b.GetVR()) << here;
    }
    EXPECT_EQ(a.GetValueView(), b.GetValueView()) << here;
    ASSERT_EQ(a.GetFrameCount(), b.GetFrameCount()) << here;
    // Frames are compared one by one only when both sides are pixel tags; the frame count was
    // already checked for all.
    if (a.AsPixelTag() != nullptr && b.AsPixelTag() != nullptr)
    {
        for (size_t i = 0; i < a.GetFrameCount(); ++i)
        {
            EXPECT_EQ(a.AsPixelTag()->GetFrame(i), b.AsPixelTag()->GetFrame(i)) << here << " frame " << i;
        }
    }
    ASSERT_EQ(a.GetChildCount(), b.GetChildCount()) << here;
    for (size_t i = 0; i < a.GetChildCount(); ++i)
        ExpectSameTree(*a.GetChild(i), *b.GetChild(i), compareVR, here);
}

// Compares two dcmdump listings recursively, skipping elements whose bytes must differ between
// encodings.
void ExpectSameDump(const std::vector<dcmdump::Element>& a, const std::vector<dcmdump::Element>& b,
                    const std::string& where)
{
    // Group lengths follow the new encoding; trailing padding after the pixel data is kept raw by
    // the reader, in the old file's encoding, and is not written into a new file.
    const auto compared = [](const dcmdump::Element& e) {
        // The meta group and every element numbered 0000 are dropped, as well as (FFFC,FFFC).
        return e.group != 0x0002 && e.element != 0x0000 && !(e.group == 0xFFFC && e.element == 0xFFFC);
    };
    std::vector<const dcmdump::Element*> left, right;
    for (const auto& e : a)
        if (compared(e))
            left.push_back(&e);
    for (const auto& e : b)
        if (compared(e))
            right.push_back(&e);
    ASSERT_EQ(left.size(), right.size()) << where;
    for (size_t i = 0; i < left.size(); ++i)
    {
        const auto& l = *left[i];
        const auto& r = *right[i];
        const std::string here = where + " " + std::to_string(l.group) + "," + std::to_string(l.element);
        ASSERT_EQ(l.group, r.group) << here;
        ASSERT_EQ(l.element, r.element) << here;
        EXPECT_EQ(l.vr, r.vr) << here;
        EXPECT_EQ(l.value, r.value) << here;
        // Sequence and item lengths change with the header sizes of the encoding.
        if (!l.undefinedLength && !r.undefinedLength && l.vr != "SQ" && !l.IsItem())
        {
            EXPECT_EQ(l.length, r.length) << here;
        }
        ExpectSameDump(l.children, r.children, here);
    }
}
} // namespace

// Each file is written in the three uncompressed transfer syntaxes and read back by our reader and
// by dcmdump; both must see what they see in the original file.
TEST(HeaderWrite, RoundTripThroughTransferSyntaxes)
{
    // Without dcmdump the second check is impossible, so the test stops here.
    ASSERT_TRUE(dcmdump::Available());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* files[] = {"CT_small.dcm", "MR_small.dcm", "rtplan.dcm", "reportsi.dcm", "rtdose.dcm", "MR_small_bigendian.dcm"};
    for (const char* file : files)
    {
        const QString source = kTestFiles + file;
        CDicomHeader original;
        ASSERT_TRUE(original.ReadFile(source)) << file;
        const auto reference = dcmdump::Run(source);
        ASSERT_EQ(reference.exitCode, 0) << file << reference.errors;
        for (Syntax syntax : {Syntax::ExplicitLittle, Syntax::ImplicitLittle, Syntax::ExplicitBig})
        {
            const std::string where = std::string(file) + " as " + Name(syntax);
            CDicomHeader copy;
            // Each syntax starts from a fresh read of the source, so conversions never pile up on
            // one another.
            ASSERT_TRUE(copy.ReadFile(source)) << where;
            ConvertTo(copy, syntax);
            // The numeric suffix gives each syntax its own target file.
            const QString target = dir.filePath(QString::fromLatin1(file) + QString::number(int(syntax)));
            ASSERT_TRUE(copy.WriteFile(target)) << where;

            CDicomHeader reread;
            ASSERT_TRUE(reread.ReadFile(target)) << where;
            EXPECT_EQ(reread.IsExplicitVR(), syntax != Syntax::ImplicitLittle) << where;
            EXPECT_EQ(reread.IsLittleEndian(), syntax != Syntax::ExplicitBig) << where;
            std::vector<const CDicomTag*> mine, theirs;
            for (const auto& t : original.GetTags())
                if (t->GetGroup() != 0x0002 && t->GetElement() != 0x0000)
                    mine.push_back(t.get());
            for (const auto& t : reread.GetTags())
                if (t->GetGroup() != 0x0002 && t->GetElement() != 0x0000)
                    theirs.push_back(t.get());
            ASSERT_EQ(mine.size(), theirs.size()) << where;
            // VRs are compared only when both the original and the copy state them explicitly; in
            // implicit VR they are not in the file.
            const bool compareVR = syntax != Syntax::ImplicitLittle && original.IsExplicitVR();
            for (size_t i = 0; i < mine.size(); ++i)
                ExpectSameTree(*mine[i], *theirs[i], compareVR, where);

            const auto dumped = dcmdump::Run(target);
            ASSERT_EQ(dumped.exitCode, 0) << where << dumped.errors;
            // Warnings printed by dcmdump count as failures even when it exits with 0.
            EXPECT_EQ(dumped.errors, "") << where;
            ExpectSameDump(reference.elements, dumped.elements, where);
        }
    }
}

// Every top-level element of every readable test file takes exactly the bytes the size functions
// say, in the file's own encoding and in the other two.
TEST(HeaderWrite, SizeFunctionsMatchWrittenBytes)
{
    const QStringList names = QDir(kTestFiles).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name);
    int files = 0;
    for (const QString& name : names)
    {
        CDicomHeader header;
        if (!header.ReadFile(kTestFiles + name))
            continue;
        ++files;
        const bool native = header.IsUncompressed();
        // Uncompressed files get four passes: their own encoding, then pass - 1 selecting each
        // Syntax in turn. The conversions are applied to the same header one after another.
        for (int pass = 0; pass < (native ? 4 : 1); ++pass)
        {
            if (pass > 0)
                ConvertTo(header, static_cast<Syntax>(pass - 1));
            for (const auto& tag : header.GetTags())
            {
                bool ok = false;
                const QByteArray bytes = Written(header, tag.get(), &ok);
                ASSERT_TRUE(ok) << name.toStdString();
                const uint32_t size = header.GetWriteLength(tag.get());
                EXPECT_EQ(static_cast<uint32_t>(bytes.size()), size)
                    << name.toStdString() << " pass " << pass << " tag " << tag->GetGroup() << "," << tag->GetElement();
                // The data set's own measure agrees, except for an element whose length field
                // promises bytes it does not hold (the writer writes the bytes held).
                const bool lengthWithoutBytes = tag->GetChildCount() == 0 && tag->GetFrameCount() == 0 &&
                                                tag->GetLength() != CDicomTag::UndefinedLength &&
                                                tag->GetLength() != static_cast<uint32_t>(tag->GetValueView().size());
                if (!lengthWithoutBytes)
                {
                    EXPECT_EQ(header.GetEncodedLength(tag.get()), size)
                    << name.toStdString() << " pass " << pass << " tag " << tag->GetGroup() << "," << tag->GetElement();
                }
            }
        }
    }
    // Ensures that the loop really covered the sample set, rather than passing because no file
    // could be read.
    EXPECT_GT(files, 20);
}

TEST(HeaderWrite, FailedWriteKeepsOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kept.dcm"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old contents");
    }
    CDicomHeader header;
    ASSERT_TRUE(header.ReadFile(kTestFiles + "CT_small.dcm"));

    // The file system refuses to grow any file past 4 KiB while the data set is written.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // When a write passes the limit, the process receives SIGXFSZ, which terminates it by default;
    // ignored, it lets the write just fail.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // CT_small.dcm must be larger than 4096 bytes for this write to fail.
    const bool written = header.WriteFile(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old contents"));
    file.close();
    // Hidden files are listed too, so a leftover temporary file with a dot name is still counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left behind";

    // Without the limit the same data set replaces the file.
    ASSERT_TRUE(header.WriteFile(path));
    CDicomHeader reread;
    ASSERT_TRUE(reread.ReadFile(path));
    // The name and the tag count after a successful write show that the whole data set reached the
    // file.
    EXPECT_EQ(reread.GetPatientName(), header.GetPatientName());
    EXPECT_EQ(reread.GetTagCount(), header.GetTagCount());
}
