#pragma once

#include <QMarginsF>
#include <QPageSize>
#include <QString>

class MCPrintView;
class QPageLayout;
class QPagedPaintDevice;
struct MCPaperGeometry;

enum class MCPrintResult
{
    Printed,
    NothingToPrint,  // no pages: no job is started
    NoPrinter,       // the device has no size or resolution
    Failed,          // the device could not be painted on
    Cancelled,       // the user chose no file to print into
};

// The document name of every print job.
inline constexpr const char* kPrintJobName = "Orlinview";

// Prints every page of the view on a paged device whose paint area is the whole paper (painting
// starts at the paper's corner) with the given printable part. The pages are laid out on this
// device when the job starts; the view's own layout, page and paper are left as they were.
// firstPage and lastPage (counted from 0, lastPage -1 for the end) limit the job to those pages.
MCPrintResult RunPrintJob(MCPrintView& view, QPagedPaintDevice& device, const MCPaperGeometry& paper,
                          int firstPage = 0, int lastPage = -1);

// The pages a job of the view would have on paper of this layout at this resolution.
int CountJobPages(const MCPrintView& view, const QPageLayout& layout, int resolution);

// Prints into a PDF file of the given paper, resolution and margins (millimetres). Without pages
// no file is written.
MCPrintResult PrintToPdf(MCPrintView& view, const QString& path, const QPageSize& pageSize, int resolution,
                         const QMarginsF& marginsMM = QMarginsF(6, 6, 6, 6));
// The same with the paper, orientation and margins of a page layout.
MCPrintResult PrintToPdf(MCPrintView& view, const QString& path, const QPageLayout& layout, int resolution);
