/*
 * Turns a FileChooserRequest into a non-native QFileDialog and the dialog's end state back into a
 * FileChooserResult. Choose builds the dialog with MakeDialog, runs it modally, reads it with
 * ResultOf and then deletes it. MakeDialog also attaches an MCFileDialogColumns helper, which the
 * dialog owns and which looks up the dialog's own child widgets.
 */
#include "services/ui/MCFileDialogChooser.h"

#include "services/ui/MCFileDialogColumns.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <QPointer>

QFileDialog* MCFileDialogChooser::MakeDialog(const FileChooserRequest& request)
{
    auto* dialog = new QFileDialog(QApplication::activeWindow(), request.caption);
    // The object name carries the request id, so request id 7 gives a dialog named "chooser7".
    dialog->setObjectName(QStringLiteral("chooser%1").arg(request.id));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    switch (request.kind)
    {
    case FileChooserRequest::OpenFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileChooserRequest::OpenFiles:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileChooserRequest::SaveFile:
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // Qt's option is the negation of the request's flag, so confirmOverwrite true leaves the
        // overwrite question on.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        break;
    case FileChooserRequest::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    }
    // An empty request folder opens the dialog on the home directory.
    dialog->setDirectory(request.folder.isEmpty() ? QDir::homePath() : request.folder);
    // Name filters are never set for a folder chooser, whatever the request holds.
    if (!request.filters.isEmpty() && request.kind != FileChooserRequest::Folder)
    {
        dialog->setOption(QFileDialog::HideNameFilterDetails, request.filterNamesOnly);
        dialog->setNameFilters(request.filters);
        // An index outside the list, such as -1, or 3 with three filters, selects nothing here and
        // leaves the dialog's own first filter.
        if (request.filterIndex >= 0 && request.filterIndex < request.filters.size())
            dialog->selectNameFilter(request.filters[request.filterIndex]);
    }
    if (!request.defaultSuffix.isEmpty())
        dialog->setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog->selectFile(request.fileName);
    if (!request.okCaption.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.okCaption);
    // Parented to the dialog, so it is destroyed with it and no pointer to it is kept.
    new MCFileDialogColumns(dialog);
    return dialog;
}

// The filter index falls back to the request's when the dialog's filter is not one of the
// request's strings. Paths are read only on accept, and an accept with no paths is reported as not
// accepted.
FileChooserResult MCFileDialogChooser::ResultOf(const QFileDialog& dialog, const FileChooserRequest& request, bool accepted)
{
    FileChooserResult result;
    result.accepted = accepted;
    result.filterIndex = request.filterIndex;
    if (!request.filters.isEmpty())
    {
        const qsizetype index = request.filters.indexOf(dialog.selectedNameFilter());
        if (index >= 0)
            result.filterIndex = static_cast<int>(index);
    }
    if (accepted)
        result.paths = dialog.selectedFiles();
    if (result.paths.isEmpty())
        result.accepted = false;
    return result;
}

FileChooserResult MCFileDialogChooser::Choose(const FileChooserRequest& request)
{
    // The dialog's parent may go away while the dialog runs its loop, taking the dialog with it.
    const QPointer<QFileDialog> dialog(MakeDialog(request));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The dialog went away with its parent, so nothing can be read: the result is not accepted and
    // keeps the request's filter index.
    if (!dialog)
        return FileChooserResult{false, {}, request.filterIndex};
    FileChooserResult result = ResultOf(*dialog, request, accepted);
    // Deleted only after ResultOf has read the selection and filter from it.
    delete dialog.data();
    return result;
}
