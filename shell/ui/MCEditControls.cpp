#include "shell/ui/MCEditControls.h"

#include "shell/EditRules.h"

#include <QKeyEvent>

MCEditValue::MCEditValue(QWidget* parent) : QLineEdit(parent) {}

void MCEditValue::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    emit editEnded();
}

void MCEditValue::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    // Enter ends the edit and nothing else: passed on, it would press the dialog's default button.
    event->accept();
    if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

QValidator::State MCTagValidator::validate(QString& input, int&) const
{
    if (ParseTagNumber(input) >= 0)
        return Acceptable;
    return IsTagTextIntermediate(input) ? Intermediate : Invalid;
}

MCEditTag::MCEditTag(QWidget* parent) : MCEditValue(parent)
{
    setValidator(new MCTagValidator(this));
}

void MCEditTag::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Keys without a character (arrows, Home, Delete) and Enter keep their usual meaning.
    if (typed.isEmpty() || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete || event->key() == Qt::Key_Tab) {
        MCEditValue::keyPressEvent(event);
        return;
    }
    event->accept();
    if (hasSelectedText())
        cut();
    for (QChar c : typed) {
        const QChar n = NormaliseTagChar(c);
        if (TagEditAccepts(text(), n))
            insert(QString(n));
    }
}
