#pragma once

#include <QString>
#include <QStringList>

// The command line as the program reads it: switches begin with "-" ("/" begins a path here);
// the first plain argument is the name to open; up to three further names are kept and never used.
struct MCCommandLineInfo
{
    enum ShellCommand
    {
        kNothing,   // no name given
        kOpen,      // open the name
        kPrint,     // "-p name": print on the default printer and end
        kPrintTo,   // "-pt name printer [driver [port]]"
    };

    QStringList switches;      // every switch, whole, with its "-"
    ShellCommand shellCommand = kNothing;
    QString fileName;
    QString printerName;
    QString driverName;
    QString portName;
    QStringList furtherNames;  // at most three
    bool folderMode = false;   // "-f" or "-F"

    static MCCommandLineInfo Parse(const QStringList& arguments);
};

// What start-up opens, decided before any window exists.
struct MCStartupPlan
{
    enum Open
    {
        kNone,
        kDocument,         // the command-line name through the application's open
        kBrowser,          // a disc's DICOMDIR in the browser
        kFirstSeries,      // the first series of a disc's DICOMDIR, no browser
    };

    MCCommandLineInfo commandLine;
    // The command-line name: opened as a document, or, when it is a DICOMDIR or a folder holding
    // a disc's DICOMDIR, like the autostart. Paths are as given, relative to the start folder.
    Open commandLineOpen = kNone;
    QString commandLinePath;
    // The disc in the start folder.
    Open autostartOpen = kNone;
    QString autostartPath;

    // `startFolder` is the folder relative paths are read against (the process's current folder).
    static MCStartupPlan Make(const QStringList& arguments, const QString& startFolder);
};

// The DICOMDIR of a disc folder: "DICOMDIR" at its root, else in its "Data" folder. Discs mounted
// on Linux often show lower-case names or ISO 9660 versions, so each name matches without regard
// to case and without a trailing ";1". The result is folder + the names found ("Data/DICOMDIR",
// "data/dicomdir;1"), empty when there is none.
QString FindDiscDicomdir(const QString& folder);

// Whether a file name is a DICOMDIR's name in any of those spellings.
bool IsDicomdirFileName(const QString& fileName);
