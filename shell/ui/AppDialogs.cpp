/*
 * Sets the About and Default Annotations commands to open modal dialogs; a deleted parent leaves
 * the QPointer null, so dialogs then open without a parent.
 */
#include "shell/ui/AppDialogs.h"

#include "shell/AppCommands.h"
#include "shell/ui/CAboutDlg.h"
#include "shell/ui/MCDlgCustomizeInfo.h"

#include <QPointer>

void InstallAppDialogs(MCAppCommands& commands, QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    commands.runAbout = [&commands, owner] {
        CAboutDlg about(commands.UrlOpener(), owner);
        about.exec();
    };
    commands.runDefaultAnnotations = [owner] {
        MCDlgCustomizeInfo dialog(owner);
        dialog.exec();
    };
}
