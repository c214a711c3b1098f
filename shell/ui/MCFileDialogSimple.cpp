#include "shell/ui/MCFileDialogSimple.h"

#include "services/FileChooser.h"
#include "services/ui/MCFavoritesButton.h"
#include "services/ui/MCFileDialogColumns.h"

MCFileDialogSimple::MCFileDialogSimple(QWidget* parent, const QString& caption, const QString& folder,
                                       const QString& filter)
    : QFileDialog(parent, caption, folder, filter)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    m_favorites = AddFavoritesButton(this);
    new MCFileDialogColumns(this);
}

QString MCFileDialogSimple::DicomdirFilter()
{
    // Discs mounted on Linux often show "dicomdir" or keep the version ";1". The name's trailing
    // blank is left out: the dialog folds blanks in a filter, and it would not show anyway.
    return FileFilter(QStringLiteral("DICOMDIR Files"),
                      QStringLiteral("[Dd][Ii][Cc][Oo][Mm][Dd][Ii][Rr] [Dd][Ii][Cc][Oo][Mm][Dd][Ii][Rr];1"));
}
