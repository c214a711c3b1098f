/*
 * Collects the system's printer queue names and then the PDF entry, on construction and again on
 * each Enumerate; a queue with the PDF entry's name is dropped first, so that entry appears once
 * and last.
 */
#include "printing/ui/MCEnumPrinters.h"

#include "printing/PrintingStrings.h"

#include <QPrinterInfo>

MCEnumPrinters::MCEnumPrinters()
{
    Enumerate();
}

void MCEnumPrinters::Enumerate()
{
    m_names = QPrinterInfo::availablePrinterNames();
    m_names.removeAll(QString::fromLatin1(printstr::kPdfPrinterName));
    m_names.append(QString::fromLatin1(printstr::kPdfPrinterName));
}

QString MCEnumPrinters::GetPrinterName(int i) const
{
    return i >= 0 && i < m_names.size() ? m_names[i] : QStringLiteral("Error");
}
