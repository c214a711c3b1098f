#pragma once

#include <QDialog>

class IUrlOpener;
class QLabel;

// "About Orlinview": product name, version, build width, notice text and the maker's mail and web
// links, opened through the given opener.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    static const QString kProductName;
    static const QString kVersion;

    CAboutDlg(IUrlOpener& opener, QWidget* parent = nullptr);

private:
    IUrlOpener& m_opener;
};
