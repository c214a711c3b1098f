/*
 * Builds a progress window with two texts, two bars and Cancel, using the window's own flag. On
 * Cancel the first text returns to waiting, the second is cleared, both bars fill, and later texts
 * are refused.
 */
#include "document/ui/MCDlgWaitCancel2.h"

#include <QPushButton>

namespace
{
MCProgressDialog::Layout WaitCancel2Layout()
{
    MCProgressDialog::Layout l;
    l.templateId = 739;
    l.textIds = {1744, 1002};
    l.texts = {QString(), QString()};
    l.barIds = {1167, 1168};
    l.cancelButton = true;
    return l;
}
} // namespace

MCDlgWaitCancel2::MCDlgWaitCancel2(QWidget* parent) : MCProgressDialog(WaitCancel2Layout(), nullptr, parent) {}

void MCDlgWaitCancel2::OnCancel()
{
    Flag() = 1;
    CancelButton()->setEnabled(false);
    SetTextNow(0, PleaseWaitText());
    SetTextNow(1, QString());
    MoveBarsToEnd();
}
