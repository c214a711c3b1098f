/*
 * Shows the printer names from an MCEnumPrinters list and keeps the selection in step with the
 * application printer. FillList selects the entry matching the current printer's name. A user
 * choice calls SelectPrinter, then either emits printerChanged or restores the previous entry.
 * m_selected holds the last entry that took.
 */
#include "printing/ui/MCComboPrinters.h"

#include "printing/PrintingStrings.h"
#include "printing/ui/MCAppPrinter.h"
#include "services/MessageBox.h"

#include <QSignalBlocker>

MCComboPrinters::MCComboPrinters(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("ctl1002"));
    FillList();
    connect(this, qOverload<int>(&QComboBox::activated), this, &MCComboPrinters::OnSelChange);
}

void MCComboPrinters::FillList()
{
    // Signals are blocked so that refilling cannot fire activated and reselect a printer. An
    // unlisted current name gives findText -1, and then nothing is selected.
    const QSignalBlocker blocker(this);
    clear();
    addItems(m_printers.GetPrinterNames());
    m_selected = findText(GetAppPrinter().GetPrinterName(), Qt::MatchExactly);
    setCurrentIndex(m_selected);
}

void MCComboPrinters::OnSelChange(int index)
{
    if (index < 0)
        return;
    const QString name = m_printers.GetPrinterName(index);
    if (!GetAppPrinter().SelectPrinter(name)) {
        const QSignalBlocker blocker(this);
        setCurrentIndex(m_selected);
        ShowMessage(0, QString::fromLatin1(printstr::kPrinterNotSelectedText).arg(name), MessageButtons::Ok,
                    MessageIcon::Error);
        return;
    }
    m_selected = index;
    if (parentWidget())
        parentWidget()->setFocus();
    emit printerChanged();
}
