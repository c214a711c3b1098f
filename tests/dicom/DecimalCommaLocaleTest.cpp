// Numbers in DICOM text must not follow the process locale: this whole executable switches to a
// German locale (decimal comma) built into a temporary folder, and checks that the geometry
// readers and writers and the header dump give what they give in the "C" locale.

#include "common/InMemoryElements.h"
#include "common/Patience.h"
#include "dicom/CDicomHeader.h"
#include "dicom/HeaderDump.h"
#include "dicom/ImageGeometry.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace testdata;

namespace
{
std::unique_ptr<CDicomHeader> NumbersDataSet()
{
    auto h = std::make_unique<CDicomHeader>();
    Append(*h, BytesElement(0x0008, 0x0060, "MR"));
    Append(*h, BytesElement(0x0018, 0x0050, "1.25"));
    CDicomTag* regions = Append(*h, OpenSequence(0x0018, 0x6011));
    CDicomTag* item = Add(*regions, OpenItem());
    // These binary doubles and the float below are not parsed from text, so the locale can only
    // change how the dump prints them.
    Add(*item, NumberElement<double>(0x0018, 0x602C, {0.0125, -3.5}));
    Add(*item, NumberElement<float>(0x0018, 0x605A, {1.5f}));
    Append(*h, BytesElement(0x0020, 0x0037, "0.5\\0.5\\0.7071\\0\\1\\0"));
    Append(*h, BytesElement(0x0028, 0x0030, "0.5\\0.25"));
    return h;
}

// snprintf follows LC_NUMERIC, so this shows what the C library itself prints under the active
// locale; a result longer than 63 characters would be cut short.
std::string CFormat(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

class DecimalCommaLocale : public ::testing::Test
{
protected:
    // The "C" results must be captured before setlocale runs further down; computed after it, they
    // would already carry the comma and the comparisons would prove nothing.
    static void SetUpTestSuite()
    {
        // Results in the "C" locale first.
        auto dataSet = NumbersDataSet();
        // The statics are heap pointers freed in TearDownTestSuite, so they live across every test
        // of the suite.
        s_cDump = new QByteArray(HeaderTextDump(*dataSet));
        // The setters rewrite the text values, so the two byte arrays taken next hold the writers'
        // "C"-locale output.
        dataSet->SetPixelSpacing(0.125, 0.0625);
        dataSet->SetSliceThickness(2.5);
        s_cSpacing = new QByteArray(dataSet->FindTag(0x0028, 0x0030)->GetValueView().toByteArray());
        s_cThickness = new QByteArray(dataSet->FindTag(0x0018, 0x0050)->GetValueView().toByteArray());

        // localedef compiles de_DE into the temporary folder, so the test does not need the locale
        // to be installed on the system.
        s_dir = new QTemporaryDir();
        ASSERT_TRUE(s_dir->isValid());
        const QString target = s_dir->filePath(QStringLiteral("de_DE.UTF-8"));
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"),
                                                      QStringLiteral("-f"), QStringLiteral("UTF-8"), target});
        ASSERT_TRUE(localedef.waitForFinished(patience::kProcessMs));
        ASSERT_EQ(localedef.exitCode(), 0) << localedef.readAllStandardError().toStdString();
        // LOCPATH has to be set before setlocale, because glibc looks for the locale files there
        // when it loads the locale; the final 1 overwrites any existing value.
        setenv("LOCPATH", s_dir->path().toLocal8Bit().constData(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    }

    static void TearDownTestSuite()
    {
        // Return to "C" and clear LOCPATH before deleting the folder that holds the compiled
        // locale files.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        delete s_dir;
        delete s_cDump;
        delete s_cSpacing;
        delete s_cThickness;
    }

    static QTemporaryDir* s_dir;
    static QByteArray* s_cDump;
    static QByteArray* s_cSpacing;
    static QByteArray* s_cThickness;
};

QTemporaryDir* DecimalCommaLocale::s_dir = nullptr;
QByteArray* DecimalCommaLocale::s_cDump = nullptr;
QByteArray* DecimalCommaLocale::s_cSpacing = nullptr;
QByteArray* DecimalCommaLocale::s_cThickness = nullptr;
} // namespace

// Without this check, the other tests could pass simply because the locale never changed.
TEST_F(DecimalCommaLocale, LocaleIsActive)
{
    // The C library itself now writes and reads a decimal comma.
    EXPECT_EQ(CFormat("%f", 0.5), "0,500000");
    // With a decimal comma, atof stops at the '.', so "0.5" reads as 0.
    EXPECT_EQ(std::atof("0.5"), 0.0);
}

// Had these readers used the locale, "1.25" would read as 1 and "0.5\\0.25" as 0 and 0.
TEST_F(DecimalCommaLocale, GeometryReadsDecimalPoints)
{
    auto h = NumbersDataSet();
    double row = 0, column = 0;
    ASSERT_TRUE(h->GetPixelSpacing(row, column));
    EXPECT_EQ(row, 0.5);
    EXPECT_EQ(column, 0.25);
    double thickness = 0;
    ASSERT_TRUE(h->GetSliceThickness(thickness));
    EXPECT_EQ(thickness, 1.25);
    double c[6];
    ASSERT_TRUE(h->GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]));
    EXPECT_EQ(c[2], 0.7071);
    QString left, right, top, bottom;
    ASSERT_TRUE(h->GetOrientationLabels(left, right, top, bottom));
    EXPECT_EQ(left, "RAF");
    EXPECT_EQ(top, "A");
    // The exponent has to be parsed as well: -2.75e1 is -27.5.
    EXPECT_EQ(ParseLeadingDecimal(QByteArrayView("-2.75e1")), -27.5);
}

TEST_F(DecimalCommaLocale, WritersAndDumpUnchanged)
{
    auto h = NumbersDataSet();
    EXPECT_EQ(HeaderTextDump(*h), *s_cDump);
    ASSERT_TRUE(h->SetPixelSpacing(0.125, 0.0625));
    ASSERT_TRUE(h->SetSliceThickness(2.5));
    // The "%f"-style text is 8 + 1 + 8 = 17 bytes, so a space brings it to an even length of 18.
    // "2.500000" below is already 8 bytes and gets no padding.
    EXPECT_EQ(h->FindTag(0x0028, 0x0030)->GetValueView(), QByteArrayView("0.125000\\0.062500 "));
    EXPECT_EQ(h->FindTag(0x0028, 0x0030)->GetValueView().toByteArray(), *s_cSpacing);
    EXPECT_EQ(h->FindTag(0x0018, 0x0050)->GetValueView(), QByteArrayView("2.500000"));
    EXPECT_EQ(h->FindTag(0x0018, 0x0050)->GetValueView().toByteArray(), *s_cThickness);
    // The dump's FD and FL values keep their points.
    const QByteArray dump = HeaderTextDump(*h);
    // Skips the dump's first two bytes and reads the rest as UTF-16 code units in native byte
    // order; halving the remaining byte count gives the number of units.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(dump.constData() + 2), (dump.size() - 2) / 2);
    EXPECT_TRUE(text.contains(u"Value: 0.012500 -3.500000 ")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Value: 1.500000 "));
}
