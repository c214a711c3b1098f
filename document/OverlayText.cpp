/*
 * Lays out and paints the corner texts over an image from its DICOM header and the user options.
 * LayoutOverlayText takes a pixel size from OverlayTextSize, builds the font and centres the
 * orientation letters on the edges. It then narrows the area by one line for a top and a bottom
 * letter, fills the top-left corner with patient, study and frame lines, and fills the other
 * corners with the details block formatted by DetailLineText. DrawOverlayText paints each placed
 * item with the layout's font.
 */
#include "document/OverlayText.h"

#include "document/OverlayFont.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "services/ColorRef.h"
#include "services/MCUserOptions.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// An ascending ladder of sizes: OverlayTextSize takes the upper end of the first neighbouring pair
// that brackets its value.
constexpr int32_t kTextSizes[] = {1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 64, 72, 96};

// A fixed-width decimal field: leading blanks, an optional sign, then digits to the end.
std::optional<int> ParseField(QStringView field)
{
    qsizetype i = 0;
    while (i < field.size() && field[i] == u' ')
        ++i;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-'))
        ++i;
    if (i == field.size())
        return std::nullopt;
    // Examples: " 12" gives 12 and "-5" gives -5, while "1a", " - 5" and a field of only blanks
    // give nothing.
    for (qsizetype k = i; k < field.size(); ++k) {
        if (field[k] < u'0' || field[k] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = field.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// "a" then ", b" when b is not empty (b alone when a is empty); trimmed before each append.
QString AppendPart(QString line, const QString& part)
{
    // Only the line is trimmed: AppendPart("ab ", "c") gives "ab, c" and AppendPart("", "c") gives
    // "c".
    line = line.trimmed();
    if (part.isEmpty())
        return line;
    return line.isEmpty() ? part : line + QStringLiteral(", ") + part;
}

QString ModalityText(const CDicomHeader& header)
{
    const CDicomTag* tag = header.FindTag(0x0008, 0x0060);
    if (!tag)
        return {};
    return tag->GetValueText(header.GetSpecificCharacterSet()).trimmed();
}

} // namespace

QString FormatDicomDate(const QString& text, const QString& pattern)
{
    std::optional<int> year, month, day;
    if (text.size() == 8) {
        year = ParseField(QStringView(text).mid(0, 4));
        month = ParseField(QStringView(text).mid(4, 2));
        day = ParseField(QStringView(text).mid(6, 2));
    } else if (text.size() == 10) {
        year = ParseField(QStringView(text).mid(0, 4));
        month = ParseField(QStringView(text).mid(5, 2));
        day = ParseField(QStringView(text).mid(8, 2));
    } else {
        return text;
    }
    if (!year || !month || !day || pattern.isEmpty())
        return text;
    // Only the first and last letters of the pattern count. "dd.MM.yy" gives day/month/year,
    // "M/d/yy" gives month/day/year and "yyyy-MM-dd" gives year/month/day. A year-first pattern
    // ending in another letter leaves the text unchanged.
    const QChar first = pattern.front();
    const QChar last = pattern.back();
    if (first == u'd' || first == u'D')
        return QString::asprintf("%02d/%02d/%d", *day, *month, *year);
    if (first == u'm' || first == u'M')
        return QString::asprintf("%02d/%02d/%d", *month, *day, *year);
    if (first == u'y' || first == u'Y') {
        if (last == u'd' || last == u'D')
            return QString::asprintf("%d/%02d/%02d", *year, *month, *day);
        if (last == u'm' || last == u'M')
            return QString::asprintf("%d/%02d/%02d", *year, *day, *month);
    }
    return text;
}

QString FormatDicomDate(const QString& text)
{
    return FormatDicomDate(text, QLocale().dateFormat(QLocale::ShortFormat));
}

QString FormatDicomTime(const QString& text)
{
    // Accepts exactly six characters, or a '.' right after them: "123456.78" gives "12:34:56.78",
    // while a four-digit "1234" stays as it is.
    if (text.size() < 6 || (text.size() > 6 && text[6] != u'.'))
        return text;
    const auto hours = ParseField(QStringView(text).mid(0, 2));
    const auto minutes = ParseField(QStringView(text).mid(2, 2));
    const auto seconds = ParseField(QStringView(text).mid(4, 2));
    if (!hours || !minutes || !seconds)
        return text;
    QString out = QString::asprintf("%02d:%02d:%02d", *hours, *minutes, *seconds);
    if (text.size() > 6)
        out += text.mid(6);
    return out;
}

MCDetailsBlock LoadUserDetails(const CDicomHeader& header)
{
    return detaillines::ReadSection(detaillines::SectionName(ModalityText(header)));
}

MCDetailsBlock BuildDetailsBlock(const CDicomHeader& header)
{
    return detaillines::Load(ModalityText(header));
}

QString DetailLineText(const CDicomHeader& header, const MCDetailLine& line)
{
    // Group 0 and element 0 mark a literal line: only its suffix is shown and the prefix is
    // dropped.
    if (line.group == 0 && line.element == 0)
        return line.suffix;
    const CDicomTag* tag = header.FindTag(line.group, line.element);
    if (!tag)
        return {};
    // Pad blanks of the encoding are not part of the value shown; a long number array is cut as in
    // the element list rather than formatted whole on every redraw.
    QString value = tag->GetValueTextCapped(header.GetSpecificCharacterSet()).trimmed();
    // DA and TM values are reformatted for display, and the '^' between the parts of a PN value
    // becomes a blank.
    const QString vr = tag->GetVR();
    if (vr == QLatin1String("DA"))
        value = FormatDicomDate(value);
    else if (vr == QLatin1String("TM"))
        value = FormatDicomTime(value);
    else if (vr == QLatin1String("PN"))
        value.replace(u'^', u' ');
    // An empty value empties the whole line, so a prefix or suffix never shows alone and the
    // corners skip the line.
    if (value.isEmpty())
        return {};
    return line.prefix + value + line.suffix;
}

int32_t OverlayTextSize(const CDicomHeader& header, double zoom)
{
    const MCUserOptions& options = GetUserOptions();
    double size = options.AnnotationFontHeight();
    // A nonzero size type with a positive factor ties the size to the image width in Columns
    // (0028,0011) instead of the fixed annotation height.
    if (options.fontSizeType != 0 && options.fontSizeFactor > 0) {
        const CDicomTag* columnsTag = header.FindTag(0x0028, 0x0011);
        // A missing Columns element counts as 0, and the value is kept to 16 bits.
        const uint32_t columns = columnsTag ? uint32_t(columnsTag->GetInteger()) & 0xFFFFu : 0u;
        const uint32_t x = std::min<uint32_t>(columns / uint32_t(options.fontSizeFactor), 96u);
        std::optional<int32_t> found;
        // For example, 512 columns with a factor of 20 give 25, which lies between 24 and 26, so
        // the size is 26. With a factor of 40 they give 12, matched by the pair 11 and 12, so the
        // size is 12.
        for (size_t i = 0; i + 1 < std::size(kTextSizes); ++i) {
            if (uint32_t(kTextSizes[i]) <= x && x <= uint32_t(kTextSizes[i + 1])) {
                found = kTextSizes[i + 1];
                break;
            }
        }
        // Only an x of 0 (no Columns, or fewer columns than the factor) finds no pair. That case
        // returns 6 without applying the zoom.
        if (!found)
            return 6;
        size = *found;
    }
    // Rounds half up: size 12 at zoom 1.5 gives 18, and at zoom 0.1 gives 1, which the layout
    // treats as nothing to draw. A NaN result also fails the test below and gives 0.
    const double scaled = std::trunc(size * zoom + 0.5);
    if (!(scaled > 0.0))
        return 0;
    return int32_t(std::min(scaled, 4096.0));
}

OverlayTextLayout LayoutOverlayText(const CDicomHeader& header, int32_t frameIndex, int32_t windowCenter,
                                    int32_t windowWidth, const QRect& destination, double zoom, uint32_t fileFrame)
{
    OverlayTextLayout layout;
    const MCUserOptions& options = GetUserOptions();
    if (header.GetModality().compare(QLatin1String("US"), Qt::CaseInsensitive) == 0 && !options.showAnnotationsInUS)
        return layout;
    const int32_t size = OverlayTextSize(header, zoom);
    if (size <= 1)
        return layout;
    // Bold only above the normal weight: a Light face chosen on the defaults page draws regular.
    layout.font = MakeOverlayFont(options.annoFont.face, size, options.annoFont.weight, options.annoFont.italic != 0,
                                  options.annoFont.underline != 0);
    layout.color = ColorRefToQColor(options.dAnnoColor);
    const auto measure = [&layout](const QString& text) { return MeasureOverlayText(layout.font, text); };
    // Right-aligned lines end where their last letter's ink ends, not only its advance.
    const auto measureReach = [&layout](const QString& text) { return MeasureOverlayTextReach(layout.font, text); };
    const auto place = [&layout](const QString& text, int x, int y, QSize extent) {
        if (!text.isEmpty())
            layout.items.push_back({text, QRect(QPoint(x, y), extent)});
    };

    int x = destination.x();
    int y = destination.y();
    int w = destination.width();
    int h = destination.height();

    // Edge letters.
    QString left, right, top, bottom;
    if (header.GetOrientationLabels(left, right, top, bottom, fileFrame)) {
        const QSize t = measure(top), l = measure(left), b = measure(bottom), r = measureReach(right);
        // Centred on the edge: a 10-pixel-wide top letter in a 512-pixel-wide area starts at x +
        // 251.
        place(top, x + (w - t.width()) / 2, y, t);
        place(left, x, y + (h - l.height()) / 2, l);
        place(bottom, x + (w - b.width()) / 2, y + h - b.height(), b);
        place(right, x + w - r.width(), y + (h - r.height()) / 2, r);
        // Every line of this font is ascent plus descent high, so one letter's height is the line
        // height. The bands it removes keep the corner lines clear of the top and bottom letters.
        const int letterHeight = measure(QStringLiteral("W")).height();
        if (!top.isEmpty()) {
            y += letterHeight;
            h -= letterHeight;
        }
        if (!bottom.isEmpty())
            h -= letterHeight;
    }

    // Top left: patient, study, frame; an empty line keeps its place.
    QString patient = AppendPart(header.GetPatientName(), header.GetPatientSex());
    patient = AppendPart(patient, FormatDicomDate(header.GetPatientBirthDate()));
    patient.replace(u'^', u' ');
    const QString study = AppendPart(header.GetStudyID(), FormatDicomDate(header.GetStudyDate()));
    // Measuring an empty line still gives a full height, so an empty patient line still pushes the
    // study line down.
    QStringList topLeft = {patient, study};
    if (frameIndex != -1) {
        const CDicomTag* framesTag = header.FindTag(0x0028, 0x0008);
        // A missing Number of Frames (0028,0008) counts as one frame.
        const int64_t frames = framesTag ? framesTag->GetIntegerFromText() : 1;
        QString frameLine;
        // A single-frame image with an Instance Number (0020,0013) shows that number in place of
        // the frame counter.
        if (frames == 1 && header.FindTag(0x0020, 0x0013))
            frameLine = QString::asprintf("Fr: %s, WL: %d, WW: %d",
                                          header.GetAttributeText(0x0020, 0x0013).trimmed().toUtf8().constData(),
                                          windowCenter, windowWidth);
        else
            frameLine = QString::asprintf("Fr: %lld, WL: %d, WW: %d", static_cast<long long>(frameIndex) + 1,
                                          windowCenter, windowWidth);
        topLeft.append(frameLine.trimmed());
    }
    int lineY = y;
    for (const QString& line : topLeft) {
        const QSize extent = measure(line);
        place(line, x, lineY, extent);
        lineY += extent.height();
    }
    if (frameIndex == -1)
        return layout;

    const MCDetailsBlock block = BuildDetailsBlock(header);
    std::array<QString, 13> texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = DetailLineText(header, block[i]);

    // Top right, lines 0..2 downward, empty lines take no room.
    lineY = y;
    for (size_t i = 0; i <= 2; ++i) {
        if (texts[i].isEmpty())
            continue;
        const QSize extent = measureReach(texts[i]);
        place(texts[i], x + w - extent.width(), lineY, extent);
        lineY += extent.height();
    }
    // Bottom left 3..7 and bottom right 8..12, stacked upward from the bottom.
    const auto stackUp = [&](size_t first, size_t last, bool rightAligned) {
        int lineBottom = y + h;
        // Walks from last down to first, so the last line sits lowest. The i-- > first form stops
        // without wrapping below zero.
        for (size_t i = last + 1; i-- > first;) {
            if (texts[i].isEmpty())
                continue;
            const QSize extent = rightAligned ? measureReach(texts[i]) : measure(texts[i]);
            lineBottom -= extent.height();
            place(texts[i], rightAligned ? x + w - extent.width() : x, lineBottom, extent);
        }
    };
    stackUp(3, 7, false);
    stackUp(8, 12, true);
    return layout;
}

void DrawOverlayText(const CDicomHeader& header, QPainter& painter, int32_t frameIndex, int32_t windowCenter,
                     int32_t windowWidth, const QRect& destination, double zoom, uint32_t fileFrame)
{
    // The boxes' top-left corners go to DrawOverlayString, which adds the ascent to reach the
    // baseline.
    const OverlayTextLayout layout =
        LayoutOverlayText(header, frameIndex, windowCenter, windowWidth, destination, zoom, fileFrame);
    for (const OverlayTextItem& item : layout.items)
        DrawOverlayString(painter, layout.font, item.box.topLeft(), item.text, layout.color);
}
