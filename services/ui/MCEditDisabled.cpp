/*
 * Turns a plain text edit into a field that cannot be typed into, selected or focused, painted in
 * the button colour and, when asked, sized to one line.
 */
#include "services/ui/MCEditDisabled.h"

#include <QFocusEvent>
#include <QTextDocument>

MCEditDisabled::MCEditDisabled(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    viewport()->setCursor(Qt::ArrowCursor);
    QPalette look = palette();
    look.setColor(QPalette::Base, look.color(QPalette::Button));
    setPalette(look);
}

void MCEditDisabled::ShowOneLine()
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int margin = int(document()->documentMargin());
    // Example: line spacing 16, document margin 4 and frame 1 give 16 + 8 + 2 = 26 pixels.
    setFixedHeight(fontMetrics().lineSpacing() + 2 * margin + 2 * frameWidth());
}

void MCEditDisabled::focusInEvent(QFocusEvent* event)
{
    // Taking the focus would show a caret.
    event->ignore();
}
