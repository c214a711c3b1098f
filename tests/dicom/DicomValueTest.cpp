/*
 * Checks how CDicomTag turns raw element bytes into display text, integers and floats by VR, how
 * the free helpers ParseFloatText and ParseIntegerText read numeric text, and the byte-swap and
 * path helpers. Each test builds elements in memory through Element, then compares each result
 * with a literal or with the C library. PrintfFixed gives the C library's "%f " text as the float
 * reference. The text-parsing reference is the C library's atof in the "C" locale.
 */
#include "common/CLocale.h"
#include "common/InMemoryElements.h"
#include "dicom/CDicomTag.h"
#include "dicom/DicomUtil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using testdata::Pack;

// Builds an element from a VR string and raw bytes. The length given to SetValue is the byte count
// of value, so an embedded NUL stays inside the value: QByteArray("AB\0CD", 6) is six bytes long.
CDicomTag Element(const char* vr, const QByteArray& value, uint16_t group = 0x0009, uint16_t element = 0x1000)
{
    CDicomTag tag(group, element);
    tag.SetVR(QString::fromLatin1(vr));
    tag.SetValue(uint32_t(value.size()), value.constData());
    return tag;
}

// The C library's "%f " of a value, the reference for the display of floats.
std::string PrintfFixed(double value)
{
    // 512 bytes is far more than "%f " needs for any value tested here; 1e10 prints as
    // "10000000000.000000 ", 19 characters plus the NUL.
    char buffer[512];
    clocale_ref::Snprintf(buffer, sizeof(buffer), "%f ", value);
    return buffer;
}

} // namespace

TEST(DicomValue, DisplayTextByVR)
{
    struct Case { const char* vr; QByteArray value; QString text; };
    // Integer VRs print each value with a trailing space, joined by a backslash, so US {1,2,3}
    // gives "1 \\2 \\3 ". AT prints group and element as four upper-case hex digits. OB and OW
    // show "0". LT shows 126 bytes but replaces 128 with a fixed text. LO stops at its first NUL.
    // With no VR, four bytes of a uint32 read as the number 1, and "ABCD" reads as text.
    const Case cases[] = {
        {"US", Pack<uint16_t>({1, 2, 3}), "1 \\2 \\3 "},
        {"US", Pack<uint16_t>({512, 512}), "512 \\512 "},
        {"US", Pack<uint16_t>({0xFFFF}), "65535 "},
        {"SS", Pack<int16_t>({-1}), "-1 "},
        {"UL", Pack<uint32_t>({0xFFFFFFFFu}), "4294967295 "},
        {"SL", Pack<int32_t>({-70000, 5}), "-70000 \\5 "},
        {"AT", Pack<uint16_t>({0x0028, 0x0010}), "0028, 0010"},
        {"AT", Pack<uint16_t>({0x7FE0, 0x00AB}), "7FE0, 00AB"},
        {"OB", QByteArray("\x01\x02", 2), "0"},
        {"OW", Pack<uint16_t>({7}), "0"},
        {"LT", QByteArray(126, 'x'), QString(126, 'x')},
        {"LT", QByteArray(128, 'x'), "(Long Size Data)"},
        {"LO", QByteArray("AB\0CD", 6), "AB"},
        {"UN", "text", "text"},
        {"", Pack<uint32_t>({1}), "1"},
        {"", "ABCD", "ABCD"},
        {"", QByteArray(128, 'y'), "(Long Size Data)"},
        {"SQ", "", ""},
    };
    for (const Case& c : cases) {
        CDicomTag tag = Element(c.vr, c.value);
        // On failure, the message gives the VR and the value's bytes in hex.
        EXPECT_EQ(tag.GetValueText(QString()), c.text) << c.vr << " " << c.value.toHex().toStdString();
    }
    // A sequence of any non-zero length, undefined included, shows a fixed text.
    CDicomTag sequence(0x0008, 0x1115);
    // Only the length is set, with no value bytes; undefined and 20 both give the same fixed text.
    sequence.SetLength(CDicomTag::UndefinedLength);
    EXPECT_EQ(sequence.GetValueText(QString()), "(Sequence Data)");
    sequence.SetLength(20);
    EXPECT_EQ(sequence.GetValueText(QString()), "(Sequence Data)");
    // An AT shorter than one value shows nothing.
    EXPECT_EQ(Element("AT", QByteArray("\x28\x00", 2)).GetValueText(QString()), "");
    // Decoded with the character set given.
    EXPECT_EQ(Element("PN", "M\xFCller").GetValueText("ISO_IR 100"), QStringLiteral("Müller"));
}

TEST(DicomValue, FloatsMatchPrintf)
{
    // 0.0000004 prints as "0.000000" under %f, so the display keeps six decimals and does not
    // switch to exponent form.
    const double values[] = {1.5, -0.25, 3.14159265358979, 1e10, 123456.789, 0.0000004};
    for (double v : values) {
        CDicomTag fd = Element("FD", Pack<double>({v}));
        EXPECT_EQ(fd.GetValueText(QString()).toStdString(), PrintfFixed(v));
        // The FL reference is the float widened back to double. 123456.789 as a float is
        // 123456.7890625, which prints as "123456.789062", not the double's "123456.789000".
        const float f = float(v);
        CDicomTag fl = Element("FL", Pack<float>({f}));
        EXPECT_EQ(fl.GetValueText(QString()).toStdString(), PrintfFixed(double(f)));
    }
    CDicomTag two = Element("FL", Pack<float>({1.5f, 2.0f}));
    EXPECT_EQ(two.GetValueText(QString()), "1.500000 \\2.000000 ");
}

TEST(DicomValue, Numbers)
{
    // GetInteger reads binary values by byte count, unsigned for US and UL. A single byte 0xFF
    // with no VR comes back as -1.
    EXPECT_EQ(Element("US", Pack<uint16_t>({0xFFFF})).GetInteger(), 65535);  // US reads unsigned
    EXPECT_EQ(Element("SS", Pack<int16_t>({-2})).GetInteger(), -2);
    EXPECT_EQ(Element("SL", Pack<int32_t>({-123456})).GetInteger(), -123456);
    EXPECT_EQ(Element("UL", Pack<uint32_t>({70000})).GetInteger(), 70000);
    EXPECT_EQ(Element("", QByteArray("\xFF", 1)).GetInteger(), -1);
    // Two US values are four bytes, read little-endian as one 32-bit number: 1 + 2 × 65536 =
    // 131073. Six bytes fit no single width and give 0.
    EXPECT_EQ(Element("US", Pack<uint16_t>({1, 2})).GetInteger(), 65536 * 2 + 1);  // 4 bytes read as one 32-bit value
    EXPECT_EQ(Element("US", Pack<uint16_t>({1, 2, 3})).GetInteger(), 0);
    // For IS and DS the text is parsed. A leading plus and spaces are accepted, DS "-2.7"
    // truncates to -2, and reading stops at the backslash. LO and OB text give 0.
    EXPECT_EQ(Element("IS", "+5").GetInteger(), 5);
    EXPECT_EQ(Element("DS", "-2.7").GetInteger(), -2);
    EXPECT_EQ(Element("IS", " 12\\34").GetInteger(), 12);
    EXPECT_EQ(Element("LO", "12").GetInteger(), 0);
    EXPECT_EQ(Element("OB", "12").GetInteger(), 0);
    EXPECT_EQ(Element("DS", "1e20").GetIntegerFromText(), INT32_MAX);  // clamped, never undefined

    // GetFloat goes by byte count: four bytes as float, eight as double whatever the VR. Sixteen
    // bytes or DS text give 0.0. GetFloatFromText reads the first DS value and gives 0 for IS.
    EXPECT_DOUBLE_EQ(Element("FD", Pack<double>({2.25})).GetFloat(), 2.25);
    EXPECT_DOUBLE_EQ(Element("FL", Pack<float>({-1.5f})).GetFloat(), -1.5);
    EXPECT_DOUBLE_EQ(Element("FL", Pack<double>({2.25})).GetFloat(), 2.25);  // 8 bytes read as double whatever the VR
    EXPECT_EQ(Element("FD", Pack<double>({1.0, 2.0})).GetFloat(), 0.0);
    EXPECT_EQ(Element("DS", "1.5").GetFloat(), 0.0);
    EXPECT_DOUBLE_EQ(Element("DS", "1.5\\2.5").GetFloatFromText(), 1.5);
    EXPECT_EQ(Element("IS", "7").GetFloatFromText(), 0.0);
}

TEST(DicomValue, ParseTextAgainstCLibrary)
{
    // The C library in the "C" locale is the reference for the numeric readings.
    const char* texts[] = {"12", " -7 ", "1.9", "+5", "1.5E2", "-2.5e-1", "  ", "", "abc", "12\\34",
                           "3.25\\4", " 0042", "-", ".5", "7x", "1e", "- 5", "99999999999"};
    for (const char* text : texts) {
        // The reference cuts the text to its leading run of digits, spaces, signs, dots and E/e
        // before calling atof. So "12\\34" becomes "12", "7x" becomes "7", and "abc" becomes "",
        // which is 0.
        const double reference = clocale_ref::Atof(text[0] ? std::string(text).substr(0, std::strspn(text, "0123456789 +-.Ee")).c_str() : "");
        EXPECT_DOUBLE_EQ(ParseFloatText(QByteArrayView(text)), reference) << text;
    }
    struct Case { const char* text; int32_t value; };
    // ParseIntegerText truncates toward zero ("-1.9" gives -1) and applies an exponent ("2E1"
    // gives 20). It clamps out-of-range text to INT32_MAX or INT32_MIN and stops at a backslash or
    // at a space after the number.
    const Case ints[] = {{"12\\34", 12}, {"1.9", 1}, {" -7 ", -7}, {"+5", 5}, {"  ", 0}, {"", 0},
                         {"x1", 0}, {"-1.9", -1}, {"2E1", 20}, {"99999999999", INT32_MAX},
                         {"-99999999999", INT32_MIN}, {"12 34", 12}};
    for (const Case& c : ints)
        EXPECT_EQ(ParseIntegerText(QByteArrayView(c.text)), c.value) << c.text;
    // The text ends at its NUL.
    EXPECT_EQ(ParseIntegerText(QByteArrayView("4\0" "5", 3)), 4);
}

TEST(DicomValue, TextValueTags)
{
    // Cases that come out false include a group-length element (element 0000), a private element
    // in group 0009, an element of group 0002 and a sequence.
    EXPECT_TRUE(CDicomTag::IsTextValueTag(0x0010, 0x0010));
    EXPECT_TRUE(CDicomTag::IsTextValueTag(0x0008, 0x0060));
    EXPECT_FALSE(CDicomTag::IsTextValueTag(0x0028, 0x0010));
    EXPECT_FALSE(CDicomTag::IsTextValueTag(0x7FE0, 0x0010));
    EXPECT_FALSE(CDicomTag::IsTextValueTag(0x0009, 0x0010));
    EXPECT_FALSE(CDicomTag::IsTextValueTag(0x0002, 0x0010));
    EXPECT_FALSE(CDicomTag::IsTextValueTag(0x0010, 0x0000));
    EXPECT_FALSE(CDicomTag::IsTextValueTag(0x0008, 0x1115));  // a sequence
}

TEST(DicomValue, GetValueCopyIsTerminated)
{
    // Index 4 lies one past the value's size; reading it checks the NUL that GetValueCopy places
    // after the bytes. An element without a value gives an empty copy.
    CDicomTag tag = Element("LO", "ABCD");
    const QByteArray copy = tag.GetValueCopy();
    EXPECT_EQ(copy, "ABCD");
    EXPECT_EQ(copy.constData()[4], '\0');
    EXPECT_TRUE(CDicomTag(0x0010, 0x0010).GetValueCopy().isEmpty());
}

TEST(DicomUtil, ByteSwaps)
{
    // Each swap reverses bytes in place. 0x1234 becomes 0x3412, and float 1.0 with bits 0x3F800000
    // becomes 0x0000803F. Swapping the double twice gives back 1.0 exactly.
    uint8_t four[4] = {1, 2, 3, 4};
    SwapBytes32(four);
    EXPECT_EQ(0, std::memcmp(four, "\x04\x03\x02\x01", 4));
    uint16_t word = 0x1234;
    SwapBytes16(&word);
    EXPECT_EQ(word, 0x3412);
    float f = 1.0f;  // 0x3F800000
    SwapBytesFloat(&f);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    EXPECT_EQ(bits, 0x0000803Fu);
    double d = 1.0;  // 0x3FF0000000000000
    SwapBytesDouble(&d);
    uint64_t dbits;
    std::memcpy(&dbits, &d, 8);
    EXPECT_EQ(dbits, 0x000000000000F03Full);
    SwapBytesDouble(&d);
    EXPECT_EQ(d, 1.0);
}

TEST(DicomUtil, Paths)
{
    // GetFolderPart keeps everything up to and including the last '/' or '\\', and gives an empty
    // string when there is none. GetCurrentDirectoryPath is Qt's current path with a '/' appended.
    EXPECT_EQ(GetFolderPart("/data/study/IM0001"), "/data/study/");
    EXPECT_EQ(GetFolderPart("DICOM\\A\\IM1"), "DICOM\\A\\");
    EXPECT_EQ(GetFolderPart("IM1"), "");
    EXPECT_EQ(GetFileNamePart("/data/study/IM0001"), "IM0001");
    EXPECT_EQ(GetFileNamePart("DICOM\\A\\IM1"), "IM1");
    EXPECT_EQ(GetFileNamePart("DICOM\\A\\"), "DICOM\\A\\");
    EXPECT_EQ(GetFileNamePart("/data/x\\"), "x\\");
    EXPECT_EQ(GetFileNamePart("/data/"), "/data/");
    EXPECT_EQ(GetCurrentDirectoryPath(), QDir::currentPath() + "/");
}
