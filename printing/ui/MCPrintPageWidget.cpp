/*
 * Draws the print view's current page and, at each layout, hands the view a screen target: the
 * widget's size and DPI with the printer's page DPI. It emits layoutChanged after each layout.
 */
#include "printing/ui/MCPrintPageWidget.h"

#include "printing/MCPrintView.h"

#include <QPainter>

MCPrintPageWidget::MCPrintPageWidget(MCPrintView* view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("ctl59648"));
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MCPrintPageWidget::UpdateLayout()
{
    MCDrawTarget target;
    target.area = size();
    target.dpiX = logicalDpiX();
    target.dpiY = logicalDpiY();
    target.printing = false;
    target.pageDpi = m_pageDpi;
    m_view->UpdateLayout(target);
    update();
    emit layoutChanged();
}

void MCPrintPageWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_view->Draw(painter);
}

void MCPrintPageWidget::resizeEvent(QResizeEvent*)
{
    // A new size changes the scale, not the pages: keep the page shown.
    const int page = m_view->GetCurrentPage();
    // Starting from the view's current target keeps the fields not set here, such as printing.
    MCDrawTarget target = m_view->GetTarget();
    target.area = size();
    target.dpiX = logicalDpiX();
    target.dpiY = logicalDpiY();
    target.pageDpi = m_pageDpi;
    m_view->UpdateLayout(target);
    // The new layout can have fewer pages, so the old index is clamped to 0..count-1, or to 0 when
    // there are no pages.
    m_view->SetCurrentPage(std::clamp(page, 0, std::max(0, m_view->GetPageCount() - 1)));
    emit layoutChanged();
}
