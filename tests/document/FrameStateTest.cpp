// Frame state: level/window limits and history, the default annotation height, image undo with
// the header elements each step changed (checked with dcmdump), and the layer's image ownership.

#include "common/Patience.h"
#include "common/PydicomFixtures.h"
#include "common/ReferenceTools.h"
#include "dicom/CDicomTag.h"
#include "document/DisplayRendering.h"
#include "document/MCFrameState.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<MCImage> Grey8(int32_t width, int32_t height, uint8_t lo, uint8_t hi)
{
    std::vector<uint8_t> px(size_t(width) * height);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint8_t>(lo + (i % (size_t(hi - lo) + 1)));
    auto image = std::make_unique<MCImage>(MCImage::FromPixels(px.data(), 8, width, height, false, 128, 256));
    image->GetHeader()->minValue = lo;
    image->GetHeader()->maxValue = hi;
    return image;
}

TEST(FrameState, WindowLevelLimitsAndHistory)
{
    MCFrameState state(Grey8(16, 16, 0, 255));
    const MCWindowLevelState& wl = state.GetWindowLevel();
    EXPECT_EQ(wl.minCentre, 0);
    EXPECT_EQ(wl.maxCentre, 255);
    EXPECT_EQ(wl.minWidth, 1);
    EXPECT_EQ(wl.maxWidth, 511);
    EXPECT_EQ(wl.centre, 128);
    EXPECT_EQ(wl.initialWidth, 256);
    EXPECT_TRUE(state.GetWindowLevelHistory().empty());

    // A centre above its maximum with a valid width: only the width changes.
    state.ApplyWindowLevel(300, 100);
    state.PushWindowLevelHistory();
    EXPECT_EQ(wl.centre, 128);
    EXPECT_EQ(wl.width, 100);
    ASSERT_EQ(state.GetWindowLevelHistory().size(), 2u);  // the state before and after
    EXPECT_EQ(state.GetLayer()->GetImage()->GetHeader()->windowWidth, 100);

    // A step that changes nothing adds no entry.
    state.ApplyWindowLevel(128, 100);
    state.PushWindowLevelHistory();
    EXPECT_EQ(state.GetWindowLevelHistory().size(), 2u);

    state.ApplyWindowLevel(50, 60);
    state.PushWindowLevelHistory();
    ASSERT_EQ(state.GetWindowLevelPosition(), 2);
    ASSERT_TRUE(state.UndoWindowLevel());
    EXPECT_EQ(wl.centre, 128);
    EXPECT_EQ(wl.width, 100);
    ASSERT_TRUE(state.UndoWindowLevel());
    EXPECT_EQ(wl.width, 256);
    EXPECT_FALSE(state.UndoWindowLevel());
    ASSERT_TRUE(state.RedoWindowLevel());
    ASSERT_TRUE(state.RedoWindowLevel());
    EXPECT_EQ(wl.centre, 50);
    EXPECT_EQ(wl.width, 60);
    EXPECT_FALSE(state.RedoWindowLevel());

    // A new step after an undo drops the redo entries; the history is capped.
    state.UndoWindowLevel();
    state.ApplyWindowLevel(70, 60);
    state.PushWindowLevelHistory();
    EXPECT_EQ(state.GetWindowLevelHistory().size(), 3u);
    EXPECT_FALSE(state.RedoWindowLevel());
    for (int i = 0; i < MCFrameState::MaxWindowLevelSteps + 50; ++i) {
        state.ApplyWindowLevel(10 + i % 200, 60 + i % 2);
        state.PushWindowLevelHistory();
    }
    EXPECT_EQ(int(state.GetWindowLevelHistory().size()), MCFrameState::MaxWindowLevelSteps);
    EXPECT_EQ(state.GetWindowLevelPosition(), MCFrameState::MaxWindowLevelSteps - 1);
}

TEST(FrameState, DefaultAnnotationHeight)
{
    const struct
    {
        int32_t width;
        bool type;
        int32_t factor;
        int32_t height;
    } cases[] = {
        {512, true, 40, 14},  // 12.8 lies between 12 and 14
        {30, true, 40, 1},    {4000, true, 40, 96}, {480, true, 40, 12}, {512, false, 40, 12},
        {512, true, 0, 12},   {2560, true, 40, 64}, {100, true, 48, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCFrameState::GetDefaultAnnotationHeight(c.width, c.type, c.factor), c.height)
            << c.width << " " << c.factor;
}

// dcmdump's lines for the elements the steps change.
QString DumpElements(CDicomFile& file, const QString& path)
{
    if (!file.WriteFile(path))
        return "write failed";
    QProcess p;
    p.start("dcmdump", {"+P", "0028,0004", "+P", "0028,0006", "+P", "0028,0010", "+P", "0028,0011", path});
    p.waitForFinished(patience::kProcessMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::unique_ptr<CDicomTag> Element(uint16_t g, uint16_t e, const char* vr, const QByteArray& value)
{
    auto tag = std::make_unique<CDicomTag>(g, e, uint32_t(value.size()), value.constData());
    tag->SetVR(vr);
    tag->PadValue();
    return tag;
}

QByteArray Us(uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); }

// A photometric change (which also adds Planar Configuration, absent before) then a turn,
// undone both and redone both: the file header matches the original, then the edited one.
TEST(FrameState, ImageUndoRestoresEveryChangedElement)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/grey.dcm";
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(6, 8, 8)
ds.PixelData = bytes(range(48))
save(ds, sys.argv[1])
)PY", {source}));
    CDicomFile file;
    ASSERT_TRUE(file.Open(source, true));
    std::unique_ptr<MCImage> first = file.DetachFrame(0);
    ASSERT_TRUE(first);
    MCFrameState state(&file, std::move(first), 0);
    const QString original = DumpElements(file, dir.path() + "/a.dcm");
    ASSERT_TRUE(original.contains("MONOCHROME2"));
    ASSERT_FALSE(original.contains("PlanarConfiguration"));

    // Step 1: colour, as processing does it: the header first, then the step.
    auto colour = std::make_unique<MCImage>(*state.GetLayer()->GetImage());
    ASSERT_GT(colour->ConvertTo24Bit(), 0);
    auto changed1 = std::make_unique<CDicomHeader>();
    changed1->SetTag(Element(0x0028, 0x0004, "CS", "RGB").get());
    changed1->SetTag(Element(0x0028, 0x0006, "US", Us(0)).get());
    for (const auto& tag : changed1->GetTags())
        file.SetTag(tag.get());
    ASSERT_TRUE(state.ApplyImageStep(std::move(colour), std::move(changed1)));

    // Step 2: a turn, which swaps rows and columns.
    auto turned = std::make_unique<MCImage>(*state.GetLayer()->GetImage());
    ASSERT_TRUE(turned->Rotate90(1));
    auto changed2 = std::make_unique<CDicomHeader>();
    changed2->SetTag(Element(0x0028, 0x0010, "US", Us(8)).get());
    changed2->SetTag(Element(0x0028, 0x0011, "US", Us(6)).get());
    for (const auto& tag : changed2->GetTags())
        file.SetTag(tag.get());
    ASSERT_TRUE(state.ApplyImageStep(std::move(turned), std::move(changed2)));
    const QString edited = DumpElements(file, dir.path() + "/b.dcm");
    EXPECT_TRUE(edited.contains("RGB"));
    EXPECT_EQ(state.GetImageWidth(), 6);
    EXPECT_EQ(state.GetImageHeight(), 8);

    state.UndoImage();
    state.UndoImage();
    EXPECT_EQ(state.GetUndoPosition(), 0);
    EXPECT_EQ(DumpElements(file, dir.path() + "/c.dcm"), original);
    EXPECT_EQ(state.GetImageWidth(), 8);
    EXPECT_EQ(state.GetLayer()->GetImage()->GetBitsPerPixel(), 8);
    state.UndoImage();  // at step 0: nothing
    EXPECT_EQ(state.GetUndoPosition(), 0);

    state.RedoImage();
    state.RedoImage();
    EXPECT_EQ(DumpElements(file, dir.path() + "/d.dcm"), edited);
    EXPECT_EQ(state.GetLayer()->GetImage()->GetBitsPerPixel(), 24);
    EXPECT_FALSE(state.CanRedoImage());

    // Only the current image survives a reset.
    MCImage* current = state.GetLayer()->GetImage();
    state.ResetUndo();
    EXPECT_EQ(state.GetUndoCount(), 1);
    EXPECT_EQ(state.GetUndoEntry(0)->image.get(), current);
    EXPECT_FALSE(state.CanUndoImage());

    // An operation that returned nothing adds no step.
    EXPECT_FALSE(state.ApplyImageStep(nullptr));
    EXPECT_EQ(state.GetUndoCount(), 1);
}

TEST(FrameState, UndoStackIsCapped)
{
    MCFrameState state(Grey8(4, 4, 0, 255));
    for (int i = 0; i < MCFrameState::MaxUndoSteps + 10; ++i)
        ASSERT_TRUE(state.ApplyImageStep(Grey8(4, 4, 0, uint8_t(100 + i))));
    EXPECT_EQ(state.GetUndoCount(), MCFrameState::MaxUndoSteps);
    EXPECT_EQ(state.GetUndoPosition(), MCFrameState::MaxUndoSteps - 1);
    EXPECT_EQ(state.GetLayer()->GetImage(), state.GetUndoEntry(state.GetUndoPosition())->image.get());
    for (int i = 0; i < MCFrameState::MaxUndoSteps + 10; ++i)
        state.UndoImage();
    EXPECT_EQ(state.GetUndoPosition(), 0);
    EXPECT_EQ(state.GetLayer()->GetImage(), state.GetUndoEntry(0)->image.get());
}

TEST(FrameState, LayerRendering)
{
    // A normal-mode layer never frees its image.
    MCFrameState grey(Grey8(8, 4, 0, 255));
    MCImage* image = grey.GetLayer()->GetImage();
    grey.ReleaseOnDemandImage();
    EXPECT_EQ(grey.GetLayer()->GetImage(), image);

    // The cached picture is built once and dropped by a level/window change.
    ASSERT_TRUE(grey.GetLayer()->GetDisplayBitmap());
    const uchar* bits = grey.GetLayer()->DisplayBitmap().constBits();
    ASSERT_TRUE(grey.GetLayer()->GetDisplayBitmap());
    EXPECT_EQ(grey.GetLayer()->DisplayBitmap().constBits(), bits);
    const QImage before = grey.GetLayer()->DisplayBitmap();
    grey.ApplyWindowLevel(40, 30);
    EXPECT_FALSE(grey.GetLayer()->HasDisplayBitmap());
    ASSERT_TRUE(grey.GetLayer()->GetDisplayBitmap());
    EXPECT_NE(grey.GetLayer()->DisplayBitmap(), before);
    EXPECT_EQ(grey.GetLayer()->DisplayBitmap(), ToGdiplusBitmap(*image, nullptr, false, false, 0));

    // An 8-bit palette-colour image is shown from a 24-bit copy.
    auto colour = Grey8(8, 4, 0, 255);
    std::vector<uint8_t> palette(1024);
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = uint8_t(i);
        palette[4 * i + 1] = uint8_t(255 - i);
        palette[4 * i + 2] = uint8_t(i / 2);
    }
    ASSERT_TRUE(colour->SetPalette256(palette.data()));
    ASSERT_TRUE(colour->HasColorPalette());
    MCImage copy(*colour);
    ASSERT_GT(copy.ConvertTo24Bit(), 0);
    MCFrameState coloured(std::move(colour));
    ASSERT_TRUE(coloured.GetLayer()->GetDisplayBitmap());
    EXPECT_EQ(coloured.GetLayer()->DisplayBitmap(), ToGdiplusBitmap(copy, nullptr, false, false, 0));
}

} // namespace

// The header a frame was loaded with stays as it was while the file is edited, element for
// element, and the frames of one file share it.
TEST(FrameState, LoadedHeaderOutlivesEditsOfTheFile)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/two.dcm";
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(4, 4, 8)
ds.NumberOfFrames = 2
ds.PatientName = 'Before^Edit'
item = Dataset()
item.CodeValue = 'C1'
ds.ProcedureCodeSequence = [item]
ds.PixelData = bytes(range(32))
save(ds, sys.argv[1])
)PY", {source}));
    CDicomFile file;
    ASSERT_TRUE(file.Open(source, true));
    const std::unique_ptr<CDicomFile> asLoaded = CDicomFile::FromHeader(&file);
    std::vector<std::unique_ptr<MCFrameState>> states;
    ASSERT_TRUE(MCImageSeries::MakeFrameStates(&file, false, {}, states));
    ASSERT_EQ(states.size(), 2u);

    file.SetTag(Element(0x0010, 0x0010, "PN", "After^Edit").get());
    file.RemoveTag(0x0008, 0x1032);

    const CDicomHeader* loaded = states[0]->GetFrameHeader();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(states[1]->GetFrameHeader(), loaded);
    EXPECT_EQ(loaded->GetPatientName(), "Before^Edit");
    ASSERT_EQ(loaded->GetTagCount(), asLoaded->GetTagCount());
    for (size_t i = 0; i < loaded->GetTagCount(); ++i) {
        EXPECT_TRUE(CDicomTag::IsEqual(loaded->GetTag(i), asLoaded->GetTag(i))) << i;
        EXPECT_EQ(loaded->GetTag(i)->GetStoredName(), asLoaded->GetTag(i)->GetStoredName()) << i;
    }
}

TEST(FrameState, HandsBackTheImageItWasMadeWithOnlyWhileNothingChangedIt)
{
    // Untouched: the image comes back and the frame is left blank.
    {
        auto image = Grey8(4, 4, 0, 255);
        const MCImage* made = image.get();
        MCFrameState state(std::move(image));
        std::unique_ptr<MCImage> back = state.TakeLoadedImage();
        EXPECT_EQ(back.get(), made);
        EXPECT_EQ(state.GetLayer(), nullptr);
        EXPECT_FALSE(state.CanUndoImage());
        EXPECT_EQ(state.TakeLoadedImage(), nullptr);
    }
    // Changed (a step made), or changed and undone: the state keeps its images and shows the same.
    for (bool undone : {false, true}) {
        SCOPED_TRACE(undone);
        MCFrameState state(Grey8(4, 4, 0, 255));
        ASSERT_TRUE(state.ApplyImageStep(Grey8(4, 4, 10, 20)));
        if (undone)
            state.UndoImage();
        const MCImage* shown = state.GetLayer()->PeekImage();
        EXPECT_EQ(state.TakeLoadedImage(), nullptr);
        ASSERT_NE(state.GetLayer(), nullptr);
        EXPECT_EQ(state.GetLayer()->PeekImage(), shown);
        EXPECT_EQ(state.GetUndoCount(), 2);
    }
    // No image: nothing to hand back.
    MCFrameState blank(nullptr);
    EXPECT_EQ(blank.TakeLoadedImage(), nullptr);
}
