/*
 * Shows a text report in a read-only, unwrapped plain-text panel with Close and Help buttons.
 * Close accepts the dialog, and Help opens the file-information help topic. The report is set once
 * at construction, and ReportEdit and HelpButton expose the widgets.
 */
#include "document/ui/MCDlgFileInfo.h"

#include "imaging/ImagingLayer.h"
#include "services/Help.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

MCDlgFileInfo::MCDlgFileInfo(const QString& report, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlg418"));
    setWindowTitle(QStringLiteral("File Information"));

    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("ctl1382"));
    m_edit->setReadOnly(true);
    // Without wrapping, each report line stays on one row and long lines scroll sideways.
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The report reads as a panel, not as an input field: button-face background, arrow cursor.
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    m_edit->setPalette(palette);
    m_edit->viewport()->setCursor(Qt::ArrowCursor);
    m_edit->setFont(FontFromFamily(QStringLiteral("MS Sans Serif"), 8.0));
    // The report's line ends are CR LF; the edit shows one line per CR LF.
    QString text = report;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_edit->setPlainText(text);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("ctl1"));
    // As the default button, Close is what Enter presses.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    m_help = new QPushButton(QStringLiteral("Help..."), this);
    m_help->setObjectName(QStringLiteral("ctl1367"));
    connect(m_help, &QPushButton::clicked, this, [] { ShowHelp(kHelpFileInformation); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(m_help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
    // A starting size in pixels; the user can still resize the dialog through the layout.
    resize(640, 420);
}
