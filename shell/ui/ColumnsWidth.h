#pragma once

#include <QDialog>
#include <QHeaderView>
#include <QLayout>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>

// The width `list` needs to show every column without scrolling sideways, with room for its
// vertical scroll bar.
inline int ColumnsWidth(const QTreeView& list)
{
    int width = 2 * list.frameWidth() + list.verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < list.header()->count(); ++c)
        width += list.header()->sectionSize(c);
    return width;
}

// Gives a dialog, before it is first shown, the width its list of columns needs; the list spans
// the dialog's layout between the layout's margins.
inline void WidenForColumns(QDialog& dialog, const QTreeView& list)
{
    const QMargins margins = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
    const QSize hint = dialog.sizeHint();
    dialog.resize(std::max(hint.width(), ColumnsWidth(list) + margins.left() + margins.right()), hint.height());
}
