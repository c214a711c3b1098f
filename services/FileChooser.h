#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class CDicomHeader;

// What a file or folder chooser is asked for. `id` names the chooser (the dialog's or the
// caption's id), so a test can answer each chooser on its own.
struct FileChooserRequest
{
    enum Kind
    {
        OpenFile,
        OpenFiles,
        SaveFile,
        Folder,
    };

    Kind kind = OpenFile;
    int id = 0;
    QString caption;
    QString folder;           // initial folder
    QString fileName;         // initial file name (save)
    QString defaultSuffix;    // added to a typed name without extension (save)
    QString okCaption;        // text of the OK button; empty: the dialog's own
    QStringList filters;      // "JPEG (*.jpg *.jpeg)", ...
    // The filters are FileFilter()s: the dialog shows their names alone.
    bool filterNamesOnly = false;
    int filterIndex = 0;      // the filter selected at start
    bool confirmOverwrite = true;
};

struct FileChooserResult
{
    bool accepted = false;
    QStringList paths;        // one path, or several for OpenFiles; the folder for Folder
    int filterIndex = 0;      // the filter selected at the end
    // The DICOM header of `headerPath` as a chooser with a preview read it while the user chose,
    // when the file has not changed since (null otherwise): the open need not read it again.
    std::shared_ptr<const CDicomHeader> header = nullptr;
    QString headerPath = QString();

    QString path() const { return paths.isEmpty() ? QString() : paths.front(); }
};

// Shows choosers. The program installs one built on QFileDialog; tests install one that answers
// from a table and records the requests.
class IFileChooser
{
public:
    virtual ~IFileChooser() = default;
    virtual FileChooserResult Choose(const FileChooserRequest& request) = 0;
};

// A filter whose shown name is all the dialog shows of it (with filterNamesOnly), while it matches
// by the blank-separated patterns: "All Files (*.*)" that matches every name, "DICOMDIR Files"
// that matches every spelling of DICOMDIR. The dialog folds runs of blanks in a filter into one.
inline QString FileFilter(const QString& shown, const QString& patterns)
{
    return shown + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

// Asks the installed chooser; without one, the request is declined.
FileChooserResult ChooseFile(const FileChooserRequest& request);

// Installs the chooser (not owned; null removes it); returns the previous one.
IFileChooser* SetFileChooser(IFileChooser* chooser);
IFileChooser* GetFileChooser();
