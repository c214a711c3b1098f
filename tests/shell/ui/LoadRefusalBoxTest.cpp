// The box that says why a file dropped during a load does not open, as the program shows it (its
// own message boxes, not a recording): it comes at once and stays until answered, while the load it
// speaks of goes on (frames still join the window, the load ends with the box still up), clear of
// the progress window, whose Cancel still works. The frames are held by the decode hook, so
// nothing here depends on how fast the machine is.

#include "common/LoadingApp.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/WindowInput.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/MCProgressDialog.h"
#include "services/MessageBox.h"
#include "services/ui/MCMessageBoxResponder.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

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
