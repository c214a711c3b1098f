// The customise sheet on the real main window, opened from the Options menu and driven with
// clicks and keys sent to its window: a key given to a command then runs it in the main window
// (and the command that held a key gives it up), toolbars hidden, shown, made and renamed,
// commands and menus put on a toolbar and taken off, a toolbar reset, large icons.
#include "common/EventLoop.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "platform/CSettingsStore.h"
#include "services/MCUserOptions.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCCustomizeSheet.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <functional>

namespace
{
// A click at a widget's point, sent to its top-level window as the mouse would.
void Click(QWidget* widget, QPoint at = QPoint(-1, -1))
{
    // A null widget fails the test and returns from this helper before it is dereferenced below;
    // the caller itself keeps running after a failed assertion in a void helper.
    ASSERT_NE(widget, nullptr);
    // The default point (-1, -1) stands for the widget's centre, and so does any point with a
    // negative x.
    if (at.x() < 0)
        at = widget->rect().center();
    QWidget* top = widget->window();
    // The point is mapped into the top-level window's coordinates because the click goes to that
    // window's handle, as a real mouse event would, and Qt then delivers it to the child under
    // that point.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
    // Events are settled after every click so the caller can check the window's state as soon as
    // this returns.
    Settle();
}

// A check box is clicked on its box, near its left end.
void ClickBox(QCheckBox* box)
{
    ASSERT_NE(box, nullptr);
    // The box is hit at x = 6 and half the height: for a box 20 pixels high the click lands at (6,
    // 10), which Click maps into the sheet's window.
    Click(box, QPoint(6, box->height() / 2));
}

void ClickItem(QListWidget* list, const QString& text)
{
    ASSERT_NE(list, nullptr);
    // Exactly one exact match is required, so a duplicated or renamed entry fails here with its
    // text in the message instead of a wrong row being clicked.
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    // The row is scrolled into view and the view settled first, since a row outside the viewport
    // has no visible rectangle to click.
    list->scrollToItem(found[0]);
    Settle();
    // The click goes to the viewport, not the list, because visualItemRect gives viewport
    // coordinates.
    Click(list->viewport(), list->visualItemRect(found[0]).center());
    // Checking the current item proves the click itself made the row current.
    ASSERT_EQ(list->currentItem(), found[0]) << text.toStdString();
}

void ShowPage(QDialog& sheet, int index)
{
    // The tests below use page 0 for toolbar buttons, 1 for the toolbar list, 2 for keys and 3 for
    // the icon and tip options.
    auto* pages = sheet.findChild<QTabWidget*>(QStringLiteral("customizePages"));
    ASSERT_NE(pages, nullptr);
    QTabBar* bar = pages->tabBar();
    // The tab is chosen by a click at the centre of its rectangle in the tab bar, so the page
    // change comes the way a user's would.
    Click(bar, bar->tabRect(index).center());
    ASSERT_EQ(pages->currentIndex(), index);
}

class Customize : public testing::Test
{
protected:
    // Each test gets a new app, a temporary folder and a settings store made from scratch, since
    // gtest makes a new fixture for every test, so one test's customisations do not carry into the
    // next.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        app = std::make_unique<COrlinDICOMApp>();
        // Dialogs given to the app's modal runner come here: a customise sheet is shown,
        // activated, handed to `drive`, then accepted; any other dialog is never shown and gets 0.
        app->SetModalRunner([this](QDialog& dialog) {
            if (auto* sheet = qobject_cast<MCCustomizeSheet*>(&dialog)) {
                // The count lets OpenSheet prove that its menu entry really opened a sheet.
                ++opened;
                sheet->show();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet, patience::kEventMs));
                // Activation is awaited so key clicks sent to the sheet's window reach its focused
                // widget.
                sheet->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(sheet, patience::kEventMs));
                // With no steps set, the sheet is accepted untouched.
                if (drive)
                    drive(*sheet);
                // Accepting after the steps ends the session as OK would; each test then checks
                // the main window once OpenSheet returns.
                sheet->accept();
            }
            return 0;
        });
        // A false result stops the test here, before Frame() is dereferenced.
        ASSERT_TRUE(app->InitInstance({}, folder.path(), store.get()));
        // Wide enough for the default bars and a few more buttons.
        Frame().setWindowState(Qt::WindowNoState);
        Frame().resize(1600, 1000);
        Settle();
    }
    void TearDown() override
    {
        // Settle runs whatever the closing app queued while the fixture's other members still
        // exist.
        app.reset();
        Settle();
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    QToolBar* Bar(const QString& title)
    {
        // Only direct children of the main window are searched and the first matching title wins;
        // null when none has it, which the rename check relies on.
        for (QToolBar* bar : Frame().findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            if (bar->windowTitle() == title)
                return bar;
        return nullptr;
    }
    // Opens the sheet from the Options menu's entry and lets `steps` drive it.
    void OpenSheet(std::function<void(QDialog&)> steps)
    {
        // The steps are stored before the trigger because the modal runner reads `drive` while the
        // sheet is open.
        drive = std::move(steps);
        // `before` lets the assert below prove that exactly one sheet opened from this trigger.
        const int before = opened;
        QAction* entry = nullptr;
        // The entry is found under the menu titled "&Options", mnemonic included, by its data id,
        // so the sheet opens from the same entry a user picks; if several matched, the last would
        // be used.
        for (QAction* top : Frame().menuBar()->actions())
            if (top->menu() && top->text() == QStringLiteral("&Options"))
                for (QAction* action : top->menu()->actions())
                    if (action->data().toInt() == cmd::kCustomize)
                        entry = action;
        ASSERT_NE(entry, nullptr);
        // States are refreshed first so isEnabled reflects the command's update rule rather than
        // an earlier state.
        Frame().UpdateCommandStates();
        ASSERT_TRUE(entry->isEnabled());
        entry->trigger();
        Settle();
        // By this check the whole session, drive steps included, has run.
        ASSERT_EQ(opened, before + 1);
        // The main window is made active again so key clicks the tests send to it afterwards reach
        // its shortcuts.
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame(), patience::kEventMs));
    }
    void TypeKey(QDialog& sheet, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // The key edit is cleared and clicked to give it focus; the key is then sent to the
        // sheet's window, where the focused edit records it.
        auto* edit = sheet.findChild<QKeySequenceEdit*>(QStringLiteral("customizeNewKey"));
        ASSERT_NE(edit, nullptr);
        edit->clear();
        Click(edit);
        QTest::keyClick(sheet.windowHandle(), key, modifiers);
        Settle();
    }

    QTemporaryDir folder;
    RecordingMessages messages;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
    std::function<void(QDialog&)> drive;
    int opened = 0;
};

TEST_F(Customize, AKeyGivenToACommandRunsItAndATakenKeyLeavesItsFormerCommand)
{
    // F9 starts on Fit on Screen; this test moves it to Apply palettes to all, so the same key
    // later flips that option instead.
    const QKeySequence f9(Qt::Key_F9);
    ASSERT_TRUE(Frame().Action(cmd::kFitOnScreen)->shortcuts().contains(f9));
    OpenSheet([&](QDialog& sheet) {
        // The Image category narrows the command list so the wanted row can be found and clicked.
        ShowPage(sheet, 2);
        auto* category = sheet.findChild<QComboBox*>(QStringLiteral("customizeKeyCategory"));
        ASSERT_NE(category, nullptr);
        category->setCurrentIndex(category->findText(QStringLiteral("Image")));
        ClickItem(sheet.findChild<QListWidget*>(QStringLiteral("customizeKeyCommands")),
                  QStringLiteral("Apply palettes to all"));
        auto* conflict = sheet.findChild<QLabel*>(QStringLiteral("customizeKeyConflict"));
        // Ctrl+Shift+K is held by no command, so the conflict label stays empty before it is
        // assigned.
        TypeKey(sheet, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(conflict->text().isEmpty()) << conflict->text().toStdString();
        Click(sheet.findChild<QPushButton*>(QStringLiteral("customizeAssignKey")));
        // F9 belongs to Fit on Screen: the sheet says so before it moves.
        TypeKey(sheet, Qt::Key_F9, Qt::NoModifier);
        EXPECT_EQ(sheet.findChild<QKeySequenceEdit*>(QStringLiteral("customizeNewKey"))->keySequence(), QKeySequence(Qt::Key_F9));
        EXPECT_EQ(conflict->text(), QStringLiteral("Currently assigned to: Fit on Screen"));
        Click(sheet.findChild<QPushButton*>(QStringLiteral("customizeAssignKey")));
        auto* keys = sheet.findChild<QListWidget*>(QStringLiteral("customizeKeys"));
        // The command now holds both keys, Ctrl+Shift+K and F9.
        EXPECT_EQ(keys->count(), 2);
    });
    // Assigning F9 took it away from Fit on Screen.
    EXPECT_FALSE(Frame().Action(cmd::kFitOnScreen)->shortcuts().contains(f9));

    // The option is read first and compared after, so the test holds whether it starts on or off:
    // each key press flips it.
    const bool before = GetUserOptions().applyPalettesToAll;
    QTest::keyClick(Frame().windowHandle(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    Settle();
    EXPECT_EQ(GetUserOptions().applyPalettesToAll, !before);
    // F9 now reaches the same command and flips the option back.
    QTest::keyClick(Frame().windowHandle(), Qt::Key_F9);
    Settle();
    EXPECT_EQ(GetUserOptions().applyPalettesToAll, before);

    // Removed again, the key does nothing.
    OpenSheet([&](QDialog& sheet) {
        ShowPage(sheet, 2);
        auto* category = sheet.findChild<QComboBox*>(QStringLiteral("customizeKeyCategory"));
        // All Commands lists the same command, so the removal does not depend on the category used
        // to add it.
        category->setCurrentIndex(category->findText(QStringLiteral("All Commands")));
        ClickItem(sheet.findChild<QListWidget*>(QStringLiteral("customizeKeyCommands")),
                  QStringLiteral("Apply palettes to all"));
        ClickItem(sheet.findChild<QListWidget*>(QStringLiteral("customizeKeys")),
                  QKeySequence(QStringLiteral("Ctrl+Shift+K")).toString(QKeySequence::NativeText));
        Click(sheet.findChild<QPushButton*>(QStringLiteral("customizeRemoveKey")));
    });
    // With the key removed, pressing it leaves the option as it was.
    QTest::keyClick(Frame().windowHandle(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    Settle();
    EXPECT_EQ(GetUserOptions().applyPalettesToAll, before);
}

TEST_F(Customize, ToolbarsAreHiddenShownMadeAndRenamed)
{
    QToolBar* cine = Bar(QStringLiteral("Cine"));
    ASSERT_NE(cine, nullptr);
    ASSERT_TRUE(cine->isVisible());
    OpenSheet([&](QDialog& sheet) {
        ShowPage(sheet, 1);
        auto* list = sheet.findChild<QListWidget*>(QStringLiteral("customizeToolbars"));
        ClickItem(list, QStringLiteral("Cine"));
        // The space bar flips the selected bar's check box: the bar goes at once.
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Space);
        Settle();
        EXPECT_TRUE(cine->isHidden());
        // The list item's check state follows the bar.
        EXPECT_EQ(list->currentItem()->checkState(), Qt::Unchecked);
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Space);
        Settle();
        EXPECT_FALSE(cine->isHidden());
        // The Full Screen bar starts hidden, unchecked.
        EXPECT_EQ(list->findItems(QStringLiteral("Full Screen"), Qt::MatchExactly).value(0)->checkState(),
                  Qt::Unchecked);

        // New toolbar makes a bar with the typed title and selects it in the list.
        auto* name = sheet.findChild<QLineEdit*>(QStringLiteral("customizeToolbarName"));
        name->clear();
        Click(name);
        QTest::keyClicks(name, QStringLiteral("Mine"));
        Click(sheet.findChild<QPushButton*>(QStringLiteral("customizeNewToolbar")));
        ASSERT_NE(Bar(QStringLiteral("Mine")), nullptr);
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Mine"));
        // selectAll makes the typed text replace the old name rather than add to it.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Ours"));
        Click(sheet.findChild<QPushButton*>(QStringLiteral("customizeRenameToolbar")));
        EXPECT_EQ(Bar(QStringLiteral("Mine")), nullptr);
        ASSERT_NE(Bar(QStringLiteral("Ours")), nullptr);
        // Only a made bar can go.
        auto* erase = sheet.findChild<QPushButton*>(QStringLiteral("customizeDeleteToolbar"));
        EXPECT_TRUE(erase->isEnabled());
        ClickItem(list, QStringLiteral("Main"));
        EXPECT_FALSE(erase->isEnabled());
    });
    // After the sheet is accepted the renamed bar stays shown in the top area, and Cine is visible
    // again after its two toggles.
    QToolBar* ours = Bar(QStringLiteral("Ours"));
    ASSERT_NE(ours, nullptr);
    EXPECT_TRUE(ours->isVisible());
    EXPECT_EQ(Frame().toolBarArea(ours), Qt::TopToolBarArea);
    EXPECT_TRUE(cine->isVisible());
}

TEST_F(Customize, CommandsAndMenusGoOntoAToolbarAndOffAndResetGivesTheFirstButtonsBack)
{
    QToolBar* rotate = Bar(QStringLiteral("Rotate"));
    ASSERT_NE(rotate, nullptr);
    // The bar's buttons before any change; the reset at the end has to give back this exact list.
    const QList<QAction*> first = rotate->actions();
    QAction* palettes = Frame().Action(cmd::kApplyPalettesToAll);
    OpenSheet([&](QDialog& sheet) {
        ShowPage(sheet, 0);
        auto* categories = sheet.findChild<QListWidget*>(QStringLiteral("customizeCategories"));
        // Each of these categories has to appear exactly once.
        for (const char* text : {"All Commands", "Built-in Menus", "New Menu"})
            EXPECT_EQ(categories->findItems(QString::fromLatin1(text), Qt::MatchExactly).size(), 1) << text;
        ClickItem(categories, QStringLiteral("Image"));
        auto* commands = sheet.findChild<QListWidget*>(QStringLiteral("customizeCommands"));
        ClickItem(commands, QStringLiteral("Apply palettes to all"));
        auto* target = sheet.findChild<QComboBox*>(QStringLiteral("customizeTargetBar"));
        target->setCurrentIndex(target->findText(QStringLiteral("Rotate")));
        Settle();
        Click(sheet.findChild<QPushButton*>(QStringLiteral("customizeAdd")));
        // A built-in menu as a drop-down button.
        ClickItem(categories, QStringLiteral("Built-in Menus"));
        ClickItem(commands, QStringLiteral("Frames"));
        Click(sheet.findChild<QPushButton*>(QStringLiteral("customizeAdd")));
    });
    // Both additions are appended in order: the command after the first buttons, then the Frames
    // menu as the last action.
    ASSERT_EQ(rotate->actions().size(), first.size() + 2);
    EXPECT_EQ(rotate->actions()[first.size()], palettes);
    QAction* framesMenu = rotate->actions().back();
    ASSERT_NE(framesMenu->menu(), nullptr);
    EXPECT_EQ(framesMenu->menu()->title(), QStringLiteral("F&rames"));

    // The new button runs its command when clicked in the main window.
    Settle();
    // Settling first lets the bar lay out its new button; widgetForAction gives that tool button,
    // which has to be visible to take a click.
    QWidget* button = rotate->widgetForAction(palettes);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    const bool before = GetUserOptions().applyPalettesToAll;
    Click(button);
    EXPECT_EQ(GetUserOptions().applyPalettesToAll, !before);

    OpenSheet([&](QDialog& sheet) {
        ShowPage(sheet, 0);
        auto* target = sheet.findChild<QComboBox*>(QStringLiteral("customizeTargetBar"));
        target->setCurrentIndex(target->findText(QStringLiteral("Rotate")));
        Settle();
        auto* buttons = sheet.findChild<QListWidget*>(QStringLiteral("customizeBarButtons"));
        // Rotate Left is chosen by its text in the bar's button list and taken off the Rotate bar.
        ClickItem(buttons, QStringLiteral("Rotate Left"));
        Click(sheet.findChild<QPushButton*>(QStringLiteral("customizeRemove")));
    });
    EXPECT_FALSE(rotate->actions().contains(Frame().Action(cmd::kRotateLeft)));
    EXPECT_TRUE(rotate->actions().contains(palettes));

    OpenSheet([&](QDialog& sheet) {
        ShowPage(sheet, 1);
        ClickItem(sheet.findChild<QListWidget*>(QStringLiteral("customizeToolbars")), QStringLiteral("Rotate"));
        // Reset drops both additions and brings back Rotate Left, in the first order.
        Click(sheet.findChild<QPushButton*>(QStringLiteral("customizeResetToolbar")));
    });
    EXPECT_EQ(rotate->actions(), first);
}

TEST_F(Customize, LargeIconsAndNoToolTipsLastUntilTheProgramEnds)
{
    QToolBar* main = Bar(QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    const QSize normal = main->iconSize();
    auto* button = qobject_cast<QToolButton*>(main->widgetForAction(Frame().Action(cmd::kFileOpen)));
    ASSERT_NE(button, nullptr);
    // A tool-tip help event goes straight to the Open button; the result tells whether a tip with
    // that button's text became visible, and the tip is hidden so the next ask starts clear.
    const auto askTip = [&] {
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(button, &tip);
        Settle();
        const bool shown = QToolTip::isVisible() && QToolTip::text() == button->toolTip();
        QToolTip::hideText();
        return shown;
    };
    EXPECT_TRUE(askTip());
    OpenSheet([&](QDialog& sheet) {
        ShowPage(sheet, 3);
        // The two clicks turn large icons on and tool tips off.
        ClickBox(sheet.findChild<QCheckBox*>(QStringLiteral("customizeLargeIcons")));
        ClickBox(sheet.findChild<QCheckBox*>(QStringLiteral("customizeToolTips")));
    });
    EXPECT_GT(main->iconSize().width(), normal.width());
    EXPECT_FALSE(askTip());
    // The sheet opened again shows the options as they stand and sets them back.
    OpenSheet([&](QDialog& sheet) {
        ShowPage(sheet, 3);
        auto* large = sheet.findChild<QCheckBox*>(QStringLiteral("customizeLargeIcons"));
        EXPECT_TRUE(large->isChecked());
        // Unticking large icons on the second visit sets the icon size back to what it was.
        ClickBox(large);
    });
    EXPECT_EQ(main->iconSize(), normal);
}
} // namespace
