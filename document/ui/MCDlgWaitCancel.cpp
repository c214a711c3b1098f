/*
 * Builds a progress window with one text, one bar and Cancel. On Cancel it sets the flag, disables
 * the button, restores the waiting text and fills the bar; the set flag then blocks any further
 * status text.
 */
#include "document/ui/MCDlgWaitCancel.h"

#include <QPushButton>

namespace
{
MCProgressDialog::Layout WaitCancelLayout()
{
    MCProgressDialog::Layout l;
    l.templateId = 305;
    l.textIds = {1001};
    l.texts = {MCProgressDialog::PleaseWaitText()};
    l.barIds = {1167};
    l.cancelButton = true;
    return l;
}
} // namespace

MCDlgWaitCancel::MCDlgWaitCancel(std::int32_t* cancelFlag, QWidget* parent)
    : MCProgressDialog(WaitCancelLayout(), cancelFlag, parent)
{
}

void MCDlgWaitCancel::SetStatusText(const QString& text)
{
    SetText(0, text);
}

void MCDlgWaitCancel::OnCancel()
{
    Flag() = 1;
    CancelButton()->setEnabled(false);
    // SetTextNow is needed because the flag set above already makes TextsLocked true, so SetText
    // would be ignored.
    SetTextNow(0, PleaseWaitText());
    MoveBarsToEnd();
}
