// Printing a long series: laying out and drawing every page of 96 frames of 512 x 512, six a page,
// into a PDF file at 300 dpi, and drawing one preview page.
#include "common/FakePrintSource.h"
#include "common/GuiApp.h"
#include "printing/MCPrintJob.h"
#include "printing/MCPrintView.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QTemporaryDir>

namespace
{
// Built once on first use as a function-local static, so the 120 rows and 96 frames of 512 x 512
// are made outside the timed loops, and both benchmarks read the same source.
FakePrintSource& Source()
{
    static FakePrintSource source = [] {
        FakePrintSource s;
        s.AddRows(120);
        s.AddFrames(96, QSize(512, 512));
        return s;
    }();
    return source;
}

void BM_PrintSeriesToPdf(benchmark::State& state)
{
    guiapp::Ensure();
    QTemporaryDir dir;
    MCPrintView view(&Source());
    view.SetBands(MCPrintBands{true, true, true, false, false, true, QStringLiteral("Radiology"), QString()});
    view.SetImagesPerPage(6);
    view.SetRangeAll();
    for (auto _ : state) {
        // Each iteration lays out and writes every page again to the same path in the temporary
        // folder, which is removed when `dir` leaves scope.
        const MCPrintResult result = PrintToPdf(view, dir.filePath(QStringLiteral("series.pdf")), QPageSize(QPageSize::A4), 300);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_PrintSeriesToPdf)->Unit(benchmark::kMillisecond);

void BM_DrawPreviewPage(benchmark::State& state)
{
    guiapp::Ensure();
    MCPrintView view(&Source());
    view.SetImagesPerPage(6);
    view.SetRangeAll();
    MCDrawTarget target;
    target.area = QSize(700, 900);
    // The layout for the 700 x 900 target must exist before a page is chosen, since the page index
    // is read from it.
    view.UpdateLayout(target);
    view.SetCurrentPage(view.GetLayout().tablePages);
    QImage screen(target.area, QImage::Format_RGB32);
    for (auto _ : state) {
        // A fresh painter each iteration ends at the scope's close, so each timed draw is finished
        // on the image.
        QPainter painter(&screen);
        view.Draw(painter);
    }
}
BENCHMARK(BM_DrawPreviewPage)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
