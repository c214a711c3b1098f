#pragma once

#include <QWidget>

class MCPrintView;

// Shows the current page of a print view, the paper shrunk to fit the widget.
class MCPrintPageWidget : public QWidget
{
    Q_OBJECT

public:
    MCPrintPageWidget(MCPrintView* view, QWidget* parent = nullptr);

    // Lays the pages out again for the widget's size and the printer's paper; the page returns
    // to the first.
    void UpdateLayout();
    // The printer's resolution, at which the pages are counted (0: a default).
    void SetPageDpi(double dpi) { m_pageDpi = dpi; }

signals:
    // The pages were laid out again (the page count may have changed).
    void layoutChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MCPrintView* m_view;
    double m_pageDpi = 0;
};
