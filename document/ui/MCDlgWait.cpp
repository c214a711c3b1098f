/*
 * A progress dialog whose layout carries only the please-wait text.
 */
#include "document/ui/MCDlgWait.h"

namespace
{
MCProgressDialog::Layout WaitLayout()
{
    MCProgressDialog::Layout l;
    l.templateId = 303;
    l.textIds = {1001};
    l.texts = {MCProgressDialog::PleaseWaitText()};
    return l;
}
} // namespace

MCDlgWait::MCDlgWait(QWidget* parent) : MCProgressDialog(WaitLayout(), nullptr, parent) {}
