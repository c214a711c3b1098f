// Folder import: the tree against DCMTK's dcmmkdir for the same folder, and the folder scan.

#include "common/DicomDirFixture.h"
#include "common/Patience.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CFileNames.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dicomdirfixture;

namespace
{
void Touch(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList Names(const CFileNames& names)
{
    QStringList list;
    for (size_t i = 0; i < names.GetCount(); ++i)
        list << names.GetName(i);
    return list;
}
}  // namespace

TEST(DicomDirImport, SameTreeAsDcmmkdir)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path() + "/disc";
    ASSERT_TRUE(CopyFileSetImages(root));

    QProcess mkdir;
    mkdir.setWorkingDirectory(root);
    mkdir.start("dcmmkdir", {"-q", "+r", "+I", "+id", ".", "+D", temp.path() + "/REFDIR"});
    ASSERT_TRUE(mkdir.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(mkdir.exitCode(), 0) << mkdir.readAllStandardError().toStdString();

    CDicomDir reference;
    reference.Load(temp.path(), "REFDIR");
    // dcmmkdir's file IDs are relative to the folder it scanned.
    const QSet<QString> expected = ImageTuples(reference);
    ASSERT_EQ(expected.size(), 31);

    const QString before = QDir::currentPath();
    CDicomDir imported;
    imported.ImportFolder(root, true, QString());
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(imported.GetRootFolder(), root + "/");
    EXPECT_EQ(imported.GetRecordCount(), 0u);
    EXPECT_EQ(Describe(ImageTuples(imported)), Describe(expected));
    EXPECT_EQ(imported.GetPatientCount(), reference.GetPatientCount());

    // Images of a series are in instance number order; sizes are the files' estimates.
    for (size_t p = 0; p < imported.GetPatientCount(); ++p)
        for (size_t s = 0; s < imported.GetPatient(p)->GetStudyCount(); ++s)
            for (size_t r = 0; r < imported.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
            {
                CDicomDirSeries* series = imported.GetPatient(p)->GetStudy(s)->GetSeries(r);
                uint64_t total = 0;
                for (size_t i = 0; i < series->GetImageCount(); ++i)
                {
                    CDicomHeader header;
                    ASSERT_TRUE(header.ReadHeader(series->GetImage(i)->GetFullPath()));
                    EXPECT_EQ(series->GetImage(i)->GetSize(), header.GetMemoryEstimate());
                    EXPECT_EQ(series->GetImage(i)->GetInstanceNumber(), uint32_t(header.m_instanceNumber));
                    EXPECT_EQ(series->GetImageType(i), header.GetImageType());
                    total += header.GetMemoryEstimate();
                    if (i > 0)
                    {
                        EXPECT_LE(series->GetImage(i - 1)->GetInstanceNumber(), series->GetImage(i)->GetInstanceNumber());
                    }
                }
                EXPECT_EQ(series->GetStoredTotalSize(), total);
                CDicomHeader first;
                ASSERT_TRUE(first.ReadHeader(series->GetImage(0)->GetFullPath()));
                EXPECT_EQ(series->GetRows(), int32_t(first.m_rows));
                EXPECT_EQ(series->GetBitsStored(), first.m_bitsStored);
                EXPECT_EQ(series->GetModality(), first.GetModality());
            }

    // Not recursive: the root holds only folders, so nothing is found.
    CDicomDir flat;
    flat.ImportFolder(root, false, QString());
    EXPECT_EQ(flat.GetPatientCount(), 0u);
}

TEST(DicomDirImport, CandidateNames)
{
    struct Case
    {
        const char* name;
        bool taken;
    };
    const Case cases[] = {
        {"IM1", true},     {"X.7", true},      {"X.123", true},    {"X.000", false},  {"X.DCM", true},
        {"x.dcm", true},   {"X.cr", true},     {"X.MR", true},     {"X.txt", false},  {"X.nema2", true},
        {"X.-5", true},    {"X. 12", true},    {"X.0012", true},   {"X.jpg", false},  {"A.B.dic", true},
        {"X.xx", false},   {"X.Ima", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileNames::IsCandidateName(c.name), c.taken) << c.name;
}

TEST(DicomDirImport, ScanOrderSkipsAndLimits)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path();
    for (const char* name : {"z1", "a.txt", "X.DCM", "DICOMDIR", "dicomdir.old", "b/IM1", "A/IM1", "a/IM1",
                             "A.B/IM1", "a/dicomdir", "a/sub/X.7"})
        Touch(root + "/" + name);
    // A link to a folder above must not be followed (it would loop).
    ASSERT_TRUE(QFile::link(root, root + "/loop"));
    // A folder named like the directory file is skipped as well.
    Touch(root + "/DICOMDIR.OLD/IM9");

    CFileNames names;
    ASSERT_TRUE(names.ScanFolder(root, true));
    EXPECT_EQ(Names(names).join(",").toStdString(), "X.DCM,z1,A/IM1,A.B/IM1,a/IM1,a/sub/X.7,b/IM1");

    ASSERT_TRUE(names.ScanFolder(root + "/", false));
    EXPECT_EQ(Names(names).join(",").toStdString(), "X.DCM,z1");

    EXPECT_FALSE(names.ScanFolder(root + "/missing", true));
    EXPECT_EQ(names.GetCount(), 0u);

    // Deep nesting stops at the depth limit.
    QString deep = root + "/deep";
    for (int i = 0; i < CFileNames::MaxDepth; ++i)
        deep += "/d";
    Touch(deep + "/IM1");
    Touch(deep + "/d/IM2");
    ASSERT_TRUE(names.ScanFolder(root + "/deep", true));
    ASSERT_EQ(names.GetCount(), 1u);
    EXPECT_TRUE(names.GetName(0).endsWith("d/IM1"));
}

TEST(DicomDirImport, GroupingRules)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path();
    // Files written with dcmodify from one source: the identifying texts are varied per copy.
    const QString source = kFileSet + "77654033/CR1/6154";
    struct Copy
    {
        const char* name;
        QStringList modify;
    };
    const std::vector<Copy> copies = {
        {"F1", {"-m", "(0020,0013)=3"}},
        {"F2", {"-m", "(0020,0013)=1"}},
        {"F3", {"-m", "(0020,0013)=2"}},
        {"F4", {"-m", "(0020,0013)=4", "-m", "(0028,0010)=7"}},                 // other rows: new series
        {"F5", {"-m", "(0010,0010)=DOE^ARCHIBALD"}},                            // name differs in case
        {"F6", {"-i", "(0018,0050)=1"}},                 // thickness 1
        {"F7", {"-m", "(0020,0013)=4294967295"}},                               // -1 as unsigned
    };
    for (const Copy& c : copies)
    {
        const QString target = root + "/" + c.name;
        ASSERT_TRUE(QFile::copy(source, target));
        QProcess p;
        p.start("dcmodify", QStringList{"-nb", "-q"} + c.modify + QStringList{target});
        ASSERT_TRUE(p.waitForFinished(patience::kProcessMs));
        ASSERT_EQ(p.exitCode(), 0) << c.name << p.readAllStandardError().toStdString();
    }
    // A series template with Slice Thickness 5 (implicit VR little endian data set).
    const QByteArray templ("\x18\x00\x50\x00\x02\x00\x00\x00"
                           "5 ",
                           10);
    Touch(root + "/templ.txt", templ);

    CDicomDir dir;
    dir.ImportFolder(root, false, root + "/templ.txt");
    ASSERT_EQ(dir.GetPatientCount(), 2u);
    const CDicomDirPatient* first = dir.GetPatient(0);
    EXPECT_EQ(first->GetPatientName(), "Doe^Archibald");
    EXPECT_EQ(dir.GetPatient(1)->GetPatientName(), "DOE^ARCHIBALD");
    ASSERT_EQ(first->GetStudyCount(), 1u);
    const CDicomDirStudy* study = first->GetStudy(0);
    // F1..F3 and F7 in one series; F4 (rows) and F6 (thickness against the template) start others.
    ASSERT_EQ(study->GetSeriesCount(), 3u);
    QStringList seriesFiles;
    for (size_t r = 0; r < study->GetSeriesCount(); ++r)
    {
        QStringList files;
        for (size_t i = 0; i < study->GetSeries(r)->GetImageCount(); ++i)
            files << study->GetSeries(r)->GetImageFileName(i);
        seriesFiles << files.join(" ");
        EXPECT_EQ(study->GetSeries(r)->GetMatchingElementCount(), 1u);
    }
    // Equal Series Numbers: a later series goes after the earlier ones.
    EXPECT_EQ(seriesFiles.join(",").toStdString(), "F2 F3 F1 F7,F4,F6");
}
