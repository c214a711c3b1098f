// Value representations in both byte orders: a big-endian file made byte by byte (numbers of every
// binary VR, an undefined-length UN element whose content is implicit VR little endian) is read by
// us and by dcmdump; we write it back in both byte orders and both read it again; binary values are
// shown as numbers.

#include "common/CLocale.h"
#include "common/Dcmdump.h"
#include "common/ReaderCompare.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Bytes of a file, numbers in the chosen byte order.
struct Bytes
{
    // The bytes written so far.
    QByteArray data;
    // The byte order for each number written next; it can be switched partway through, as
    // BigEndianFile does after the meta group.
    bool little = true;

    void U16(uint16_t v)
    {
        // Low byte first when little endian, high byte first otherwise.
        const char b[2] = {char(little ? v & 0xFF : v >> 8), char(little ? v >> 8 : v & 0xFF)};
        data.append(b, 2);
    }
    void U32(uint32_t v)
    {
        // The two 16-bit halves go in the same order as the bytes: the low half first when little
        // endian.
        U16(uint16_t(little ? v & 0xFFFF : v >> 16));
        U16(uint16_t(little ? v >> 16 : v & 0xFFFF));
    }
    void Tag(uint16_t group, uint16_t element)
    {
        U16(group);
        U16(element);
    }
    // Explicit VR; the long form for the VRs listed in the standard's table.
    void Explicit(uint16_t group, uint16_t element, const char* vr, const QByteArray& value)
    {
        // VRs written in the long form: the two-character VR, two reserved zero bytes, then a
        // 4-byte length. Every other VR gets a 2-byte length, which keeps only the low 16 bits of
        // value.size().
        static const std::vector<std::string> kLong = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                       "SV", "UC", "UN", "UR", "UT", "UV"};
        Tag(group, element);
        data.append(vr, 2);
        // std::find compares each std::string with the C string vr.
        if (std::find(kLong.begin(), kLong.end(), vr) != kLong.end())
        {
            U16(0);
            U32(uint32_t(value.size()));
        }
        else
        {
            U16(uint16_t(value.size()));
        }
        data.append(value);
    }
};

// The numbers' bytes in host byte order, which Swapped takes to be little endian.
template <typename T>
QByteArray Native(std::initializer_list<T> values)
{
    QByteArray bytes;
    for (T v : values)
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

// Each run of `width` bytes reversed: the big-endian form of native little-endian numbers.
QByteArray Swapped(QByteArray bytes, int width)
{
    // A trailing run shorter than width is left unchanged. With width 1, as for OB, the bytes stay
    // as they are.
    for (qsizetype i = 0; i + width <= bytes.size(); i += width)
        std::reverse(bytes.begin() + i, bytes.begin() + i + width);
    return bytes;
}

// One element of group 0011 in the fixture: its element number, VR and value in host order.
struct Binary
{
    uint16_t element;
    const char* vr;
    int width;   // the size of one number, by the definition of the VR
    QByteArray value;
};

// Fifteen elements, 1001 through 100F of group 0011, one for each binary VR listed.
std::vector<Binary> BinaryValues()
{
    return {
        {0x1001, "US", 2, Native<uint16_t>({1, 0xFFFE})},
        {0x1002, "SS", 2, Native<int16_t>({-2, 300})},
        {0x1003, "UL", 4, Native<uint32_t>({70000})},
        {0x1004, "SL", 4, Native<int32_t>({-70000, 5})},
        {0x1005, "FL", 4, Native<float>({1.5f, -2.25f})},
        {0x1006, "FD", 8, Native<double>({3.125})},
        {0x1007, "AT", 2, Native<uint16_t>({0x0010, 0x0020})},
        {0x1008, "OW", 2, Native<uint16_t>({0x0102, 0xA0B0})},
        {0x1009, "OF", 4, Native<float>({1.5f, 0.25f})},
        {0x100A, "OD", 8, Native<double>({-6.5, 1e10})},
        {0x100B, "OL", 4, Native<uint32_t>({0x01020304, 7})},
        {0x100C, "OV", 8, Native<uint64_t>({0x0102030405060708ull, 9})},
        {0x100D, "SV", 8, Native<int64_t>({-5, int64_t(1) << 40})},
        {0x100E, "UV", 8, Native<uint64_t>({(uint64_t(1) << 63) + 1})},
        {0x100F, "OB", 1, QByteArray("\x01\x02\x03\x04", 4)},
    };
}

// The content of the undefined-length UN element: one item holding (0010,0010) and (0028,0010),
// implicit VR little endian, with its delimiters.
QByteArray UnContent()
{
    // The UN content stays little endian even inside the big-endian file.
    Bytes b;
    b.little = true;
    // Item tag with undefined length (0xFFFFFFFF), so the item ends at a delimiter rather than
    // after a count.
    b.Tag(0xFFFE, 0xE000);
    b.U32(0xFFFFFFFFu);
    // Implicit VR: each element is a tag and a 4-byte length, with no VR.
    b.Tag(0x0010, 0x0010);
    b.U32(8);
    b.data.append("DOE^JOHN");
    b.Tag(0x0028, 0x0010);
    b.U32(2);
    b.U16(0x0102);
    // Item delimitation, then sequence delimitation, both with zero length; the second ends the
    // undefined-length UN element.
    b.Tag(0xFFFE, 0xE00D);
    b.U32(0);
    b.Tag(0xFFFE, 0xE0DD);
    b.U32(0);
    return b.data;
}

// Preamble, "DICM", then a meta group in explicit VR little endian whose transfer syntax is
// explicit VR big endian. Every element after the meta group is written big endian.
QByteArray BigEndianFile()
{
    Bytes meta;
    meta.Explicit(0x0002, 0x0001, "OB", QByteArray("\0\1", 2));
    // Each UID ends in a zero byte, so each length is even: 26, 8 and 20.
    meta.Explicit(0x0002, 0x0002, "UI", QByteArray("1.2.840.10008.5.1.4.1.1.7\0", 26));
    meta.Explicit(0x0002, 0x0003, "UI", QByteArray("2.25.5\0", 8));
    meta.Explicit(0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.2\0", 20));
    Bytes file;
    file.data = QByteArray(128, '\0') + "DICM";
    // The meta elements are built first so that the group length, the byte count that follows it,
    // is known when it is written.
    file.Explicit(0x0002, 0x0000, "UL", Native<uint32_t>({uint32_t(meta.data.size())}));
    file.data.append(meta.data);
    // From here on, numbers and lengths are big endian, as the transfer syntax says.
    file.little = false;
    file.Explicit(0x0008, 0x0060, "CS", "CT");
    // The UN element is written by hand because Explicit would write the content size, while this
    // element needs the undefined length.
    file.Tag(0x0009, 0x1010);
    file.data.append("UN\0\0", 4);
    file.U32(0xFFFFFFFFu);
    file.data.append(UnContent());
    file.Explicit(0x0010, 0x0020, "LO", "ID1 ");
    for (const Binary& b : BinaryValues())
        file.Explicit(0x0011, b.element, b.vr, Swapped(b.value, b.width));
    return file.data;
}

// Joins the differences one per line. An empty result means none were found, and a failing check
// prints each difference.
std::string Diffs(const std::vector<std::string>& diffs)
{
    std::string text;
    for (const std::string& d : diffs)
        text += d + "\n";
    return text;
}

// Our element tree and values of the fixture, whatever byte order the file had.
void ExpectFixtureValues(const CDicomHeader& header)
{
    // Compares the value bytes in hex with the values in host order, so a big-endian source must
    // come back converted.
    for (const Binary& b : BinaryValues())
    {
        const CDicomTag* tag = header.FindTag(0x0011, b.element);
        ASSERT_NE(tag, nullptr) << b.vr;
        EXPECT_EQ(tag->GetVR().toStdString(), b.vr);
        EXPECT_EQ(tag->GetValueView().toByteArray().toHex().toStdString(), b.value.toHex().toStdString()) << b.vr;
    }
    const CDicomTag* un = header.FindTag(0x0009, 0x1010);
    ASSERT_NE(un, nullptr);
    // The UN content must have been parsed as one item holding the two implicit elements.
    ASSERT_EQ(un->GetChildCount(), 1u);
    const CDicomTag* item = un->GetChild(0);
    ASSERT_EQ(item->GetChildCount(), 2u);
    EXPECT_EQ(item->GetChild(0)->GetValueView(), QByteArrayView("DOE^JOHN"));
    EXPECT_EQ(item->GetChild(1)->GetValueView().toByteArray(), Native<uint16_t>({0x0102}));
    const CDicomTag* id = header.FindTag(0x0010, 0x0020);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->GetValueView(), QByteArrayView("ID1 "));
}
} // namespace

TEST(VrFacts, BigEndianFileReadAndWrittenLikeDcmtk)
{
    if (!dcmdump::Available())
        GTEST_SKIP() << "dcmdump not installed";
    QTemporaryDir dir;
    const QString original = dir.filePath("be.dcm");
    {
        QFile f(original);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // BigEndianFile builds the same bytes on each call, so its size matches what was written.
        ASSERT_EQ(f.write(BigEndianFile()), BigEndianFile().size());
    }
    const dcmdump::Result reference = dcmdump::Run(original);
    ASSERT_EQ(reference.exitCode, 0) << reference.errors;

    CDicomHeader header;
    ASSERT_TRUE(header.ReadFile(original));
    EXPECT_EQ(Diffs(readercompare::CompareWithDump(header, original, reference)), "");
    ExpectFixtureValues(header);

    // Written back in both byte orders: dcmdump and our reader see the same values again.
    for (const bool little : {false, true})
    {
        SCOPED_TRACE(little ? "explicit little endian" : "explicit big endian");
        CDicomHeader copy;
        ASSERT_TRUE(copy.ReadFile(original));
        const char* uid = little ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2.2";
        // SetTag replaces the transfer syntax UID of the copy, and SetLittleEndian switches the
        // byte order WriteFile uses.
        CDicomTag syntax(0x0002, 0x0010, uint32_t(std::strlen(uid)), uid);
        ASSERT_TRUE(copy.SetTag(&syntax));
        copy.SetLittleEndian(little);
        const QString written = dir.filePath(little ? "le.dcm" : "be-again.dcm");
        ASSERT_TRUE(copy.WriteFile(written));

        const dcmdump::Result again = dcmdump::Run(written);
        ASSERT_EQ(again.exitCode, 0) << again.errors;
        CDicomHeader reread;
        ASSERT_TRUE(reread.ReadFile(written));
        EXPECT_EQ(Diffs(readercompare::CompareWithDump(reread, written, again)), "");
        ExpectFixtureValues(reread);
        // dcmdump prints the same values as for the original file.
        for (const auto& element : reference.elements)
        {
            // The meta group differs between the files because the transfer syntax changed, so it
            // is left out of the comparison.
            if (element.group == 0x0002)
                continue;
            const dcmdump::Element* same = readercompare::FindTop(again.elements, element.group, element.element);
            ASSERT_NE(same, nullptr) << readercompare::TagText(element.group, element.element);
            EXPECT_EQ(same->value, element.value) << readercompare::TagText(element.group, element.element);
            // Equal child counts show that the UN item and its elements survive the rewrite.
            EXPECT_EQ(same->children.size(), element.children.size());
        }
    }
}

// OD, OF, OL, OV, SV and UV values are numbers: shown as the numbers dcmdump prints, never as text.
TEST(VrFacts, BinaryValuesShownAsNumbers)
{
    if (!dcmdump::Available())
        GTEST_SKIP() << "dcmdump not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("be.dcm");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(BigEndianFile()), BigEndianFile().size());
    }
    const dcmdump::Result reference = dcmdump::Run(path);
    ASSERT_EQ(reference.exitCode, 0) << reference.errors;
    CDicomHeader header;
    ASSERT_TRUE(header.ReadFile(path));
    for (const char* vr : {"OF", "OD", "OL", "OV", "SV", "UV"})
    {
        SCOPED_TRACE(vr);
        const CDicomTag* tag = nullptr;
        // The last tag of group 0011 with this VR is kept; the fixture has exactly one of each.
        for (const auto& t : header.GetTags())
            if (t->GetGroup() == 0x0011 && t->GetVR() == QLatin1String(vr))
                tag = t.get();
        ASSERT_NE(tag, nullptr);
        const dcmdump::Element* theirs = readercompare::FindTop(reference.elements, 0x0011, tag->GetElement());
        ASSERT_NE(theirs, nullptr);
        // dcmdump separates multiple values with backslashes, as our text does.
        const std::vector<std::string> expected = readercompare::Split(theirs->value, '\\');
        const QStringList shown = tag->GetValueText(QString()).split(u'\\');
        ASSERT_EQ(size_t(shown.size()), expected.size()) << tag->GetValueText(QString()).toStdString();
        // OF and OD hold floating-point numbers, compared within a relative tolerance; the other
        // VRs hold integers, whose text must match exactly.
        const bool integer = std::string(vr) != "OF" && std::string(vr) != "OD";
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const std::string mine = shown[qsizetype(i)].trimmed().toStdString();
            if (integer)
            {
                EXPECT_EQ(mine, expected[i]);
            }
            else
            {
                const double theirValue = clocale_ref::Strtod(expected[i].c_str());
                // The tolerance is 1e-6 of the larger of 1 and the value: for 1e10 that allows a
                // difference of 1e4, for -2.25 one of 1e-6.
                EXPECT_NEAR(clocale_ref::Strtod(mine.c_str()), theirValue, 1e-6 * std::max(1.0, std::fabs(theirValue)));
            }
        }
    }
}
