/*
 * Lays out and draws printed pages for both the on-screen preview and the printer from one
 * draw-target description. ComputeLayout converts the millimetre paper to device pixels and picks
 * a scale: 0.99 when printing, fit-to-area for a preview. It then takes header and footer bands
 * off the printable area, sizes table rows and columns, and has ComputePages count table pages
 * followed by image pages. DrawPage reuses that layout to draw the bands and then either a slice
 * of element rows (TableRows) or up to 1, 2 or 6 frame boxes (ImageBoxes). The frame-range setters
 * rerun UpdateLayout on the stored target, which also resets the current page to 0.
 */
#include "printing/MCPrintView.h"

#include "document/OverlayFont.h"
#include "printing/IPrintSource.h"
#include "services/MCUserOptions.h"

#include <QPageLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Lengths are rounded by adding 0.5 and truncating.
int Round(double v)
{
    // Adding 0.5 and truncating rounds toward zero for negative values, so -0.7 gives 0.
    return static_cast<int>(v + 0.5);
}

// The smallest page scale: a window or device of no size still lays out (tiny) pages.
constexpr double kMinScale = 0.01;
// Floor for an image box's scale so a page area smaller than its gaps still gives boxes of at
// least 1 pixel.
constexpr double kMinImageScale = 1e-6;

const QString kFace = QStringLiteral("Arial");

int CeilDiv(int a, int b)
{
    // A non-positive divisor gives 0 pages. Example: 25 elements at 10 rows a page give 3.
    return b > 0 ? (a + b - 1) / b : 0;
}

// The element table's column widths in its font.
void MeasureColumns(MCPrintLayout& L)
{
    const QFont font = MakeOverlayFont(kFace, L.tableFontPixels, 400, false, false);
    // Widths come from sample strings: a tag shaped like the printed "%04X,%04X", 30 letters for
    // the name, a two-letter VR and nine digits for the length; the value column gets whatever
    // width remains.
    L.columns[0] = MeasureOverlayText(font, QStringLiteral("0x0000,0x0000")).width();
    L.columns[1] = MeasureOverlayText(font, QString(30, QLatin1Char('A'))).width();
    L.columns[2] = MeasureOverlayText(font, QStringLiteral(" WW")).width();
    L.columns[3] = MeasureOverlayText(font, QStringLiteral(" 000000000")).width();
}

double SafeDpi(double dpi)
{
    // A zero, negative, NaN or infinite resolution falls back to 96 dpi, so no later division or
    // scale is poisoned.
    return dpi > 0 && std::isfinite(dpi) ? dpi : 96.0;
}
} // namespace

MCPaperGeometry MCPaperGeometry::FromPageLayout(const QPageLayout& layout)
{
    MCPaperGeometry g;
    // Both rectangles are in millimetres and are rounded to whole millimetres. Example: A4 with 6
    // mm margins gives 210x297 paper with printable (6,6,198,285), the same as DefaultPaper.
    const QRectF full = layout.fullRect(QPageLayout::Millimeter);
    const QRectF paint = layout.paintRect(QPageLayout::Millimeter);
    g.paperWidth = Round(full.width());
    g.paperHeight = Round(full.height());
    g.printable = QRect(Round(paint.x()), Round(paint.y()), Round(paint.width()), Round(paint.height()));
    return g;
}

MCPrintBands MCPrintBands::FromUserOptions()
{
    const MCUserOptions& o = GetUserOptions();
    MCPrintBands b;
    b.headerText = o.printHeader;
    b.headerDate = o.printHeaderDate;
    b.headerPageNumber = o.printHeaderPageNum;
    b.footerText = o.printFooter;
    b.footerDate = o.printFooterDate;
    b.footerPageNumber = o.printFooterPageNum;
    b.header = o.header;
    b.footer = o.footer;
    return b;
}

MCPrintView::MCPrintView(IPrintSource* source) : m_source(source) {}

MCPaperGeometry MCPrintView::DefaultPaper()
{
    MCPaperGeometry g;
    g.paperWidth = 210;
    g.paperHeight = 297;
    g.printable = QRect(6, 6, 198, 285);
    return g;
}

bool MCPrintView::SetPaper(const MCPaperGeometry& paper)
{
    if (!paper.IsValid())
        return false;
    m_paper = paper;
    return true;
}

MCPrintBands MCPrintView::GetBands() const
{
    // Unless SetBands fixed them, the user options are read on every call, so each layout and each
    // drawn page sees the current options.
    return m_bandsSet ? m_bands : MCPrintBands::FromUserOptions();
}

QString MCPrintView::DateText() const
{
    const QDate d = m_date.isValid() ? m_date : QDate::currentDate();
    // Zero-padded year, month and day separated by slashes.
    return QString::asprintf("%04d%c%02d%c%02d", d.year(), '/', d.month(), '/', d.day());
}

QString MCPrintView::PageNumberText(int page)
{
    // Pages are counted from 0 inside the view but printed from 1: page 0 reads "- 1 -".
    return QString::asprintf("- %d -", page + 1);
}

int MCPrintView::ClampFrame(int frame) const
{
    const int count = m_source ? m_source->GetFrameCount() : 0;
    // With no source or no frames the upper bound is 0 rather than -1, so every frame clamps to 0
    // and clamp's bounds stay ordered.
    return std::clamp(frame, 0, std::max(0, count - 1));
}

void MCPrintView::SetRangeAll()
{
    m_firstFrame = 0;
    // Going through ClampFrame turns a frame count of 0 into a last frame of 0 instead of -1.
    m_lastFrame = ClampFrame(m_source ? m_source->GetFrameCount() - 1 : 0);
    UpdateLayout(m_target);
}

void MCPrintView::SetRangeCurrent()
{
    const int current = ClampFrame(m_source ? m_source->GetCurrentFrame() : 0);
    m_firstFrame = current;
    m_lastFrame = current;
    UpdateLayout(m_target);
}

void MCPrintView::SetRange(int from, int to)
{
    from = ClampFrame(from);
    to = ClampFrame(to);
    // A reversed range is swapped: SetRange(5, 2) selects frames 2 to 5.
    m_firstFrame = std::min(from, to);
    m_lastFrame = std::max(from, to);
    UpdateLayout(m_target);
}

void MCPrintView::SetImagesPerPage(int count)
{
    // Any other value, including 0 or a negative, selects 6. The layout is not recomputed here;
    // the next layout picks the change up.
    m_imagesPerPage = count == 1 || count == 2 ? count : 6;
}

void MCPrintView::UpdateLayout(const MCDrawTarget& target)
{
    m_target = target;
    m_layout = ComputeLayout(target);
    m_currentPage = 0;
}

MCPrintLayout MCPrintView::ComputeLayout(const MCDrawTarget& target) const
{
    MCPrintLayout L;
    const double dpiX = SafeDpi(target.dpiX);
    const double dpiY = SafeDpi(target.dpiY);
    // Millimetres become whole device pixels at 25.4 mm per inch, truncated. Example: 210 mm at
    // 300 dpi gives 2480 px.
    const double paperW = static_cast<int>(m_paper.paperWidth * dpiX / 25.4);
    const double paperH = static_cast<int>(m_paper.paperHeight * dpiY / 25.4);
    const double printX = static_cast<int>(m_paper.printable.x() * dpiX / 25.4);
    const double printY = static_cast<int>(m_paper.printable.y() * dpiY / 25.4);
    const double printW = static_cast<int>(m_paper.printable.width() * dpiX / 25.4);
    const double printH = static_cast<int>(m_paper.printable.height() * dpiY / 25.4);
    const int areaW = std::max(0, target.area.width());
    const int areaH = std::max(0, target.area.height());

    // A preview fits the paper into the area at the smaller ratio minus 0.01. Example: an 800x600
    // area with A4 at 96 dpi (793x1122 px) gives 600/1122 - 0.01, about 0.525.
    double d = 0.99;
    if (!target.printing && paperW > 0 && paperH > 0)
        d = std::min(areaH / paperH, areaW / paperW) - 0.01;
    // Written as a negated comparison so that a NaN scale also falls back to the minimum.
    if (!(d >= kMinScale))
        d = kMinScale;
    L.scale = d;

    // Centres the scaled paper in the area. On the printer the area is the paper itself: 2480 px
    // at 0.99 gives x0 = (2480 - 2455.2 + 0.5) / 2, truncated to 12.
    const int x0 = static_cast<int>((areaW - paperW * d + 0.5) / 2);
    const int y0 = static_cast<int>((areaH - paperH * d + 0.5) / 2);
    L.paper = QRect(x0, y0, Round(paperW * d), Round(paperH * d));
    const int left = x0 + Round(d * printX);
    int top = y0 + Round(d * printY);
    const int width = Round(d * printW);
    int bottom = top + Round(d * printH);
    L.fullPageArea = QRect(left, top, width, bottom - top);
    // One point at the device's vertical resolution, not scaled by d and at least 1 pixel: 300 dpi
    // gives 4.
    L.point = std::max(1, Round(dpiY / 72));

    // Header and footer bands take their height off the page area.
    const MCPrintBands bands = GetBands();
    L.bandFontPixels = std::max(1, Round(d * 10 * dpiY / 72));
    const int cy = MeasureOverlayText(MakeOverlayFont(kFace, L.bandFontPixels, 700, false, false), QStringLiteral("W")).height();
    if (bands.HasHeader()) {
        // The header band is 1.25 lines high, but the page area starts 1.5 lines down, leaving
        // room for the rule DrawBands draws under it.
        L.headerBand = QRect(left, top, width, Round(1.25 * cy));
        top += Round(1.5 * cy);
    }
    if (bands.HasFooter()) {
        const int oldBottom = bottom;
        bottom -= Round(1.5 * cy);
        // The page area loses 1.5 lines at the bottom; the footer band starts half a line below
        // the new bottom and reaches the old one, about one line high.
        const int bandTop = bottom + Round(0.5 * cy);
        L.footerBand = QRect(left, bandTop, width, std::max(0, oldBottom - bandTop));
    }
    // Clamped so that bands taller than a tiny printable area leave an empty page area rather than
    // a negative one.
    L.pageArea = QRect(left, top, width, std::max(0, bottom - top));

    L.tableFontPixels = std::max(1, Round(d * 9 * dpiY / 72));
    const QFont tableFont = MakeOverlayFont(kFace, L.tableFontPixels, 400, false, false);
    MeasureColumns(L);
    // The 2-point row spacing and the 0.5 cm gaps scale with the page, so the preview shows the
    // printer's pages.
    L.rowHeight = std::max(1, MeasureOverlayText(tableFont, QStringLiteral("0x0000,0x0000")).height() + Round(d * 2 * dpiY / 72));
    // The 0.5 cm gaps are dpi * 0.5 / 2.54 pixels scaled by d: 300 dpi at 0.99 gives 58.
    L.gapX = Round(d * dpiX * 0.5 / 2.54);
    L.gapY = Round(d * dpiY * 0.5 / 2.54);
    if (!target.printing) {
        // Text metrics do not shrink in proportion to the scale, so rows counted on the screen
        // would break the table elsewhere than the printer does: take the printer's rows a page
        // and shrink its row height and font with the page area.
        MCDrawTarget page;
        // The nested layout is a printing target, so it cannot recurse again.
        page.dpiX = page.dpiY = target.pageDpi > 0 && std::isfinite(target.pageDpi) ? target.pageDpi : 300.0;
        page.area = QSize(static_cast<int>(m_paper.paperWidth * page.dpiX / 25.4),
                          static_cast<int>(m_paper.paperHeight * page.dpiY / 25.4));
        page.printing = true;
        const MCPrintLayout printed = ComputeLayout(page);
        const int printedHeight = printed.pageArea.height();
        if (printed.rowsPerPage > 0 && printedHeight > 0) {
            // Scales printer pixels by the ratio of the two page-area heights, in 64 bits so the
            // product cannot overflow an int. Example: a 50 px printed row, a 3000 px printed page
            // area and a 600 px preview area give 10 px.
            const auto shrink = [&](int printedPixels) {
                return static_cast<int>(std::int64_t(printedPixels) * L.pageArea.height() / printedHeight);
            };
            // ComputePages takes this count instead of dividing the preview's page area, so the
            // table breaks where the printer's does.
            L.fixedRowsPerPage = printed.rowsPerPage;
            L.rowHeight = std::max(1, shrink(printed.rowHeight));
            L.tableFontPixels = std::max(1, shrink(printed.tableFontPixels));
            MeasureColumns(L);
        }
    }
    ComputePages(L);
    return L;
}

void MCPrintView::ComputePages(MCPrintLayout& L) const
{
    // Reset first so that a missing source or header returns a layout with no pages.
    L.pageCount = 0;
    L.tablePages = 0;
    L.imagePages = 0;
    L.rowsPerPage = 0;
    if (m_source == nullptr)
        return;
    const int frameCount = m_source->GetFrameCount();
    if (!m_source->IsDicom()) {
        // A plain picture is one page.
        L.imagePages = m_printImages && frameCount > 0 ? 1 : 0;
        L.pageCount = L.imagePages;
        return;
    }
    // A DICOM source without a header prints nothing, its frames included.
    if (!m_source->HasHeader())
        return;
    // At least one row a page keeps CeilDiv's divisor positive; rowHeight is never below 1, so the
    // division is defined.
    L.rowsPerPage = L.fixedRowsPerPage > 0 ? L.fixedRowsPerPage : std::max(1, L.pageArea.height() / L.rowHeight);
    if (m_printTable)
        L.tablePages = CeilDiv(m_source->GetElementCount(), L.rowsPerPage);
    if (m_printImages && frameCount > 0) {
        // The range is clamped again against the frame count at layout time, with last never below
        // first. Example: 10 frames, range 2 to 5 and 2 images a page give 2 image pages.
        const int first = std::clamp(m_firstFrame, 0, frameCount - 1);
        const int last = std::clamp(m_lastFrame, first, frameCount - 1);
        L.imagePages = CeilDiv(last - first + 1, m_imagesPerPage);
    }
    // Table pages come first and image pages follow, which IsTablePage and IsImagePage rely on.
    L.pageCount = L.tablePages + L.imagePages;
}

bool MCPrintView::IsTablePage(const MCPrintLayout& layout, int page) const
{
    return page >= 0 && page < layout.tablePages;
}

bool MCPrintView::IsImagePage(const MCPrintLayout& layout, int page) const
{
    return page >= layout.tablePages && page < layout.tablePages + layout.imagePages;
}

std::pair<int, int> MCPrintView::TableRows(const MCPrintLayout& layout, int page) const
{
    if (!IsTablePage(layout, page) || m_source == nullptr)
        return {0, 0};
    const int count = m_source->GetElementCount();
    // Begin is clamped to the count, so a page past the rows is empty and the last page holds the
    // remainder. Example: 25 rows at 10 a page give rows 20 to 25 on page 2.
    const int begin = std::min(page * layout.rowsPerPage, count);
    const int end = std::min(begin + layout.rowsPerPage, count);
    return {begin, end};
}

std::vector<MCPrintImageBox> MCPrintView::ImageBoxes(const MCPrintLayout& layout, int page) const
{
    std::vector<MCPrintImageBox> boxes;
    if (!IsImagePage(layout, page) || m_source == nullptr)
        return boxes;
    const int frameCount = m_source->GetFrameCount();
    if (frameCount <= 0)
        return boxes;
    const int first = std::clamp(m_firstFrame, 0, frameCount - 1);
    const int last = std::clamp(m_lastFrame, first, frameCount - 1);
    // The first frame on this page. Example: 3 table pages, 6 images a page and a first frame of 2
    // put frames 8 onwards on page 4.
    const int c = (page - layout.tablePages) * m_imagesPerPage + first;
    const int W = layout.pageArea.width();
    const int H = layout.pageArea.height();
    const int left = layout.pageArea.left();
    const int top = layout.pageArea.top();
    const int gx = layout.gapX;
    const int gy = layout.gapY;
    // Every box is sized from the current image's size; each rendered frame is then fitted into
    // its box by FitFrameInBox.
    const QSize current = m_source->GetCurrentImageSize();
    const int w = std::max(1, current.width());
    const int h = std::max(1, current.height());
    auto boxSize = [&](double r, int& bw, int& bh) {
        r = std::max(r, kMinImageScale);
        bw = std::max(1, static_cast<int>(r * w));
        bh = std::max(1, static_cast<int>(r * h));
    };
    int bw = 0;
    int bh = 0;
    if (frameCount == 1 || m_imagesPerPage == 1 || !m_source->IsDicom()) {
        // A single box gets the size of one box in the two-a-page layout (half the height less a
        // gap) and is centred on the page.
        boxSize(std::min(static_cast<double>(W) / w, static_cast<double>(H - gy) / (2.0 * h)) - 0.01, bw, bh);
        if (c <= last)
            boxes.push_back({c, QRect((W - bw) / 2 + left, (H - bh) / 2 + top, bw, bh)});
    } else if (frameCount == 2 || m_imagesPerPage == 2) {
        boxSize(std::min(static_cast<double>(W) / w, static_cast<double>(H - gy) / (2.0 * h)) - 0.01, bw, bh);
        const int x = (W - bw) / 2 + left;
        // The two boxes are stacked with gy between them and centred as a pair; the loop stops at
        // the last frame, so the final page may hold one.
        const int y = (H - 2 * bh - gy) / 2 + top;
        for (int k = 0; k < 2 && c + k <= last; ++k)
            boxes.push_back({c + k, QRect(x, y + k * (bh + gy), bw, bh)});
    } else {
        // Two columns by three rows, filled row by row: k = 3 is column 1, row 1.
        boxSize(std::min(static_cast<double>(W - gx) / (2.0 * w), static_cast<double>(H - 2 * gy) / (3.0 * h)) - 0.01, bw, bh);
        const int x = (W - 2 * bw - gx) / 2 + left;
        const int y = (H - 2 * gy - 3 * bh) / 2 + top;
        for (int k = 0; k < 6 && c + k <= last; ++k)
            boxes.push_back({c + k, QRect(x + (k % 2) * (bw + gx), y + (k / 2) * (bh + gy), bw, bh)});
    }
    return boxes;
}

QRect MCPrintView::FitFrameInBox(const QSize& frame, const QRect& box)
{
    if (frame.isEmpty() || box.isEmpty())
        return {};
    // The frame is scaled to fit with its aspect ratio kept, made at least 1x1 and never larger
    // than the box, then centred. Example: a 400x200 frame in a 100x100 box becomes 100x50, 25 px
    // below the box's top.
    QSize s = frame.scaled(box.size(), Qt::KeepAspectRatio);
    s = s.expandedTo(QSize(1, 1)).boundedTo(box.size());
    return QRect(box.x() + (box.width() - s.width()) / 2, box.y() + (box.height() - s.height()) / 2, s.width(), s.height());
}

void MCPrintView::DrawPage(QPainter& painter, const MCPrintLayout& layout, const MCDrawTarget& target, int page)
{
    // Saved and restored so the hints, pens, brush and fonts set while drawing do not reach the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // A preview only: a grey background, the white paper with a solid dark red border and the
    // printable area dashed. A printer receives only the page content.
    if (!target.printing) {
        painter.fillRect(QRect(QPoint(0, 0), target.area), QColor(160, 160, 160));
        QPen solid(QColor(128, 0, 0));
        solid.setWidth(layout.point);
        painter.setPen(solid);
        painter.setBrush(Qt::white);
        painter.drawRect(layout.paper);
        QPen dashed(solid);
        dashed.setStyle(Qt::DashLine);
        painter.setPen(dashed);
        painter.drawRect(layout.fullPageArea);
        painter.setBrush(Qt::NoBrush);
    }
    DrawBands(painter, layout, target, page);
    if (IsTablePage(layout, page))
        DrawTagPage(painter, layout, page);
    else if (IsImagePage(layout, page))
        DrawImagePage(painter, layout, page);
    painter.restore();
}

void MCPrintView::DrawBands(QPainter& painter, const MCPrintLayout& layout, const MCDrawTarget&, int page) const
{
    const MCPrintBands bands = GetBands();
    if (!bands.HasHeader() && !bands.HasFooter())
        return;
    const QFont textFont = MakeOverlayFont(kFace, layout.bandFontPixels, 700, false, false);
    const QFont numberFont = MakeOverlayFont(kFace, layout.bandFontPixels, 600, false, false);
    const int cy = MeasureOverlayText(textFont, QStringLiteral("W")).height();
    QPen line(Qt::black);
    line.setWidth(layout.point);
    const QRect& full = layout.fullPageArea;
    // Text, page number and date share one band, aligned left, centre and right; the pen is set to
    // black each time because the rule pen may still be active.
    auto drawBand = [&](const QRect& band, bool text, const QString& value, bool pageNumber, bool date) {
        painter.setPen(Qt::black);
        const int flags = Qt::AlignTop | Qt::TextSingleLine;
        if (text) {
            painter.setFont(textFont);
            painter.drawText(band, flags | Qt::AlignLeft, value);
        }
        painter.setFont(numberFont);
        if (pageNumber)
            painter.drawText(band, flags | Qt::AlignHCenter, PageNumberText(page));
        if (date)
            painter.drawText(band, flags | Qt::AlignRight, DateText());
    };
    if (bands.HasHeader()) {
        drawBand(layout.headerBand, bands.headerText, bands.header, bands.headerPageNumber, bands.headerDate);
        painter.setPen(line);
        // Rules are placed from fullPageArea. The header rule is 1.25 lines below its top, at the
        // band's bottom; the footer rule is 1.25 lines above its bottom, just above the footer
        // band.
        const int y = full.top() + Round(1.25 * cy);
        painter.drawLine(full.left(), y, full.left() + full.width(), y);
    }
    if (bands.HasFooter()) {
        painter.setPen(line);
        const int y = full.top() + full.height() - Round(1.25 * cy);
        painter.drawLine(full.left(), y, full.left() + full.width(), y);
        drawBand(layout.footerBand, bands.footerText, bands.footer, bands.footerPageNumber, bands.footerDate);
    }
}

void MCPrintView::DrawTagPage(QPainter& painter, const MCPrintLayout& layout, int page) const
{
    const auto [begin, end] = TableRows(layout, page);
    if (end <= begin)
        return;
    const QRect& area = layout.pageArea;
    painter.save();
    // The clip is one point wider than the page area on every side so border lines drawn on its
    // edge are not cut.
    painter.setClipRect(area.adjusted(-layout.point, -layout.point, layout.point, layout.point));
    const QFont font = MakeOverlayFont(kFace, layout.tableFontPixels, 400, false, false);
    painter.setFont(font);
    const int left = area.left();
    const int right = area.left() + area.width();
    const int rows = end - begin;
    const int top = area.top();
    int x[5] = {left, 0, 0, 0, 0};
    // Column edges are clamped to the right edge, so on a narrow page later columns, the value
    // included, may get no width.
    for (int i = 0; i < 4; ++i)
        x[i + 1] = std::min(right, x[i] + layout.columns[i]);
    QPen pen(Qt::black);
    pen.setWidth(layout.point);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The grid is only as tall as the rows on this page.
    painter.drawRect(QRect(left, top, right - left, rows * layout.rowHeight));
    for (int r = 1; r < rows; ++r)
        painter.drawLine(left, top + r * layout.rowHeight, right, top + r * layout.rowHeight);
    for (int i = 1; i < 5; ++i)
        painter.drawLine(x[i], top, x[i], top + rows * layout.rowHeight);
    const int flags = Qt::AlignTop | Qt::TextSingleLine;
    for (int r = 0; r < rows; ++r) {
        const MCPrintElementRow row = m_source->GetElementRow(begin + r);
        // The text sits one point below its row's line.
        const int y = top + r * layout.rowHeight + layout.point;
        auto cell = [&](int i) { return QRect(x[i], y, std::max(0, (i < 4 ? x[i + 1] : right) - x[i]), layout.rowHeight); };
        painter.drawText(cell(0), flags | Qt::AlignHCenter, QString::asprintf("%04X,%04X", row.group, row.element));
        painter.drawText(cell(1), flags | Qt::AlignLeft, QLatin1Char(' ') + row.name);
        painter.drawText(cell(2), flags | Qt::AlignHCenter, row.vr);
        painter.drawText(cell(3), flags | Qt::AlignLeft, QStringLiteral(" %1").arg(row.length));
        QString value = row.value;
        // Line breaks become spaces because each cell is drawn as a single line.
        value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter.drawText(cell(4), flags | Qt::AlignLeft, QLatin1Char(' ') + value);
    }
    painter.restore();
}

void MCPrintView::DrawImagePage(QPainter& painter, const MCPrintLayout& layout, int page)
{
    for (const MCPrintImageBox& b : ImageBoxes(layout, page)) {
        const QImage picture = m_source->RenderFrame(b.frame);
        // A frame that renders a null image is skipped, and its box stays empty.
        if (picture.isNull())
            continue;
        painter.drawImage(FitFrameInBox(picture.size(), b.box), picture);
    }
}
