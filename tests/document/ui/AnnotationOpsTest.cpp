// Widget test main: text extents need a QGuiApplication.
// The document's annotation operations: adding to one frame or all, selection by frame and id,
// edits, delete, undo and redo with apply-to-all, styles and colours, the hit bands that follow
// the labels, and the stale-selection cases (run under AddressSanitizer in this build).

#include "common/FakeDocumentView.h"
#include "common/FakeMainFrame.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/DocumentDialogs.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayObject.h"

#include <QFontMetrics>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

using Doc = COrlinDICOMDoc;

class Annotations : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    FakeMainFrame mainFrame;
    FakeDocumentView view;
    QTemporaryDir dir;
    Doc doc;
    int frames = 20;

    void SetUp() override
    {
        const QString path = dir.filePath("mf.dcm");
        ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(64, 64, 8, 0)
ds.NumberOfFrames = int(sys.argv[2])
ds.PixelData = bytes(64 * 64 * int(sys.argv[2]))
save(ds, sys.argv[1])
)PY",
                                   {path, QString::number(frames)}));
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_EQ(doc.GetSeries().GetFrameCount(), std::uint32_t(frames));
        doc.SetView(&view);
        mainFrame.activeDocument = &doc;
    }

    static MCOverlayObject Template(int type, std::vector<QPoint> points, const QString& text = {})
    {
        MCOverlayObject o(type);
        o.SetImageRect({0, 0, 64, 64});
        for (int i = 0; i < int(points.size()); ++i)
            o.SetPoint(i, points[size_t(i)].x(), points[size_t(i)].y());
        if (!text.isNull())
            o.SetText(text);
        return o;
    }

    // Ids on each frame, and which are selected.
    std::vector<std::vector<int>> Ids(bool selectedOnly = false)
    {
        std::vector<std::vector<int>> out;
        for (int f = 0; f < frames; ++f) {
            std::vector<int> ids;
            for (const MCOverlayObject& o : std::as_const(doc.GetFrameState(std::uint32_t(f))->GetOverlayList()).GetObjects())
                if (!selectedOnly || o.selected)
                    ids.push_back(o.id);
            out.push_back(ids);
        }
        return out;
    }
    // The selection names nothing (id 0) or an object that exists. The id itself is checked: the
    // lookup behind GetSelectedAnnotation() would hide an id left naming a deleted object.
    testing::AssertionResult SelectionIsSound()
    {
        const std::int32_t id = doc.GetSelectedAnnotationId();
        if (id == 0)
            return testing::AssertionSuccess();
        const MCOverlayObject* selected = doc.GetSelectedAnnotation();
        if (selected && selected->id == id)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the selected id " << id << " names no object";
    }
    std::vector<std::vector<int>> Every(std::vector<int> ids) { return std::vector<std::vector<int>>(size_t(frames), ids); }
    std::vector<std::vector<int>> Only(int frame, std::vector<int> ids)
    {
        std::vector<std::vector<int>> out(static_cast<std::size_t>(frames), std::vector<int>{});
        out[size_t(frame)] = ids;
        return out;
    }
};

TEST_F(Annotations, ApplyToAllAddsSelectsDeletesAndUndoesEverywhere)
{
    doc.OnCommand(Doc::kCmdApplyAnnotationsToAll);
    ASSERT_TRUE(doc.GetApplyAnnotationsToAll());
    EXPECT_TRUE(services.options.applyAnnotationsToAll);
    doc.GoToFrame(7);
    const MCOverlayObject arrow = Template(MCOverlayObject::TypeArrow, {{10, 10}, {30, 20}});
    doc.AddArrowAnnotation(arrow);
    EXPECT_EQ(Ids(), Every({arrow.id}));
    EXPECT_EQ(doc.GetSelectedAnnotationFrame(), 7);
    EXPECT_EQ(doc.GetSelectedAnnotationId(), arrow.id);
    // Selected on every frame at once; the arrow's colour went to the tool.
    EXPECT_EQ(Ids(true), Every({arrow.id}));
    EXPECT_EQ(services.state.annotationFont.color, RgbToColorRef(arrow.color));

    const MCOverlayObject distance = Template(MCOverlayObject::TypeDistance, {{5, 5}, {5, 40}});
    doc.AddDistanceMeasurement(distance);
    EXPECT_EQ(Ids(), Every({arrow.id, distance.id}));
    EXPECT_EQ(Ids(true), Every({distance.id}));

    doc.SelectAnnotation(3, arrow.id);
    EXPECT_EQ(Ids(true), Every({arrow.id}));
    doc.MoveSelectedAnnotations(2, 3);
    for (int f = 0; f < frames; ++f)
        EXPECT_EQ(doc.GetFrameState(std::uint32_t(f))->GetOverlayList().FindById(arrow.id)->origin, QPoint(2, 3)) << f;

    doc.DeleteAnnotationById(arrow.id);
    EXPECT_EQ(Ids(), Every({distance.id}));
    EXPECT_EQ(doc.GetSelectedAnnotation(), nullptr);

    // Undo brings it back everywhere, moved; twice more: unmoved, then gone.
    doc.OnCommand(Doc::kCmdAnnotationUndo);
    EXPECT_EQ(Ids(), Every({arrow.id, distance.id}));
    EXPECT_EQ(doc.FindAnnotationById(arrow.id)->origin, QPoint(2, 3));
    doc.OnCommand(Doc::kCmdAnnotationUndo);
    EXPECT_EQ(doc.FindAnnotationById(arrow.id)->origin, QPoint(0, 0));
    EXPECT_GT(mainFrame.Count("SyncFrameCombos"), 0);
    MCCommandState state;
    doc.OnUpdateCommand(Doc::kCmdAnnotationRedo, state);
    EXPECT_TRUE(state.enabled);

    // Turning the switch off drops the redo steps of every frame.
    doc.OnCommand(Doc::kCmdApplyAnnotationsToAll);
    EXPECT_FALSE(services.options.applyAnnotationsToAll);
    for (int f = 0; f < frames; ++f)
        EXPECT_FALSE(doc.GetFrameState(std::uint32_t(f))->GetOverlayList().CanRedo()) << f;
    doc.OnUpdateCommand(Doc::kCmdAnnotationRedo, state);
    EXPECT_FALSE(state.enabled);
}

TEST_F(Annotations, SwitchOffTouchesTheCurrentFrameOnly)
{
    ASSERT_FALSE(doc.GetApplyAnnotationsToAll());
    // A text with the dialog's all-frames choice lands everywhere even so.
    const MCOverlayObject text = Template(MCOverlayObject::TypeText, {}, "label");
    doc.AddTextAnnotation(text, true);
    EXPECT_EQ(Ids(), Every({text.id}));
    doc.GoToFrame(4);
    const MCOverlayObject angle = Template(MCOverlayObject::TypeAngle, {{20, 20}, {40, 20}, {20, 40}});
    doc.AddAngleMeasurement(angle);
    std::vector<std::vector<int>> expected = Every({text.id});
    expected[4].push_back(angle.id);
    EXPECT_EQ(Ids(), expected);
    // Selecting deselects every other object of the document, on every frame.
    EXPECT_EQ(Ids(true), Only(4, {angle.id}));
    doc.SelectAnnotation(9, text.id);
    EXPECT_EQ(Ids(true), Only(9, {text.id}));
    doc.SelectFirstAnnotationOfType(MCOverlayObject::TypeAngle);
    EXPECT_EQ(doc.GetSelectedAnnotationFrame(), 4);
    EXPECT_EQ(doc.GetSelectedAnnotationId(), angle.id);
    // Undo on frame 4 removes the angle there only.
    doc.OnCommand(Doc::kCmdAnnotationUndo);
    EXPECT_EQ(Ids(), Every({text.id}));
    EXPECT_EQ(doc.GetSelectedAnnotation(), nullptr);
}

TEST_F(Annotations, BoldIsNoHistoryStepAndColourGoesToTheTool)
{
    const MCOverlayObject text = Template(MCOverlayObject::TypeText, {}, "Wide label");
    doc.AddTextAnnotation(text, false);
    MCOverlayObject* added = doc.GetSelectedAnnotation();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(added->font.has_value());
    const int weight = added->font->weight;
    const int boxWidth = added->textBox.right;
    EXPECT_EQ(boxWidth, added->GetTextExtent().width());
    MCCommandState state;
    doc.OnUpdateCommand(Doc::kCmdAnnotationBold, state);
    EXPECT_EQ(state.checked, weight > 400);

    doc.OnCommand(Doc::kCmdAnnotationBold);
    added = doc.GetSelectedAnnotation();
    EXPECT_EQ(added->font->weight, weight == 400 ? 800 : 400);
    EXPECT_EQ(added->textBox.right, added->GetTextExtent().width());
    EXPECT_NE(added->textBox.right, boxWidth);
    doc.OnUpdateCommand(Doc::kCmdAnnotationBold, state);
    EXPECT_EQ(state.checked, weight == 400);
    doc.OnCommand(Doc::kCmdAnnotationItalic);
    EXPECT_TRUE(doc.GetSelectedAnnotation()->font->italic);
    // Undo takes the add back, not the bold; redo shows the bold text again.
    doc.OnCommand(Doc::kCmdAnnotationUndo);
    EXPECT_EQ(doc.GetCurrentAnnotationCount(), 0);
    doc.OnCommand(Doc::kCmdAnnotationRedo);
    ASSERT_EQ(doc.GetCurrentAnnotationCount(), 1);
    EXPECT_EQ(doc.FindAnnotationById(text.id)->font->weight, weight == 400 ? 800 : 400);

    // The colour dialog with the distance tool and no distance selected: only the tool's colour.
    struct ColourDialogs : IDocumentDialogs
    {
        QColor initial;
        bool RunCineOptions(MCCineOptionsData&) override { return false; }
        bool RunPixelSpacing(MCPixelSpacingData&) override { return false; }
        void RunRegionDetails(COrlinDICOMDoc&) override {}
        void RunViewDicomDir(COrlinDICOMDoc&) override {}
        FileChooserResult RunSaveWithQuality(const FileChooserRequest&, int&) override { return {}; }
        bool RunColorDialog(QColor& color) override
        {
            initial = color;
            color = QColor(10, 20, 30);
            return true;
        }
    } dialogs;
    IDocumentDialogs* previous = SetDocumentDialogs(&dialogs);
    doc.SelectAnnotation(0, text.id);
    const std::uint32_t textColour = doc.FindAnnotationById(text.id)->color;
    services.state.toolMode = kToolDistance;
    services.state.measurementFont.distanceColor = MakeColorRef(200, 0, 0);
    doc.OnCommand(Doc::kCmdAnnotationColor);
    EXPECT_EQ(dialogs.initial, QColor(200, 0, 0));
    EXPECT_EQ(services.state.measurementFont.distanceColor, MakeColorRef(10, 20, 30));
    // The selected text took the colour directly (the selected objects do, whatever the tool).
    EXPECT_EQ(doc.FindAnnotationById(text.id)->color, 0x0A141Eu);
    EXPECT_NE(textColour, 0x0A141Eu);
    // The text tool starts from the selected text's colour.
    services.state.toolMode = kToolText;
    doc.OnCommand(Doc::kCmdAnnotationColor);
    EXPECT_EQ(dialogs.initial, QColor(10, 20, 30));
    SetDocumentDialogs(previous);
}

// Each edit reaches every frame with the switch on, one history step per frame, and one undo
// takes it back everywhere.
TEST_F(Annotations, EditsOfTheSelectedObjects)
{
    doc.OnCommand(Doc::kCmdApplyAnnotationsToAll);
    const MCOverlayObject text = Template(MCOverlayObject::TypeText, {}, "edit me");
    doc.AddTextAnnotation(text, true);
    const MCOverlayObject distance = Template(MCOverlayObject::TypeDistance, {{5, 5}, {20, 5}});
    const MCOverlayObject angle = Template(MCOverlayObject::TypeAngle, {{30, 30}, {50, 30}, {30, 50}});
    auto check = [&](int id, const std::function<bool(const MCOverlayObject&)>& expected, const char* what) {
        for (int f = 0; f < frames; ++f) {
            const MCOverlayObject* o = doc.GetFrameState(std::uint32_t(f))->GetOverlayList().FindById(id);
            ASSERT_NE(o, nullptr) << what << " frame " << f;
            EXPECT_TRUE(expected(*o)) << what << " frame " << f;
        }
    };
    auto steps = [&] { return doc.GetFrameState(std::uint32_t(frames - 1))->GetOverlayList().GetPosition(); };

    int before = steps();
    doc.SetSelectedAnnotationSize(30);
    EXPECT_EQ(steps(), before + 1);
    check(text.id, [](const MCOverlayObject& o) { return o.fontHeight == 30 && o.textBox.bottom == o.GetTextExtent().height(); }, "size");
    doc.SetSelectedAnnotationFace("DejaVu Serif");
    check(text.id, [](const MCOverlayObject& o) { return o.font && o.font->faceName == "DejaVu Serif"; }, "face");
    MCOverlayObject style = Template(MCOverlayObject::TypeText, {}, "restyled");
    style.color = 0x00123456;
    doc.RestyleSelectedAnnotations(style);
    check(style.id, [](const MCOverlayObject& o) { return o.color == 0x00123456 && o.text == "restyled"; }, "restyle");
    ASSERT_NE(doc.GetSelectedAnnotation(), nullptr);
    EXPECT_EQ(doc.GetSelectedAnnotation()->id, style.id);
    // One undo: the restyle goes on every frame.
    doc.OnCommand(Doc::kCmdAnnotationUndo);
    check(text.id, [](const MCOverlayObject& o) { return o.font->faceName == "DejaVu Serif" && o.text == "edit me"; }, "undo");

    doc.AddDistanceMeasurement(distance);
    before = steps();
    doc.SetSelectedAnnotationPoints2(1, 2, 40, 2);
    EXPECT_EQ(steps(), before + 1);
    check(distance.id, [](const MCOverlayObject& o) { return o.GetPoint(0) == QPoint(1, 2) && o.GetPoint(1) == QPoint(40, 2); }, "points2");
    // An edit that changes nothing adds no step.
    doc.SetSelectedAnnotationPoints2(1, 2, 40, 2);
    EXPECT_EQ(steps(), before + 1);
    doc.AddAngleMeasurement(angle);
    doc.SetSelectedAnnotationPoints3(10, 10, 30, 10, 10, 30);
    check(angle.id, [](const MCOverlayObject& o) { return o.GetPoint(2) == QPoint(10, 30) && o.text.startsWith("90.00"); }, "points3");
}

// A distance holds no text of its own (its label is the measured length), yet every change of its
// label's font and every move of its ends gives it the band its label needs: trunc(1.2 x the
// label's height) wide around its segment, the height as the font gives it for the label. An
// arrow's band stays 20 wide through the same changes.
TEST_F(Annotations, BandsFollowTheLabelThroughEveryEdit)
{
    services.options.measFont.face = QStringLiteral("DejaVu Sans");
    MCOverlayObject distance = Template(MCOverlayObject::TypeDistance, {{5, 30}, {55, 30}});
    ASSERT_FALSE(distance.HasText());
    // Large enough for the label's height to differ well from the font's em height.
    distance.fontHeight = 40;
    const MCOverlayObject arrow = Template(MCOverlayObject::TypeArrow, {{5, 50}, {55, 50}});
    // Both segments are horizontal: a band runs from half its width above to half below.
    auto band = [&](int id) {
        const MCOverlayObject* o = doc.FindAnnotationById(id);
        return o ? o->hitBand[3].y() - o->hitBand[0].y() : -1;
    };
    auto labelHeight = [&](int id) {
        const MCOverlayObject* o = doc.FindAnnotationById(id);
        if (o == nullptr || !o->font)
            return -1;
        QFont font(o->font->faceName);
        font.setPixelSize(o->fontHeight);
        font.setBold(o->font->weight > 400);
        font.setItalic(o->font->italic);
        const QFontMetrics metrics(font);
        return metrics.ascent() + metrics.descent();
    };
    struct Step
    {
        const char* what;
        int id;
        std::function<void()> edit;
    };
    const Step steps[] = {
        {"added", distance.id, [&] { doc.AddDistanceMeasurement(distance); }},
        {"size", distance.id, [&] { doc.SetSelectedAnnotationSize(30); }},
        {"face", distance.id, [&] { doc.SetSelectedAnnotationFace(QStringLiteral("DejaVu Serif")); }},
        {"bold", distance.id, [&] { doc.OnCommand(Doc::kCmdAnnotationBold); }},
        {"restyled", distance.id,
         [&] {
             MCOverlayObject style = *doc.GetSelectedAnnotation();
             style.fontHeight = 20;
             doc.RestyleSelectedAnnotations(style);
         }},
        {"end moved", distance.id, [&] { doc.SetSelectedAnnotationPoints2(5, 30, 45, 30); }},
        {"arrow added", arrow.id, [&] { doc.AddArrowAnnotation(arrow); }},
        {"arrow face", arrow.id, [&] { doc.SetSelectedAnnotationFace(QStringLiteral("DejaVu Sans")); }},
        {"arrow size", arrow.id, [&] { doc.SetSelectedAnnotationSize(40); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.edit();
        ASSERT_NE(doc.FindAnnotationById(s.id), nullptr);
        if (s.id == arrow.id) {
            EXPECT_EQ(band(s.id), 20);
            continue;
        }
        ASSERT_GT(labelHeight(s.id), 0);
        EXPECT_NEAR(band(s.id), int(1.2 * labelHeight(s.id)), 1);
    }
}

// The selection is frame and id: whatever frees the objects it named, it never dangles.
TEST_F(Annotations, StaleSelectionNeverDangles)
{
    doc.OnCommand(Doc::kCmdApplyAnnotationsToAll);
    const MCOverlayObject arrow = Template(MCOverlayObject::TypeArrow, {{10, 10}, {30, 20}});
    doc.AddArrowAnnotation(arrow);
    ASSERT_NE(doc.GetSelectedAnnotation(), nullptr);
    // Undo frees the step that held the object.
    doc.OnCommand(Doc::kCmdAnnotationUndo);
    EXPECT_EQ(doc.GetSelectedAnnotationId(), 0);
    // Everything that reads the selection afterwards.
    doc.OnCommand(Doc::kCmdApplyAnnotationsToAll);
    doc.OnCommand(Doc::kCmdApplyAnnotationsToAll);
    doc.OnCommand(Doc::kCmdAnnotationBold);
    doc.OnCommand(Doc::kCmdAnnotationColor);
    doc.MoveSelectedAnnotations(1, 1);
    EXPECT_TRUE(SelectionIsSound());
    // Redo truncated by a new add: the old id is gone for good.
    doc.OnCommand(Doc::kCmdAnnotationRedo);
    doc.SelectAnnotation(0, arrow.id);
    doc.OnCommand(Doc::kCmdAnnotationUndo);
    EXPECT_TRUE(SelectionIsSound());
    const MCOverlayObject other = Template(MCOverlayObject::TypeArrow, {{1, 1}, {9, 9}});
    doc.AddArrowAnnotation(other);
    doc.SelectAnnotation(0, arrow.id);
    EXPECT_EQ(doc.GetSelectedAnnotationId(), 0);
    // A smaller image drops the history of a frame.
    doc.SelectAnnotation(0, other.id);
    ASSERT_NE(doc.GetSelectedAnnotation(), nullptr);
    doc.GetFrameState(0)->GetOverlayList().SetImageSize(32, 32);
    doc.GetFrameState(0)->GetOverlayList().Free();
    // The list changed behind the document's back: the lookup must not find the freed object.
    EXPECT_EQ(doc.GetSelectedAnnotation(), nullptr);
    doc.OnCommand(Doc::kCmdApplyAnnotationsToAll);
    // Revert replaces every frame.
    doc.SelectAnnotation(5, other.id);
    ASSERT_NE(doc.GetSelectedAnnotation(), nullptr);
    doc.OnRevert();
    EXPECT_EQ(doc.GetSelectedAnnotationFrame(), -1);
    EXPECT_EQ(doc.GetSelectedAnnotationId(), 0);
    doc.OnCommand(Doc::kCmdAnnotationBold);
    EXPECT_EQ(doc.GetCurrentAnnotationCount(), 0);
}

// Random adds, moves, deletes, undos and redos with the switch on, against a model where every
// frame holds the same objects.
TEST_F(Annotations, RandomSequencesWithApplyToAll)
{
    doc.OnCommand(Doc::kCmdApplyAnnotationsToAll);
    std::mt19937 random(12);
    std::vector<std::vector<int>> states{{}};
    std::size_t position = 0;
    for (int step = 0; step < 150; ++step) {
        const int op = int(random() % 4);
        std::vector<int> current = states[position];
        if (op == 0 || current.empty()) {
            const MCOverlayObject arrow = Template(MCOverlayObject::TypeArrow, {{int(random() % 60), 5}, {30, 30}});
            doc.GoToFrame(random() % std::uint32_t(frames));
            doc.AddArrowAnnotation(arrow);
            current.push_back(arrow.id);
            states.resize(position + 1);
            states.push_back(current);
            ++position;
        } else if (op == 1) {
            const int id = current[random() % current.size()];
            doc.DeleteAnnotationById(id);
            std::erase(current, id);
            states.resize(position + 1);
            states.push_back(current);
            ++position;
        } else if (op == 2) {
            doc.OnCommand(Doc::kCmdAnnotationUndo);
            if (position > 0)
                --position;
        } else {
            doc.OnCommand(Doc::kCmdAnnotationRedo);
            if (position + 1 < states.size())
                ++position;
        }
        ASSERT_EQ(Ids(), Every(states[position])) << "step " << step << " op " << op;
        // The selection names an existing object or nothing.
        EXPECT_TRUE(SelectionIsSound()) << "step " << step << " op " << op;
    }
}

} // namespace
