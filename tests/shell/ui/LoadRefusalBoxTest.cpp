// The box that says why a file dropped during a load does not open, as the program shows it (its
// own message boxes, not a recording): it comes at once and stays until answered, while the load it
// speaks of goes on (frames still join the window, the load ends with the box still up), clear of
// the progress window, whose Cancel still works. Ctrl+O held down, a recent file and a series
// chosen in the DICOMDIR pane are refused in one such box each, without holding the load up. The
// frames are held by the decode hook, so nothing here depends on how fast the machine is.

#include "common/LoadingApp.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/WindowInput.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/MCProgressDialog.h"
#include "services/MessageBox.h"
#include "services/ui/MCMessageBoxResponder.h"
#include "shell/CommandIds.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

namespace
{
constexpr int kSide = 64;
constexpr int kFrames = 200;
constexpr int kFramesIn = 40;
constexpr int kFramesLater = 120;

std::vector<QMessageBox*> ShownBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

enum class Then
{
    LoadGoesOn,    // the load is let go on with the box up
    CancelClicked  // the progress window's Cancel is clicked with the box up
};

class LoadRefusalBox : public LoadingApp
{
protected:
    void SetUp() override
    {
        LoadingApp::SetUp();
        cinePath = J2kCine("cine", kFrames, kSide);
        ASSERT_FALSE(cinePath.isEmpty());
        otherPath = folder.filePath("other.dcm");
        ASSERT_TRUE(multiframe::WriteFile(otherPath, multiframe::NativeCine({2, 16, {}})));
        m_previous = SetMessageResponder(&m_boxes);
    }
    void TearDown() override
    {
        for (QMessageBox* box : ShownBoxes())
            box->close();
        SetMessageResponder(m_previous);
        LoadingApp::TearDown();
    }
    COrlinDICOMDoc* FirstDocument()
    {
        const std::vector<COrlinDICOMDoc*> documents = app ? app->Documents() : std::vector<COrlinDICOMDoc*>();
        return documents.empty() ? nullptr : documents.front();
    }

    QString cinePath;
    QString otherPath;

private:
    MCMessageBoxResponder m_boxes;
    IMessageResponder* m_previous = nullptr;
};
} // namespace

TEST_F(LoadRefusalBox, ADropIsToldWhileTheLoadGoesOnAndTheBoxLeavesCancelClear)
{
    for (Then then : {Then::LoadGoesOn, Then::CancelClicked}) {
        SCOPED_TRACE(then == Then::LoadGoesOn ? "load goes on" : "Cancel clicked");
        multiframe::DecodeCounter held(kFrames, kFramesIn);
        FailAndLetGoIfNeverReached(held);
        // Should a box hold the load up in a loop of its own, nothing below runs again: once
        // patience is out the test fails, the boxes go and the frames are let go.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the load stopped while the box was up";
            for (QMessageBox* box : ShownBoxes())
                box->reject();
            held.Release();
        });
        stuck.start(patience::kEventMs);
        struct
        {
            bool dropped = false;
            QPointer<QMessageBox> box;
            QString text;
            QRect boxPlace, progressPlace;
            bool cancelled = false;
            bool grewWhileUp = false;
        } seen;
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            COrlinDICOMDoc* document = FirstDocument();
            if (document == nullptr)
                return;
            const std::uint32_t frames = document->GetSeries().GetFrameCount();
            if (!seen.dropped) {
                if (frames != std::uint32_t(kFramesIn))
                    return;
                // Dropped, and opened by the event loop the load pumps.
                seen.dropped = windowinput::DropOnWindow(Frame(), {otherPath});
                if (!seen.dropped)
                    held.Release();
                return;
            }
            const std::vector<QMessageBox*> boxes = ShownBoxes();
            if (seen.box.isNull()) {
                MCProgressDialog* progress = ShownProgress();
                if (boxes.empty() || progress == nullptr)
                    return;
                seen.box = boxes.front();
                seen.text = seen.box->text();
                seen.boxPlace = seen.box->frameGeometry();
                seen.progressPlace = progress->frameGeometry();
                if (then == Then::CancelClicked) {
                    QPushButton* cancel = progress->CancelButton();
                    QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {},
                                      cancel->mapTo(progress, cancel->rect().center()));
                    seen.cancelled = progress->IsCancelled();
                    held.Release();
                } else {
                    // More frames decode, and join the window in its next growth.
                    held.HoldFrom(kFramesLater);
                }
                return;
            }
            if (frames >= std::uint32_t(kFramesLater) && !seen.grewWhileUp) {
                seen.grewWhileUp = !seen.box.isNull() && seen.box->isVisible();
                held.Release();
            }
        });
        Start({cinePath});
        const bool boxUpAfterTheLoad = !seen.box.isNull() && seen.box->isVisible();
        stuck.stop();
        held.Release();
        MCImageSeries::SetFramesStepHook({});

        ASSERT_TRUE(seen.dropped);
        ASSERT_FALSE(seen.text.isEmpty());
        EXPECT_TRUE(seen.text.contains(otherPath)) << seen.text.toStdString();
        EXPECT_TRUE(seen.text.contains(COrlinDICOMApp::StillLoadingReason())) << seen.text.toStdString();
        // Clear of the progress window, and not holding its input back.
        EXPECT_FALSE(seen.boxPlace.intersects(seen.progressPlace));
        EXPECT_TRUE(boxUpAfterTheLoad);
        ASSERT_TRUE(app);
        if (then == Then::LoadGoesOn) {
            EXPECT_TRUE(seen.grewWhileUp);
            ASSERT_EQ(app->Documents().size(), 1u);
            EXPECT_EQ(app->Documents().front()->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
        } else {
            EXPECT_TRUE(seen.cancelled);
            EXPECT_TRUE(app->Documents().empty());
        }
        EXPECT_EQ(ShownProgress(), nullptr);
        // Answered, the box goes.
        if (!seen.box.isNull()) {
            QAbstractButton* ok = seen.box->button(QMessageBox::Ok);
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(seen.box->windowHandle(), Qt::LeftButton, {}, ok->mapTo(seen.box, ok->rect().center()));
            EXPECT_TRUE(patience::Until([&] { return seen.box.isNull(); }));
        }
        app.reset();
        Settle();
    }
}

namespace
{
enum class Refused
{
    CtrlOHeld,     // Ctrl+O held down on the main window: one press, then the desktop's repeats
    RecentFile,    // an entry of the recent files
    DicomdirPane,  // another series of a folder's window chosen in the DICOMDIR pane
};

const char* Name(Refused refused)
{
    switch (refused) {
    case Refused::CtrlOHeld:
        return "Ctrl+O held down";
    case Refused::RecentFile:
        return "a recent file";
    case Refused::DicomdirPane:
        return "the DICOMDIR pane";
    }
    return "";
}
} // namespace

TEST_F(LoadRefusalBox, KeysARecentFileAndTheDicomdirPaneAreToldInOneBoxWhileTheLoadGoesOn)
{
    const QString twoSeries = folder.filePath("two");
    ASSERT_TRUE(QDir().mkpath(twoSeries));
    ASSERT_TRUE(multiframe::WriteFile(twoSeries + "/a.dcm", multiframe::NativeCineOfItsOwnSeries('1')));
    ASSERT_TRUE(multiframe::WriteFile(twoSeries + "/b.dcm", multiframe::NativeCineOfItsOwnSeries('2')));
    const MCDicomDirItem otherSeries{MCDicomDirItem::kSeries, 0, 0, 1, 0};
    for (Refused refused : {Refused::CtrlOHeld, Refused::RecentFile, Refused::DicomdirPane}) {
        SCOPED_TRACE(Name(refused));
        ASSERT_TRUE(Start({}));
        COrlinDICOMDoc* loaded = nullptr;
        MCTreeDicomDir* tree = nullptr;
        if (refused == Refused::DicomdirPane) {
            // The folder's first series in a window, the pane showing both.
            ASSERT_NE(app->OpenDocumentFile(twoSeries), nullptr);
            Settle();
            while (app->Documents().size() > 1)
                app->CloseDocument(app->Documents().back());
            Settle();
            ASSERT_EQ(app->Documents().size(), 1u);
            loaded = app->Documents().front();
            Frame().Execute(cmd::kPaneDicomdir);
            Settle();
            tree = qobject_cast<MCTreeDicomDir*>(Frame().PaneWindow(cmd::kPaneDicomdir));
            ASSERT_NE(tree, nullptr);
        }
        app->AddToRecentFileList(otherPath);
        const std::size_t before = app->Documents().size();

        multiframe::DecodeCounter held(kFrames, kFramesIn);
        FailAndLetGoIfNeverReached(held);
        // A box that runs a loop of its own holds the load up, and a modal one holds the other
        // windows' input back: either is seen, and closed so the test goes on.
        bool heldUp = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                heldUp = true;
                box->reject();
            }
        });
        watch.start(10);
        struct
        {
            bool acted = false;
            bool keysHere = true;
            bool chosen = true;
            unsigned long long counted = 0;
            std::size_t boxes = 0;
            QPointer<QMessageBox> box;
            QString text;
            QRect boxPlace, progressPlace;
            bool grewWhileUp = false;
        } seen;
        const std::function<void()> refuse = [&] {
            switch (refused) {
            case Refused::CtrlOHeld: {
                seen.keysHere = MainWindowHasTheKeys();
                QWindow* window = Frame().windowHandle();
                QTest::keyPress(window, Qt::Key_O, Qt::ControlModifier);
                for (int repeat = 0; repeat < 3; ++repeat)
                    QTest::simulateEvent(window, true, Qt::Key_O, Qt::ControlModifier, QStringLiteral("o"), true);
                QTest::keyRelease(window, Qt::Key_O, Qt::ControlModifier);
                break;
            }
            case Refused::RecentFile:
                app->OpenRecentFile(0);
                break;
            case Refused::DicomdirPane:
                Frame().MdiArea()->setActiveSubWindow(Frame().ChildWindowOf(loaded));
                seen.chosen =
                    patience::Until([&] { return tree->FindItem(otherSeries) != nullptr && tree->isVisible(); });
                if (seen.chosen)
                    tree->setCurrentItem(tree->FindItem(otherSeries));
                break;
            }
        };
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            const std::vector<COrlinDICOMDoc*> documents = app->Documents();
            COrlinDICOMDoc* cine = documents.size() == before + 1 ? documents.back() : nullptr;
            if (cine == nullptr)
                return;
            const std::uint32_t frames = cine->GetSeries().GetFrameCount();
            if (!seen.acted) {
                if (frames != std::uint32_t(kFramesIn))
                    return;
                seen.acted = true;
                const unsigned long long countedBefore = ShownMessageCount();
                refuse();
                (void)patience::Until([&] { return !ShownBoxes().empty() || heldUp; });
                Settle();
                seen.counted = ShownMessageCount() - countedBefore;
                const std::vector<QMessageBox*> boxes = ShownBoxes();
                seen.boxes = boxes.size();
                if (!boxes.empty()) {
                    seen.box = boxes.front();
                    seen.text = seen.box->text();
                    seen.boxPlace = seen.box->frameGeometry();
                }
                if (MCProgressDialog* progress = ShownProgress())
                    seen.progressPlace = progress->frameGeometry();
                // More frames decode, and join the window in its next growth.
                held.HoldFrom(kFramesLater);
                return;
            }
            if (frames >= std::uint32_t(kFramesLater) && !seen.grewWhileUp) {
                seen.grewWhileUp = !seen.box.isNull() && seen.box->isVisible();
                held.Release();
            }
        });
        chooser.Accept(cinePath);
        Frame().Execute(cmd::kFileOpen);
        watch.stop();
        held.Release();
        MCImageSeries::SetFramesStepHook({});
        bound.stop();

        ASSERT_TRUE(seen.acted);
        EXPECT_TRUE(seen.keysHere);
        EXPECT_TRUE(seen.chosen);
        EXPECT_FALSE(heldUp) << "the box was modal, or held the load up in a loop of its own";
        // One box, counted once, saying why.
        EXPECT_EQ(seen.boxes, 1u);
        EXPECT_EQ(seen.counted, 1u);
        EXPECT_TRUE(seen.text.contains(COrlinDICOMApp::StillLoadingReason())) << seen.text.toStdString();
        if (refused == Refused::RecentFile) {
            EXPECT_TRUE(seen.text.contains(QFileInfo(otherPath).absoluteFilePath())) << seen.text.toStdString();
        }
        if (!seen.progressPlace.isNull()) {
            EXPECT_FALSE(seen.boxPlace.intersects(seen.progressPlace));
        }
        // The load went on with the box up, and came whole; nothing else opened.
        EXPECT_TRUE(seen.grewWhileUp);
        ASSERT_EQ(app->Documents().size(), before + 1);
        EXPECT_EQ(app->Documents().back()->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
        for (QMessageBox* box : ShownBoxes())
            box->close();
        app.reset();
        Settle();
    }
}
