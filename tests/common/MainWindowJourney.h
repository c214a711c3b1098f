#pragma once
// The real application object and main window on a disc, driven the way a person drives them:
// mouse and keys go to the top-level window's QWindow, so that Qt routes them to the widget under
// the mouse, makes the context-menu events, moves the focus and grabs the mouse as the desktop
// does. Modal dialogs and message boxes are answered without blocking, and every popup menu that
// opens is recorded and closed (or one of its entries chosen).
//
// Discs: the sample disc of scripts/make-sample-disc (made once per build folder and shared by the
// test programs) and a disc that DCMTK's dcmmkdir writes in the test.
#include "common/EventLoop.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/RerunTest.h"
#include "common/XvfbServer.h"
#include "document/COrlinDICOMDoc.h"
#include "platform/CSettingsStore.h"
#include "shell/CommandIds.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QWindow>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Texts in the failure messages of the journeys read as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace journey
{
// The sample disc, made by scripts/make-sample-disc into the build folder the first time a test
// asks for it (into a fresh folder, then renamed, so that test programs running side by side
// never see half a disc). Empty when it cannot be made; the reason goes to `error`.
inline QString SampleDisc(QString* error = nullptr)
{
    const QString disc = QStringLiteral(ORLINVIEW_BINARY_DIR "/journey-sample-disc");
    if (QFileInfo(disc + QStringLiteral("/DICOMDIR")).isFile())
        return disc;
    const QString writer = QStringLiteral(ORLINVIEW_BINARY_DIR "/tool_MakeDicomdir");
    const QString fresh = disc + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128);
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLINVIEW_MAKE_DICOMDIR"), writer);
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("sh"), {QStringLiteral(ORLINVIEW_SOURCE_DIR "/scripts/make-sample-disc"), fresh});
    if (!script.waitForFinished(600000) || script.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(script.readAllStandardError());
        QDir(fresh).removeRecursively();
        return {};
    }
    // Another program may have finished first: its disc is as good as this one.
    if (!QDir().rename(fresh, disc))
        QDir(fresh).removeRecursively();
    return QFileInfo(disc + QStringLiteral("/DICOMDIR")).isFile() ? disc : QString();
}

// A disc written by DCMTK's dcmmkdir in `folder`: pydicom's CT_small and MR_small (made explicit
// VR little endian by dcmconv, which the general purpose profile asks for) as two patients.
inline bool MakeDcmmkdirDisc(const QString& folder, QString* error = nullptr)
{
    const QString data = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");
    if (!QDir().mkpath(folder + QStringLiteral("/IMAGES")))
        return false;
    auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool ok = process.waitForFinished(patience::kProcessMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (!ok && error)
            *error = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
        return ok;
    };
    return run(QStringLiteral("dcmconv"), {QStringLiteral("-q"), QStringLiteral("+te"), data + QStringLiteral("CT_small.dcm"),
                                           folder + QStringLiteral("/IMAGES/CT1")})
        && run(QStringLiteral("dcmconv"), {QStringLiteral("-q"), QStringLiteral("+te"), data + QStringLiteral("MR_small.dcm"),
                                           folder + QStringLiteral("/IMAGES/MR1")})
        && run(QStringLiteral("dcmmkdir"), {QStringLiteral("-q"), QStringLiteral("+r"), QStringLiteral("+I"), QStringLiteral("IMAGES")})
        && QFileInfo(folder + QStringLiteral("/DICOMDIR")).isFile();
}

// Whether this program draws on a real display server (drag and drop needs one: the offscreen
// platform ends every drag at once, dropping nothing).
inline bool OnDisplay()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// This test program run again on the tests `gtestFilter` picks, on a display of its own (an
// Xvfb of its own). Its output goes to `output`; true when it passed.
inline bool RerunOnXvfb(const QString& gtestFilter, QString& output)
{
    XvfbServer server;
    if (server.Display().isEmpty()) {
        output = server.Error();
        return false;
    }
    QProcessEnvironment env = server.Environment();
    // The X platform's D-Bus library keeps one buffer to the end: not ours to report.
    QTemporaryDir dir;
    QFile suppressions(dir.filePath(QStringLiteral("lsan.supp")));
    if (!dir.isValid() || !suppressions.open(QIODevice::WriteOnly) || suppressions.write("leak:libdbus-1.so\n") < 0)
        return false;
    suppressions.close();
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), (lsan.isEmpty() ? QString() : lsan + QStringLiteral(":"))
                                                   + QStringLiteral("suppressions=") + suppressions.fileName());
    return RerunThisProgram(gtestFilter, env, 600000, output);
}

// Counts the events of the given types that reach `watched` while it lives.
class EventCounter : public QObject
{
public:
    EventCounter(QObject* watched, std::initializer_list<QEvent::Type> types) : m_types(types)
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (m_types.contains(event->type()))
            ++count;
        return false;
    }
    int count = 0;

private:
    QList<QEvent::Type> m_types;
};

// Every popup menu that opens while it lives: its entries' texts (separators left out), in the
// order the menus opened. A menu is recorded when it is shown (an application event filter sees
// its show event, so a menu opened by a non-blocking popup() is never missed between two looks),
// then closed by a queued call, or, when `choose` names one of its enabled entries, that entry is
// chosen. `Open()` tells whether a popup is still up.
class PopupMenus : public QObject
{
public:
    PopupMenus() { QCoreApplication::instance()->installEventFilter(this); }
    ~PopupMenus() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (event->type() != QEvent::Show || menu == nullptr)
            return false;
        QStringList texts;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            texts << action->text();
            if (!choose.isEmpty() && action->text() == choose && action->isEnabled())
                chosen = action;
        }
        shown.push_back(texts);
        if (chosen)
            choose.clear();
        QMetaObject::invokeMethod(
            this,
            [menu = QPointer<QMenu>(menu), chosen = QPointer<QAction>(chosen)] {
                if (menu == nullptr || !menu->isVisible())
                    return;
                if (chosen) {
                    menu->setActiveAction(chosen);
                    QTest::keyClick(menu, Qt::Key_Return);
                } else {
                    menu->close();
                }
            },
            Qt::QueuedConnection);
        return false;
    }
    static bool Open() { return QApplication::activePopupWidget() != nullptr; }
    std::vector<QStringList> shown;
    QString choose;
};

// The application on a disc with its main window shown and active.
class MainWindowJourney : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The presets file and the other per-user files go to a folder of the test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
    }
    void TearDown() override
    {
        app.reset();
        Settle();
    }

    // Starts the application in `folder` (a disc): the browser comes up and `browse` answers it.
    bool Start(const QString& folder)
    {
        app = std::make_unique<COrlinDICOMApp>();
        app->SetLayoutFilePath(m_home.path() + QStringLiteral("/config02.xml"));
        app->SetModalRunner([this](QDialog& dialog) {
            if (auto* browser = qobject_cast<MCDlgOpenDicomdir*>(&dialog)) {
                ++browsers;
                if (browse)
                    browse(*browser);
                return 0;
            }
            dialogs << QString::fromLatin1(dialog.metaObject()->className());
            return onDialog ? onDialog(dialog) : 0;
        });
        if (!app->InitInstance({}, folder, store.get()))
            return false;
        Settle();
        Frame().show();
        Frame().activateWindow();
        return QTest::qWaitForWindowActive(&Frame(), patience::kEventMs);
    }
    // Starts on `folder` and opens the series at `item` from the browser that comes up, as its
    // "Open" button does. The new document, or null.
    COrlinDICOMDoc* StartAndOpen(const QString& folder, const MCDicomDirItem& item)
    {
        browse = [item](MCDlgOpenDicomdir& browser) {
            if (!browser.SelectItem(item))
                return;
            Settle();
            if (auto* open = browser.findChild<QPushButton*>(QStringLiteral("ctl1478")); open && open->isEnabled())
                open->click();
        };
        if (!Start(folder) || app->Documents().empty())
            return nullptr;
        // The image is on the screen once the view has a size and has painted.
        COrlinDICOMView* view = View();
        if (view == nullptr || !QTest::qWaitForWindowExposed(Frame().windowHandle(), patience::kEventMs))
            return nullptr;
        Settle();
        return app->Documents().back();
    }
    static MCDicomDirItem Series(int patient, int study, int series)
    {
        return MCDicomDirItem{MCDicomDirItem::kSeries, patient, study, series, 0};
    }

    CMainFrame& Frame() { return *app->GetMainFrame(); }
    QWindow* Window() { return Frame().windowHandle(); }
    COrlinDICOMView* View()
    {
        QMdiSubWindow* active = Frame().MdiArea()->activeSubWindow();
        auto* child = qobject_cast<CChildFrame*>(active);
        if (child == nullptr && active != nullptr)
            child = qobject_cast<CChildFrame*>(active->widget());
        return child ? child->GetView() : nullptr;
    }
    COrlinDICOMDoc* Document() { return View() ? View()->GetDocument() : nullptr; }

    // The action of a command, as the menus and command bars carry it.
    QAction* Action(int id) { return Frame().findChild<QAction*>(QStringLiteral("cmd%1").arg(id)); }
    // Clicks the command bar button of a command, through the window.
    bool ClickButton(int id)
    {
        for (QToolButton* button : Frame().findChildren<QToolButton*>()) {
            if (button->defaultAction() == nullptr || button->defaultAction()->objectName() != QStringLiteral("cmd%1").arg(id)
                || !button->isVisible() || !button->isEnabled())
                continue;
            Click(button, button->rect().center());
            Settle();
            return true;
        }
        return false;
    }

    // The menus from `menu` down to the submenu that holds `action`; empty when none does.
    static QList<QMenu*> MenuPath(QMenu* menu, QAction* action)
    {
        if (menu->actions().contains(action))
            return {menu};
        for (QAction* entry : menu->actions()) {
            if (entry->menu() == nullptr)
                continue;
            QList<QMenu*> rest = MenuPath(entry->menu(), action);
            if (!rest.isEmpty()) {
                rest.prepend(menu);
                return rest;
            }
        }
        return {};
    }
    // Chooses a command from the main menu by mouse: the menu's title in the menu bar, the
    // submenus on the way, then the entry in the menu that opens.
    void ChooseFromMenu(int id)
    {
        QAction* action = Action(id);
        ASSERT_NE(action, nullptr) << id;
        auto* bar = Frame().findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        for (QAction* title : bar->actions()) {
            QMenu* menu = title->menu();
            const QList<QMenu*> path = menu ? MenuPath(menu, action) : QList<QMenu*>();
            if (path.isEmpty())
                continue;
            Click(bar, bar->actionGeometry(title).center());
            ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, patience::kEventMs));
            for (qsizetype i = 1; i < path.size(); ++i) {
                QMenu* parent = path[i - 1];
                QMenu* sub = path[i];
                const QPoint entry = parent->actionGeometry(sub->menuAction()).center();
                QTest::mouseMove(parent->windowHandle(), entry);
                QTest::mouseClick(parent->windowHandle(), Qt::LeftButton, {}, entry);
                ASSERT_TRUE(QTest::qWaitFor([sub] { return sub->isVisible(); }, patience::kEventMs)) << id;
            }
            QMenu* holder = path.back();
            ASSERT_TRUE(action->isEnabled()) << id;
            const QPoint at = holder->actionGeometry(action).center();
            QTest::mouseMove(holder->windowHandle(), at);
            QTest::mouseClick(holder->windowHandle(), Qt::LeftButton, {}, at);
            ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, patience::kEventMs));
            Settle();
            return;
        }
        FAIL() << "no menu holds command " << id;
    }

    // Mouse and keys, at a point of a widget, through the top-level window of that widget.
    static QPoint InWindow(QWidget* widget, QPoint at) { return widget->mapTo(widget->window(), at); }
    static QWindow* WindowOf(QWidget* widget) { return widget->window()->windowHandle(); }
    void Press(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = {})
    {
        QTest::mousePress(WindowOf(w), button, keys, InWindow(w, at));
    }
    void Release(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = {})
    {
        QTest::mouseRelease(WindowOf(w), button, keys, InWindow(w, at));
    }
    void Move(QWidget* w, QPoint at) { QTest::mouseMove(WindowOf(w), InWindow(w, at)); }
    void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = {})
    {
        Move(w, at);
        Press(w, at, button, keys);
        Release(w, at, button, keys);
    }
    // Press, a few moves on the way, release.
    void Drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton, int steps = 4)
    {
        Move(w, from);
        Press(w, from, button);
        for (int i = 1; i <= steps; ++i)
            Move(w, from + (to - from) * i / steps);
        Release(w, to, button);
    }
    void Key(int key, Qt::KeyboardModifiers keys = {}) { QTest::keyClick(Window(), Qt::Key(key), keys); }

    // The view's widget point that shows image pixel `image` of the current frame.
    QPoint ViewPoint(QPoint image)
    {
        COrlinDICOMView* view = View();
        const QPoint client = view->Model().ImageToClient(view->CurrentTileIndex(), image);
        const double dpr = view->devicePixelRatioF();
        return QPoint(int(client.x() / dpr), int(client.y() / dpr))
            + QPoint(view->width() - int(view->ClientSize().width() / dpr), 0);
    }

    std::unique_ptr<COrlinDICOMApp> app;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    RecordingMessages messages;
    // Answers the browser when it comes up (null: closes it).
    std::function<void(MCDlgOpenDicomdir&)> browse;
    // Answers the other dialogs that run through the application (null: rejected).
    std::function<int(QDialog&)> onDialog;
    int browsers = 0;
    QStringList dialogs;

private:
    QTemporaryDir m_home;
};

// A journey on the sample disc, made before the test starts.
class SampleDiscJourney : public MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        QString error;
        disc = SampleDisc(&error);
        ASSERT_FALSE(disc.isEmpty()) << error.toStdString();
    }

    QString disc;
};
} // namespace journey
