#pragma once
// The application with its real main window and the program's own progress windows, as main()
// installs them, started on an empty folder with settings in memory: messages are recorded, file
// choosers answered by `chooser`, modal dialogs by `modalRunner` (at once when unset). The hooks a
// load test sets are cleared when it ends, and `bound` fails a test whose held load never reaches
// the step it waits for.

#include "common/EventLoop.h"
#include "common/FakeFileChooser.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/WindowInput.h"
#include "document/MCImageSeries.h"
#include "document/ui/MCProgressDialog.h"
#include "document/ui/ProgressWindows.h"
#include "imaging/CDicomFile.h"
#include "platform/CSettingsStore.h"
#include "services/IProgress.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// The program's progress window shown now, if any.
inline MCProgressDialog* ShownProgress()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<MCProgressDialog*>(top); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

inline bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

class LoadingApp : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        InstallProgressWindows();
    }
    void TearDown() override
    {
        bound.stop();
        MCImageSeries::SetFramesStepHook({});
        CDicomFile::SetReadHook({});
        app.reset();
        Settle();
        SetProgressFactory({});
    }

    // A cine of `frames` grey frames `side` pixels square, written natively and made JPEG 2000 by
    // GDCM; empty when it could not be made.
    QString J2kCine(const QString& name, int frames, int side)
    {
        const QString native = folder.filePath(name + ".native");
        const QString path = folder.filePath(name + ".dcm");
        const bool made = multiframe::WriteFile(native, multiframe::NativeCine({frames, side, {}}))
                          && multiframe::Gdcmconv(QStringLiteral("--j2k"), native, path);
        QFile::remove(native);
        return made ? path : QString();
    }

    bool Start(const QStringList& arguments)
    {
        app = std::make_unique<COrlinDICOMApp>();
        app->SetModalRunner([this](QDialog& dialog) { return modalRunner ? modalRunner(dialog) : 0; });
        return app->InitInstance(arguments, empty.path(), store.get());
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    // Waits, within patience, for the main window to have the keys.
    bool MainWindowHasTheKeys() { return QTest::qWaitForWindowActive(Frame().windowHandle(), patience::kEventMs); }

    // Should the load never reach the step the test waits for, the test fails once patience is
    // out and the held frames go, so it ends rather than hangs.
    void FailAndLetGoIfNeverReached(multiframe::DecodeCounter& held,
                                    const char* what = "the load never reached the step the test waits for")
    {
        QObject::disconnect(&bound, nullptr, nullptr, nullptr);
        QObject::connect(&bound, &QTimer::timeout, [&held, what] {
            ADD_FAILURE() << what;
            held.Release();
        });
        bound.setSingleShot(true);
        bound.start(patience::kEventMs);
    }

    // Waits, within patience, until the browser itself has the keys, as when the user clicks in
    // it. Not QWindow::isActive(), which holds as soon as the window it is transient for (the main
    // window) has them, before the desktop gave them to the browser.
    static bool BrowserHasTheKeys(QDialog& browser)
    {
        return patience::Until([&browser] { return QApplication::activeWindow() == &browser; });
    }

    // From inside the browser's own loop: once it has the keys, the file set's first series
    // selected (then `beforeClick`) and Open Series clicked once it may be. False, the browser
    // rejected, when it never had the keys or the series is not there.
    static bool OpenFirstSeries(MCDlgOpenDicomdir& browser, const std::function<void()>& beforeClick = {})
    {
        if (!BrowserHasTheKeys(browser) || !browser.SelectItem({MCDicomDirItem::kSeries, 0, 0, 0, 0})) {
            browser.reject();
            return false;
        }
        if (beforeClick)
            beforeClick();
        auto* open = browser.findChild<QPushButton*>(QStringLiteral("ctl1478"));
        if (open != nullptr && patience::Until([open] { return open->isEnabled(); }))
            windowinput::Click(open);
        return true;
    }

    QTemporaryDir folder;
    QTemporaryDir empty;
    RecordingMessages messages;
    FakeFileChooser chooser;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
    std::function<int(QDialog&)> modalRunner;
    QTimer bound;
};
