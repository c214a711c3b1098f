// The Annotations pane: what it shows for each tool, and how its choices reach the tool fonts
// and the selected annotations of a loaded document.
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "document/MCOverlayObject.h"
#include "services/MCAppState.h"
#include "shell/MCCustomColors.h"
#include "shell/ui/MCAnnotationsPane.h"
#include "shell/ui/MCColorButton.h"
#include "shell/ui/MCColorDialog.h"
#include "view/IAnnotationEditing.h"

#include "common/FakeDocumentView.h"
#include "common/MainWindowJourney.h"
#include "shell/ui/SeriesWindowsJourney.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/ScopedServices.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{
// Folder of the DICOM sample files the tests open; the file names are appended to it.
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

// Seeds the annotation and measurement tool fonts in the app state. The pane is bound to no
// document unless OpenDocument is called.
class AnnotationsPane : public ::testing::Test
{
protected:
    AnnotationsPane()
    {
        // As the ShowsTheCurrentToolsFont cases show, the fields after the blue colour are bold 1,
        // italic 0, underline 0.
        services.state.annotationFont = {QStringLiteral("DejaVu Serif"), 14, MakeColorRef(0, 0, 255), 1, 0, 0};
        // Distance colour green and angle colour magenta, then bold 0, italic 1, underline 1. The
        // two colours let the distance and angle tools be told apart.
        services.state.measurementFont = {QStringLiteral("DejaVu Sans Mono"), 9, MakeColorRef(0, 255, 0),
                                          MakeColorRef(255, 0, 255), 0, 1, 1};
    }
    // Puts back the custom colours that were registered when the member was initialised.
    ~AnnotationsPane() override { SetCustomColors(previousColors); }

    QComboBox* Faces() { return pane.findChild<QComboBox*>(QStringLiteral("ctl1542")); }
    QComboBox* Sizes() { return pane.findChild<QComboBox*>(QStringLiteral("ctl1273")); }
    // Controls are found by the object name "ctl" plus their id: 1545 is bold, 1546 italic and
    // 1547 underline, as the cases below check.
    QToolButton* Check(int id) { return pane.findChild<QToolButton*>(QStringLiteral("ctl%1").arg(id)); }
    MCColorButton* Swatch() { return pane.findChild<MCColorButton*>(QStringLiteral("ctl1050")); }
    // setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so the
    // signal is emitted by hand. A failed ASSERT returns only from this helper.
    void Choose(QComboBox* combo, const QString& text)
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // CT_small with a selected text (colour 0x112233) and an unselected one.
    void OpenDocument(const QString& file = QStringLiteral("CT_small.dcm"))
    {
        ASSERT_TRUE(document.OnOpenDocument(kTestFiles + file));
        document.SetView(&view);
        // Works on the overlay list of the current frame: one selected text with colour 0x112233
        // and one unselected text.
        MCOverlayList& list = document.GetCurrentFrameState()->GetOverlayList();
        MCOverlayObject* text = list.AddText(QStringLiteral("Selected"));
        text->color = 0x112233;
        selectedId = text->id;
        otherId = list.AddText(QStringLiteral("Other"))->id;
        list.FindById(selectedId)->selected = true;
        list.FindById(otherId)->selected = false;
        // A full copy of the unselected text, so later tests can compare it whole to show that
        // restyling left it untouched.
        other = *list.FindById(otherId);
        // Bound after the texts exist, so the pane sees the selection.
        pane.BindDocument(&document);
    }
    // Looks the object up afresh each time and dereferences without a check, so the id must exist.
    const MCOverlayObject& Object(std::int32_t id)
    {
        return *document.GetCurrentFrameState()->GetOverlayList().FindById(id);
    }

    ScopedServices services;
    MCCustomColors colors;
    // Initialised after colors, so the fixture's set is registered and the previous one is kept
    // for the destructor.
    MCCustomColors* previousColors = SetCustomColors(&colors);
    FakeDocumentView view;
    COrlinDICOMDoc document;
    MCDlgFont pane;
    std::int32_t selectedId = 0;
    std::int32_t otherId = 0;
    MCOverlayObject other;
};

// Expects exactly the standard size list. Every face listed must be smoothly scalable and shown in
// its own family at 11 points. The three style buttons and the apply-to-all action must exist.
TEST_F(AnnotationsPane, ListsOutlineFacesAndTheStandardSizes)
{
    QStringList sizes;
    for (int i = 0; i < Sizes()->count(); ++i)
        sizes << Sizes()->itemText(i);
    EXPECT_EQ(sizes.join(QLatin1Char(',')),
              QStringLiteral("1,2,3,4,6,8,9,10,11,12,14,16,18,20,22,24,26,28,36,48,64,72,96"));
    ASSERT_GT(Faces()->count(), 0);
    EXPECT_GE(Faces()->findText(QStringLiteral("DejaVu Sans")), 0);
    for (int i = 0; i < Faces()->count(); ++i)
    {
        EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(Faces()->itemText(i))) << Faces()->itemText(i).toStdString();
        const QFont shownIn = Faces()->itemData(i, Qt::FontRole).value<QFont>();
        EXPECT_EQ(shownIn.family(), Faces()->itemText(i));
        EXPECT_EQ(shownIn.pointSize(), 11);
    }
    for (int id : {1545, 1546, 1547})
        EXPECT_NE(Check(id), nullptr) << id;
    EXPECT_NE(pane.findChild<QAction*>(QStringLiteral("cmd33246")), nullptr);
}

TEST_F(AnnotationsPane, ShowsTheCurrentToolsFont)
{
    // The text tool shows the annotation font. Distance and angle both show the measurement font
    // and differ only in colour. Pan falls back to the annotation font.
    const struct
    {
        std::int32_t tool;
        QString face;
        QString size;
        COLORREF color;
        bool bold, italic, underline;
    } cases[] = {{kToolText, QStringLiteral("DejaVu Serif"), QStringLiteral("14"), MakeColorRef(0, 0, 255), true, false, false},
                 {kToolDistance, QStringLiteral("DejaVu Sans Mono"), QStringLiteral("9"), MakeColorRef(0, 255, 0), false, true, true},
                 {kToolAngle, QStringLiteral("DejaVu Sans Mono"), QStringLiteral("9"), MakeColorRef(255, 0, 255), false, true, true},
                 {kToolPan, QStringLiteral("DejaVu Serif"), QStringLiteral("14"), MakeColorRef(0, 0, 255), true, false, false}};
    for (const auto& c : cases)
    {
        services.state.toolMode = c.tool;
        pane.ShowToolFont();
        EXPECT_EQ(Faces()->currentText(), c.face) << c.tool;
        EXPECT_EQ(Sizes()->currentText(), c.size) << c.tool;
        EXPECT_EQ(Swatch()->GetColor(), c.color) << c.tool;
        EXPECT_EQ(Check(1545)->isChecked(), c.bold) << c.tool;
        EXPECT_EQ(Check(1546)->isChecked(), c.italic) << c.tool;
        EXPECT_EQ(Check(1547)->isChecked(), c.underline) << c.tool;
    }
    // A size without entry leaves the previous selection; a face the system lacks is shown by
    // its own name with no entry selected, never as the previous or first installed face.
    services.state.toolMode = kToolText;
    services.state.annotationFont.face = QStringLiteral("No Such Face 123");
    // 13 has no entry in the size list, so the size box keeps "14" from the preceding Pan case.
    services.state.annotationFont.height = 13;
    pane.ShowToolFont();
    EXPECT_EQ(Faces()->currentIndex(), -1);
    EXPECT_EQ(Faces()->placeholderText(), QStringLiteral("No Such Face 123"));
    EXPECT_EQ(Faces()->findText(QStringLiteral("No Such Face 123")), -1) << "no entry is made for it";
    EXPECT_EQ(Sizes()->currentText(), QStringLiteral("14"));
    // An installed face is selected again.
    services.state.toolMode = kToolDistance;
    pane.ShowToolFont();
    EXPECT_EQ(Faces()->currentText(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(Faces()->placeholderText().isEmpty());
}

// A selected annotation whose face this computer lacks: the box shows that face; the size and
// style choices leave the face of the tool and of the annotation alone; only picking an entry
// writes one.
TEST_F(AnnotationsPane, MissingFaceIsShownAndKeptUntilTheUserPicksOne)
{
    // Giving the selected annotation a missing face and selecting it copies that face into the
    // annotation tool font, as the ASSERT confirms.
    OpenDocument();
    services.state.toolMode = kToolText;
    const QString missing = QStringLiteral("Missing Face Sans");
    document.GetCurrentFrameState()->GetOverlayList().FindById(selectedId)->SetFaceName(missing);
    document.SelectAnnotation(0, selectedId);
    ASSERT_EQ(services.state.annotationFont.face, missing);
    pane.ShowToolFont();
    EXPECT_EQ(Faces()->currentIndex(), -1);
    EXPECT_EQ(Faces()->placeholderText(), missing);

    // A size and a bold change restyle the annotation to 20, but the face of the tool and of the
    // annotation stays the missing one, and no entry gets selected.
    Choose(Sizes(), QStringLiteral("20"));
    QTest::mouseClick(Check(1545), Qt::LeftButton);
    EXPECT_EQ(Object(selectedId).fontHeight, 20);
    EXPECT_EQ(Object(selectedId).font->faceName, missing);
    EXPECT_EQ(services.state.annotationFont.face, missing);
    EXPECT_EQ(services.state.measurementFont.face, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(Faces()->placeholderText(), missing);
    EXPECT_EQ(Faces()->currentIndex(), -1);

    // Only an explicit pick writes a face, to the annotation and to the tool font alike.
    Choose(Faces(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(Object(selectedId).font->faceName, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(services.state.annotationFont.face, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(Faces()->currentText(), QStringLiteral("DejaVu Sans"));
}

TEST_F(AnnotationsPane, TextToolRestylesTheSelectedAnnotation)
{
    // Face, size and italic each restyle only the selected annotation and the annotation tool
    // font. The unselected text equals its saved copy, and the measurement font keeps DejaVu Sans
    // Mono at 9.
    OpenDocument();
    services.state.toolMode = kToolText;
    pane.ShowToolFont();
    Choose(Faces(), QStringLiteral("DejaVu Sans"));
    Choose(Sizes(), QStringLiteral("36"));
    QTest::mouseClick(Check(1546), Qt::LeftButton);   // italic on

    EXPECT_EQ(services.state.annotationFont.face, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(services.state.annotationFont.height, 36);
    EXPECT_EQ(services.state.annotationFont.italic, 1);
    EXPECT_EQ(services.state.measurementFont.face, QStringLiteral("DejaVu Sans Mono"));   // unchanged
    EXPECT_EQ(services.state.measurementFont.height, 9);
    const MCOverlayObject& selected = Object(selectedId);
    EXPECT_EQ(selected.font->faceName, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(selected.fontHeight, 36);
    EXPECT_TRUE(selected.font->italic);
    EXPECT_TRUE(Object(otherId) == other);
    EXPECT_TRUE(Check(1546)->isChecked());
    // Each restyle redraws the view.
    EXPECT_EQ(view.Count(QStringLiteral("InvalidateView")), 3);
}

TEST_F(AnnotationsPane, ArrowAndPanToolsChangeBothToolFontsAndNoAnnotation)
{
    OpenDocument();
    // For both Arrow and Pan, a pick writes face and size to both tool fonts and leaves the
    // selected annotation unchanged.
    for (std::int32_t tool : {kToolArrow, kToolPan})
    {
        services.state.toolMode = tool;
        const MCOverlayObject before = Object(selectedId);
        Choose(Faces(), tool == kToolArrow ? QStringLiteral("DejaVu Sans") : QStringLiteral("DejaVu Serif"));
        Choose(Sizes(), tool == kToolArrow ? QStringLiteral("36") : QStringLiteral("48"));
        EXPECT_EQ(services.state.annotationFont.face, services.state.measurementFont.face) << tool;
        EXPECT_EQ(services.state.annotationFont.height, tool == kToolArrow ? 36 : 48) << tool;
        EXPECT_EQ(services.state.measurementFont.height, tool == kToolArrow ? 36 : 48) << tool;
        EXPECT_TRUE(Object(selectedId) == before) << tool;
    }
}

// With a document, the dialog is MCColorDialog and offers the selection's colour instead of the
// tool's blue. The overlay colour is kept as 0xRRGGBB: 0x112233 is offered as (0x11,0x22,0x33),
// and red comes back as 0xFF0000. Only the selected text and the annotation tool font take it.
TEST_F(AnnotationsPane, SwatchWithADocumentColoursTheSelectionAndTheTool)
{
    OpenDocument();
    services.state.toolMode = kToolText;
    QColor offered;
    modal::OnNext([&](QDialog* dialog) {
        auto* colorDialog = qobject_cast<MCColorDialog*>(dialog);
        ASSERT_NE(colorDialog, nullptr);
        offered = colorDialog->currentColor();
        colorDialog->setCurrentColor(QColor(255, 0, 0));
        dialog->accept();
    });
    QTest::mouseClick(Swatch(), Qt::LeftButton);
    EXPECT_EQ(offered, QColor(0x11, 0x22, 0x33));   // the selection's colour
    EXPECT_EQ(Object(selectedId).color, 0xFF0000u);
    EXPECT_EQ(Object(otherId).color, other.color);
    EXPECT_EQ(services.state.annotationFont.color, MakeColorRef(255, 0, 0));
    EXPECT_EQ(Swatch()->GetColor(), MakeColorRef(255, 0, 0));
}

// Without a document, the angle tool's magenta is offered, and only angleColor takes the new navy.
// The distance and annotation colours keep their seeded values.
TEST_F(AnnotationsPane, SwatchWithoutADocumentColoursTheTool)
{
    services.state.toolMode = kToolAngle;
    QColor offered;
    modal::OnNext([&](QDialog* dialog) {
        auto* colorDialog = qobject_cast<QColorDialog*>(dialog);
        ASSERT_NE(colorDialog, nullptr);
        offered = colorDialog->currentColor();
        colorDialog->setCurrentColor(QColor(0, 0, 128));
        dialog->accept();
    });
    QTest::mouseClick(Swatch(), Qt::LeftButton);
    EXPECT_EQ(offered, QColor(255, 0, 255));
    EXPECT_EQ(services.state.measurementFont.angleColor, MakeColorRef(0, 0, 128));
    EXPECT_EQ(services.state.measurementFont.distanceColor, MakeColorRef(0, 255, 0));
    EXPECT_EQ(services.state.annotationFont.color, MakeColorRef(0, 0, 255));
}

// The apply-to-all action is enabled only while a document with several frames is bound.
// Triggering it sets both the bound annotations' flag and the stored option. Unbinding clears the
// binding and disables the action again.
TEST_F(AnnotationsPane, ApplyToAllSwitchOnlyForSeveralFrames)
{
    QAction* applyToAll = pane.findChild<QAction*>(QStringLiteral("cmd33246"));
    ASSERT_NE(applyToAll, nullptr);
    EXPECT_FALSE(applyToAll->isEnabled());
    OpenDocument(QStringLiteral("SC_rgb_rle_2frame.dcm"));
    ASSERT_TRUE(applyToAll->isEnabled());
    ASSERT_FALSE(pane.GetBoundAnnotations()->GetApplyAnnotationsToAll());
    applyToAll->trigger();
    EXPECT_TRUE(pane.GetBoundAnnotations()->GetApplyAnnotationsToAll());
    EXPECT_TRUE(services.options.applyAnnotationsToAll);
    EXPECT_TRUE(applyToAll->isChecked());
    pane.BindDocument(nullptr);
    EXPECT_EQ(pane.GetBoundAnnotations(), nullptr);
    EXPECT_FALSE(applyToAll->isEnabled());
}

// The pane of the real main window: Undo and Redo follow the current frame's annotation history
// through every change a user makes (an arrow drawn, a step back and forth with the pane's own
// buttons, another frame, the arrow's menu, the document closed), not merely a bound document.
class AnnotationsPaneJourney : public journey::SeriesWindowsJourney
{
protected:
    // Finds the tool button in the annotations pane whose default action is named "cmd" plus the
    // id, or returns null if none matches.
    QToolButton* Button(int id)
    {
        for (QToolButton* button : Frame().PaneWindow(cmd::kPaneAnnotations)->findChildren<QToolButton*>())
            if (button->defaultAction() && button->defaultAction()->objectName() == QStringLiteral("cmd%1").arg(id))
                return button;
        return nullptr;
    }
    // Counts the arrows in the current frame's overlay list; each comparison adds 1 or 0.
    int Arrows()
    {
        int count = 0;
        for (const MCOverlayObject& o : Document()->GetCurrentFrameState()->GetOverlayList().GetObjects())
            count += o.type == MCOverlayObject::TypeArrow;
        return count;
    }
    // Waits for a condition that follows from the input just sent.
    static bool Until(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, patience::kEventMs); }
    // An arrow is drawn with a click at its start, a move, and a click at its end, in image points
    // mapped to the view.
    void DrawArrow(QPoint from, QPoint to)
    {
        Click(View(), ViewPoint(from));
        Move(View(), ViewPoint(to));
        Click(View(), ViewPoint(to));
        Settle();
    }
};

TEST_F(AnnotationsPaneJourney, UndoAndRedoFollowTheCurrentFramesHistory)
{
    OpenSeries(1);
    ShowPane(cmd::kPaneAnnotations);
    QToolButton* undo = Button(cmd::kAnnotationUndo);
    QToolButton* redo = Button(cmd::kAnnotationRedo);
    ASSERT_TRUE(undo && redo);
    ASSERT_TRUE(undo->isVisible() && redo->isVisible());
    COrlinDICOMDoc* document = Document();
    ASSERT_NE(document, nullptr);
    // At least two frames are needed for the PageDown step, which shows that each frame keeps its
    // own history.
    ASSERT_GE(document->GetSeries().GetFrameCount(), 2u);
    // A document with no annotation history: nothing to undo or redo.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    ChooseFromMenu(cmd::kToolArrow);
    DrawArrow({40, 40}, {120, 90});
    ASSERT_EQ(Arrows(), 1);
    // The pane's buttons update after events are processed, so the test waits for them instead of
    // checking at once.
    EXPECT_TRUE(Until([&] { return undo->isEnabled(); }));
    EXPECT_FALSE(redo->isEnabled());

    // The pane's own Undo: the arrow goes, a step lies ahead.
    Click(undo, undo->rect().center());
    Settle();
    EXPECT_EQ(Arrows(), 0);
    EXPECT_TRUE(Until([&] { return redo->isEnabled(); }));
    EXPECT_FALSE(undo->isEnabled());

    // The next frame has a history of its own, still empty; back on the first, Redo again.
    Key(Qt::Key_PageDown);
    // PageDown moves to frame 1, whose history is empty, so both buttons go off. PageUp returns to
    // frame 0, where the undone arrow can be redone.
    ASSERT_TRUE(Until([&] { return document->GetSeries().GetCurrentFrame() == 1u; }));
    EXPECT_TRUE(Until([&] { return !redo->isEnabled(); }));
    EXPECT_FALSE(undo->isEnabled());
    Key(Qt::Key_PageUp);
    ASSERT_TRUE(Until([&] { return document->GetSeries().GetCurrentFrame() == 0u; }));
    EXPECT_TRUE(Until([&] { return redo->isEnabled(); }));

    Click(redo, redo->rect().center());
    Settle();
    EXPECT_EQ(Arrows(), 1);
    EXPECT_TRUE(Until([&] { return undo->isEnabled(); }));
    EXPECT_FALSE(redo->isEnabled());

    // A second arrow, undone; then the first one deleted from its own menu: that step drops the
    // step ahead, and Redo goes off at once.
    DrawArrow({60, 150}, {200, 150});
    ASSERT_EQ(Arrows(), 2);
    Click(undo, undo->rect().center());
    Settle();
    ASSERT_EQ(Arrows(), 1);
    EXPECT_TRUE(Until([&] { return redo->isEnabled(); }));
    {
        // While in scope, the next popup menu is answered by choosing its "&Delete" entry.
        journey::PopupMenus menus;
        menus.choose = QStringLiteral("&Delete");
        // (80,65) is the midpoint of the first arrow from (40,40) to (120,90), so the right-click
        // lands on that arrow.
        const QPoint onArrow = ViewPoint({80, 65});
        Move(View(), onArrow);
        Press(View(), onArrow, Qt::RightButton);
        Release(View(), onArrow, Qt::RightButton);
        ASSERT_TRUE(Until([&] { return Arrows() == 0; }));
        Settle();
    }
    EXPECT_TRUE(Until([&] { return !redo->isEnabled(); }));
    EXPECT_TRUE(undo->isEnabled());

    // No document: both off.
    ChooseFromMenu(cmd::kFileClose);
    // Closing the only document leaves nothing bound, so both buttons must go off.
    ASSERT_TRUE(Until([&] { return app->Documents().empty(); }));
    EXPECT_TRUE(Until([&] { return !undo->isEnabled(); }));
    EXPECT_FALSE(redo->isEnabled());
}

} // namespace
