#pragma once

#include <QIcon>
#include <QString>

class QAction;
class QMainWindow;

// The pictures of the toolbar commands, the pane tabs and the program itself. They are drawn from
// resources/icons when the program is built and compiled into it, so nothing depends on the
// desktop's icon theme and start-up draws no SVG.
namespace commandicons
{
// The picture's file name (without folder and suffix) for a command id; empty when the command
// has no picture.
QString PictureName(int id);
// The picture of a command; a null icon when it has none.
QIcon CommandIcon(int id);
// The program's picture: the window icon and the About box.
QIcon ProgramIcon();
// Gives an action its command's picture, when the command has one.
void ApplyCommandIcon(QAction* action, int id);
// From now on the tabs of the frame's tabbed panes show each pane's picture (its window icon):
// the frame rebuilds its tab bars as panes move, without pictures.
void ShowPaneIconsOnTabs(QMainWindow* frame);
} // namespace commandicons
