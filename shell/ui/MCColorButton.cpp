/*
 * A push button painted entirely as a swatch of the colour its owner sets.
 */
#include "shell/ui/MCColorButton.h"

#include <QPainter>

MCColorButton::MCColorButton(QWidget* parent) : QPushButton(parent)
{
    setMinimumSize(24, 16);
}

void MCColorButton::SetColor(COLORREF color)
{
    // Only the low 24 bits are kept; any higher byte is dropped.
    m_color = color & 0xFFFFFF;
    update();
}

void MCColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = ColorRefToQColor(m_color);
    painter.setPen(color);
    painter.setBrush(color);
    // The one-pixel shrink keeps the pen's right and bottom edges inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
