// The document's image commands on documents opened from pydicom files: filters on the current
// frame or every frame with undo and redo, an operation without result, a result given for the
// current frame, turns with their header and overlay rewrites and their undo, grey and RGB
// conversion with the pixel description that dcmdump reads back, the window that an undone
// conversion brings back, and the palettes on one or every frame.

#include "common/Dcmdump.h"
#include "common/FakeDocumentView.h"
#include "common/FakeProgress.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "dicom/CDicomDir.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "document/MCOverlayObject.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "processing/ProcessingCommands.h"

#include <QImage>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// mf.dcm: three 16-bit frames of 4 rows x 6 columns with orientation, spacing "0.5\1.0" and
// graphic overlays in groups 6000 and 6004 (none in 6002); rgb.dcm: one 3 x 5 RGB frame;
// rgb3.dcm: three RGB frames.
const char* kFixtures = R"PY(
folder = sys.argv[1]
rng = np.random.default_rng(15)
ds = base(4, 6)
ds.NumberOfFrames = 3
ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
ds.PatientOrientation = ['L', 'P']
ds.PixelSpacing = ['0.5', '1.0']
ds.PixelData = rng.integers(0, 1000, (3, 4, 6)).astype('<u2').tobytes()
for g in (0x6000, 0x6004):
    bits = rng.integers(0, 2, (4, 6)).astype(np.uint8)
    ds.add_new((g, 0x0010), 'US', 4)
    ds.add_new((g, 0x0011), 'US', 6)
    ds.add_new((g, 0x0040), 'CS', 'G')
    ds.add_new((g, 0x0050), 'SS', [1, 1])
    ds.add_new((g, 0x0100), 'US', 1)
    ds.add_new((g, 0x0102), 'US', 0)
    ds.add_new((g, 0x3000), 'OW', np.packbits(bits.ravel(), bitorder='little').tobytes() + b'\0')
save(ds, folder + '/mf.dcm')
for name, frames in (('rgb.dcm', 1), ('rgb3.dcm', 3)):
    c = base(3, 5, bits=8, photometric='RGB', samples=3)
    if frames > 1:
        c.NumberOfFrames = frames
    c.PixelData = rng.integers(0, 256, (frames, 3, 5, 3)).astype(np.uint8).tobytes()
    save(c, folder + '/' + name)
# pal.dcm: 8-bit palette colour; mixed/: a grey 8-bit file and a palette colour one in one series.
import os
os.makedirs(folder + '/mixed')
def palette(ds):
    i = np.arange(256)
    for name, el, values in (('Red', 0x1101, i), ('Green', 0x1102, 255 - i), ('Blue', 0x1103, (i * 3) % 256)):
        setattr(ds, name + 'PaletteColorLookupTableDescriptor', [256, 0, 16])
        ds[0x0028, el].VR = 'US'
        setattr(ds, name + 'PaletteColorLookupTableData', (values.astype(np.uint16) * 257).tobytes())
p = base(4, 6, 8, 0, 'PALETTE COLOR')
p.PixelData = rng.integers(0, 256, (4, 6)).astype(np.uint8).tobytes()
palette(p)
save(p, folder + '/pal.dcm')
p.InstanceNumber = 2
p.SOPInstanceUID = p.file_meta.MediaStorageSOPInstanceUID = generate_uid()
save(p, folder + '/mixed/b.dcm')
g = base(4, 6, 8)
g.InstanceNumber = 1
g.PixelData = rng.integers(0, 256, (4, 6)).astype(np.uint8).tobytes()
save(g, folder + '/mixed/a.dcm')
)PY";

// Compares the overlays, orientation and spacing of a written header with the original after
// a transform (np.rot90 k turns counter-clockwise, or a flip).
const char* kOverlayCheck = R"PY(
orig = pydicom.dcmread(sys.argv[1], force=True)
got = pydicom.dcmread(sys.argv[2], force=True)
k = int(sys.argv[3])
for g in (0x6000, 0x6004):
    want = np.rot90(orig.overlay_array(g), k)
    have = got.overlay_array(g)
    assert have.shape == want.shape, (hex(g), have.shape, want.shape)
    assert (have == want).all(), hex(g)
    assert got[g, 0x0010].value == want.shape[0] and got[g, 0x0011].value == want.shape[1]
sp = [float(v) for v in orig.PixelSpacing]
if k % 2:
    sp.reverse()
assert [float(v) for v in got.PixelSpacing] == sp, got.PixelSpacing
if k % 4 == 0:
    assert list(got.ImageOrientationPatient) == list(orig.ImageOrientationPatient)
    assert list(got.PatientOrientation) == list(orig.PatientOrientation)
else:
    assert list(got.ImageOrientationPatient) != list(orig.ImageOrientationPatient)
)PY";

using Pixels = std::vector<int>;

Pixels Values(const MCImage* image)
{
    Pixels out;
    if (!image || !image->GetBlock())
        return out;
    const int bytes = image->GetBitsPerPixel() / 8;
    const std::uint8_t* p = image->GetPixels();
    const int n = image->GetWidth() * image->GetHeight() * bytes;
    for (int i = 0; i < n; i += bytes)
        out.push_back(bytes == 2 ? int(p[i] | (p[i + 1] << 8)) : int(p[i]));
    return out;
}

// np.rot90(a, 1) of a w x h image: new(r, c) = old(c, w - 1 - r), new width h.
Pixels RotateLeft(const Pixels& in, int w, int h)
{
    Pixels out(in.size());
    for (int r = 0; r < w; ++r)
        for (int c = 0; c < h; ++c)
            out[r * h + c] = in[c * w + (w - 1 - r)];
    return out;
}

class ProcessingCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pyfixture::Run(kFixtures, {dir.path()}));
        InstallProcessingCommands();
    }
    void Open(COrlinDICOMDoc& doc, const char* name)
    {
        doc.SetView(&view);
        ASSERT_TRUE(doc.OnOpenDocument(dir.path() + "/" + name));
    }
    static std::vector<Pixels> Frames(COrlinDICOMDoc& doc)
    {
        std::vector<Pixels> out;
        for (std::uint32_t i = 0; i < doc.GetSeries().GetFrameCount(); ++i)
            out.push_back(Values(doc.GetFrameImage(i)));
        return out;
    }
    static int Steps(COrlinDICOMDoc& doc, std::uint32_t i) { return doc.GetFrameState(i)->GetUndoCount(); }
    // dcmdump's value of an element of the file written from the document's first file.
    std::map<std::string, std::string> Dump(COrlinDICOMDoc& doc, const QString& name)
    {
        std::map<std::string, std::string> out;
        const QString path = dir.path() + "/" + name;
        if (!doc.GetSeries().GetFile(0)->WriteFile(path))
            return out;
        const dcmdump::Result r = dcmdump::Run(path);
        for (const auto& e : r.elements) {
            char key[16];
            std::snprintf(key, sizeof key, "%04x,%04x", e.group, e.element);
            // String values without their padding blank.
            std::string value = e.value;
            while (value.size() > 2 && value.back() == ']' && value[value.size() - 2] == ' ')
                value.erase(value.size() - 2, 1);
            out[key] = value;
        }
        return out;
    }

    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progress;
    FakeDocumentView view;
    QTemporaryDir dir;
};

// Invert (m + M - p of each frame's own range) through the document's command routing, on the
// current frame alone and on every frame, with undo and redo of each.
TEST_F(ProcessingCommands, FilterOnCurrentOrEveryFrameWithUndoRedo)
{
    for (const bool all : {false, true}) {
        COrlinDICOMDoc doc;
        Open(doc, "mf.dcm");
        ASSERT_EQ(doc.GetSeries().GetFrameCount(), 3u);
        doc.SetApplyProcessingToAll(all);
        doc.GoToFrame(1);
        const std::vector<Pixels> before = Frames(doc);
        std::vector<Pixels> expected = before;
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (!all && i != 1)
                continue;
            const MCImageHeader* h = doc.GetFrameImage(i)->GetHeader();
            for (int& v : expected[i])
                v = h->minValue + h->maxValue - v;
        }
        const std::size_t windows = progress.made.size();
        MCCommandState state;
        ASSERT_TRUE(doc.OnUpdateCommand(ProcCmd::kInvert, state));
        EXPECT_TRUE(state.enabled);
        ASSERT_TRUE(doc.OnCommand(ProcCmd::kInvert));
        EXPECT_EQ(Frames(doc), expected) << all;
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(Steps(doc, i), (all || i == 1) ? 2 : 1) << all << i;
        EXPECT_EQ(progress.made.size() - windows, all ? 1u : 0u);
        ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
        EXPECT_EQ(Frames(doc), before) << all;
        ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdRedo));
        EXPECT_EQ(Frames(doc), expected) << all;
        EXPECT_TRUE(messages.shown.empty());
    }
}

// An operation that returns nothing for one frame: one message, no frame changed, no step; with
// the switch off and a null result on the current frame the same.
TEST_F(ProcessingCommands, OperationWithoutResultChangesNothing)
{
    for (const bool all : {false, true}) {
        COrlinDICOMDoc doc;
        Open(doc, "mf.dcm");
        doc.SetApplyProcessingToAll(all);
        doc.GoToFrame(2);
        const std::vector<Pixels> before = Frames(doc);
        const MCImage* last = doc.GetFrameImage(2);
        const std::size_t shown = messages.shown.size();
        ApplyImageOperation(doc, [last](const MCFilterSource& source) -> MCImageProc::Result {
            if (source.image == last)
                return nullptr;
            return MCImageProc::Invert(source);
        });
        EXPECT_EQ(messages.shown.size() - shown, 1u) << all;
        EXPECT_EQ(Frames(doc), before) << all;
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(Steps(doc, i), 1) << all << i;
    }
}

// A result given for the current frame (the image it shows, as a parameter dialog leaves its
// preview): the operation never runs on that frame, the image is taken once and becomes the frame's
// step, the other frames are computed as usual. When another frame gets no result the image is not
// taken: one message, no step anywhere, and the frame still shows the giver's image.
TEST_F(ProcessingCommands, GivenCurrentResultIsTakenOnlyWhenEveryOtherFrameHasOne)
{
    struct Case {
        bool all;
        bool failOnLast;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "all " << c.all << " fail " << c.failOnLast);
        COrlinDICOMDoc doc;
        Open(doc, "mf.dcm");
        doc.SetApplyProcessingToAll(c.all);
        doc.GoToFrame(1);
        MCImage* base = doc.GetFrameImage(1);
        const MCImage* last = doc.GetFrameImage(2);
        std::unique_ptr<MCImage> given = MCImageProc::BoxMean(MCImageProc::MakeSource(base), 1);
        ASSERT_TRUE(given);
        MCImage* givenImage = given.get();
        ASSERT_TRUE(doc.GetFrameState(1)->ReplaceImage(givenImage));
        const std::vector<Pixels> before = Frames(doc);
        std::vector<Pixels> expected = before;
        for (const std::uint32_t i : {0u, 2u}) {
            if (c.all && !c.failOnLast)
                expected[i] = Values(MCImageProc::Invert(MCImageProc::MakeSource(doc.GetFrameImage(i))).get());
        }
        std::mutex mutex;
        std::vector<const MCImage*> seen;
        int taken = 0;
        const std::size_t shown = messages.shown.size();
        ApplyImageOperation(
            doc,
            [&](const MCFilterSource& source) -> MCImageProc::Result {
                {
                    const std::lock_guard lock(mutex);
                    seen.push_back(source.image);
                }
                if (c.failOnLast && source.image == last)
                    return nullptr;
                return MCImageProc::Invert(source);
            },
            [&] {
                ++taken;
                return std::move(given);
            });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), givenImage), 0) << "the given frame was computed";
        EXPECT_EQ(seen.size(), c.all ? 2u : 0u);
        EXPECT_EQ(doc.GetFrameImage(1), givenImage);
        EXPECT_EQ(Frames(doc), expected);
        EXPECT_EQ(messages.shown.size() - shown, c.failOnLast ? 1u : 0u);
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(Steps(doc, i), (c.failOnLast || (!c.all && i != 1)) ? 1 : 2) << i;
        if (c.failOnLast) {
            EXPECT_EQ(taken, 0);
            ASSERT_EQ(given.get(), givenImage);
            // The giver puts the frame's own image back before its image goes.
            doc.GetFrameState(1)->ReplaceImage(base);
        } else {
            EXPECT_EQ(taken, 1);
            EXPECT_EQ(doc.GetFrameState(1)->GetUndoEntry(1)->image.get(), givenImage);
            ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
            EXPECT_EQ(doc.GetFrameImage(1), base);
        }
    }
}

// Rotate left on a non-square three-frame series with the switch off: every frame turns like
// np.rot90, the switch goes on, each frame keeps two steps, Rows/Columns and the swapped
// spacing read back by dcmdump, both overlay planes (6000 and 6004) turned as pydicom reads
// them; undo restores pixels, size, orientation, spacing and both overlays; redo turns again.
TEST_F(ProcessingCommands, RotationRewritesHeaderAndUndoRestoresIt)
{
    COrlinDICOMDoc doc;
    Open(doc, "mf.dcm");
    doc.SetApplyProcessingToAll(false);
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kInvert)); // an earlier step, dropped by the turn
    ASSERT_EQ(Steps(doc, 0), 2);
    const std::vector<Pixels> before = Frames(doc);
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kRotateLeft));
    EXPECT_TRUE(doc.GetApplyProcessingToAll());
    const std::vector<Pixels> turned = Frames(doc);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(turned[i], RotateLeft(before[i], 6, 4)) << i;
        EXPECT_EQ(doc.GetFrameImage(i)->GetWidth(), 4);
        EXPECT_EQ(Steps(doc, i), 2) << i;
    }
    auto dump = Dump(doc, "turned.dcm");
    EXPECT_EQ(dump["0028,0010"], "6");
    EXPECT_EQ(dump["0028,0011"], "4");
    EXPECT_EQ(dump["0028,0030"], "[1.0\\0.5]");
    EXPECT_TRUE(pyfixture::Run(kOverlayCheck, {dir.path() + "/mf.dcm", dir.path() + "/turned.dcm", "1"}));

    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
    EXPECT_EQ(Frames(doc), before);
    dump = Dump(doc, "undone.dcm");
    EXPECT_EQ(dump["0028,0010"], "4");
    EXPECT_EQ(dump["0028,0011"], "6");
    EXPECT_EQ(dump["0028,0030"], "[0.5\\1.0]");
    EXPECT_EQ(dump["0020,0020"], "[L\\P]");
    EXPECT_TRUE(pyfixture::Run(kOverlayCheck, {dir.path() + "/mf.dcm", dir.path() + "/undone.dcm", "0"}));

    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdRedo));
    EXPECT_EQ(Frames(doc), turned);
    Dump(doc, "redone.dcm");
    EXPECT_TRUE(pyfixture::Run(kOverlayCheck, {dir.path() + "/mf.dcm", dir.path() + "/redone.dcm", "1"}));
}

// Two turns in a row on a single-frame series keep the history; undoing both comes back to the
// loaded header, each undo to the values before its own turn.
TEST_F(ProcessingCommands, TwoTurnsUndoneStepByStep)
{
    ASSERT_TRUE(pyfixture::Run(R"PY(
d = pydicom.dcmread(sys.argv[1] + '/mf.dcm')
d.PixelData = d.PixelData[:48]
d.NumberOfFrames = 1
save(d, sys.argv[1] + '/one.dcm')
)PY", {dir.path()}));
    COrlinDICOMDoc doc;
    Open(doc, "one.dcm");
    ASSERT_EQ(doc.GetSeries().GetFrameCount(), 1u);
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kRotateLeft));
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kRotateLeft));
    EXPECT_EQ(Steps(doc, 0), 3);
    Dump(doc, "twice.dcm");
    EXPECT_TRUE(pyfixture::Run(kOverlayCheck, {dir.path() + "/one.dcm", dir.path() + "/twice.dcm", "2"}));
    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
    Dump(doc, "once.dcm");
    EXPECT_TRUE(pyfixture::Run(kOverlayCheck, {dir.path() + "/one.dcm", dir.path() + "/once.dcm", "1"}));
    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
    Dump(doc, "none.dcm");
    EXPECT_TRUE(pyfixture::Run(kOverlayCheck, {dir.path() + "/one.dcm", dir.path() + "/none.dcm", "0"}));
}

// 180 degrees twice on the three-frame series: each turn drops the history, and undoing the
// second still restores the header as the first turn left it (not as loaded).
TEST_F(ProcessingCommands, UndoAfterDroppedHistoryRestoresPreviousTurn)
{
    COrlinDICOMDoc doc;
    Open(doc, "mf.dcm");
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kRotate180));
    const std::vector<Pixels> once = Frames(doc);
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kRotate180));
    EXPECT_EQ(Steps(doc, 0), 2);
    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
    EXPECT_EQ(Frames(doc), once);
    Dump(doc, "once.dcm");
    EXPECT_TRUE(pyfixture::Run(kOverlayCheck, {dir.path() + "/mf.dcm", dir.path() + "/once.dcm", "2"}));
}

// Grey from a single RGB frame and RGB from a grey three-frame series (switch off): the pixel
// description dcmdump reads after the command, after its undo and after the redo.
TEST_F(ProcessingCommands, ConversionsRewritePixelDescription)
{
    struct Case {
        const char* file;
        int command;
        int frames;
        const char* photometric;
        const char* samples;
        const char* bits;
        const char* undonePhotometric;
    };
    const Case cases[] = {
        {"rgb.dcm", ProcCmd::kConvertToGray, 1, "[MONOCHROME2]", "1", "8", "[RGB]"},
        {"mf.dcm", ProcCmd::kConvertToRgb, 3, "[RGB]", "3", "8", "[MONOCHROME2]"},
    };
    for (const Case& c : cases) {
        COrlinDICOMDoc doc;
        Open(doc, c.file);
        ASSERT_EQ(doc.GetSeries().GetFrameCount(), std::uint32_t(c.frames));
        doc.SetApplyProcessingToAll(false);
        MCCommandState state;
        ASSERT_TRUE(doc.OnUpdateCommand(c.command, state));
        EXPECT_TRUE(state.enabled) << c.file;
        ASSERT_TRUE(doc.OnCommand(c.command));
        const int depth = c.command == ProcCmd::kConvertToRgb ? 24 : 8;
        for (std::uint32_t i = 0; i < std::uint32_t(c.frames); ++i)
            EXPECT_EQ(doc.GetFrameImage(i)->GetBitsPerPixel(), depth) << c.file << i;
        auto dump = Dump(doc, "converted.dcm");
        EXPECT_EQ(dump["0028,0004"], c.photometric) << c.file;
        EXPECT_EQ(dump["0028,0002"], c.samples) << c.file;
        EXPECT_EQ(dump["0028,0100"], c.bits) << c.file;
        EXPECT_EQ(dump["0028,0101"], c.bits) << c.file;
        EXPECT_EQ(dump["0028,0102"], "7") << c.file;
        if (c.frames > 1) {
            EXPECT_TRUE(doc.GetApplyProcessingToAll());
        }
        // The converted kind no longer offers the same conversion.
        ASSERT_TRUE(doc.OnUpdateCommand(c.command, state));
        EXPECT_FALSE(state.enabled) << c.file;
        ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
        dump = Dump(doc, "undone.dcm");
        EXPECT_EQ(dump["0028,0004"], c.undonePhotometric) << c.file;
        EXPECT_NE(doc.GetFrameImage(0)->GetBitsPerPixel(), depth) << c.file;
        ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdRedo));
        dump = Dump(doc, "redone.dcm");
        EXPECT_EQ(dump["0028,0004"], c.photometric) << c.file;
        EXPECT_EQ(dump["0028,0002"], c.samples) << c.file;
        EXPECT_EQ(doc.GetFrameImage(0)->GetBitsPerPixel(), depth) << c.file;
    }
}

// The mean grey of a picture.
double MeanGrey(const QImage& picture)
{
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            sum += qGray(picture.pixel(x, y));
    return sum / (picture.width() * picture.height());
}

// A grey frame whose values all lie above 255: the colour image made from it is shown through
// its own window, so it looks as the grey frame did, never black.
TEST_F(ProcessingCommands, ConvertToRgbOfAFrameAboveTheEightBitRangeShowsItsPicture)
{
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(16, 16)
ds.Modality = 'MR'
ds.WindowCenter = 1600
ds.WindowWidth = 2800
ds.PixelData = np.linspace(300, 3000, 256).round().astype('<u2').tobytes()
save(ds, sys.argv[1])
)PY", {dir.path() + "/mr.dcm"}));
    COrlinDICOMDoc doc;
    Open(doc, "mr.dcm");
    ASSERT_NE(doc.GetCurrentDisplayBitmap(), nullptr);
    const double before = MeanGrey(*doc.GetCurrentDisplayBitmap());
    ASSERT_GT(before, 60.0);
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kConvertToRgb));
    ASSERT_EQ(doc.GetFrameImage(0)->GetBitsPerPixel(), 24);
    const MCImageHeader* h = doc.GetFrameImage(0)->GetHeader();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(doc.GetFrameState(0)->GetWindowLevel().centre, h->windowCentre);
    EXPECT_EQ(doc.GetFrameState(0)->GetWindowLevel().width, h->windowWidth);
    ASSERT_NE(doc.GetCurrentDisplayBitmap(), nullptr);
    EXPECT_NEAR(MeanGrey(*doc.GetCurrentDisplayBitmap()), before, 8.0);
}

// Equalize, Convert to RGB, then Undo: the grey image comes back with the window it was shown
// with (not the colour image's 128 / 256): the document reads it, the picture is the one drawn
// before the conversion, the colour image's exact window can be set on it (the layer holds the
// grey window too), and a small drag from there changes the picture a little. Redo brings the
// colour image's own window back.
TEST_F(ProcessingCommands, UndoOfRgbConversionBringsBackTheGreyImagesWindow)
{
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(16, 16)
ds.Modality = 'CT'
ds.RescaleIntercept = -1024
ds.RescaleSlope = 1
ds.WindowCenter = 40
ds.WindowWidth = 400
ds.PixelData = np.linspace(0, 3000, 256).round().astype('<u2').tobytes()
save(ds, sys.argv[1])
)PY", {dir.path() + "/ct.dcm"}));
    COrlinDICOMDoc doc;
    Open(doc, "ct.dcm");
    doc.SetWindowLevel(100, 600, false);
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kEqualize));
    const int centre = doc.GetWindowCenter();
    const int width = doc.GetWindowWidth();
    ASSERT_EQ(centre, 100);
    ASSERT_EQ(width, 600);
    ASSERT_NE(doc.GetCurrentDisplayBitmap(), nullptr);
    const QImage grey = doc.GetCurrentDisplayBitmap()->copy();

    ASSERT_TRUE(doc.OnCommand(ProcCmd::kConvertToRgb));
    ASSERT_EQ(doc.GetFrameImage(0)->GetBitsPerPixel(), 24);
    const int rgbCentre = doc.GetWindowCenter();
    const int rgbWidth = doc.GetWindowWidth();
    ASSERT_NE(rgbCentre, centre);

    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
    ASSERT_EQ(doc.GetFrameImage(0)->GetBitsPerPixel(), 16);
    EXPECT_EQ(doc.GetWindowCenter(), centre);
    EXPECT_EQ(doc.GetWindowWidth(), width);
    ASSERT_NE(doc.GetCurrentDisplayBitmap(), nullptr);
    EXPECT_EQ(*doc.GetCurrentDisplayBitmap(), grey);

    // The frame's layer was handed the grey window too: exactly the colour image's window is then
    // a change the picture shows, not a window already shown.
    doc.SetWindowLevel(rgbCentre, rgbWidth, false);
    EXPECT_EQ(doc.GetWindowCenter(), rgbCentre);
    EXPECT_EQ(doc.GetWindowWidth(), rgbWidth);
    ASSERT_NE(doc.GetCurrentDisplayBitmap(), nullptr);
    EXPECT_NE(*doc.GetCurrentDisplayBitmap(), grey);
    doc.SetWindowLevel(centre, width, false);
    ASSERT_NE(doc.GetCurrentDisplayBitmap(), nullptr);
    ASSERT_EQ(*doc.GetCurrentDisplayBitmap(), grey);

    // A small drag: a few units from where the document says the window is.
    doc.SetWindowLevel(doc.GetWindowCenter() + 6, doc.GetWindowWidth() + 12, false);
    EXPECT_EQ(doc.GetWindowCenter(), centre + 6);
    ASSERT_NE(doc.GetCurrentDisplayBitmap(), nullptr);
    EXPECT_NEAR(MeanGrey(*doc.GetCurrentDisplayBitmap()), MeanGrey(grey), 8.0);

    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdRedo));
    ASSERT_EQ(doc.GetFrameImage(0)->GetBitsPerPixel(), 24);
    EXPECT_EQ(doc.GetWindowCenter(), rgbCentre);
    EXPECT_EQ(doc.GetWindowWidth(), rgbWidth);
}

// Grey of one frame of a three-frame RGB series with the switch off: only that frame turns grey,
// and the file, which still holds colour frames, keeps saying RGB.
TEST_F(ProcessingCommands, GreyOfOneFrameKeepsMixedFileHeader)
{
    COrlinDICOMDoc doc;
    Open(doc, "rgb3.dcm");
    doc.SetApplyProcessingToAll(false);
    doc.GoToFrame(1);
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kConvertToGray));
    EXPECT_EQ(doc.GetFrameImage(0)->GetBitsPerPixel(), 24);
    EXPECT_EQ(doc.GetFrameImage(1)->GetBitsPerPixel(), 8);
    EXPECT_EQ(doc.GetFrameImage(2)->GetBitsPerPixel(), 24);
    EXPECT_EQ(Dump(doc, "mixed.dcm")["0028,0004"], "[RGB]");
}

// Palettes: with "Apply Palettes To All" on every frame takes it, off only the current one; no
// undo step; a later filter keeps the palette; the check mark follows; RGB disables them.
TEST_F(ProcessingCommands, PalettesOnOneOrEveryFrame)
{
    for (const bool all : {true, false}) {
        services.options.applyPalettesToAll = all;
        COrlinDICOMDoc doc;
        Open(doc, "mf.dcm");
        doc.GoToFrame(1);
        ASSERT_TRUE(doc.OnCommand(ProcCmd::kPaletteSpectrum));
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(doc.GetFrameImage(i)->GetPaletteIndex(), (all || i == 1) ? 10 : 7) << all << i;
            EXPECT_EQ(Steps(doc, i), 1);
        }
        MCCommandState state;
        ASSERT_TRUE(doc.OnUpdateCommand(ProcCmd::kPaletteSpectrum, state));
        EXPECT_TRUE(state.enabled && state.checked);
        ASSERT_TRUE(doc.OnUpdateCommand(ProcCmd::kPaletteGrayscale, state));
        EXPECT_TRUE(state.enabled && !state.checked);
        ASSERT_TRUE(doc.OnCommand(ProcCmd::kInvert));
        EXPECT_EQ(doc.GetFrameImage(1)->GetPaletteIndex(), 10);
        ASSERT_TRUE(doc.OnCommand(ProcCmd::kCustomPaletteFirst));
        EXPECT_EQ(doc.GetFrameImage(1)->GetPaletteIndex(), 10);
    }
    COrlinDICOMDoc rgb;
    Open(rgb, "rgb.dcm");
    MCCommandState state;
    ASSERT_TRUE(rgb.OnUpdateCommand(ProcCmd::kPaletteHotiron, state));
    EXPECT_FALSE(state.enabled);
}

// The update handlers: a palette colour frame disables the filters (their handlers refuse it too),
// per-channel equalisation wants 24 or 32 bits, low-memory mode disables every image command but
// leaves the palettes on.
TEST_F(ProcessingCommands, EnablingFollowsDepthPaletteAndMemory)
{
    const int filters[] = {ProcCmd::kInvert, ProcCmd::kBlur, ProcCmd::kSobelEdges, ProcCmd::kEqualize,
                           ProcCmd::kSharpen, ProcCmd::kLaplacianOfGaussian};
    struct Case {
        const char* file;
        bool lowMemory;
        bool filter;
        bool perChannel;
        bool turn;
        bool palette;
    };
    const Case cases[] = {
        {"mf.dcm", false, true, false, true, true},
        {"rgb.dcm", false, true, true, true, false},
        {"pal.dcm", false, false, false, true, false},
        {"mf.dcm", true, false, false, false, true},
        {"rgb.dcm", true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.lowMemory ? " low memory" : ""));
        COrlinDICOMDoc doc;
        Open(doc, c.file);
        doc.GetSeries().SetLowMemory(c.lowMemory);
        MCCommandState state;
        for (const int id : filters) {
            ASSERT_TRUE(doc.OnUpdateCommand(id, state));
            EXPECT_EQ(state.enabled, c.filter) << id;
        }
        ASSERT_TRUE(doc.OnUpdateCommand(ProcCmd::kEqualizePerChannel, state));
        EXPECT_EQ(state.enabled, c.perChannel);
        ASSERT_TRUE(doc.OnUpdateCommand(ProcCmd::kRotateLeft, state));
        EXPECT_EQ(state.enabled, c.turn);
        ASSERT_TRUE(doc.OnUpdateCommand(ProcCmd::kPaletteHotiron, state));
        EXPECT_EQ(state.enabled, c.palette);
        if (!c.filter) {
            // Sent anyway (a shortcut before the update ran): nothing changes, nothing is said.
            const std::vector<Pixels> before = Frames(doc);
            ASSERT_TRUE(doc.OnCommand(ProcCmd::kInvert));
            ASSERT_TRUE(doc.OnCommand(ProcCmd::kEqualizePerChannel));
            EXPECT_EQ(Frames(doc), before);
            EXPECT_EQ(Steps(doc, 0), 1);
            EXPECT_TRUE(messages.shown.empty());
        }
    }
}

// Apply-to-all over a folder series of a grey and a palette colour file: the grey frame is
// inverted (255 - p) with its step, the palette frame is left as it is, without a step or a message.
TEST_F(ProcessingCommands, ApplyToAllSkipsFramesItCannotTake)
{
    CDicomDir tree;
    tree.ImportFolder(dir.path() + "/mixed", false, QString());
    COrlinDICOMDoc doc;
    doc.SetView(&view);
    ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0));
    ASSERT_EQ(doc.GetSeries().GetFrameCount(), 2u);
    std::uint32_t grey = 0;
    if (IsColorImageBlock(doc.GetFrameImage(0)->GetBlock()))
        grey = 1;
    ASSERT_FALSE(IsColorImageBlock(doc.GetFrameImage(grey)->GetBlock()));
    ASSERT_TRUE(IsColorImageBlock(doc.GetFrameImage(1 - grey)->GetBlock()));
    doc.GoToFrame(grey);
    doc.SetApplyProcessingToAll(true);
    const std::vector<Pixels> before = Frames(doc);
    std::vector<Pixels> expected = before;
    for (int& v : expected[grey])
        v = 255 - v;
    ASSERT_TRUE(doc.OnCommand(ProcCmd::kInvert));
    EXPECT_EQ(Frames(doc), expected);
    EXPECT_EQ(Steps(doc, grey), 2);
    EXPECT_EQ(Steps(doc, 1 - grey), 1);
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace

// A frame's thumbnail as the frame is drawn now: its display picture (overlay planes off) scaled
// by nearest neighbour to fit 96 x 96 and centred on black. The fixtures' frames are 6 x 4 or
// 4 x 6, so each pixel becomes a 16 x 16 block whatever the sampling rule.
QImage ThumbnailOfPicture(const QImage& picture)
{
    QImage out(96, 96, QImage::Format_RGB32);
    out.fill(0xFF000000u);
    const int k = 96 / std::max(picture.width(), picture.height());
    const int x0 = (96 - k * picture.width()) / 2;
    const int y0 = (96 - k * picture.height()) / 2;
    for (int y = 0; y < k * picture.height(); ++y)
        for (int x = 0; x < k * picture.width(); ++x)
            out.setPixel(x0 + x, y0 + y, picture.pixel(x / k, y / k));
    return out;
}

// After each image command, and after its undo and redo, every frame's thumbnail shows the frame
// as the view draws it then: filters, turns, conversion and a palette on every frame.
TEST_F(ProcessingCommands, ThumbnailsShowEveryChangedFrameAsItIsNow)
{
    services.state.showOverlayPlanes = 0;
    services.options.applyPalettesToAll = true;
    struct Case {
        const char* name;
        int command;
        bool undoable;
    };
    const Case cases[] = {
        {"invert", ProcCmd::kInvert, true},
        {"sobel", ProcCmd::kSobelEdges, true},
        {"rotate left", ProcCmd::kRotateLeft, true},
        {"rotate right", ProcCmd::kRotateRight, true},
        {"rotate 180", ProcCmd::kRotate180, true},
        {"flip horizontal", ProcCmd::kFlipHorizontal, true},
        {"flip vertical", ProcCmd::kFlipVertical, true},
        {"convert to RGB", ProcCmd::kConvertToRgb, true},
        {"spectrum palette", ProcCmd::kPaletteSpectrum, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COrlinDICOMDoc doc;
        Open(doc, "mf.dcm");
        doc.SetApplyProcessingToAll(true);
        ASSERT_EQ(doc.GetThumbnailCount(), 3u);
        const auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            for (std::uint32_t i = 0; i < 3; ++i) {
                doc.GoToFrame(i);
                ASSERT_NE(doc.GetCurrentDisplayBitmap(), nullptr);
                const QImage expected = ThumbnailOfPicture(doc.GetCurrentDisplayBitmap()->convertToFormat(QImage::Format_RGB32));
                EXPECT_EQ(doc.GetThumbnail(i).convertToFormat(QImage::Format_RGB32), expected) << "frame " << i;
            }
            doc.GoToFrame(0);
        };
        const QImage loaded = doc.GetThumbnail(1);
        ASSERT_TRUE(doc.OnCommand(c.command));
        ASSERT_NE(doc.GetThumbnail(1).convertToFormat(QImage::Format_RGB32), loaded.convertToFormat(QImage::Format_RGB32));
        check("after the command");
        if (!c.undoable)
            continue;
        ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
        check("after undo");
        ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdRedo));
        check("after redo");
    }
}

// In a series whose first frame is absent (the list holds thumbnails of frames 1 and 2 only), a
// command on frame 2 makes the thumbnail in frame 2's own place again, and frame 1's stays.
TEST_F(ProcessingCommands, ThumbnailOfAChangedFrameLandsInItsOwnPlaceBesideAnAbsentFrame)
{
    services.state.showOverlayPlanes = 0;
    COrlinDICOMDoc doc;
    Open(doc, "mf.dcm");
    doc.SetApplyProcessingToAll(false);
    doc.GetSeries().SetFramePresent(0, false);
    doc.BuildThumbnailList();
    ASSERT_EQ(doc.GetThumbnailCount(), 2u);
    const QImage frame1 = doc.GetThumbnail(0).convertToFormat(QImage::Format_RGB32);
    const QImage frame2 = doc.GetThumbnail(1).convertToFormat(QImage::Format_RGB32);
    doc.GoToFrame(1);
    ASSERT_EQ(frame1, ThumbnailOfPicture(doc.GetCurrentDisplayBitmap()->convertToFormat(QImage::Format_RGB32)));
    doc.GoToFrame(2);
    ASSERT_EQ(frame2, ThumbnailOfPicture(doc.GetCurrentDisplayBitmap()->convertToFormat(QImage::Format_RGB32)));

    ASSERT_TRUE(doc.OnCommand(ProcCmd::kInvert));
    ASSERT_EQ(doc.GetThumbnailCount(), 2u);
    const QImage inverted = ThumbnailOfPicture(doc.GetCurrentDisplayBitmap()->convertToFormat(QImage::Format_RGB32));
    ASSERT_NE(inverted, frame2);
    EXPECT_EQ(doc.GetThumbnail(1).convertToFormat(QImage::Format_RGB32), inverted);
    EXPECT_EQ(doc.GetThumbnail(0).convertToFormat(QImage::Format_RGB32), frame1);
}

// Annotations and measurements turn with their frame's image: an arrow moved by its origin, a
// distance, an angle and a text on frames 0 and 2 of the 6 x 4 series (frame 1 has none), after
// each turn at the pixel the turn moved their pixel to (the formula of the turn, and the same
// stored value under each point as before), with the earlier steps of the annotation history
// turned as well; Undo brings back exactly the objects drawn, Redo turns them again.
TEST_F(ProcessingCommands, AnnotationsTurnWithTheirImageAndComeBackWithUndo)
{
    using Map = std::function<QPoint(QPoint, int, int)>; // point, width, height before the turn
    struct Case {
        const char* name;
        int command;
        Map map;
    };
    const Case cases[] = {
        // Counter-clockwise: the top-left pixel goes to the bottom-left.
        {"rotate left", ProcCmd::kRotateLeft, [](QPoint p, int w, int) { return QPoint(p.y(), w - 1 - p.x()); }},
        // Clockwise: the top-left pixel goes to the top-right.
        {"rotate right", ProcCmd::kRotateRight, [](QPoint p, int, int h) { return QPoint(h - 1 - p.y(), p.x()); }},
        {"rotate 180", ProcCmd::kRotate180, [](QPoint p, int w, int h) { return QPoint(w - 1 - p.x(), h - 1 - p.y()); }},
        {"flip horizontal", ProcCmd::kFlipHorizontal, [](QPoint p, int w, int) { return QPoint(w - 1 - p.x(), p.y()); }},
        {"flip vertical", ProcCmd::kFlipVertical, [](QPoint p, int, int h) { return QPoint(p.x(), h - 1 - p.y()); }},
    };
    // The image pixels each object marks: the drawn ends of arrows and distances (origin plus
    // point), the points of an angle, the anchor of a text and of an angle's label.
    const auto marks = [](const MCOverlayObject& o) {
        std::vector<QPoint> out;
        if (o.type == MCOverlayObject::TypeArrow || o.type == MCOverlayObject::TypeDistance) {
            for (int i = 0; i < o.GetPointCount(); ++i)
                out.push_back(o.origin + o.GetPoint(i));
        } else {
            for (int i = 0; i < o.GetPointCount(); ++i)
                out.push_back(o.GetPoint(i));
            out.push_back(o.origin);
        }
        return out;
    };
    const auto value = [](const MCImage* image, QPoint p) {
        const std::uint8_t* px = image->GetPixels() + 2 * (p.y() * image->GetWidth() + p.x());
        return int(px[0] | (px[1] << 8));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COrlinDICOMDoc doc;
        Open(doc, "mf.dcm");
        for (std::uint32_t f : {0u, 2u}) {
            MCOverlayList& list = doc.GetFrameState(f)->GetOverlayList();
            list.AddArrow(1, 0, 4, 2)->origin = QPoint(1, 1);
            list.AddDistance(0, 3, 5, 0);
            list.AddAngle(2, 1, 5, 1, 0, 3);
            list.GetObjects().back().origin = QPoint(3, 2);
            list.AddText(QStringLiteral("lesion"))->origin = QPoint(4, 1);
            ASSERT_EQ(list.GetStepCount(), 4);
        }
        std::vector<std::vector<MCOverlayObject>> before;
        std::vector<std::vector<MCOverlayObject>> firstSteps;
        std::vector<const MCImage*> images;
        for (std::uint32_t f = 0; f < 3; ++f) {
            const MCOverlayList& list = doc.GetFrameState(f)->GetOverlayList();
            before.push_back(list.GetObjects());
            firstSteps.push_back(list.GetStepCount() > 0 ? list.GetStep(0)->objects : std::vector<MCOverlayObject>());
            images.push_back(doc.GetFrameImage(f));
        }
        const std::vector<Pixels> pixels = Frames(doc);

        ASSERT_TRUE(doc.OnCommand(c.command));
        const auto checkTurned = [&](const char* when) {
            SCOPED_TRACE(when);
            for (std::uint32_t f = 0; f < 3; ++f) {
                MCOverlayList& list = doc.GetFrameState(f)->GetOverlayList();
                const MCImage* image = doc.GetFrameImage(f);
                ASSERT_EQ(list.GetCount(), int(before[f].size())) << f;
                EXPECT_EQ(list.GetImageWidth(), image->GetWidth());
                EXPECT_EQ(list.GetImageHeight(), image->GetHeight());
                for (std::size_t k = 0; k < before[f].size(); ++k) {
                    const MCOverlayObject& now = *list.GetObject(int(k));
                    const std::vector<QPoint> was = marks(before[f][k]);
                    const std::vector<QPoint> is = marks(now);
                    ASSERT_EQ(is.size(), was.size());
                    for (std::size_t j = 0; j < was.size(); ++j) {
                        EXPECT_EQ(is[j], c.map(was[j], 6, 4)) << "frame " << f << " object " << k << " point " << j;
                        EXPECT_EQ(value(image, is[j]), pixels[f][std::size_t(was[j].y() * 6 + was[j].x())]);
                    }
                    EXPECT_EQ(now.text, before[f][k].text);
                    EXPECT_EQ(now.imageRect.right, image->GetWidth());
                }
                // The first step of the history (the arrow alone) turned as well.
                if (!firstSteps[f].empty()) {
                    ASSERT_EQ(list.GetStep(0)->objects.size(), 1u);
                    const std::vector<QPoint> was = marks(firstSteps[f][0]);
                    const std::vector<QPoint> is = marks(list.GetStep(0)->objects[0]);
                    for (std::size_t j = 0; j < was.size(); ++j)
                        EXPECT_EQ(is[j], c.map(was[j], 6, 4)) << "frame " << f << " point " << j;
                }
            }
        };
        checkTurned("after the turn");
        // The annotation history's own undo and redo stay on the turned image.
        MCOverlayList& first = doc.GetFrameState(0)->GetOverlayList();
        first.Undo();
        EXPECT_EQ(first.GetCount(), 3);
        first.Redo();
        checkTurned("after the annotations' undo and redo");

        ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
        for (std::uint32_t f = 0; f < 3; ++f) {
            EXPECT_EQ(doc.GetFrameImage(f), images[f]);
            EXPECT_EQ(std::as_const(doc.GetFrameState(f)->GetOverlayList()).GetObjects(), before[f]) << "frame " << f;
            EXPECT_EQ(doc.GetFrameState(f)->GetOverlayList().GetStepCount(), before[f].empty() ? 0 : 4);
        }
        ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdRedo));
        checkTurned("after redo");
    }
}
