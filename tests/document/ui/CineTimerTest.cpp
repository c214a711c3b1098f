// The cine on its real timer and clock, inside an event loop: Play runs to the last frame by
// itself and hands the tool back; Loop runs until another tool is chosen.

#include "common/FakeDocumentView.h"
#include "common/FakeMainFrame.h"
#include "common/Patience.h"
#include "common/PydicomFixtures.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCCine.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(CineTimer, RunsInTheEventLoop)
{
    ScopedServices services;
    FakeMainFrame mainFrame;
    FakeDocumentView view;
    QTemporaryDir dir;
    const QString path = dir.filePath("mf.dcm");
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(8, 8, 8, 0)
ds.NumberOfFrames = 5
ds.FrameTime = 20
ds.PixelData = bytes(64 * 5)
save(ds, sys.argv[1])
)PY",
                               {path}));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.SetView(&view);
    mainFrame.activeDocument = &doc;

    QElapsedTimer elapsed;
    elapsed.start();
    doc.OnCommand(COrlinDICOMDoc::kCmdPlay);
    ASSERT_TRUE(doc.IsCineRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc.IsCineRunning(); }, patience::kEventMs));
    // 200 ms settle, 4 steps of 20 ms, 200 ms settle.
    EXPECT_GE(elapsed.elapsed(), 480);
    EXPECT_EQ(doc.GetCurrentFrameIndex(), 4u);
    EXPECT_EQ(services.state.toolMode, kToolPan);

    doc.OnCommand(COrlinDICOMDoc::kCmdPlayLoop);
    // The loop wraps past the last frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.GetCurrentFrameIndex() == 0; }, patience::kEventMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.GetCurrentFrameIndex() == 3; }, patience::kEventMs));
    EXPECT_TRUE(doc.IsCineRunning());
    services.state.SelectTool(kToolPan);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc.IsCineRunning(); }, patience::kEventMs));
    // Stopped for good: its timer is off, and a tick that was already on its way moves nothing.
    const std::uint32_t stopped = doc.GetCurrentFrameIndex();
    MCCine* cine = doc.findChild<MCCine*>();
    ASSERT_NE(cine, nullptr);
    QTimer* timer = cine->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    cine->Tick();
    EXPECT_EQ(doc.GetCurrentFrameIndex(), stopped);
    EXPECT_FALSE(doc.IsCineRunning());
}

} // namespace
