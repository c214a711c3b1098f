/*
 * Builds a progress window with one text that starts at the waiting text, one bar, and neither
 * Cancel nor a close box.
 */
#include "document/ui/MCDlgWaitProgress.h"

namespace
{
MCProgressDialog::Layout WaitProgressLayout()
{
    MCProgressDialog::Layout l;
    l.templateId = 265;
    l.textIds = {1001};
    l.texts = {MCProgressDialog::PleaseWaitText()};
    l.barIds = {1167};
    return l;
}
} // namespace

MCDlgWaitProgress::MCDlgWaitProgress(QWidget* parent) : MCProgressDialog(WaitProgressLayout(), nullptr, parent) {}
