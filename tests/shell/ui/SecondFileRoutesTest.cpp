// A second file asked for while a multi-frame file loads opens by no route, and the load goes on
// whole: a path on the clipboard stays there for later, every recent file (the sixth too) is
// greyed, opens nothing and the list stays as it was, a dropped DICOMDIR or disc opens no browser
// and is named in the drop's one message, a series chosen in the DICOMDIR pane is refused in
// words, the browser's Open File is greyed while its series loads, and nothing opens between two
// series of a folder. Once the load has ended each route opens as usual. The frames are held by
// the decode hook, so nothing here depends on how fast the machine is.

#include "common/EventLoop.h"
#include "common/LoadingApp.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/WindowInput.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "shell/CommandIds.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <ostream>
#include <vector>

// Texts in the failure messages read as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{
constexpr int kSide = 64;
constexpr int kFrames = 200;
constexpr int kFramesIn = 40;
constexpr int kRecent = 6;
const QString kStillLoading = QStringLiteral("another file is still loading; open it again once that load has ended");

class SecondFileRoutes : public LoadingApp
{
protected:
    void SetUp() override
    {
        LoadingApp::SetUp();
        cinePath = J2kCine("cine", kFrames, kSide);
        ASSERT_FALSE(cinePath.isEmpty());
        loadedPath = folder.filePath(QStringLiteral("loaded.dcm"));
        ASSERT_TRUE(multiframe::WriteFile(loadedPath, multiframe::NativeCineOfItsOwnSeries('9')));
        for (int i = 0; i < kRecent; ++i) {
            others << folder.filePath(QStringLiteral("other%1.dcm").arg(i + 1));
            ASSERT_TRUE(multiframe::WriteFile(others.back(), multiframe::NativeCineOfItsOwnSeries(char('0' + i))));
        }
        modalRunner = [this](QDialog& dialog) {
            modals << dialog.metaObject()->className();
            return browse && qobject_cast<MCDlgOpenDicomdir*>(&dialog) ? browse(*qobject_cast<MCDlgOpenDicomdir*>(&dialog))
                                                                       : 0;
        };
    }

    // Opens the cine by File > Open and runs `act` once its first frames are in and input goes
    // through, the others held meanwhile; returns once the load has ended. False when `act` never ran.
    bool DuringTheLoad(const std::function<void(COrlinDICOMDoc& cine)>& act)
    {
        const std::size_t before = app->Documents().size();
        multiframe::DecodeCounter held(kFrames, kFramesIn);
        FailAndLetGoIfNeverReached(held);
        bool acted = false;
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            const std::vector<COrlinDICOMDoc*> documents = app->Documents();
            COrlinDICOMDoc* cine = documents.size() == before + 1 ? documents.back() : nullptr;
            if (acted || cine == nullptr || cine->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
                return;
            acted = true;
            act(*cine);
            held.Release();
        });
        chooser.Accept(cinePath);
        Frame().Execute(cmd::kFileOpen);
        MCImageSeries::SetFramesStepHook({});
        bound.stop();
        Settle();
        // The cine came whole beside what was open before.
        EXPECT_EQ(app->Documents().size(), before + 1);
        if (!app->Documents().empty()) {
            EXPECT_EQ(app->Documents().back()->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
        }
        return acted;
    }
    // The messages shown from `from` on, as one text for failure messages.
    QString SaidFrom(std::size_t from) const
    {
        QStringList texts;
        for (std::size_t i = from; i < messages.shown.size(); ++i)
            texts << messages.shown[i].text;
        return texts.join(QStringLiteral(" | "));
    }
    // The window of a file loaded before the cine made the active one, as a click on it would.
    bool ActivateLoaded(COrlinDICOMDoc* loaded)
    {
        Frame().MdiArea()->setActiveSubWindow(Frame().ChildWindowOf(loaded));
        Settle();
        return Frame().GetActiveDocument() == loaded;
    }
    QList<QAction*> RecentEntries(int index)
    {
        return Frame().findChildren<QAction*>(QStringLiteral("cmd%1").arg(cmd::kRecentFileFirst + index));
    }

    QString cinePath;
    QString loadedPath;
    QStringList others;
    QStringList modals;
    std::function<int(MCDlgOpenDicomdir&)> browse;
};
} // namespace

// The command that opens the path on the clipboard, sent while the cine's window is active and
// while the window of a file loaded before is: during the load it opens nothing and leaves the
// path on the clipboard, so that the same command opens it once the load has ended.
TEST_F(SecondFileRoutes, OpenFromClipboardLeavesThePathForAfterTheLoad)
{
    ASSERT_TRUE(Start({loadedPath}));
    ASSERT_EQ(app->Documents().size(), 1u);
    COrlinDICOMDoc* loaded = app->Documents().front();
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->setText(others[0]);
    std::vector<std::size_t> documentsDuring;
    QStringList leftOnClipboard;
    bool loadedActive = false;
    const bool acted = DuringTheLoad([&](COrlinDICOMDoc&) {
        for (const bool cineActive : {true, false}) {
            if (!cineActive)
                loadedActive = ActivateLoaded(loaded);
            Frame().Execute(cmd::kOpenFromClipboard);
            Settle();
            documentsDuring.push_back(app->Documents().size());
            leftOnClipboard << clipboard->text();
        }
    });
    ASSERT_TRUE(acted);
    EXPECT_TRUE(loadedActive);
    EXPECT_EQ(documentsDuring, (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(leftOnClipboard, (QStringList{others[0], others[0]}));
    EXPECT_TRUE(messages.shown.empty()) << SaidFrom(0).toStdString();
    // After the load the path opens.
    Frame().Execute(cmd::kOpenFromClipboard);
    Settle();
    ASSERT_EQ(app->Documents().size(), 3u);
    EXPECT_EQ(app->Documents().back()->GetSeries().GetFrameCount(), 2u);
}

// Six recent files: during the load each entry is greyed in the Recent Files menu, its command
// (sent while the cine's window is active and while a loaded file's is) opens nothing and says
// nothing, and the app's own open of each entry names that file with the reason; the list keeps
// every file in its order. The sixth opens once the load has ended.
TEST_F(SecondFileRoutes, EveryRecentFileIsGreyedOpensNothingAndStaysListed)
{
    ASSERT_TRUE(Start({loadedPath}));
    ASSERT_EQ(app->Documents().size(), 1u);
    COrlinDICOMDoc* loaded = app->Documents().front();
    for (auto it = others.rbegin(); it != others.rend(); ++it)
        app->AddToRecentFileList(*it);
    const QStringList listed = app->RecentFiles();
    ASSERT_EQ(listed.size(), kRecent);
    ASSERT_EQ(listed.front(), QFileInfo(others[0]).absoluteFilePath());

    struct Entry
    {
        bool greyed = false;
        std::size_t saidByCommand = 0;
        QString saidByOpen;
        bool opened = true;
    };
    std::vector<Entry> entries(kRecent);
    std::size_t documentsDuring = 0;
    QStringList listDuring;
    bool loadedActive = false;
    const bool acted = DuringTheLoad([&](COrlinDICOMDoc&) {
        for (const bool cineActive : {true, false}) {
            if (!cineActive)
                loadedActive = ActivateLoaded(loaded);
            // The submenu fills itself as it opens.
            auto* menu = Frame().findChild<QMenu*>(QStringLiteral("recentFiles"));
            if (menu != nullptr)
                emit menu->aboutToShow();
            Frame().UpdateCommandStates();
            for (int i = 0; i < kRecent; ++i) {
                Entry& entry = entries[std::size_t(i)];
                const QList<QAction*> actions = RecentEntries(i);
                entry.greyed = !actions.isEmpty() && (cineActive || entry.greyed);
                for (QAction* action : actions)
                    entry.greyed = entry.greyed && !action->isEnabled();
                const std::size_t before = messages.shown.size();
                Frame().Execute(cmd::kRecentFileFirst + i);
                entry.saidByCommand += messages.shown.size() - before;
            }
        }
        for (int i = 0; i < kRecent; ++i) {
            Entry& entry = entries[std::size_t(i)];
            const std::size_t before = messages.shown.size();
            entry.opened = app->OpenRecentFile(i);
            entry.saidByOpen = SaidFrom(before);
        }
        Settle();
        documentsDuring = app->Documents().size();
        listDuring = app->RecentFiles();
    });
    ASSERT_TRUE(acted);
    EXPECT_TRUE(loadedActive);
    for (int i = 0; i < kRecent; ++i) {
        SCOPED_TRACE(i + 1);
        const Entry& entry = entries[std::size_t(i)];
        EXPECT_TRUE(entry.greyed);
        EXPECT_EQ(entry.saidByCommand, 0u);
        EXPECT_FALSE(entry.opened);
        EXPECT_TRUE(entry.saidByOpen.contains(listed[i])) << entry.saidByOpen.toStdString();
        EXPECT_TRUE(entry.saidByOpen.contains(kStillLoading)) << entry.saidByOpen.toStdString();
    }
    EXPECT_EQ(documentsDuring, 2u);
    EXPECT_EQ(listDuring, listed);
    // The list is as it was, the cine now first; the sixth entry opens.
    QStringList expected = listed;
    expected.prepend(QFileInfo(cinePath).absoluteFilePath());
    EXPECT_EQ(app->RecentFiles(), expected.mid(0, kRecent));
    messages.shown.clear();
    Frame().Execute(cmd::kRecentFileFirst + kRecent - 1);
    Settle();
    EXPECT_EQ(app->Documents().size(), 3u);
    EXPECT_TRUE(messages.shown.empty()) << SaidFrom(0).toStdString();
}

// A drop of a DICOMDIR file, a disc's folder and a file during the load: no browser comes, nothing
// opens, and one message names all three with the reason.
TEST_F(SecondFileRoutes, ADroppedDicomdirOpensNoBrowserAndIsNamedWithTheRest)
{
    const QString disc = folder.filePath("disc");
    const QString otherDisc = folder.filePath("disc2");
    ASSERT_TRUE(QDir().mkpath(disc) && QFile::copy(others[0], disc + "/a.dcm"));
    ASSERT_TRUE(QDir().mkpath(otherDisc) && QFile::copy(others[1], otherDisc + "/b.dcm"));
    ASSERT_TRUE(Start({}));
    ASSERT_EQ(app->CreateDicomdirForFolder(disc), 1);
    ASSERT_EQ(app->CreateDicomdirForFolder(otherDisc), 1);
    const QStringList dropped{disc + "/DICOMDIR", otherDisc, others[2]};
    bool dropTaken = false;
    std::size_t documentsAfter = 0;
    bool loadingWhenSaid = false;
    const bool acted = DuringTheLoad([&](COrlinDICOMDoc& cine) {
        dropTaken = windowinput::DropOnWindow(Frame(), dropped);
        (void)patience::Until([&] { return !messages.shown.empty(); });
        loadingWhenSaid = cine.IsLoading();
        Settle();
        documentsAfter = app->Documents().size();
    });
    ASSERT_TRUE(acted);
    EXPECT_TRUE(dropTaken);
    EXPECT_TRUE(loadingWhenSaid);
    EXPECT_EQ(documentsAfter, 1u);
    EXPECT_TRUE(modals.isEmpty()) << modals.join(' ').toStdString();
    ASSERT_EQ(messages.shown.size(), 1u) << SaidFrom(0).toStdString();
    const QString said = messages.shown.front().text;
    for (const QString& path : dropped)
        EXPECT_TRUE(said.contains(path)) << path.toStdString() << " in " << said.toStdString();
    EXPECT_TRUE(said.contains(kStillLoading)) << said.toStdString();
    // After the load the disc opens its browser.
    ASSERT_TRUE(windowinput::DropOnWindow(Frame(), {disc + "/DICOMDIR"}));
    EXPECT_TRUE(patience::Until([&] { return modals.contains(QStringLiteral("MCDlgOpenDicomdir")); }));
}

// A folder of two series is open; while the cine loads the user goes back to the folder's window
// and chooses its other series in the DICOMDIR pane: it is refused in words, and nothing asks
// whether to open it in a new window.
TEST_F(SecondFileRoutes, ASeriesChosenInTheDicomdirPaneIsRefusedInWords)
{
    const QString twoSeries = folder.filePath("two");
    ASSERT_TRUE(QDir().mkpath(twoSeries) && QFile::copy(others[0], twoSeries + "/a.dcm")
                && QFile::copy(others[1], twoSeries + "/b.dcm"));
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(app->OpenDocumentFile(twoSeries) != nullptr);
    Settle();
    ASSERT_EQ(app->Documents().size(), 2u);
    while (app->Documents().size() > 1)
        app->CloseDocument(app->Documents().back());
    Settle();
    COrlinDICOMDoc* loaded = app->Documents().front();
    Frame().Execute(cmd::kPaneDicomdir);
    Settle();
    auto* tree = qobject_cast<MCTreeDicomDir*>(Frame().PaneWindow(cmd::kPaneDicomdir));
    ASSERT_NE(tree, nullptr);
    const MCDicomDirItem otherSeries{MCDicomDirItem::kSeries, 0, 0, 1, 0};

    bool chosen = false;
    std::size_t documentsDuring = 0;
    std::uint32_t framesOfTheLoaded = 0;
    const bool acted = DuringTheLoad([&](COrlinDICOMDoc&) {
        Frame().MdiArea()->setActiveSubWindow(Frame().ChildWindowOf(loaded));
        Settle();
        // The pane shows the folder's series again; the other one is clicked.
        if (!patience::Until([&] { return tree->FindItem(otherSeries) != nullptr && tree->isVisible(); }))
            return;
        // Chosen as a click or the arrow keys choose it.
        tree->setCurrentItem(tree->FindItem(otherSeries));
        chosen = patience::Until([&] { return !messages.shown.empty(); });
        Settle();
        documentsDuring = app->Documents().size();
        framesOfTheLoaded = loaded->GetSeries().GetFrameCount();
    });
    ASSERT_TRUE(acted);
    ASSERT_TRUE(chosen);
    ASSERT_EQ(messages.shown.size(), 1u) << SaidFrom(0).toStdString();
    EXPECT_EQ(messages.shown.front().text, "The series did not open: " + kStillLoading + ".    ");
    EXPECT_EQ(documentsDuring, 2u);
    EXPECT_EQ(framesOfTheLoaded, 2u);
}

// The browser's series is the cine: while it loads the browser has the keys back; an image chosen
// there shows Open File greyed, and a click on it opens nothing. Once the load has ended it opens.
TEST_F(SecondFileRoutes, TheBrowsersOpenFileIsGreyedWhileItsSeriesLoads)
{
    const QString disc = folder.filePath("disc");
    ASSERT_TRUE(QDir().mkpath(disc) && QFile::copy(cinePath, disc + "/cine.dcm")
                && QFile::copy(others[0], disc + "/other.dcm"));
    ASSERT_TRUE(Start({}));
    ASSERT_EQ(app->CreateDicomdirForFolder(disc), 1);
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame().windowHandle(), patience::kEventMs));

    multiframe::DecodeCounter held(kFrames, kFramesIn);
    FailAndLetGoIfNeverReached(held);
    QPointer<MCDlgOpenDicomdir> shown;
    MCDicomDirItem cineSeries{MCDicomDirItem::kSeries, -1, 0, 0, 0}, otherImage{MCDicomDirItem::kImage, -1, 0, 0, 0};
    bool acted = false, greyedDuring = false, openedAfter = false;
    std::size_t documentsDuring = 0;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        const std::vector<COrlinDICOMDoc*> documents = app->Documents();
        if (acted || shown.isNull() || documents.size() != 1
            || documents.front()->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
            return;
        acted = true;
        if (QTest::qWaitForWindowActive(shown.data(), patience::kEventMs) && shown->SelectItem(otherImage)) {
            Settle();
            auto* openFile = shown->findChild<QPushButton*>(QStringLiteral("ctl1479"));
            greyedDuring = openFile != nullptr && !openFile->isEnabled();
            if (openFile != nullptr)
                windowinput::Click(openFile);
            Settle();
        }
        documentsDuring = app->Documents().size();
        held.Release();
    });
    browse = [&](MCDlgOpenDicomdir& browser) {
        shown = &browser;
        browser.show();
        if (!QTest::qWaitForWindowActive(&browser, patience::kEventMs))
            return 0;
        // The disc's two files are two series: the cine's and the other's.
        const CDicomDir& model = browser.Model();
        const CDicomDirStudy* study =
            model.GetPatientCount() == 1 ? model.GetPatient(0)->GetStudy(0) : nullptr;
        for (int r = 0; study != nullptr && r < int(study->GetSeriesCount()); ++r) {
            const CDicomDirImage* image = study->GetSeries(std::size_t(r))->GetImage(0);
            if (image != nullptr && image->GetFullPath().endsWith(QStringLiteral("cine.dcm")))
                cineSeries = MCDicomDirItem{MCDicomDirItem::kSeries, 0, 0, r, 0};
            else if (image != nullptr)
                otherImage = MCDicomDirItem{MCDicomDirItem::kImage, 0, 0, r, 0};
        }
        if (cineSeries.patient < 0 || otherImage.patient < 0 || !browser.SelectItem(cineSeries))
            return 0;
        Settle();
        windowinput::Click(browser.findChild<QPushButton*>(QStringLiteral("ctl1478")));
        MCImageSeries::SetFramesStepHook({});
        // The load has ended: Open File opens the other file.
        if (browser.SelectItem(otherImage)) {
            Settle();
            auto* openFile = browser.findChild<QPushButton*>(QStringLiteral("ctl1479"));
            if (openFile != nullptr && openFile->isEnabled()) {
                windowinput::Click(openFile);
                openedAfter = app->Documents().size() == 2;
            }
        }
        browser.hide();
        return 0;
    };
    app->OpenDicomdirFile(disc + "/DICOMDIR");
    MCImageSeries::SetFramesStepHook({});
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_TRUE(greyedDuring);
    EXPECT_EQ(documentsDuring, 1u);
    EXPECT_TRUE(messages.shown.empty()) << SaidFrom(0).toStdString();
    EXPECT_TRUE(openedAfter);
}

// A folder of two series: between them no document loads, yet the folder's open still runs; a
// recent file asked for then opens nothing, and the folder's second series still comes.
TEST_F(SecondFileRoutes, NothingOpensBetweenTwoSeriesOfAFolder)
{
    const QString twoSeries = folder.filePath("two");
    ASSERT_TRUE(QDir().mkpath(twoSeries) && QFile::copy(others[0], twoSeries + "/a.dcm")
                && QFile::copy(others[1], twoSeries + "/b.dcm"));
    ASSERT_TRUE(Start({}));
    app->AddToRecentFileList(others[2]);
    const QStringList listed = app->RecentFiles();
    bool inTheFolder = false;
    bool asked = false;
    std::size_t documentsAfterAsking = 0;
    // Looked at each time the folder's open lets the events run.
    QTimer between;
    between.setInterval(0);
    QObject::connect(&between, &QTimer::timeout, [&] {
        const std::vector<COrlinDICOMDoc*> documents = app->Documents();
        if (!inTheFolder || asked || documents.size() != 1 || documents.front()->IsLoading())
            return;
        asked = true;
        Frame().Execute(cmd::kRecentFileFirst);
        documentsAfterAsking = app->Documents().size();
    });
    between.start();
    inTheFolder = true;
    COrlinDICOMDoc* last = app->OpenDocumentFile(twoSeries);
    inTheFolder = false;
    between.stop();
    Settle();
    ASSERT_TRUE(asked) << "the folder's open never let the events run between its series";
    EXPECT_EQ(documentsAfterAsking, 1u);
    EXPECT_NE(last, nullptr);
    EXPECT_EQ(app->Documents().size(), 2u);
    EXPECT_TRUE(messages.shown.empty()) << SaidFrom(0).toStdString();
    EXPECT_EQ(app->RecentFiles(), listed);
}
