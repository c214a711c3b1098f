// Our element trees against DCMTK's dcmdump for every DICOM file of the pydicom test corpus
// (and the folders of ORLINVIEW_EXTRA_CORPUS).

#include "common/RerunTest.h"
#include "common/Dcmdump.h"
#include "common/ReaderCompare.h"
#include "dicom/CDicomHeader.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <unistd.h>

namespace {

QStringList CorpusFiles(const QStringList& roots)
{
    static const QSet<QString> skipped = {QStringLiteral("py"), QStringLiteral("pyc"), QStringLiteral("gz"),
                                          QStringLiteral("json"), QStringLiteral("txt"), QStringLiteral("md"),
                                          QStringLiteral("dump")};
    QStringList files;
    for (const QString& root : roots)
    {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString path = it.next();
            if (!skipped.contains(QFileInfo(path).suffix().toLower()))
                files << path;
        }
    }
    files.sort();
    return files;
}

QString Pydicom(const char* sub)
{
    return QStringLiteral(ORLINVIEW_PYDICOM_DATA "/") + QLatin1String(sub);
}

// Files where DCMTK and we deliberately part ways, by file name, with the reason.
const std::map<QString, const char*>& KnownDifferences()
{
    static const std::map<QString, const char*> known = {
        // (0008,0018) stands twice in the file; DCMTK keeps one, we keep both in stream order.
        {QStringLiteral("winter.dcm"), "duplicate element"},
    };
    return known;
}

// Files that must fail to load, with an empty data set.
const std::set<QString>& MustFail()
{
    static const std::set<QString> files = {
        QStringLiteral("image_dfl.dcm"),       // deflated data set: refused
        QStringLiteral("MR_truncated.dcm"),    // pixel data runs past the end of the file
        QStringLiteral("rtplan_truncated.dcm"),// an element runs past the end of the file
        QStringLiteral("no_meta.dcm"),         // a stray leading byte: no byte-order guess passes
        // The meta group names no transfer syntax, so the data set is read as explicit VR
        // little endian, which this implicit-VR data set is not; DCMTK detects the encoding.
        QStringLiteral("meta_missing_tsyntax.dcm"),
    };
    return files;
}

struct Outcome
{
    int compared = 0;
    QStringList differing;
    QStringList refused;  // by design, with the reason
};

// Why the reader refuses a file dcmdump reads, by design; empty when it should read it.
QString RefusalByDesign(const dcmdump::Result& ref)
{
    for (const auto& e : ref.elements)
    {
        if (e.group == 0x0002 && e.element == 0x0010)
        {
            const std::string syntax = e.BracketText().value_or(e.value);
            if (syntax.find("Deflated") != std::string::npos || syntax.find("1.2.840.10008.1.2.1.99") != std::string::npos)
                return QStringLiteral("deflated transfer syntax");
        }
    }
    return {};
}

Outcome RunCorpus(const QStringList& files, bool strict)
{
    Outcome outcome;
    for (const QString& file : files)
    {
        const QString name = QFileInfo(file).fileName();
        const dcmdump::Result ref = dcmdump::Run(file);
        CDicomHeader header;
        const bool ok = header.ReadFile(file);

        if (strict && MustFail().count(name))
        {
            EXPECT_FALSE(ok) << name.toStdString();
            EXPECT_EQ(header.GetTagCount(), 0u) << name.toStdString();
            continue;
        }
        if (ref.exitCode != 0)
        {
            // Not DICOM for DCMTK either (README files and the like): we must refuse it too,
            // unless it is one of the listed differences.
            if (ok && !KnownDifferences().count(name))
                outcome.differing << file + QStringLiteral(": we read a file dcmdump refuses");
            if (!ok)
            {
                EXPECT_EQ(header.GetTagCount(), 0u) << name.toStdString();
            }
            continue;
        }
        if (!ok)
        {
            const QString refusal = RefusalByDesign(ref);
            if (!strict && !refusal.isEmpty())
                outcome.refused << file + QStringLiteral(": refused, ") + refusal;
            else
                outcome.differing << file + QStringLiteral(": ReadFile failed, dcmdump read it");
            continue;
        }
        ++outcome.compared;
        const std::vector<std::string> diffs = readercompare::CompareWithDump(header, file, ref);
        if (!diffs.empty() && !KnownDifferences().count(name))
        {
            QString text = file + QStringLiteral(":");
            for (size_t i = 0; i < diffs.size() && i < 8; ++i)
                text += QStringLiteral("\n    ") + QString::fromStdString(diffs[i]);
            outcome.differing << text;
        }

        // The header-only load gives the same elements up to the pixel data.
        CDicomHeader head;
        if (head.ReadHeader(file))
        {
            size_t i = 0;
            for (; i < head.GetTagCount(); ++i)
                if (!CDicomTag::IsEqual(head.GetTag(i), header.GetTag(i)))
                    break;
            const CDicomTag* next = header.GetTag(i);
            const bool prefix = i == head.GetTagCount()
                                && (!next || (next->GetGroup() == 0x7FE0 && next->GetElement() == 0x0010));
            if (!prefix)
                outcome.differing << file + QStringLiteral(": ReadHeader is not the prefix of ReadFile");
        }
        else
        {
            outcome.differing << file + QStringLiteral(": ReadHeader failed where ReadFile succeeded");
        }
    }
    return outcome;
}

} // namespace

TEST(ReaderCorpus, PydicomFilesMatchDcmdump)
{
    if (!dcmdump::Available())
        GTEST_SKIP() << "dcmdump is not installed";
    const QStringList files = CorpusFiles({Pydicom("test_files"), Pydicom("charset_files"), Pydicom("palettes")});
    ASSERT_GT(files.size(), 50);
    const Outcome outcome = RunCorpus(files, true);
    EXPECT_GT(outcome.compared, 100);
    for (const QString& line : outcome.differing)
        ADD_FAILURE() << line.toStdString();
}

TEST(ReaderCorpus, ExtraCorpusMatchesDcmdump)
{
    const QString folders = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ORLINVIEW_EXTRA_CORPUS"));
    if (folders.isEmpty())
        GTEST_SKIP() << "ORLINVIEW_EXTRA_CORPUS is not set";
    if (!dcmdump::Available())
        GTEST_SKIP() << "dcmdump is not installed";
    const Outcome outcome = RunCorpus(CorpusFiles(folders.split(QLatin1Char(':'), Qt::SkipEmptyParts)), false);
    for (const QString& line : outcome.differing)
        ADD_FAILURE() << line.toStdString();
    std::printf("compared %d files, %d differ, %d refused by design\n", outcome.compared,
                int(outcome.differing.size()), int(outcome.refused.size()));
    for (const QString& line : outcome.refused)
        std::printf("  %s\n", qPrintable(line));
}

// The extra-corpus run on a folder holding a deflated file: listed as refused, the run passes.
TEST(ReaderCorpus, ExtraCorpusListsRefusedFiles)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    for (const char* name : {"CT_small.dcm", "image_dfl.dcm"})
        ASSERT_TRUE(QFile::copy(Pydicom("test_files/") + name, temp.filePath(QString::fromLatin1(name))));
    const QString self = ThisProgram();
    ASSERT_FALSE(self.isEmpty());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLINVIEW_EXTRA_CORPUS"), temp.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(self, {QStringLiteral("--gtest_filter=ReaderCorpus.ExtraCorpusMatchesDcmdump")});
    ASSERT_TRUE(child.waitForFinished(300000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("compared 1 files, 0 differ, 1 refused by design"), std::string::npos) << output;
    EXPECT_NE(output.find("image_dfl.dcm: refused, deflated transfer syntax"), std::string::npos) << output;
}
