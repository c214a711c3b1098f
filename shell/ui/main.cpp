// The viewer's entry point: the application, the real message boxes, choosers and progress
// windows, then start-up and the event loop.
#include "document/AbandonedWork.h"
#include "document/ui/ProgressWindows.h"
#include "platform/StartupTrace.h"
#include "services/ui/MCMessageBoxResponder.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCBrowsingFileChooser.h"
#include "shell/ui/MCApplication.h"
#include "shell/ui/StartupWarmup.h"

#include <QDir>

int main(int argc, char** argv)
{
    StartupMark("main");
    startup::StartFontConfiguration();
    MCApplication application(argc, argv);
    StartupMark("application");
    startup::StartImagePlugins();
    MCMessageBoxResponder messages;
    SetMessageResponder(&messages);
    MCBrowsingFileChooser chooser;
    SetFileChooser(&chooser);
    InstallProgressWindows();

    int result = 1;
    {
        COrlinDICOMApp app;
        QStringList arguments = application.arguments();
        arguments.removeFirst();
        if (app.InitInstance(arguments, QDir::currentPath()))
            result = application.exec();
        else
            result = app.ExitStatus();
    }
    startup::FinishAll();
    SetFileChooser(nullptr);
    SetMessageResponder(nullptr);
    // A frame a cancelled load left decoding is not waited for.
    AbandonedWork::EndProcessIfPending(result);
    return result;
}
