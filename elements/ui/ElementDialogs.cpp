/*
 * Opens the element dialogs modally and hands their results back to the callers.
 * RunElementDrillDown lets ClassifyDrillDown pick a dialog for an element and then opens it.
 * ChooseElementFromHeader copies the chosen tag's value and numbers back only after OK.
 * InstallElementListDialog registers a callback through SetElementListShower that builds the list
 * dialog from a document's current file.
 */
#include "elements/ui/ElementDialogs.h"

#include "dicom/CDicomHeader.h"
#include "imaging/CDicomFile.h"
#include "elements/ElementStrings.h"
#include "elements/ui/MCDlgHexEditor.h"
#include "elements/ui/MCDlgListTags.h"
#include "elements/ui/MCDlgSQListTag.h"
#include "elements/ui/MCDlgTagNumberSmall.h"
#include "services/ElementListDialog.h"
#include "services/MessageBox.h"

using namespace element_strings;

DrillDownKind RunElementDrillDown(QWidget* parent, const CDicomHeader* dataSet, const QString& characterSet,
                                  const CDicomTag& element, DrillDownPlace place)
{
    // Without a data set, the element is classified as explicit VR.
    const bool explicitVR = dataSet == nullptr || dataSet->IsExplicitVR();
    const DrillDownKind kind = ClassifyDrillDown(element, explicitVR, place);
    switch (kind)
    {
    case DrillDownKind::SequenceItems:
    {
        MCDlgSQListTag dialog(dataSet, characterSet, parent);
        dialog.SetSequence(&element);
        // FillItemCombo counts the sequence's children, so it has to follow SetSequence.
        dialog.FillItemCombo();
        dialog.exec();
        break;
    }
    case DrillDownKind::EmptySequence:
        ShowMessage(kSequenceEmptyId, SequenceEmpty(), MessageButtons::Ok, MessageIcon::None);
        break;
    case DrillDownKind::HexBytes:
    {
        MCDlgHexEditor dialog(parent);
        dialog.SetElementName(element.GetName());
        dialog.SetTagData(element);
        dialog.exec();
        break;
    }
    case DrillDownKind::NumericValues:
    {
        MCDlgTagNumberSmall dialog(&element, parent);
        dialog.exec();
        break;
    }
    case DrillDownKind::None:
        break;
    }
    return kind;
}

int RunElementListDialog(QWidget* parent, const CDicomHeader* dataSet, const QString& path)
{
    MCDlgListTags dialog(parent);
    dialog.SetDataSet(dataSet);
    dialog.SetTitle(path);
    return dialog.exec();
}

bool ChooseElementFromHeader(QWidget* parent, const CDicomFile& documentFile, const QString& documentPath,
                             ChosenElement& chosen)
{
    MCDlgListTags dialog(parent, documentFile, documentPath);
    dialog.SetTitle(documentPath);
    dialog.SetChosenTag(chosen.group, chosen.element);
    // OK with no row selected, or with an empty value, leaves `chosen` untouched and returns
    // false.
    if (dialog.exec() != QDialog::Accepted || dialog.GetChosenValueText().isEmpty())
        return false;
    chosen.valueText = dialog.GetChosenValueText();
    chosen.group = dialog.GetChosenGroup();
    chosen.element = dialog.GetChosenElement();
    return true;
}

void InstallElementListDialog(std::function<const CDicomFile*(COrlinDICOMDoc*)> currentFileOf,
                              std::function<QWidget*()> mainWindow)
{
    SetElementListShower([currentFileOf = std::move(currentFileOf), mainWindow = std::move(mainWindow)](
                             COrlinDICOMDoc* document, const QString& fileName) {
        // The callbacks are captured by move. A null document, an empty currentFileOf or a
        // document with no current file opens nothing.
        const CDicomFile* file = document && currentFileOf ? currentFileOf(document) : nullptr;
        if (file == nullptr)
            return;
        // Without a main-window callback, the dialog has no parent.
        MCDlgListTags dialog(mainWindow ? mainWindow() : nullptr, *file, fileName);
        dialog.SetTitle(fileName);
        dialog.exec();
    });
}
