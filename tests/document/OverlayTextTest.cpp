// Corner texts over a frame: date and time forms, the details block from the user's settings or
// the built-in lines, the text size rule, and the layout of every corner checked line by line and
// in the drawn picture (colour and place of every lit pixel), on headers made here.
#include "document/OverlayText.h"

#include "common/GuiApp.h"
#include "common/ScopedServices.h"

#include <dicom/CDicomHeader.h>
#include <dicom/CDicomTag.h>

#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Builds a tag whose length is the byte count of value, so trailing spaces such as in "M " are
// stored as part of the value and must be trimmed by the code under test to match the expected
// texts.
void SetText(CDicomHeader& header, uint16_t group, uint16_t element, const QByteArray& value)
{
    CDicomTag tag(group, element, uint32_t(value.size()), value.constData());
    header.InsertTag(&tag);
}

void SetUS(CDicomHeader& header, uint16_t group, uint16_t element, uint16_t value)
{
    // Little-endian order: 512 (0x0200) becomes the bytes {0x00, 0x02}, low byte first.
    const uint8_t bytes[2] = {uint8_t(value & 0xFF), uint8_t(value >> 8)};
    CDicomTag tag(group, element, 2, bytes);
    header.InsertTag(&tag);
}

// An axial CT slice with every element the built-in CT lines show, except Tilt.
void FillCtHeader(CDicomHeader& h)
{
    SetText(h, 0x0008, 0x0060, "CT");
    SetText(h, 0x0008, 0x0070, "ACME");
    SetText(h, 0x0008, 0x0080, "General Hospital");
    SetText(h, 0x0008, 0x0090, "DOE^JOHN");
    SetText(h, 0x0008, 0x1090, "Scanner 9");
    SetText(h, 0x0008, 0x0020, "20240131");
    SetText(h, 0x0010, 0x0010, "EXAMPLE^ONE");
    SetText(h, 0x0010, 0x0030, "19701225");
    SetText(h, 0x0010, 0x0040, "M ");
    SetText(h, 0x0018, 0x0050, "2.5 ");
    SetText(h, 0x0018, 0x0060, "120 ");
    SetText(h, 0x0018, 0x1100, "350 ");
    SetText(h, 0x0018, 0x1150, "1000");
    SetText(h, 0x0018, 0x1151, "200 ");
    SetText(h, 0x0020, 0x0010, "S77 ");
    SetText(h, 0x0020, 0x0013, "12 ");
    // The backslashes separate the six orientation values; rows along +x and columns along +y make
    // this slice axial, which the layout test reads as A at the top, P at the bottom, R on the
    // left and L on the right.
    SetText(h, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0 ");
    // Rows and Columns are both 512; with the fixture's size options, 512 columns at zoom 1 give a
    // text size of 12.
    SetUS(h, 0x0028, 0x0010, 512);
    SetUS(h, 0x0028, 0x0011, 512);
}

class OverlayTextTest : public testing::Test
{
protected:
    // A GUI application must exist before fonts and metrics are used. The locale, font face and
    // colour are fixed so that date forms, text widths and pixel colours can be predicted exactly.
    void SetUp() override
    {
        guiapp::Ensure();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); // dd/MM/yyyy
        services.options.annoFont.face = QStringLiteral("DejaVu Sans");
        services.options.dAnnoColor = MakeColorRef(0x20, 0xE0, 0x40);
    }
    // Restores the locale because the layout test switches the default to a month-first one.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    ScopedServices services;
};

// Returns the first item whose text matches exactly, or null; callers assert non-null before
// dereferencing.
const OverlayTextItem* Find(const OverlayTextLayout& layout, const QString& text)
{
    for (const OverlayTextItem& item : layout.items) {
        if (item.text == text)
            return &item;
    }
    return nullptr;
}

} // namespace

TEST(OverlayTextFormat, DatesAndTimes)
{
    // The cases show that the pattern chooses only the order of day, month and year. Any separator
    // becomes '/', and "yy" still gives four digits. Text that is not eight digits or the dotted
    // form, or a pattern without that order, is returned unchanged.
    struct DateCase
    {
        const char* text;
        const char* pattern;
        const char* expected;
    } dates[] = {
        {"19701225", "dd/MM/yyyy", "25/12/1970"}, {"19701225", "M/d/yy", "12/25/1970"},
        {"19701225", "yyyy-MM-dd", "1970/12/25"}, {"19701225", "yy/dd/MM", "1970/25/12"},
        {"1970.12.25", "d.M.yyyy", "25/12/1970"}, {"20240105", "yyyy. MM. dd.", "20240105"},
        {"2024010", "dd/MM/yyyy", "2024010"},     {"2024AB05", "dd/MM/yyyy", "2024AB05"},
        {"20240105", "EEE", "20240105"},          {"", "dd/MM/yyyy", ""},
    };
    for (const DateCase& c : dates)
        EXPECT_EQ(FormatDicomDate(QString::fromLatin1(c.text), QString::fromLatin1(c.pattern)), QString::fromLatin1(c.expected))
            << c.text << " with " << c.pattern;
    struct TimeCase
    {
        const char* text;
        const char* expected;
    } times[] = {
        {"235959", "23:59:59"}, {"070809.123", "07:08:09.123"}, {"0708", "0708"},
        {"07080912", "07080912"}, {"07x809", "07x809"}, {"070809.", "07:08:09."},
    };
    for (const TimeCase& c : times)
        EXPECT_EQ(FormatDicomTime(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected)) << c.text;
}

TEST_F(OverlayTextTest, UserDetailLinesAreParsedAsSigned16BitNumbers)
{
    CDicomHeader header;
    FillCtHeader(header);
    SetText(header, 0x0010, 0x1010, "042Y");
    SetText(header, 0x0018, 0x1020, "V 1.2");
    // Each stored line is "prefix|group|element|suffix" with decimal numbers. For example, "Age:
    // |16|4112|" gives group 16 = 0x0010 and element 4112 = 0x1010, so the patient's age "042Y" is
    // shown after the prefix. Everything after the third '|' is the suffix, even text containing
    // '|'.
    struct Case
    {
        const char* stored;
        MCDetailLine expected;
        const char* shown;
    } cases[] = {
        {"Age: |16|4112|", {QStringLiteral("Age: "), 0x0010, 0x1010, {}}, "Age: 042Y"},
        {"||0|0|Private", {}, ""},
        {"|0|0|Private", {{}, 0, 0, QStringLiteral("Private")}, "Private"},
        {"|0|0|", {}, ""},
        {"P |24|4128| end|x", {QStringLiteral("P "), 0x0018, 0x1020, QStringLiteral(" end|x")}, "P V 1.2 end|x"},
        {"|65536|16|", {}, ""},
        // Stored numbers are signed 16-bit: -1 is group FFFF (absent here, so nothing shown).
        {"|-1|16|", {{}, 0xFFFF, 0x0010, {}}, ""},
        {"|16|16", {}, ""},
        {"|16|1|", {{}, 0x0010, 0x0001, {}}, ""},
    };
    // Keys start at 1 in the section named after the modality, so for this CT header case i is
    // stored under key i+1.
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteProfileString(QStringLiteral("CTDetails"), QString::number(i + 1), QString::fromUtf8(cases[i].stored));
    // Lines the parser rejects come back as empty lines rather than being skipped, which keeps
    // block[i] aligned with cases[i].
    const MCDetailsBlock block = LoadUserDetails(header);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(block[i], cases[i].expected) << cases[i].stored;
        EXPECT_EQ(DetailLineText(header, block[i]), QString::fromUtf8(cases[i].shown)) << cases[i].stored;
    }
    // The user's lines replace the built-in block entirely; another modality keeps the defaults.
    EXPECT_EQ(BuildDetailsBlock(header), block);
    // A header with only an MR modality has no user lines stored for it, so the built-in MR block
    // is returned.
    CDicomHeader mr;
    SetText(mr, 0x0008, 0x0060, "MR");
    const MCDetailsBlock defaults = BuildDetailsBlock(mr);
    EXPECT_EQ(defaults[4], (MCDetailLine{QStringLiteral("TR: "), 0x0018, 0x0080, QStringLiteral(" ms")}));
    EXPECT_EQ(defaults[0], (MCDetailLine{{}, 0x0008, 0x0080, {}}));
    // Index 10 being empty shows the block has a fixed number of slots, with unused ones left
    // empty.
    EXPECT_TRUE(defaults[10].IsEmpty());
}

TEST_F(OverlayTextTest, TextSizeFollowsColumnsAndZoom)
{
    struct Case
    {
        int type, factor, annoHeight, columns;
        double zoom;
        int expected;
    } cases[] = {
        {1, 40, 12, 512, 1.0, 12},  {1, 40, 12, 512, 0.5, 6},  {1, 40, 12, 512, 0.08, 1},
        {1, 40, 12, 30, 1.0, 6},    {1, 40, 12, 30, 3.0, 6},   {1, 40, 12, 30, 0.1, 6},
        {0, 40, 17, 512, 2.0, 34},  {1, 40, 12, 4000, 1.0, 96}, {1, 40, 12, 40, 1.0, 2},
        {1, 12, 12, 1000, 1.5, 144},
    };
    for (const Case& c : cases) {
        services.options.fontSizeType = c.type;
        services.options.fontSizeFactor = c.factor;
        services.options.annoFont.height = c.annoHeight;
        // The header carries only Columns, so no other element can affect the size.
        CDicomHeader header;
        SetUS(header, 0x0028, 0x0011, uint16_t(c.columns));
        EXPECT_EQ(OverlayTextSize(header, c.zoom), c.expected) << c.columns << " columns at zoom " << c.zoom;
    }
    // A size of 1 draws nothing at all.
    services.options.fontSizeType = 1;
    services.options.fontSizeFactor = 40;
    CDicomHeader header;
    FillCtHeader(header);
    // Zoom 0.08 gives size 1 in the table above, and the layout is then empty. At zoom 0.5 the
    // size is 6 and text is laid out.
    EXPECT_TRUE(LayoutOverlayText(header, 0, 40, 400, QRect(0, 0, 512, 512), 0.08).items.empty());
    EXPECT_FALSE(LayoutOverlayText(header, 0, 40, 400, QRect(0, 0, 512, 512), 0.5).items.empty());
}

TEST_F(OverlayTextTest, CornerTextsAreBoldOnlyAboveTheNormalWeight)
{
    CDicomHeader header;
    FillCtHeader(header);
    const struct
    {
        int weight;
        bool bold;
    } cases[] = {{100, false}, {300, false}, {400, false}, {500, true}, {600, true}, {700, true}, {900, true}};
    for (const auto& c : cases) {
        services.options.annoFont.weight = c.weight;
        const OverlayTextLayout layout = LayoutOverlayText(header, 0, 40, 400, QRect(0, 0, 512, 512), 1.0);
        EXPECT_EQ(layout.font.bold(), c.bold) << "weight " << c.weight;
    }
}

TEST_F(OverlayTextTest, CornerLayoutOfAnAxialCtSlice)
{
    CDicomHeader header;
    FillCtHeader(header);
    // The destination is offset by (10, 20), so every expected position adds that origin. The
    // right edge is 410 and the bottom edge is 320.
    const QRect dest(10, 20, 400, 300);
    const OverlayTextLayout layout = LayoutOverlayText(header, 0, 40, 400, dest, 1.0);
    ASSERT_EQ(layout.font.pixelSize(), 12);
    EXPECT_EQ(layout.color, QColor(0x20, 0xE0, 0x40));
    const QFontMetrics metrics(layout.font);
    // Lines are stacked by ascent plus descent, without the font's leading.
    const int lineHeight = metrics.ascent() + metrics.descent();
    const auto width = [&metrics](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };

    // Every line, and nothing else.
    const char* expectedTexts[] = {
        "A", "R", "P", "L",
        "EXAMPLE ONE, M, 25/12/1970", "S77, 31/01/2024", "Fr: 12, WL: 40, WW: 400",
        "General Hospital", "DOE JOHN", "ACME",
        "Scanner 9", "kV: 120", "mA: 200", "2.5 mm",
        "1000 ms", "DFOV: 350 mm",
    };
    ASSERT_EQ(layout.items.size(), std::size(expectedTexts));
    for (const char* text : expectedTexts)
        ASSERT_NE(Find(layout, QString::fromUtf8(text)), nullptr) << text;

    // Edge letters at the middle of each edge.
    EXPECT_EQ(Find(layout, "A")->box.topLeft(), QPoint(10 + (400 - width("A")) / 2, 20));
    EXPECT_EQ(Find(layout, "P")->box.topLeft(), QPoint(10 + (400 - width("P")) / 2, 320 - lineHeight));
    EXPECT_EQ(Find(layout, "R")->box.topLeft(), QPoint(10, 20 + (300 - lineHeight) / 2));
    EXPECT_EQ(Find(layout, "L")->box.topLeft(), QPoint(410 - width("L"), 20 + (300 - lineHeight) / 2));

    // Below the top letter: the top-left block, one line each.
    const int top = 20 + lineHeight;
    const int bottom = 320 - lineHeight;
    EXPECT_EQ(Find(layout, "EXAMPLE ONE, M, 25/12/1970")->box.topLeft(), QPoint(10, top));
    EXPECT_EQ(Find(layout, "S77, 31/01/2024")->box.topLeft(), QPoint(10, top + lineHeight));
    EXPECT_EQ(Find(layout, "Fr: 12, WL: 40, WW: 400")->box.topLeft(), QPoint(10, top + 2 * lineHeight));
    // Top right, right-aligned.
    const char* topRight[] = {"General Hospital", "DOE JOHN", "ACME"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Find(layout, topRight[i])->box.topLeft(), QPoint(410 - width(topRight[i]), top + i * lineHeight));
    // Bottom left: model name on top, tilt left out (absent), no gap.
    const char* bottomLeft[] = {"Scanner 9", "kV: 120", "mA: 200", "2.5 mm"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Find(layout, bottomLeft[i])->box.topLeft(), QPoint(10, bottom - (4 - i) * lineHeight)) << bottomLeft[i];
    const char* bottomRight[] = {"1000 ms", "DFOV: 350 mm"};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Find(layout, bottomRight[i])->box.topLeft(),
                  QPoint(410 - width(bottomRight[i]), bottom - (2 - i) * lineHeight));

    // A multi-frame header counts frames from 1; frame -1 leaves out the frame line and details.
    SetText(header, 0x0028, 0x0008, "3 ");
    // Once Number of Frames is present, the frame line counts frames from 1: index 0 shows 1 and
    // index 2 shows 3. The window values appear as passed, negative ones included.
    EXPECT_NE(Find(LayoutOverlayText(header, 0, 40, 400, dest, 1.0), QStringLiteral("Fr: 1, WL: 40, WW: 400")), nullptr);
    EXPECT_NE(Find(LayoutOverlayText(header, 2, -5, 9, dest, 1.0), QStringLiteral("Fr: 3, WL: -5, WW: 9")), nullptr);
    EXPECT_EQ(LayoutOverlayText(header, -1, 40, 400, dest, 1.0).items.size(), 6u);

    // An empty study line keeps its place.
    CDicomHeader noStudy;
    FillCtHeader(noStudy);
    // Without Study ID and Study Date the study line is empty and produces no item. The frame line
    // still sits on the third row.
    noStudy.RemoveTag(0x0020, 0x0010);
    noStudy.RemoveTag(0x0008, 0x0020);
    const OverlayTextLayout gap = LayoutOverlayText(noStudy, 0, 40, 400, dest, 1.0);
    EXPECT_EQ(gap.items.size(), std::size(expectedTexts) - 1);
    EXPECT_EQ(Find(gap, QStringLiteral("Fr: 12, WL: 40, WW: 400"))->box.topLeft(), QPoint(10, top + 2 * lineHeight));

    // A month-first locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_NE(Find(LayoutOverlayText(header, 0, 40, 400, dest, 1.0), QStringLiteral("EXAMPLE ONE, M, 12/25/1970")), nullptr);
}

TEST_F(OverlayTextTest, DrawnPixelsHaveTheColourAndStayInTheirBoxes)
{
    CDicomHeader header;
    FillCtHeader(header);
    const QRect dest(5, 5, 300, 260);
    // The image is 5 pixels larger than dest on every side, so a pixel drawn outside dest would be
    // seen and counted as stray.
    QImage image(310, 270, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        DrawOverlayText(header, painter, 0, 40, 400, dest, 1.0);
    }
    // The layout is computed with the same arguments as the drawing, so its boxes are where the
    // text was drawn.
    const OverlayTextLayout layout = LayoutOverlayText(header, 0, 40, 400, dest, 1.0);
    ASSERT_FALSE(layout.items.empty());
    std::vector<int> litPerItem(layout.items.size(), 0);
    int stray = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0)
                continue;
            EXPECT_EQ(p, qRgb(0x20, 0xE0, 0x40)) << "at " << x << "," << y; // opaque, no antialiasing
            bool inside = false;
            for (size_t i = 0; i < layout.items.size(); ++i) {
                // There is no break, so a pixel inside two overlapping boxes counts for both
                // items.
                if (layout.items[i].box.contains(x, y)) {
                    ++litPerItem[i];
                    inside = true;
                }
            }
            stray += !inside;
        }
    }
    EXPECT_EQ(stray, 0);
    for (size_t i = 0; i < layout.items.size(); ++i)
        EXPECT_GT(litPerItem[i], 0) << layout.items[i].text.toStdString();
}

TEST_F(OverlayTextTest, UltrasoundShowsTextOnlyWhenAsked)
{
    CDicomHeader header;
    FillCtHeader(header);
    // The lowercase "us" is still treated as ultrasound, so the modality is matched regardless of
    // case.
    SetText(header, 0x0008, 0x0060, "us");
    EXPECT_TRUE(LayoutOverlayText(header, 0, 40, 400, QRect(0, 0, 400, 400), 1.0).items.empty());
    services.options.showAnnotationsInUS = true;
    const OverlayTextLayout layout = LayoutOverlayText(header, 0, 40, 400, QRect(0, 0, 400, 400), 1.0);
    EXPECT_NE(Find(layout, QStringLiteral("A")), nullptr);
    // No CT lines for this modality: only the general ones.
    EXPECT_EQ(Find(layout, QStringLiteral("kV: 120")), nullptr);
    EXPECT_NE(Find(layout, QStringLiteral("Scanner 9")), nullptr);
}
