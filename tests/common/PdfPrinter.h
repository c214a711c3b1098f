#pragma once
// Printing into PDF in widget tests: a fresh application printer installed for the test's life,
// and the page count of a printed file as pdfinfo reads it.
#include "common/Patience.h"
#include "printing/ui/MCAppPrinter.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

// Installs a fresh application printer ("PDF file" on A4 at 72 dpi when the system has no queue).
class ScopedAppPrinter
{
public:
    ScopedAppPrinter() : m_previous(SetAppPrinter(&printer))
    {
        printer.SetPdfPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(6, 6, 6, 6),
                                             QPageLayout::Millimeter));
        printer.SetPdfResolution(72);
    }
    ~ScopedAppPrinter() { SetAppPrinter(m_previous); }
    ScopedAppPrinter(const ScopedAppPrinter&) = delete;
    ScopedAppPrinter& operator=(const ScopedAppPrinter&) = delete;
    MCAppPrinter printer;

private:
    MCAppPrinter* m_previous;
};

// The number of pages pdfinfo finds in the file, -1 when it reads none.
inline int PdfPages(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {path});
    if (!process.waitForFinished(patience::kProcessMs))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(process.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
