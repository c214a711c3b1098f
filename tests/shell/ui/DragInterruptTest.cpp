// The Annotations pane's face, size, bold and colour reach the next distance, angle and arrow
// drawn on the view. Then a drag on the real view of the real main window interrupted by the panes and the keyboard: a
// restyle from the Annotations pane, Ctrl+Z and Ctrl+Y, the annotation pane's Undo and Redo, the
// level/window pane's Undo and Redo, a value typed into the level/window pane and a preset chosen
// from the pane, from the command bar or by its command. Each interruption ends the drag first:
// the mouse is free, no history step holds any of the drag's changes, a level/window drag leaves
// its starting window, and the moves and the release after it change nothing. A tool change
// selects the first object of the tool's kind; ending a drag keeps the user's selection.
#include <QStringList>

#include "common/EventLoop.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "document/MCOverlayObject.h"
#include "platform/CSettingsStore.h"
#include "processing/ProcessingCommands.h"
#include "services/ColorRef.h"
#include "services/MCAppState.h"
#include "services/MCWindowPresets.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCAnnotationsPane.h"
#include "shell/ui/MCColorButton.h"
#include "shell/ui/MCColorDialog.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCViewMouseTools.h"
#include "view/ui/ViewFixtures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QMdiArea>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <tuple>
#include <vector>

namespace
{
// Every step of a frame's annotation history: each object's id and geometry.
using Geometry = std::vector<std::vector<std::tuple<std::int32_t, QPoint, std::vector<QPoint>>>>;
Geometry History(const MCOverlayList& list)
{
    Geometry steps;
    for (std::int32_t i = 0; i < list.GetStepCount(); ++i) {
        steps.emplace_back();
        for (const MCOverlayObject& o : list.GetStep(i)->objects)
            steps.back().emplace_back(o.id, o.origin, o.points);
    }
    return steps;
}

// What a drag could leave behind.
struct State
{
    Geometry annotations;
    std::int32_t annotationPosition = 0;
    MCWindowLevelState window;
    std::vector<MCWindowLevelState> windowHistory;
    std::int32_t windowPosition = 0;
    std::int32_t centre = 0, width = 0;
    MCViewRect visible;
};

enum class Drag
{
    Move,
    End,
    AnglePoint,
    Distance,
    Angle,
    Arrow,
    LevelWindow,
    Pan,
};

void PrintTo(Drag drag, std::ostream* out);

// The application with its main window, the Annotations and level/window panes shown, and one
// document open in a child window.
class MainWindow : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(viewfix::WriteGreySeries(files.path(), {QSize(80, 60)}));
        app = std::make_unique<COrlinDICOMApp>();
        app->SetModalRunner([](QDialog&) { return 0; });
        ASSERT_TRUE(app->InitInstance({}, folder.path(), store.get()));
        Frame().Execute(cmd::kPaneAnnotations);
        Frame().Execute(cmd::kPaneLevelWindow);
        Settle();
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame(), patience::kEventMs));
    }
    void TearDown() override
    {
        app.reset();
        Settle();
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }

    // A fresh document with a distance, an angle and an arrow, and room to undo and to redo in
    // its annotation, image and level/window histories.
    void OpenFresh()
    {
        Frame().Execute(cmd::kCloseAll);
        Settle();
        doc = app->OpenDocumentFile(files.path() + QStringLiteral("/f00.dcm"));
        Settle();
        ASSERT_NE(doc, nullptr);
        auto* child = qobject_cast<CChildFrame*>(Frame().findChild<QMdiArea*>()->activeSubWindow());
        ASSERT_NE(child, nullptr);
        view = child->GetView();
        view->setFocus();
        GetAppState().toolMode = kToolDistance;
        Click({10, 10});
        Click({50, 40});
        GetAppState().toolMode = kToolAngle;
        Click({60, 45});
        Click({75, 45});
        Click({60, 30});
        GetAppState().toolMode = kToolArrow;
        Click({70, 5});
        Click({75, 20});
        Click({5, 50});
        Click({20, 55});
        ASSERT_EQ(List().GetCount(), 4);
        ASSERT_TRUE(doc->OnCommand(COrlinDICOMDoc::kCmdAnnotationUndo));
        for (int id : {int(ProcCmd::kInvert), int(ProcCmd::kInvert), int(cmd::kUndo)})
            ASSERT_TRUE(Frame().Execute(id)) << id;
        const int c = doc->GetWindowCenter(), w = doc->GetWindowWidth();
        doc->SetWindowLevel(c + 20, w + 10, false);
        doc->SetWindowLevel(c + 40, w + 20, false);
        doc->OnWindowLevelUndo();
        Settle();
        MCFrameState* frame = doc->GetSeries().GetCurrentFrameState();
        ASSERT_TRUE(frame->CanUndoImage() && frame->CanRedoImage());
        ASSERT_TRUE(List().CanUndo() && List().CanRedo());
        ASSERT_TRUE(doc->CanUndoWindowLevel() && doc->CanRedoWindowLevel());
    }
    MCOverlayList& List() { return doc->GetSeries().GetCurrentFrameState()->GetOverlayList(); }
    QPoint At(QPoint image) const
    {
        const QPoint client = view->Model().ImageToClient(view->CurrentTileIndex(), image);
        return client + QPoint(view->width() - view->ClientSize().width(), 0);
    }
    void Send(QEvent::Type type, QPoint widget, Qt::MouseButtons buttons)
    {
        const QPointF at(widget);
        QMouseEvent event(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    // A click of the click tools: press and release at one place.
    void Click(QPoint image)
    {
        Send(QEvent::MouseButtonPress, At(image), Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, At(image), Qt::NoButton);
    }
    State Now()
    {
        MCFrameState* frame = doc->GetSeries().GetCurrentFrameState();
        return {History(List()), List().GetPosition(), frame->GetWindowLevel(), frame->GetWindowLevelHistory(),
                frame->GetWindowLevelPosition(), doc->GetWindowCenter(), doc->GetWindowWidth(),
                view->Model().Tile(view->CurrentTileIndex())->visible};
    }

    // Puts the drag in progress: a press and a move, or the clicks of a click tool and a move.
    // Returns the widget point the mouse is at.
    QPoint Start(Drag drag)
    {
        const QPoint centre(view->width() / 2, view->height() / 2);
        auto press = [&](QPoint from, QPoint to) {
            Send(QEvent::MouseButtonPress, from, Qt::LeftButton);
            Send(QEvent::MouseMove, to, Qt::LeftButton);
            return to;
        };
        auto clicks = [&](std::int32_t tool, std::vector<QPoint> points, QPoint to) {
            GetAppState().toolMode = tool;
            for (QPoint p : points)
                Click(p);
            Send(QEvent::MouseMove, At(to), Qt::NoButton);
            return At(to);
        };
        switch (drag) {
        case Drag::Move:
            GetAppState().toolMode = MCViewMouseTools::kToolMoveAnnotation;
            return press(At({30, 25}), At({36, 29}));
        case Drag::End:
            GetAppState().toolMode = MCViewMouseTools::kToolMoveAnnotation;
            return press(At({50, 40}), At({44, 52}));
        case Drag::AnglePoint:
            GetAppState().toolMode = MCViewMouseTools::kToolMoveAnnotation;
            return press(At({60, 30}), At({45, 30}));
        case Drag::Distance:
            return clicks(kToolDistance, {{20, 50}}, {40, 55});
        case Drag::Angle:
            return clicks(kToolAngle, {{30, 40}, {50, 40}}, {30, 20});
        case Drag::Arrow:
            return clicks(kToolArrow, {{10, 30}}, {30, 35});
        case Drag::LevelWindow:
            GetAppState().toolMode = MCViewMouseTools::kToolLevelWindow;
            return press(centre, centre + QPoint(30, 20));
        case Drag::Pan:
            // Far larger than the window, so that the image can pan both ways.
            view->SetZoom(true, 4.0 * std::max(view->width() / 80.0, view->height() / 60.0));
            GetAppState().toolMode = kToolPan;
            return press(centre, centre + QPoint(-40, -24));
        }
        return centre;
    }
    // The drag is really under way before the interruption.
    void ExpectUnderWay(Drag drag, const State& before)
    {
        const State now = Now();
        switch (drag) {
        case Drag::Move:
        case Drag::End:
        case Drag::AnglePoint:
            EXPECT_NE(now.annotations[std::size_t(now.annotationPosition)],
                      before.annotations[std::size_t(before.annotationPosition)]);
            EXPECT_EQ(QWidget::mouseGrabber(), view);
            break;
        case Drag::Distance:
        case Drag::Angle:
        case Drag::Arrow:
            EXPECT_NE(view->OwnTools().ObjectInProgress(), nullptr);
            break;
        case Drag::LevelWindow:
            EXPECT_TRUE(view->OwnTools().IsLevelWindowDragging());
            EXPECT_NE(now.window, before.window);
            break;
        case Drag::Pan:
            EXPECT_NE(now.visible, before.visible);
            EXPECT_EQ(QWidget::mouseGrabber(), view);
            break;
        }
    }

    QTemporaryDir folder;
    QTemporaryDir files;
    RecordingMessages messages;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
    COrlinDICOMDoc* doc = nullptr;
    COrlinDICOMView* view = nullptr;
    // The centre and width an interruption applies.
    std::pair<int, int> expectedWindow;
};

class DragInterrupt : public MainWindow, public testing::WithParamInterface<Drag>
{
};

TEST_P(DragInterrupt, EveryInterruptionEndsTheDragFirst)
{
    const Drag drag = GetParam();
    struct Interruption
    {
        const char* name;
        int annotationStep; // how far it moves the annotation history
        int windowStep;     // how far it moves the level/window history
        bool appliesWindow; // it sets a window of its own: one new step after the drag's start
        std::function<void(MainWindow&)> run;
        std::function<void(MainWindow&)> check; // that it took place
    };
    auto paneAction = [](MainWindow& t, int id) {
        QAction* action = t.Frame().PaneWindow(id == MCDlgFont::kCmdUndo || id == MCDlgFont::kCmdRedo ? cmd::kPaneAnnotations : cmd::kPaneLevelWindow)
                              ->findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    };
    // A preset from a menu (the pane's drop-down or the command bar's): the applied window is the preset's.
    auto presetFromMenu = [](MainWindow& t, QMenu* menu, int index) {
        ASSERT_NE(menu, nullptr);
        emit menu->aboutToShow();
        QAction* entry = menu->findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::kWindowPresetFirst + index));
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        t.expectedWindow = {GetWindowPresets().At(index)->level, GetWindowPresets().At(index)->width};
    };
    const auto appliedWindow = [](MainWindow& t) {
        EXPECT_EQ(t.doc->GetWindowCenter(), t.expectedWindow.first);
        EXPECT_EQ(t.doc->GetWindowWidth(), t.expectedWindow.second);
    };
    const Interruption interruptions[] = {
        {"Annotations pane bold", 0, 0, false,
         [](MainWindow& t) {
             auto* pane = qobject_cast<MCDlgFont*>(t.Frame().PaneWindow(cmd::kPaneAnnotations));
             ASSERT_NE(pane, nullptr);
             ASSERT_NE(pane->GetBoundAnnotations(), nullptr);
             QTest::mouseClick(pane->findChild<QToolButton*>(QStringLiteral("ctl1545")), Qt::LeftButton);
         },
         [](MainWindow&) {}},
        {"Ctrl+Z", 0, 0, false, [](MainWindow& t) { QTest::keyClick(t.view, Qt::Key_Z, Qt::ControlModifier); },
         [](MainWindow& t) { EXPECT_FALSE(t.doc->GetSeries().GetCurrentFrameState()->CanUndoImage()); }},
        {"Ctrl+Y", 0, 0, false, [](MainWindow& t) { QTest::keyClick(t.view, Qt::Key_Y, Qt::ControlModifier); },
         [](MainWindow& t) { EXPECT_FALSE(t.doc->GetSeries().GetCurrentFrameState()->CanRedoImage()); }},
        {"annotation undo", -1, 0, false, [&](MainWindow& t) { paneAction(t, MCDlgFont::kCmdUndo); }, [](MainWindow&) {}},
        {"annotation redo", 1, 0, false, [&](MainWindow& t) { paneAction(t, MCDlgFont::kCmdRedo); }, [](MainWindow&) {}},
        {"level/window undo", 0, -1, false, [&](MainWindow& t) { paneAction(t, COrlinDICOMDoc::kCmdWindowLevelUndo); },
         [](MainWindow&) {}},
        {"level/window redo", 0, 1, false, [&](MainWindow& t) { paneAction(t, COrlinDICOMDoc::kCmdWindowLevelRedo); },
         [](MainWindow&) {}},
        // The pane's centre field one step up, from the keyboard: the value it shows plus one.
        {"level/window pane value", 0, 0, true,
         [](MainWindow& t) {
             auto* centre = t.Frame().PaneWindow(cmd::kPaneLevelWindow)->findChild<QSpinBox*>(QStringLiteral("ctl1020"));
             auto* width = t.Frame().PaneWindow(cmd::kPaneLevelWindow)->findChild<QSpinBox*>(QStringLiteral("ctl1027"));
             ASSERT_TRUE(centre && width);
             t.expectedWindow = {centre->value() + 1, width->value()};
             QTest::keyClick(centre, Qt::Key_Up);
         },
         appliedWindow},
        {"pane preset", 0, 0, true,
         [&](MainWindow& t) {
             presetFromMenu(t, t.Frame().PaneWindow(cmd::kPaneLevelWindow)->findChild<QMenu*>(QStringLiteral("presetMenu")), 3);
         },
         appliedWindow},
        {"command bar preset", 0, 0, true,
         [&](MainWindow& t) { presetFromMenu(t, t.Frame().findChild<QMenu*>(QStringLiteral("commandBarPresets")), 4); },
         appliedWindow},
        {"preset command", 0, 0, true,
         [](MainWindow& t) {
             ASSERT_TRUE(t.Frame().Execute(cmd::kWindowPresetFirst + 6));
             t.expectedWindow = {GetWindowPresets().At(6)->level, GetWindowPresets().At(6)->width};
         },
         appliedWindow},
    };
    for (const Interruption& interruption : interruptions) {
        SCOPED_TRACE(interruption.name);
        OpenFresh();
        if (HasFatalFailure())
            return;
        const State before = Now();
        const QPoint at = Start(drag);
        ExpectUnderWay(drag, before);

        interruption.run(*this);
        if (HasFatalFailure())
            return;
        Settle();
        interruption.check(*this);
        const State interrupted = Now();
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(view->OwnTools().ObjectInProgress(), nullptr);
        EXPECT_FALSE(view->OwnTools().IsLevelWindowDragging());
        EXPECT_FALSE(view->GetFastPreview());
        // No step of either history holds anything of the drag; the interruption took its step
        // from where the drag began.
        EXPECT_EQ(interrupted.annotations, before.annotations);
        EXPECT_EQ(interrupted.annotationPosition, before.annotationPosition + interruption.annotationStep);
        if (interruption.appliesWindow) {
            // One step after the one the drag began from, holding the new window; the steps up to
            // the start are untouched.
            EXPECT_EQ(interrupted.windowPosition, before.windowPosition + 1);
            ASSERT_EQ(interrupted.windowHistory.size(), std::size_t(before.windowPosition) + 2);
            EXPECT_TRUE(std::equal(before.windowHistory.begin(), before.windowHistory.begin() + before.windowPosition + 1,
                                   interrupted.windowHistory.begin()));
            EXPECT_EQ(interrupted.window, interrupted.windowHistory.back());
        } else {
            EXPECT_EQ(interrupted.windowHistory, before.windowHistory);
            EXPECT_EQ(interrupted.windowPosition, before.windowPosition + interruption.windowStep);
            if (interruption.windowStep == 0) {
                EXPECT_EQ(interrupted.window, before.window);
                EXPECT_EQ(interrupted.centre, before.centre);
                EXPECT_EQ(interrupted.width, before.width);
            } else {
                EXPECT_EQ(interrupted.window, before.windowHistory[std::size_t(interrupted.windowPosition)]);
            }
        }

        // The rest of the gesture does nothing.
        Send(QEvent::MouseMove, at + QPoint(12, 9), drag <= Drag::AnglePoint || drag >= Drag::LevelWindow ? Qt::LeftButton : Qt::NoButton);
        Send(QEvent::MouseMove, at + QPoint(20, 15), Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, at + QPoint(20, 15), Qt::NoButton);
        Settle();
        const State after = Now();
        EXPECT_EQ(after.annotations, interrupted.annotations);
        EXPECT_EQ(after.annotationPosition, interrupted.annotationPosition);
        EXPECT_EQ(after.window, interrupted.window);
        EXPECT_EQ(after.windowHistory, interrupted.windowHistory);
        EXPECT_EQ(after.windowPosition, interrupted.windowPosition);
        EXPECT_EQ(after.visible, interrupted.visible);
        EXPECT_EQ(view->OwnTools().ObjectInProgress(), nullptr);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

// A tool change selects the first object of the tool's kind, and the Annotations pane shows its colour.
TEST_F(MainWindow, ToolChangeSelectsTheFirstObjectOfItsKind)
{
    OpenFresh();
    // A second distance and a second arrow in colours of their own; each is selected when drawn.
    GetAppState().measurementFont.distanceColor = RgbToColorRef(0x0000FF);
    GetAppState().toolMode = kToolDistance;
    Click({20, 50});
    Click({60, 55});
    GetAppState().annotationFont.color = RgbToColorRef(0x00FF00);
    GetAppState().toolMode = kToolArrow;
    Click({40, 5});
    Click({45, 20});
    ASSERT_EQ(List().GetCount(), 5);
    auto* swatch = Frame().PaneWindow(cmd::kPaneAnnotations)->findChild<MCColorButton*>(QStringLiteral("ctl1050"));
    ASSERT_NE(swatch, nullptr);

    struct Case
    {
        int command;
        std::int32_t type;
    };
    for (const Case c : {Case{cmd::kToolDistance, MCOverlayObject::TypeDistance}, Case{cmd::kToolArrow, MCOverlayObject::TypeArrow},
                         Case{cmd::kToolAngle, MCOverlayObject::TypeAngle}}) {
        SCOPED_TRACE(c.type);
        // Another object is the selected one before the change.
        doc->SelectAnnotation(0, List().GetObject(List().GetCount() - 1)->id);
        ASSERT_TRUE(Frame().Execute(cmd::kToolPan));
        ASSERT_TRUE(Frame().Execute(c.command));
        Settle();
        const MCOverlayObject* first = nullptr;
        for (int i = 0; i < List().GetCount() && !first; ++i)
            if (List().GetObject(i)->type == c.type)
                first = List().GetObject(i);
        ASSERT_NE(first, nullptr);
        for (int i = 0; i < List().GetCount(); ++i)
            EXPECT_EQ(List().GetObject(i)->selected, List().GetObject(i) == first) << i;
        EXPECT_EQ(doc->GetSelectedAnnotationId(), first->id);
        EXPECT_EQ(ColorRefToRgb(swatch->GetColor()), first->color);
    }
    // Tools without a kind of object leave the selection alone.
    const std::int32_t selected = doc->GetSelectedAnnotationId();
    ASSERT_TRUE(Frame().Execute(cmd::kToolPan));
    EXPECT_EQ(doc->GetSelectedAnnotationId(), selected);
}

// Ending a drag to restyle keeps the user's selection: the bold goes to the distance the user
// selected, not to the first one.
TEST_F(MainWindow, RestyleDuringANewDistanceStylesTheSelectedDistance)
{
    OpenFresh();
    ASSERT_TRUE(Frame().Execute(cmd::kToolDistance));
    // The second distance, selected as it is drawn.
    Click({20, 50});
    Click({60, 55});
    ASSERT_EQ(List().GetCount(), 4);
    const MCOverlayObject* second = List().GetObject(3);
    const MCOverlayObject* first = List().GetObject(0);
    ASSERT_EQ(first->type, MCOverlayObject::TypeDistance);
    ASSERT_TRUE(second->selected && !first->selected);
    const std::int32_t secondId = second->id, firstId = first->id;
    const int firstWeight = first->font->weight, secondWeight = second->font->weight;
    // A third distance under way when the pane restyles.
    Click({30, 10});
    Send(QEvent::MouseMove, At({50, 20}), Qt::NoButton);
    ASSERT_NE(view->OwnTools().ObjectInProgress(), nullptr);
    QTest::mouseClick(Frame().PaneWindow(cmd::kPaneAnnotations)->findChild<QToolButton*>(QStringLiteral("ctl1545")),
                      Qt::LeftButton);
    Settle();
    EXPECT_EQ(view->OwnTools().ObjectInProgress(), nullptr);
    ASSERT_EQ(List().GetCount(), 4);
    const MCOverlayObject* nowFirst = List().GetObject(List().IndexOfId(firstId));
    const MCOverlayObject* nowSecond = List().GetObject(List().IndexOfId(secondId));
    EXPECT_TRUE(nowSecond->selected);
    EXPECT_FALSE(nowFirst->selected);
    EXPECT_NE(nowSecond->font->weight, secondWeight);
    EXPECT_EQ(nowFirst->font->weight, firstWeight);
    EXPECT_EQ(doc->GetSelectedAnnotationId(), secondId);
}

// What the pane sets for a tool is what the next object of that tool is drawn with.
TEST_F(MainWindow, PaneStylesTheNextAnnotationOfEachTool)
{
    OpenFresh();
    auto* pane = qobject_cast<MCDlgFont*>(Frame().PaneWindow(cmd::kPaneAnnotations));
    ASSERT_NE(pane, nullptr);
    auto* faces = pane->findChild<QComboBox*>(QStringLiteral("ctl1542"));
    auto* sizes = pane->findChild<QComboBox*>(QStringLiteral("ctl1273"));
    auto* bold = pane->findChild<QToolButton*>(QStringLiteral("ctl1545"));
    auto* swatch = pane->findChild<MCColorButton*>(QStringLiteral("ctl1050"));
    ASSERT_TRUE(faces && sizes && bold && swatch);
    auto choose = [](QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    };
    struct Case
    {
        std::int32_t tool;
        std::vector<QPoint> clicks;
        QString face;
        QString size;
        QColor color;
    };
    const Case cases[] = {
        {kToolDistance, {{12, 50}, {60, 52}}, QStringLiteral("DejaVu Serif"), QStringLiteral("20"), QColor(255, 0, 0)},
        {kToolAngle, {{40, 30}, {60, 30}, {40, 10}}, QStringLiteral("DejaVu Sans Mono"), QStringLiteral("16"), QColor(0, 128, 0)},
        {kToolArrow, {{30, 20}, {45, 35}}, QStringLiteral("DejaVu Sans"), QStringLiteral("12"), QColor(0, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        GetAppState().toolMode = c.tool;
        pane->ShowToolFont();
        choose(faces, c.face);
        choose(sizes, c.size);
        if (!bold->isChecked())
            QTest::mouseClick(bold, Qt::LeftButton);
        modal::OnNext([&](QDialog* dialog) {
            auto* colours = qobject_cast<MCColorDialog*>(dialog);
            ASSERT_NE(colours, nullptr);
            colours->setCurrentColor(c.color);
            dialog->accept();
        });
        QTest::mouseClick(swatch, Qt::LeftButton);
        Settle();
        const int before = List().GetCount();
        for (QPoint p : c.clicks)
            Click(p);
        ASSERT_EQ(List().GetCount(), before + 1);
        const MCOverlayObject& made = *List().GetObject(before);
        EXPECT_EQ(made.color, c.color.rgb() & 0xFFFFFFu);
        if (c.tool != kToolArrow) {
            ASSERT_TRUE(made.font.has_value());
            EXPECT_EQ(made.font->faceName, c.face);
            EXPECT_EQ(made.fontHeight, c.size.toInt());
            EXPECT_GT(made.font->weight, 400);
        }
    }
}

const char* const kDragNames[] = {"Move", "End", "AnglePoint", "Distance", "Angle", "Arrow", "LevelWindow", "Pan"};
std::string DragName(const testing::TestParamInfo<Drag>& info)
{
    return kDragNames[int(info.param)];
}

void PrintTo(Drag drag, std::ostream* out)
{
    *out << kDragNames[int(drag)];
}

INSTANTIATE_TEST_SUITE_P(Drags, DragInterrupt,
                         testing::Values(Drag::Move, Drag::End, Drag::AnglePoint, Drag::Distance, Drag::Angle, Drag::Arrow,
                                         Drag::LevelWindow, Drag::Pan),
                         DragName);
} // namespace
