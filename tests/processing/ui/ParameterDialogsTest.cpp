// The amount and brightness/contrast dialogs driven offscreen through the document's commands:
// preview on the frame bound at open, Cancel putting its image back, OK keeping the preview the
// frame shows as its step (previewing again when the values changed) and applying those values to
// the other frames, typed values clamped to the slider range, and the Auto mode previewing on every
// move. Each result is compared with the engine run directly on a copy of the original frame.

#include "common/ChildWidget.h"
#include "common/FakeDocumentView.h"
#include "common/FakeProgress.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "imaging/MCImage.h"
#include "processing/ImageProc.h"
#include "processing/ProcessingCommands.h"
#include "processing/ui/MCHistogramPanel.h"
#include "processing/ui/MCParameterDialogs.h"
#include "services/ui/MCEditDisabled.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Three 16-bit frames of 12 rows x 14 columns (radius limit 5) with a wide range of values.
const char* kFixture = R"PY(
folder = sys.argv[1]
rng = np.random.default_rng(143)
ds = base(12, 14)
ds.NumberOfFrames = 3
ds.PixelData = rng.integers(0, 3000, (3, 12, 14)).astype('<u2').tobytes()
save(ds, folder + '/mf.dcm')
)PY";

using Pixels = std::vector<int>;

Pixels Values(const MCImage* image)
{
    Pixels out;
    if (!image || !image->GetBlock())
        return out;
    const std::uint8_t* p = image->GetPixels();
    const int n = image->GetWidth() * image->GetHeight();
    for (int i = 0; i < n; ++i)
        out.push_back(int(p[2 * i] | (p[2 * i + 1] << 8)));
    return out;
}

MCParameterDialog* Params(QDialog* dialog)
{
    return qobject_cast<MCParameterDialog*>(dialog);
}

// Lets the event loop run until no preview is due (and a few turns more).
void Settle(QDialog* dialog)
{
    for (int i = 0; i < 50 && Params(dialog)->IsPreviewPending(); ++i)
        QCoreApplication::processEvents();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class ParameterDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pyfixture::Run(kFixture, {dir.path()}));
        InstallProcessingCommands();
        InstallParameterDialogs({});
        doc.SetView(&view);
        ASSERT_TRUE(doc.OnOpenDocument(dir.path() + "/mf.dcm"));
        ASSERT_EQ(doc.GetSeries().GetFrameCount(), 3u);
        doc.GoToFrame(1);
        for (std::uint32_t i = 0; i < 3; ++i) {
            originals.push_back(std::make_unique<MCImage>(*doc.GetFrameImage(i)));
            before.push_back(Values(originals.back().get()));
        }
    }
    void TearDown() override { SetProcessingDialogs({}); }

    // Runs the command with `action` driving its dialog.
    void Run(int id, std::function<void(QDialog*)> action)
    {
        bool ran = false;
        modal::OnNext([&](QDialog* d) {
            ran = true;
            action(d);
        });
        ASSERT_TRUE(OnProcessingCommand(doc, id));
        ASSERT_TRUE(ran) << "no dialog came up";
    }
    Pixels Engine(std::uint32_t frame, const std::function<MCImageProc::Result(const MCFilterSource&)>& op)
    {
        MCImageProc::Result r = op(MCImageProc::MakeSource(originals[frame].get()));
        return Values(r.get());
    }

    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progress;
    FakeDocumentView view;
    QTemporaryDir dir;
    COrlinDICOMDoc doc;
    std::vector<std::unique_ptr<MCImage>> originals;
    std::vector<Pixels> before;
};

TEST_F(ParameterDialogs, CommandsEnabledOnlyWithTheirDialog)
{
    for (const int id : {int(ProcCmd::kEdgeEnhance), int(ProcCmd::kBrightnessContrast), int(ProcCmd::kSmoothing),
                         int(ProcCmd::kUnsharpMask), int(ProcCmd::kSimpleMask)}) {
        MCCommandState state;
        ASSERT_TRUE(OnUpdateProcessingCommand(doc, id, state));
        EXPECT_TRUE(state.enabled) << id;
    }
    SetProcessingDialogs({});
    MCCommandState state;
    ASSERT_TRUE(OnUpdateProcessingCommand(doc, ProcCmd::kEdgeEnhance, state));
    EXPECT_FALSE(state.enabled);
}

// The value fields of the parameter dialogs look read-only: one line in the dialog's face colour
// beside its value, the arrow cursor, and a click that gives them no focus (no caret), so keys
// typed then change nothing.
TEST_F(ParameterDialogs, ValueFieldsAreReadOnlyInTheDialogsFaceColour)
{
    const std::vector<std::pair<int, std::vector<int>>> dialogs = {
        {ProcCmd::kEdgeEnhance, {1113}},
        {ProcCmd::kBrightnessContrast, {1291, 1295}},
        {ProcCmd::kUnsharpMask, {1088, 1113, 1105}},
        {ProcCmd::kLocalAveraging, {1088, 1105}},
    };
    for (const auto& [command, fields] : dialogs) {
        SCOPED_TRACE(command);
        Run(command, [&](QDialog* d) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(d, patience::kEventMs));
            const QColor face = d->palette().color(QPalette::Window);
            for (int id : fields) {
                SCOPED_TRACE(id);
                auto* field = Control<MCEditDisabled>(d, id);
                ASSERT_NE(field, nullptr);
                const QString value = field->text();
                ASSERT_FALSE(value.isEmpty());
                EXPECT_LT(field->height(), 2 * field->fontMetrics().lineSpacing() + 2 * field->frameWidth());
                // Inside the frame, right of the value: the face colour; the value itself is drawn.
                const QImage shown = field->grab().toImage();
                const int inner = field->frameWidth() + 1;
                EXPECT_EQ(QColor(shown.pixel(shown.width() - inner - 1, shown.height() / 2)), face);
                EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, inner)), face);
                int drawn = 0;
                for (int x = inner; x < shown.width() - inner; ++x)
                    for (int y = inner; y < shown.height() - inner; ++y)
                        drawn += qGray(shown.pixel(x, y)) < qGray(face.rgb()) - 60;
                EXPECT_GT(drawn, 0);
                EXPECT_EQ(field->viewport()->cursor().shape(), Qt::ArrowCursor);
                const QPoint at = field->mapTo(d, field->rect().center());
                QTest::mouseClick(d->windowHandle(), Qt::LeftButton, {}, at);
                QCoreApplication::processEvents();
                EXPECT_FALSE(field->hasFocus());
                QTest::keyClick(d->windowHandle(), Qt::Key_9);
                QTest::keyClick(d->windowHandle(), Qt::Key_Backspace);
                EXPECT_EQ(field->text(), value);
            }
            d->reject();
        });
    }
}

// Preview shows the result on the bound frame; Cancel puts the very image back, no step made.
TEST_F(ParameterDialogs, AmountPreviewThenCancelRestoresTheFrame)
{
    MCImage* shownBefore = doc.GetFrameImage(1);
    const int steps = doc.GetFrameState(1)->GetUndoCount();
    Run(ProcCmd::kEdgeEnhance, [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Edge Enhancement");
        auto* slider = Control<QSlider>(d, 1179);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->value(), 50);
        EXPECT_EQ(slider->maximum(), 100);
        Control<MCEditDisabled>(d, 1113)->setText("30");
        Control<QPushButton>(d, 1228)->click();
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, [](const MCFilterSource& s) {
                      return MCImageProc::EdgeEnhance(s, 30);
                  }));
        EXPECT_NE(Values(doc.GetFrameImage(1)), before[1]);
        Control<QPushButton>(d, 2)->click();
    });
    EXPECT_EQ(doc.GetFrameImage(1), shownBefore);
    EXPECT_EQ(Values(doc.GetFrameImage(1)), before[1]);
    EXPECT_EQ(doc.GetFrameState(1)->GetUndoCount(), steps);
}

// Preview at 20, then OK at 70: the frame gets 70 (previewed again), one undo step, the other
// frames untouched; undo brings the original back.
TEST_F(ParameterDialogs, AmountOkAppliesTheLatestValues)
{
    const int steps = doc.GetFrameState(1)->GetUndoCount();
    Run(ProcCmd::kEdgeEnhance, [&](QDialog* d) {
        Control<MCEditDisabled>(d, 1113)->setText("20");
        Control<QPushButton>(d, 1228)->click();
        EXPECT_EQ(Values(doc.GetFrameImage(1)),
                  Engine(1, [](const MCFilterSource& s) { return MCImageProc::EdgeEnhance(s, 20); }));
        Control<QSpinBox>(d, 1180)->setValue(70);
        EXPECT_EQ(Control<MCEditDisabled>(d, 1113)->text(), "70");
        EXPECT_EQ(Control<QSlider>(d, 1179)->value(), 70);
        Control<QPushButton>(d, 1)->click();
    });
    const Pixels want = Engine(1, [](const MCFilterSource& s) { return MCImageProc::EdgeEnhance(s, 70); });
    EXPECT_EQ(Values(doc.GetFrameImage(1)), want);
    EXPECT_EQ(doc.GetFrameState(1)->GetUndoCount(), steps + 1);
    EXPECT_EQ(Values(doc.GetFrameImage(0)), before[0]);
    EXPECT_EQ(Values(doc.GetFrameImage(2)), before[2]);
    doc.GetFrameState(1)->UndoImage();
    EXPECT_EQ(Values(doc.GetFrameImage(1)), before[1]);
}

// Typed values beyond the range take its nearest end at Preview and at OK.
TEST_F(ParameterDialogs, TypedAmountsAreClamped)
{
    struct Case {
        const char* typed;
        int used;
        bool preview;
    };
    for (const Case c : {Case{"1000", 100, true}, Case{"-3", 0, false}, Case{"99999999999", 100, false},
                         Case{"-2147483649", 0, true}}) {
        SCOPED_TRACE(c.typed);
        Run(ProcCmd::kEdgeEnhance, [&](QDialog* d) {
            Control<MCEditDisabled>(d, 1113)->setText(c.typed);
            if (c.preview) {
                Control<QPushButton>(d, 1228)->click();
                EXPECT_EQ(Control<MCEditDisabled>(d, 1113)->text().toInt(), c.used);
                EXPECT_EQ(Control<QSlider>(d, 1179)->value(), c.used);
            }
            Control<QPushButton>(d, 1)->click();
        });
        const int used = c.used;
        EXPECT_EQ(Values(doc.GetFrameImage(1)),
                  Engine(1, [used](const MCFilterSource& s) { return MCImageProc::EdgeEnhance(s, used); }));
        doc.GetFrameState(1)->UndoImage();
        ASSERT_EQ(Values(doc.GetFrameImage(1)), before[1]);
    }
}

// Auto mode previews on every move; Manual waits for Preview; OK on every frame when asked.
TEST_F(ParameterDialogs, BrightnessContrastAutoManualAndApplyToAll)
{
    doc.SetApplyProcessingToAll(true);
    std::vector<int> steps;
    for (std::uint32_t i = 0; i < 3; ++i)
        steps.push_back(doc.GetFrameState(i)->GetUndoCount());
    const auto bc = [](int b, int c) {
        return [b, c](const MCFilterSource& s) { return MCImageProc::BrightnessContrast(nullptr, s, b, c); };
    };
    // Cancel after an Auto preview leaves the frame as it was.
    Run(ProcCmd::kBrightnessContrast, [&](QDialog* d) {
        Control<QSlider>(d, 1293)->setValue(80);
        Settle(d);
        EXPECT_NE(Values(doc.GetFrameImage(1)), before[1]);
        d->reject();
    });
    EXPECT_EQ(doc.GetFrameState(1)->GetUndoCount(), steps[1]);
    EXPECT_EQ(Values(doc.GetFrameImage(1)), before[1]);
    Run(ProcCmd::kBrightnessContrast, [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Brightness - Contrast");
        ASSERT_NE(Control<QWidget>(d, 1002), nullptr);
        EXPECT_TRUE(Control<QRadioButton>(d, 1148)->isChecked());
        EXPECT_FALSE(Control<QPushButton>(d, 1228)->isEnabled());
        Control<QSlider>(d, 1290)->setValue(40);
        Settle(d);
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, bc(40, 0)));
        Control<QSpinBox>(d, 1294)->setValue(-25);
        EXPECT_EQ(Control<QSlider>(d, 1293)->value(), -25);
        Settle(d);
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, bc(40, -25)));
        Control<QRadioButton>(d, 1149)->click();
        EXPECT_TRUE(Control<QPushButton>(d, 1228)->isEnabled());
        Control<QSlider>(d, 1290)->setValue(-60);
        Settle(d);
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, bc(40, -25))) << "manual mode waits";
        Control<MCEditDisabled>(d, 1295)->setText("500");
        Control<QPushButton>(d, 1)->click();
    });
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Values(doc.GetFrameImage(i)), Engine(i, bc(-60, 100))) << i;
        EXPECT_EQ(doc.GetFrameState(i)->GetUndoCount(), steps[i] + 1) << i;
    }
}

// Each filter dialog: its slider ranges from the image (radius limit min(w, h) / 2 - 1, threshold
// up to maximum - minimum), typed values clamped, and OK applying what the engine gives for them.
TEST_F(ParameterDialogs, FilterDialogsPreviewAndApplyClampedValues)
{
    const MCImageHeader* h = originals[1]->GetHeader();
    const int range = h->maxValue - h->minValue;
    using P = MCImageProc;
    struct Case {
        int id;
        const char* title;
        std::vector<std::pair<int, const char*>> typed; // edit id, text
        std::function<P::Result(const MCFilterSource&)> want;
    };
    const std::vector<Case> cases = {
        {ProcCmd::kSmoothing, "Smoothing", {{1088, "3"}}, [](auto& s) { return P::BoxMean(s, 3); }},
        {ProcCmd::kMinMask, "Min Mask", {{1088, "0"}}, [](auto& s) { return P::MinimumFilter(s, 1); }},
        {ProcCmd::kMaxMask, "Max Mask", {{1088, "-3"}}, [](auto& s) { return P::MaximumFilter(s, 1); }},
        {ProcCmd::kMedianMask, "Median Mask", {{1088, "1000"}}, [](auto& s) { return P::MedianFilter(s, 5); }},
        {ProcCmd::kLocalAveraging, "Local Averaging", {{1088, "2"}, {1105, "400"}},
         [](auto& s) { return P::LocalAverage(s, 2, 400); }},
        {ProcCmd::kDustAndScratches, "Dust and Scratches", {{1088, "2"}, {1105, "999999"}},
         [range](auto& s) { return P::DustAndScratches(s, 2, range); }},
        {ProcCmd::kUnsharpMask, "Unsharp Mask", {{1088, "2"}, {1113, "900"}, {1105, "-1"}},
         [](auto& s) { return P::UnsharpMask(s, 2, 500, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_FALSE(doc.GetFrameState(1)->CanUndoImage());
        Run(c.id, [&](QDialog* d) {
            EXPECT_EQ(d->windowTitle(), c.title);
            EXPECT_EQ(Control<QSlider>(d, 1090)->maximum(), 5);
            EXPECT_EQ(Control<QSlider>(d, 1090)->value(), 1);
            if (auto* t = Control<QSlider>(d, 1177)) {
                EXPECT_EQ(t->maximum(), range);
                EXPECT_EQ(t->value(), c.id == ProcCmd::kLocalAveraging ? range : 0);
            }
            if (auto* a = Control<QSlider>(d, 1179)) {
                EXPECT_EQ(a->value(), 100);
            }
            for (const auto& [edit, text] : c.typed)
                Control<MCEditDisabled>(d, edit)->setText(text);
            Control<QPushButton>(d, 1228)->click();
            EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, c.want));
            Control<QPushButton>(d, 1)->click();
        });
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, c.want));
        EXPECT_TRUE(doc.GetFrameState(1)->CanUndoImage());
        doc.GetFrameState(1)->UndoImage();
        ASSERT_EQ(Values(doc.GetFrameImage(1)), before[1]);
    }
}

// Preview at radius 2, then OK at 5 with apply-to-all: every frame gets radius 5.
TEST_F(ParameterDialogs, OkAfterChangedValuesUsesThemOnEveryFrame)
{
    doc.SetApplyProcessingToAll(true);
    Run(ProcCmd::kMedianMask, [&](QDialog* d) {
        Control<MCEditDisabled>(d, 1088)->setText("2");
        Control<QPushButton>(d, 1228)->click();
        EXPECT_EQ(Values(doc.GetFrameImage(1)),
                  Engine(1, [](const MCFilterSource& s) { return MCImageProc::MedianFilter(s, 2); }));
        Control<MCEditDisabled>(d, 1088)->setText("5");
        Control<QPushButton>(d, 1)->click();
    });
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Values(doc.GetFrameImage(i)),
                  Engine(i, [](const MCFilterSource& s) { return MCImageProc::MedianFilter(s, 5); }))
            << i;
}

// Apply to all after Preview: the "Please wait..." window is drawn before the frames are computed,
// its bar counts them as they finish (never backwards), and it is drawn full before it goes.
TEST_F(ParameterDialogs, ApplyToAllAfterPreviewDrawsItsBarBeforeAndAsTheFramesAreComputed)
{
    doc.SetApplyProcessingToAll(true);
    const std::size_t windows = progress.made.size();
    Run(ProcCmd::kSmoothing, [&](QDialog* d) {
        Control<MCEditDisabled>(d, 1088)->setText("2");
        Control<QPushButton>(d, 1228)->click();
        Control<QPushButton>(d, 1)->click();
    });
    ASSERT_EQ(progress.made.size(), windows + 1);
    const FakeProgressRecord& run = *progress.made.back();
    EXPECT_EQ(run.kind, ProgressKind::WaitProgress);
    EXPECT_TRUE(run.destroyed);
    const QStringList& events = run.events;
    ASSERT_GE(events.size(), 4) << events.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(events[0], QStringLiteral("range 0 4"));
    EXPECT_EQ(events[1], QStringLiteral("pump")) << "not drawn before the frames were computed";
    EXPECT_EQ(events[events.size() - 2], QStringLiteral("pos 0 3"));
    EXPECT_EQ(events.back(), QStringLiteral("pump"));
    int last = 0;
    for (const QString& event : events) {
        if (!event.startsWith(QStringLiteral("pos 0 ")))
            continue;
        const int position = event.mid(6).toInt();
        EXPECT_GE(position, last) << events.join(QStringLiteral(", ")).toStdString();
        last = position;
    }
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Values(doc.GetFrameImage(i)), Engine(i, [](const MCFilterSource& s) { return MCImageProc::BoxMean(s, 2); }))
            << i;
}

// The mask editor's cells by row and column.
QLineEdit* MaskCell(QDialog* d, int r, int c)
{
    return Control<QLineEdit>(d, 1178 + 7 * r + c);
}

// An asymmetric 3 x 3 mask in the centred block (rows and columns 2..4), typed into the editor.
std::array<std::int32_t, kMaskGridCells> TypeMask(QDialog* d)
{
    std::array<std::int32_t, kMaskGridCells> cells{};
    cells[7 * 2 + 2] = 1;
    cells[7 * 2 + 3] = 2;
    cells[7 * 3 + 3] = 4;
    MaskCell(d, 2, 2)->setText("1");
    MaskCell(d, 2, 3)->setText("2");
    MaskCell(d, 3, 3)->setText("4");
    return cells;
}

// The mask editor: the divider follows |sum of the cells|, and only a real change of size clears
// the grid.
TEST_F(ParameterDialogs, MaskEditorDividerFollowsTheCells)
{
    std::array<std::int32_t, kMaskGridCells> cells{};
    Run(ProcCmd::kSimpleMask, [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Simple Mask");
        EXPECT_EQ(Control<QComboBox>(d, 1273)->currentText(), "3 X 3");
        EXPECT_FALSE(MaskCell(d, 1, 1)->isEnabled());
        EXPECT_TRUE(MaskCell(d, 4, 4)->isEnabled());
        cells = TypeMask(d);
        EXPECT_EQ(Control<QLineEdit>(d, 1279)->text(), "7");
        MaskCell(d, 4, 4)->setText("-1");
        cells[7 * 4 + 4] = -1;
        EXPECT_EQ(Control<QLineEdit>(d, 1279)->text(), "6");
        // Choosing the same size again keeps the grid; another size clears it.
        Control<QComboBox>(d, 1273)->setCurrentIndex(1);
        EXPECT_EQ(MaskCell(d, 2, 3)->text(), "2");
        Control<QLineEdit>(d, 1482)->setText("20");
        Control<QPushButton>(d, 1)->click();
    });
    EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, [&](const MCFilterSource& s) {
                  return MCImageProc::Convolve(s, MakeEditorMask(1, cells, 6, 20));
              }));
    Run(ProcCmd::kSimpleMask, [&](QDialog* d) {
        MaskCell(d, 2, 2)->setText("3");
        Control<QComboBox>(d, 1273)->setCurrentIndex(2);
        EXPECT_EQ(MaskCell(d, 2, 2)->text(), "0");
        EXPECT_EQ(Control<QLineEdit>(d, 1279)->text(), "1");
        EXPECT_TRUE(MaskCell(d, 1, 1)->isEnabled());
        d->reject();
    });
}

// OK keeps the mask of a preview made before later edits of cells, divider, offset or size, and
// the frame shows that preview's result; without a preview OK makes one from what is typed.
TEST_F(ParameterDialogs, MaskEditorOkKeepsThePreviewedMask)
{
    struct Case {
        const char* what;
        bool preview;
        std::function<void(QDialog*)> edit;   // after the preview (or instead of it)
    };
    const Case cases[] = {
        {"a cell after the preview", true, [](QDialog* d) { MaskCell(d, 4, 4)->setText("-1"); }},
        {"divider and offset after the preview", true,
         [](QDialog* d) {
             Control<QLineEdit>(d, 1279)->setText("3");
             Control<QLineEdit>(d, 1482)->setText("9");
         }},
        {"another size after the preview", true,
         [](QDialog* d) {
             Control<QComboBox>(d, 1273)->setCurrentIndex(2);
             MaskCell(d, 1, 1)->setText("2");
         }},
        {"no preview", false, [](QDialog*) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<std::int32_t, kMaskGridCells> cells{};
        Run(ProcCmd::kSimpleMask, [&](QDialog* d) {
            cells = TypeMask(d);
            Control<QLineEdit>(d, 1482)->setText("5");
            if (c.preview) {
                Control<QPushButton>(d, 365)->click();
                EXPECT_EQ(Params(d)->PreviewCount(), 1);
            }
            c.edit(d);
            Control<QPushButton>(d, 1)->click();
            EXPECT_EQ(Params(d)->PreviewCount(), 1);
        });
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, [&](const MCFilterSource& s) {
                      return MCImageProc::Convolve(s, MakeEditorMask(1, cells, 7, 5));
                  }));
        doc.GetFrameState(1)->UndoImage();
        ASSERT_EQ(Values(doc.GetFrameImage(1)), before[1]);
    }
}

// A divider or offset typed with a leading "-" is not taken: the value in force before stays (and
// the text as typed, also when the cells change the divider); the mask previewed and applied
// uses the value in force.
TEST_F(ParameterDialogs, MaskEditorKeepsTheValueBeforeALeadingMinus)
{
    struct Case {
        const char* what;
        const char* divider;   // typed in turn, null for none
        const char* divider2;
        const char* offset;
        const char* offset2;
        int usedDivider;
        int usedOffset;
    };
    const Case cases[] = {
        {"offset -20 at the start", nullptr, nullptr, "-20", nullptr, 7, 0},
        {"offset 5, then -20", nullptr, nullptr, "5", "-20", 7, 5},
        {"divider 3, then -3", "3", "-3", nullptr, nullptr, 3, 0},
        {"divider -3 at the start", "-3", nullptr, "4", nullptr, 7, 4},
        {"a lone minus", "-", nullptr, "-", nullptr, 7, 0},
        {"positive values are taken", "3", nullptr, "12", nullptr, 3, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<std::int32_t, kMaskGridCells> cells{};
        Run(ProcCmd::kSimpleMask, [&](QDialog* d) {
            QLineEdit* divider = Control<QLineEdit>(d, 1279);
            QLineEdit* offset = Control<QLineEdit>(d, 1482);
            cells = TypeMask(d);
            for (const char* text : {c.divider, c.divider2})
                if (text) {
                    divider->setText(text);
                    Control<QPushButton>(d, 365)->click();   // each value reaches a preview
                }
            for (const char* text : {c.offset, c.offset2})
                if (text) {
                    offset->setText(text);
                    Control<QPushButton>(d, 365)->click();
                }
            const QString typedDivider = divider->text();
            const QString typedOffset = offset->text();
            if (typedDivider.startsWith('-')) {
                // Cells changed afterwards (and back) leave the typed text.
                MaskCell(d, 2, 2)->setText("3");
                MaskCell(d, 2, 2)->setText("1");
                EXPECT_EQ(divider->text(), typedDivider);
            }
            EXPECT_EQ(offset->text(), typedOffset);
            ASSERT_EQ(Params(d)->ShownValues().size(), 52u);
            EXPECT_EQ(Params(d)->ShownValues()[50], c.usedDivider);
            EXPECT_EQ(Params(d)->ShownValues()[51], c.usedOffset);
            Control<QPushButton>(d, 1)->click();
        });
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, [&](const MCFilterSource& s) {
                      return MCImageProc::Convolve(s, MakeEditorMask(1, cells, c.usedDivider, c.usedOffset));
                  }));
        doc.GetFrameState(1)->UndoImage();
        ASSERT_EQ(Values(doc.GetFrameImage(1)), before[1]);
    }
}

// A divider of 0 shows as 1 as soon as it is typed, before the edit is left, and 1 is in force.
TEST_F(ParameterDialogs, MaskEditorShowsADividerOfZeroAsOneAtOnce)
{
    struct Case {
        const char* typed;   // keys typed into the emptied divider
        const char* shown;
        int used;
    };
    const Case cases[] = {{"0", "1", 1}, {"00", "10", 10}, {"5", "5", 5}, {"50", "50", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Run(ProcCmd::kSimpleMask, [&](QDialog* d) {
            TypeMask(d);
            QLineEdit* divider = Control<QLineEdit>(d, 1279);
            int finished = 0;
            QObject::connect(divider, &QLineEdit::editingFinished, d, [&finished] { ++finished; });
            divider->selectAll();
            QTest::keyClicks(divider, c.typed);
            EXPECT_EQ(finished, 0);
            EXPECT_EQ(divider->text(), c.shown);
            Control<QPushButton>(d, 365)->click();
            ASSERT_EQ(Params(d)->ShownValues().size(), 52u);
            EXPECT_EQ(Params(d)->ShownValues()[50], c.used);
            d->reject();
        });
    }
}

// The wait cursor of a preview, the dialog's buttons clicked on its window: up from the click on
// Preview, or on OK without a preview, while the operation computes and until the view, told to
// draw the result, has drawn it (and, after OK, until the command has applied the values and the
// view has drawn them); gone afterwards. The brightness and contrast dialog, which previews as its
// sliders move, shows none and leaves the drawing to the view.
TEST_F(ParameterDialogs, PreviewShowsTheWaitCursorFromTheClickUntilTheResultIsShown)
{
    struct Case {
        int id;
        int previewButton;
        bool waits;
    };
    const std::vector<Case> cases = {
        {ProcCmd::kSmoothing, 1228, true},   {ProcCmd::kMinMask, 1228, true},
        {ProcCmd::kMaxMask, 1228, true},     {ProcCmd::kMedianMask, 1228, true},
        {ProcCmd::kLocalAveraging, 1228, true}, {ProcCmd::kDustAndScratches, 1228, true},
        {ProcCmd::kUnsharpMask, 1228, true}, {ProcCmd::kEdgeEnhance, 1228, true},
        {ProcCmd::kSimpleMask, 365, true},   {ProcCmd::kBrightnessContrast, 1228, false},
    };
    // The view's calls, each with whether the wait cursor was up: "invalidate" when it was told
    // to draw, "draw" when it was made to draw at once.
    std::vector<std::pair<std::string, bool>> seen;
    const auto record = [&seen](const char* call) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen.emplace_back(call, cursor && cursor->shape() == Qt::WaitCursor);
    };
    view.onInvalidate = [&] { record("invalidate"); };
    view.onUpdate = [&] { record("draw"); };
    const auto unhook = qScopeGuard([&] {
        view.onInvalidate = nullptr;
        view.onUpdate = nullptr;
    });
    using Calls = std::vector<std::pair<std::string, bool>>;
    const auto click = [](QDialog* d, int id) {
        auto* button = Control<QAbstractButton>(d, id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(d->windowHandle(), Qt::LeftButton, {}, button->mapTo(d, button->rect().center()));
    };
    MCImage* base = doc.GetFrameImage(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Run(c.id, [&](QDialog* d) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(d, patience::kEventMs));
            // Brightness and contrast previews on its button in Manual mode.
            if (c.id == ProcCmd::kBrightnessContrast)
                click(d, 1149);
            seen.clear();
            click(d, c.previewButton);
            EXPECT_NE(doc.GetFrameImage(1), base) << "no preview";
            const Calls expected = c.waits ? Calls{{"invalidate", true}, {"draw", true}} : Calls{{"invalidate", false}};
            EXPECT_EQ(seen, expected);
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            click(d, 2);
        });
        ASSERT_EQ(doc.GetFrameImage(1), base);

        ASSERT_FALSE(doc.GetFrameState(1)->CanUndoImage());
        seen.clear();
        Run(c.id, [&](QDialog* d) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(d, patience::kEventMs));
            click(d, 1);
        });
        ASSERT_TRUE(doc.GetFrameState(1)->CanUndoImage()) << "OK applied nothing";
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), Calls::value_type("invalidate", c.waits)) << "the preview OK made";
        if (c.waits) {
            EXPECT_EQ(seen.at(1), Calls::value_type("draw", true)) << "the preview OK made was not drawn at once";
            EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& call) { return call.second; }))
                << "the cursor went before the values were applied";
            EXPECT_EQ(seen.back(), Calls::value_type("draw", true)) << "the cursor went before the view drew the values applied";
        } else {
            EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& call) { return call.first == "draw"; }), 0);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        doc.GetFrameState(1)->UndoImage();
        ASSERT_EQ(Values(doc.GetFrameImage(1)), before[1]);
        base = doc.GetFrameImage(1);
    }
}

// The frame current when the dialog opened is the one OK changes, even when another frame became
// current while the dialog was open; that other frame keeps its image and gets no step.
TEST_F(ParameterDialogs, OkChangesTheFrameBoundAtOpen)
{
    const auto median2 = [](const MCFilterSource& s) { return MCImageProc::MedianFilter(s, 2); };
    Run(ProcCmd::kMedianMask, [&](QDialog* d) {
        Control<MCEditDisabled>(d, 1088)->setText("2");
        Control<QPushButton>(d, 1228)->click();
        doc.GoToFrame(2);
        Control<QPushButton>(d, 1)->click();
    });
    EXPECT_EQ(doc.GetSeries().GetCurrentFrame(), 1u);
    EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, median2));
    EXPECT_TRUE(doc.GetFrameState(1)->CanUndoImage());
    EXPECT_EQ(Values(doc.GetFrameImage(2)), before[2]);
    EXPECT_FALSE(doc.GetFrameState(2)->CanUndoImage());
}

// OK makes the preview the bound frame's new image: after Preview then OK, and after OK alone (which
// previews), the frame's image after the command is the very image the dialog showed, not a second
// computation of it. The test marks one pixel of the shown image before the command goes on; a
// frame computed again would lose the mark. The shown pixels are the engine's, the frame's undo
// step holds that image and undoing it brings the original back; with apply-to-all every frame gets
// exactly one step and the others the engine's pixels for the same values.
TEST_F(ParameterDialogs, OkTakesThePreviewItShowsAsTheFramesStep)
{
    using P = MCImageProc;
    using Op = std::function<P::Result(const MCFilterSource&)>;
    std::array<std::int32_t, kMaskGridCells> cells{};
    struct Case {
        const char* what;
        int id;
        bool preview;   // Preview before OK
        bool all;
        std::function<void(QDialog*)> set;   // the values, typed or moved
        Op want;
    };
    const std::vector<Case> cases = {
        {"median, Preview then OK", ProcCmd::kMedianMask, true, false,
         [](QDialog* d) { Control<MCEditDisabled>(d, 1088)->setText("2"); },
         [](const MCFilterSource& s) { return P::MedianFilter(s, 2); }},
        {"median, OK alone, every frame", ProcCmd::kMedianMask, false, true,
         [](QDialog* d) { Control<MCEditDisabled>(d, 1088)->setText("3"); },
         [](const MCFilterSource& s) { return P::MedianFilter(s, 3); }},
        {"unsharp mask, Preview then OK, every frame", ProcCmd::kUnsharpMask, true, true,
         [](QDialog* d) {
             Control<MCEditDisabled>(d, 1088)->setText("2");
             Control<MCEditDisabled>(d, 1113)->setText("250");
         },
         [](const MCFilterSource& s) { return P::UnsharpMask(s, 2, 250, 0); }},
        {"brightness and contrast, Auto, every frame", ProcCmd::kBrightnessContrast, true, true,
         [](QDialog* d) {
             Control<QSlider>(d, 1290)->setValue(40);
             Control<QSlider>(d, 1293)->setValue(-25);
         },
         [](const MCFilterSource& s) { return P::BrightnessContrast(nullptr, s, 40, -25); }},
        {"brightness and contrast, Manual, OK alone", ProcCmd::kBrightnessContrast, false, false,
         [](QDialog* d) {
             Control<QRadioButton>(d, 1149)->click();
             Control<QSlider>(d, 1290)->setValue(-30);
         },
         [](const MCFilterSource& s) { return P::BrightnessContrast(nullptr, s, -30, 0); }},
        {"mask editor, Preview then OK, every frame", ProcCmd::kSimpleMask, true, true,
         [&cells](QDialog* d) { cells = TypeMask(d); },
         [&cells](const MCFilterSource& s) { return P::Convolve(s, MakeEditorMask(1, cells, 7, 0)); }},
        {"mask editor, OK alone", ProcCmd::kSimpleMask, false, false, [&cells](QDialog* d) { cells = TypeMask(d); },
         [&cells](const MCFilterSource& s) { return P::Convolve(s, MakeEditorMask(1, cells, 7, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.SetApplyProcessingToAll(c.all);
        std::vector<std::int32_t> steps;
        for (std::uint32_t i = 0; i < 3; ++i)
            steps.push_back(doc.GetFrameState(i)->GetUndoPosition());
        MCImage* shown = nullptr;
        Pixels marked;
        Run(c.id, [&](QDialog* d) {
            c.set(d);
            MCImage* previewed = nullptr;
            if (c.preview) {
                Settle(d);
                if (c.id != ProcCmd::kBrightnessContrast)
                    Control<QPushButton>(d, c.id == ProcCmd::kSimpleMask ? 365 : 1228)->click();
                previewed = doc.GetFrameImage(1);
                EXPECT_EQ(Params(d)->PreviewCount(), 1);
            }
            Control<QPushButton>(d, 1)->click();
            EXPECT_EQ(Params(d)->PreviewCount(), 1);
            // Closed; the command has not gone on yet.
            shown = doc.GetFrameImage(1);
            ASSERT_NE(shown, originals[1].get());
            if (c.preview) {
                EXPECT_EQ(shown, previewed) << "OK previewed again";
            }
            const Pixels computed = Engine(1, c.want);
            ASSERT_EQ(Values(shown), computed);
            ASSERT_NE(computed, before[1]);
            shown->GetPixels()[0] ^= 0x01;
            marked = Values(shown);
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(doc.GetFrameImage(1), shown);
        EXPECT_EQ(Values(doc.GetFrameImage(1)), marked) << "the bound frame was computed again";
        const MCFrameState* bound = doc.GetFrameState(1);
        ASSERT_NE(bound->GetUndoEntry(bound->GetUndoPosition()), nullptr);
        EXPECT_EQ(bound->GetUndoEntry(bound->GetUndoPosition())->image.get(), shown);
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(doc.GetFrameState(i)->GetUndoPosition(), steps[i] + ((c.all || i == 1) ? 1 : 0)) << i;
            if (i != 1) {
                EXPECT_EQ(Values(doc.GetFrameImage(i)), c.all ? Engine(i, c.want) : before[i]) << i;
            }
        }
        EXPECT_TRUE(messages.shown.empty());
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (doc.GetFrameState(i)->GetUndoPosition() > steps[i])
                doc.GetFrameState(i)->UndoImage();
            ASSERT_EQ(Values(doc.GetFrameImage(i)), before[i]) << i;
        }
    }
}

// Auto mode: a burst of moves computes nothing until the event loop is idle, then exactly one
// preview with the last values (and the panel shows its counts); OK right after a burst applies
// the burst's last values; Cancel with a preview due runs none and restores the frame.
TEST_F(ParameterDialogs, AutoPreviewsCoalesceToTheLatestValues)
{
    const auto bc = [](int b, int c) {
        return [b, c](const MCFilterSource& s) { return MCImageProc::BrightnessContrast(nullptr, s, b, c); };
    };
    Run(ProcCmd::kBrightnessContrast, [&](QDialog* d) {
        MCParameterDialog* p = Params(d);
        ASSERT_NE(p, nullptr);
        for (const int b : {10, 20, 35})
            Control<QSlider>(d, 1290)->setValue(b);
        for (const int c : {-5, -15})
            Control<QSpinBox>(d, 1294)->setValue(c);
        EXPECT_EQ(p->PreviewCount(), 0);
        EXPECT_TRUE(p->IsPreviewPending());
        EXPECT_EQ(Values(doc.GetFrameImage(1)), before[1]);
        Settle(d);
        EXPECT_EQ(p->PreviewCount(), 1);
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, bc(35, -15)));
        std::vector<std::int32_t> bins;
        ASSERT_TRUE(MCImageProc::BrightnessContrast(&bins, MCImageProc::MakeSource(originals[1].get()), 35, -15));
        EXPECT_EQ(Control<MCHistogramPanel>(d, 1002)->Bins(), bins);
        Settle(d);
        EXPECT_EQ(p->PreviewCount(), 1) << "no preview without a change";
        // A second burst, and OK before the loop runs again.
        Control<QSlider>(d, 1293)->setValue(60);
        Control<QSlider>(d, 1290)->setValue(-70);
        Control<QPushButton>(d, 1)->click();
        EXPECT_FALSE(p->IsPreviewPending());
        EXPECT_EQ(p->PreviewCount(), 2);
    });
    EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, bc(-70, 60)));
    EXPECT_EQ(Values(doc.GetFrameImage(0)), before[0]);
    doc.GetFrameState(1)->UndoImage();
    ASSERT_EQ(Values(doc.GetFrameImage(1)), before[1]);

    Run(ProcCmd::kBrightnessContrast, [&](QDialog* d) {
        Control<QSlider>(d, 1290)->setValue(50);
        Control<QPushButton>(d, 2)->click();
        Settle(d);
        EXPECT_EQ(Params(d)->PreviewCount(), 0);
    });
    EXPECT_EQ(Values(doc.GetFrameImage(1)), before[1]);
    EXPECT_FALSE(doc.GetFrameState(1)->CanUndoImage());
}

// The filter and amount dialogs preview only on Preview and OK, however the values move.
TEST_F(ParameterDialogs, MovesAloneNeverPreviewInTheFilterDialogs)
{
    for (const int id : {int(ProcCmd::kEdgeEnhance), int(ProcCmd::kUnsharpMask)}) {
        SCOPED_TRACE(id);
        Run(id, [&](QDialog* d) {
            Control<QSlider>(d, 1179)->setValue(12);
            Control<QSpinBox>(d, 1180)->setValue(13);
            Settle(d);
            EXPECT_EQ(Params(d)->PreviewCount(), 0);
            EXPECT_EQ(Values(doc.GetFrameImage(1)), before[1]);
            d->reject();
        });
    }
}

// Every dialog's "Help..." asks for its own topic: the opening command's id + 0x10000 for the
// filters and Edge Enhancement, 0x20000 + the dialog's template for the other two.
TEST_F(ParameterDialogs, HelpAsksForTheDialogsTopic)
{
    const std::vector<std::pair<int, int>> cases = {
        {ProcCmd::kSmoothing, 98609},        {ProcCmd::kMinMask, 98455},     {ProcCmd::kMaxMask, 98457},
        {ProcCmd::kMedianMask, 98456},       {ProcCmd::kLocalAveraging, 98462},
        {ProcCmd::kDustAndScratches, 98610}, {ProcCmd::kUnsharpMask, 98465}, {ProcCmd::kEdgeEnhance, 98615},
        {ProcCmd::kBrightnessContrast, 131369}, {ProcCmd::kSimpleMask, 131423},
    };
    for (const auto& [id, topic] : cases) {
        SCOPED_TRACE(id);
        messages.shown.clear();
        Run(id, [&](QDialog* d) {
            auto* help = Control<QPushButton>(d, 1367);
            ASSERT_NE(help, nullptr);
            EXPECT_FALSE(help->isHidden());
            EXPECT_EQ(help->text(), "Help...");
            help->click();
            d->reject();
        });
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_TRUE(messages.shown[0].text.contains(QString::number(topic))) << messages.shown[0].text.toStdString();
    }
    // A dialog without a topic hides the button.
    std::unique_ptr<MCParameterDialog> amount = MakeAmountDialog();
    amount->SetHelpTopic(0);
    EXPECT_TRUE(Control<QPushButton>(amount.get(), 1367)->isHidden());
}

// The panel's columns: sampled from n bins at trunc(i n / 256 + 0.5), the two tallest replaced by
// their neighbours, the second pass's tallest as 100 pixels, a non-empty column at least 1.
TEST(HistogramPanel, ColumnHeightsFollowTheSampledBins)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> bins;
        std::vector<std::pair<int, int>> heights; // column, height; every other column 0
    };
    std::vector<std::int32_t> dominated(256, 0);
    dominated[0] = 100000; // a black background
    dominated[10] = 50;
    dominated[20] = 25;
    dominated[30] = 1;
    std::vector<std::int32_t> pair(256, 0);
    pair[5] = 1000;
    pair[6] = 1000;
    pair[7] = 1;
    std::vector<std::int32_t> twelveBit(4096, 0);
    for (int i = 0; i < 256; ++i) {
        twelveBit[std::size_t(16 * i)] = i + 1;
        twelveBit[std::size_t(16 * i + 1)] = 1000000; // never sampled
    }
    std::vector<std::int32_t> few(100, 0);
    few[1] = 4; // columns 2 and 3 (trunc(2 x 0.39 + 0.5) = 1, trunc(3 x 0.39 + 0.5) = 1)
    few[50] = 8; // columns 127 and 128
    few[99] = 2; // columns 253 to 255
    const std::vector<Case> cases = {
        {"dominating bin", dominated, {{20, 50}, {30, 2}}},
        {"equal tallest and a tiny column", pair, {{5, 100}, {6, 100}, {7, 1}}},
        // Column i holds i + 1; the last two (256, then 255) are replaced, so 255 is the scale.
        {"12-bit every 16th", twelveBit, {{0, 1}, {1, 1}, {2, 1}, {99, 39}, {100, 40}, {254, 100}, {255, 100}}},
        {"fewer bins than columns", few,
         {{2, 50}, {3, 50}, {127, 100}, {128, 100}, {129, 100}, {253, 25}, {254, 25}, {255, 25}}},
        {"empty", std::vector<std::int32_t>(256, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heights = MCHistogramPanel::ColumnHeights(c.bins);
        std::array<int, 256> want{};
        for (const auto& [column, height] : c.heights)
            want[std::size_t(column)] = height;
        if (c.bins.size() == 4096) {
            for (const auto& [column, height] : c.heights)
                EXPECT_EQ(heights[std::size_t(column)], height) << column;
            // Rounding to the nearest pixel, rising by 100 / 255 per column.
            for (int i = 3; i < 254; ++i)
                EXPECT_EQ(heights[std::size_t(i)], int((i + 1) * 100.0 / 255 + 0.5)) << i;
            continue;
        }
        EXPECT_EQ(heights, want);
    }
}

// Each column is a black line of its height standing on y = 115 at x = 2 + column, its top
// pixel at 116 - height, and the picture fills the panel.
TEST(HistogramPanel, DrawsEachColumnAboveTheBaseLine)
{
    std::vector<std::int32_t> bins(256, 0);
    bins[0] = 9000;
    bins[1] = 8000;
    bins[41] = 100;
    MCHistogramPanel panel;
    panel.SetBins(bins);
    // Pass one replaces column 0 by 8000, pass two column 0 again (the first 8000) by 8000: the
    // scale is 8000, so column 1 is 100 pixels and column 41 trunc(1.25 + 0.5) = 1.
    const auto heights = MCHistogramPanel::ColumnHeights(bins);
    ASSERT_EQ(heights[1], 100);
    ASSERT_EQ(heights[41], 1);
    const QImage picture = panel.Picture();
    ASSERT_EQ(picture.size(), QSize(260, 144));
    const auto black = [&](int x, int y) { return picture.pixelColor(x, y) == QColor(Qt::black); };
    EXPECT_TRUE(black(3, 115));
    EXPECT_TRUE(black(3, 16));
    EXPECT_FALSE(black(3, 15));
    EXPECT_TRUE(black(43, 115));
    EXPECT_FALSE(black(43, 114));
    EXPECT_FALSE(black(44, 115));
    panel.resize(262, 146);
    const QImage shown = panel.grab().toImage();
    EXPECT_EQ(shown.pixelColor(3, 115), QColor(Qt::black));
}

} // namespace
