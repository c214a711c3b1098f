// Files and discs dropped together on the main window, the load of one of them cancelled from its
// progress window's Cancel: the drop ends there. None of its discs opens a browser, whether it came
// before the cancelled file or after it, nothing after it opens, and a file refused before the
// cancel is said once, in one message. The frames are held by the decode hook until Cancel is
// clicked, so nothing here depends on how fast the machine is.

#include "common/CraftedFiles.h"
#include "common/LoadingApp.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/WindowInput.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/MCProgressDialog.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWindow>

namespace
{
constexpr int kSide = 64;
constexpr int kFrames = 60;
constexpr std::uint32_t kHeldFrom = 5;

class CancelledDrop : public LoadingApp
{
protected:
    void SetUp() override
    {
        LoadingApp::SetUp();
        cine = J2kCine(QStringLiteral("cine"), kFrames, kSide);
        ASSERT_FALSE(cine.isEmpty());
        junk = folder.filePath(QStringLiteral("notes.bin"));
        laterJunk = folder.filePath(QStringLiteral("later.bin"));
        ASSERT_TRUE(multiframe::WriteFile(junk, "not an image at all"));
        ASSERT_TRUE(multiframe::WriteFile(laterJunk, "nor is this"));
        // A DICOM image without its pixel data: the load would say so in a box of its own.
        noPixels = folder.filePath(QStringLiteral("no-pixels.dcm"));
        ASSERT_TRUE(multiframe::WriteFile(noPixels, crafted::Part10(crafted::kExplicitLE,
                                                                    crafted::ImageModule(16, 16, 8, 8, 1).bytes)));
        modalRunner = [this](QDialog& dialog) {
            modals << QString::fromLatin1(dialog.metaObject()->className());
            return 0;
        };
        ASSERT_TRUE(Start({}));
        // Two discs of a file each, their DICOMDIRs written by the program.
        for (const QString& name : {QStringLiteral("discA"), QStringLiteral("discB")}) {
            const QString disc = folder.filePath(name);
            ASSERT_TRUE(QDir().mkpath(disc));
            ASSERT_TRUE(multiframe::WriteFile(disc + "/a.dcm", multiframe::NativeCine({2, 16, {}})));
            ASSERT_EQ(app->CreateDicomdirForFolder(disc), 1);
            discs << disc;
        }
        modals.clear();
        messages.shown.clear();
    }

    QString cine, junk, laterJunk, noPixels;
    QStringList discs;
    QStringList modals;
};
} // namespace

TEST_F(CancelledDrop, OpensNoneOfItsDiscsBrowsersAndSaysARefusalBeforeTheCancelOnce)
{
    const struct
    {
        const char* name;
        QStringList dropped;
        QStringList said;  // the refused files named, each once, in one message
    } cases[] = {
        {"discs after the cancelled file", {cine, discs[0], discs[1] + "/DICOMDIR"}, {}},
        {"a disc and a refused file before it, a disc and a refused file after it",
         {discs[0] + "/DICOMDIR", junk, noPixels, cine, discs[1], laterJunk},
         {junk, noPixels}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modals.clear();
        messages.shown.clear();
        multiframe::DecodeCounter held(kFrames, kHeldFrom);
        FailAndLetGoIfNeverReached(held);
        bool clicked = false, cancelled = false;
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            MCProgressDialog* progress = ShownProgress();
            if (clicked || progress == nullptr)
                return;
            // Cancel clicked as the user clicks it: on the progress window, where its button is.
            QPushButton* cancel = progress->CancelButton();
            QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {},
                              cancel->mapTo(progress, cancel->rect().center()));
            clicked = true;
            cancelled = progress->IsCancelled();
            held.Release();
        });
        ASSERT_TRUE(windowinput::DropOnWindow(Frame(), c.dropped));
        // The drop returns before anything opens.
        EXPECT_TRUE(modals.isEmpty());
        EXPECT_TRUE(patience::Until([&] { return clicked && ShownProgress() == nullptr && !app->IsLoading(); }));
        Settle();
        bound.stop();
        MCImageSeries::SetFramesStepHook({});
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(modals.isEmpty()) << modals.join(' ').toStdString();
        EXPECT_TRUE(app->Documents().empty());
        if (c.said.isEmpty()) {
            EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join('|').toStdString();
            continue;
        }
        ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join('|').toStdString();
        const QString text = messages.shown.front().text;
        for (const QString& path : c.said)
            EXPECT_EQ(text.count('"' + path + '"'), 1) << text.toStdString();
        EXPECT_FALSE(text.contains(laterJunk)) << text.toStdString();
    }
}
