#pragma once

#include <QDialog>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>

// Room kept for a dialog's window frame when it is sized to the screen (the frame is unknown
// until the window is shown; Qt's own dialog placement assumes as much).
inline constexpr int kDialogFrameAllowance = 10;

// The width `list` needs to show every column without scrolling sideways, with room for its
// vertical scroll bar.
inline int ColumnsWidth(const QTreeView& list)
{
    int width = 2 * list.frameWidth() + list.verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < list.header()->count(); ++c)
        width += list.header()->sectionSize(c);
    return width;
}

// Widens each column of `list` to what its heading and its rows need, never narrower than it is
// and never wider than `widest` (a longer value is cut there).
inline void FitColumns(QTreeView& list, int widest)
{
    QHeaderView* header = list.header();
    for (int c = 0; c < header->count(); ++c)
    {
        const int heading = header->isHidden() ? 0 : header->sectionSizeHint(c);
        // The tree view's own measure of its rows, reached through the public base.
        const int rows = static_cast<const QAbstractItemView&>(list).sizeHintForColumn(c);
        const int need = std::min(std::max(heading, rows), widest);
        if (need > list.columnWidth(c))
            list.setColumnWidth(c, need);
    }
}

// The widest a dialog may be to stay on its screen.
inline int ScreenWidthFor(const QWidget& dialog)
{
    const QScreen* screen = dialog.screen();
    return screen ? screen->availableGeometry().width() - kDialogFrameAllowance : QWIDGETSIZE_MAX;
}

// The width `dialog` gives to all but `list`: its layout's margins and `beside`, the width of what
// stands beside the list in the dialog's row (a bar, a column of buttons, their spacing included).
inline int RoomBesideList(const QDialog& dialog, int beside)
{
    const QMargins margins = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
    return margins.left() + margins.right() + beside;
}

// The widest a column of `list` may be: what the list shows of it when `window`, which gives `room`
// to all but the list, is as wide as its screen allows.
inline int WidestColumnBeside(const QWidget& window, const QTreeView& list, int room)
{
    const int chrome = room + 2 * list.frameWidth() + list.verticalScrollBar()->sizeHint().width();
    return std::max(1, ScreenWidthFor(window) - chrome);
}

// The same for a dialog whose list stands in its layout's row beside `beside`.
inline int WidestColumn(const QDialog& dialog, const QTreeView& list, int beside = 0)
{
    return WidestColumnBeside(dialog, list, RoomBesideList(dialog, beside));
}

// Before a dialog is first shown: fits the columns of its list to their headings and rows and
// gives the dialog the width they need, within its screen (beyond it the list scrolls sideways).
// A size the dialog was given before is kept where it is larger.
inline void WidenForColumns(QDialog& dialog, QTreeView& list, int beside = 0)
{
    FitColumns(list, WidestColumn(dialog, list, beside));
    const QSize hint = dialog.sizeHint();
    int width = std::max(hint.width(), ColumnsWidth(list) + RoomBesideList(dialog, beside));
    int height = hint.height();
    if (dialog.testAttribute(Qt::WA_Resized)) {
        width = std::max(width, dialog.width());
        height = std::max(height, dialog.height());
    }
    if (const QScreen* screen = dialog.screen())
        height = std::min(height, screen->availableGeometry().height() - kDialogFrameAllowance);
    dialog.resize(std::min(width, ScreenWidthFor(dialog)), height);
}

// The height a flat `list` needs to show every row without scrolling, its heading included.
inline int RowsHeight(const QTreeView& list)
{
    int height = 2 * list.frameWidth();
    const QHeaderView* header = list.header();
    if (!header->isHidden())
        height += std::max(header->minimumHeight(), header->sizeHint().height());
    if (const QAbstractItemModel* model = list.model())
        for (int r = 0; r < model->rowCount(list.rootIndex()); ++r)
            height += static_cast<const QAbstractItemView&>(list).sizeHintForRow(r);
    return height;
}

// Before a dialog is first shown, after WidenForColumns: gives the dialog the height its list needs
// to show every row, within its screen (beyond it the list scrolls). A larger height is kept.
inline void HeightenForRows(QDialog& dialog, QTreeView& list, int beside = 0)
{
    int rows = RowsHeight(list);
    // Columns cut by the screen's width scroll sideways, under the rows.
    if (ColumnsWidth(list) + RoomBesideList(dialog, beside) > dialog.width())
        rows += list.horizontalScrollBar()->sizeHint().height();
    // The dialog's height as its layout gives it with the list that tall.
    const int minimum = list.minimumHeight();
    list.setMinimumHeight(rows);
    if (dialog.layout())
        dialog.layout()->invalidate();
    int height = dialog.sizeHint().height();
    list.setMinimumHeight(minimum);
    if (dialog.testAttribute(Qt::WA_Resized))
        height = std::max(height, dialog.height());
    if (const QScreen* screen = dialog.screen())
        height = std::min(height, screen->availableGeometry().height() - kDialogFrameAllowance);
    dialog.resize(dialog.width(), height);
}

// For a window already laid out around `list` (the list deep inside it, as in a file dialog): fits
// the columns of `list` to their headings and rows and widens the window by what they need beyond
// the list's present width, within its screen. A shown window keeps its centre where it can and
// stays on its screen's free area.
inline void WidenLaidOutForColumns(QWidget& window, QTreeView& list)
{
    const int room = window.width() - list.width();
    FitColumns(list, WidestColumnBeside(window, list, room));
    const int width = std::min(ColumnsWidth(list) + room, ScreenWidthFor(window));
    if (width <= window.width())
        return;
    const QRect before = window.frameGeometry();
    const int frame = before.width() - window.width();
    window.resize(width, window.height());
    const QScreen* screen = window.screen();
    if (!window.isVisible() || screen == nullptr)
        return;
    const QRect free = screen->availableGeometry();
    const QSize outer(width + frame, before.height());
    const int left = std::max(free.left(), std::min(before.center().x() - outer.width() / 2, free.right() + 1 - outer.width()));
    const int top = std::max(free.top(), std::min(before.top(), free.bottom() + 1 - outer.height()));
    window.move(left, top);
}
