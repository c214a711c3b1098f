// The DICOMDIR files of any disc (folders in ORLINVIEW_EXTRA_CORPUS, separated by ':'): our tree
// has the patients, studies, series and image records dcmdump lists, and every image record
// resolves to a file that exists. Shown on a disc made by dcmmkdir and on a copy of it with
// lower-case names and ";1" suffixes, as Linux shows ISO 9660 discs.

#include "common/RerunTest.h"
#include "common/Dcmdump.h"
#include "common/DicomDirFixture.h"
#include "common/Patience.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace
{
// A Referenced File ID as a comparable key: components joined by '/', upper case, no ";1".
QString FileKey(QString id)
{
    // Turns "IMAGES\\SUB\\DOSE1;1" into "IMAGES/SUB/DOSE1" and "images/mr1;1" into "IMAGES/MR1",
    // so names from a lower-case ";1" copy match the originals.
    id.replace('\\', '/');
    QStringList parts = id.split('/', Qt::SkipEmptyParts);
    for (QString& part : parts) {
        part = part.trimmed().toUpper();
        if (part.endsWith(QLatin1String(";1")))
            part.chop(2);
    }
    return parts.join('/');
}

struct Records
{
    QSet<QString> patients, studies, series, images;  // keys: patient ID, UIDs, file keys
};

// Uses the bracketed text when dcmdump prints one, and the raw value otherwise.
QString Text(const dcmdump::Element& e) { return QString::fromStdString(e.BracketText().value_or(e.value)).trimmed(); }

// The records dcmdump lists, by type.
bool DumpedRecords(const QString& path, Records& out, std::string& error)
{
    const dcmdump::Result dump = dcmdump::Run(path, {"-q", "+L", "-Un"});
    // A non-zero exit or output that could not be parsed ends the check with one message, leaving
    // out any records already collected.
    if (dump.exitCode != 0 || !dump.parsed) {
        error = "dcmdump failed: " + dump.errors;
        return false;
    }
    for (const auto& top : dump.elements) {
        // Only the Directory Record Sequence (0004,1220) is read; each of its items is one
        // directory record.
        if (top.group != 0x0004 || top.element != 0x1220)
            continue;
        for (const auto& item : top.children) {
            QString type, key;
            std::map<uint32_t, QString> values;
            for (const auto& e : item.children)
                values[(uint32_t(e.group) << 16) | e.element] = Text(e);
            type = values[0x00041430];
            if (type == QLatin1String("PATIENT"))
                out.patients.insert(values[0x00100020]);
            else if (type == QLatin1String("STUDY"))
                out.studies.insert(values[0x0020000D]);
            else if (type == QLatin1String("SERIES"))
                out.series.insert(values[0x0020000E]);
            else if (type == QLatin1String("IMAGE"))
                out.images.insert(FileKey(values[0x00041500]));
        }
    }
    return true;
}

// Names go through FileKey, so "dicomdir;1" is found as well; sorting keeps the order of the
// reported problems fixed.
QStringList FindDicomDirs(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (FileKey(it.fileName()) == QLatin1String("DICOMDIR"))
            found << path;
    }
    found.sort();
    return found;
}

// Every difference between our reading of one DICOMDIR and dcmdump's, one line each.
QStringList CheckDicomDir(const QString& path, int& resolved)
{
    QStringList problems;
    Records dumped;
    std::string error;
    if (!DumpedRecords(path, dumped, error))
        return {QString::fromStdString(error)};
    CDicomDir dir;
    const QFileInfo info(path);
    dir.Load(info.absolutePath(), info.fileName());
    Records ours;
    for (size_t p = 0; p < dir.GetPatientCount(); ++p) {
        const CDicomDirPatient* patient = dir.GetPatient(p);
        ours.patients.insert(patient->GetPatientID().trimmed());
        for (size_t s = 0; s < patient->GetStudyCount(); ++s) {
            const CDicomDirStudy* study = patient->GetStudy(s);
            ours.studies.insert(study->GetStudyInstanceUID().trimmed());
            for (size_t r = 0; r < study->GetSeriesCount(); ++r) {
                const CDicomDirSeries* series = study->GetSeries(r);
                ours.series.insert(series->GetSeriesInstanceUID().trimmed());
                for (size_t i = 0; i < series->GetImageCount(); ++i) {
                    const CDicomDirImage* image = series->GetImage(i);
                    ours.images.insert(FileKey(image->GetFileName()));
                    const QString full = image->GetFullPath();
                    // An image counts as resolved only when its full path is non-empty and names
                    // an existing regular file.
                    if (full.isEmpty() || !QFileInfo(full).isFile())
                        problems << "image record " + image->GetFileName() + " resolves to no file (" + full + ")";
                    else
                        ++resolved;
                }
            }
        }
    }
    // Only dcmdump's records that are absent from our tree are reported; records found only in our
    // tree are not.
    auto missing = [&](const char* level, const QSet<QString>& theirs, const QSet<QString>& mine) {
        for (const QString& key : theirs)
            if (!mine.contains(key))
                problems << QString("%1 %2 listed by dcmdump is not in our tree").arg(level, key);
    };
    missing("patient", dumped.patients, ours.patients);
    missing("study", dumped.studies, ours.studies);
    missing("series", dumped.series, ours.series);
    missing("image", dumped.images, ours.images);
    // With no image records at all, the image comparison would pass without having checked
    // anything.
    if (dumped.images.isEmpty())
        problems << "dcmdump lists no image record";
    return problems;
}

// A copy with every name in lower case and every file name followed by ";1".
bool LowerCaseCopy(const QString& from, const QString& to)
{
    // The whole relative path is lower-cased and ";1" goes after the file name only, so
    // "IMAGES/SUB/DOSE1" becomes "images/sub/dose1;1" and DICOMDIR becomes "dicomdir;1".
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source).toLower() + ";1";
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// This test program run again on other folders; its output and whether it passed.
bool RunOn(const QString& folders, QString& output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORLINVIEW_EXTRA_CORPUS", folders);
    // Runs only the corpus test in a child process with the variable set, waiting up to 300000 ms,
    // and returns whether that test passed.
    return RerunThisProgram(QStringLiteral("DicomDirExtraCorpus.RecordsMatchDcmdumpAndResolve"), env, 300000, output);
}
} // namespace

TEST(DicomDirExtraCorpus, RecordsMatchDcmdumpAndResolve)
{
    const QString folders = QProcessEnvironment::systemEnvironment().value("ORLINVIEW_EXTRA_CORPUS");
    // The test is skipped when the variable is not set.
    if (folders.isEmpty())
        GTEST_SKIP() << "ORLINVIEW_EXTRA_CORPUS is not set";
    int dicomdirs = 0, resolved = 0;
    for (const QString& folder : folders.split(':', Qt::SkipEmptyParts)) {
        for (const QString& path : FindDicomDirs(folder)) {
            ++dicomdirs;
            for (const QString& problem : CheckDicomDir(path, resolved))
                ADD_FAILURE() << path.toStdString() << ": " << problem.toStdString();
        }
    }
    // The parent run of the other test reads this line from the child's output.
    std::printf("%d DICOMDIR files, %d image records resolved\n", dicomdirs, resolved);
}

TEST(DicomDirExtraCorpus, DiscMadeByDcmmkdirAndItsLowerCaseCopy)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString disc = temp.path() + "/disc";
    ASSERT_TRUE(QDir().mkpath(disc + "/IMAGES/SUB"));
    // dcmmkdir's general purpose profile takes explicit VR little endian files only.
    const QString data = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");
    const std::pair<const char*, const char*> files[] = {
        {"CT_small.dcm", "IMAGES/CT1"}, {"MR_small.dcm", "IMAGES/MR1"}, {"rtdose.dcm", "IMAGES/SUB/DOSE1"}};
    for (const auto& [source, target] : files) {
        QProcess conv;
        // Each file is rewritten as explicit VR little endian, which is the only form dcmmkdir's
        // general purpose profile accepts.
        conv.start("dcmconv", {"-q", "+te", data + source, disc + "/" + target});
        ASSERT_TRUE(conv.waitForFinished(patience::kProcessMs));
        ASSERT_EQ(conv.exitCode(), 0) << source;
    }
    QProcess mk;
    // dcmmkdir runs inside the disc folder, so the file IDs it records are relative to the disc
    // root, next to the DICOMDIR.
    mk.setWorkingDirectory(disc);
    mk.setProcessChannelMode(QProcess::MergedChannels);
    mk.start("dcmmkdir", {"+r", "+I", "IMAGES"});
    ASSERT_TRUE(mk.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(mk.exitCode(), 0) << mk.readAll().toStdString();
    ASSERT_TRUE(QFileInfo(disc + "/DICOMDIR").isFile());
    const QString lower = temp.path() + "/lower";
    ASSERT_TRUE(LowerCaseCopy(disc, lower));
    ASSERT_TRUE(QFileInfo(lower + "/dicomdir;1").isFile());

    QString output;
    EXPECT_TRUE(RunOn(disc + ":" + lower, output)) << output.toStdString();
    // One DICOMDIR per folder; 4 image records over two identical discs means each disc resolves
    // two.
    EXPECT_TRUE(output.contains("2 DICOMDIR files, 4 image records resolved")) << output.toStdString();

    // A file gone from the copy: its record no longer resolves, and the run says which.
    ASSERT_TRUE(QFile::remove(lower + "/images/mr1;1"));
    EXPECT_FALSE(RunOn(lower, output)) << output.toStdString();
    EXPECT_TRUE(output.contains("resolves to no file")) << output.toStdString();
}
