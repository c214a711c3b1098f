#pragma once
// Whether a list dialog shows its headings and values whole, measured with the fonts and the
// margins the style paints them with: an item view cuts a text wider than its column less the
// focus-frame margin plus one on each side, a header one wider than its section less the header
// margin on each side.

#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>

#include <gtest/gtest.h>

namespace columnfit
{
// The texts of `list` shown cut, as "column c 'text' needs n, has w". A column may stop at what
// the list shows of it (as wide as the viewport less a scroll bar): only a screen's width stops it.
inline QStringList CutTexts(const QTreeWidget& list)
{
    QStringList cut;
    const QHeaderView* header = list.header();
    const int cellMargin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QFontMetrics cells(list.font());
    const QFontMetrics headings(header->font());
    const int spans = list.viewport()->width() - list.verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < list.columnCount(); ++c) {
        const int width = list.columnWidth(c);
        if (width >= spans)
            continue;
        const auto check = [&](const QString& text, int need) {
            if (need > width)
                cut << QStringLiteral("column %1 '%2' needs %3, has %4").arg(c).arg(text).arg(need).arg(width);
        };
        const QString heading = list.headerItem()->text(c);
        check(heading, headings.horizontalAdvance(heading) + 2 * headerMargin);
        for (int r = 0; r < list.topLevelItemCount(); ++r) {
            const QString text = list.topLevelItem(r)->text(c);
            if (!text.isEmpty())
                check(text, cells.horizontalAdvance(text) + 2 * cellMargin);
        }
    }
    return cut;
}

// The values of the rows `list` shows (its root's children) and its headings shown cut, as in
// CutTexts: a value with an icon needs the icon's width and its margins too.
inline QStringList CutValues(const QTreeView& list)
{
    QStringList cut;
    const QAbstractItemModel* model = list.model();
    if (model == nullptr)
        return {QStringLiteral("no model")};
    const QHeaderView* header = list.header();
    const int cellMargin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int small = list.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &list);
    const QSize iconRoom = list.iconSize().isValid() ? list.iconSize() : QSize(small, small);
    const QFontMetrics cells(list.font());
    const QFontMetrics headings(header->font());
    const int spans = list.viewport()->width() - list.verticalScrollBar()->sizeHint().width();
    const QModelIndex root = list.rootIndex();
    for (int c = 0; c < header->count(); ++c) {
        const int width = list.columnWidth(c);
        if (header->isSectionHidden(c) || width >= spans)
            continue;
        const auto check = [&](int row, const QString& text, int need) {
            if (need > width)
                cut << QStringLiteral("column %1 row %2 '%3' needs %4, has %5").arg(c).arg(row).arg(text).arg(need).arg(width);
        };
        if (!header->isHidden()) {
            const QString heading = model->headerData(c, Qt::Horizontal).toString();
            check(-1, heading, headings.horizontalAdvance(heading) + 2 * headerMargin);
        }
        for (int r = 0; r < model->rowCount(root); ++r) {
            const QModelIndex index = model->index(r, c, root);
            const QString text = index.data().toString();
            int need = text.isEmpty() ? 0 : cells.horizontalAdvance(text) + 2 * cellMargin;
            const QVariant decoration = index.data(Qt::DecorationRole);
            if (decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull())
                need += decoration.value<QIcon>().actualSize(iconRoom).width() + 2 * cellMargin;
            check(r, text, need);
        }
    }
    return cut;
}

// The columns of `list` wider than the list can show on its screen, as "column c has w, at most m":
// a value longer than that is cut, its column never runs off the screen.
inline QStringList ColumnsBeyondScreen(const QTreeWidget& list)
{
    QStringList beyond;
    const QScreen* screen = list.screen();
    if (screen == nullptr)
        return {QStringLiteral("no screen")};
    const int most = screen->availableGeometry().width() - 2 * list.frameWidth() - list.verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < list.columnCount(); ++c)
        if (list.columnWidth(c) > most)
            beyond << QStringLiteral("column %1 has %2, at most %3").arg(c).arg(list.columnWidth(c)).arg(most);
    return beyond;
}

// The columns of `list` narrower than their heading or their widest value by the view's own
// measures (the header's size hint, the view's size hint for the column), as "column c 'heading'
// needs n, has w". A column may stop at what the list shows of it, as in CutTexts.
inline QStringList NarrowColumns(const QTreeView& list)
{
    QStringList narrow;
    const QHeaderView* header = list.header();
    const int spans = list.viewport()->width() - list.verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c) || list.columnWidth(c) >= spans)
            continue;
        const int need = std::max(header->sectionSizeHint(c), static_cast<const QAbstractItemView&>(list).sizeHintForColumn(c));
        if (need > list.columnWidth(c))
            narrow << QStringLiteral("column %1 '%2' needs %3, has %4")
                          .arg(c)
                          .arg(list.model()->headerData(c, Qt::Horizontal).toString())
                          .arg(need)
                          .arg(list.columnWidth(c));
    }
    return narrow;
}

// Every column of `list` is in sight (nothing to scroll sideways), or its window is as wide as
// `widest` lets it be.
inline bool AllInSightOrAsWideAs(const QTreeView& list, int widest)
{
    int total = 0;
    for (int c = 0; c < list.header()->count(); ++c)
        total += list.header()->sectionSize(c);
    return total <= list.viewport()->width() || list.window()->width() >= widest;
}

// The dialog, shown, lies on its screen's free area, frame included.
inline void ExpectOnScreen(const QDialog& dialog)
{
    const QScreen* screen = dialog.screen();
    ASSERT_NE(screen, nullptr);
    const QRect free = screen->availableGeometry();
    EXPECT_TRUE(free.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " " << dialog.frameGeometry().width() << "x"
        << dialog.frameGeometry().height() << " on " << free.width() << "x" << free.height();
}
} // namespace columnfit
