// Copying DICOMDIR content to a folder: what lands in the destination, what is said, the DICOMDIR
// written there (read back by our reader and by dcmdump) and a source that never changes.

#include "common/Dcmdump.h"
#include "common/DicomDirFixture.h"
#include "common/FakeFileChooser.h"
#include "common/FakeProgress.h"
#include "common/PythonReference.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"
#include "shell/DicomDirCopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace copystrings;

namespace
{
// "relative path" -> md5 of every file below a folder.
QMap<QString, QByteArray> Snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        QFile file(path);
        QByteArray digest = "unreadable";
        if (file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
        files.insert(QDir(root).relativeFilePath(path), digest);
    }
    return files;
}

QByteArray Md5(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                          : QByteArray();
}

bool WriteText(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The file names a DICOMDIR lists, as our reader sees them.
std::set<std::string> OurListing(const QString& folder)
{
    CDicomDir dir;
    dir.Load(AppendBackslash(folder), QStringLiteral("DICOMDIR"));
    std::set<std::string> names;
    for (size_t p = 0; p < dir.GetPatientCount(); ++p)
        for (size_t s = 0; s < dir.GetPatient(p)->GetStudyCount(); ++s)
            for (size_t r = 0; r < dir.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
            {
                const CDicomDirSeries* series = dir.GetPatient(p)->GetStudy(s)->GetSeries(r);
                for (size_t i = 0; i < series->GetImageCount(); ++i)
                    names.insert(series->GetImageFileName(i).toStdString());
            }
    return names;
}

void CollectFileIDs(const std::vector<dcmdump::Element>& elements, std::set<std::string>& out)
{
    for (const dcmdump::Element& e : elements)
    {
        if (e.group == 0x0004 && e.element == 0x1500)
        {
            // Values are padded to even length; the padding is no part of the name.
            std::string id = e.BracketText().value_or(e.value);
            while (!id.empty() && (id.back() == '\0' || id.back() == ' '))
                id.pop_back();
            out.insert(QString::fromStdString(id).replace('\\', '/').toStdString());
        }
        CollectFileIDs(e.children, out);
    }
}

// The same through dcmdump's Referenced File IDs.
std::set<std::string> DcmdumpListing(const QString& folder)
{
    const dcmdump::Result dump = dcmdump::Run(folder + "/DICOMDIR", {"-q", "+L"});
    std::set<std::string> names;
    if (dump.exitCode == 0)
        CollectFileIDs(dump.elements, names);
    return names;
}

// The disc: patient 77654033 (study A: CR1, CR2, CR3 with one image each; study B: CT2 with four)
// with a DICOMDIR of its own, its model loaded from that DICOMDIR.
struct Disc
{
    QTemporaryDir temp;
    QString root;
    CDicomDir model;

    // lowerCase: the files are then renamed the way some discs mount, "cr1/6154;1".
    explicit Disc(bool lowerCase = false)
    {
        root = temp.path() + "/disc";
        if (!dicomdirfixture::CopyTree(dicomdirfixture::kFileSet + "77654033", root + "/77654033"))
        {
            ADD_FAILURE() << "cannot copy the file set into " << root.toStdString();
            return;
        }
        CDicomDir imported;
        imported.ImportFolder(root, true, QString());
        if (!imported.Write())
        {
            ADD_FAILURE() << "cannot write the disc's DICOMDIR in " << root.toStdString();
            return;
        }
        if (lowerCase)
        {
            for (const char* folder : {"CR1", "CR2", "CR3", "CT2"})
            {
                const QString dir = root + "/77654033/" + folder;
                for (const QString& name : QDir(dir).entryList(QDir::Files))
                    QFile::rename(dir + "/" + name, dir + "/" + name.toLower() + ";1");
                QDir(root + "/77654033").rename(folder, QString(folder).toLower());
            }
        }
        model.Load(AppendBackslash(root), "DICOMDIR");
    }

    // The item whose images all lie in the given folder (level 3), its study (2), its first image (4)
    // or its patient (1).
    MCCopySelection Select(int level, const QString& folder) const
    {
        MCCopySelection selection;
        selection.level = level;
        for (size_t s = 0; s < model.GetPatient(0)->GetStudyCount(); ++s)
            for (size_t r = 0; r < model.GetPatient(0)->GetStudy(s)->GetSeriesCount(); ++r)
            {
                const CDicomDirSeries* series = model.GetPatient(0)->GetStudy(s)->GetSeries(r);
                if (series->GetImageCount() > 0
                    && series->GetImageFileName(0).startsWith("77654033/" + folder + "/", Qt::CaseInsensitive))
                {
                    selection.study = int(s);
                    selection.series = int(r);
                }
            }
        return selection;
    }
};

const QStringList kStudyA{"77654033/CR1/6154", "77654033/CR2/6247", "77654033/CR3/6278"};
const QStringList kSeriesCT{"77654033/CT2/17106", "77654033/CT2/17136", "77654033/CT2/17166", "77654033/CT2/17196"};

struct CopyCase
{
    const char* name;
    int level;
    QString folder;                       // the series that names the selection
    std::function<void(const QString& dest, const QString& disc)> prepare;  // files already there, failures
    std::map<int, MessageResult> answers;
    int cancelAtPump = -1;
    // Expected:
    MCCopyOutcome outcome;
    std::vector<int> messages;
    QStringList copied;                   // files of the disc now in the destination, same bytes
    bool dicomdir;                        // a DICOMDIR listing exactly the DICOM files there
};
}  // namespace

class DicomDirCopyTable : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(DicomDirCopyTable, FilesMessagesDicomdirAndSource)
{
    const CopyCase& c = GetParam();
    ScopedServices services;
    Disc disc;
    ASSERT_GT(disc.model.GetPatientCount(), 0u);
    const QString dest = disc.temp.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(dest));
    if (c.prepare)
        c.prepare(dest, disc.root);
    const QMap<QString, QByteArray> sourceBefore = Snapshot(disc.root);
    const QMap<QString, QByteArray> destBefore = Snapshot(dest);

    RecordingMessages messages;
    messages.answers = c.answers;
    FakeFileChooser chooser;
    chooser.Accept(dest);
    FakeProgressFactory progress;
    progress.cancelAtPump = c.cancelAtPump;

    const MCCopyOutcome outcome = CopySelectionToFolder(disc.model, disc.root, disc.Select(c.level, c.folder));

    EXPECT_EQ(int(outcome), int(c.outcome));
    EXPECT_EQ(messages.Ids(), c.messages);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].kind, FileChooserRequest::Folder);
    EXPECT_EQ(chooser.requests[0].caption, "Select Folder");
    EXPECT_EQ(Snapshot(disc.root), sourceBefore);

    const QMap<QString, QByteArray> after = Snapshot(dest);
    for (const QString& name : c.copied)
        EXPECT_EQ(after.value(name), Md5(disc.root + "/" + name)) << name.toStdString();
    // Nothing else changed: every other file is as it was, and nothing new besides the DICOMDIR.
    for (auto it = after.begin(); it != after.end(); ++it)
    {
        if (c.copied.contains(it.key()) || it.key() == "DICOMDIR")
            continue;
        EXPECT_EQ(destBefore.value(it.key()), it.value()) << it.key().toStdString();
    }
    ASSERT_EQ(after.contains("DICOMDIR"), c.dicomdir);
    if (c.dicomdir)
    {
        std::set<std::string> dicomFiles;
        for (auto it = after.begin(); it != after.end(); ++it)
        {
            CDicomHeader header;
            if (it.key() != "DICOMDIR" && header.ReadHeader(dest + "/" + it.key()))
                dicomFiles.insert(it.key().toStdString());
        }
        for (const QString& name : c.copied)
            EXPECT_TRUE(dicomFiles.count(name.toStdString())) << name.toStdString();
        EXPECT_EQ(OurListing(dest), dicomFiles);
        EXPECT_EQ(DcmdumpListing(dest), dicomFiles);
    }
}

namespace
{
const auto kYes = MessageResult::Yes;
const auto kNo = MessageResult::No;
const auto kCancel = MessageResult::Cancel;

void Junk(const QString& path)
{
    ASSERT_TRUE(WriteText(path, "old bytes"));
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Rows, DicomDirCopyTable,
    ::testing::Values(
        CopyCase{"Series", 3, "CT2", {}, {}, -1, MCCopyOutcome::Copied, {kSeriesCopied}, kSeriesCT, true},
        CopyCase{"Study", 2, "CR1", {}, {}, -1, MCCopyOutcome::Copied, {kStudyCopied}, kStudyA, true},
        CopyCase{"Patient", 1, "CR1", {}, {}, -1, MCCopyOutcome::Copied, {kPatientCopied}, kStudyA + kSeriesCT, true},
        CopyCase{"Image", 4, "CR2", {}, {}, -1, MCCopyOutcome::Copied, {kFileCopied}, {"77654033/CR2/6247"}, false},
        // No keeps the old file and still counts as a complete copy.
        CopyCase{"ExistingNo", 3, "CT2",
                 [](const QString& d, const QString&) { Junk(d + "/77654033/CT2/17136"); }, {{kReplaceFile, kNo}}, -1,
                 MCCopyOutcome::Copied, {kReplaceFile, kSeriesCopied},
                 {"77654033/CT2/17106", "77654033/CT2/17166", "77654033/CT2/17196"}, true},
        CopyCase{"ExistingYes", 3, "CT2",
                 [](const QString& d, const QString&) { Junk(d + "/77654033/CT2/17136"); }, {{kReplaceFile, kYes}}, -1,
                 MCCopyOutcome::Copied, {kReplaceFile, kSeriesCopied}, kSeriesCT, true},
        // A read-only file from an earlier copy is replaced too.
        CopyCase{"ExistingReadOnlyImageYes", 4, "CR1",
                 [](const QString& d, const QString&) {
                     Junk(d + "/77654033/CR1/6154");
                     QFile::setPermissions(d + "/77654033/CR1/6154", QFileDevice::ReadOwner);
                 },
                 {{kReplaceFile, kYes}}, -1, MCCopyOutcome::Copied, {kReplaceFile, kFileCopied},
                 {"77654033/CR1/6154"}, false},
        CopyCase{"ExistingImageNo", 4, "CR1",
                 [](const QString& d, const QString&) { Junk(d + "/77654033/CR1/6154"); }, {{kReplaceFile, kNo}}, -1,
                 MCCopyOutcome::Skipped, {kReplaceFile}, {}, false},
        // Cancel at the question: what was copied stays, nothing is said, no DICOMDIR.
        CopyCase{"ExistingCancel", 3, "CT2",
                 [](const QString& d, const QString&) { Junk(d + "/77654033/CT2/17166"); },
                 {{kReplaceFile, kCancel}}, -1, MCCopyOutcome::Cancelled, {kReplaceFile},
                 {"77654033/CT2/17106", "77654033/CT2/17136"}, false},
        CopyCase{"ProgressCancel", 1, "CR1", {}, {}, 2, MCCopyOutcome::Cancelled, {}, {"77654033/CR1/6154"}, false},
        // A regular file where the CR2 folder must go: CR1 stays copied, nothing after it is
        // copied, and no DICOMDIR describes the partial set.
        CopyCase{"FolderIsAFile", 2, "CR1",
                 [](const QString& d, const QString&) { Junk(d + "/77654033/CR2"); }, {}, -1,
                 MCCopyOutcome::Incomplete, {kSomeNotCopied}, {"77654033/CR1/6154"}, false},
        CopyCase{"ImageFolderIsAFile", 4, "CR2",
                 [](const QString& d, const QString&) { Junk(d + "/77654033/CR2"); }, {}, -1,
                 MCCopyOutcome::Incomplete, {kFileNotCopied}, {}, false},
        // The DICOMDIR cannot be written (a folder holds its name): no success message.
        CopyCase{"DicomdirWriteFails", 3, "CT2",
                 [](const QString& d, const QString&) { QDir().mkpath(d + "/DICOMDIR"); }, {}, -1,
                 MCCopyOutcome::Incomplete, {kSomeNotCopied}, kSeriesCT, false},
        // The destination file is the source itself under another name (a hard link): refused
        // before any question, and the source survives.
        CopyCase{"HardLinkToSource", 4, "CR3",
                 [](const QString& d, const QString& disc) {
                     QDir().mkpath(d + "/77654033/CR3");
                     ASSERT_EQ(::link(QFile::encodeName(disc + "/77654033/CR3/6278").constData(),
                                      QFile::encodeName(d + "/77654033/CR3/6278").constData()),
                               0);
                 },
                 {{kReplaceFile, kYes}}, -1, MCCopyOutcome::Incomplete, {kFileNotCopied}, {}, false},
        CopyCase{"HardLinkInSeries", 3, "CT2",
                 [](const QString& d, const QString& disc) {
                     QDir().mkpath(d + "/77654033/CT2");
                     ASSERT_EQ(::link(QFile::encodeName(disc + "/77654033/CT2/17106").constData(),
                                      QFile::encodeName(d + "/77654033/CT2/17106").constData()),
                               0);
                 },
                 {{kReplaceFile, kYes}}, -1, MCCopyOutcome::NothingCopied, {kNoFileCopied}, {}, false},
        // A link at the destination is not written through, even to the source itself.
        CopyCase{"LinkToSource", 4, "CR1",
                 [](const QString& d, const QString& disc) {
                     QDir().mkpath(d + "/77654033/CR1");
                     ASSERT_TRUE(QFile::link(disc + "/77654033/CR1/6154", d + "/77654033/CR1/6154"));
                 },
                 {{kReplaceFile, kYes}}, -1, MCCopyOutcome::Incomplete, {kFileNotCopied}, {}, false}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// The destination is the source folder under another name: refused at once, nothing deleted.
TEST(DicomDirCopy, AliasOfTheSourceIsRefused)
{
    ScopedServices services;
    Disc disc;
    ASSERT_GT(disc.model.GetPatientCount(), 0u);
    ASSERT_TRUE(QFile::link(disc.root, disc.temp.path() + "/alias"));
    const QMap<QString, QByteArray> before = Snapshot(disc.root);
    for (const QString& chosen : {disc.temp.path() + "/alias", disc.root + "/./", disc.root + "/77654033/.."})
    {
        RecordingMessages messages;
        messages.answers[kReplaceFile] = MessageResult::Yes;
        FakeFileChooser chooser;
        chooser.Accept(chosen);
        EXPECT_EQ(CopySelectionToFolder(disc.model, disc.root, disc.Select(3, "CT2")), MCCopyOutcome::SameFolder);
        EXPECT_EQ(messages.Ids(), std::vector<int>{kSameFolder}) << chosen.toStdString();
        EXPECT_EQ(messages.shown.at(0).text, "The source and the destination are the same    ");
        EXPECT_EQ(messages.shown.at(0).icon, MessageIcon::Error);
    }
    EXPECT_EQ(Snapshot(disc.root), before);
}

// A disc mounted with lower-case names and ";1": the copy takes the names of the File IDs, and the
// new DICOMDIR names the files as they now are.
TEST(DicomDirCopy, LowerCaseVersionNamesCopiedUnderTheirFileIDs)
{
    ScopedServices services;
    Disc disc(true);
    ASSERT_GT(disc.model.GetPatientCount(), 0u);
    ASSERT_TRUE(QFile::exists(disc.root + "/77654033/ct2/17106;1"));
    ASSERT_EQ(disc.model.GetPatient(0)->GetStudyCount(), 2u);
    const QString dest = disc.temp.path() + "/out";
    RecordingMessages messages;
    FakeFileChooser chooser;
    chooser.Accept(dest);  // made when missing
    EXPECT_EQ(CopySelectionToFolder(disc.model, disc.root, disc.Select(1, "ct2")), MCCopyOutcome::Copied);
    EXPECT_EQ(messages.Ids(), std::vector<int>{kPatientCopied});
    std::set<std::string> expected;
    for (const QString& name : kStudyA + kSeriesCT)
    {
        expected.insert(name.toStdString());
        QString onDisc = name.toLower() + ";1";
        EXPECT_EQ(Md5(dest + "/" + name), Md5(disc.root + "/" + onDisc)) << name.toStdString();
        EXPECT_TRUE(QFileInfo(dest + "/" + name).isWritable());
    }
    EXPECT_EQ(OurListing(dest), expected);
    EXPECT_EQ(DcmdumpListing(dest), expected);
}

// A record whose File ID would leave the destination, and an image without a name: neither is
// written anywhere, the other image is, and the copy is not called complete.
TEST(DicomDirCopy, HostileFileIDAndNamelessImageWriteNothingOutside)
{
    ScopedServices services;
    QTemporaryDir temp;
    const QString disc = temp.path() + "/disc";
    ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet + "77654033/CT2", disc + "/CT2"));
    // The hostile name also exists on the disc, so only the File ID check can stop it.
    ASSERT_TRUE(QFile::copy(disc + "/CT2/17136", disc + "/evil"));

    CDicomDir model;
    model.SetRootFolder(AppendBackslash(disc));
    CDicomDirPatient* patient = model.AddPatient(std::make_unique<CDicomDirPatient>(&model, nullptr));
    CDicomDirStudy* study = patient->AddStudy(std::make_unique<CDicomDirStudy>(patient, nullptr));
    study->AddSeries(std::make_unique<CDicomDirSeries>(study, nullptr));
    CDicomDirSeries* series = study->GetSeries(0);
    series->AddImage("CT2/17106", 1, nullptr);
    CDicomHeader hostile;
    CDicomTag id(0x0004, 0x1500);
    id.SetValue(10, "..\\..\\evil");
    ASSERT_TRUE(hostile.SetTag(&id));
    series->AddImage("evil", 2, &hostile);
    series->AddImage("", 3, nullptr);

    const QString dest = temp.path() + "/a/b/out";
    ASSERT_TRUE(QDir().mkpath(dest));
    const QMap<QString, QByteArray> outsideBefore = Snapshot(temp.path() + "/a");
    RecordingMessages messages;
    FakeFileChooser chooser;
    chooser.Accept(dest);
    EXPECT_EQ(CopySelectionToFolder(model, disc, {3, 0, 0, 0, 0}), MCCopyOutcome::Incomplete);
    EXPECT_EQ(messages.Ids(), (std::vector<int>{kFileNameNull, kFileNameNull, kSomeNotCopied}));
    EXPECT_EQ(messages.shown.at(0).icon, MessageIcon::Information);
    QMap<QString, QByteArray> expected = outsideBefore;
    expected.insert("b/out/CT2/17106", Md5(disc + "/CT2/17106"));
    EXPECT_EQ(Snapshot(temp.path() + "/a"), expected);
    EXPECT_FALSE(QFile::exists(temp.path() + "/evil"));

    // One image without a usable name ends at once, with the error icon.
    messages.shown.clear();
    chooser.Accept(dest);
    EXPECT_EQ(CopySelectionToFolder(model, disc, {4, 0, 0, 0, 1}), MCCopyOutcome::Incomplete);
    ASSERT_EQ(messages.Ids(), std::vector<int>{kFileNameNull});
    EXPECT_EQ(messages.shown.at(0).icon, MessageIcon::Error);
}

// A link inside the destination that leads out of it is not followed.
TEST(DicomDirCopy, LinkInsideTheDestinationIsNotFollowed)
{
    ScopedServices services;
    Disc disc;
    ASSERT_GT(disc.model.GetPatientCount(), 0u);
    const QString dest = disc.temp.path() + "/out";
    const QString elsewhere = disc.temp.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(dest) && QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, dest + "/77654033"));
    RecordingMessages messages;
    FakeFileChooser chooser;
    chooser.Accept(dest);
    EXPECT_EQ(CopySelectionToFolder(disc.model, disc.root, disc.Select(3, "CT2")), MCCopyOutcome::NothingCopied);
    EXPECT_EQ(messages.Ids(), std::vector<int>{kNoFileCopied});
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_FALSE(QFile::exists(dest + "/DICOMDIR"));
}

TEST(DicomDirCopy, NothingForTheRootAMissingEntryOrNoFolder)
{
    ScopedServices services;
    Disc disc;
    ASSERT_GT(disc.model.GetPatientCount(), 0u);
    const QString dest = disc.temp.path() + "/out";
    struct Row
    {
        MCCopySelection selection;
        bool chooserAnswers;
        MCCopyOutcome outcome;
        std::vector<int> messages;
        size_t requests;
    };
    const Row rows[] = {
        {{0, 0, 0, 0, 0}, true, MCCopyOutcome::Nothing, {}, 0},
        {{3, 0, 0, 0, 0}, false, MCCopyOutcome::Nothing, {}, 1},
        {{1, 5, 0, 0, 0}, true, MCCopyOutcome::NotFound, {kPatientNotFound}, 1},
        {{2, 0, 9, 0, 0}, true, MCCopyOutcome::NotFound, {kStudyNotFound}, 1},
        {{3, 0, 0, 9, 0}, true, MCCopyOutcome::NotFound, {kSeriesNotFound}, 1},
        {{4, 0, 0, -1, 0}, true, MCCopyOutcome::NotFound, {kSeriesNotFound}, 1},
    };
    for (const Row& row : rows)
    {
        RecordingMessages messages;
        FakeFileChooser chooser;
        if (row.chooserAnswers)
            chooser.Accept(dest);
        EXPECT_EQ(CopySelectionToFolder(disc.model, disc.root, row.selection), row.outcome);
        EXPECT_EQ(messages.Ids(), row.messages);
        EXPECT_EQ(chooser.requests.size(), row.requests);
    }
    EXPECT_FALSE(QFileInfo::exists(dest + "/77654033"));
}

TEST(DicomDirCopy, DestinationNamesFromFileIDs)
{
    struct Row
    {
        QByteArray fileID;  // empty: no record, the file name is used
        QString fileName;
        QString expected;
    };
    const Row rows[] = {
        {"IMAGES\\IMG0001;1", "images/img0001", "IMAGES/IMG0001"},
        {"A\\B ", "a/b", "A/B"},
        {"..\\x", "x", ""},
        {"A\\\\B", "x", ""},
        {"A/B", "x", ""},
        {"C:\\x", "x", ""},
        {"", "sub/file;1", "sub/file"},
        {"", "", ""},
    };
    for (const Row& row : rows)
    {
        CDicomHeader record;
        if (!row.fileID.isEmpty())
        {
            CDicomTag id(0x0004, 0x1500);
            id.SetValue(uint32_t(row.fileID.size()), row.fileID.constData());
            ASSERT_TRUE(record.SetTag(&id));
        }
        CDicomDirImage image(nullptr, row.fileID.isEmpty() ? nullptr : std::make_shared<const CDicomHeader>(record));
        image.SetFileName(row.fileName);
        EXPECT_EQ(CopyDestinationName(image), row.expected) << row.fileID.toStdString();
    }
}

// A copy that cannot finish leaves the file it would have replaced as it was.
TEST(DicomDirCopy, FailedCopyLeavesTheOldFile)
{
    QTemporaryDir temp;
    const QString target = temp.path() + "/target";
    ASSERT_TRUE(WriteText(target, "old"));
    EXPECT_FALSE(CopyFileReplacing(temp.path() + "/missing", target));
    EXPECT_FALSE(CopyFileReplacing(temp.path(), target));  // a folder reads nothing
    ASSERT_EQ(::mkfifo(QFile::encodeName(temp.path() + "/pipe").constData(), 0600), 0);
    EXPECT_FALSE(CopyFileReplacing(temp.path() + "/pipe", target));  // would wait forever
    EXPECT_EQ(Md5(target), QCryptographicHash::hash("old", QCryptographicHash::Md5));
    ASSERT_TRUE(WriteText(temp.path() + "/source", "new bytes"));
    EXPECT_TRUE(CopyFileReplacing(temp.path() + "/source", target));
    EXPECT_EQ(Md5(target), Md5(temp.path() + "/source"));
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 3);  // no temporary file left
}

// The progress windows say where the copy is: two bars for a patient, one for a study.
TEST(DicomDirCopy, ProgressOfPatientAndStudyCopies)
{
    ScopedServices services;
    Disc disc;
    ASSERT_GT(disc.model.GetPatientCount(), 0u);
    RecordingMessages messages;
    FakeFileChooser chooser;
    FakeProgressFactory progress;
    chooser.Accept(disc.temp.path() + "/patient");
    chooser.Accept(disc.temp.path() + "/study");
    ASSERT_EQ(CopySelectionToFolder(disc.model, disc.root, disc.Select(1, "CR1")), MCCopyOutcome::Copied);
    ASSERT_EQ(CopySelectionToFolder(disc.model, disc.root, disc.Select(2, "CR1")), MCCopyOutcome::Copied);
    ASSERT_EQ(progress.made.size(), 2u);
    const FakeProgressRecord& patient = *progress.made[0];
    EXPECT_EQ(patient.kind, ProgressKind::WaitCancel2);
    EXPECT_TRUE(patient.destroyed);
    EXPECT_EQ(patient.texts.at(0), (QStringList{"Copy study 1 from 2", "Copy study 2 from 2"}));
    EXPECT_EQ(patient.positions.at(0), 2);
    EXPECT_GT(patient.ranges.at(0), 2);  // the last position lies inside the range
    const FakeProgressRecord& study = *progress.made[1];
    EXPECT_EQ(study.kind, ProgressKind::WaitCancel);
    EXPECT_EQ(study.texts.at(0), (QStringList{"Copy series 1 from 3", "Copy series 2 from 3", "Copy series 3 from 3"}));
    EXPECT_EQ(study.pumps, 3);  // before every file
}

// Paths longer than any fixed buffer are copied like the others.
TEST(DicomDirCopy, DeepDestinationHasNoLengthLimit)
{
    ScopedServices services;
    Disc disc;
    ASSERT_GT(disc.model.GetPatientCount(), 0u);
    const QString dest = disc.temp.path() + "/" + QString(200, 'd') + "/" + QString(200, 'e');
    ASSERT_GT(dest.size(), 400);
    RecordingMessages messages;
    FakeFileChooser chooser;
    chooser.Accept(dest);
    EXPECT_EQ(CopySelectionToFolder(disc.model, disc.root, disc.Select(3, "CT2")), MCCopyOutcome::Copied);
    EXPECT_EQ(messages.Ids(), std::vector<int>{kSeriesCopied});
    for (const QString& name : kSeriesCT)
        EXPECT_EQ(Md5(dest + "/" + name), Md5(disc.root + "/" + name));
}

// A series whose records name no file has nothing to copy: that is said, and no DICOMDIR is written.
TEST(DicomDirCopy, SelectionWithoutFilesSaysNothingWasCopied)
{
    ScopedServices services;
    Disc disc;
    ASSERT_GT(disc.model.GetPatientCount(), 0u);
    CDicomDirStudy* study = disc.model.GetPatient(0)->GetStudy(0);
    ASSERT_NE(study, nullptr);
    study->AddSeries(std::make_unique<CDicomDirSeries>(study, nullptr));
    MCCopySelection selection;
    selection.level = 3;
    selection.study = 0;
    selection.series = -1;
    for (size_t r = 0; r < study->GetSeriesCount(); ++r)
        if (study->GetSeries(r)->GetImageCount() == 0)
            selection.series = int(r);
    ASSERT_GE(selection.series, 0);
    const QString dest = disc.temp.path() + "/empty";
    ASSERT_TRUE(QDir().mkpath(dest));
    RecordingMessages messages;
    FakeFileChooser chooser;
    chooser.Accept(dest);
    EXPECT_EQ(CopySelectionToFolder(disc.model, disc.root, selection), MCCopyOutcome::NothingCopied);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Nothing was copied: no record of the selection names a file.   ");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(Snapshot(dest).isEmpty());
}

// Files of the selection missing from the disc: when not one file was copied that is what is said
// (with the first file and why), and no folder made for the copy is left empty, the chosen folder
// included when the copy made it; files that were copied keep their folders.
TEST(DicomDirCopy, MissingFilesLeaveNoEmptyFolderBehind)
{
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    struct Row
    {
        const char* name;
        int level;
        const char* folder;     // the series that names the selection
        QStringList removed;    // files deleted from the disc after its DICOMDIR was written
        bool chosenExists;      // the chosen folder is there before the copy
        MCCopyOutcome outcome;
        int id;
        QString said;
        QStringList folders;    // every folder below the chosen one afterwards
    };
    const Row rows[] = {
        {"SeriesAllMissing", 3, "CT2", kSeriesCT, true, MCCopyOutcome::NothingCopied, kNoFileCopied,
         "Nothing was copied   \n\n77654033/CT2/17106: " + missing, {}},
        {"StudyAllMissingIntoANewFolder", 2, "CR1", kStudyA, false, MCCopyOutcome::NothingCopied, kNoFileCopied,
         "Nothing was copied   \n\n77654033/CR1/6154: " + missing, {}},
        {"PatientFirstSeriesMissing", 1, "CR1", {"77654033/CR1/6154"}, true, MCCopyOutcome::NothingCopied,
         kNoFileCopied, "Nothing was copied   \n\n77654033/CR1/6154: " + missing, {}},
        // CR1 is copied, CR2 is missing and the copy stops there.
        {"StudySecondSeriesMissing", 2, "CR1", {"77654033/CR2/6247"}, true, MCCopyOutcome::Incomplete,
         kSomeNotCopied, "Some files were not copied   \n\n77654033/CR2/6247: " + missing,
         {"77654033", "77654033/CR1"}},
        {"ImageMissing", 4, "CR2", {"77654033/CR2/6247"}, true, MCCopyOutcome::Incomplete, kFileNotCopied,
         "The file was not copied   \n\n77654033/CR2/6247: " + missing, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScopedServices services;
        Disc disc;
        ASSERT_GT(disc.model.GetPatientCount(), 0u);
        for (const QString& name : row.removed)
            ASSERT_TRUE(QFile::remove(disc.root + "/" + name)) << name.toStdString();
        const QString dest = disc.temp.path() + "/out";
        if (row.chosenExists)
        {
            ASSERT_TRUE(QDir().mkpath(dest));
        }
        RecordingMessages messages;
        FakeFileChooser chooser;
        FakeProgressFactory progress;
        chooser.Accept(dest);
        EXPECT_EQ(int(CopySelectionToFolder(disc.model, disc.root, disc.Select(row.level, row.folder))),
                  int(row.outcome));
        ASSERT_EQ(messages.Ids(), std::vector<int>{row.id});
        EXPECT_EQ(messages.shown[0].text, row.said);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
        EXPECT_EQ(QFileInfo::exists(dest), row.chosenExists);
        QStringList folders;
        QDirIterator it(dest, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << QDir(dest).relativeFilePath(it.next());
        folders.sort();
        EXPECT_EQ(folders, row.folders);
        EXPECT_FALSE(QFileInfo::exists(dest + "/DICOMDIR"));
    }
}

// A copy that fails names the first file that failed and the system's reason, below the message.
TEST(DicomDirCopy, FailureNamesTheFirstFileAndTheSystemsReason)
{
    const QString notADirectory = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    struct Row
    {
        const char* name;
        int level;
        const char* folder;
        const char* chosen;    // below the temporary folder
        const char* blocker;   // a regular file made there first, below the temporary folder
        bool dicomdirFolder;   // a folder in the place of the destination's DICOMDIR
        int id;
        QString said;
    };
    const Row rows[] = {
        // The whole destination lies below a regular file: nothing at all can be copied.
        {"UnderAFile", 3, "CT2", "blocker/out", "blocker", false, kNoFileCopied,
         "77654033/CT2/17106: " + notADirectory},
        {"SeriesFolderIsAFile", 2, "CR1", "out", "out/77654033/CR2", false, kSomeNotCopied,
         "77654033/CR2/6247: " + notADirectory},
        {"ImageFolderIsAFile", 4, "CR2", "out", "out/77654033/CR2", false, kFileNotCopied,
         "77654033/CR2/6247: " + notADirectory},
        {"DicomdirCannotBeWritten", 3, "CT2", "out", nullptr, true, kSomeNotCopied, "DICOMDIR: it could not be written"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScopedServices services;
        Disc disc;
        ASSERT_GT(disc.model.GetPatientCount(), 0u);
        if (row.blocker)
        {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(disc.temp.filePath(row.blocker)).path()));
            Junk(disc.temp.filePath(row.blocker));
        }
        if (row.dicomdirFolder)
        {
            ASSERT_TRUE(QDir().mkpath(disc.temp.filePath(row.chosen) + "/DICOMDIR"));
        }
        RecordingMessages messages;
        FakeFileChooser chooser;
        FakeProgressFactory progress;
        chooser.Accept(disc.temp.filePath(row.chosen));
        EXPECT_EQ(CopySelectionToFolder(disc.model, disc.root, disc.Select(row.level, row.folder)),
                  row.id == kNoFileCopied ? MCCopyOutcome::NothingCopied : MCCopyOutcome::Incomplete);
        ASSERT_EQ(messages.Ids(), std::vector<int>{row.id});
        EXPECT_EQ(messages.shown[0].text, Text(row.id) + "\n\n" + row.said);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    }
}

namespace
{
// A disc that pydicom's FileSet writes, with records of other types than IMAGE: patient 1CT1 holds
// a CT image and, each in its series, two RT Doses, an RT Structure Set, an RT Plan, a structured
// report and an ECG; patient DOSEONLY holds an RT Dose alone.
const char* kRecordsDiscScript = R"PY(
import sys
from pydicom import dcmread
from pydicom.dataset import FileMetaDataset
from pydicom.fileset import FileSet
from pydicom.uid import generate_uid
root, data = sys.stdin.read().split("\n")[:2]
def like(name, patient, study, number, **values):
    ds = dcmread(data + name, force=True)
    ds.PatientID = patient
    ds.PatientName = patient + "^Test"
    ds.StudyInstanceUID = study
    ds.StudyDate = "20040119"
    ds.StudyTime = "072730"
    ds.StudyID = "7"
    ds.SeriesInstanceUID = generate_uid()
    ds.SeriesNumber = number
    ds.SOPInstanceUID = generate_uid()
    ds.InstanceNumber = number * 10
    for key, value in values.items():
        setattr(ds, key, value)
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = "1.2.840.10008.1.2.1"
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    return ds
study = generate_uid()
fs = FileSet()
for ds in [
    like("CT_small.dcm", "1CT1", study, 1),
    like("rtdose_1frame.dcm", "1CT1", study, 2, DoseSummationType="PLAN", DoseComment="whole plan"),
    like("rtstruct.dcm", "1CT1", study, 3, StructureSetLabel="Organs", StructureSetDate="20040120",
         StructureSetTime="101010"),
    like("rtplan.dcm", "1CT1", study, 4, RTPlanLabel="Plan A", RTPlanDate="20040121", RTPlanTime="111111"),
    like("reportsi.dcm", "1CT1", study, 5, CompletionFlag="COMPLETE", VerificationFlag="UNVERIFIED",
         ContentDate="20040122", ContentTime="121212"),
    like("waveform_ecg.dcm", "1CT1", study, 6, ContentDate="20040123", ContentTime="131313"),
    like("rtdose.dcm", "1CT1", study, 7, DoseSummationType="FRACTION"),
    like("rtdose_1frame.dcm", "DOSEONLY", generate_uid(), 1, DoseSummationType="BEAM"),
]:
    fs.add(ds)
fs.write(root)
)PY";

// One record of a DICOMDIR as dcmdump prints it.
struct PrintedRecord
{
    std::string type;
    int level = 0;  // PATIENT 1, STUDY 2, SERIES 3, any other type 4
    std::string fileID;
    std::map<std::string, std::string> values;  // "gggg,eeee" -> printed value, sequences left out
};

std::vector<PrintedRecord> PrintedRecords(const QString& dicomdir)
{
    const dcmdump::Result dump = dcmdump::Run(dicomdir);
    std::vector<PrintedRecord> records;
    if (dump.exitCode != 0)
        return records;
    for (const dcmdump::Element& top : dump.elements)
    {
        if (top.group != 0x0004 || top.element != 0x1220)
            continue;
        for (const dcmdump::Element& item : top.children)
        {
            PrintedRecord record;
            for (const dcmdump::Element& e : item.children)
            {
                // A trailing blank or NUL (printed "\\000") pads a value to an even length.
                std::string text = e.BracketText().value_or(e.value);
                if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\\000") == 0)
                    text.resize(text.size() - 4);
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
                if (e.group == 0x0004 && e.element == 0x1430)
                    record.type = text;
                else if (e.group == 0x0004 && e.element == 0x1500)
                    record.fileID = QString::fromStdString(text).replace('\\', '/').toStdString();
                if (e.group != 0x0004 && e.vr != "SQ")
                    record.values[QString::asprintf("%04X,%04X", e.group, e.element).toStdString()] =
                        e.BracketText() ? "[" + text + "]" : text;
            }
            record.level = record.type == "PATIENT" ? 1 : record.type == "STUDY" ? 2 : record.type == "SERIES" ? 3 : 4;
            records.push_back(record);
        }
    }
    return records;
}

// The records with a file below record `at` of a depth-first list (all of them when at is -1).
std::map<std::string, PrintedRecord> FilesBelow(const std::vector<PrintedRecord>& records, int at)
{
    std::map<std::string, PrintedRecord> files;
    const int level = at < 0 ? 0 : records[size_t(at)].level;
    for (size_t i = size_t(at + 1); i < records.size() && records[i].level > level; ++i)
        if (!records[i].fileID.empty())
            files[records[i].fileID] = records[i];
    return files;
}

// "depth type file ID" of each record in the order of the Directory Record Sequence.
QStringList SequenceTree(const std::vector<PrintedRecord>& records)
{
    QStringList lines;
    for (const PrintedRecord& record : records)
        lines << QStringLiteral("%1 %2 %3")
                     .arg(record.level)
                     .arg(QString::fromStdString(record.type), QString::fromStdString(record.fileID));
    return lines;
}

// The same as pydicom's FileSet finds it by following the records' offsets.
QStringList OffsetTree(const QString& dicomdir, QString* error)
{
    const QString script = QStringLiteral(R"PY(
import sys
from pydicom.fileset import FileSet
fs = FileSet(sys.stdin.read())
def walk(node, depth):
    for child in node.children:
        fid = child._record.get("ReferencedFileID")
        fid = "" if fid is None else (fid if isinstance(fid, str) else "/".join(fid))
        print(depth, child.record_type, fid)
        walk(child, min(depth + 1, 4))
walk(fs._tree, 1)
)PY");
    return QString::fromUtf8(pyref::Run(script, dicomdir.toUtf8(), error)).split('\n', Qt::SkipEmptyParts);
}

int FindPrinted(const std::vector<PrintedRecord>& records, const std::string& type, const std::string& key,
                const std::string& value)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].type == type && records[i].values.count(key) && records[i].values.at(key) == value)
            return int(i);
    return -1;
}
}  // namespace

// Every file that a record under the selection references is copied, whatever the record's type,
// and the new DICOMDIR lists it under the same type with the keys the reference writer gave it
// (both DICOMDIRs read by dcmdump). A patient with an RT Dose alone is copied too.
TEST(DicomDirCopy, FilesOfEveryRecordTypeAreCopiedWithTheirRecords)
{
    ScopedServices services;
    QTemporaryDir temp;
    const QString root = temp.path() + "/disc";
    QString error;
    pyref::Run(QString::fromUtf8(kRecordsDiscScript), (root + "\n" ORLINVIEW_PYDICOM_DATA "/test_files/").toUtf8(), &error);
    ASSERT_TRUE(QFileInfo(root + "/DICOMDIR").isFile()) << error.toStdString();
    const std::vector<PrintedRecord> source = PrintedRecords(root + "/DICOMDIR");
    ASSERT_EQ(FilesBelow(source, -1).size(), 8u);
    CDicomDir model;
    model.Load(AppendBackslash(root), "DICOMDIR");

    // The selection in our tree of a patient, or of the series with a Series Instance UID.
    const auto select = [&model](const QString& patientID, const QString& seriesUID) {
        MCCopySelection selection{0, -1, 0, 0, 0};
        for (size_t p = 0; p < model.GetPatientCount(); ++p)
        {
            if (model.GetPatient(p)->GetPatientID() != patientID)
                continue;
            selection = {1, int(p), 0, 0, 0};
            for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount() && !seriesUID.isEmpty(); ++s)
                for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
                    if (model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetSeriesInstanceUID() == seriesUID)
                        selection = {3, int(p), int(s), int(r), 0};
        }
        return selection;
    };
    const int structures = FindPrinted(source, "RT STRUCTURE SET", "3006,0002", "[Organs]");
    ASSERT_GT(structures, 0);
    int structuresSeries = structures;
    while (structuresSeries > 0 && source[size_t(structuresSeries)].level != 3)
        --structuresSeries;
    const std::string seriesUID = source[size_t(structuresSeries)].values.at("0020,000E");
    struct Row
    {
        const char* name;
        MCCopySelection selection;
        int sourceRecord;  // whose files the copy holds
        int message;
    };
    const Row rows[] = {
        {"PatientWithAnRtDoseAlone", select("DOSEONLY", {}), FindPrinted(source, "PATIENT", "0010,0020", "[DOSEONLY]"),
         kPatientCopied},
        {"PatientWithEveryType", select("1CT1", {}), FindPrinted(source, "PATIENT", "0010,0020", "[1CT1]"), kPatientCopied},
        {"SeriesOfAStructureSet", select("1CT1", QString::fromStdString(seriesUID).remove('[').remove(']')),
         structuresSeries, kSeriesCopied},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_GE(row.sourceRecord, 0);
        const std::map<std::string, PrintedRecord> expected = FilesBelow(source, row.sourceRecord);
        ASSERT_FALSE(expected.empty());
        const QString dest = temp.path() + "/" + row.name;
        RecordingMessages messages;
        FakeFileChooser chooser;
        FakeProgressFactory progress;
        chooser.Accept(dest);
        EXPECT_EQ(CopySelectionToFolder(model, root, row.selection), MCCopyOutcome::Copied);
        EXPECT_EQ(messages.Ids(), std::vector<int>{row.message});

        QMap<QString, QByteArray> files = Snapshot(dest);
        ASSERT_TRUE(files.remove("DICOMDIR"));
        ASSERT_EQ(size_t(files.size()), expected.size());
        for (const auto& [fileID, record] : expected)
            EXPECT_EQ(files.value(QString::fromStdString(fileID)), Md5(root + "/" + QString::fromStdString(fileID)))
                << fileID;
        const std::vector<PrintedRecord> written = PrintedRecords(dest + "/DICOMDIR");
        // The record offsets describe the tree that the record order does.
        QString pydicomError;
        EXPECT_EQ(OffsetTree(dest + "/DICOMDIR", &pydicomError).join('\n').toStdString(),
                  SequenceTree(written).join('\n').toStdString())
            << pydicomError.toStdString();
        const std::map<std::string, PrintedRecord> listed = FilesBelow(written, -1);
        ASSERT_EQ(listed.size(), expected.size());
        for (const auto& [fileID, record] : expected)
        {
            SCOPED_TRACE(fileID + " " + record.type);
            ASSERT_TRUE(listed.count(fileID));
            const PrintedRecord& ours = listed.at(fileID);
            EXPECT_EQ(ours.type, record.type);
            for (const auto& [key, value] : record.values)
            {
                if (value == "(no value available)")
                    continue;
                EXPECT_EQ(ours.values.count(key) ? ours.values.at(key) : "(missing)", value) << key;
            }
        }
    }
}
