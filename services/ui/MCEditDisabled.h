#pragma once

#include <QPlainTextEdit>

// A field that looks read-only: the dialog's face colour, the arrow cursor, never a caret. It holds
// one line (a parameter dialog's value) or, like the system information page, a block of lines.
class MCEditDisabled : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MCEditDisabled(QWidget* parent = nullptr);

    void setText(const QString& text) { setPlainText(text); }
    QString text() const { return toPlainText(); }
    // As high as one line of its font, without scroll bars, like a one-line edit.
    void ShowOneLine();

protected:
    void focusInEvent(QFocusEvent* event) override;
};
