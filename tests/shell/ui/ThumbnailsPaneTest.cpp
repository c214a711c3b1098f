// The Thumbnails pane of the real main window: a long series has an item for every frame and the
// pictures of the items in view only, made as they come into view; a click goes to the frame the
// item names, also beside an absent frame; frames whose pixels are refused show blank pictures; an
// image command shows on the screen in its frame's item.
#include "common/CraftedFiles.h"
#include "common/MainWindowJourney.h"
#include "common/Patience.h"

#include "document/COrlinDICOMDoc.h"

#include <QComboBox>
#include <QDockWidget>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>
#include <set>
#include <vector>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

class ThumbnailsPane : public journey::MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(Start(files.path()));
    }
    QListWidget* ShowThumbnails()
    {
        if (Frame().Pane(cmd::kPaneThumbnails) == nullptr || !Frame().Pane(cmd::kPaneThumbnails)->isVisible())
            Frame().Execute(cmd::kPaneThumbnails);
        Settle();
        return qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneThumbnails));
    }
    // The rows whose cells the list's viewport shows, wholly or in part.
    static std::set<int> RowsInView(QListWidget& list)
    {
        std::set<int> rows;
        for (int i = 0; i < list.count(); ++i)
            if (list.visualItemRect(list.item(i)).intersects(list.viewport()->rect()))
                rows.insert(i);
        return rows;
    }
    // `frames` frames of 8 x 8, frame k showing the bits of k as white pixels on black.
    QString WriteBitFrames(int frames)
    {
        crafted::Stream s = crafted::ImageModule(8, 8, 8, 8, uint64_t(frames));
        QByteArray pixels(qsizetype(frames) * 64, '\0');
        for (int k = 0; k < frames; ++k) {
            char* frame = pixels.data() + qsizetype(k) * 64;
            for (int b = 0; b < 12; ++b)
                frame[b] = (k >> b) & 1 ? char(255) : char(0);
            frame[63] = char(255);  // one window for all
        }
        s.Header(0x7FE0, 0x0010, "OB", uint32_t(pixels.size())).Raw(pixels);
        const QString path = files.filePath(QStringLiteral("frames%1.dcm").arg(frames));
        QFile f(path);
        const QByteArray bytes = crafted::Part10(crafted::kExplicitLE, s.bytes);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
    }
    // What the screen shows of `area` of a widget (the window system's picture of its window as
    // the program last painted it), and the same area drawn afresh.
    static QImage OnScreen(QWidget* widget, QRect area)
    {
        QWidget* top = widget->window();
        const QPoint at = widget->mapTo(top, area.topLeft());
        return top->screen()
            ->grabWindow(top->winId(), at.x(), at.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    static QImage Fresh(QWidget* widget, QRect area)
    {
        return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The frame whose bits its thumbnail's first row shows (frame k of the crafted file: bit b of
    // k white at pixel b of an 8 x 8 frame, each pixel a 12 x 12 block of the thumbnail).
    static int FrameShown(const QIcon& icon)
    {
        const QImage t = icon.pixmap(QSize(96, 96)).toImage();
        if (t.size() != QSize(96, 96))
            return -1;
        int k = 0;
        for (int b = 0; b < 12; ++b)
            k |= (qGray(t.pixel(12 * (b % 8) + 6, 12 * (b / 8) + 6)) > 128 ? 1 : 0) << b;
        return k;
    }

    // The item of the frame `document` shows is the one highlighted, and wholly in view.
    static testing::AssertionResult Highlighted(QListWidget& list, COrlinDICOMDoc& document)
    {
        const int frame = int(document.GetCurrentFrameIndex());
        const QList<QListWidgetItem*> selected = list.selectedItems();
        if (selected.size() != 1 || list.currentItem() != selected.front())
            return testing::AssertionFailure() << selected.size() << " items highlighted, frame " << frame << " shown";
        const int item = selected.front()->data(Qt::UserRole).toInt();
        if (item != frame)
            return testing::AssertionFailure() << "frame " << item << " highlighted, frame " << frame << " shown";
        if (!list.viewport()->rect().contains(list.visualItemRect(selected.front())))
            return testing::AssertionFailure() << "the item of frame " << frame << " is out of view";
        return testing::AssertionSuccess();
    }

    QTemporaryDir files;
};

// 3,000 frames of 8 x 8, frame k showing the bits of k: after the open only the items in view
// have pictures, each of its own frame; scrolled to the end, the items that came into view get
// theirs; a click on one of them shows its frame.
TEST_F(ThumbnailsPane, MakesThePicturesOfTheItemsInViewAsTheyComeIntoView)
{
    constexpr int kFrames = 3000;
    const QString path = WriteBitFrames(kFrames);
    ASSERT_FALSE(path.isEmpty());
    QListWidget* list = ShowThumbnails();
    ASSERT_NE(list, nullptr);
    COrlinDICOMDoc* doc = app->OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    Settle();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), kFrames);
    ASSERT_EQ(doc->GetThumbnailCount(), std::size_t(kFrames));
    EXPECT_EQ(list->item(kFrames - 1)->text(), QStringLiteral("Frame: %1").arg(kFrames));

    // The pane painted the items in view, and only those.
    const std::set<int> first = RowsInView(*list);
    ASSERT_FALSE(first.empty());
    ASSERT_LT(first.size(), 100u);
    EXPECT_EQ(doc->GetKeptThumbnailCount(), first.size());
    // Each shows its own frame: the pictures were made then (asking again makes none).
    for (int row : first)
        EXPECT_EQ(FrameShown(list->item(row)->icon()), row);
    EXPECT_EQ(doc->GetKeptThumbnailCount(), first.size());

    list->scrollToBottom();
    Settle();
    const std::set<int> last = RowsInView(*list);
    ASSERT_TRUE(last.count(kFrames - 1));
    ASSERT_TRUE(std::none_of(last.begin(), last.end(), [&](int row) { return first.count(row) > 0; }));
    EXPECT_EQ(doc->GetKeptThumbnailCount(), first.size() + last.size());
    for (int row : last)
        EXPECT_EQ(FrameShown(list->item(row)->icon()), row);
    EXPECT_EQ(doc->GetKeptThumbnailCount(), first.size() + last.size());

    const int clicked = *last.begin() + int(last.size()) / 2;
    Click(list->viewport(), list->visualItemRect(list->item(clicked)).center());
    Settle();
    EXPECT_EQ(doc->GetCurrentFrameIndex(), std::uint32_t(clicked));
    EXPECT_EQ(Frame().FrameCombo(false)->currentIndex(), clicked);
}

// pydicom's rtdose.dcm (15 frames of 32-bit grey, which no decoder here shows): every item has a
// blank picture. With its first frame absent the list names frames 2 to 15, and a click on the
// first item goes to frame 2.
TEST_F(ThumbnailsPane, RefusedFramesShowBlanksAndAClickGoesToTheFrameTheItemNames)
{
    QListWidget* list = ShowThumbnails();
    ASSERT_NE(list, nullptr);
    COrlinDICOMDoc* doc = app->OpenDocumentFile(kTestFiles + QStringLiteral("rtdose.dcm"));
    ASSERT_NE(doc, nullptr);
    Settle();
    ASSERT_EQ(list->count(), 15);
    QImage blank(96, 96, QImage::Format_RGB32);
    blank.fill(Qt::black);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->icon().pixmap(QSize(96, 96)).toImage().convertToFormat(QImage::Format_RGB32), blank) << i;

    doc->GoToFrame(5);
    doc->GetSeries().SetFramePresent(0, false);
    doc->BuildThumbnailList();
    Settle();
    ASSERT_EQ(list->count(), 14);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Frame: 2"));
    // The list shows the item of the frame shown (6); the first is scrolled back into view.
    list->scrollToItem(list->item(0));
    Settle();
    Click(list->viewport(), list->visualItemRect(list->item(0)).center());
    Settle();
    EXPECT_EQ(doc->GetCurrentFrameIndex(), 1u);
    list->scrollToItem(list->item(13));
    Settle();
    Click(list->viewport(), list->visualItemRect(list->item(13)).center());
    Settle();
    EXPECT_EQ(doc->GetCurrentFrameIndex(), 14u);
}
// Image > Invert on the current frame of three: its item's picture on the screen changes to the
// inverted thumbnail without the list being made again, and the other items stay.
TEST_F(ThumbnailsPane, AnImageCommandShowsInItsFramesItemOnTheScreen)
{
    const QString path = WriteBitFrames(3);
    ASSERT_FALSE(path.isEmpty());
    QListWidget* list = ShowThumbnails();
    ASSERT_NE(list, nullptr);
    COrlinDICOMDoc* doc = app->OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    doc->SetApplyProcessingToAll(false);
    doc->GoToFrame(1);
    Settle();
    ASSERT_EQ(list->count(), 3);
    std::vector<QImage> before;
    for (int i = 0; i < 3; ++i) {
        const QRect cell = list->visualItemRect(list->item(i));
        ASSERT_TRUE(list->viewport()->rect().contains(cell)) << i;
        before.push_back(OnScreen(list->viewport(), cell));
        ASSERT_EQ(before.back(), Fresh(list->viewport(), cell)) << i;
    }
    const QImage thumbnail = doc->GetThumbnail(1);
    ChooseFromMenu(cmd::kInvert);
    Settle();
    ASSERT_NE(doc->GetThumbnail(1), thumbnail);
    for (int i = 0; i < 3; ++i) {
        const QRect cell = list->visualItemRect(list->item(i));
        const QImage now = OnScreen(list->viewport(), cell);
        EXPECT_EQ(now, Fresh(list->viewport(), cell)) << i;
        EXPECT_EQ(now == before[size_t(i)], i != 1) << i;
    }
}

// The highlighted item follows the frame the window shows and comes into view, whatever moved the
// frame: keys, an entry chosen in the frame box, the cine loop, and the document chosen again in
// the Document List after another one was in front. 400 frames: most items are out of view.
TEST_F(ThumbnailsPane, TheHighlightFollowsTheFrameShown)
{
    const QString path = WriteBitFrames(400);
    const QString other = WriteBitFrames(5);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    QListWidget* list = ShowThumbnails();
    ASSERT_NE(list, nullptr);
    COrlinDICOMDoc* doc = app->OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    Settle();
    ASSERT_EQ(list->count(), 400);
    EXPECT_TRUE(Highlighted(*list, *doc));

    Key(Qt::Key_End);
    Settle();
    ASSERT_EQ(doc->GetCurrentFrameIndex(), 399u);
    EXPECT_TRUE(Highlighted(*list, *doc));
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_PageUp);
    Settle();
    ASSERT_EQ(doc->GetCurrentFrameIndex(), 396u);
    EXPECT_TRUE(Highlighted(*list, *doc));

    // Frame 150 typed into the frame box's drop-down list (on a window wide enough for the bars).
    Frame().resize(1600, Frame().height());
    QComboBox* box = Frame().FrameCombo(false);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }, patience::kEventMs));
    Click(box, box->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, patience::kEventMs));
    QWindow* popup = QApplication::activePopupWidget()->window()->windowHandle();
    ASSERT_NE(popup, nullptr);
    for (const Qt::Key key : {Qt::Key_1, Qt::Key_5, Qt::Key_0})
        QTest::keyClick(popup, key);
    QTest::keyClick(popup, Qt::Key_Return);
    Settle();
    ASSERT_EQ(doc->GetCurrentFrameIndex(), 149u);
    EXPECT_TRUE(Highlighted(*list, *doc));

    // The loop, followed while it runs.
    int steps = 0;
    QObject::connect(doc, &COrlinDICOMDoc::currentFrameChanged, list, [&] {
        if (++steps == 3) {
            EXPECT_TRUE(Highlighted(*list, *doc));
        }
    });
    ChooseFromMenu(cmd::kCineLoop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps >= 4; }, patience::kEventMs));
    ChooseFromMenu(cmd::kToolPan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->IsCineRunning(); }, patience::kEventMs));
    Settle();
    ASSERT_NE(doc->GetCurrentFrameIndex(), 149u);
    EXPECT_TRUE(Highlighted(*list, *doc));

    // Another document in front, then this one again from the Document List.
    COrlinDICOMDoc* front = app->OpenDocumentFile(other);
    ASSERT_NE(front, nullptr);
    Settle();
    ASSERT_EQ(list->count(), 5);
    Key(Qt::Key_End);
    Settle();
    EXPECT_TRUE(Highlighted(*list, *front));
    Frame().Execute(cmd::kPaneDocumentList);
    Settle();
    auto* documents = qobject_cast<QTreeWidget*>(Frame().PaneWindow(cmd::kPaneDocumentList));
    ASSERT_NE(documents, nullptr);
    ASSERT_EQ(documents->topLevelItemCount(), 2);
    // The first document opened keeps the first row.
    Click(documents->viewport(), documents->visualItemRect(documents->topLevelItem(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Document() == doc; }, patience::kEventMs));
    list = ShowThumbnails();
    ASSERT_EQ(list->count(), 400);
    EXPECT_TRUE(Highlighted(*list, *doc));
}
} // namespace

// A long file's frames are listed in the Thumbnails pane and the frame boxes at a cost that does
// not grow with each item told apart: the models tell their views of the new rows a few times
// for the whole file, not once or twice per frame (each such notice made the view look at its
// items again: 50,000 frames took seconds, growing faster than the frames). Counted for files of
// 1,000 and 4,000 frames: a few dozen at most for either. The lists are whole and right.
TEST_F(ThumbnailsPane, ALongFilesFramesAreListedWithoutANoticePerFrame)
{
    QListWidget* list = ShowThumbnails();
    ASSERT_NE(list, nullptr);
    std::vector<int> notices;
    for (const int frames : {1000, 4000}) {
        SCOPED_TRACE(frames);
        const QString path = WriteBitFrames(frames);
        ASSERT_FALSE(path.isEmpty());
        int told = 0;
        std::vector<QMetaObject::Connection> watched;
        const auto watch = [&](QAbstractItemModel* model) {
            const auto count = [&told] { ++told; };
            watched.push_back(QObject::connect(model, &QAbstractItemModel::rowsInserted, count));
            watched.push_back(QObject::connect(model, &QAbstractItemModel::dataChanged, count));
            watched.push_back(QObject::connect(model, &QAbstractItemModel::modelReset, count));
            watched.push_back(QObject::connect(model, &QAbstractItemModel::layoutChanged, count));
        };
        watch(list->model());
        QAbstractItemModel* boxModels[2] = {Frame().FrameCombo(false)->model(), Frame().FrameCombo(true)->model()};
        for (QAbstractItemModel* model : boxModels)
            watch(model);
        COrlinDICOMDoc* doc = app->OpenDocumentFile(path);
        ASSERT_NE(doc, nullptr);
        Settle();
        for (const QMetaObject::Connection& c : watched)
            QObject::disconnect(c);
        notices.push_back(told);
        ASSERT_EQ(list->count(), frames);
        EXPECT_EQ(list->item(frames - 1)->text(), QStringLiteral("Frame: %1").arg(frames));
        EXPECT_EQ(list->item(frames - 1)->data(Qt::UserRole).toInt(), frames - 1);
        for (const bool fullScreen : {false, true}) {
            QComboBox* box = Frame().FrameCombo(fullScreen);
            ASSERT_EQ(box->count(), frames);
            EXPECT_EQ(box->itemText(0), QStringLiteral("1"));
            EXPECT_EQ(box->itemText(frames - 1), QString::number(frames));
        }
        // The last item's text is shown whole: the items share the size of the longest.
        const QRect last = list->visualItemRect(list->item(frames - 1));
        EXPECT_GE(last.width(), list->fontMetrics().horizontalAdvance(list->item(frames - 1)->text()));
        app->CloseDocument(doc);
        Settle();
    }
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_LT(notices[0], 40) << "notices for 1,000 frames";
    EXPECT_LT(notices[1], 40) << "notices for 4,000 frames";
}
