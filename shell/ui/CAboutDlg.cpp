/*
 * Builds the About dialog as a grid. An icon spans the first three rows beside the product name,
 * version and build word size, then come a read-only notice, a mail link, a web link and a default
 * OK button. Qt does not open the links itself: each activated link goes as a QUrl to the opener
 * the dialog was given. The dialog keeps only a reference to that opener, so the opener must
 * outlive the dialog.
 */
#include "shell/ui/CAboutDlg.h"

#include "shell/AppCommands.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>

const QString CAboutDlg::kProductName = QStringLiteral("Orlinview");
const QString CAboutDlg::kVersion = QStringLiteral("Version 2.0.5");

namespace {

const char* const kNotice =
    "Orlinview is a viewer of medical images for reference and teaching. It is not a medical device: "
    "do not use it for diagnosis.\n\n"
    "It uses Qt (LGPL), the Independent JPEG Group's software as built in GDCM, and OpenJPEG (BSD).\n\n"
    "Copyright Orlinware. All rights reserved.";

// Makes a rich-text label with one anchor that shows text and points at target. Both are
// HTML-escaped, so an ampersand or quote in an address cannot break the markup.
QLabel* Link(const QString& text, const QString& target, QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff\">%2</a>")
                                 .arg(target.toHtmlEscaped(), text.toHtmlEscaped()),
                             parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external opening off, a mouse or keyboard activation only emits linkActivated, which
    // the constructor passes on to the opener.
    label->setOpenExternalLinks(false);
    return label;
}

} // namespace

CAboutDlg::CAboutDlg(IUrlOpener& opener, QWidget* parent) : QDialog(parent), m_opener(opener)
{
    setWindowTitle(QStringLiteral("About ") + kProductName);
    auto* layout = new QGridLayout(this);
    auto* icon = new QLabel(this);
    // A null application icon falls back to the style's information icon; either is drawn at 32 by
    // 32 pixels.
    icon->setPixmap(QApplication::windowIcon().isNull()
                        ? style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32)
                        : QApplication::windowIcon().pixmap(32, 32));
    layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    auto* product = new QLabel(kProductName, this);
    product->setObjectName(QStringLiteral("ctl1754"));
    layout->addWidget(product, 0, 1);
    layout->addWidget(new QLabel(kVersion, this), 1, 1);
    // The build's own word size; the program is no longer a 32-bit one.
    auto* width = new QLabel(QStringLiteral("(%1 bit)").arg(QSysInfo::WordSize), this);
    width->setObjectName(QStringLiteral("ctl1000"));
    layout->addWidget(width, 2, 1);
    auto* notice = new QPlainTextEdit(QString::fromUtf8(kNotice), this);
    notice->setObjectName(QStringLiteral("ctl1003"));
    notice->setReadOnly(true);
    layout->addWidget(notice, 3, 0, 1, 2);
    // The mailto: prefix goes only on the target; the label itself shows the bare address.
    QLabel* mail = Link(MCAppCommands::kMakerAddress, QStringLiteral("mailto:") + MCAppCommands::kMakerAddress, this);
    mail->setObjectName(QStringLiteral("ctl1001"));
    QLabel* web = Link(MCAppCommands::kMakerWebSite, MCAppCommands::kMakerWebSite, this);
    web->setObjectName(QStringLiteral("ctl1002"));
    layout->addWidget(mail, 4, 0, 1, 2);
    layout->addWidget(web, 5, 0, 1, 2);
    // Both labels share one handler, so mail and web links reach the opener the same way.
    for (QLabel* link : {mail, web})
        connect(link, &QLabel::linkActivated, this, [this](const QString& url) { m_opener.Open(QUrl(url)); });
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 6, 1, Qt::AlignRight);
    // Keyboard focus starts in the notice text rather than on the OK button.
    notice->setFocus();
}
