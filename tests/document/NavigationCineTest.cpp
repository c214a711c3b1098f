// Frame and series navigation, and cine on a fake clock: every mode and interval, and stopping
// on a change of tool, series and active document.

#include "common/FakeDocumentView.h"
#include "common/FakeMainFrame.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomTag.h"
#include "document/COrlinDICOMDoc.h"
#include "document/DocumentDialogs.h"
#include "document/MCFrameState.h"
#include "imaging/CDicomFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Doc = COrlinDICOMDoc;

// A multi-frame 8 x 8 file whose frame k holds the value 100 k; frameTime < 0 leaves Frame Time out.
bool WriteMultiFrame(const QString& path, int frames, double frameTime = -1.0, const QString& modality = "OT")
{
    // The script reads its arguments from sys.argv in the order given here. A frameTime of -1.0
    // becomes "-1", which fails the ft >= 0 test, so no Frame Time is written. Each frame is 64
    // uint16 pixels, and frame k is filled with 100 k.
    return pyfixture::Run(R"PY(
path, n, ft, modality = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
ds = base(8, 8, 16, 0)
ds.Modality = modality
ds.NumberOfFrames = n
if ft >= 0:
    ds.FrameTime = ft
ds.PixelData = np.concatenate([np.full(64, 100 * k, np.uint16) for k in range(n)]).tobytes()
save(ds, path)
)PY",
                          {path, QString::number(frames), QString::number(frameTime), modality});
}

// Files for a DICOMDIR tree: patients, studies and series, one file per series.
bool WriteTree(const QString& folder, const QStringList& entries)
{
    // The folder comes first, then one "patient|study|series" entry per file. The UIDs are built
    // from the indices, so entries that share a patient and study share a Study Instance UID. The
    // files are named f00.dcm, f01.dcm and so on.
    QStringList args{folder};
    args += entries;
    return pyfixture::Run(R"PY(
folder = sys.argv[1]
for i, entry in enumerate(sys.argv[2:]):
    patient, study, series = entry.split('|')
    ds = base(4, 4, 16, 0)
    ds.PatientName = 'P' + patient
    ds.PatientID = 'ID' + patient
    ds.StudyInstanceUID = '1.2.3.' + patient + '.' + study
    ds.StudyID = study
    ds.SeriesInstanceUID = '1.2.3.' + patient + '.' + study + '.' + series
    ds.SeriesNumber = int(series) + 1
    ds.InstanceNumber = 1
    ds.PixelData = bytes(32)
    save(ds, folder + '/f%02d.dcm' % i)
)PY",
                          args);
}

// Shared fakes for the frame and cine tests. `now` is a millisecond clock that the tests move by
// hand, and documents read it through the lambda installed in Open.
class Navigation : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    FakeMainFrame mainFrame;
    FakeDocumentView view;
    QTemporaryDir dir;
    std::int64_t now = 1000;

    void Open(Doc& doc, int frames, double frameTime = -1.0)
    {
        // The name carries the frame count and frame time, so each case gets its own file, for
        // example mf4_40.dcm or mf3_-1.dcm.
        const QString path = dir.filePath(QStringLiteral("mf%1_%2.dcm").arg(frames).arg(frameTime));
        ASSERT_TRUE(WriteMultiFrame(path, frames, frameTime));
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_EQ(doc.GetSeries().GetFrameCount(), std::uint32_t(frames));
        doc.SetView(&view);
        doc.SetCineClock([this] { return now; });
        // Makes the document the main frame's active one; CineRunsOnWhileAnotherDocumentIsActive
        // later swaps it.
        mainFrame.activeDocument = &doc;
    }

    // Requires OnUpdateCommand to claim the id, then reports only whether the command is enabled.
    static bool Enabled(Doc& doc, int id)
    {
        MCCommandState state;
        EXPECT_TRUE(doc.OnUpdateCommand(id, state));
        return state.enabled;
    }

    // Advances the fake clock 1 ms at a time for at most `ms`, ticking the cine; records the
    // time of each frame change.
    std::vector<std::pair<std::int64_t, std::uint32_t>> Run(Doc& doc, std::int64_t ms)
    {
        // The clock moves before each tick, so the first tick sees start + 1. Times are recorded
        // relative to start: a step on the 240th tick is stored as (240, frame). The loop ends
        // early once the cine stops.
        std::vector<std::pair<std::int64_t, std::uint32_t>> steps;
        std::uint32_t last = doc.GetSeries().GetCurrentFrame();
        const std::int64_t start = now;
        for (std::int64_t t = 0; t < ms && doc.IsCineRunning(); ++t) {
            ++now;
            doc.CineTick();
            if (doc.GetSeries().GetCurrentFrame() != last) {
                last = doc.GetSeries().GetCurrentFrame();
                steps.emplace_back(now - start, last);
            }
        }
        return steps;
    }
};

TEST_F(Navigation, FrameCommandsAndTiles)
{
    Doc doc;
    Open(doc, 20);
    // Traced cases: going to 10 stays within tiles 8-11, so the first tile stays 8. Going to 12
    // shifts the first tile to 9 so that 12 is the last tile. Going to 3 makes 3 first, and 5 then
    // stays within 3-6. Going to 19 gives 16, the last four frames. Going to 25 is clamped to
    // frame 19 and also gives 16.
    view.tileCount = 4;
    view.firstImageIndex = 8;
    // A view of 4 tiles showing frames 8-11.
    const struct
    {
        std::uint32_t go;
        int first;
    } tiles[] = {{10, 8}, {12, 9}, {3, 3}, {5, 3}, {19, 16}, {25, 16}};
    for (const auto& c : tiles) {
        doc.GoToFrame(c.go);
        EXPECT_EQ(view.firstImageIndex, c.first) << c.go;
        EXPECT_EQ(doc.GetCurrentFrameIndex(), std::min<std::uint32_t>(c.go, 19));
    }

    // Commands by id: enabled state and effect.
    doc.GoToFrame(0);
    EXPECT_FALSE(Enabled(doc, Doc::kCmdPreviousFrame));
    EXPECT_FALSE(Enabled(doc, Doc::kCmdFirstFrame));
    EXPECT_TRUE(Enabled(doc, Doc::kCmdNextFrame));
    // OnCommand reports the command as handled even when it is disabled and changes nothing.
    EXPECT_TRUE(doc.OnCommand(Doc::kCmdPreviousFrame));
    EXPECT_EQ(doc.GetCurrentFrameIndex(), 0u);
    doc.OnCommand(Doc::kCmdNextFrame);
    doc.OnCommand(Doc::kCmdNextFrame);
    EXPECT_EQ(doc.GetCurrentFrameIndex(), 2u);
    doc.OnCommand(Doc::kCmdLastFrame);
    EXPECT_EQ(doc.GetCurrentFrameIndex(), 19u);
    EXPECT_FALSE(Enabled(doc, Doc::kCmdNextFrame));
    EXPECT_FALSE(Enabled(doc, Doc::kCmdLastFrame));
    doc.OnCommand(Doc::kCmdNextFrame);
    EXPECT_EQ(doc.GetCurrentFrameIndex(), 19u);
    doc.OnCommand(Doc::kCmdPreviousFrame);
    EXPECT_EQ(doc.GetCurrentFrameIndex(), 18u);
    // Cleared so that the checks below see only the calls made by Rewind.
    view.calls.clear();
    doc.OnCommand(Doc::kCmdRewind);
    EXPECT_EQ(doc.GetCurrentFrameIndex(), 0u);
    EXPECT_TRUE(view.calls.contains("SetFirstImageIndex(0)"));
    EXPECT_TRUE(view.calls.contains("Redraw(0)"));
    // The level/window pane follows the active document's frame.
    EXPECT_GT(mainFrame.Count("ShowWindowLevel"), 0);
    EXPECT_GT(mainFrame.Count("SyncFrameCombos"), 0);

    // An empty document: every frame command disabled and harmless.
    Doc empty;
    empty.SetView(&view);
    for (int id : {Doc::kCmdFirstFrame, Doc::kCmdPreviousFrame, Doc::kCmdNextFrame, Doc::kCmdLastFrame, Doc::kCmdPlay,
                   Doc::kCmdRewind, Doc::kCmdFirstRegion, Doc::kCmdCopyImage, Doc::kCmdPixelSpacing}) {
        EXPECT_FALSE(Enabled(empty, id)) << id;
        EXPECT_TRUE(empty.OnCommand(id)) << id;
    }
    EXPECT_EQ(empty.GetSeries().GetFrameCount(), 0u);
}

TEST_F(Navigation, HiddenFramesGiveBackTheirPictures)
{
    Doc doc;
    Open(doc, 20);
    view.tileCount = 4;
    view.firstImageIndex = 8;
    // Every bitmap is built first, so any frame without one afterwards has released it.
    for (std::uint32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(doc.GetFrameState(i)->GetLayer()->GetDisplayBitmap());
    // With 4 tiles the first tile stays 8, so tiles 8-11 are shown. The expectation keeps bitmaps
    // for those tiles plus frame 12 and nothing else.
    doc.GoToFrame(10);
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(doc.GetFrameState(i)->GetLayer()->HasDisplayBitmap(), i >= 8 && i <= 12) << i;
}

// In low-memory mode the hidden frames give back their decoded images too, and decode again
// when shown.
TEST_F(Navigation, LowMemoryHiddenFramesGiveBackTheirImages)
{
    // A vanishingly small memory figure puts the series into low-memory mode, which the next
    // assertion checks.
    ScopedMemoryProvider tiny(1e-9);
    Doc doc;
    Open(doc, 10);
    ASSERT_TRUE(doc.GetSeries().IsLowMemory());
    view.tileCount = 2;
    view.firstImageIndex = 0;
    for (std::uint32_t i = 0; i < 10; ++i)
        ASSERT_NE(doc.GetFrameImage(i), nullptr);
    // With 2 tiles, going to 6 moves the first tile from 0 to 5. Decoded images then stay only for
    // frames 5-7.
    doc.GoToFrame(6);
    EXPECT_EQ(view.firstImageIndex, 5);
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(doc.GetFrameState(i)->GetLayer()->PeekImage() != nullptr, i >= 5 && i <= 7) << i;
    // Frame 0 was released above; asking for it again must decode it anew rather than return null.
    const MCImage* again = doc.GetFrameImage(0);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(doc.GetCurrentImage(), nullptr);
}

// Each case loads a fresh document at p, s, r, checks the command's enabled state and runs it. A
// disabled command leaves the position unchanged. Moving to another patient resets the study and
// series to 0, as LastPatient from 0,0,1 giving 2,0,0 shows. NextStudy from 0,0,2 lands on 0,1,0.
TEST_F(Navigation, SeriesCommandsOfTheOwnDicomdir)
{
    // Patient 0: studies 0 (series 0, 1, 2) and 1 (series 0); patient 1: study 0 (series 0);
    // patient 2: study 0 (series 0).
    ASSERT_TRUE(WriteTree(dir.path(), {"0|0|0", "0|0|1", "0|0|2", "0|1|0", "1|0|0", "2|0|0"}));
    CDicomDir tree;
    tree.ImportFolder(dir.path(), true, QString());
    ASSERT_EQ(tree.GetPatientCount(), 3u);
    const struct
    {
        std::uint32_t p, s, r;
        int command;
        bool enabled;
        std::uint32_t ep, es, er;
    } cases[] = {
        {0, 0, 0, Doc::kCmdPreviousPatient, false, 0, 0, 0},
        {0, 0, 0, Doc::kCmdNextPatient, true, 1, 0, 0},
        {0, 0, 1, Doc::kCmdLastPatient, true, 2, 0, 0},
        {2, 0, 0, Doc::kCmdPreviousPatient, true, 1, 0, 0},
        {2, 0, 0, Doc::kCmdFirstPatient, true, 0, 0, 0},
        {2, 0, 0, Doc::kCmdNextPatient, false, 2, 0, 0},
        {0, 0, 2, Doc::kCmdNextStudy, true, 0, 1, 0},
        {0, 1, 0, Doc::kCmdNextStudy, false, 0, 1, 0},
        {0, 1, 0, Doc::kCmdPreviousStudy, true, 0, 0, 0},
        {0, 0, 0, Doc::kCmdFirstStudy, false, 0, 0, 0},
        {0, 0, 0, Doc::kCmdNextSeries, true, 0, 0, 1},
        {0, 0, 0, Doc::kCmdLastSeries, true, 0, 0, 2},
        {0, 0, 2, Doc::kCmdNextSeries, false, 0, 0, 2},
        {0, 0, 2, Doc::kCmdPreviousSeries, true, 0, 0, 1},
        {0, 0, 1, Doc::kCmdFirstSeries, true, 0, 0, 0},
        {1, 0, 0, Doc::kCmdPreviousSeries, false, 1, 0, 0},
    };
    for (const auto& c : cases) {
        Doc doc;
        ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, tree, c.p, c.s, c.r));
        doc.SetView(&view);
        EXPECT_EQ(Enabled(doc, c.command), c.enabled) << c.command << " from " << c.p << c.s << c.r;
        doc.OnCommand(c.command);
        EXPECT_EQ(doc.GetSeries().GetPatientIndex(), c.ep) << c.command;
        EXPECT_EQ(doc.GetSeries().GetStudyIndex(), c.es) << c.command;
        EXPECT_EQ(doc.GetSeries().GetSeriesIndex(), c.er) << c.command;
        const CDicomFile* file = doc.GetSeries().GetFileOfFrame(0);
        ASSERT_NE(file, nullptr);
        // The patient name comes from WriteTree ("P" plus the index), which proves the loaded file
        // belongs to the new position and not just that the indices changed.
        EXPECT_EQ(file->GetPatientName(), QStringLiteral("P%1").arg(c.ep));
    }
    // No navigation case may pop up a message.
    EXPECT_TRUE(messages.shown.empty());
}

// A closing View DICOMDIR dialog that leaves the document empty closes it.
class EmptyingDialogs : public IDocumentDialogs
{
public:
    bool RunCineOptions(MCCineOptionsData&) override { return false; }
    bool RunPixelSpacing(MCPixelSpacingData&) override { return false; }
    void RunRegionDetails(COrlinDICOMDoc&) override {}
    void RunViewDicomDir(COrlinDICOMDoc& document) override { document.GetSeries().Clear(); }
    FileChooserResult RunSaveWithQuality(const FileChooserRequest&, int&) override { return {}; }
    bool RunColorDialog(QColor&) override { return false; }
};

TEST_F(Navigation, ViewDicomdirThatEmptiesTheDocumentClosesIt)
{
    ASSERT_TRUE(WriteTree(dir.path(), {"0|0|0"}));
    CDicomDir tree;
    tree.ImportFolder(dir.path(), true, QString());
    Doc doc;
    ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0));
    EmptyingDialogs dialogs;
    // SetDocumentDialogs returns the previous handler, which is restored so that later tests see
    // the usual dialogs.
    IDocumentDialogs* previous = SetDocumentDialogs(&dialogs);
    EXPECT_TRUE(Enabled(doc, Doc::kCmdViewDicomDir));
    doc.OnCommand(Doc::kCmdViewDicomDir);
    SetDocumentDialogs(previous);
    EXPECT_TRUE(doc.IsCloseRequested());
}

// Frame times are rounded to whole milliseconds: 33.3 gives 33 and 0.6 gives 1. Zero, negative,
// NaN, values above 10000, and 0.4 (which rounds to 0) fall back to 67 for play and 33 for fast
// forward. Fast forward takes half, as in 40 giving 20 and 33.3 giving 16, but 0.6 fast-forwards
// at 33.
TEST(CineInterval, FromFrameTime)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double frameTime;
        int play;
        int fast;
    } cases[] = {{0.0, 67, 33}, {40.0, 40, 20}, {33.3, 33, 16}, {-5.0, 67, 33}, {nan, 67, 33},
                 {10000.0, 10000, 5000}, {10000.5, 67, 33}, {1e300, 67, 33}, {0.4, 67, 33}, {0.6, 1, 33}};
    for (const auto& c : cases) {
        EXPECT_EQ(Doc::CineInterval(c.frameTime, kCinePlay), c.play) << c.frameTime;
        EXPECT_EQ(Doc::CineInterval(c.frameTime, kCineFastForward), c.fast) << c.frameTime;
    }
}

// Traced cases: play from the last frame first jumps to 0. A file without Frame Time plays at 67
// ms. Fast forward at 20000 ms falls back to 33. Loop wraps 2 to 0, and sweep turns at each end.
// Play, reverse and fast forward end after the far frame; loop and sweep never end on their own.
TEST_F(Navigation, CineModesOnAFakeClock)
{
    const struct
    {
        const char* name;
        int command;
        int frames;
        double frameTime; // < 0: none in the file
        std::uint32_t start;
        int interval;
        std::vector<std::uint32_t> visits; // the frames in order; the cine has ended after them unless `runs`
        bool runs;
    } cases[] = {
        {"play from the last frame", Doc::kCmdPlay, 4, 40.0, 3, 40, {0, 1, 2, 3}, false},
        {"play without frame time", Doc::kCmdPlay, 3, -1.0, 1, 67, {2}, false},
        {"reverse from frame 0", Doc::kCmdReverse, 4, 40.0, 0, 40, {3, 2, 1, 0}, false},
        {"fast forward", Doc::kCmdPlayFastForward, 4, 33.3, 1, 16, {2, 3}, false},
        {"fast forward beyond 10 s", Doc::kCmdPlayFastForward, 3, 20000.0, 0, 33, {1, 2}, false},
        {"loop", Doc::kCmdPlayLoop, 3, 40.0, 1, 40, {2, 0, 1, 2, 0, 1}, true},
        {"sweep", Doc::kCmdPlaySweep, 3, 40.0, 0, 40, {1, 2, 1, 0, 1, 2, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        Open(doc, c.frames, c.frameTime);
        doc.GoToFrame(c.start);
        ASSERT_TRUE(Enabled(doc, c.command));
        doc.OnCommand(c.command);
        // Starting any cine switches the shared tool to kToolCineRunning.
        EXPECT_EQ(services.state.toolMode, kToolCineRunning);
        MCCommandState state;
        doc.OnUpdateCommand(c.command, state);
        EXPECT_TRUE(state.checked);
        // Play and fast forward from the last frame, reverse from 0, first jump to the other end.
        const std::uint32_t first = doc.GetSeries().GetCurrentFrame();
        std::vector<std::uint32_t> visits;
        std::vector<std::int64_t> times;
        // The jump to the other end happens at once, at time 0, before any tick.
        if (first != c.start) {
            visits.push_back(first);
            times.push_back(0);
        }
        // The budget covers the 200 ms settle plus one interval for each expected visit and one
        // more, so an ending mode has time to stop. For example, 4 visits at 40 ms give 400 ms.
        for (const auto& [t, frame] : Run(doc, 200 + std::int64_t(c.visits.size() + 1) * c.interval)) {
            visits.push_back(frame);
            times.push_back(t);
            // Loop and sweep would run through the whole budget, so they stop once the expected
            // count is reached.
            if (c.runs && visits.size() == c.visits.size())
                break;
        }
        EXPECT_EQ(visits, c.visits);
        // Each step comes one interval after the previous, the first one after the 200 ms settle.
        const std::size_t jumped = first != c.start ? 1 : 0;
        for (std::size_t i = jumped; i < times.size(); ++i)
            EXPECT_EQ(times[i], 200 + std::int64_t(i + 1 - jumped) * c.interval) << i;
        if (c.runs) {
            EXPECT_TRUE(doc.IsCineRunning());
            // Changing the tool stops a running cine on its next tick.
            services.state.SelectTool(kToolPan);
            doc.CineTick();
        } else {
            // A cine that ends by itself leaves the tool at kToolPan.
            EXPECT_EQ(services.state.toolMode, kToolPan);
            Run(doc, 300);
        }
        EXPECT_FALSE(doc.IsCineRunning());
        doc.OnUpdateCommand(c.command, state);
        EXPECT_FALSE(state.checked);
        // Once stopped, the command is no longer checked and the shared cine mode is back to none.
        EXPECT_EQ(services.state.cineMode, kCineNone);
    }
}

TEST_F(Navigation, CineStopsOnToolSeriesAndDocumentChanges)
{
    enum Change
    {
        Tool,
        Series,
        Closed,
    };
    for (Change change : {Tool, Series, Closed}) {
        SCOPED_TRACE(int(change));
        auto doc = std::make_unique<Doc>();
        Open(*doc, 5, 40.0);
        view.layoutMode = IDocumentView::kLayoutTiles;
        // Starting the cine resets the tile layout index to 0. After the cine stops it must return
        // to 2.
        view.tileLayoutIndex = 2;
        doc->OnCommand(Doc::kCmdPlayLoop);
        ASSERT_TRUE(doc->IsCineRunning());
        EXPECT_EQ(view.tileLayoutIndex, 0);
        Run(*doc, 300);
        const std::uint32_t at = doc->GetSeries().GetCurrentFrame();
        switch (change) {
        case Tool:
            services.state.SelectTool(kToolPan);
            break;
        case Series:
            ASSERT_TRUE(WriteMultiFrame(dir.filePath("three.dcm"), 3));
            ASSERT_TRUE(doc->OnOpenDocument(dir.filePath("three.dcm")));
            break;
        case Closed:
            // The cine belongs to the document and goes with it.
            doc.reset();
            now += 1000;
            EXPECT_EQ(services.state.toolMode, kToolCineRunning);
            services.state.SelectTool(kToolPan);
            view.layoutMode = IDocumentView::kLayoutSingle;
            continue;
        }
        // One 40 ms interval, so a step would be due if the cine were still running.
        now += 40;
        doc->CineTick();
        EXPECT_FALSE(doc->IsCineRunning());
        EXPECT_EQ(services.state.toolMode, kToolPan);
        EXPECT_EQ(view.tileLayoutIndex, 2);
        // Opening the 3-frame file replaces the series, so the old frame index means nothing
        // there.
        if (change != Series) {
            EXPECT_EQ(doc->GetSeries().GetCurrentFrame(), at);
        }
        // Restores the single layout so the next change starts from the same view state.
        view.layoutMode = IDocumentView::kLayoutSingle;
    }
}

// A loop and a sweep go on while another document's window is in front, with the cine tool
// kept, until the tool changes.
TEST_F(Navigation, CineRunsOnWhileAnotherDocumentIsActive)
{
    for (int command : {Doc::kCmdPlayLoop, Doc::kCmdPlaySweep}) {
        SCOPED_TRACE(command);
        Doc doc;
        Open(doc, 5, 40.0);
        doc.OnCommand(command);
        ASSERT_TRUE(doc.IsCineRunning());
        Run(doc, 300);
        Doc other;
        mainFrame.activeDocument = &other;
        const auto steps = Run(doc, 400);
        // 400 ms at 40 ms per step gives 10 steps, the same as when this document is active.
        EXPECT_EQ(steps.size(), 10u);
        EXPECT_TRUE(doc.IsCineRunning());
        EXPECT_EQ(services.state.toolMode, kToolCineRunning);
        services.state.SelectTool(kToolPan);
        doc.CineTick();
        EXPECT_FALSE(doc.IsCineRunning());
        // Cleared so the main frame does not hold a pointer to `other` after it goes out of scope
        // at the end of the iteration.
        mainFrame.activeDocument = nullptr;
    }
}

TEST_F(Navigation, CineReleasesTheNeighboursOfEachStep)
{
    Doc doc;
    Open(doc, 8, 40.0);
    // All 8 frames fit in tiles, so no frame is hidden by the layout.
    view.tileCount = 8;
    doc.GoToFrame(2);
    for (std::uint32_t i = 0; i < 8; ++i)
        ASSERT_TRUE(doc.GetFrameState(i)->GetLayer()->GetDisplayBitmap());
    doc.OnCommand(Doc::kCmdPlay);
    // Tick until the first step (to 3), 240 ms after the start; the tick after it would already
    // prepare frame 4 again.
    for (int t = 0; t < 1000 && doc.GetSeries().GetCurrentFrame() == 2; ++t) {
        ++now;
        doc.CineTick();
    }
    ASSERT_EQ(doc.GetSeries().GetCurrentFrame(), 3u);
    // Right after the step to 3, frames 2 and 4 have released their bitmaps even though every tile
    // is visible; all other frames keep theirs.
    const bool expected[8] = {true, true, false, true, false, true, true, true};
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(doc.GetFrameState(i)->GetLayer()->HasDisplayBitmap(), expected[i]) << i;
    // Stops the cine before the document is destroyed.
    services.state.SelectTool(kToolPan);
    doc.CineTick();
}

// Records what the document passes in, replies with `answer` and reports the dialog as accepted.
class CineOptionsDialogs : public EmptyingDialogs
{
public:
    MCCineOptionsData seen;
    MCCineOptionsData answer;
    bool RunCineOptions(MCCineOptionsData& data) override
    {
        seen = data;
        data = answer;
        return true;
    }
};

TEST_F(Navigation, CineOptionsSetTheFrameTimeEverywhere)
{
    Doc doc;
    Open(doc, 3, 50.0);
    CineOptionsDialogs dialogs;
    IDocumentDialogs* previous = SetDocumentDialogs(&dialogs);
    const struct
    {
        double frameTime;
        bool updateHeader;
        double expected;     // series frame time afterwards
        // The series starts at 50 ms. 40 ms without a header update changes only the series value,
        // so the element stays "50.0". 25.125 with an update is written as "25.13". Infinity and
        // -3 are refused and leave both values as they were.
        const char* element; // (0018,1063) afterwards
    } cases[] = {
        {40.0, false, 40.0, "50.0"},
        {25.125, true, 25.125, "25.13"},
        {std::numeric_limits<double>::infinity(), true, 25.125, "25.13"},
        {-3.0, true, 25.125, "25.13"},
    };
    for (const auto& c : cases) {
        dialogs.answer.frameTime = c.frameTime;
        dialogs.answer.updateHeader = c.updateHeader;
        ASSERT_TRUE(Enabled(doc, Doc::kCmdCineOptions));
        doc.OnCommand(Doc::kCmdCineOptions);
        EXPECT_DOUBLE_EQ(doc.GetSeriesFrameTime(), c.expected);
        // Both the series header and the first file must carry the same Frame Time element.
        for (CDicomFile* header : {doc.GetSeries().GetSeriesHeader(), doc.GetSeries().GetFile(0)}) {
            const CDicomTag* tag = header->FindTag(0x0018, 0x1063);
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->GetValueText(QString()).trimmed(), QString(c.element));
            // The value length must stay even, as DICOM requires, after the text is rewritten.
            EXPECT_EQ(tag->GetLength() % 2, 0u);
        }
    }
    // The dialog opened with the series' and the file's own frame time.
    EXPECT_DOUBLE_EQ(dialogs.seen.frameTime, 25.125);
    EXPECT_DOUBLE_EQ(dialogs.seen.fileFrameTime, 25.125);
    SetDocumentDialogs(previous);
    // 25.125 ms rounds to a 25 ms play interval.
    EXPECT_EQ(Doc::CineInterval(doc.GetSeriesFrameTime(), kCinePlay), 25);
}

} // namespace
