// Command line and autostart: (arguments, files present) to what start-up opens.

#include "shell/MCStartupPlan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{
// One table row: the start folder's contents and the command line, with the expected plan.
// Expected paths are relative to the start folder.
struct PlanCase
{
    const char* name;
    QStringList arguments;
    QStringList files;   // made in the start folder; a name ending in "/" is a folder
    MCStartupPlan::Open commandLineOpen;
    QString commandLinePath;
    MCStartupPlan::Open autostartOpen;
    QString autostartPath;
    bool folderMode;
    // Names after the first command-line name that the plan keeps.
    QStringList furtherNames;
};

// A name ending in '/' is made as a folder. Any other name gets its parent folders and then a
// one-byte file. An ASSERT failing here leaves only this helper, not the test.
void Make(const QString& root, const QString& entry)
{
    if (entry.endsWith(QLatin1Char('/'))) {
        ASSERT_TRUE(QDir(root).mkpath(entry));
        return;
    }
    const QString path = root + QLatin1Char('/') + entry;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}
} // namespace

TEST(StartupPlan, TableOfArgumentsAndFiles)
{
    using P = MCStartupPlan;
    // The autostart finds a DICOMDIR file, in any letter case and with an optional ";1", in the
    // start folder or its Data folder, and the start folder wins. -F or -f set folder mode and
    // open the first series instead of the browser. A named folder holding a disc, or a named
    // DICOMDIR, is opened by the command line, and the autostart does nothing then. Only the first
    // name opens, with up to three more kept.
    const PlanCase cases[] = {
        {"nothing", {}, {}, P::kNone, "", P::kNone, "", false, {}},
        {"disc at the root", {}, {"DICOMDIR"}, P::kNone, "", P::kBrowser, "DICOMDIR", false, {}},
        {"disc in Data", {}, {"Data/DICOMDIR"}, P::kNone, "", P::kBrowser, "Data/DICOMDIR", false, {}},
        {"root wins over Data", {}, {"DICOMDIR", "Data/DICOMDIR"}, P::kNone, "", P::kBrowser, "DICOMDIR", false, {}},
        {"lower case", {}, {"dicomdir"}, P::kNone, "", P::kBrowser, "dicomdir", false, {}},
        {"ISO version", {}, {"DICOMDIR;1"}, P::kNone, "", P::kBrowser, "DICOMDIR;1", false, {}},
        {"lower-case data folder and version", {}, {"data/dicomdir;1"}, P::kNone, "", P::kBrowser, "data/dicomdir;1", false, {}},
        {"upper-case DATA", {}, {"DATA/DICOMDIR"}, P::kNone, "", P::kBrowser, "DATA/DICOMDIR", false, {}},
        {"a folder named DICOMDIR is no disc", {}, {"DICOMDIR/"}, P::kNone, "", P::kNone, "", false, {}},
        {"other names are no disc", {}, {"DICOMDIR.txt", "XDICOMDIR"}, P::kNone, "", P::kNone, "", false, {}},
        {"-F opens the first series", {"-F"}, {"DICOMDIR"}, P::kNone, "", P::kFirstSeries, "DICOMDIR", true, {}},
        {"-f too", {"-f"}, {"Data/DICOMDIR"}, P::kNone, "", P::kFirstSeries, "Data/DICOMDIR", true, {}},
        {"/f is a path, not a switch", {"/f"}, {"DICOMDIR"}, P::kDocument, "/f", P::kBrowser, "DICOMDIR", false, {}},
        {"-F without a disc", {"-F"}, {}, P::kNone, "", P::kNone, "", true, {}},
        {"a file", {"a.dcm"}, {"a.dcm"}, P::kDocument, "a.dcm", P::kNone, "", false, {}},
        {"two names: only the first opens", {"a.dcm", "b.dcm"}, {"a.dcm", "b.dcm"}, P::kDocument, "a.dcm", P::kNone, "", false, {"b.dcm"}},
        {"five names keep three", {"a", "b", "c", "d", "e"}, {}, P::kDocument, "a", P::kNone, "", false, {"b", "c", "d"}},
        {"a file and a disc", {"a.dcm"}, {"a.dcm", "DICOMDIR"}, P::kDocument, "a.dcm", P::kBrowser, "DICOMDIR", false, {}},
        {"a disc folder opens like the autostart", {"cd"}, {"cd/DICOMDIR"}, P::kBrowser, "cd/DICOMDIR", P::kNone, "", false, {}},
        {"a disc folder with -F", {"-F", "cd"}, {"cd/Data/dicomdir"}, P::kFirstSeries, "cd/Data/dicomdir", P::kNone, "", true, {}},
        {"a DICOMDIR named opens like its disc", {"cd/DICOMDIR"}, {"cd/DICOMDIR"}, P::kBrowser, "cd/DICOMDIR", P::kNone, "", false, {}},
        {"a DICOMDIR in any spelling, with -F", {"-F", "cd/data/dicomdir;1"}, {"cd/data/dicomdir;1"}, P::kFirstSeries,
         "cd/data/dicomdir;1", P::kNone, "", true, {}},
        {"a folder named DICOMDIR is a plain folder", {"DICOMDIR"}, {"DICOMDIR/a.dcm"}, P::kDocument, "DICOMDIR", P::kNone, "", false, {}},
        {"a plain folder imports", {"pictures"}, {"pictures/a.dcm", "DICOMDIR"}, P::kDocument, "pictures", P::kBrowser, "DICOMDIR", false, {}},
        {"unknown switches ignored", {"-Embedding", "-x"}, {"DICOMDIR"}, P::kNone, "", P::kBrowser, "DICOMDIR", false, {}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh temporary folder, so files from one case never reach the next.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const QString& file : c.files)
            Make(root.path(), file);
        const MCStartupPlan plan = MCStartupPlan::Make(c.arguments, root.path());
        EXPECT_EQ(plan.commandLineOpen, c.commandLineOpen);
        EXPECT_EQ(plan.commandLinePath, c.commandLinePath);
        EXPECT_EQ(plan.autostartOpen, c.autostartOpen);
        EXPECT_EQ(plan.autostartPath, c.autostartPath);
        EXPECT_EQ(plan.commandLine.folderMode, c.folderMode);
        EXPECT_EQ(plan.commandLine.furtherNames, c.furtherNames);
    }
}

TEST(StartupPlan, SwitchesAreKeptWholeAndPrintSwitchesTakeTheirNames)
{
    // Switches are kept whole, unknown ones included, and the first non-switch argument becomes
    // the file name.
    const MCCommandLineInfo open = MCCommandLineInfo::Parse({"-F", "x.dcm", "-zz"});
    EXPECT_EQ(open.switches, (QStringList{"-F", "-zz"}));
    EXPECT_EQ(open.shellCommand, MCCommandLineInfo::kOpen);
    EXPECT_EQ(open.fileName, "x.dcm");

    // -pt takes the file, printer, driver and port names in order, and anything left goes to
    // furtherNames.
    const MCCommandLineInfo printTo = MCCommandLineInfo::Parse({"-pt", "x.dcm", "printer", "driver", "port", "extra"});
    EXPECT_EQ(printTo.shellCommand, MCCommandLineInfo::kPrintTo);
    EXPECT_EQ(printTo.fileName, "x.dcm");
    EXPECT_EQ(printTo.printerName, "printer");
    EXPECT_EQ(printTo.driverName, "driver");
    EXPECT_EQ(printTo.portName, "port");
    EXPECT_EQ(printTo.furtherNames, QStringList{"extra"});

    EXPECT_EQ(MCCommandLineInfo::Parse({"-p", "x.dcm"}).shellCommand, MCCommandLineInfo::kPrint);
    // A print switch without a name prints nothing.
    EXPECT_EQ(MCCommandLineInfo::Parse({"-p"}).shellCommand, MCCommandLineInfo::kNothing);
    // A lone dash is a name, not a switch.
    EXPECT_EQ(MCCommandLineInfo::Parse({"-"}).fileName, "-");
}

TEST(StartupPlan, DicomdirNames)
{
    // Letter case does not matter, and ";1" is the only version suffix accepted.
    for (const char* yes : {"DICOMDIR", "dicomdir", "DicomDir", "DICOMDIR;1", "dicomdir;1"})
        EXPECT_TRUE(IsDicomdirFileName(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"DICOMDIR;2", "DICOMDIR.dcm", "DICOMDIR-bigEnd", "", ";1"})
        EXPECT_FALSE(IsDicomdirFileName(QString::fromLatin1(no))) << no;
}
