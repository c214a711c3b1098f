#pragma once

#include <QDialog>

#include <vector>

class MCCommandBarCustomization;
class QAction;
class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QMenu;
class QToolBar;

// The modal customise sheet of the main window's command bars. Its pages:
// - Commands: the commands by menu, "All Commands", "Built-in Menus" and "New Menu"; an entry is
//   put on a toolbar, after its chosen button, and a button taken off it.
// - Toolbars: each toolbar shown or hidden, new toolbars, renamed, reset to their first buttons.
// - Keyboard: keys given to or taken from any command, with the command that holds a key shown.
// - Options: large icons and tool tips on the toolbars.
// Every change applies at once and lasts until the program ends; nothing is saved.
class MCCustomizeSheet : public QDialog
{
    Q_OBJECT

public:
    explicit MCCustomizeSheet(QMainWindow* frame);
    ~MCCustomizeSheet() override;

    // The toolbars of the frame, in the order they were made.
    std::vector<QToolBar*> ToolBars() const;

private:
    QWidget* MakeCommandsPage();
    QWidget* MakeToolbarsPage();
    QWidget* MakeKeyboardPage();
    QWidget* MakeOptionsPage();
    // The commands of the frame, each once: the actions that carry a command id.
    std::vector<QAction*> Commands() const;
    // The menu bar's menus.
    std::vector<QMenu*> Menus() const;
    // The commands of a menu and of its submenus.
    static void CollectCommands(QMenu* menu, std::vector<QAction*>& into);
    void FillCommandList();
    void FillBarButtons();
    void FillToolbarLists();
    void FillKeyboardCommands();
    void FillKeys();
    void ShowConflict();
    // The action the selected entry of the commands page stands for (a command or a menu's
    // drop-down); a "New Menu" entry makes a new empty menu.
    QAction* ActionForEntry(int row);
    QToolBar* TargetBar() const;
    QToolBar* SelectedBar() const;
    QAction* SelectedKeyboardCommand() const;
    void AddToToolbar(QToolBar* bar, QAction* action, QAction* before);

    QMainWindow* m_frame;
    MCCommandBarCustomization* m_state;
    QListWidget* m_categories = nullptr;
    QListWidget* m_commands = nullptr;
    QComboBox* m_targetBar = nullptr;
    QListWidget* m_barButtons = nullptr;
    QListWidget* m_toolbars = nullptr;
    QLineEdit* m_toolbarName = nullptr;
    QComboBox* m_keyCategory = nullptr;
    QListWidget* m_keyCommands = nullptr;
    QListWidget* m_keys = nullptr;
    QKeySequenceEdit* m_newKey = nullptr;
    QLabel* m_conflict = nullptr;
    QCheckBox* m_largeIcons = nullptr;
    QCheckBox* m_toolTips = nullptr;
    bool m_filling = false;
};
