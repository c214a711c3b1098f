// Pagination and page layout of the printed pages over a fake document: every row and image box
// lies inside the page area left after the header and footer bands, on any device.
#include "common/FakePrintSource.h"
#include "common/GuiApp.h"
#include "common/ScopedServices.h"
#include "printing/MCPrintView.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace
{
MCPrintBands Bands(bool header, bool footer)
{
    MCPrintBands b;
    b.headerText = header;
    b.header = QStringLiteral("Radiology");
    b.footerPageNumber = footer;
    b.footerDate = footer;
    return b;
}

MCDrawTarget Target(int w, int h, double dpi, bool printing)
{
    MCDrawTarget t;
    t.area = QSize(w, h);
    t.dpiX = t.dpiY = dpi;
    t.printing = printing;
    return t;
}

// What the view draws over a `fill`-coloured image of the given size.
QImage Drawn(MCPrintView& view, QSize size, Qt::GlobalColor fill)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(fill);
    {
        QPainter painter(&image);
        view.Draw(painter);
    }
    return image;
}

int CeilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

// The frames a page should show: pages after the table pages take imagesPerPage frames each from
// the range.
std::vector<int> ExpectedFrames(int page, int tablePages, int perPage, int first, int last)
{
    std::vector<int> frames;
    for (int f = first + (page - tablePages) * perPage; f <= last && static_cast<int>(frames.size()) < perPage; ++f)
        frames.push_back(f);
    return frames;
}
} // namespace

struct LayoutCase
{
    const char* name;
    int elements;
    int frames;
    int perPage;
    int from, to;  // -1: all frames
    bool table, images;
    bool header, footer;
    MCDrawTarget target;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrintLayoutTable : public testing::TestWithParam<LayoutCase>
{
protected:
    void SetUp() override { guiapp::Ensure(); }
    ScopedServices services;
};

TEST_P(PrintLayoutTable, PagesRowsAndBoxesStayInsideThePageAreaAfterTheBands)
{
    const LayoutCase& c = GetParam();
    FakePrintSource source;
    source.AddRows(c.elements);
    source.AddFrames(c.frames, QSize(120, 90));
    MCPrintView view(&source);
    view.SetBands(Bands(c.header, c.footer));
    view.SetPrintTable(c.table);
    view.SetPrintImages(c.images);
    view.SetImagesPerPage(c.perPage);
    view.UpdateLayout(c.target);
    if (c.from < 0)
        view.SetRangeAll();
    else
        view.SetRange(c.from, c.to);
    const MCPrintLayout& L = view.GetLayout();
    const QRect area = L.pageArea;

    ASSERT_GT(L.scale, 0.0);
    ASSERT_GE(L.rowsPerPage, 1);
    EXPECT_FALSE(area.isEmpty());
    EXPECT_TRUE(L.fullPageArea.contains(area));
    EXPECT_EQ(!L.headerBand.isEmpty(), c.header);
    EXPECT_EQ(!L.footerBand.isEmpty(), c.footer);
    if (c.header) {
        EXPECT_LE(L.headerBand.top() + L.headerBand.height(), area.top());
        EXPECT_TRUE(L.fullPageArea.contains(L.headerBand));
    }
    if (c.footer) {
        EXPECT_GE(L.footerBand.top(), area.top() + area.height());
        EXPECT_TRUE(L.fullPageArea.contains(L.footerBand));
    }
    // The rows fit the page area. On a printer one more would not fit; a preview breaks the table
    // where the printer (300 dpi by default) does.
    EXPECT_LE(L.rowsPerPage * L.rowHeight, area.height());
    if (c.target.printing) {
        EXPECT_GT((L.rowsPerPage + 1) * L.rowHeight, area.height());
    } else {
        MCPrintView printer(&source);
        printer.SetBands(Bands(c.header, c.footer));
        printer.UpdateLayout(Target(static_cast<int>(210 * 300 / 25.4), static_cast<int>(297 * 300 / 25.4), 300, true));
        EXPECT_EQ(L.rowsPerPage, printer.GetLayout().rowsPerPage);
    }

    const int first = c.from < 0 ? 0 : std::min(c.from, c.to);
    const int last = c.from < 0 ? c.frames - 1 : std::max(c.from, c.to);
    const int tablePages = c.table ? CeilDiv(c.elements, L.rowsPerPage) : 0;
    const int imagePages = c.images ? CeilDiv(last - first + 1, c.perPage) : 0;
    EXPECT_EQ(L.tablePages, tablePages);
    EXPECT_EQ(L.imagePages, imagePages);
    EXPECT_EQ(view.GetPageCount(), tablePages + imagePages);

    int printedRows = 0;
    for (int page = 0; page < view.GetPageCount(); ++page) {
        SCOPED_TRACE(page);
        const auto [begin, end] = view.TableRows(L, page);
        if (page < tablePages) {
            EXPECT_EQ(begin, printedRows);
            EXPECT_GT(end, begin);
            printedRows = end;
        }
        EXPECT_LE(area.top() + (end - begin) * L.rowHeight, area.top() + area.height());
        const std::vector<MCPrintImageBox> boxes = view.ImageBoxes(L, page);
        std::vector<int> frames;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            frames.push_back(boxes[i].frame);
            EXPECT_TRUE(area.contains(boxes[i].box)) << boxes[i].box.x() << "," << boxes[i].box.y() << " "
                                                     << boxes[i].box.width() << "x" << boxes[i].box.height();
            // Boxes keep the current image's aspect (120 x 90) and do not overlap.
            EXPECT_NEAR(boxes[i].box.width() * 90.0 / 120.0, boxes[i].box.height(), 1.0);
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(boxes[i].box.intersects(boxes[j].box));
        }
        if (page >= tablePages) {
            EXPECT_EQ(frames, ExpectedFrames(page, tablePages, c.perPage, first, last));
        } else {
            EXPECT_TRUE(frames.empty());
        }
    }
    EXPECT_EQ(printedRows, c.table ? c.elements : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintLayoutTable,
    testing::Values(
        LayoutCase{"A4Printer300NoBands", 130, 7, 6, -1, -1, true, true, false, false, Target(2480, 3507, 300, true)},
        LayoutCase{"A4Printer300BothBands", 130, 7, 6, -1, -1, true, true, true, true, Target(2480, 3507, 300, true)},
        LayoutCase{"PreviewHeaderOnlyTwoPerPage", 45, 5, 2, -1, -1, true, true, true, false, Target(420, 600, 96, false)},
        LayoutCase{"PreviewFooterOnlyRange", 10, 12, 1, 9, 4, true, true, false, true, Target(300, 300, 96, false)},
        LayoutCase{"ImagesOnlyLetter600", 500, 13, 6, 2, 12, false, true, true, true, Target(5100, 6600, 600, true)},
        LayoutCase{"TableOnlyLandscapePreview", 77, 3, 6, -1, -1, true, false, true, true, Target(900, 500, 96, false)},
        LayoutCase{"TwoFramesSixPerPage", 5, 2, 6, -1, -1, true, true, true, true, Target(800, 1100, 96, false)},
        LayoutCase{"ThreeFramesTwoPerPage", 5, 3, 2, -1, -1, false, true, false, false, Target(800, 1100, 96, false)},
        LayoutCase{"BothOff", 40, 4, 2, -1, -1, false, false, true, true, Target(800, 1100, 96, false)}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

class PrintLayout : public testing::Test
{
protected:
    void SetUp() override { guiapp::Ensure(); }
    ScopedServices services;
};

// 50 elements with 40 rows a page, 7 frames at 6 a page: 2 table pages and 2 image pages; the
// fourth page shows frame 7 alone in the top-left box.
TEST_F(PrintLayout, WorkedExampleOfFiftyElementsAndSevenFrames)
{
    FakePrintSource source;
    source.AddRows(50);
    source.AddFrames(7, QSize(100, 100));
    MCPrintView view(&source);
    view.SetBands(MCPrintBands{});
    view.SetImagesPerPage(6);
    view.SetRangeAll();
    // The printable height that gives 40 rows a page.
    bool found = false;
    for (int h = 40; h < 290 && !found; ++h) {
        ASSERT_TRUE(view.SetPaper(MCPaperGeometry{210, 297, QRect(6, 6, 198, h)}));
        view.UpdateLayout(Target(2480, 3507, 300, true));
        found = view.GetLayout().rowsPerPage == 40;
    }
    ASSERT_TRUE(found);
    const MCPrintLayout& L = view.GetLayout();
    EXPECT_EQ(L.tablePages, 2);
    EXPECT_EQ(L.imagePages, 2);
    ASSERT_EQ(view.GetPageCount(), 4);
    EXPECT_EQ(view.TableRows(L, 1), std::make_pair(40, 50));
    const auto third = view.ImageBoxes(L, 2);
    const auto fourth = view.ImageBoxes(L, 3);
    ASSERT_EQ(third.size(), 6u);
    ASSERT_EQ(fourth.size(), 1u);
    EXPECT_EQ(fourth[0].frame, 6);
    EXPECT_EQ(fourth[0].box, third[0].box);
    EXPECT_LT(third[0].box.x(), third[1].box.x());
    EXPECT_LT(third[0].box.y(), third[2].box.y());
}

// A plain picture is one page whatever the range and images per page; frames of a two-frame
// series stack in one page at six a page; the single image takes at most half the height less the gap.
TEST_F(PrintLayout, PlainPictureSmallSeriesAndTheSingleImageBox)
{
    const MCDrawTarget target = Target(2480, 3507, 300, true);
    FakePrintSource plain;
    plain.dicom = false;
    plain.header = false;
    plain.AddFrames(1, QSize(640, 480));
    for (int perPage : {1, 2, 6}) {
        MCPrintView view(&plain);
        view.SetImagesPerPage(perPage);
        view.SetRange(3, 9);
        view.UpdateLayout(target);
        EXPECT_EQ(view.GetPageCount(), 1);
        ASSERT_EQ(view.ImageBoxes(view.GetLayout(), 0).size(), 1u);
        const QRect box = view.ImageBoxes(view.GetLayout(), 0)[0].box;
        EXPECT_LE(box.height(), (view.GetLayout().pageArea.height() - view.GetLayout().gapY) / 2);
    }

    FakePrintSource two;
    two.AddRows(3);
    two.AddFrames(2, QSize(64, 64));
    MCPrintView view(&two);
    view.SetPrintTable(false);
    view.SetImagesPerPage(6);
    view.SetRangeAll();
    view.UpdateLayout(target);
    ASSERT_EQ(view.GetPageCount(), 1);
    const auto boxes = view.ImageBoxes(view.GetLayout(), 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].box.x(), boxes[1].box.x());
    EXPECT_EQ(boxes[1].box.y(), boxes[0].box.y() + boxes[0].box.height() + view.GetLayout().gapY);

    // A DICOM series without header prints nothing.
    two.header = false;
    view.UpdateLayout(target);
    EXPECT_EQ(view.GetPageCount(), 0);
}

// A window or device of no size still lays out: positive scales, at least one row a page, the
// page counts of the content, boxes of at least one pixel; an empty printer is refused.
TEST_F(PrintLayout, ZeroSizedDeviceKeepsPositiveScalesAndOneRowAPage)
{
    FakePrintSource source;
    source.AddRows(9);
    source.AddFrames(5, QSize(300, 200));
    MCPrintView view(&source);
    view.SetBands(Bands(true, true));
    view.SetImagesPerPage(2);
    view.SetRangeAll();
    for (bool printing : {false, true}) {
        for (double dpi : {0.0, 96.0}) {
            view.UpdateLayout(Target(0, 0, dpi, printing));
            const MCPrintLayout& L = view.GetLayout();
            EXPECT_GT(L.scale, 0.0);
            EXPECT_GE(L.rowsPerPage, 1);
            EXPECT_EQ(L.imagePages, 3);
            EXPECT_EQ(L.tablePages, CeilDiv(9, L.rowsPerPage));
            for (int page = 0; page < view.GetPageCount(); ++page)
                for (const MCPrintImageBox& b : view.ImageBoxes(L, page))
                    EXPECT_FALSE(b.box.isEmpty());
        }
    }
    MCPaperGeometry empty;
    EXPECT_FALSE(view.SetPaper(empty));
    EXPECT_EQ(view.GetPaper().paperWidth, MCPrintView::DefaultPaper().paperWidth);
}

// Frames of other sizes than the current image are fitted into their boxes with their own
// aspect, not stretched: the rest of the box stays white.
TEST_F(PrintLayout, FramesOfMixedSizesKeepTheirAspectInTheirBoxes)
{
    FakePrintSource source;
    source.AddRows(1);
    source.frames = {{QSize(200, 100), Qt::red}, {QSize(50, 200), Qt::green}, {QSize(120, 120), Qt::blue}};
    MCPrintView view(&source);
    view.SetBands(MCPrintBands{});
    view.SetPrintTable(false);
    view.SetImagesPerPage(6);
    view.SetRangeAll();
    const MCDrawTarget target = Target(1240, 1754, 150, true);
    view.UpdateLayout(target);
    ASSERT_EQ(view.GetPageCount(), 1);
    const QImage page = Drawn(view, target.area, Qt::white);
    const auto boxes = view.ImageBoxes(view.GetLayout(), 0);
    ASSERT_EQ(boxes.size(), 3u);
    for (const MCPrintImageBox& b : boxes) {
        SCOPED_TRACE(b.frame);
        const FakePrintSource::Frame& f = source.frames[static_cast<std::size_t>(b.frame)];
        const QRect drawn = MCPrintView::FitFrameInBox(f.size, b.box);
        EXPECT_TRUE(b.box.contains(drawn));
        EXPECT_NEAR(static_cast<double>(drawn.width()) / drawn.height(),
            static_cast<double>(f.size.width()) / f.size.height(), 0.05);
        // One side fills the box.
        EXPECT_TRUE(drawn.width() == b.box.width() || drawn.height() == b.box.height());
        EXPECT_EQ(page.pixelColor(drawn.center()), f.colour);
        // Where the box is wider or taller than the drawn frame, white remains.
        if (drawn.width() + 4 < b.box.width()) {
            EXPECT_EQ(page.pixelColor(b.box.left() + 1, b.box.center().y()), QColor(Qt::white));
        }
        if (drawn.height() + 4 < b.box.height()) {
            EXPECT_EQ(page.pixelColor(b.box.center().x(), b.box.top() + 1), QColor(Qt::white));
        }
    }
}

// The preview draws the paper on a grey background with the page area inside it; the page on the
// printer draws no background.
TEST_F(PrintLayout, PreviewDrawsThePaperOnGreyAndPrinterPagesDoNot)
{
    FakePrintSource source;
    source.AddRows(3);
    source.AddFrames(1, QSize(10, 10));
    MCPrintView view(&source);
    view.SetBands(MCPrintBands{});
    view.UpdateLayout(Target(400, 300, 96, false));
    const QImage screen = Drawn(view, QSize(400, 300), Qt::black);
    const QRect paper = view.GetLayout().paper;
    EXPECT_LE(paper.height(), 300);
    EXPECT_NE(screen.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_NE(screen.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(screen.pixelColor(paper.left() + 3, paper.top() + 3), QColor(Qt::white));

    view.UpdateLayout(Target(400, 300, 96, true));
    const QImage printed = Drawn(view, QSize(400, 300), Qt::black);
    EXPECT_EQ(printed.pixelColor(2, 2), QColor(Qt::black));
}

// A header with only the date shows its band and line with the date at the right and nothing at
// the left; a footer with only its text shows it at the left.
TEST_F(PrintLayout, BandsDrawTheirPartsWhereTheSwitchesSay)
{
    FakePrintSource source;
    source.AddFrames(1, QSize(50, 50));
    source.frames[0].colour = Qt::white;  // the frame adds no ink
    source.dicom = false;
    MCPrintView view(&source);
    MCPrintBands bands;
    bands.headerDate = true;
    bands.footerText = true;
    bands.footer = QStringLiteral("Left footer");
    view.SetBands(bands);
    view.SetDate(QDate(2026, 3, 4));
    const MCDrawTarget target = Target(1240, 1754, 150, true);
    view.UpdateLayout(target);
    ASSERT_EQ(view.GetPageCount(), 1);
    const QImage page = Drawn(view, target.area, Qt::white);
    auto ink = [&](const QRect& r) {
        int count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                count += qGray(page.pixel(x, y)) < 128;
        return count;
    };
    const MCPrintLayout& L = view.GetLayout();
    const QRect header = L.headerBand;
    const QRect footer = L.footerBand;
    ASSERT_FALSE(header.isEmpty());
    ASSERT_FALSE(footer.isEmpty());
    const int w = header.width();
    EXPECT_GT(ink(QRect(header.left() + 3 * w / 4, header.top(), w / 4, header.height() - 2)), 0);
    EXPECT_EQ(ink(QRect(header.left(), header.top(), w / 2, header.height() - 2)), 0);
    EXPECT_GT(ink(QRect(footer.left(), footer.top(), w / 4, footer.height())), 0);
    EXPECT_EQ(ink(QRect(footer.left() + w / 2, footer.top(), w / 2, footer.height())), 0);
    // One black line across the page area under the header and one above the footer.
    auto lineBetween = [&](int top, int bottom) {
        for (int y = top; y <= bottom; ++y)
            if (ink(QRect(L.fullPageArea.left() + 2, y, L.fullPageArea.width() - 4, 1)) == L.fullPageArea.width() - 4)
                return true;
        return false;
    };
    EXPECT_TRUE(lineBetween(header.top() + 1, L.pageArea.top()));
    EXPECT_TRUE(lineBetween(L.pageArea.top() + L.pageArea.height(), footer.top()));
}
