/*
 * Builds a progress window with two texts, two bars and Cancel, titled for either a folder or a
 * DICOMDIR. It keeps the base Cancel, which only sets the window's own flag and leaves the texts
 * and bars as they are.
 */
#include "document/ui/MCDlgWaitForDICOMDIR.h"

#include <QCoreApplication>

namespace
{
MCProgressDialog::Layout WaitForDicomDirLayout(bool folder)
{
    MCProgressDialog::Layout l;
    l.templateId = 631;
    l.caption = folder ? QCoreApplication::translate("MCProgressDialog", "Open folder contents")
                       : QCoreApplication::translate("MCProgressDialog", "Open DICOMDIR contents");
    l.textIds = {1580, 1442};
    l.texts = {QString(), QString()};
    l.barIds = {1633, 1168};
    l.cancelButton = true;
    return l;
}
} // namespace

MCDlgWaitForDICOMDIR::MCDlgWaitForDICOMDIR(QWidget* parent, bool folder)
    : MCProgressDialog(WaitForDicomDirLayout(folder), nullptr, parent)
{
}
