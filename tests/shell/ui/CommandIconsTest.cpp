// The pictures of the real main window: every toolbar button, menu entry, pane tab and button of
// a pane's bar of a command with a picture shows it, each command has its own, the program has its icon, the
// pictures drawn at build time are those Qt SVG draws from resources/icons, and the default
// layout fits a 1600-pixel-wide window on two toolbar rows without overflow buttons.
#include "common/EventLoop.h"
#include "common/MainWindowApp.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "platform/CSettingsStore.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/CommandIcons.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QPainter>
#include <QMenu>
#include <QMenuBar>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <functional>
#include <map>
#include <set>

namespace
{
// How many pixels of a picture drawn at `side` are not transparent.
int CoveredPixels(const QIcon& icon, int side, QIcon::Mode mode = QIcon::Normal)
{
    const QImage image = icon.pixmap(QSize(side, side), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return covered;
}

// The SVG of resources/icons drawn at `side` as the program once drew it at start-up.
QImage DrawnFromSvg(const QString& name, int side)
{
    QSvgRenderer renderer(QStringLiteral(ORLINVIEW_SOURCE_DIR "/resources/icons/%1.svg").arg(name));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!renderer.isValid())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return image;
}

class Pictures : public MainWindowApp
{
protected:
    void SetUp() override
    {
        MainWindowApp::SetUp();
        if (HasFatalFailure())
            return;
        Settle();
    }
    // The toolbar buttons of commands: combos and separators left out.
    std::vector<std::pair<QToolBar*, QAction*>> ToolbarCommands()
    {
        std::vector<std::pair<QToolBar*, QAction*>> commands;
        for (QToolBar* bar : Frame().findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            for (QAction* action : bar->actions())
                if (!action->isSeparator() && qobject_cast<QWidgetAction*>(action) == nullptr)
                    commands.emplace_back(bar, action);
        return commands;
    }

};

TEST_F(Pictures, EveryToolbarCommandShowsItsOwnPictureInTheBarAndTheMenus)
{
    const auto commands = ToolbarCommands();
    ASSERT_GE(commands.size(), 70u);
    std::map<QByteArray, int> seen; // drawn picture -> command
    std::set<int> menuIds;
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* entry : menu->actions()) {
            if (entry->menu())
                collect(entry->menu());
            else if (!entry->icon().isNull())
                menuIds.insert(entry->data().toInt());
        }
    };
    for (QAction* top : Frame().menuBar()->actions())
        if (top->menu())
            collect(top->menu());
    for (const auto& [bar, action] : commands) {
        const int id = action->data().toInt();
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(bar->windowTitle()).arg(id).toStdString());
        ASSERT_FALSE(action->icon().isNull());
        // Drawn and legible at the menu's and the toolbar's sizes, greyed when disabled.
        EXPECT_GT(CoveredPixels(action->icon(), 16), 16 * 16 / 12);
        EXPECT_GT(CoveredPixels(action->icon(), 24), 24 * 24 / 12);
        EXPECT_GT(CoveredPixels(action->icon(), 24, QIcon::Disabled), 0);
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_FALSE(button->toolTip().isEmpty());
        // Each command its own picture: the same picture twice would mean a wrong entry.
        const QImage drawn = action->icon().pixmap(QSize(24, 24)).toImage();
        const QByteArray key(reinterpret_cast<const char*>(drawn.constBits()), drawn.sizeInBytes());
        const auto [it, fresh] = seen.emplace(key, id);
        EXPECT_TRUE(fresh || it->second == id) << "same picture as " << it->second;
    }
    // The menus show the same pictures beside the commands they list.
    for (int id : {cmd::kFileOpen, cmd::kToolPan, cmd::kRotateLeft, cmd::kCinePlay, cmd::kPaneNavigation})
        EXPECT_TRUE(menuIds.count(id)) << id;
}

TEST_F(Pictures, ThePicturesAreThoseOfTheSvgFilesPixelForPixel)
{
    std::vector<std::pair<QString, QIcon>> pictures{{QStringLiteral("orlinview"), commandicons::ProgramIcon()}};
    for (QAction* action : Frame().findChildren<QAction*>())
        if (const QString name = commandicons::PictureName(action->data().toInt()); !name.isEmpty())
            pictures.emplace_back(name, action->icon());
    ASSERT_GE(pictures.size(), 70u);
    for (const auto& [name, icon] : pictures) {
        for (int side : {16, 20, 24, 32, 48}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(name).arg(side).toStdString());
            const QImage expected = DrawnFromSvg(name, side);
            ASSERT_FALSE(expected.isNull());
            const QImage shown =
                icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(shown.size(), expected.size());
            EXPECT_TRUE(shown == expected);
        }
    }
}

TEST_F(Pictures, TheProgramAndThePaneTabsHavePictures)
{
    EXPECT_GT(CoveredPixels(Frame().windowIcon(), 32), 32 * 32 / 2);
    EXPECT_EQ(QApplication::windowIcon().cacheKey() != 0, true);
    EXPECT_GT(CoveredPixels(QApplication::windowIcon(), 16), 0);
    // Thumbnails/Documents and Tiles Layout/Color Scheme stand as tabs: each tab shows its pane's
    // picture.
    int tabs = 0;
    for (QTabBar* bar : Frame().findChildren<QTabBar*>()) {
        if (!bar->isVisible())
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            SCOPED_TRACE(bar->tabText(i).toStdString());
            EXPECT_GT(CoveredPixels(bar->tabIcon(i), 16), 16 * 16 / 6);
            ++tabs;
        }
    }
    EXPECT_EQ(tabs, 4);
    for (QDockWidget* pane : Frame().findChildren<QDockWidget*>())
        EXPECT_FALSE(pane->windowIcon().isNull()) << pane->objectName().toStdString();
}

// The bars of the Level-Window and Annotations panes show their commands as pictures, as the
// main window's bars do: every button a picture of its command's own drawing, no text.
TEST_F(Pictures, ThePanesBarsShowPicturesNotText)
{
    const std::pair<int, std::vector<int>> panes[] = {
        {cmd::kPaneLevelWindow,
         {cmd::kApplyWindowToAll, cmd::kApplyDefaultWindowLevel, cmd::kWindowPresets, cmd::kWindowLevelUndo,
          cmd::kWindowLevelRedo, cmd::kHelpLevelWindow}},
        {cmd::kPaneAnnotations, {cmd::kApplyAnnotationsToAll, cmd::kAnnotationUndo, cmd::kAnnotationRedo}},
    };
    for (const auto& [pane, expected] : panes) {
        SCOPED_TRACE(pane);
        ASSERT_TRUE(Frame().Execute(pane));
        Settle();
        QWidget* window = Frame().PaneWindow(pane);
        ASSERT_NE(window, nullptr);
        auto* bar = window->findChild<QToolBar*>();
        ASSERT_NE(bar, nullptr);
        std::vector<int> ids;
        for (QAction* action : bar->actions()) {
            if (action->isSeparator() || qobject_cast<QWidgetAction*>(action) != nullptr)
                continue;
            const int id = action->data().toInt();
            ids.push_back(id);
            SCOPED_TRACE(id);
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible());
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
            EXPECT_FALSE(button->toolTip().isEmpty());
            EXPECT_GT(CoveredPixels(button->icon(), 16), 16 * 16 / 12);
            const QString name = commandicons::PictureName(id);
            ASSERT_FALSE(name.isEmpty());
            const QImage expectedPicture = DrawnFromSvg(name, 24);
            ASSERT_FALSE(expectedPicture.isNull());
            EXPECT_TRUE(button->icon().pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        == expectedPicture);
        }
        EXPECT_EQ(ids, expected);
    }
}

TEST_F(Pictures, TheDefaultLayoutFitsTwoRowsOf1600Pixels)
{
    Frame().setWindowState(Qt::WindowNoState);
    Frame().resize(1600, 1000);
    Settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().width() == 1600; }, patience::kEventMs));
    std::set<int> rows;
    int bars = 0;
    for (QToolBar* bar : Frame().findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (!bar->isVisible())
            continue;
        ++bars;
        SCOPED_TRACE(bar->windowTitle().toStdString());
        EXPECT_EQ(Frame().toolBarArea(bar), Qt::TopToolBarArea);
        rows.insert(bar->y());
        // The overflow button shows only when some buttons do not fit.
        const auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(overflow, nullptr);
        EXPECT_FALSE(overflow->isVisible());
        for (QAction* action : bar->actions()) {
            QWidget* widget = bar->widgetForAction(action);
            if (widget != nullptr && !action->isSeparator()) {
                EXPECT_TRUE(widget->isVisible()) << action->data().toInt();
            }
        }
    }
    EXPECT_EQ(bars, 8);
    EXPECT_EQ(rows.size(), 2u);
}
} // namespace
