/*
 * Implements the document's dialog interface with modal Qt dialogs over the stored parent. Each
 * Run call builds its dialog on the stack, runs it with exec, and copies the dialog's values back
 * into the caller's data only when it is accepted, so a cancel leaves the data as it was. The
 * DICOMDIR browser and the colour choice go through handlers the shell sets; with no handler set,
 * nothing is shown.
 */
#include "document/ui/DocumentDialogsUi.h"

#include "document/ui/MCDlgCineOptions.h"
#include "document/ui/MCDlgPSpacingSThickness.h"
#include "document/ui/MCDlgUSRegionDetails.h"
#include "document/ui/MCSaveDialog.h"

bool MCDocumentDialogsUi::RunCineOptions(MCCineOptionsData& data)
{
    MCDlgCineOptions dialog(data, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    data = dialog.Data();
    return true;
}

bool MCDocumentDialogsUi::RunPixelSpacing(MCPixelSpacingData& data)
{
    MCDlgPSpacingSThickness dialog(data, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    data = dialog.Data();
    return true;
}

void MCDocumentDialogsUi::RunRegionDetails(COrlinDICOMDoc& document)
{
    MCDlgUSRegionDetails dialog(document, m_parent);
    dialog.exec();
}

void MCDocumentDialogsUi::RunViewDicomDir(COrlinDICOMDoc& document)
{
    if (m_viewDicomDir)
        m_viewDicomDir(document);
}

FileChooserResult MCDocumentDialogsUi::RunSaveWithQuality(const FileChooserRequest& request, int& quality)
{
    MCSaveDialog dialog(request, m_parent);
    dialog.SetQuality(quality);
    FileChooserResult result;
    // An accepted dialog with an empty path counts as a cancel: the result keeps its default, not
    // accepted, and quality is left unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.GetPathName().isEmpty())
        return result;
    quality = dialog.GetQuality();
    result.accepted = true;
    result.paths = QStringList{dialog.GetPathName()};
    return result;
}

bool MCDocumentDialogsUi::RunColorDialog(QColor& color)
{
    // The chooser works on a COLORREF, so the colour is converted in, and converted back only when
    // the chooser returns true.
    COLORREF chosen = QColorToColorRef(color);
    if (!m_chooseColor || !m_chooseColor(m_parent, chosen))
        return false;
    color = ColorRefToQColor(chosen);
    return true;
}
