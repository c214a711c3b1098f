// Opening a series with -F through the real main window: the first frame is on screen while the
// other files still load, input meanwhile changes nothing, the finished document is the one a
// plain load gives, and closing the window in the middle of the load ends cleanly.

#include "common/CraftedFiles.h"
#include "common/EventLoop.h"
#include "common/FirstFramePaint.h"
#include "common/RecordingMessages.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomTag.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "platform/CSettingsStore.h"
#include "services/IDocumentView.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "view/ui/COrlinDICOMView.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace
{
constexpr int kSlices = 24;
constexpr int kSide = 64;
constexpr double kCentre = 1000.0;
constexpr double kWidth = 2000.0;
constexpr std::uint16_t kHighest = 4000;

// Every pixel of the slice with this instance number.
std::uint16_t SliceValue(int instance)
{
    return std::uint16_t(150 + 110 * instance);
}

// The grey the linear VOI function of the DICOM standard gives a stored value (no rescale).
int ExpectedGrey(double value)
{
    const double lower = kCentre - 0.5 - (kWidth - 1.0) / 2.0;
    const double upper = kCentre - 0.5 + (kWidth - 1.0) / 2.0;
    if (value <= lower)
        return 0;
    if (value > upper)
        return 255;
    return int(std::lround(((value - (kCentre - 0.5)) / (kWidth - 1.0) + 0.5) * 255.0));
}

QByteArray SliceFile(int instance)
{
    const QByteArray uid = "1.2.826.0.1.3680043.2.1125.77." + QByteArray::number(instance);
    crafted::Stream meta;
    crafted::Stream body;
    body.Element(0x0002, 0x0001, "OB", QByteArray("\0\1", 2))
        .Element(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Element(0x0002, 0x0003, "UI", uid)
        .Element(0x0002, 0x0010, "UI", crafted::kExplicitLE);
    meta.Raw(QByteArray(128, '\0')).Raw("DICM").Header(0x0002, 0x0000, "UL", 4).U32(uint32_t(body.bytes.size()));
    crafted::Stream s;
    s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Element(0x0008, 0x0018, "UI", uid)
        .Element(0x0008, 0x0060, "CS", "OT")
        .Element(0x0010, 0x0010, "PN", "Early^Frame")
        .Element(0x0010, 0x0020, "LO", "EARLY1")
        .Element(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1125.77.1000")
        .Element(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1125.77.1001")
        .Element(0x0020, 0x0011, "IS", "1")
        .Element(0x0020, 0x0013, "IS", QByteArray::number(instance))
        .US(0x0028, 0x0002, 1)
        .Element(0x0028, 0x0004, "CS", "MONOCHROME2")
        .US(0x0028, 0x0010, kSide)
        .US(0x0028, 0x0011, kSide)
        .US(0x0028, 0x0100, 16)
        .US(0x0028, 0x0101, 12)
        .US(0x0028, 0x0102, 11)
        .US(0x0028, 0x0103, 0)
        .Element(0x0028, 0x1050, "DS", QByteArray::number(kCentre))
        .Element(0x0028, 0x1051, "DS", QByteArray::number(kWidth));
    // The slice's value everywhere but two pixels of the first row, 0 and kHighest: the file's
    // window then lies inside the pixels' range and is the one shown.
    QByteArray pixels;
    for (int i = 0; i < kSide * kSide; ++i) {
        const std::uint16_t value = i == 0 ? 0 : i == 1 ? kHighest : SliceValue(instance);
        pixels.append(char(value & 0xFF)).append(char(value >> 8));
    }
    s.Header(0x7FE0, 0x0010, "OW", uint32_t(pixels.size())).Raw(pixels);
    return meta.bytes + body.bytes + s.bytes;
}

class FirstFrameDuringLoad : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(disc.isValid());
        const QString series = disc.path() + "/DATA/S1";
        ASSERT_TRUE(QDir().mkpath(series));
        // The names run against the instance numbers: the DICOMDIR's order is the numbers'.
        for (int instance = 1; instance <= kSlices; ++instance) {
            QFile file(series + QString::asprintf("/I%03d", kSlices + 1 - instance));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(SliceFile(instance)), SliceFile(instance).size());
        }
        CDicomDir dir;
        dir.ImportFolder(disc.path(), true, QString());
        ASSERT_EQ(dir.GetPatientCount(), 1u);
        ASSERT_TRUE(dir.Write());
    }
    void TearDown() override
    {
        MCImageSeries::SetFileTakenHook({});
        app.reset();
        Settle();
    }

    bool Start()
    {
        app = std::make_unique<COrlinDICOMApp>();
        app->SetModalRunner([](QDialog&) { return 0; });
        return app->InitInstance({"-F"}, disc.path(), store.get());
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    COrlinDICOMDoc* OnlyDocument()
    {
        const std::vector<COrlinDICOMDoc*> documents = app->Documents();
        return documents.size() == 1 ? documents.front() : nullptr;
    }
    static QWidget* ViewOf(COrlinDICOMDoc* document)
    {
        return document ? dynamic_cast<QWidget*>(document->GetView()) : nullptr;
    }
    // The grey the screen shows at the centre of the view: what the window system was given, not
    // a fresh drawing.
    static int ScreenGreyAtCentre(QWidget* view)
    {
        QWidget* top = view->window();
        const QPoint centre = view->mapTo(top, view->rect().center());
        const QImage shot = top->screen()->grabWindow(top->winId(), centre.x(), centre.y(), 1, 1).toImage();
        return shot.isNull() ? -1 : qGray(shot.pixel(0, 0));
    }

    QTemporaryDir disc;
    RecordingMessages messages;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
};

// What the view shows of a document: its window, zoom and frame, and the frame's annotations.
struct Shown
{
    std::int32_t centre = 0;
    std::int32_t width = 0;
    double zoom = 0;
    std::uint32_t frame = 0;
    std::int32_t annotations = 0;
};

Shown ShownBy(COrlinDICOMDoc& document, const COrlinDICOMView& view)
{
    const std::uint32_t frame = document.GetCurrentFrameIndex();
    return Shown{document.GetWindowCenter(), document.GetWindowWidth(), view.GetCurrentZoom(), frame,
                 document.GetAnnotationCount(frame)};
}

TEST_F(FirstFrameDuringLoad, FirstFrameIsOnScreenBeforeTheRestLoadsAndInputMeanwhileChangesNothing)
{
    std::optional<int> greyDuringLoad;
    bool loadingThen = false;
    bool loadingAfterInput = false;
    std::uint32_t framesThen = 0;
    std::optional<Shown> beforeInput, afterInput;
    MCImageSeries::SetFileTakenHook([&](std::size_t index) {
        if (index != kSlices / 2)
            return;
        COrlinDICOMDoc* document = OnlyDocument();
        auto* view = dynamic_cast<COrlinDICOMView*>(ViewOf(document));
        ASSERT_NE(view, nullptr);
        loadingThen = document->IsLoading();
        framesThen = document->GetSeries().GetFrameCount();
        greyDuringLoad = ScreenGreyAtCentre(view);
        // A user drags with each button over the picture and presses the frame and zoom keys
        // before the load ends.
        beforeInput = ShownBy(*document, *view);
        QWindow* window = Frame().windowHandle();
        const QPoint at = view->mapTo(view->window(), view->rect().center());
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            QTest::mousePress(window, button, {}, at);
            QTest::mouseMove(window, at + QPoint(40, 30));
            QTest::mouseRelease(window, button, {}, at + QPoint(40, 30));
        }
        for (Qt::Key key : {Qt::Key_End, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Delete})
            QTest::keyClick(window, key);
        QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
        QCoreApplication::processEvents();
        loadingAfterInput = document->IsLoading();
        afterInput = ShownBy(*document, *view);
    });
    ASSERT_TRUE(Start());
    MCImageSeries::SetFileTakenHook({});
    Settle();

    // In the middle of the load the view showed the lowest instance number with its file's window.
    EXPECT_TRUE(loadingThen);
    EXPECT_EQ(framesThen, 1u);
    ASSERT_TRUE(greyDuringLoad.has_value());
    EXPECT_NEAR(*greyDuringLoad, ExpectedGrey(SliceValue(1)), 1);
    // The input changed nothing while the load still ran (its end puts window and zoom back).
    ASSERT_TRUE(beforeInput.has_value());
    ASSERT_TRUE(afterInput.has_value());
    EXPECT_TRUE(loadingAfterInput);
    EXPECT_EQ(beforeInput->centre, int(kCentre));
    EXPECT_EQ(beforeInput->width, int(kWidth));
    EXPECT_EQ(afterInput->centre, beforeInput->centre);
    EXPECT_EQ(afterInput->width, beforeInput->width);
    EXPECT_EQ(afterInput->zoom, beforeInput->zoom);
    EXPECT_EQ(afterInput->frame, beforeInput->frame);
    EXPECT_EQ(afterInput->annotations, beforeInput->annotations);

    // The finished document is the one a load without anything on screen gives.
    COrlinDICOMDoc* document = OnlyDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->IsLoading());
    CDicomDir model;
    model.Load(disc.path() + "/", QStringLiteral("DICOMDIR"));
    COrlinDICOMDoc reference;
    ASSERT_TRUE(reference.LoadSeriesFromDicomdir(nullptr, model, 0, 0, 0));
    const std::uint32_t frames = document->GetSeries().GetFrameCount();
    ASSERT_EQ(frames, std::uint32_t(kSlices));
    ASSERT_EQ(reference.GetSeries().GetFrameCount(), frames);
    EXPECT_EQ(document->GetCurrentFrameIndex(), 0u);
    EXPECT_EQ(document->GetTitle(), reference.GetTitle());
    EXPECT_EQ(document->GetThumbnailCount(), reference.GetThumbnailCount());
    for (std::uint32_t position = 0; position < frames; ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(document->GetFrameWindowCenter(position), reference.GetFrameWindowCenter(position));
        EXPECT_EQ(document->GetFrameWindowWidth(position), reference.GetFrameWindowWidth(position));
        EXPECT_EQ(document->GetFrameWindowCenter(position), int(kCentre));
        EXPECT_EQ(document->GetFrameWindowWidth(position), int(kWidth));
        EXPECT_EQ(document->GetAnnotationCount(position), 0);
        const MCImage* image = document->GetFrameImage(position);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetWidth(), kSide);
        std::uint16_t middle = 0;
        std::memcpy(&middle, image->GetPixels() + 2 * (kSide / 2 * kSide + kSide / 2), sizeof middle);
        EXPECT_EQ(middle, SliceValue(int(position) + 1));
    }
    EXPECT_EQ(document->GetMinWindowCenter(), reference.GetMinWindowCenter());
    EXPECT_EQ(document->GetMaxWindowCenter(), reference.GetMaxWindowCenter());
    EXPECT_EQ(document->GetMaxWindowWidth(), reference.GetMaxWindowWidth());
    const CDicomTag* count = document->GetSeries().GetSeriesHeader()->FindTag(0x0028, 0x0008);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetValueText(QString()).trimmed(), QString::number(kSlices));
    // The panes follow the whole series.
    EXPECT_EQ(Frame().FrameCombo(false)->count(), kSlices);
    auto* thumbnails = qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneThumbnails));
    ASSERT_NE(thumbnails, nullptr);
    EXPECT_EQ(thumbnails->count(), kSlices);
    // The picture did not change when the load ended.
    EXPECT_NEAR(ScreenGreyAtCentre(ViewOf(document)), *greyDuringLoad, 1);
}

// The first drawing of a frame at start-up already has the finished docks: nothing beside the view
// moves when the panes and the rest of the series have come. (The height is left out: the test's
// screen is lower than the main window's least height, which the window takes at a later pass.)
TEST_F(FirstFrameDuringLoad, FirstDrawingIsTheFinishedLayout)
{
    struct Placing
    {
        QRect view;  // in the main window
        QRect child;
    };
    const auto placing = [&](COrlinDICOMView* view) {
        QWidget* child = Frame().MdiArea()->subWindowList().value(0);
        const QRect childPlace = child ? QRect(child->mapTo(&Frame(), QPoint()), child->size()) : QRect();
        return Placing{QRect(view->mapTo(&Frame(), QPoint()), view->size()), childPlace};
    };
    // Seen by the view before it draws its first frame.
    FirstFramePaint drawing;
    Placing then;
    bool loadingThen = false;
    drawing.onFirst = [&](COrlinDICOMView* view) {
        loadingThen = view->GetDocument()->IsLoading();
        then = placing(view);
    };
    qApp->installEventFilter(&drawing);
    ASSERT_TRUE(Start());
    Settle();
    qApp->removeEventFilter(&drawing);
    ASSERT_TRUE(drawing.seen);
    EXPECT_TRUE(loadingThen);

    auto* view = dynamic_cast<COrlinDICOMView*>(ViewOf(OnlyDocument()));
    ASSERT_NE(view, nullptr);
    const Placing end = placing(view);
    EXPECT_FALSE(end.view.isEmpty());
    EXPECT_FALSE(end.child.isEmpty());
    const auto across = [](const QRect& place) { return std::pair(place.left(), place.right()); };
    EXPECT_EQ(across(then.view), across(end.view));
    EXPECT_EQ(across(then.child), across(end.child));
    EXPECT_EQ(then.child.top(), end.child.top());
}

// Closing the main window, or the document's own window, in the middle of the load: the document
// stays until the load below has returned, the load stops at once, and the document goes.
TEST_F(FirstFrameDuringLoad, ClosingDuringTheLoadStopsItAndEndsCleanly)
{
    for (const bool wholeWindow : {true, false}) {
        SCOPED_TRACE(wholeWindow ? "main window" : "document");
        std::size_t lastTaken = 0;
        bool keptWhileLoading = false;
        MCImageSeries::SetFileTakenHook([&](std::size_t index) {
            lastTaken = index;
            if (index != kSlices / 2)
                return;
            const QPointer<COrlinDICOMDoc> document(OnlyDocument());
            ASSERT_FALSE(document.isNull());
            if (wholeWindow)
                Frame().close();
            else if (!Frame().MdiArea()->subWindowList().isEmpty())
                Frame().MdiArea()->subWindowList().front()->close();
            // What the close left waiting runs at the load's next progress step.
            QCoreApplication::processEvents();
            keptWhileLoading = !document.isNull() && document->IsLoading() && document->IsCloseRequested();
        });
        // A window closed by the user ends the program without a failure.
        EXPECT_EQ(Start(), !wholeWindow);
        MCImageSeries::SetFileTakenHook({});
        Settle();
        EXPECT_TRUE(keptWhileLoading);
        EXPECT_EQ(lastTaken, std::size_t(kSlices / 2));
        EXPECT_TRUE(app->Documents().empty());
        EXPECT_EQ(Frame().isVisible(), !wholeWindow);
        if (wholeWindow) {
            EXPECT_EQ(app->ExitStatus(), 0);
        }
        EXPECT_TRUE(messages.shown.empty());
        app.reset();
        Settle();
    }
}
} // namespace
