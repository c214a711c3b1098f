// The amount and brightness/contrast dialogs driven offscreen through the document's commands:
// preview on the frame bound at open, Cancel putting its image back, OK applying the values the
// frame showed (previewing again when they changed), typed values clamped to the slider range,
// and the Auto mode previewing on every move. Each result is compared with the engine run
// directly on a copy of the original frame.

#include "common/FakeDocumentView.h"
#include "common/FakeProgress.h"
#include "common/ModalDialogs.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "imaging/MCImage.h"
#include "processing/ImageProc.h"
#include "processing/ProcessingCommands.h"
#include "processing/ui/MCParameterDialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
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

template <typename T>
T* Ctl(QDialog* dialog, int id)
{
    return dialog->findChild<T*>(QStringLiteral("ctl%1").arg(id));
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

// Preview shows the result on the bound frame; Cancel puts the very image back, no step made.
TEST_F(ParameterDialogs, AmountPreviewThenCancelRestoresTheFrame)
{
    MCImage* shownBefore = doc.GetFrameImage(1);
    const int steps = doc.GetFrameState(1)->GetUndoCount();
    Run(ProcCmd::kEdgeEnhance, [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Edge Enhancement");
        auto* slider = Ctl<QSlider>(d, 1179);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->value(), 50);
        EXPECT_EQ(slider->maximum(), 100);
        Ctl<QLineEdit>(d, 1113)->setText("30");
        Ctl<QPushButton>(d, 1228)->click();
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, [](const MCFilterSource& s) {
                      return MCImageProc::EdgeEnhance(s, 30);
                  }));
        EXPECT_NE(Values(doc.GetFrameImage(1)), before[1]);
        Ctl<QPushButton>(d, 2)->click();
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
        Ctl<QLineEdit>(d, 1113)->setText("20");
        Ctl<QPushButton>(d, 1228)->click();
        EXPECT_EQ(Values(doc.GetFrameImage(1)),
                  Engine(1, [](const MCFilterSource& s) { return MCImageProc::EdgeEnhance(s, 20); }));
        Ctl<QSpinBox>(d, 1180)->setValue(70);
        EXPECT_EQ(Ctl<QLineEdit>(d, 1113)->text(), "70");
        EXPECT_EQ(Ctl<QSlider>(d, 1179)->value(), 70);
        Ctl<QPushButton>(d, 1)->click();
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
            Ctl<QLineEdit>(d, 1113)->setText(c.typed);
            if (c.preview) {
                Ctl<QPushButton>(d, 1228)->click();
                EXPECT_EQ(Ctl<QLineEdit>(d, 1113)->text().toInt(), c.used);
                EXPECT_EQ(Ctl<QSlider>(d, 1179)->value(), c.used);
            }
            Ctl<QPushButton>(d, 1)->click();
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
        Ctl<QSlider>(d, 1293)->setValue(80);
        EXPECT_NE(Values(doc.GetFrameImage(1)), before[1]);
        d->reject();
    });
    EXPECT_EQ(doc.GetFrameState(1)->GetUndoCount(), steps[1]);
    EXPECT_EQ(Values(doc.GetFrameImage(1)), before[1]);
    Run(ProcCmd::kBrightnessContrast, [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Brightness - Contrast");
        ASSERT_NE(Ctl<QWidget>(d, 1002), nullptr);
        EXPECT_TRUE(Ctl<QRadioButton>(d, 1148)->isChecked());
        EXPECT_FALSE(Ctl<QPushButton>(d, 1228)->isEnabled());
        Ctl<QSlider>(d, 1290)->setValue(40);
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, bc(40, 0)));
        Ctl<QSpinBox>(d, 1294)->setValue(-25);
        EXPECT_EQ(Ctl<QSlider>(d, 1293)->value(), -25);
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, bc(40, -25)));
        Ctl<QRadioButton>(d, 1149)->click();
        EXPECT_TRUE(Ctl<QPushButton>(d, 1228)->isEnabled());
        Ctl<QSlider>(d, 1290)->setValue(-60);
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, bc(40, -25))) << "manual mode waits";
        Ctl<QLineEdit>(d, 1295)->setText("500");
        Ctl<QPushButton>(d, 1)->click();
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
            EXPECT_EQ(Ctl<QSlider>(d, 1090)->maximum(), 5);
            EXPECT_EQ(Ctl<QSlider>(d, 1090)->value(), 1);
            if (auto* t = Ctl<QSlider>(d, 1177)) {
                EXPECT_EQ(t->maximum(), range);
                EXPECT_EQ(t->value(), c.id == ProcCmd::kLocalAveraging ? range : 0);
            }
            if (auto* a = Ctl<QSlider>(d, 1179)) {
                EXPECT_EQ(a->value(), 100);
            }
            for (const auto& [edit, text] : c.typed)
                Ctl<QLineEdit>(d, edit)->setText(text);
            Ctl<QPushButton>(d, 1228)->click();
            EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, c.want));
            Ctl<QPushButton>(d, 1)->click();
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
        Ctl<QLineEdit>(d, 1088)->setText("2");
        Ctl<QPushButton>(d, 1228)->click();
        EXPECT_EQ(Values(doc.GetFrameImage(1)),
                  Engine(1, [](const MCFilterSource& s) { return MCImageProc::MedianFilter(s, 2); }));
        Ctl<QLineEdit>(d, 1088)->setText("5");
        Ctl<QPushButton>(d, 1)->click();
    });
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Values(doc.GetFrameImage(i)),
                  Engine(i, [](const MCFilterSource& s) { return MCImageProc::MedianFilter(s, 5); }))
            << i;
}

// The mask editor: the divider follows |sum of the cells|, a negative offset stays, edits after
// the preview reach OK, and only a real change of size clears the grid.
TEST_F(ParameterDialogs, MaskEditorPreviewsAndAppliesTheLatestMask)
{
    const auto cell = [](QDialog* d, int r, int c) { return Ctl<QLineEdit>(d, 1178 + 7 * r + c); };
    // An asymmetric 3 x 3 mask in the centred block (rows and columns 2..4).
    std::array<std::int32_t, kMaskGridCells> cells{};
    cells[7 * 2 + 2] = 1;
    cells[7 * 2 + 3] = 2;
    cells[7 * 3 + 3] = 4;
    std::array<std::int32_t, kMaskGridCells> previewed = cells;
    cells[7 * 4 + 4] = -1;
    Run(ProcCmd::kSimpleMask, [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Simple Mask");
        EXPECT_EQ(Ctl<QComboBox>(d, 1273)->currentText(), "3 X 3");
        EXPECT_FALSE(cell(d, 1, 1)->isEnabled());
        EXPECT_TRUE(cell(d, 4, 4)->isEnabled());
        cell(d, 2, 2)->setText("1");
        cell(d, 2, 3)->setText("2");
        cell(d, 3, 3)->setText("4");
        EXPECT_EQ(Ctl<QLineEdit>(d, 1279)->text(), "7");
        Ctl<QLineEdit>(d, 1482)->setText("-20");
        Ctl<QPushButton>(d, 365)->click();
        EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, [&](const MCFilterSource& s) {
                      return MCImageProc::Convolve(s, MakeEditorMask(1, previewed, 7, -20));
                  }));
        cell(d, 4, 4)->setText("-1");
        EXPECT_EQ(Ctl<QLineEdit>(d, 1279)->text(), "6");
        // Choosing the same size again keeps the grid; another size clears it.
        Ctl<QComboBox>(d, 1273)->setCurrentIndex(1);
        EXPECT_EQ(cell(d, 2, 3)->text(), "2");
        Ctl<QPushButton>(d, 1)->click();
    });
    EXPECT_EQ(Values(doc.GetFrameImage(1)), Engine(1, [&](const MCFilterSource& s) {
                  return MCImageProc::Convolve(s, MakeEditorMask(1, cells, 6, -20));
              }));
    Run(ProcCmd::kSimpleMask, [&](QDialog* d) {
        cell(d, 2, 2)->setText("3");
        Ctl<QComboBox>(d, 1273)->setCurrentIndex(2);
        EXPECT_EQ(cell(d, 2, 2)->text(), "0");
        EXPECT_EQ(Ctl<QLineEdit>(d, 1279)->text(), "1");
        EXPECT_TRUE(cell(d, 1, 1)->isEnabled());
        d->reject();
    });
}

} // namespace
