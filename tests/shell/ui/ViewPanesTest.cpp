// Journeys through the real main window about what its windows and panes show: several windows
// brought into tile mode, the zoom box, the navigation miniature, the rulers after a calibration,
// the panes after a cine and a frame whose pixels are refused. Input goes to the top-level
// window as the desktop sends it.
#include "common/MainWindowJourney.h"
#include "common/PydicomFixtures.h"
#include "view/ui/ViewFixtures.h"

#include "view/ui/MCDlgNavigation.h"

#include <QComboBox>
#include <QDockWidget>
#include <QListWidget>
#include <QScreen>

#include <cmath>

namespace
{
using journey::MainWindowJourney;

// Zoom that fits an image of w x h into a tile of W x H: the smaller of
// floor(1000 (W - 4) / w) / 1000 and floor(1000 (H - 4) / h) / 1000.
double FitZoomOf(int W, int H, int w, int h)
{
    return std::min(std::floor(1000.0 * (W - 4) / w) / 1000.0, std::floor(1000.0 * (H - 4) / h) / 1000.0);
}

class ViewPanes : public MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        ASSERT_TRUE(files.isValid());
    }
    // The program started in an empty folder, with `count` series of five grey frames open,
    // each of another size, each in its own window.
    void OpenSeries(int count)
    {
        ASSERT_TRUE(Start(files.path()));
        // The whole screen, for the panes beside the windows (and every part of the window on it).
        Frame().resize(Frame().screen()->availableGeometry().size());
        Settle();
        const QSize sizes[] = {{300, 200}, {180, 260}, {240, 240}};
        for (int k = 0; k < count; ++k) {
            const QString folder = files.path() + QStringLiteral("/series%1").arg(k);
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(viewfix::WriteGreySeries(folder, QList<QSize>(5, sizes[k])));
            ASSERT_NE(app->OpenDocumentFile(folder), nullptr) << messages.Texts().join(QLatin1Char('|')).toStdString();
            Settle();
        }
        ASSERT_EQ(Frame().MdiArea()->subWindowList().size(), count);
    }
    void ShowPane(int id)
    {
        Frame().Execute(id);
        Settle();
        ASSERT_NE(Frame().PaneWindow(id), nullptr);
    }
    // Clicks a preset button of the Tiles Layout pane.
    void ClickPreset(int button)
    {
        auto* preset = Frame().PaneWindow(cmd::kPaneTilesLayout)->findChild<QToolButton*>(QStringLiteral("preset%1").arg(button));
        ASSERT_NE(preset, nullptr);
        ASSERT_TRUE(preset->isVisible());
        Click(preset, preset->rect().center());
        Settle();
    }
    // Brings the window of row `row` of the Documents pane to the front by clicking it there.
    void ClickDocument(int row)
    {
        auto* list = qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneDocuments));
        ASSERT_NE(list, nullptr);
        ASSERT_LT(row, list->count());
        list->scrollToItem(list->item(row));
        Click(list->viewport(), list->visualItemRect(list->item(row)).center());
        Settle();
    }
    QString ZoomBox() { return Frame().ZoomCombo()->currentText(); }
    static QString ZoomText(double zoom) { return QString::asprintf("%.2f %%", zoom * 100.0); }

    // The window in front shows its tiles at the zoom its layout asks for at its own size, the
    // zoom box says that zoom and the navigation miniature shows the frame.
    void CheckFrontWindow(const std::string& where)
    {
        SCOPED_TRACE(where);
        COrlinDICOMView* view = View();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->GetLayoutMode(), 1);
        // A grid is fitted: every tile, or the current one without apply-zoom-to-all. ("All images"
        // keeps the zoom its layout had; the miniature below shows it is no speck.)
        const bool all = Document()->GetApplyZoomToAll();
        for (int i = 0; view->GetActiveLayoutIndex() == 1 && i < view->GetTileCount(); ++i) {
            if (!view->Model().TileShowsFrame(i) || (!all && i != view->CurrentTileIndex()))
                continue;
            const MCViewTile& tile = *view->Model().Tile(i);
            // The tiles are laid out in the window's whole area, beside the frame scroll bar.
            ASSERT_GT(tile.tileRect.Height(), 100) << i;
            EXPECT_LE(tile.tileRect.right, view->ClientSize().width()) << i;
            EXPECT_LE(tile.tileRect.bottom, view->ClientSize().height()) << i;
            EXPECT_DOUBLE_EQ(tile.Zoom(), FitZoomOf(tile.tileRect.Width(), tile.tileRect.Height(), tile.imageWidth, tile.imageHeight))
                << "tile " << i;
        }
        EXPECT_EQ(ZoomBox(), ZoomText(view->GetCurrentZoom()));
        // The miniature draws the frame: more than its shadow colour.
        auto* miniature = Frame().PaneWindow(cmd::kPaneNavigation)->findChild<MCBtnNavigator*>();
        ASSERT_NE(miniature, nullptr);
        const QImage shown = miniature->grab().toImage();
        const QRgb shadow = shown.pixel(0, 0);
        int drawn = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                drawn += shown.pixel(x, y) != shadow;
        EXPECT_GT(drawn, shown.width() * shown.height() / 10);
    }
    // Every window in turn, as the Documents pane brings it to the front.
    void CheckEveryWindow(const std::string& entry)
    {
        const int count = int(Frame().MdiArea()->subWindowList().size());
        for (int row = 0; row < count; ++row) {
            ClickDocument(row);
            CheckFrontWindow(entry + ", window " + std::to_string(row + 1));
        }
    }

    QTemporaryDir files;
};

class SeveralWindows : public ViewPanes, public testing::WithParamInterface<int>
{
};

// F3, a grid preset and "All images" bring every window into tile mode: each window fits its
// tiles at the size it has when it is in front (not at the small size it keeps behind the
// maximised one), and the zoom box shows the zoom of the window in front, in tile mode and after
// F2.
TEST_P(SeveralWindows, TileModeFitsEveryWindowAtItsSizeAndTheZoomBoxShowsTheOneInFront)
{
    OpenSeries(GetParam());
    ShowPane(cmd::kPaneNavigation);
    ShowPane(cmd::kPaneTilesLayout);
    ShowPane(cmd::kPaneDocuments);
    // The miniature in a pane of its own size.
    QDockWidget* navigation = Frame().Pane(cmd::kPaneNavigation);
    navigation->setFloating(true);
    navigation->resize(260, 300);
    Settle();
    auto checkBox = [&](const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_NE(View(), nullptr);
        EXPECT_EQ(ZoomBox(), ZoomText(View()->GetCurrentZoom()));
    };

    Key(Qt::Key_F3);
    Settle();
    checkBox("F3");
    CheckEveryWindow("F3");
    Key(Qt::Key_F2);
    Settle();
    checkBox("F2");

    // "All images" from edit mode.
    ClickPreset(1543);
    checkBox("All images");
    CheckEveryWindow("All images");

    // A grid in tile mode.
    ClickPreset(1527);
    checkBox("3x3");
    CheckEveryWindow("3x3");
    Key(Qt::Key_F2);
    Settle();
    checkBox("F2 after 3x3");
}

INSTANTIATE_TEST_SUITE_P(TwoAndThree, SeveralWindows, testing::Values(2, 3));
} // namespace
