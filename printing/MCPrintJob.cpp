/*
 * Prints an MCPrintView onto a paged Qt device or into a PDF file, leaving the view's own paper,
 * layout and page as they were. RunPrintJob builds a printing draw target from the device's size
 * and logical resolution, installs the job's paper, lays the pages out once and draws the chosen
 * page range, starting a new device page between pages. From the point the view is first changed,
 * a scoped guard records its paper, target and current page and puts them back on every return.
 * CountJobPages lays out a separate view with the same settings, so a job's page count is known
 * without touching the view. PrintToPdf uses that count to refuse an empty job before any file is
 * created.
 */
#include "printing/MCPrintJob.h"

#include "printing/MCPrintView.h"

#include <algorithm>

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

namespace
{
// The view as it was before a job; put back when the job ends.
class SavedViewState
{
public:
    explicit SavedViewState(MCPrintView& view)
        : m_view(view), m_paper(view.GetPaper()), m_target(view.GetTarget()), m_page(view.GetCurrentPage())
    {
    }
    // The order matters: the paper goes back before UpdateLayout so the layout is recomputed for
    // the old paper, and the page is set last because UpdateLayout resets it to 0.
    ~SavedViewState()
    {
        m_view.SetPaper(m_paper);
        m_view.UpdateLayout(m_target);
        m_view.SetCurrentPage(m_page);
    }
    SavedViewState(const SavedViewState&) = delete;
    SavedViewState& operator=(const SavedViewState&) = delete;

private:
    MCPrintView& m_view;
    MCPaperGeometry m_paper;
    MCDrawTarget m_target;
    int m_page;
};
} // namespace

MCPrintResult RunPrintJob(MCPrintView& view, QPagedPaintDevice& device, const MCPaperGeometry& paper, int firstPage,
                          int lastPage)
{
    MCDrawTarget target;
    target.area = QSize(device.width(), device.height());
    target.dpiX = device.logicalDpiX();
    target.dpiY = device.logicalDpiY();
    target.printing = true;
    // Checked before the guard exists, so a device with no size or resolution returns without the
    // view being touched.
    if (!paper.IsValid() || target.area.isEmpty() || target.dpiX <= 0 || target.dpiY <= 0)
        return MCPrintResult::NoPrinter;
    SavedViewState saved(view);
    view.SetPaper(paper);
    const MCPrintLayout layout = view.ComputeLayout(target);
    const int first = std::max(0, firstPage);
    // A lastPage of -1 means up to the end, and larger values are clamped. Example: with 5 pages,
    // firstPage 3 and lastPage 10 print pages 3 and 4; with 0 pages, last is -1 and the job stops
    // below.
    const int last = lastPage < 0 ? layout.pageCount - 1 : std::min(lastPage, layout.pageCount - 1);
    if (layout.pageCount <= 0 || first > last)
        return MCPrintResult::NothingToPrint;
    QPainter painter;
    if (!painter.begin(&device))
        return MCPrintResult::Failed;
    for (int page = first; page <= last; ++page) {
        // A successful begin already provides the first page, so newPage is only called between
        // pages; if it fails, painting is ended and Failed is returned.
        if (page > first && !device.newPage()) {
            painter.end();
            return MCPrintResult::Failed;
        }
        view.DrawPage(painter, layout, target, page);
    }
    return painter.end() ? MCPrintResult::Printed : MCPrintResult::Failed;
}

int CountJobPages(const MCPrintView& view, const QPageLayout& layout, int resolution)
{
    if (resolution <= 0 || !layout.isValid())
        return 0;
    MCDrawTarget target;
    target.area = layout.fullRectPixels(resolution).size();
    target.dpiX = target.dpiY = resolution;
    target.printing = true;
    // The probe shares the source but is laid out independently; its SetPaper fails when the
    // layout rounds to an invalid millimetre geometry, and the job then counts no pages.
    MCPrintView probe(view.GetSource());
    if (!probe.SetPaper(MCPaperGeometry::FromPageLayout(layout)))
        return 0;
    probe.SetPrintTable(view.GetPrintTable());
    probe.SetPrintImages(view.GetPrintImages());
    probe.SetImagesPerPage(view.GetImagesPerPage());
    probe.SetBands(view.GetBands());
    probe.SetRange(view.GetFirstFrame(), view.GetLastFrame());
    return probe.ComputeLayout(target).pageCount;
}

MCPrintResult PrintToPdf(MCPrintView& view, const QString& path, const QPageSize& pageSize, int resolution,
                         const QMarginsF& marginsMM)
{
    return PrintToPdf(view, path, QPageLayout(pageSize, QPageLayout::Portrait, marginsMM, QPageLayout::Millimeter),
                      resolution);
}

MCPrintResult PrintToPdf(MCPrintView& view, const QString& path, const QPageLayout& layout, int resolution)
{
    if (!layout.isValid() || !layout.pageSize().isValid() || resolution <= 0)
        return MCPrintResult::NoPrinter;
    // Decided before the writer exists: a job without pages leaves no file behind.
    if (CountJobPages(view, layout, resolution) <= 0)
        return MCPrintResult::NothingToPrint;
    QPdfWriter writer(path);
    writer.setTitle(QString::fromLatin1(kPrintJobName));
    writer.setCreator(QString::fromLatin1(kPrintJobName));
    writer.setResolution(resolution);
    // The writer paints on the whole paper; the margins are the printable part of the layout.
    writer.setPageLayout(QPageLayout(layout.pageSize(), layout.orientation(), QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    // The margins reach the view only through the paper geometry's printable rectangle, measured
    // from the paper's corner.
    return RunPrintJob(view, writer, MCPaperGeometry::FromPageLayout(layout));
}
