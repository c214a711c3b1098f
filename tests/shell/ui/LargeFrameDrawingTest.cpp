// Frames drawn by the real main window: the Navigation pane draws a frame larger than itself from
// the frame at its own size, overlay planes included, and keeps no display picture of it; a grey
// picture whose width is not a multiple of 4 shows every row straight, drawn whole and drawn from
// the part shown. Input goes to the top-level window as the desktop sends it.
#include "common/CraftedOverlayFrames.h"
#include "shell/ui/SeriesWindowsJourney.h"

#include "document/DisplayRendering.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "imaging/MCImage.h"

#include <QFile>

#include <cmath>

namespace
{
class LargeFrames : public journey::SeriesWindowsJourney
{
protected:
    // Opens the file as the command line does and waits until its window shows.
    void OpenFile(const QString& path)
    {
        ASSERT_TRUE(Start(files.path()));
        Frame().resize(Frame().screen()->availableGeometry().size());
        Settle();
        ASSERT_NE(app->OpenDocumentFile(path), nullptr) << messages.Texts().join(QLatin1Char('|')).toStdString();
        Settle();
        ASSERT_NE(View(), nullptr);
    }
    MCLayer* CurrentLayer()
    {
        MCFrameState* state = Document() ? Document()->GetCurrentFrameState() : nullptr;
        return state ? state->GetLayer() : nullptr;
    }
    // The view's picture right of its frame scroll bar: client pixels.
    QImage ViewClient()
    {
        COrlinDICOMView* view = View();
        const QImage all = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QSize client = view->ClientSize();
        return all.copy(all.width() - client.width(), 0, client.width(), client.height());
    }
};
} // namespace

// A 1200 x 900 frame with two overlay planes in a pane of about 250 x 250: the miniature shows the
// frame with its planes at the miniature's size (each miniature pixel the frame pixel under its
// centre), fitted and after two zooms in from the menu, and neither the pane nor the view keeps
// the frame's display picture.
TEST_F(LargeFrames, TheNavigationPaneKeepsNoFullPictureOfAFrameLargerThanItself)
{
    constexpr int kRows = 900, kColumns = 1200;
    const std::vector<crafted::Plane> planes = {
        {kRows, kColumns, [](int r, int c) { return (r / 60 + c / 60) % 2 == 0 && (r + c) % 7 != 0; }},
        {1, 1, [](int, int) { return true; }},
    };
    const QString path = files.filePath(QStringLiteral("planes.dcm"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = crafted::OverlayFrameFile(kRows, kColumns, 16, "MONOCHROME2", planes);
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    OpenFile(path);
    MCBtnNavigator* miniature = FloatingMiniature();
    ASSERT_NE(miniature, nullptr);
    MCLayer* layer = CurrentLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->GetImage(), nullptr);
    // The reference: the frame's display picture made aside, its planes set by their bits.
    QImage full = ToGdiplusBitmap(*layer->GetImage(), layer->GetFile(), layer->IsInverted(), false, 0);
    ASSERT_EQ(full.size(), QSize(kColumns, kRows));
    crafted::SetPlanesByHand(full, planes);

    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const QImage shown = miniature->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_FALSE(layer->HasDisplayBitmap());
        QRect image, visible;
        double scale = 0;
        ASSERT_TRUE(miniature->ComputeRects(image, visible, scale));
        ASSERT_GT(image.width(), 100);
        ASSERT_LT(std::int64_t(miniature->width()) * miniature->height(), std::int64_t(kRows) * kColumns);
        // The yellow frame of the visible part lies over the picture: its pixels are left out.
        const QRgb frame = qRgb(255, 255, 64);
        int compared = 0, bad = 0;
        QString first;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb got = shown.pixel(image.left() + x, image.top() + y);
                if (got == frame)
                    continue;
                ++compared;
                const int column = int(std::floor((x + 0.5) * kColumns / image.width()));
                const int row = int(std::floor((y + 0.5) * kRows / image.height()));
                const QRgb want = full.pixel(column, row);
                if ((got & 0xFFFFFF) != (want & 0xFFFFFF) && bad++ == 0)
                    first = QStringLiteral("(%1,%2) got %3 want %4").arg(x).arg(y).arg(got & 0xFFFFFF, 6, 16).arg(want & 0xFFFFFF, 6, 16);
            }
        EXPECT_GT(compared, image.width() * image.height() * 9 / 10);
        EXPECT_EQ(bad, 0) << first.toStdString();
    };
    check("fitted");
    ChooseFromMenu(cmd::kZoomIn);
    ChooseFromMenu(cmd::kZoomIn);
    check("zoomed in twice");
}

// A grey picture of 250 columns (not a multiple of 4) whose grey is its column: every screen column
// of the view shows one grey in all its rows, and the greys never fall from column to column, for a
// picture drawn whole (250 x 150) and one drawn from the part shown (250 x 4001, at actual size).
TEST_F(LargeFrames, AGreyPictureWhoseWidthIsNotAMultipleOfFourKeepsItsRowsStraight)
{
    constexpr int kWidth = 250;
    for (const int height : {150, 4001}) {
        SCOPED_TRACE(height);
        QImage grey(kWidth, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y) {
            uchar* row = grey.scanLine(y);
            for (int x = 0; x < kWidth; ++x)
                row[x] = uchar(x);
        }
        const QString path = files.filePath(QStringLiteral("grey%1.png").arg(height));
        ASSERT_TRUE(grey.save(path));
        if (app == nullptr)
            OpenFile(path);
        else
            ASSERT_NE(app->OpenDocumentFile(path), nullptr);
        Settle();
        ASSERT_NE(View(), nullptr);
        ASSERT_EQ(Document()->GetSeries().GetFrameState(0)->GetImageWidth(), kWidth);
        Key(Qt::Key_F10); // actual size
        Settle();
        ASSERT_DOUBLE_EQ(View()->GetCurrentZoom(), 1.0);
        const bool large = std::int64_t(kWidth) * height
                           > std::int64_t(View()->ClientSize().width()) * View()->ClientSize().height();
        EXPECT_EQ(large, height > 1000);
        const QImage client = ViewClient();
        const MCViewTile& tile = *View()->Model().Tile(View()->CurrentTileIndex());
        const QRect shown = tile.destination.ToQRect() & client.rect();
        ASSERT_EQ(shown.width(), kWidth);
        ASSERT_GT(shown.height(), 100);
        int bad = 0;
        QString first;
        int previous = -1;
        for (int x = shown.left(); x <= shown.right(); ++x) {
            const int top = qGreen(client.pixel(x, shown.top()));
            if (top < previous && bad++ == 0)
                first = QStringLiteral("column %1 shows %2 after %3").arg(x).arg(top).arg(previous);
            previous = top;
            for (int y = shown.top(); y <= shown.bottom(); ++y) {
                const QRgb p = client.pixel(x, y);
                if ((qRed(p) != top || qGreen(p) != top || qBlue(p) != top) && bad++ == 0)
                    first = QStringLiteral("(%1,%2) shows %3, its top row %4").arg(x).arg(y).arg(qGreen(p)).arg(top);
            }
        }
        EXPECT_EQ(bad, 0) << first.toStdString();
        EXPECT_GT(previous, qGreen(client.pixel(shown.left(), shown.top())));
        if (large) {
            EXPECT_FALSE(CurrentLayer()->HasDisplayBitmap());
        }
    }
}
