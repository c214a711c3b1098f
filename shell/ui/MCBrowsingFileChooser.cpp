/*
 * Builds and runs file dialogs for chooser requests. An open request from the open-file command
 * gets the previewing dialog, and every other file request gets the base dialog plus a Favorites
 * button. Choose runs the dialog modally and turns it into a result. For the previewing dialog it
 * also attaches the first header the preview could read.
 */
#include "shell/ui/MCBrowsingFileChooser.h"

#include "services/ui/MCFileDialogChooser.h"
#include "services/ui/MCFavoritesButton.h"
#include "shell/ui/MCFileDialog.h"

#include <QApplication>
#include <QDir>
#include <QPointer>

QFileDialog* MCBrowsingFileChooser::MakeDialog(const FileChooserRequest& request)
{
    const bool open = request.kind == FileChooserRequest::OpenFile || request.kind == FileChooserRequest::OpenFiles;
    // Only an open request with the open-file command id gets the previewing dialog; a save or
    // folder request with that id falls through to the base dialog.
    if (request.id == kOpenFileId && open)
    {
        auto* dialog = new MCFileDialog(request.filters.isEmpty() ? MCFileDialog::OpenFileFilters() : request.filters,
                                        request.folder.isEmpty() ? QDir::homePath() : request.folder,
                                        QApplication::activeWindow());
        dialog->setObjectName(QStringLiteral("chooser%1").arg(request.id));
        if (!request.caption.isEmpty())
            dialog->setWindowTitle(request.caption);
        if (request.kind == FileChooserRequest::OpenFile)
            dialog->setFileMode(QFileDialog::ExistingFile);
        // A negative or out-of-range filter index leaves the dialog's default filter.
        if (request.filterIndex >= 0 && request.filterIndex < dialog->nameFilters().size())
            dialog->selectNameFilter(dialog->nameFilters()[request.filterIndex]);
        return dialog;
    }
    QFileDialog* dialog = MCFileDialogChooser::MakeDialog(request);
    if (request.kind != FileChooserRequest::Folder)
        AddFavoritesButton(dialog);
    return dialog;
}

FileChooserResult MCBrowsingFileChooser::Choose(const FileChooserRequest& request)
{
    // The dialog's parent may go away while the dialog runs its loop, taking the dialog with it.
    const QPointer<QFileDialog> dialog(MakeDialog(request));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The dialog died with its parent, so the result is reported as cancelled and keeps the
    // request's filter index.
    if (!dialog)
        return FileChooserResult{false, {}, request.filterIndex};
    FileChooserResult result = MCFileDialogChooser::ResultOf(*dialog, request, accepted);
    if (const auto* preview = qobject_cast<const MCFileDialog*>(dialog.data()); preview && accepted) {
        for (const QString& path : result.paths) {
            // The first chosen path whose header the preview read supplies header and headerPath;
            // later paths are not tried.
            if ((result.header = preview->HeaderReadOf(path))) {
                result.headerPath = path;
                break;
            }
        }
    }
    // MakeDialog hands ownership to the caller, so the dialog is deleted here instead of waiting
    // for its parent.
    delete dialog.data();
    return result;
}
