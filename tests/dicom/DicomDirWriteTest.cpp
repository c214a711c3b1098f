// Writing DICOMDIR files: accepted by dcmdump and pydicom's FileSet, read back into the same tree.

#include "common/RerunTest.h"
#include "common/Dcmdump.h"
#include "common/DicomDirFixture.h"
#include "common/Patience.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomHeader.h"
#include "dicom/NewUID.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <unistd.h>
#include <map>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dicomdirfixture;

namespace
{
// Scans only the direct children of one directory record item and returns the first in group 0004
// with the given element, or nullptr when the record lacks it; nested values are not searched.
const CDicomTag* RecordElement(const CDicomTag& item, uint16_t element)
{
    for (const auto& child : item.GetChildren())
        if (child->GetGroup() == 0x0004 && child->GetElement() == element)
            return child.get();
    return nullptr;
}

// Reads the first four value bytes as a little-endian number, e.g. bytes 0A 01 00 00 give 266; a
// missing element or a value under four bytes gives 0xFFFFFFFF instead of reading past the value.
uint32_t U32(const CDicomTag* tag)
{
    if (!tag || tag->GetValueView().size() < 4)
        return 0xFFFFFFFF;
    const uint8_t* v = tag->GetValue();
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}
}  // namespace

TEST(DicomDirWrite, RoundTripThroughDcmdumpPydicomAndOurReader)
{
    // A fresh temporary folder per run, so the DICOMDIR written here cannot touch the shared file
    // set.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path();
    ASSERT_TRUE(CopyFileSetImages(root));

    CDicomDir imported;
    // The tree is built by scanning the copied images; the later comparisons need at least one
    // patient found.
    imported.ImportFolder(root, true, QString());
    ASSERT_GT(imported.GetPatientCount(), 0u);
    // Write places the file in the root folder as DICOMDIR, the path every later check opens.
    ASSERT_TRUE(imported.Write());
    const QString path = root + "/DICOMDIR";

    // dcmdump reads it without complaint, with a meta group of our own.
    const dcmdump::Result dump = dcmdump::Run(path, {"-q", "+L", "-Un", "+E"});
    // A nonzero exit or any text on the error stream fails the test and prints what dcmdump
    // reported.
    ASSERT_EQ(dump.exitCode, 0) << dump.errors;
    EXPECT_TRUE(dump.errors.empty()) << dump.errors;
    ASSERT_TRUE(dump.parsed);
    // Keyed by (group, element) only, so an element met again later in the dump overwrites the
    // earlier entry; the bracketed text is used when dcmdump gives one, else the plain value.
    std::map<std::pair<uint16_t, uint16_t>, std::string> top;
    for (const auto& e : dump.elements)
        top[{e.group, e.element}] = e.BracketText().value_or(e.value);
    // A map holds a key at most once, so this only checks that the meta group length (0002,0000)
    // was written at all.
    EXPECT_EQ(top.count(std::make_pair(uint16_t(2), uint16_t(0))), 1u);
    // (0002,0002) and (0002,0010) carry the media storage SOP class and the transfer syntax of the
    // DICOMDIR itself.
    EXPECT_EQ(top[std::make_pair(uint16_t(2), uint16_t(0x0002))], "1.2.840.10008.1.3.10");
    EXPECT_EQ(top[std::make_pair(uint16_t(2), uint16_t(0x0010))], "1.2.840.10008.1.2.1");
    EXPECT_EQ(top[std::make_pair(uint16_t(2), uint16_t(0x0012))], kImplementationClassUID);
    // rfind from position 0 can only match at the start, so this is a prefix test on the media
    // storage SOP instance UID.
    EXPECT_EQ(top[std::make_pair(uint16_t(2), uint16_t(0x0003))].rfind("2.25.", 0), 0u);

    // pydicom follows our offsets; our reader gives the same tree and the imported tuples.
    QString error;
    // An empty list means pydicom could not open the file set; error then holds the reason.
    const QStringList pyTree = dicomdirtree::PydicomFlatten(path, &error);
    ASSERT_FALSE(pyTree.isEmpty()) << error.toStdString();
    CDicomDir reread;
    reread.Load(root, "DICOMDIR");
    // Our reader is compared with pydicom on the written file, then the re-read tuples and tree
    // with those the import built before writing.
    EXPECT_EQ(dicomdirtree::Flatten(reread).join('\n').toStdString(), pyTree.join('\n').toStdString());
    EXPECT_EQ(Describe(ImageTuples(reread)), Describe(ImageTuples(imported)));
    EXPECT_EQ(dicomdirtree::Flatten(reread).join('\n').toStdString(),
              dicomdirtree::Flatten(imported).join('\n').toStdString());

    // IMAGE keys come from the files themselves.
    CDicomHeader written;
    ASSERT_TRUE(written.ReadDicomDir(path));
    const CDicomTag* sequence = written.FindTag(0x0004, 0x1220);
    ASSERT_NE(sequence, nullptr);
    // (0004,1200) holds the offset of the first root record, which points at the item's start; its
    // value begins 8 bytes later (4-byte tag, 4-byte length). Example: an item header at 400 puts
    // its value at 408, so the offset must read 400.
    EXPECT_EQ(U32(written.FindTag(0x0004, 0x1200)), sequence->GetChild(0)->GetValuePosition() - 8);
    size_t images = 0;
    for (const auto& item : sequence->GetChildren())
    {
        const CDicomTag* type = RecordElement(*item, 0x1430);
        ASSERT_NE(type, nullptr);
        // Record types are padded to even length, so the five letters IMAGE are stored as "IMAGE "
        // and matched by prefix; other record types are skipped.
        if (!type->GetValueView().startsWith("IMAGE"))
            continue;
        ++images;
        // (0004,1420), the offset of a lower-level record, must be zero on image records, which
        // have nothing below them.
        EXPECT_EQ(U32(RecordElement(*item, 0x1420)), 0u);
        const CDicomTag* id = RecordElement(*item, 0x1500);
        ASSERT_NE(id, nullptr);
        // The Referenced File ID may end in a NUL pad and separates its parts with backslashes;
        // both are undone to get a path under root, e.g. CR1\6154 becomes CR1/6154.
        const QString name = QString::fromLatin1(id->GetValueView().data(), id->GetValueView().size())
                                 .remove(QChar(0)).replace('\\', '/');
        CDicomHeader file;
        ASSERT_TRUE(file.ReadHeader(root + "/" + name));
        // The record's SOP instance UID and transfer syntax must equal the file's own meta group
        // values byte for byte, padding included.
        EXPECT_EQ(RecordElement(*item, 0x1511)->GetValueView(), file.FindTag(0x0002, 0x0003)->GetValueView());
        EXPECT_EQ(RecordElement(*item, 0x1512)->GetValueView(), file.FindTag(0x0002, 0x0010)->GetValueView());
    }
    // The number of image files the fixture copied at the start; any other count means records
    // were dropped or repeated.
    EXPECT_EQ(images, 31u);
}

TEST(DicomDirWrite, ReplacesReadOnlyAndFailsWithoutLosingTheOldFile)
{
    // The step below run again by an unprivileged user: root can write a read-only file, so as
    // root the writer would never meet one.
    const QByteArray childRoot = qgetenv("ORLINVIEW_READONLY_DICOMDIR_ROOT");
    // Set only in the rerun child, which repeats the write against the parent's folder and returns
    // before any setup; the parent then checks what it wrote.
    if (!childRoot.isEmpty()) {
        const QString root = QString::fromLocal8Bit(childRoot);
        ASSERT_FALSE(QFileInfo(root + "/DICOMDIR").isWritable()) << "the old DICOMDIR must be read-only to us";
        CDicomDir dir;
        dir.ImportFolder(root, true, QString());
        ASSERT_EQ(dir.GetPatientCount(), 1u);
        // In the child, this is the write that must replace a file it cannot write to.
        ASSERT_TRUE(dir.Write());
        return;
    }

    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path();
    // A single series, so every case below can expect exactly one patient.
    ASSERT_TRUE(CopyTree(kFileSet + "77654033/CR1", root + "/CR1"));
    CDicomDir dir;
    dir.ImportFolder(root, true, QString());
    ASSERT_EQ(dir.GetPatientCount(), 1u);

    // An old read-only DICOMDIR is replaced and left writable.
    {
        // The placeholder is three bytes, not a DICOM file, so finding DICM afterwards proves it
        // was replaced.
        QFile old(root + "/DICOMDIR");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Only read permission for owner and group, so an in-place write would fail for the owner.
    ASSERT_TRUE(QFile::setPermissions(root + "/DICOMDIR", QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // Root can write a read-only file anyway, so as root the write is handed to a child run as
    // nobody.
    if (geteuid() == 0) {
        // As nobody (setpriv), owning the old file, in a folder open to all.
        const uid_t nobody = 65534;
        // The child must own the old file and be able to create entries in the folder; 0x7777 sets
        // every read, write and execute flag Qt defines.
        ASSERT_EQ(::chown(QFile::encodeName(root + "/DICOMDIR").constData(), nobody, nobody), 0);
        ASSERT_TRUE(QFile::setPermissions(root, QFileDevice::Permissions(0x7777)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORLINVIEW_READONLY_DICOMDIR_ROOT", root);
        QString output;
        ASSERT_TRUE(RerunThisProgramAsNobody("DicomDirWrite.ReplacesReadOnlyAndFailsWithoutLosingTheOldFile", env,
                                             patience::kProcessMs, output))
            << output.toStdString();
        // The child's assertions only show up in its output, so the single passing test must be
        // reported there.
        ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    } else {
        ASSERT_TRUE(dir.Write());
    }
    QFile replaced(root + "/DICOMDIR");
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    // A Part 10 file has a 128-byte preamble followed by the four bytes DICM.
    EXPECT_EQ(replaced.readAll().mid(128, 4), QByteArray("DICM"));
    // The new file must not keep the read-only mode of the file it replaced.
    EXPECT_TRUE(QFile::permissions(root + "/DICOMDIR") & QFileDevice::WriteOwner);

    // A root folder below a regular file cannot take the file: false, nothing created.
    CDicomDir copy;
    copy.CopyFrom(dir);
    ASSERT_EQ(copy.GetPatientCount(), 1u);
    {
        // An empty regular file, so blocker/sub can never be created as a folder.
        QFile blocker(root + "/blocker");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    CDicomDir elsewhere;
    elsewhere.ImportFolder(root, true, QString());
    // The tree still comes from root, but Write must now put DICOMDIR under a folder that cannot
    // exist.
    elsewhere.SetRootFolder(root + "/blocker/sub");
    EXPECT_FALSE(elsewhere.Write());

    // A DICOMDIR entry that cannot be replaced (a folder of that name): false, entry untouched.
    QTemporaryDir second;
    ASSERT_TRUE(CopyTree(kFileSet + "77654033/CR1", second.path() + "/CR1"));
    // A non-empty folder named DICOMDIR stands where the file would go.
    ASSERT_TRUE(QDir().mkpath(second.path() + "/DICOMDIR/keep"));
    CDicomDir blocked;
    blocked.ImportFolder(second.path(), true, QString());
    ASSERT_EQ(blocked.GetPatientCount(), 1u);
    EXPECT_FALSE(blocked.Write());
    // The folder and its content must survive the failed write.
    EXPECT_TRUE(QFileInfo(second.path() + "/DICOMDIR/keep").isDir());
}

TEST(DicomDirWrite, SkipsWhatItCannotDescribe)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path();
    ASSERT_TRUE(CopyTree(kFileSet + "98892001/CT5N", root + "/CT5N"));
    CDicomDir dir;
    dir.ImportFolder(root, true, QString());
    ASSERT_EQ(dir.GetPatientCount(), 1u);
    CDicomDirSeries* series = dir.GetPatient(0)->GetStudy(0)->GetSeries(0);
    ASSERT_EQ(series->GetImageCount(), 5u);
    // The series' first file is gone, another name climbs out of the root: both images are left
    // out, and the series takes its keys from its next file.
    ASSERT_TRUE(QFile::remove(series->GetImage(0)->GetFullPath()));
    // A name starting with ../ points outside root, so no file ID below the folder can describe
    // it.
    series->GetImage(1)->SetFileName("../" + series->GetImageFileName(1));
    ASSERT_TRUE(dir.Write());
    CDicomDir reread;
    reread.Load(root, "DICOMDIR");
    ASSERT_EQ(reread.GetPatientCount(), 1u);
    const CDicomDirSeries* written = reread.GetPatient(0)->GetStudy(0)->GetSeries(0);
    // Images 0 and 1 are dropped, so written image i is original image i + 2; e.g. written 0 is
    // original 2.
    ASSERT_EQ(written->GetImageCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(written->GetImageFileName(i), series->GetImageFileName(i + 2));
    // With image 0 gone, the series keys come from original image 2 and must still give the same
    // series UID.
    EXPECT_EQ(written->GetSeriesInstanceUID(), series->GetSeriesInstanceUID());
}

// A file without a meta group: SOP Class from (0008,0016), transfer syntax as it was read.
TEST(DicomDirWrite, FileWithoutMetaGroup)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path();
    QProcess conv;
    // -F writes the data set without a meta group and +ti re-encodes it in implicit VR little
    // endian, so the writer must fall back to the data set's own elements.
    conv.start("dcmconv", {"-q", "+ti", "-F", kFileSet + "77654033/CR1/6154", root + "/IM1"});
    ASSERT_TRUE(conv.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(conv.exitCode(), 0) << conv.readAllStandardError().toStdString();
    CDicomDir dir;
    dir.ImportFolder(root, false, QString());
    ASSERT_EQ(dir.GetPatientCount(), 1u);
    ASSERT_TRUE(dir.Write());
    const dcmdump::Result dump = dcmdump::Run(root + "/DICOMDIR", {"-q", "+L", "-Un"});
    ASSERT_EQ(dump.exitCode, 0) << dump.errors;
    EXPECT_TRUE(dump.errors.empty()) << dump.errors;
    ASSERT_TRUE(dump.parsed);
    CDicomHeader written;
    ASSERT_TRUE(written.ReadDicomDir(root + "/DICOMDIR"));
    // The fourth record of the single patient's tree, the one the checks below read as the image
    // record.
    const CDicomTag* image = written.FindTag(0x0004, 0x1220)->GetChild(3);
    ASSERT_NE(image, nullptr);
    CDicomHeader file;
    ASSERT_TRUE(file.ReadHeader(root + "/IM1"));
    // With no (0002,0002), the SOP class must come from the data set's (0008,0016).
    EXPECT_EQ(RecordElement(*image, 0x1510)->GetValueView(), file.FindTag(0x0008, 0x0016)->GetValueView());
    // The transfer syntax the file was read in: 17 characters padded with one NUL to 18 bytes.
    EXPECT_EQ(RecordElement(*image, 0x1512)->GetValueView(), QByteArrayView("1.2.840.10008.1.2\0", 18));
    // The file ID is just the name below root, IM1 plus one NUL pad to reach an even 4 bytes.
    EXPECT_EQ(RecordElement(*image, 0x1500)->GetValueView(), QByteArrayView("IM1\0", 4));
}
