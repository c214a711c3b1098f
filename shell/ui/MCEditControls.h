#pragma once

#include <QLineEdit>
#include <QValidator>

// An in-place editor that reports the end of editing once: when it loses the focus, which Enter
// causes by handing the focus to the parent.
class MCEditValue : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int kEditEndedCommand = 32001;

    explicit MCEditValue(QWidget* parent = nullptr);

signals:
    // The parent's command 32001.
    void editEnded();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Holds text to the forms of a tag number; pasted and dropped text too.
class MCTagValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The editor of a 16-bit tag number in hexadecimal: typed characters are normalised ("x", capital
// digits, "H"), a selection is cut before any character but Backspace, and only characters that
// keep one of the accepted forms go in.
class MCEditTag : public MCEditValue
{
    Q_OBJECT

public:
    explicit MCEditTag(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
