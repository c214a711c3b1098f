// Printing into a PDF file at A4 and a fixed resolution, read back with poppler's pdfinfo,
// pdftotext and pdftoppm.
#include "common/FakePrintSource.h"
#include "common/GuiApp.h"
#include "common/Patience.h"
#include "common/ReferenceTools.h"
#include "common/ScopedServices.h"
#include "printing/MCPrintJob.h"
#include "printing/MCPrintView.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace
{
// Runs the program and returns its standard output decoded as UTF-8. It returns an empty string if
// the program has not finished within patience::kProcessMs, could not be started, or exited with a
// nonzero code, so callers can test isEmpty() instead of checking the process.
QString Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(patience::kProcessMs) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Each channel must differ by less than 48, which allows for small colour shifts when the page is
// rasterised. For example, (240, 20, 10) counts as red, but (180, 0, 0) does not, because its red
// channel is 75 away.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 48 && std::abs(a.green() - b.green()) < 48 && std::abs(a.blue() - b.blue()) < 48;
}

// At 72 dpi one device pixel is one PDF point, so layout coordinates can be compared directly with
// pdfinfo's sizes and with box positions.
constexpr int kResolution = 72;  // device pixels are PDF points
// Rasterising at half the job's resolution keeps the PNGs small; every point coordinate is scaled
// by 0.5 before sampling.
constexpr int kRasterDpi = 36;
} // namespace

class PrintPdf : public testing::Test
{
protected:
    // Builds 30 table rows, three 64x48 frames in red, green and blue, and header and footer
    // bands. With two images a page, the A4 job has one table page and two image pages.
    void SetUp() override
    {
        guiapp::Ensure();
        // The temporary directory must exist before any test derives a PDF path from it.
        ASSERT_TRUE(dir.isValid());
        source.AddRows(29);
        MCPrintElementRow name;
        name.group = 0x0010;
        name.element = 0x0010;
        name.name = QStringLiteral("Patient's Name");
        name.vr = QStringLiteral("PN");
        name.length = 8;
        name.value = QStringLiteral("DOE^JANE");
        // The name row is inserted among the generated rows, so its tag and value must show up on
        // the table page.
        source.rows.insert(source.rows.begin() + 3, name);
        source.frames = {{QSize(64, 48), Qt::red}, {QSize(64, 48), Qt::green}, {QSize(64, 48), Qt::blue}};
        MCPrintBands bands;
        bands.headerDate = true;
        bands.headerPageNumber = true;
        bands.footerText = true;
        bands.footer = QStringLiteral("Footer line");
        view.SetBands(bands);
        // A fixed date keeps the expected header text the same on every run.
        view.SetDate(QDate(2026, 3, 4));
        view.SetImagesPerPage(2);
        view.SetRangeAll();
    }

    // Members are constructed top to bottom and destroyed in reverse, so the services outlive the
    // view and the source.
    ScopedServices services;
    QTemporaryDir dir;
    FakePrintSource source;
    // The view keeps a pointer to source, which is declared first and therefore outlives it.
    MCPrintView view{&source};
};

TEST_F(PrintPdf, A4PagesCarryTableBandsAndFramesWherePlaced)
{
    const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
    ASSERT_EQ(PrintToPdf(view, pdf, QPageSize(QPageSize::A4), kResolution), MCPrintResult::Printed);

    // 30 rows fit one page; 3 frames at 2 a page take two more.
    const QString info = Output(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_FALSE(info.isEmpty());
    // The trailing \n stops a count such as 30 from matching "3".
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.toStdString();
    // A4 is about 595.28 x 841.89 points, so pdfinfo may report a height of 841 or 842, with
    // either a dot or a comma as the decimal separator.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595([.,]\\d+)? x 84[12]([.,]\\d+)? pts")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Orlinview")))) << info.toStdString();

    // pdftotext reads one page at a time (-f and -l) and writes to stdout ("-"). Every page
    // carries its number, the date and the footer, but table content may appear only on page 1.
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const QString text = Output(QStringLiteral("pdftotext"),
            {QStringLiteral("-raw"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QStringLiteral("- %1 -").arg(page))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("2026/03/04")));
        EXPECT_TRUE(text.contains(QStringLiteral("Footer line")));
        EXPECT_EQ(text.contains(QStringLiteral("0010,0010")), page == 1);
        EXPECT_EQ(text.contains(QStringLiteral("DOE^JANE")), page == 1);
        EXPECT_EQ(text.contains(QStringLiteral("Element 28")), page == 1);
    }

    // Where the boxes lie on the printer's page, and what poppler paints there.
    MCPrintView placed(&source);
    placed.SetBands(view.GetBands());
    placed.SetImagesPerPage(2);
    placed.SetRangeAll();
    placed.SetPaper(MCPaperGeometry::FromPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(6, 6, 6, 6), QPageLayout::Millimeter)));
    MCDrawTarget target;
    target.area = QSize(595, 842);
    target.dpiX = target.dpiY = kResolution;
    target.printing = true;
    const MCPrintLayout layout = placed.ComputeLayout(target);
    // One table page plus two image pages, matching the PDF's page count.
    ASSERT_EQ(layout.pageCount, 3);
    // k = 36 / 72 = 0.5, so a box centre at (300, 400) points is sampled at pixel (150, 200).
    const double k = static_cast<double>(kRasterDpi) / kResolution;
    // With -singlefile, pdftoppm writes base.png without a page suffix, so the path can be rebuilt
    // here.
    auto raster = [&](int page) {
        const QString base = dir.filePath(QStringLiteral("page%1").arg(page));
        EXPECT_TRUE(reftools::Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kRasterDpi),
            QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
            QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base}));
        return QImage(base + QStringLiteral(".png"));
    };
    // The scaled coordinates are truncated, so the sample falls within one pixel of the true
    // centre.
    auto at = [&](const QImage& image, QPoint p) { return image.pixelColor(static_cast<int>(p.x() * k), static_cast<int>(p.y() * k)); };

    // ImageBoxes counts pages from zero, so 1 and 2 are the PDF's pages 2 and 3.
    const auto second = placed.ImageBoxes(layout, 1);
    const auto third = placed.ImageBoxes(layout, 2);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(third.size(), 1u);
    const QImage page2 = raster(2);
    const QImage page3 = raster(3);
    ASSERT_FALSE(page2.isNull());
    ASSERT_FALSE(page3.isNull());
    // 595 × 0.5 = 297.5, which rounds to 298 pixels.
    EXPECT_EQ(page2.width(), static_cast<int>(595 * k + 0.5));
    EXPECT_TRUE(Near(at(page2, second[0].box.center()), Qt::red));
    EXPECT_TRUE(Near(at(page2, second[1].box.center()), Qt::green));
    EXPECT_TRUE(Near(at(page3, third[0].box.center()), Qt::blue));
    // The lower box of the last page stays empty, and so does the paper outside the boxes.
    EXPECT_TRUE(Near(at(page3, second[1].box.center()), Qt::white));
    // A point 8 points left of the first box, at its vertical centre, must be bare paper.
    EXPECT_TRUE(Near(at(page2, QPoint(second[0].box.left() - 8, second[0].box.center().y())), Qt::white));
    // Every box lies on the paper inside the margins.
    for (const auto& b : {second[0], second[1], third[0]}) {
        // 6 mm = 6 / 25.4 × 72 ≈ 17 points.
        EXPECT_GE(b.box.left(), 17);  // 6 mm
        EXPECT_LE(b.box.right(), 595 - 17);
        EXPECT_GE(b.box.top(), 17);
        EXPECT_LE(b.box.bottom(), 842 - 17);
    }
}

// With neither table nor images selected, the job must refuse and create no file.
TEST_F(PrintPdf, NothingToPrintStartsNoJob)
{
    const QString pdf = dir.filePath(QStringLiteral("none.pdf"));
    view.SetPrintTable(false);
    view.SetPrintImages(false);
    EXPECT_FALSE(view.HasSomethingToPrint());
    EXPECT_EQ(PrintToPdf(view, pdf, QPageSize(QPageSize::A4), kResolution), MCPrintResult::NothingToPrint);
    EXPECT_FALSE(QFile::exists(pdf));

    view.SetPrintTable(true);
    // With the table on but the source's header flag cleared, there is still nothing to print.
    source.header = false;
    EXPECT_EQ(PrintToPdf(view, pdf, QPageSize(QPageSize::A4), kResolution), MCPrintResult::NothingToPrint);
    EXPECT_FALSE(QFile::exists(pdf));

    source.header = true;
    // The header flag is restored first, so NothingToPrint cannot hide the result for an invalid
    // page size or a zero resolution.
    EXPECT_EQ(PrintToPdf(view, pdf, QPageSize(), kResolution), MCPrintResult::NoPrinter);
    EXPECT_EQ(PrintToPdf(view, pdf, QPageSize(QPageSize::A4), 0), MCPrintResult::NoPrinter);
    EXPECT_FALSE(QFile::exists(pdf));
}

// A landscape page: the paper turns and the boxes are placed on the turned page.
TEST_F(PrintPdf, LandscapePaperTurnsThePage)
{
    const QString pdf = dir.filePath(QStringLiteral("landscape.pdf"));
    // The landscape layout swaps the page to 842 x 595 points, and the boxes must be placed on the
    // turned page.
    const QPageLayout landscape(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(6, 6, 6, 6), QPageLayout::Millimeter);
    view.SetPrintTable(false);
    // Six images a page with no table fits all three frames on one page.
    view.SetImagesPerPage(6);
    ASSERT_EQ(PrintToPdf(view, pdf, landscape, kResolution), MCPrintResult::Printed);
    const QString info = Output(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+84[12]([.,]\\d+)? x 595([.,]\\d+)? pts")))) << info.toStdString();

    MCPrintView placed(&source);
    placed.SetBands(view.GetBands());
    placed.SetPrintTable(false);
    placed.SetImagesPerPage(6);
    placed.SetRangeAll();
    placed.SetPaper(MCPaperGeometry::FromPageLayout(landscape));
    MCDrawTarget target;
    // The target area is swapped to match the turned paper.
    target.area = QSize(842, 595);
    target.dpiX = target.dpiY = kResolution;
    target.printing = true;
    const MCPrintLayout layout = placed.ComputeLayout(target);
    const auto boxes = placed.ImageBoxes(layout, 0);
    ASSERT_EQ(boxes.size(), 3u);
    const QString base = dir.filePath(QStringLiteral("landscape"));
    ASSERT_TRUE(reftools::Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kRasterDpi),
        QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base}));
    const QImage page(base + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // Confirms that the raster itself is wider than it is tall.
    EXPECT_GT(page.width(), page.height());
    const double k = static_cast<double>(kRasterDpi) / kResolution;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QPoint c = boxes[i].box.center();
        // Box i must show frame i's colour, so the boxes come back in frame order.
        EXPECT_TRUE(Near(page.pixelColor(static_cast<int>(c.x() * k), static_cast<int>(c.y() * k)), source.frames[i].colour)) << i;
    }
}

// The job is laid out on the printer's paper, not the preview's: on A5 every element is printed
// exactly once, and the preview keeps its own pages and page.
TEST_F(PrintPdf, JobPaginatesOnThePrintersPaperAndPrintsEveryElementOnce)
{
    // The 150 generated rows replace the setup rows, including the name row.
    source.rows.clear();
    source.AddRows(150);
    view.SetPrintImages(false);
    MCDrawTarget preview;
    preview.area = QSize(300, 420);
    view.UpdateLayout(preview);
    const int previewPages = view.GetPageCount();
    // The preview's page count and current page are recorded so the test can check that printing
    // leaves them alone.
    view.SetCurrentPage(2);

    const QString pdf = dir.filePath(QStringLiteral("a5.pdf"));
    ASSERT_EQ(PrintToPdf(view, pdf, QPageSize(QPageSize::A5), kResolution), MCPrintResult::Printed);
    const QString info = Output(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pages.hasMatch());
    // The A5 page holds fewer rows, so the job needs more pages than the preview.
    EXPECT_GT(pages.captured(1).toInt(), previewPages);  // A5 holds fewer rows than A4
    EXPECT_EQ(view.GetPageCount(), previewPages);
    EXPECT_EQ(view.GetCurrentPage(), 2);

    std::vector<int> seen(150, 0);
    const QString text = Output(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    // The final \b makes the greedy digits take the whole number, so VALUE123 counts as 123 and
    // not as 12.
    auto it = QRegularExpression(QStringLiteral("\\bVALUE(\\d+)\\b")).globalMatch(text);
    while (it.hasNext()) {
        const int i = it.next().captured(1).toInt();
        // Guards the index into seen before it is incremented.
        ASSERT_LT(i, 150);
        ++seen[static_cast<std::size_t>(i)];
    }
    // Each row printed exactly once means no row was lost or repeated at a page break.
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << i;
    // The last page number printed is the page count.
    EXPECT_TRUE(text.contains(QStringLiteral("- %1 -").arg(pages.captured(1))));
}

// The preview breaks the table where the job does, whatever the size of its window: the same
// page count as the PDF, and each page starting with the element the PDF page starts with.
TEST_F(PrintPdf, PreviewShowsThePagesTheJobPrintsAtAnyWindowSize)
{
    // 300 rows at 300 dpi give the job more than two table pages.
    constexpr int kRows = 300;
    constexpr int kJobDpi = 300;
    source.rows.clear();
    source.AddRows(kRows);
    view.SetPrintImages(false);
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(6, 6, 6, 6), QPageLayout::Millimeter);
    // The view and the job use the same paper and margins.
    ASSERT_TRUE(view.SetPaper(MCPaperGeometry::FromPageLayout(a4)));

    const QString pdf = dir.filePath(QStringLiteral("a4.pdf"));
    ASSERT_EQ(PrintToPdf(view, pdf, a4, kJobDpi), MCPrintResult::Printed);
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(Output(QStringLiteral("pdfinfo"), {pdf}));
    ASSERT_TRUE(pages.hasMatch());
    const int printedPages = pages.captured(1).toInt();
    ASSERT_GT(printedPages, 2);
    std::vector<int> firstRow;
    // Records the first row value on each PDF page, which the preview's page breaks must match.
    for (int page = 1; page <= printedPages; ++page) {
        const QString text = Output(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-f"), QString::number(page),
                                                                QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
        const QRegularExpressionMatch first = QRegularExpression(QStringLiteral("\\bVALUE(\\d+)\\b")).match(text);
        ASSERT_TRUE(first.hasMatch()) << page;
        firstRow.push_back(first.captured(1).toInt());
    }

    // Window sizes of different scales and aspect ratios. Setting pageDpi to kJobDpi asks the
    // preview to paginate as the job does.
    for (const QSize window : {QSize(200, 280), QSize(420, 600), QSize(640, 480), QSize(900, 1270)}) {
        SCOPED_TRACE(testing::Message() << window.width() << "x" << window.height());
        MCDrawTarget preview;
        preview.area = window;
        preview.pageDpi = kJobDpi;
        view.UpdateLayout(preview);
        const MCPrintLayout& L = view.GetLayout();
        ASSERT_EQ(view.GetPageCount(), printedPages);
        for (int page = 0; page < printedPages; ++page)
            EXPECT_EQ(view.TableRows(L, page).first, firstRow[static_cast<std::size_t>(page)]) << page;
        // The shrunk rows still fit the page area.
        EXPECT_LE(L.rowsPerPage * L.rowHeight, L.pageArea.height());
    }
}
