#pragma once

#include "elements/DrillDown.h"

#include <QString>
#include <functional>

class CDicomFile;
class CDicomHeader;
class CDicomTag;
class COrlinDICOMDoc;
class QWidget;

// Entry points of the element dialogs for the windows that open them.

// What a double-click on an element opens: the items of a sequence (or "The sequence is
// empty."), the hex editor, the numeric values, or nothing. `dataSet` gives the explicit-VR flag
// and is handed to nested dialogs; `characterSet` decodes the texts of a sequence's items.
// Returns what was opened.
DrillDownKind RunElementDrillDown(QWidget* parent, const CDicomHeader* dataSet, const QString& characterSet,
                                  const CDicomTag& element, DrillDownPlace place);

// The element list of a data set that the caller holds (the DICOMDIR browser's and the open-file
// dialog's "View Header..."): modal, with `path` as caption and export folder. A null data set
// shows an empty list. Returns the dialog's result.
int RunElementListDialog(QWidget* parent, const CDicomHeader* dataSet, const QString& path);

// "From Header...": the element list of a copy of the document's file, with the given tag
// preselected (-1 for none). True when OK returned a non-empty value text.
struct ChosenElement
{
    QString valueText;
    int group = -1;
    int element = -1;
};
bool ChooseElementFromHeader(QWidget* parent, const CDicomFile& documentFile, const QString& documentPath,
                             ChosenElement& chosen);

// Makes the document's element-list command open the element list dialog. `currentFileOf`
// gives the file of a document's current frame (null when there is none); `mainWindow` the
// dialog's parent.
void InstallElementListDialog(std::function<const CDicomFile*(COrlinDICOMDoc*)> currentFileOf,
                              std::function<QWidget*()> mainWindow);
