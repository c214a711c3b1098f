/*
 * Decides from the arguments and the start folder what start-up opens. MCCommandLineInfo::Parse
 * sorts the arguments into switches, one name and print targets. Make then checks whether that
 * name is a disc, given by its folder or by its DICOMDIR file, and otherwise treats it as a
 * document. A disc in the start folder is looked for only when the command line named no disc. The
 * "-f" switch chooses, for either kind of disc, between the browser and opening the first series.
 */
#include "shell/MCStartupPlan.h"

#include "dicom/CDicomDirFileID.h"

#include <QDir>
#include <QFileInfo>

namespace
{
QString WithoutVersion(const QString& name)
{
    // Only one trailing ";1" is removed, so "dicomdir;1" becomes "dicomdir".
    return name.endsWith(QLatin1String(";1")) ? name.left(name.size() - 2) : name;
}

QString Join(const QString& folder, const QString& name)
{
    // An empty or "." folder gives the bare name, so a DICOMDIR in the current folder comes back
    // as "DICOMDIR" and not "./DICOMDIR".
    if (folder.isEmpty() || folder == QLatin1String("."))
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
} // namespace

bool IsDicomdirFileName(const QString& fileName)
{
    return WithoutVersion(fileName).compare(QLatin1String("DICOMDIR"), Qt::CaseInsensitive) == 0;
}

QString FindDiscDicomdir(const QString& folder)
{
    // Names on a disc are matched as the directory's own file IDs are.
    CDicomDirFileID names(folder.isEmpty() ? QStringLiteral(".") : folder);
    // The root is tried before the Data folder, and the first ID that resolves to an existing file
    // is returned.
    for (const QString& id : {QStringLiteral("DICOMDIR"), QStringLiteral("Data\\DICOMDIR")}) {
        const QString found = Join(folder, names.Resolve(id));
        if (QFileInfo(found).isFile())
            return found;
    }
    return QString();
}

MCCommandLineInfo MCCommandLineInfo::Parse(const QStringList& arguments)
{
    MCCommandLineInfo info;
    for (const QString& argument : arguments) {
        // A lone "-" is not a switch and is taken as a name.
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            info.switches << argument;
            const QString flag = argument.mid(1);
            if (flag == QLatin1String("f") || flag == QLatin1String("F"))
                info.folderMode = true;
            else if (flag.compare(QLatin1String("pt"), Qt::CaseInsensitive) == 0)
                info.shellCommand = kPrintTo;
            else if (flag.compare(QLatin1String("p"), Qt::CaseInsensitive) == 0)
                info.shellCommand = kPrint;
            // Other switches (embedding, automation, DDE, registration) mean nothing here.
            continue;
        }
        // Switches may come before or after the name. For "a.dcm -pt HP", the name first sets
        // kOpen, the switch then overwrites it with kPrintTo, and "HP" becomes the printer.
        if (info.fileName.isEmpty()) {
            info.fileName = argument;
            if (info.shellCommand == kNothing)
                info.shellCommand = kOpen;
        } else if (info.shellCommand == kPrintTo && info.printerName.isEmpty()) {
            info.printerName = argument;
        } else if (info.shellCommand == kPrintTo && info.driverName.isEmpty()) {
            info.driverName = argument;
        } else if (info.shellCommand == kPrintTo && info.portName.isEmpty()) {
            info.portName = argument;
        } else if (info.furtherNames.size() < 3) {
            info.furtherNames << argument;
        }
    }
    // A print switch without a name prints nothing.
    if (info.fileName.isEmpty())
        info.shellCommand = kNothing;
    return info;
}

MCStartupPlan MCStartupPlan::Make(const QStringList& arguments, const QString& startFolder)
{
    MCStartupPlan plan;
    plan.commandLine = MCCommandLineInfo::Parse(arguments);
    // The same choice applies to a disc named on the command line and to the disc in the start
    // folder.
    const Open discOpen = plan.commandLine.folderMode ? kFirstSeries : kBrowser;

    bool commandLineDisc = false;
    if (plan.commandLine.shellCommand == MCCommandLineInfo::kOpen) {
        const QString name = plan.commandLine.fileName;
        const QFileInfo info(QDir(startFolder), name);
        QString discDicomdir;
        // A folder is searched for a disc DICOMDIR; a file counts only when its name is a DICOMDIR
        // name in one of the accepted spellings.
        if (info.isDir())
            discDicomdir = FindDiscDicomdir(info.filePath());
        else if (info.isFile() && IsDicomdirFileName(info.fileName()))
            discDicomdir = info.filePath();
        if (!discDicomdir.isEmpty()) {
            // A disc named on the command line, by its folder or by its DICOMDIR, opens as its
            // autostart would.
            plan.commandLineOpen = discOpen;
            // The path stays relative to the start folder unless the name was given as an absolute
            // path, in which case the cleaned absolute path is kept.
            plan.commandLinePath = QDir(startFolder).relativeFilePath(discDicomdir);
            if (QDir::isAbsolutePath(name))
                plan.commandLinePath = QDir::cleanPath(discDicomdir);
            commandLineDisc = true;
        } else {
            // Any other name goes to the document open unchecked, whether or not it exists.
            plan.commandLineOpen = kDocument;
            plan.commandLinePath = name;
        }
    }

    // The disc in the start folder, unless the command line already opened a disc.
    if (!commandLineDisc) {
        // This also runs when the command line prints or names a document, so a command-line open
        // and an autostart open may both be planned.
        const QString found = FindDiscDicomdir(startFolder);
        if (!found.isEmpty()) {
            plan.autostartOpen = discOpen;
            plan.autostartPath = QDir(startFolder).relativeFilePath(found);
        }
    }
    return plan;
}
