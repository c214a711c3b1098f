/*
 * A modal dialog with one tab of annotation options. Its OK button has the page store its options
 * before the dialog closes, and Cancel only closes it.
 */
#include "shell/ui/MCGeneralOptionsSheet.h"

#include "shell/ui/MCDlgAnnotationDefaults.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

MCGeneralOptionsSheet::MCGeneralOptionsSheet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("General Options"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    m_page = new MCPPAnnotations(tabs);
    tabs->addTab(m_page, QStringLiteral("Annotations"));
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The buttons are named "ctl1" and "ctl2", so they can be found by name.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ctl1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ctl2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void MCGeneralOptionsSheet::accept()
{
    // The page stores its options before the dialog closes. Cancel goes to reject, which never
    // calls OnOK.
    m_page->OnOK();
    QDialog::accept();
}

int RunGeneralOptions(QWidget* parent)
{
    // The sheet lives on the stack only as long as exec runs.
    MCGeneralOptionsSheet sheet(parent);
    return sheet.exec();
}
