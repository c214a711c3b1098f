// The keys of the main window, pressed on the focused widget of the real window: frame steps,
// zoom, rulers, grid, the grey palette, full screen, the pane cycle and exit; and the keys a
// focused editor in a pane uses itself stay with that editor.
#include <QStringList>

#include "common/EventLoop.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "imaging/MCImage.h"
#include "platform/CSettingsStore.h"
#include "processing/ProcessingCommands.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCDlgNavigation.h"
#include "view/ui/MCFolderFrame.h"
#include "view/ui/ViewFixtures.h"

#include <gtest/gtest.h>

#include <QSlider>
#include <QSpinBox>
#include <QApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <set>

namespace
{
// Counts the events of one type that reach a watched object while it lives.
class EventFilterCounter : public QObject
{
public:
    EventFilterCounter(QObject* watched, QEvent::Type type, int& count) : m_type(type), m_count(count)
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        m_count += event->type() == m_type;
        return false;
    }

private:
    QEvent::Type m_type;
    int& m_count;
};

// The application with its main window and a ten-frame series open, the image view focused.
class Keys : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        app = std::make_unique<COrlinDICOMApp>();
        app->SetModalRunner([](QDialog&) { return 0; });
        ASSERT_TRUE(app->InitInstance({}, folder.path(), store.get()));
        Frame().Execute(cmd::kPaneLevelWindow);
        Settle();
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame(), patience::kEventMs));
        // Ten frames of one series, each file its own frame.
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(viewfix::WriteGreySeries(files.path(), QList<QSize>(10, QSize(80, 60))));
        doc = app->OpenDocumentFile(files.path());
        ASSERT_NE(doc, nullptr) << messages.Texts().join(QLatin1Char('|')).toStdString();
        Settle();
        ASSERT_EQ(doc->GetSeries().GetFrameCount(), 10u);
        child = qobject_cast<CChildFrame*>(Frame().MdiArea()->activeSubWindow());
        ASSERT_NE(child, nullptr);
        view = child->GetView();
        view->setFocus();
        Settle();
        ASSERT_EQ(QApplication::focusWidget(), view);
    }
    void TearDown() override
    {
        app.reset();
        Settle();
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    int FrameIndex() const { return int(doc->GetSeries().GetCurrentFrame()); }
    // Presses the keys on whatever has the focus, as the keyboard does.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
        Settle();
    }
    int PaletteIndex() const
    {
        const MCImage* image = doc->GetSeries().GetCurrentFrameState()->GetLayer()->GetImage();
        return image ? image->GetPaletteIndex() : -1;
    }
    QSpinBox* CentreEdit()
    {
        QWidget* pane = Frame().PaneWindow(cmd::kPaneLevelWindow);
        return pane ? pane->findChild<QSpinBox*>(QStringLiteral("ctl1020")) : nullptr;
    }

    QTemporaryDir folder;
    QTemporaryDir files;
    RecordingMessages messages;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
    COrlinDICOMDoc* doc = nullptr;
    CChildFrame* child = nullptr;
    COrlinDICOMView* view = nullptr;
};

TEST_F(Keys, TheAcceleratorTableReachesItsCommandsFromTheImageView)
{
    // The zoom that fits the window, as the view computes it when asked by command.
    Frame().Execute(cmd::kFitOnScreen);
    const double fit = view->GetCurrentZoom();
    ASSERT_NE(fit, 1.0);
    const int grey = PaletteIndex();

    struct Step
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<void(Keys&)> before;
        std::function<void(Keys&)> check;
    };
    const auto none = [](Keys&) {};
    const Step script[] = {
        {"End", Qt::Key_End, Qt::NoModifier, none, [](Keys& t) { EXPECT_EQ(t.FrameIndex(), 9); }},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, none, [](Keys& t) { EXPECT_EQ(t.FrameIndex(), 8); }},
        {"Home", Qt::Key_Home, Qt::NoModifier, none, [](Keys& t) { EXPECT_EQ(t.FrameIndex(), 0); }},
        {"Page Up at the first frame", Qt::Key_PageUp, Qt::NoModifier, none,
         [](Keys& t) { EXPECT_EQ(t.FrameIndex(), 0); }},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, none, [](Keys& t) { EXPECT_EQ(t.FrameIndex(), 1); }},
        {"F10", Qt::Key_F10, Qt::NoModifier, none, [](Keys& t) { EXPECT_DOUBLE_EQ(t.view->GetCurrentZoom(), 1.0); }},
        {"F9", Qt::Key_F9, Qt::NoModifier, none,
         [fit](Keys& t) { EXPECT_DOUBLE_EQ(t.view->GetCurrentZoom(), fit); }},
        {"Ctrl+R hides the rulers", Qt::Key_R, Qt::ControlModifier, none,
         [](Keys& t) {
             EXPECT_FALSE(t.child->GetRulerFrame()->HorizontalRuler());
             EXPECT_FALSE(t.child->GetRulerFrame()->VerticalRuler());
         }},
        {"Ctrl+R shows them", Qt::Key_R, Qt::ControlModifier, none,
         [](Keys& t) {
             EXPECT_TRUE(t.child->GetRulerFrame()->HorizontalRuler());
             EXPECT_TRUE(t.child->GetRulerFrame()->VerticalRuler());
         }},
        {"Ctrl+Alt+G switches the grid on", Qt::Key_G, Qt::ControlModifier | Qt::AltModifier, none,
         [](Keys& t) {
             EXPECT_TRUE(t.child->GetShowGrid());
             EXPECT_TRUE(t.view->GetShowGrid());
         }},
        {"Ctrl+Alt+G switches it off", Qt::Key_G, Qt::ControlModifier | Qt::AltModifier, none,
         [](Keys& t) { EXPECT_FALSE(t.view->GetShowGrid()); }},
        {"Ctrl+G after Hotiron", Qt::Key_G, Qt::ControlModifier,
         [grey](Keys& t) {
             ASSERT_TRUE(t.Frame().Execute(ProcCmd::kPaletteHotiron));
             ASSERT_NE(t.PaletteIndex(), grey);
             t.view->setFocus();
         },
         [grey](Keys& t) { EXPECT_EQ(t.PaletteIndex(), grey); }},
        // Full screen keeps every key.
        {"F4", Qt::Key_F4, Qt::NoModifier, none, [](Keys& t) { EXPECT_TRUE(t.Frame().IsFullScreen()); }},
        {"End in full screen", Qt::Key_End, Qt::NoModifier, [](Keys& t) { t.view->setFocus(); },
         [](Keys& t) { EXPECT_EQ(t.FrameIndex(), 9); }},
        {"Page Up in full screen", Qt::Key_PageUp, Qt::NoModifier, none, [](Keys& t) { EXPECT_EQ(t.FrameIndex(), 8); }},
        {"F10 in full screen", Qt::Key_F10, Qt::NoModifier, none,
         [](Keys& t) { EXPECT_DOUBLE_EQ(t.view->GetCurrentZoom(), 1.0); }},
        {"F4 back", Qt::Key_F4, Qt::NoModifier, none, [](Keys& t) { EXPECT_FALSE(t.Frame().IsFullScreen()); }},
        {"Home after full screen", Qt::Key_Home, Qt::NoModifier, [](Keys& t) { t.view->setFocus(); },
         [](Keys& t) { EXPECT_EQ(t.FrameIndex(), 0); }},
    };
    for (const Step& step : script) {
        SCOPED_TRACE(step.name);
        step.before(*this);
        if (HasFatalFailure())
            return;
        Press(step.key, step.modifiers);
        step.check(*this);
    }
}

TEST_F(Keys, TheKeysAlsoActWhileTheMainWindowItselfHasTheFocus)
{
    // A tool change gives the focus to the main window.
    Frame().Execute(cmd::kToolPan);
    Settle();
    ASSERT_FALSE(view->hasFocus());
    Press(Qt::Key_End);
    EXPECT_EQ(FrameIndex(), 9);
    Press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(child->GetRulerFrame()->HorizontalRuler());
}

TEST_F(Keys, EditorsInPanesKeepTheirOwnKeys)
{
    Press(Qt::Key_PageDown);
    Press(Qt::Key_PageDown);
    Press(Qt::Key_PageDown);
    ASSERT_EQ(FrameIndex(), 3);

    // The centre field of the level/window pane: Home and End move its text cursor, Page Up and
    // Page Down step its value.
    QSpinBox* centre = CentreEdit();
    ASSERT_NE(centre, nullptr);
    auto* text = centre->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    centre->setFocus();
    Settle();
    ASSERT_GE(text->text().size(), 2);
    text->setCursorPosition(1);
    Press(Qt::Key_End);
    EXPECT_EQ(text->cursorPosition(), text->text().size());
    EXPECT_EQ(FrameIndex(), 3);
    Press(Qt::Key_Home);
    EXPECT_EQ(text->cursorPosition(), 0);
    EXPECT_EQ(FrameIndex(), 3);
    const int value = centre->value();
    Press(Qt::Key_PageDown);
    EXPECT_EQ(centre->value(), value - 10 * centre->singleStep());
    EXPECT_EQ(FrameIndex(), 3);

    // The document list: End makes its last row current.
    Frame().Execute(cmd::kPaneDocumentList);
    Settle();
    auto* list = qobject_cast<QTreeWidget*>(Frame().PaneWindow(cmd::kPaneDocumentList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    list->setCurrentItem(nullptr);
    list->setFocus();
    Settle();
    Press(Qt::Key_End);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    EXPECT_EQ(FrameIndex(), 3);

    // Keys with Ctrl and the function keys stay commands in an editor too.
    centre->setFocus();
    Settle();
    Press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(child->GetRulerFrame()->HorizontalRuler());
    Press(Qt::Key_F10);
    EXPECT_DOUBLE_EQ(view->GetCurrentZoom(), 1.0);

    // A floating pane is a window of its own: its field keeps Page Down there too.
    QDockWidget* dock = Frame().Pane(cmd::kPaneLevelWindow);
    dock->setFloating(true);
    dock->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dock, patience::kEventMs));
    centre->setFocus();
    Settle();
    ASSERT_EQ(QApplication::focusWidget(), centre);
    const int floatingValue = centre->value();
    Press(Qt::Key_PageDown);
    EXPECT_EQ(centre->value(), floatingValue - 10 * centre->singleStep());
    EXPECT_EQ(FrameIndex(), 3);
}

// The frame commands' states as the menus and bars show them, after each kind of step: a key runs
// its command, a wheel notch steps the document without one.
TEST_F(Keys, FrameCommandStatesFollowEveryStep)
{
    const auto wheel = [](Keys& t, int delta) {
        const QPointF centre = QRectF(t.view->rect()).center();
        QWheelEvent notch(centre, t.view->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(t.view, &notch);
        Settle();
    };
    struct Step
    {
        const char* name;
        std::function<void(Keys&)> step;
        int frame;
        bool backwards; // first and previous frame
        bool forwards;  // next and last frame
    };
    const Step script[] = {
        {"End", [](Keys& t) { t.Press(Qt::Key_End); }, 9, true, false},
        {"Page Up", [](Keys& t) { t.Press(Qt::Key_PageUp); }, 8, true, true},
        {"Page Down to the last frame", [](Keys& t) { t.Press(Qt::Key_PageDown); }, 9, true, false},
        {"Page Down at the last frame", [](Keys& t) { t.Press(Qt::Key_PageDown); }, 9, true, false},
        {"Home", [](Keys& t) { t.Press(Qt::Key_Home); }, 0, false, true},
        {"wheel towards the user", [wheel](Keys& t) { wheel(t, -120); }, 1, true, true},
        {"wheel away from the user", [wheel](Keys& t) { wheel(t, 120); }, 0, false, true},
        {"End by the menu command", [](Keys& t) { t.Frame().Execute(cmd::kLastFrame); }, 9, true, false},
    };
    for (const Step& s : script) {
        SCOPED_TRACE(s.name);
        s.step(*this);
        EXPECT_EQ(FrameIndex(), s.frame);
        EXPECT_EQ(Frame().Action(cmd::kFirstFrame)->isEnabled(), s.backwards);
        EXPECT_EQ(Frame().Action(cmd::kPreviousFrame)->isEnabled(), s.backwards);
        EXPECT_EQ(Frame().Action(cmd::kNextFrame)->isEnabled(), s.forwards);
        EXPECT_EQ(Frame().Action(cmd::kLastFrame)->isEnabled(), s.forwards);
    }

    // A key pressed before the event loop has run since a step made by the wheel still finds its
    // command: at the last frame Page Down is off, one notch back turns it on.
    const QPointF centre = QRectF(view->rect()).center();
    QWheelEvent back(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &back);
    ASSERT_EQ(FrameIndex(), 8);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(FrameIndex(), 9);
    EXPECT_FALSE(Frame().Action(cmd::kNextFrame)->isEnabled());
}

// A step to a frame of the same window leaves the level/window fields as they are (they are not
// even repainted); a value being typed there is put back to the frame's, as any step does.
TEST_F(Keys, LevelWindowFieldsAfterAStep)
{
    QSpinBox* centre = CentreEdit();
    ASSERT_NE(centre, nullptr);
    auto* text = centre->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    const int value = centre->value();
    ASSERT_EQ(text->text(), QString::number(value));

    int paints = 0;
    EventFilterCounter counter(centre, QEvent::Paint, paints);
    Press(Qt::Key_PageDown);
    ASSERT_EQ(FrameIndex(), 1);
    EXPECT_EQ(centre->value(), value);
    EXPECT_EQ(paints, 0);

    text->setText(QStringLiteral("12"));
    Frame().Execute(cmd::kNextFrame);
    Settle();
    ASSERT_EQ(FrameIndex(), 2);
    EXPECT_EQ(centre->value(), value);
    EXPECT_EQ(text->text(), QString::number(value));
}

// What a step changes in the panes is repainted by the panes themselves: the docks under the
// level/window fields and the navigation miniature, and the child window under the info bar's
// slider, are not painted again. (The main window is, on some platforms, under the frame number
// of its toolbar, which every step changes.)
TEST_F(Keys, AStepRepaintsNoDockOrChildWindowUnderThePanes)
{
    Frame().Execute(cmd::kPaneNavigation);
    Settle();
    QDockWidget* levelWindow = Frame().Pane(cmd::kPaneLevelWindow);
    QDockWidget* navigation = Frame().Pane(cmd::kPaneNavigation);
    ASSERT_NE(levelWindow, nullptr);
    ASSERT_NE(navigation, nullptr);
    ASSERT_TRUE(levelWindow->isVisible());
    ASSERT_TRUE(navigation->isVisible());
    QSpinBox* centre = CentreEdit();
    ASSERT_NE(centre, nullptr);
    auto* slider = child->findChild<QSlider*>(QStringLiteral("ctl1261"));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    QWidget* miniature = navigation->widget()->findChild<MCBtnNavigator*>();
    ASSERT_NE(miniature, nullptr);
    // Frames 1 and 2 with windows of their own. The first step settles the panes just shown and
    // what a changed window changes once (the undo commands' buttons).
    const int value = centre->value();
    doc->GetSeries().GetFrameState(1)->ApplyWindowLevel(value + 11, 140);
    doc->GetSeries().GetFrameState(2)->ApplyWindowLevel(value + 17, 120);
    Press(Qt::Key_PageDown);
    ASSERT_EQ(FrameIndex(), 1);

    int under = 0, fields = 0, miniatures = 0, sliders = 0;
    std::vector<std::unique_ptr<EventFilterCounter>> counters;
    for (QWidget* w : std::initializer_list<QWidget*>{levelWindow, navigation, navigation->widget(), child})
        counters.push_back(std::make_unique<EventFilterCounter>(w, QEvent::Paint, under));
    counters.push_back(std::make_unique<EventFilterCounter>(centre, QEvent::Paint, fields));
    counters.push_back(std::make_unique<EventFilterCounter>(miniature, QEvent::Paint, miniatures));
    counters.push_back(std::make_unique<EventFilterCounter>(slider, QEvent::Paint, sliders));
    // A step to a frame whose window differs: the fields, the miniature and the slider change.
    Press(Qt::Key_PageDown);
    ASSERT_EQ(FrameIndex(), 2);
    EXPECT_EQ(centre->value(), value + 17);
    EXPECT_GT(fields, 0);
    EXPECT_GT(miniatures, 0);
    EXPECT_GT(sliders, 0);
    EXPECT_EQ(under, 0);
}

TEST_F(Keys, F6AndShiftF6CycleTheFocusThroughTheChildWindowAndThePanes)
{
    // Forward from the view: each stop is a different shown pane, until the view comes back.
    std::vector<QDockWidget*> forward;
    for (int i = 0; i < 12; ++i) {
        Press(Qt::Key_F6);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (focus == view)
            break;
        QDockWidget* dock = nullptr;
        for (QWidget* w = focus; w && !dock; w = w->parentWidget())
            dock = qobject_cast<QDockWidget*>(w);
        ASSERT_NE(dock, nullptr) << focus->objectName().toStdString();
        EXPECT_TRUE(dock->isVisible());
        forward.push_back(dock);
    }
    ASSERT_EQ(QApplication::focusWidget(), view);
    // The level/window pane is shown, so the cycle passes it; every stop is a pane of its own.
    ASSERT_GE(forward.size(), 1u);
    EXPECT_EQ(std::set<QDockWidget*>(forward.begin(), forward.end()).size(), forward.size());
    EXPECT_NE(std::find(forward.begin(), forward.end(), Frame().Pane(cmd::kPaneLevelWindow)), forward.end());

    // Backward: the same stops in the other order.
    for (auto it = forward.rbegin(); it != forward.rend(); ++it) {
        Press(Qt::Key_F6, Qt::ShiftModifier);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE((*it)->isAncestorOf(focus)) << (*it)->objectName().toStdString();
    }
    Press(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), view);

    // From a spin box of a pane, F6 still moves on.
    QSpinBox* centre = CentreEdit();
    ASSERT_NE(centre, nullptr);
    centre->setFocus();
    Settle();
    Press(Qt::Key_F6);
    EXPECT_FALSE(Frame().Pane(cmd::kPaneLevelWindow)->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(Keys, CtrlQClosesTheMainWindowAndItsDocuments)
{
    ASSERT_TRUE(Frame().isVisible());
    Press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(Frame().isVisible());
    EXPECT_TRUE(app->Documents().empty());
}
} // namespace
