#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

// "File Information": the File Info report of a document, read-only, with Close and Help...
class MCDlgFileInfo : public QDialog
{
    Q_OBJECT

public:
    explicit MCDlgFileInfo(const QString& report, QWidget* parent = nullptr);

    QPlainTextEdit* ReportEdit() const { return m_edit; }
    QPushButton* HelpButton() const { return m_help; }

private:
    QPlainTextEdit* m_edit = nullptr;
    QPushButton* m_help = nullptr;
};
