// Which tool font the Annotations pane changes for each tool, and how the selected annotations
// of a real document follow.
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "services/MCAppState.h"
#include "shell/MCToolFontRouting.h"
#include "view/MCDocumentAnnotations.h"

#include "common/GuiApp.h"
#include "common/ScopedServices.h"

#include "document/OverlayFont.h"
#include <QStringList>

#include <gtest/gtest.h>

namespace
{
// The trailing slash lets each test append a bare file name such as "CT_small.dcm".
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

// Records what the routing asks of a document.
class RecordingAnnotations final : public IAnnotationEditing
{
public:
    bool GetApplyAnnotationsToAll() const override { return applyToAll; }
    void SetApplyAnnotationsToAll(bool on) override { applyToAll = on; }
    // A single frame, so nothing here depends on the apply-to-all switch.
    std::uint32_t GetFrameCount() const override { return 1; }
    // Each editing call appends a readable entry to calls, so a test checks both which calls were
    // made and their order by comparing one list.
    void SetSelectedAnnotationFace(const QString& face) override { calls << QStringLiteral("face ") + face; }
    void SetSelectedAnnotationSize(std::int32_t height) override { calls << QStringLiteral("size %1").arg(height); }
    void OnAnnotationColor() override { calls << QStringLiteral("color"); }
    void OnAnnotationStyle(int style) override { calls << QStringLiteral("style %1").arg(style); }
    void OnAnnotationUndo() override { calls << QStringLiteral("undo"); }
    void OnAnnotationRedo() override { calls << QStringLiteral("redo"); }
    // Undo and redo are never offered by this recorder; only the document-backed tests exercise
    // them.
    bool CanAnnotationUndo() const override { return false; }
    bool CanAnnotationRedo() const override { return false; }

    // Only the Get/Set pair touch this flag; no routing call records it in calls.
    bool applyToAll = false;
    QStringList calls;
};

// One row of the routing table: the tool in use, and whether a document is passed. It also gives
// which of the two application fonts should take the new value, and whether the document receives
// the restyle call.
struct RouteCase
{
    std::int32_t tool;
    bool withDocument;
    bool annotationChanges;
    bool measurementChanges;
    bool restyles;
};

// Face and size follow the same route.
const RouteCase kFaceAndSizeRoutes[] = {
    {kToolText, true, true, false, true},        {kToolArrow, true, true, true, false},
    {kToolDistance, true, false, true, true},    {kToolAngle, true, false, true, true},
    {kToolPan, true, true, true, false},         {kToolText, false, true, true, false},
    {kToolDistance, false, true, true, false},
};

// Every row starts from a fresh MCAppState and recorder, so any changed value can only come from
// this one call.
TEST(ToolFontRouting, FaceGoesToTheToolsFontAndRestylesOnlyForTextAndMeasurementTools)
{
    for (const RouteCase& c : kFaceAndSizeRoutes)
    {
        MCAppState app;
        app.toolMode = c.tool;
        RecordingAnnotations document;
        // Passing nullptr means no document; in those rows both fonts change and nothing is
        // restyled, whatever the tool.
        SetToolFontFace(app, c.withDocument ? &document : nullptr, QStringLiteral("DejaVu Serif"));
        const QString label = QStringLiteral("tool %1 document %2").arg(c.tool).arg(c.withDocument);
        EXPECT_EQ(app.annotationFont.face == QStringLiteral("DejaVu Serif"), c.annotationChanges) << label.toStdString();
        EXPECT_EQ(app.measurementFont.face == QStringLiteral("DejaVu Serif"), c.measurementChanges) << label.toStdString();
        // The whole call list is compared: a restyle must be exactly one face call, and no restyle
        // means no call at all.
        EXPECT_EQ(document.calls, c.restyles ? QStringList{QStringLiteral("face DejaVu Serif")} : QStringList{})
            << label.toStdString();
    }
}

TEST(ToolFontRouting, SizeGoesToTheToolsFontAndRestylesOnlyForTextAndMeasurementTools)
{
    for (const RouteCase& c : kFaceAndSizeRoutes)
    {
        MCAppState app;
        app.toolMode = c.tool;
        RecordingAnnotations document;
        // The same table drives size: 36 lands in the same font fields and reaches the document as
        // "size 36" in the same rows.
        SetToolFontSize(app, c.withDocument ? &document : nullptr, 36);
        const QString label = QStringLiteral("tool %1 document %2").arg(c.tool).arg(c.withDocument);
        EXPECT_EQ(app.annotationFont.height == 36, c.annotationChanges) << label.toStdString();
        EXPECT_EQ(app.measurementFont.height == 36, c.measurementChanges) << label.toStdString();
        EXPECT_EQ(document.calls, c.restyles ? QStringList{QStringLiteral("size 36")} : QStringList{})
            << label.toStdString();
    }
}

TEST(ToolFontRouting, StylesAndColoursFollowTheTool)
{
    const struct
    {
        std::int32_t tool;
        bool annotation;
        bool measurement;
    } cases[] = {{kToolText, true, false}, {kToolArrow, true, false}, {kToolDistance, false, true},
                 {kToolAngle, false, true}, {kToolPan, true, true}};
    // Unlike face and size, a style reaches the document for every tool, arrow and pan included.
    for (const auto& c : cases)
    {
        for (int style : {IAnnotationEditing::kStyleBold, IAnnotationEditing::kStyleItalic, IAnnotationEditing::kStyleUnderline})
        {
            MCAppState app;
            app.toolMode = c.tool;
            RecordingAnnotations document;
            SetToolFontStyle(app, &document, style, true);
            const MCAnnotationToolFont& a = app.annotationFont;
            const MCMeasurementToolFont& m = app.measurementFont;
            // The style fields are numeric (1 and 0 in the aggregates below), so summing them
            // counts the set flags; a sum of 1 means exactly the requested flag was set.
            const int annotationFlags = a.bold + a.italic + a.underline;
            const int measurementFlags = m.bold + m.italic + m.underline;
            EXPECT_EQ(annotationFlags, c.annotation ? 1 : 0) << c.tool << " " << style;
            EXPECT_EQ(measurementFlags, c.measurement ? 1 : 0) << c.tool << " " << style;
            // The nested choice maps style 0 to bold, 1 to italic and anything else to underline,
            // checking that the requested flag is the one that was set in either font.
            EXPECT_EQ(style == 0 ? a.bold || m.bold : style == 1 ? a.italic || m.italic : a.underline || m.underline, 1);
            EXPECT_EQ(document.calls, QStringList{QStringLiteral("style %1").arg(style)});
        }
    }

    // Colours: where the pane's own colour dialog starts and where its choice goes.
    const struct
    {
        std::int32_t tool;
        COLORREF start;
        bool annotation, distance, angle;
    } colours[] = {{kToolDistance, 0x000002, false, true, false}, {kToolAngle, 0x000003, false, false, true},
                   {kToolText, 0x000001, true, false, false},     {kToolArrow, 0x000001, true, false, false},
                   {kToolPan, 0x000001, true, true, true}};
    // The three start colours differ (1, 2, 3), so the value GetToolColor returns shows which font
    // field it read: pan reads the annotation colour, distance and angle their own.
    for (const auto& c : colours)
    {
        MCAppState app;
        app.toolMode = c.tool;
        app.annotationFont.color = 0x000001;
        app.measurementFont.distanceColor = 0x000002;
        app.measurementFont.angleColor = 0x000003;
        EXPECT_EQ(GetToolColor(app), c.start) << c.tool;
        // SetToolColor takes no document, so it changes only application state; pan writes all
        // three fields, text and arrow only the annotation colour.
        SetToolColor(app, 0xABCDEF);
        EXPECT_EQ(app.annotationFont.color == 0xABCDEF, c.annotation) << c.tool;
        EXPECT_EQ(app.measurementFont.distanceColor == 0xABCDEF, c.distance) << c.tool;
        EXPECT_EQ(app.measurementFont.angleColor == 0xABCDEF, c.angle) << c.tool;
    }
}

TEST(ToolFontRouting, ShownFontIsTheMeasurementFontOnlyForDistanceAndAngle)
{
    MCAppState app;
    // Field order is face, height, colour, bold, italic, underline; the measurement font below has
    // a distance colour and an angle colour after the height.
    app.annotationFont = {QStringLiteral("DejaVu Sans"), 20, 0x0000FF, 1, 0, 1};
    app.measurementFont = {QStringLiteral("DejaVu Serif"), 9, 0x00FF00, 0xFF0000, 0, 1, 0};
    const struct
    {
        std::int32_t tool;
        QString face;
        std::int32_t height;
        COLORREF color;
        bool bold, italic, underline;
    } cases[] = {{kToolDistance, QStringLiteral("DejaVu Serif"), 9, 0x00FF00, false, true, false},
                 {kToolAngle, QStringLiteral("DejaVu Serif"), 9, 0xFF0000, false, true, false},
                 {kToolText, QStringLiteral("DejaVu Sans"), 20, 0x0000FF, true, false, true},
                 {kToolPan, QStringLiteral("DejaVu Sans"), 20, 0x0000FF, true, false, true}};
    for (const auto& c : cases)
    {
        // The same app is reused across rows and only the tool changes, so each difference in the
        // shown font comes from the tool alone.
        app.toolMode = c.tool;
        const MCShownToolFont shown = GetShownToolFont(app);
        EXPECT_EQ(shown.face, c.face) << c.tool;
        EXPECT_EQ(shown.height, c.height) << c.tool;
        EXPECT_EQ(shown.color, c.color) << c.tool;
        EXPECT_EQ(std::tuple(shown.bold, shown.italic, shown.underline), std::tuple(c.bold, c.italic, c.underline)) << c.tool;
    }
}

// A document with a selected and an unselected text on each frame (the copies of one text share
// its id on every frame, as annotations applied to all frames do).
class DocumentAnnotations : public ::testing::Test
{
protected:
    void Open(const QString& file)
    {
        // Ensures the application object exists before a document is opened.
        guiapp::Ensure();
        ASSERT_TRUE(document.OnOpenDocument(kTestFiles + file));
        MCImageSeries& series = document.GetSeries();
        MCOverlayList& first = series.GetFrameState(0)->GetOverlayList();
        MCOverlayObject* selected = first.AddText(QStringLiteral("Selected"));
        selected->color = 0x112233;
        // Taken by value before the next AddText, this copy carries the id and the colour 0x112233
        // to the later frames.
        const MCOverlayObject selectedCopy = *selected;
        selectedId = selected->id;
        const MCOverlayObject otherCopy = *first.AddText(QStringLiteral("Other"));
        otherId = otherCopy.id;
        // Frames from 1 onward get copies, so both ids exist on every frame of a multi-frame file.
        for (std::uint32_t i = 1; i < series.GetFrameCount(); ++i)
        {
            MCOverlayList& list = series.GetFrameState(i)->GetOverlayList();
            list.AddCopy(selectedCopy);
            list.AddCopy(otherCopy);
        }
        // Selection is set afterwards on every frame, frame 0 included, so it does not depend on
        // what AddCopy keeps of the flag.
        for (std::uint32_t i = 0; i < series.GetFrameCount(); ++i)
        {
            Object(i, selectedId).selected = true;
            Object(i, otherId).selected = false;
        }
    }
    // FindById's result is dereferenced unchecked: the id must exist on that frame, which Open
    // ensures for both texts.
    MCOverlayObject& Object(std::uint32_t frame, std::int32_t id)
    {
        return *document.GetSeries().GetFrameState(frame)->GetOverlayList().FindById(id);
    }
    // The label box the overlay drawing measures for a text of that style.
    static QSize Extent(const MCOverlayObject& o) { return MeasureOverlayText(o.GetFont(), o.text); }

    // Declared before document, so the services are constructed first and destroyed after it.
    ScopedServices services;
    COrlinDICOMDoc document;
    // Stays 0 until Open has added the texts.
    std::int32_t selectedId = 0;
    std::int32_t otherId = 0;
};

TEST_F(DocumentAnnotations, FaceSizeStyleAndColourReachOnlyTheSelectedAnnotation)
{
    Open(QStringLiteral("CT_small.dcm"));
    COLORREF offered = 0;
    // The chooser records the colour it was offered, answers red, and returns true so the choice
    // is applied.
    MCDocumentAnnotations annotations(&document, [&offered](COLORREF& color) {
        offered = color;
        color = MakeColorRef(255, 0, 0);
        return true;
    });
    // With the text tool, face and size go to the annotation font and restyle the document, as the
    // routing table gives.
    services.state.toolMode = kToolText;
    const MCOverlayObject otherBefore = Object(0, otherId);
    const std::int32_t steps = document.GetCurrentFrameState()->GetOverlayList().GetStepCount();

    SetToolFontFace(services.state, &annotations, QStringLiteral("DejaVu Serif"));
    SetToolFontSize(services.state, &annotations, 36);
    // Face and size each add one undo step to the current frame's overlay list.
    EXPECT_EQ(document.GetCurrentFrameState()->GetOverlayList().GetStepCount(), steps + 2);
    // Clears the tool's italic flag so the italic check below starts from a known value.
    services.state.annotationFont.italic = 0;
    SetToolFontStyle(services.state, &annotations, IAnnotationEditing::kStyleBold, true);
    SetToolFontStyle(services.state, &annotations, IAnnotationEditing::kStyleUnderline, true);
    // Opens the chooser at the selection's colour and writes its answer to both the selection and
    // the tool.
    annotations.OnAnnotationColor();

    const MCOverlayObject& selected = Object(0, selectedId);
    ASSERT_TRUE(selected.font.has_value());
    EXPECT_EQ(selected.font->faceName, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(selected.fontHeight, 36);
    // Bold shows up as weight 800 in the object's font.
    EXPECT_EQ(selected.font->weight, 800);
    EXPECT_TRUE(selected.font->underline);
    EXPECT_FALSE(selected.font->italic);
    // The text box is resized to the measured extent of the new font; at height 36 it is taller
    // than the unchanged text's box.
    const QSize extent = Extent(selected);
    EXPECT_GT(extent.height(), otherBefore.textBox.bottom - otherBefore.textBox.top);
    EXPECT_EQ(selected.textBox.right - selected.textBox.left, extent.width());
    EXPECT_EQ(selected.textBox.bottom - selected.textBox.top, extent.height());
    // The dialog started at the selection's colour in option order and its choice went back in
    // overlay order, and to the text tool.
    EXPECT_EQ(offered, 0x332211u);
    // Red from the chooser is 0x0000FF in option order, which is 0xFF0000 in overlay order on the
    // object.
    EXPECT_EQ(selected.color, 0xFF0000u);
    EXPECT_EQ(services.state.annotationFont.color, 0x0000FFu);
    EXPECT_EQ(services.state.annotationFont.face, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(services.state.annotationFont.height, 36);

    // The unselected text compares equal to its copy from before any edit.
    EXPECT_TRUE(Object(0, otherId) == otherBefore);

    // Undo steps back through the colour and size edits.
    annotations.OnAnnotationUndo();
    EXPECT_EQ(Object(0, selectedId).color, 0x112233u);
    annotations.OnAnnotationUndo();
    // Both texts were added with AddText, so the unchanged text's height is the height the
    // selection started with.
    EXPECT_EQ(Object(0, selectedId).fontHeight, otherBefore.fontHeight);
}

TEST_F(DocumentAnnotations, ApplyToAllReachesEveryFrameAndWritesTheOption)
{
    Open(QStringLiteral("SC_rgb_rle_2frame.dcm"));
    // The test needs a second frame to show where an edit does not reach.
    ASSERT_EQ(document.GetSeries().GetFrameCount(), 2u);
    MCDocumentAnnotations annotations(&document);
    services.state.toolMode = kToolText;
    const std::int32_t before = Object(1, selectedId).fontHeight;

    // The option starts off, so the first size edit touches only the current frame (frame 0).
    ASSERT_FALSE(annotations.GetApplyAnnotationsToAll());
    SetToolFontSize(services.state, &annotations, 48);
    EXPECT_EQ(Object(0, selectedId).fontHeight, 48);
    EXPECT_EQ(Object(1, selectedId).fontHeight, before);

    annotations.SetApplyAnnotationsToAll(true);
    // Switching it on writes the application option.
    EXPECT_TRUE(services.options.applyAnnotationsToAll);
    // Another user of the same document (the pane, the view) sees the switch as written.
    EXPECT_TRUE(MCDocumentAnnotations(&document).GetApplyAnnotationsToAll());
    SetToolFontFace(services.state, &annotations, QStringLiteral("DejaVu Sans Mono"));
    SetToolFontSize(services.state, &annotations, 64);
    for (std::uint32_t frame : {0u, 1u})
    {
        EXPECT_EQ(Object(frame, selectedId).fontHeight, 64) << frame;
        EXPECT_EQ(Object(frame, selectedId).font->faceName, QStringLiteral("DejaVu Sans Mono")) << frame;
        // With apply-to-all on, the unselected copies still never take the new size.
        EXPECT_NE(Object(frame, otherId).fontHeight, 64) << frame;
    }
}

TEST_F(DocumentAnnotations, AClosedDocumentIsLeftAlone)
{
    // Created on the heap so it can be deleted while the annotations object still holds it.
    auto* doc = new COrlinDICOMDoc;
    guiapp::Ensure();
    ASSERT_TRUE(doc->OnOpenDocument(kTestFiles + QStringLiteral("CT_small.dcm")));
    bool asked = false;
    MCDocumentAnnotations annotations(doc, [&asked](COLORREF&) { return asked = true; });
    delete doc;
    // Once the document is deleted, the annotations object reports none.
    EXPECT_EQ(annotations.GetDocument(), nullptr);
    annotations.SetSelectedAnnotationFace(QStringLiteral("DejaVu Serif"));
    annotations.SetSelectedAnnotationSize(20);
    annotations.OnAnnotationColor();
    annotations.OnAnnotationStyle(IAnnotationEditing::kStyleBold);
    // With no document, no call asks the colour chooser, and the frame count drops to 0.
    EXPECT_FALSE(asked);
    EXPECT_EQ(annotations.GetFrameCount(), 0u);
}

} // namespace
