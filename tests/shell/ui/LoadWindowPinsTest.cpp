// The main window's lists while a multi-frame file loads, through the real main window with its
// input sent to its top-level window: the Thumbnails pane keeps the frames of the document shown
// while another grows behind it (the user went back to the shown one during the load); the frames that join the shown document are appended to its
// items, not listed again, and both frame boxes hold one row per frame; the items of a long file
// are wide enough for their longest label; File > Close during a folder's load leaves no window
// once the load has returned, and says nothing, as Cancel. The frames are held by the decode hook, so
// nothing here depends on how fast the machine is.

#include "common/CraftedFiles.h"
#include "common/EventLoop.h"
#include "common/LoadingApp.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/StandardError.h"
#include "common/WindowInput.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/ProgressWindows.h"
#include "platform/CSettingsStore.h"
#include "services/IProgress.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr int kSide = 64;
constexpr int kCineFrames = 200;
constexpr int kFramesFirst = 20;
constexpr int kFramesIn = 40;
constexpr int kSecondFrames = 12;
constexpr int kSecondSide = 32;

class LoadWindowPins : public LoadingApp
{
protected:
    void SetUp() override
    {
        LoadingApp::SetUp();
        cinePath = J2kCine("cine", kCineFrames, kSide);
        secondPath = J2kCine("second", kSecondFrames, kSecondSide);
        ASSERT_FALSE(cinePath.isEmpty());
        ASSERT_FALSE(secondPath.isEmpty());
    }
    COrlinDICOMDoc* DocumentAt(std::size_t place)
    {
        const std::vector<COrlinDICOMDoc*> documents = app ? app->Documents() : std::vector<COrlinDICOMDoc*>();
        return place < documents.size() ? documents[place] : nullptr;
    }
    QListWidget* Thumbnails() { return qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneThumbnails)); }
    bool MainWindowActive() { return QTest::qWaitForWindowActive(Frame().windowHandle(), patience::kEventMs); }
    // Chooses a command from the main window's menu bar, as the desktop sends the clicks.
    bool ChooseFromMenu(int command)
    {
        auto* bar = Frame().findChild<QMenuBar*>();
        for (QAction* title : bar ? bar->actions() : QList<QAction*>())
            if (QMenu* menu = title->menu())
                for (QAction* item : menu->actions())
                    if (item->objectName() == QStringLiteral("cmd%1").arg(command))
                        return windowinput::ChooseFromMenu(bar, menu, item);
        return false;
    }
    // Whether the box lists "1" .. "frames", each once, in order.
    static testing::AssertionResult Numbered(const QComboBox& box, int frames)
    {
        if (box.count() != frames || box.model()->rowCount() != frames)
            return testing::AssertionFailure() << box.count() << " rows for " << frames << " frames";
        // Its drop-down list lays out a row for each, the last one below the first.
        QAbstractItemView* list = box.view();
        const QRect first = list->visualRect(box.model()->index(0, 0));
        const QRect last = list->visualRect(box.model()->index(frames - 1, 0));
        if (frames > 1 && (last.isEmpty() || last.top() <= first.top()))
            return testing::AssertionFailure() << "the list lays out no row " << frames;
        for (int i = 0; i < frames; ++i)
            if (box.itemText(i) != QString::number(i + 1))
                return testing::AssertionFailure() << "row " << i << " reads " << box.itemText(i).toStdString();
        return testing::AssertionSuccess();
    }

    QString cinePath;
    QString secondPath;
};
} // namespace

// The second file is loaded first; the cine is dropped, and while it shows its frame 0 alone the
// user goes back to the second's window; the cine's frames then join it behind that window: the
// Thumbnails pane and the frame box stay with the second.
TEST_F(LoadWindowPins, TheThumbnailsKeepTheShownDocumentWhileAnotherGrowsBehindIt)
{
    ASSERT_TRUE(Start({secondPath}));
    COrlinDICOMDoc* second = DocumentAt(0);
    ASSERT_NE(second, nullptr);
    multiframe::DecodeCounter held(kCineFrames, 1);
    FailAndLetGoIfNeverReached(held);
    bool wentBack = false;
    bool grewBehind = false;
    int items = -1;
    bool itemsOfTheSecond = false;
    int boxRows = -1;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        COrlinDICOMDoc* cine = DocumentAt(1);
        if (cine == nullptr)
            return;
        const std::uint32_t in = cine->GetSeries().GetFrameCount();
        if (!wentBack && in == 1) {
            wentBack = true;
            // The cine's frames from 40 on are held from here.
            held.HoldFrom(kFramesIn);
            Frame().MdiArea()->setActiveSubWindow(Frame().ChildWindowOf(second));
            Settle();
            return;
        }
        if (wentBack && !grewBehind && in == std::uint32_t(kFramesIn)) {
            grewBehind = true;
            Settle();
            if (QListWidget* thumbnails = Thumbnails()) {
                items = thumbnails->count();
                itemsOfTheSecond = Frame().GetActiveDocument() == second;
                for (int i = 0; i < thumbnails->count(); ++i)
                    itemsOfTheSecond = itemsOfTheSecond && thumbnails->item(i)->data(Qt::UserRole).toInt() == i;
            }
            boxRows = Frame().FrameCombo(false)->count();
            held.Release();
        }
    });
    ASSERT_TRUE(windowinput::DropOnWindow(Frame(), {cinePath}));
    (void)patience::Until([&] { return DocumentAt(1) != nullptr && !DocumentAt(1)->IsLoading(); });
    MCImageSeries::SetFramesStepHook({});
    Settle();
    ASSERT_TRUE(wentBack);
    ASSERT_TRUE(grewBehind);
    EXPECT_EQ(items, kSecondFrames);
    EXPECT_TRUE(itemsOfTheSecond);
    EXPECT_EQ(boxRows, kSecondFrames);
    ASSERT_NE(DocumentAt(1), nullptr);
    EXPECT_EQ(DocumentAt(1)->GetSeries().GetFrameCount(), std::uint32_t(kCineFrames));
    ASSERT_NE(Thumbnails(), nullptr);
    EXPECT_EQ(Frame().GetActiveDocument(), second);
    EXPECT_EQ(Thumbnails()->count(), kSecondFrames);
    EXPECT_TRUE(messages.shown.empty());
}

// The frames come in runs (20, then 40, then the rest): each run's items join those the pane
// has, which stay the same items, and each frame box holds one row a frame.
TEST_F(LoadWindowPins, FramesThatJoinAreAppendedAndTheFrameBoxesHoldARowAFrame)
{
    multiframe::DecodeCounter held(kCineFrames, kFramesFirst);
    FailAndLetGoIfNeverReached(held);
    std::vector<QListWidgetItem*> firstRun;
    bool sameItems = false;
    int removedOrReset = 0;
    int insertedFrom = -1;
    bool boxesAtFirst = false;
    bool boxesAfterGrowth = false;
    std::vector<QMetaObject::Connection> watched;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        COrlinDICOMDoc* document = DocumentAt(0);
        QListWidget* thumbnails = Thumbnails();
        if (document == nullptr || thumbnails == nullptr)
            return;
        const std::uint32_t in = document->GetSeries().GetFrameCount();
        if (firstRun.empty() && in == std::uint32_t(kFramesFirst)) {
            for (int i = 0; i < thumbnails->count(); ++i)
                firstRun.push_back(thumbnails->item(i));
            boxesAtFirst = Numbered(*Frame().FrameCombo(false), kFramesFirst)
                && Numbered(*Frame().FrameCombo(true), kFramesFirst);
            QAbstractItemModel* model = thumbnails->model();
            const auto gone = [&] { ++removedOrReset; };
            watched.push_back(QObject::connect(model, &QAbstractItemModel::rowsRemoved, gone));
            watched.push_back(QObject::connect(model, &QAbstractItemModel::modelReset, gone));
            watched.push_back(QObject::connect(model, &QAbstractItemModel::rowsInserted,
                                               [&](const QModelIndex&, int from, int) {
                                                   if (insertedFrom < 0)
                                                       insertedFrom = from;
                                               }));
            held.HoldFrom(kFramesIn);
            return;
        }
        if (!firstRun.empty() && !sameItems && in == std::uint32_t(kFramesIn)) {
            for (const QMetaObject::Connection& c : watched)
                QObject::disconnect(c);
            sameItems = thumbnails->count() == kFramesIn;
            for (int i = 0; sameItems && i < kFramesFirst; ++i)
                sameItems = thumbnails->item(i) == firstRun[std::size_t(i)];
            for (int i = 0; sameItems && i < kFramesIn; ++i)
                sameItems = thumbnails->item(i)->data(Qt::UserRole).toInt() == i;
            boxesAfterGrowth = Numbered(*Frame().FrameCombo(false), kFramesIn)
                && Numbered(*Frame().FrameCombo(true), kFramesIn);
            held.Release();
        }
    });
    ASSERT_TRUE(Start({cinePath}));
    MCImageSeries::SetFramesStepHook({});
    for (const QMetaObject::Connection& c : watched)
        QObject::disconnect(c);
    Settle();
    ASSERT_EQ(firstRun.size(), std::size_t(kFramesFirst));
    EXPECT_TRUE(boxesAtFirst);
    EXPECT_TRUE(sameItems);
    EXPECT_EQ(removedOrReset, 0);
    EXPECT_EQ(insertedFrom, kFramesFirst);
    EXPECT_TRUE(boxesAfterGrowth);
    // The whole file.
    ASSERT_NE(Thumbnails(), nullptr);
    EXPECT_EQ(Thumbnails()->count(), kCineFrames);
    EXPECT_TRUE(Numbered(*Frame().FrameCombo(false), kCineFrames));
    EXPECT_TRUE(Numbered(*Frame().FrameCombo(true), kCineFrames));
    EXPECT_TRUE(messages.shown.empty());
}

// A file of 10,000 frames of 4 x 4 16-bit grey, shown in a desktop font large enough that the
// labels are wider than the thumbnails: the last item's label, "Frame: 10000", wrapped, fits its
// item whole, as every other label does (the items share one size). (A file of 100,000 frames takes about 20 s to
// open under the sanitizers; the label outgrows the thumbnail the same way here.)
TEST_F(LoadWindowPins, TheItemsOfALongFileAreWideEnoughForTheirLongestLabel)
{
    constexpr int kMany = 10000;
    crafted::Stream s = crafted::ImageModule(4, 4, 16, 12, kMany);
    QByteArray pixels(qsizetype(kMany) * 32, Qt::Uninitialized);
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i % 2 ? (i >> 5) & 0x0F : (i * 7) ^ (i >> 4));
    s.Header(0x7FE0, 0x0010, "OW", std::uint32_t(pixels.size())).Raw(pixels);
    const QString path = folder.filePath("many.dcm");
    ASSERT_TRUE(multiframe::WriteFile(path, crafted::Part10(crafted::kExplicitLE, s.bytes)));
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPixelSize(18);
    QApplication::setFont(large);
    const bool started = Start({path});
    Settle();
    QListWidget* list = started ? Thumbnails() : nullptr;
    QRect cell;
    QString label;
    int widestWord = 0;
    int wrappedHeight = 0;
    int iconSide = 0;
    if (list != nullptr && list->count() == kMany) {
        QListWidgetItem* last = list->item(kMany - 1);
        label = last->text();
        list->scrollToItem(last);
        Settle();
        cell = list->visualItemRect(last);
        iconSide = list->iconSize().height();
        const QFontMetrics metrics(list->font());
        for (const QString& word : label.split(QLatin1Char(' ')))
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
        // The label as the item wraps it within its cell.
        wrappedHeight = metrics.boundingRect(QRect(0, 0, cell.width(), 10000), Qt::TextWordWrap | Qt::AlignHCenter, label)
                            .height();
    }
    const int labelWidth = list ? QFontMetrics(list->font()).horizontalAdvance(label) : 0;
    app.reset();
    Settle();
    QApplication::setFont(before);
    ASSERT_TRUE(started);
    ASSERT_NE(list == nullptr, true) << messages.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(label, QStringLiteral("Frame: %1").arg(kMany));
    // Whole: on one line within the cell, or wrapped with each word within the cell and the cell
    // as tall as the thumbnail and the wrapped label.
    if (cell.width() < labelWidth) {
        EXPECT_GE(cell.width(), widestWord) << "cell " << cell.width() << " px";
        EXPECT_GE(cell.height(), iconSide + wrappedHeight) << "cell " << cell.height() << " px";
    }
    EXPECT_GE(cell.height(), iconSide + QFontMetrics(large).height()) << "cell " << cell.height() << " px";
    EXPECT_TRUE(messages.shown.empty());
}

// File > Close, chosen while a folder's one multi-frame file shows the frames in and the others
// are held, from the command line and by a drop: the load gives up, its window is gone once the
// load has returned, and the open ends as a Cancel ends it: nothing is said, the program goes on.
TEST_F(LoadWindowPins, FileCloseDuringAFoldersLoadClosesItsWindowAndSaysNothing)
{
    const QString cineFolder = folder.filePath("series");
    ASSERT_TRUE(QDir().mkpath(cineFolder) && QFile::copy(cinePath, cineFolder + "/cine.dcm"));
    for (const bool commandLine : {true, false}) {
        SCOPED_TRACE(commandLine ? "command line" : "drop");
        multiframe::DecodeCounter held(kCineFrames, kFramesIn);
        FailAndLetGoIfNeverReached(held);
        bool chosen = false;
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            COrlinDICOMDoc* document = DocumentAt(0);
            if (chosen || document == nullptr || document->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
                return;
            chosen = MainWindowActive() && ChooseFromMenu(cmd::kFileClose);
            QCoreApplication::processEvents();
        });
        bool started = false;
        const QStringList said = SaidOnStandardError([&] {
            if (commandLine) {
                started = Start({cineFolder});
                return;
            }
            started = Start({});
            Frame().show();
            Frame().activateWindow();
            // The drop's open runs from the event loop once the drop has returned.
            if (MainWindowActive() && windowinput::DropOnWindow(Frame(), {cineFolder})) {
                EXPECT_TRUE(patience::Until([&] { return chosen; }));
            }
            Settle();
        });
        // The load returned with the frames still held: only now do they go.
        held.Release();
        MCImageSeries::SetFramesStepHook({});
        Settle();
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(started);
        EXPECT_TRUE(said.isEmpty()) << said.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(app->Documents().empty());
        EXPECT_TRUE(Frame().MdiArea()->subWindowList().isEmpty());
        EXPECT_TRUE(Frame().isVisible());
        EXPECT_EQ(held.MostOnOneThread(kFramesIn), 1);
        bound.stop();
        app.reset();
        Settle();
        messages.shown.clear();
    }
}
