/*
 * A QApplication that names the organisation and program, and hands desktop file-open requests to
 * the application object's OpenFiles.
 */
#include "shell/ui/MCApplication.h"

#include "shell/ui/COrlinDICOMApp.h"

#include <QFileOpenEvent>

MCApplication::MCApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Orlinware"));
    setApplicationName(QStringLiteral("orlinview"));
}

bool MCApplication::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        // The event counts as handled even when no application object exists yet; the file is then
        // dropped.
        if (COrlinDICOMApp* app = COrlinDICOMApp::Instance())
            app->OpenFiles({static_cast<QFileOpenEvent*>(event)->file()});
        return true;
    }
    return QApplication::event(event);
}
