#pragma once
// The main window with series open in windows of their own, and what the journeys on those
// windows share: the panes shown, the Tiles Layout pane's presets, the Documents pane, the zoom
// box and the navigation miniature, and the zoom that fits a tile.
#include "common/MainWindowJourney.h"
#include "view/ui/MCDlgNavigation.h"
#include "view/ui/ViewFixtures.h"

#include <QComboBox>
#include <QDockWidget>
#include <QListWidget>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace journey
{
// Zoom that fits an image of w x h into a tile of W x H: the smaller of
// floor(1000 (W - 4) / w) / 1000 and floor(1000 (H - 4) / h) / 1000.
inline double FitZoomOf(int W, int H, int w, int h)
{
    return std::min(std::floor(1000.0 * (W - 4) / w) / 1000.0, std::floor(1000.0 * (H - 4) / h) / 1000.0);
}

class SeriesWindowsJourney : public MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        ASSERT_TRUE(files.isValid());
    }
    // The program started in an empty folder, with `count` series of five grey frames open,
    // each of another size, each in its own window; a command run before they open, when given.
    void OpenSeries(int count, int commandFirst = 0)
    {
        ASSERT_TRUE(Start(files.path()));
        // The whole screen, for the panes beside the windows (and every part of the window on it).
        Frame().resize(Frame().screen()->availableGeometry().size());
        Settle();
        if (commandFirst != 0) {
            Frame().Execute(commandFirst);
            Settle();
        }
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
    // The navigation pane floating at a size where its miniature shows something.
    MCBtnNavigator* FloatingMiniature()
    {
        Frame().Execute(cmd::kPaneNavigation);
        Settle();
        QDockWidget* navigation = Frame().Pane(cmd::kPaneNavigation);
        navigation->setFloating(true);
        navigation->resize(260, 300);
        Settle();
        return navigation->widget()->findChild<MCBtnNavigator*>();
    }
    QString ZoomBox() { return Frame().ZoomCombo()->currentText(); }
    static QString ZoomText(double zoom) { return QString::asprintf("%.2f %%", zoom * 100.0); }

    QTemporaryDir files;
    // The miniature draws a picture: more than a tenth of it differs from its shadow colour.
    static void ExpectMiniatureDrawn(MCBtnNavigator& miniature)
    {
        const QImage shown = miniature.grab().toImage();
        const QRgb shadow = shown.pixel(0, 0);
        int drawn = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                drawn += shown.pixel(x, y) != shadow;
        EXPECT_GT(drawn, shown.width() * shown.height() / 10);
    }
};
} // namespace journey
