/*
 * Checks how CDicomHeader and the free helpers it relies on turn DICOM geometry elements into
 * numbers and edge letters, and how they write calibration back. The header tests build headers in
 * memory with HeaderWith or the testdata helpers, call a getter, and compare against fixed
 * expectations. Other tests compare against reference outputs instead: the C library's printf and
 * atof under the "C" locale, or the dcmdump tool run on pydicom's sample files. The enhanced
 * multi-frame tests nest shared and per-frame functional group sequences to check which level
 * supplies each frame's value.
 */
#include "common/CLocale.h"
#include "common/InMemoryElements.h"
#include "common/Patience.h"
#include "dicom/CDicomHeader.h"
#include "dicom/ImageGeometry.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using testdata::Append;
using testdata::BytesElement;

namespace
{
// The four edge labels of one image, filled through the reference parameters of the label getters.
struct Labels
{
    QString left, right, top, bottom;
};

// Each tag packs the group in its high 16 bits and the element in its low 16 bits, so 0x00200037
// becomes group 0x0020, element 0x0037; elements are appended in the order given.
std::unique_ptr<CDicomHeader> HeaderWith(std::initializer_list<std::pair<uint32_t, QByteArray>> elements)
{
    auto header = std::make_unique<CDicomHeader>();
    for (const auto& [tag, value] : elements)
        Append(*header, BytesElement(uint16_t(tag >> 16), uint16_t(tag & 0xFFFF), value));
    return header;
}

// printf of the C library, the reference for the number formats of the writers.
std::string CFormat(const char* format, double value)
{
    char buffer[64];
    // Running snprintf inside InC keeps the decimal separator a point whatever the process locale
    // is, so the text can be compared byte for byte with the writers' output.
    clocale_ref::InC([&] { return std::snprintf(buffer, sizeof buffer, format, value); });
    return buffer;
}
} // namespace

// Direction cosines to edge labels. The expected letters are the radiological conventions:
// an axial slice seen from the feet has the patient's right on the left edge, and so on.
TEST(ImageGeometry, OrientationLabelsFromCosines)
{
    // One set of row and column cosines with the four letters expected for it.
    struct Case
    {
        std::array<double, 6> cosines;
        const char* left;
        const char* right;
        const char* top;
        const char* bottom;
    };
    // The right edge takes the letters of the row vector's direction and the left edge their
    // opposites; the bottom edge and the top edge do the same for the column vector. For example,
    // row (0.7, -0.3, 0.6) points to the patient's left, anterior and head, which gives "LAH" on
    // the right and "RPF" on the left. The 0.0015 and -0.0019 cases show that a component
    // truncating to a magnitude of 0.001 gives no letter, while 0.0021 gives R.
    const Case cases[] = {
        {{1, 0, 0, 0, 1, 0}, "R", "L", "A", "P"},          // axial
        {{-1, 0, 0, 0, -1, 0}, "L", "R", "P", "A"},        // axial turned by 180 degrees
        {{0, 1, 0, 0, 0, -1}, "A", "P", "H", "F"},         // sagittal
        {{1, 0, 0, 0, 0, -1}, "R", "L", "H", "F"},         // coronal
        {{0.7, 0.7, 0, 0, 0, -1}, "RA", "LP", "H", "F"},   // oblique: letters in x, y, z order
        {{0.7, -0.3, 0.6, -0.2, 0.5, -0.8}, "RPF", "LAH", "LAH", "RPF"},
        {{0.0015, 1, 0, 0, 0, 1}, "A", "P", "F", "H"},     // 0.0015 cuts to 0.001: no letter
        {{0.0021, 1, -0.0019, 0, 0, 1}, "RA", "LP", "F", "H"},
        {{0, 0, 0, 0, 0, 0}, "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        // The labels start as "x" so the all-zero case proves that the function clears every label
        // rather than leaving it as it was.
        Labels labels{"x", "x", "x", "x"};
        OrientationLabelsFromCosines(c.cosines, labels.left, labels.right, labels.top, labels.bottom);
        EXPECT_EQ(labels.left, QLatin1String(c.left)) << c.cosines[0] << "," << c.cosines[1];
        EXPECT_EQ(labels.right, QLatin1String(c.right));
        EXPECT_EQ(labels.top, QLatin1String(c.top));
        EXPECT_EQ(labels.bottom, QLatin1String(c.bottom));
    }
}

TEST(ImageGeometry, OrientationLabelsThroughHeader)
{
    // Cosines win over Patient Orientation.
    auto header = HeaderWith({{0x00200020, "P\\F"}, {0x00200037, "1\\0\\0\\0\\1\\0"}});
    Labels l;
    // With both elements present, the cosines decide, so the Patient Orientation "P\F" is ignored
    // here.
    ASSERT_TRUE(header->GetOrientationLabels(l.left, l.right, l.top, l.bottom));
    EXPECT_EQ(l.left, "R");
    EXPECT_EQ(l.right, "L");
    EXPECT_EQ(l.top, "A");
    EXPECT_EQ(l.bottom, "P");

    // Without usable cosines, Patient Orientation names the right and bottom edges.
    struct Case
    {
        const char* orientation;
        const char* cosines; // null: no (0020,0037)
        const char* left;
        const char* right;
        const char* top;
        const char* bottom;
    };
    // The first value names the right edge and the second the bottom edge; the left and top edges
    // get the opposite letters, reversed letter by letter, so "LP" gives "RA". A forward slash
    // splits values like a backslash. Cosine strings of five or seven values are not usable, so
    // Patient Orientation decides.
    const Case cases[] = {
        {"L\\P", nullptr, "R", "L", "A", "P"},
        {"P\\F", nullptr, "A", "P", "H", "F"},
        {"L/P", nullptr, "R", "L", "A", "P"},
        {"LP\\FH", nullptr, "RA", "LP", "HF", "FH"},
        {"l\\p ", nullptr, "", "", "", ""},                  // lower case and blanks are skipped
        {"A", nullptr, "P", "A", "", ""},                    // one value only
        {"L\\P", "1\\0\\0\\0\\1\\0\\0", "R", "L", "A", "P"}, // seven cosines: fall back
        {"L\\P", "1\\0\\0\\0\\1", "R", "L", "A", "P"},       // five cosines: fall back
    };
    for (const Case& c : cases)
    {
        // Some cases have no cosines element at all, so the header is built with one element or
        // with two.
        auto h = c.cosines ? HeaderWith({{0x00200020, c.orientation}, {0x00200037, c.cosines}})
                           : HeaderWith({{0x00200020, c.orientation}});
        Labels labels;
        // The getter still returns true when every label ends up empty, as in the lower-case case,
        // because Patient Orientation is present.
        ASSERT_TRUE(h->GetOrientationLabels(labels.left, labels.right, labels.top, labels.bottom)) << c.orientation;
        EXPECT_EQ(labels.left, QLatin1String(c.left)) << c.orientation;
        EXPECT_EQ(labels.right, QLatin1String(c.right)) << c.orientation;
        EXPECT_EQ(labels.top, QLatin1String(c.top)) << c.orientation;
        EXPECT_EQ(labels.bottom, QLatin1String(c.bottom)) << c.orientation;
    }

    // Neither element: false, labels untouched.
    auto empty = HeaderWith({{0x00080060, "CT"}});
    // Distinct preset letters show that a false return leaves every output unchanged.
    Labels untouched{"a", "b", "c", "d"};
    EXPECT_FALSE(empty->GetOrientationLabels(untouched.left, untouched.right, untouched.top, untouched.bottom));
    EXPECT_EQ(untouched.left, "a");
    EXPECT_EQ(untouched.bottom, "d");
}

TEST(ImageGeometry, ImageOrientationNeedsExactlySixValues)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    // A trailing backslash adds a seventh, empty part, so "1\0\0\0\1\" is rejected just like seven
    // numbers.
    const Case cases[] = {
        {"1\\0\\0\\0\\1\\0", true},
        {" 0.5\\-0.25\\1e-1\\0\\\\3 ", true}, // an empty part counts and gives 0
        {"1\\0\\0\\0\\1", false},
        {"1\\0\\0\\0\\1\\0\\0", false},
        {"1\\0\\0\\0\\1\\", false},
    };
    for (const Case& c : cases)
    {
        auto header = HeaderWith({{0x00200037, c.text}});
        double v[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(header->GetImageOrientation(v[0], v[1], v[2], v[3], v[4], v[5]), c.ok) << c.text;
    }
    // The string splits into " 0.5", "-0.25", "1e-1", "0", "" and "3 "; blanks around a part are
    // allowed, exponents parse, and the empty fifth part reads as 0.
    auto header = HeaderWith({{0x00200037, " 0.5\\-0.25\\1e-1\\0\\\\3 "}});
    double v[6];
    ASSERT_TRUE(header->GetImageOrientation(v[0], v[1], v[2], v[3], v[4], v[5]));
    const double expected[6] = {0.5, -0.25, 0.1, 0, 0, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(v[i], expected[i]) << i;

    auto none = HeaderWith({{0x00080060, "MR"}});
    // The preset 7 checked below shows that the outputs are not written when the element is
    // missing.
    double w[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(none->GetImageOrientation(w[0], w[1], w[2], w[3], w[4], w[5]));
    EXPECT_EQ(w[0], 7);
}

TEST(ImageGeometry, PixelSpacingElementFollowsModality)
{
    struct Case
    {
        const char* modality;
        const char* pixelSpacing;  // (0028,0030) or null
        const char* imagerSpacing; // (0018,1164) or null
        bool ok;
        double row, column;
    };
    // CR, DX and MG read only Imager Pixel Spacing (0018,1164). Every other modality, including an
    // empty one, reads only Pixel Spacing (0028,0030). The modality is compared without regard to
    // case and after trimming, and a single value such as "0.07" serves as both row and column.
    const Case cases[] = {
        {"CT", "0.5\\0.25", nullptr, true, 0.5, 0.25},
        {"CT", nullptr, "0.5\\0.25", false, -1, -1},      // no fall-back to the imager element
        {"US", "0.2\\0.3", "0.9\\0.9", true, 0.2, 0.3},
        {"", "0.2\\0.3", nullptr, true, 0.2, 0.3},
        {"CR", "0.5\\0.5", nullptr, false, -1, -1},        // CR reads only Imager Pixel Spacing
        {"CR", "0.5\\0.5", "0.1\\0.2", true, 0.1, 0.2},
        {"dx ", nullptr, "0.143\\0.15", true, 0.143, 0.15}, // any case, trimmed
        {"MG", "1\\1", "0.07", true, 0.07, 0.07},
    };
    for (const Case& c : cases)
    {
        CDicomHeader header;
        Append(header, BytesElement(0x0008, 0x0060, c.modality));
        // Imager Pixel Spacing is appended before Pixel Spacing so the elements stay in ascending
        // tag order.
        if (c.imagerSpacing)
            Append(header, BytesElement(0x0018, 0x1164, c.imagerSpacing));
        if (c.pixelSpacing)
            Append(header, BytesElement(0x0028, 0x0030, c.pixelSpacing));
        // The failing cases expect -1, so a false return from GetPixelSpacing leaves both outputs
        // untouched.
        double row = -1, column = -1;
        EXPECT_EQ(header.GetPixelSpacing(row, column), c.ok) << c.modality;
        EXPECT_DOUBLE_EQ(row, c.row) << c.modality;
        EXPECT_DOUBLE_EQ(column, c.column) << c.modality;
    }
}

TEST(ImageGeometry, PixelSpacingBounds)
{
    struct Case
    {
        const char* value;
        bool ok;
        double first, second;
    };
    // Accepted values lie between 0.00001 and 10000; 0.000001, 10000.1, negatives, text and
    // out-of-range exponents fail. Even on failure each output is written, with 0 for a bad value,
    // and the other value still parses. One value fills both outputs, and a third value is
    // ignored.
    const Case cases[] = {
        {"0.5", true, 0.5, 0.5},
        {"0.000001\\0.5", false, 0, 0.5},
        {"0.00001\\10000", true, 0.00001, 10000},
        {"10000\\10000.1", false, 10000, 0},
        {"-0.5\\0.5", false, 0, 0.5},
        {"abc\\0.5", false, 0, 0.5},
        {"", false, 0, 0},
        {"1e400\\1e-400", false, 0, 0},
        {"0.3\\0.4\\0.5", true, 0.3, 0.4},
    };
    for (const Case& c : cases)
    {
        double first = -1, second = -1;
        EXPECT_EQ(ParsePixelSpacingValue(QByteArrayView(c.value), first, second), c.ok) << c.value;
        EXPECT_DOUBLE_EQ(first, c.first) << c.value;
        EXPECT_DOUBLE_EQ(second, c.second) << c.value;
    }
}

TEST(ImageGeometry, LeadingDecimalMatchesAtof)
{
    // The C library's atof in the "C" locale is the reference.
    const char* texts[] = {"2.5", " -3.25e1xyz", "+7", "+-7", ".5", "5.", "1e", "abc", "", "  \t12\\34",
                           "0x10", "-0", "1.5e-3", "  +0.125 ", "9e999", "1e-999", "inf", "-nan"};
    for (const char* text : texts)
    {
        // atof gives 0 for text with no number, skips leading whitespace and stops at the first
        // character it cannot use, so " -3.25e1xyz" gives -32.5.
        const double expected = clocale_ref::Atof(text);
        const double actual = ParseLeadingDecimal(QByteArrayView(text));
        // NaN never equals itself, so "-nan" is checked with isnan instead of equality.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(actual)) << text;
        else if (std::string(text) == "0x10")
            EXPECT_EQ(actual, 0.0) << text; // hexadecimal is no DICOM number
        else
            EXPECT_EQ(actual, expected) << text;
    }
}

TEST(ImageGeometry, SliceThickness)
{
    double thickness = -1;
    EXPECT_FALSE(HeaderWith({{0x00080060, "CT"}})->GetSliceThickness(thickness));
    EXPECT_EQ(thickness, -1);
    // An element that is present but empty still counts, as a thickness of 0.
    EXPECT_TRUE(HeaderWith({{0x00180050, ""}})->GetSliceThickness(thickness));
    EXPECT_EQ(thickness, 0);
    EXPECT_TRUE(HeaderWith({{0x00180050, "2.5 "}})->GetSliceThickness(thickness));
    EXPECT_EQ(thickness, 2.5);
}

TEST(ImageGeometry, SetPixelSpacingWritesTheElementItReads)
{
    // The written value is "0.500000\0.250000", 17 bytes, padded with one space to an even 18.
    auto ct = HeaderWith({{0x00080060, "CT"}});
    ASSERT_TRUE(ct->SetPixelSpacing(0.5, 0.25));
    const CDicomTag* written = ct->FindTag(0x0028, 0x0030);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->GetVR(), "DS");
    EXPECT_EQ(written->GetLength(), 18u);
    EXPECT_EQ(written->GetValueView(), QByteArrayView("0.500000\\0.250000 "));
    double row = 0, column = 0;
    ASSERT_TRUE(ct->GetPixelSpacing(row, column));
    EXPECT_EQ(row, 0.5);
    EXPECT_EQ(column, 0.25);

    // Projection radiography: the calibration lands where the reader looks.
    auto cr = HeaderWith({{0x00080060, "CR"}, {0x00280030, "9\\9"}});
    // For CR the new value goes into Imager Pixel Spacing, which is the element GetPixelSpacing
    // reads for that modality.
    ASSERT_TRUE(cr->SetPixelSpacing(0.125, 0.25));
    ASSERT_NE(cr->FindTag(0x0018, 0x1164), nullptr);
    EXPECT_EQ(cr->FindTag(0x0018, 0x1164)->GetValueView(), QByteArrayView("0.125000\\0.250000 "));
    // The existing Pixel Spacing keeps its old value, so it is not what the reader returns.
    EXPECT_EQ(cr->FindTag(0x0028, 0x0030)->GetValueView(), QByteArrayView("9\\9 "));
    ASSERT_TRUE(cr->GetPixelSpacing(row, column));
    EXPECT_EQ(row, 0.125);
    EXPECT_EQ(column, 0.25);
    // The new element sits in tag order.
    ASSERT_GE(cr->GetTagCount(), 2u);
    // Modality (0008,0060) is still first, so the new (0018,1164) was inserted after it rather
    // than at the front.
    EXPECT_EQ(cr->GetTag(0)->GetGroup(), 0x0008);
}

TEST(ImageGeometry, WritersKeepExponentNotation)
{
    struct Case
    {
        const char* old;
        const char* format;
    };
    // Each old value sets the notation the writers keep: lower-case exponent, upper-case exponent,
    // or fixed point.
    const Case cases[] = {{"5e-01\\5e-01", "%e"}, {"5E-01\\5E-01", "%E"}, {"0.5\\0.5", "%f"}};
    for (const Case& c : cases)
    {
        auto header = HeaderWith({{0x00080060, "MR"}, {0x00180050, c.old}, {0x00280030, c.old}});
        // With "%e" the new value is "5.000000e-01\1.250000e-02", 25 bytes, so one pad space makes
        // 26.
        ASSERT_TRUE(header->SetPixelSpacing(0.5, 0.0125));
        std::string expected = CFormat(c.format, 0.5) + "\\" + CFormat(c.format, 0.0125);
        // DICOM values have an even length, so an odd result gets one trailing space.
        if (expected.size() % 2)
            expected += ' ';
        EXPECT_EQ(header->FindTag(0x0028, 0x0030)->GetValueView(), QByteArrayView(expected.c_str())) << c.format;

        // Slice thickness follows the notation of its own old value; "2.500000e+00" is 12 bytes
        // and needs no pad.
        ASSERT_TRUE(header->SetSliceThickness(2.5));
        std::string thickness = CFormat(c.format, 2.5);
        if (thickness.size() % 2)
            thickness += ' ';
        EXPECT_EQ(header->FindTag(0x0018, 0x0050)->GetValueView(), QByteArrayView(thickness.c_str())) << c.format;
    }
    auto fresh = HeaderWith({{0x00080060, "MR"}});
    // With no earlier element, fixed point is used: "3.000000" is 8 bytes, so no pad.
    ASSERT_TRUE(fresh->SetSliceThickness(3));
    EXPECT_EQ(fresh->FindTag(0x0018, 0x0050)->GetValueView(), QByteArrayView("3.000000"));
}

TEST(ImageGeometry, FormatDecimalMatchesPrintf)
{
    // The values cover a negative zero, which must keep its sign, a tiny value that "%f" rounds
    // and a large one with many integer digits.
    const double values[] = {0, -0.0, 0.5, 0.0078125, 1234.5678901, -1e-7, 1e20, 123456789.125};
    for (double v : values)
    {
        EXPECT_EQ(FormatDecimal(v, 'f').toStdString(), CFormat("%f", v)) << v;
        EXPECT_EQ(FormatDecimal(v, 'e').toStdString(), CFormat("%e", v)) << v;
        EXPECT_EQ(FormatDecimal(v, 'E').toStdString(), CFormat("%E", v)) << v;
    }
}

namespace
{
// The values dcmdump prints for one element of a file (the first found, nested or not), split at
// backslashes.
std::vector<double> DcmdumpNumbers(const QString& path, const char* tag)
{
    QProcess process;
    // -q keeps dcmdump quiet, +L prints long values in full, and +P prints only the given tag
    // wherever it is nested.
    process.start(QStringLiteral("dcmdump"),
                  {QStringLiteral("-q"), QStringLiteral("+L"), QStringLiteral("+P"), QString::fromLatin1(tag), path});
    // On a timeout the test is marked failed, but whatever output arrived is still parsed.
    EXPECT_TRUE(process.waitForFinished(patience::kProcessMs));
    const QString out = QString::fromLatin1(process.readAllStandardOutput());
    // Only the first bracketed value is taken, so a tag that appears several times yields its
    // first occurrence.
    const qsizetype open = out.indexOf(u'['), close = out.indexOf(u']');
    std::vector<double> values;
    if (open < 0 || close < open)
        return values;
    for (const QString& part : out.mid(open + 1, close - open - 1).split(u'\\'))
        values.push_back(part.toDouble());
    return values;
}
// Spacing, slice thickness and orientation of the file's first frame as dcmdump finds them
// (with +P, wherever they stand in the file).
void ExpectGeometryAsDcmdump(const CDicomHeader& header, const QString& path)
{
    const std::vector<double> spacing = DcmdumpNumbers(path, "0028,0030");
    const std::vector<double> thickness = DcmdumpNumbers(path, "0018,0050");
    const std::vector<double> cosines = DcmdumpNumbers(path, "0020,0037");
    // The size assertions stop the test before an index runs past a short or empty result.
    ASSERT_EQ(spacing.size(), 2u);
    ASSERT_EQ(thickness.size(), 1u);
    ASSERT_EQ(cosines.size(), 6u);
    double row = 0, column = 0, t = 0;
    ASSERT_TRUE(header.GetPixelSpacing(row, column));
    EXPECT_DOUBLE_EQ(row, spacing[0]);
    EXPECT_DOUBLE_EQ(column, spacing[1]);
    ASSERT_TRUE(header.GetSliceThickness(t));
    EXPECT_DOUBLE_EQ(t, thickness[0]);
    double c[6];
    ASSERT_TRUE(header.GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]));
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(c[i], cosines[i]) << i;
}
} // namespace

TEST(ImageGeometry, FilesAgreeWithDcmdump)
{
    const QString data = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");
    for (const char* name : {"CT_small.dcm", "MR_small_bigendian.dcm", "J2K_pixelrep_mismatch.dcm"})
    {
        SCOPED_TRACE(name);
        const QString path = data + name;
        CDicomHeader header;
        // Only the header is read, which is enough for the geometry getters.
        ASSERT_TRUE(header.ReadHeader(path));
        ExpectGeometryAsDcmdump(header, path);
    }

    // The oblique one: columns run toward posterior and feet.
    CDicomHeader oblique;
    ASSERT_TRUE(oblique.ReadHeader(data + "J2K_pixelrep_mismatch.dcm"));
    QString left, right, top, bottom;
    ASSERT_TRUE(oblique.GetOrientationLabels(left, right, top, bottom));
    EXPECT_EQ(left, "R");
    EXPECT_EQ(right, "L");
    // The column vector points posterior and toward the feet, so the bottom edge is "PF" and the
    // top edge takes the opposites, "AH", in y then z order.
    EXPECT_EQ(top, "AH");
    EXPECT_EQ(bottom, "PF");
}

TEST(ImageGeometry, CalibrationSurvivesWriting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CDicomHeader header;
    ASSERT_TRUE(header.ReadFile(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/CT_small.dcm")));
    ASSERT_TRUE(header.SetPixelSpacing(0.125, 0.25));
    ASSERT_TRUE(header.SetSliceThickness(1.5));
    const QString out = dir.filePath(QStringLiteral("calibrated.dcm"));
    // The written file is read back by dcmdump rather than by this code, so the check does not
    // depend on the reader that produced the values.
    ASSERT_TRUE(header.WriteFile(out));
    const std::vector<double> spacing = DcmdumpNumbers(out, "0028,0030");
    ASSERT_EQ(spacing.size(), 2u);
    // 0.125, 0.25 and 1.5 are exact in binary and in "%f", so exact equality holds after the round
    // trip.
    EXPECT_EQ(spacing[0], 0.125);
    EXPECT_EQ(spacing[1], 0.25);
    const std::vector<double> thickness = DcmdumpNumbers(out, "0018,0050");
    ASSERT_EQ(thickness.size(), 1u);
    EXPECT_EQ(thickness[0], 1.5);
}

namespace
{
// One macro of a functional groups item: its sequence with one item holding the elements.
void AddMacro(CDicomTag& groupsItem, uint32_t macro, std::initializer_list<std::pair<uint32_t, QByteArray>> elements)
{
    // uint16_t(macro) keeps the low 16 bits as the element, and the high bits give the group.
    CDicomTag* sequence = testdata::Add(groupsItem, testdata::OpenSequence(uint16_t(macro >> 16), uint16_t(macro)));
    CDicomTag* item = testdata::Add(*sequence, testdata::OpenItem());
    for (const auto& [tag, value] : elements)
        testdata::Add(*item, BytesElement(uint16_t(tag >> 16), uint16_t(tag & 0xFFFF), value));
}

struct FrameGeometry
{
    // Only the pixel spacing result is kept; the thickness and label getters' return values are
    // ignored, so their fields keep 0 or empty when they fail.
    bool spacing = false;
    double row = 0, column = 0, thickness = 0;
    Labels labels;
};

FrameGeometry ReadFrame(const CDicomHeader& header, uint32_t frame)
{
    FrameGeometry g;
    g.spacing = header.GetPixelSpacing(g.row, g.column, frame);
    header.GetSliceThickness(g.thickness, frame);
    header.GetOrientationLabels(g.labels.left, g.labels.right, g.labels.top, g.labels.bottom, frame);
    return g;
}
} // namespace

// An enhanced multi-frame file: the shared groups give every frame its geometry, a frame's own
// item overrides them element by element, and a top-level element with a value wins over both.
TEST(ImageGeometry, FunctionalGroupsGiveEachFrameItsGeometry)
{
    auto header = HeaderWith({{0x00080060, "MR"}});
    // The shared groups sequence holds one item that every frame falls back to.
    CDicomTag* shared = Append(*header, testdata::OpenSequence(0x5200, 0x9229));
    CDicomTag* sharedItem = testdata::Add(*shared, testdata::OpenItem());
    AddMacro(*sharedItem, 0x00289110, {{0x00180050, "3"}, {0x00280030, "0.5\\0.5"}});
    // The shared item gives thickness 3, spacing 0.5 by 0.5 and coronal cosines.
    AddMacro(*sharedItem, 0x00209116, {{0x00200037, "1\\0\\0\\0\\0\\-1"}}); // coronal
    CDicomTag* perFrame = Append(*header, testdata::OpenSequence(0x5200, 0x9230));
    CDicomTag* first = testdata::Add(*perFrame, testdata::OpenItem());
    AddMacro(*first, 0x00289110, {{0x00280030, "0.8\\0.6"}});
    AddMacro(*first, 0x00209116, {{0x00200037, "0\\1\\0\\0\\0\\-1"}}); // sagittal
    CDicomTag* second = testdata::Add(*perFrame, testdata::OpenItem());
    AddMacro(*second, 0x00209113, {{0x00200032, "0\\0\\5"}});
    // An empty value in a frame's own item does not override, so frame 1 keeps the shared coronal
    // orientation.
    AddMacro(*second, 0x00209116, {{0x00200037, ""}}); // empty: the shared value holds

    struct Case
    {
        uint32_t frame;
        double row, column, thickness;
        const char* left;
        const char* right;
        const char* top;
        const char* bottom;
    };
    // Frame 0 overrides spacing and orientation but takes thickness 3 from the shared item. Frame
    // 1 overrides neither, and frame 7 has no per-frame item, so both get the shared values
    // throughout.
    const Case cases[] = {
        {0, 0.8, 0.6, 3, "A", "P", "H", "F"},
        {1, 0.5, 0.5, 3, "R", "L", "H", "F"},
        {7, 0.5, 0.5, 3, "R", "L", "H", "F"}, // no item of its own
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frame);
        const FrameGeometry g = ReadFrame(*header, c.frame);
        EXPECT_TRUE(g.spacing);
        EXPECT_DOUBLE_EQ(g.row, c.row);
        EXPECT_DOUBLE_EQ(g.column, c.column);
        EXPECT_DOUBLE_EQ(g.thickness, c.thickness);
        EXPECT_EQ(g.labels.left, QLatin1String(c.left));
        EXPECT_EQ(g.labels.right, QLatin1String(c.right));
        EXPECT_EQ(g.labels.top, QLatin1String(c.top));
        EXPECT_EQ(g.labels.bottom, QLatin1String(c.bottom));
    }

    // An empty top-level element leaves the groups in force; one with a value wins for every frame.
    Append(*header, BytesElement(0x0028, 0x0030, ""));
    Append(*header, BytesElement(0x0020, 0x0037, ""));
    EXPECT_DOUBLE_EQ(ReadFrame(*header, 0).row, 0.8);
    EXPECT_EQ(ReadFrame(*header, 0).labels.left, "A");
    // Both elements are removed first, so the header holds one element of each, carrying a value.
    header->RemoveTag(0x0028, 0x0030);
    header->RemoveTag(0x0020, 0x0037);
    Append(*header, BytesElement(0x0028, 0x0030, "0.25\\0.25"));
    // These are the cosines of an axial slice turned by 180 degrees, which gives L, R, P and A for
    // every frame.
    Append(*header, BytesElement(0x0020, 0x0037, "-1\\0\\0\\0\\-1\\0"));
    for (uint32_t frame : {0u, 1u})
    {
        const FrameGeometry g = ReadFrame(*header, frame);
        EXPECT_DOUBLE_EQ(g.row, 0.25) << frame;
        EXPECT_EQ(g.labels.left + g.labels.right + g.labels.top + g.labels.bottom, "LRPA") << frame;
    }

    // Projection radiography reads the groups' Pixel Spacing when it has no Imager Pixel Spacing.
    auto dx = HeaderWith({{0x00080060, "DX"}});
    CDicomTag* dxShared = Append(*dx, testdata::OpenSequence(0x5200, 0x9229));
    AddMacro(*testdata::Add(*dxShared, testdata::OpenItem()), 0x00289110, {{0x00280030, "0.15\\0.2"}});
    EXPECT_TRUE(ReadFrame(*dx, 0).spacing);
    EXPECT_DOUBLE_EQ(ReadFrame(*dx, 0).column, 0.2);
    // A top-level Imager Pixel Spacing takes precedence over the groups' Pixel Spacing for DX.
    Append(*dx, BytesElement(0x0018, 0x1164, "0.1\\0.1"));
    EXPECT_DOUBLE_EQ(ReadFrame(*dx, 0).column, 0.1);

    // No geometry anywhere: false, the outputs untouched.
    auto bare = HeaderWith({{0x00080060, "MR"}});
    // The shared sequence is present but empty, so no level supplies any geometry.
    Append(*bare, testdata::OpenSequence(0x5200, 0x9229));
    double row = -1, column = -1;
    EXPECT_FALSE(bare->GetPixelSpacing(row, column, 3));
    EXPECT_EQ(row, -1);
    Labels untouched{"a", "b", "c", "d"};
    EXPECT_FALSE(bare->GetOrientationLabels(untouched.left, untouched.right, untouched.top, untouched.bottom, 3));
}

// A segmentation from pydicom's files keeps its geometry only in the shared groups: the numbers
// are dcmdump's, the letters those of an axial slice (row toward the patient's left, columns
// toward the back).
TEST(ImageGeometry, EnhancedFileAgreesWithDcmdump)
{
    const QString path = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/liver_1frame.dcm");
    CDicomHeader header;
    ASSERT_TRUE(header.ReadHeader(path));
    // With no top-level Pixel Spacing, every value compared below must come from the shared
    // groups.
    ASSERT_EQ(header.FindTag(0x0028, 0x0030), nullptr);
    ExpectGeometryAsDcmdump(header, path);
    Labels l;
    ASSERT_TRUE(header.GetOrientationLabels(l.left, l.right, l.top, l.bottom));
    EXPECT_EQ(l.left + l.right + l.top + l.bottom, "RLAP");
}
