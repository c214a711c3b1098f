#pragma once

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>
#include <initializer_list>

// The report-style list of elements shared by the element list and the sequence items dialog:
// grid lines, whole rows selected, one row at a time, the given column widths.
inline void SetUpElementTable(QTableView* view, QAbstractItemModel* model, std::initializer_list<int> widths)
{
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setSectionsClickable(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    int column = 0;
    for (int width : widths)
        view->setColumnWidth(column++, width);
}
