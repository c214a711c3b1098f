// Reading DICOMDIR files: pydicom's variants against pydicom's FileSet and dcmdump, crafted record
// orders, and Referenced File IDs that try to leave the root folder.

#include "common/Dcmdump.h"
#include "common/DicomDirTree.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// The folder path ends in a slash because file names are appended to it directly.
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/dicomdirtests/");

// An empty value leaves the element without data rather than setting a zero-length value.
std::unique_ptr<CDicomTag> Text(uint16_t group, uint16_t element, const QByteArray& value)
{
    auto tag = std::make_unique<CDicomTag>(group, element);
    if (!value.isEmpty())
        tag->SetValue(uint32_t(value.size()), value.constData());
    return tag;
}

struct Rec
{
    QByteArray type;
    QByteArray key;  // patient ID, study UID, series UID + " " + number, or file ID
};

// A data set holding a Directory Record Sequence with the given records (no offsets).
std::unique_ptr<CDicomHeader> MakeDirectory(const std::vector<Rec>& records)
{
    auto header = std::make_unique<CDicomHeader>();
    auto sequence = std::make_unique<CDicomTag>(0x0004, 0x1220);
    for (const Rec& r : records)
    {
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        item->AddChild(Text(0x0004, 0x1430, r.type));
        // Trimming and upper-casing only choose which key element to add; the type element keeps
        // the raw text, so the loader's own handling of case and blanks is what gets tested.
        const QByteArray type = r.type.trimmed().toUpper();
        if (type == "PATIENT")
            item->AddChild(Text(0x0010, 0x0020, r.key));
        else if (type == "STUDY")
            item->AddChild(Text(0x0020, 0x000D, r.key));
        else if (type == "SERIES")
        {
            // A series key such as "R2 2" gives UID "R2" and number "2"; a missing part becomes an
            // empty value.
            const QList<QByteArray> parts = r.key.split(' ');
            item->AddChild(Text(0x0020, 0x000E, parts.value(0)));
            item->AddChild(Text(0x0020, 0x0011, parts.value(1)));
        }
        else if (!r.key.isEmpty())
        {
            // The file ID goes first in tag order: insert before the type.
            auto id = std::make_unique<CDicomTag>(0x0004, 0x1500);
            id->GetTagData().Assign(r.key.constData(), uint32_t(r.key.size()));
            item->InsertChildAt(0, std::move(id));
        }
        sequence->AddChild(std::move(item));
    }
    header->AppendTag(std::move(sequence));
    return header;
}

// The default root does not exist, so no file ID resolves to a file on disc; the result is the
// tree as "P", "S", "R" and "I" lines.
QStringList Load(const std::vector<Rec>& records, const QString& root = QStringLiteral("/nonexistent-root"))
{
    CDicomDir dir;
    dir.LoadFromHeader(*MakeDirectory(records), root);
    return dicomdirtree::Flatten(dir);
}
}  // namespace

// Our tree against pydicom's FileSet, which walks the offset elements; every file resolves.
TEST(DicomDirRead, PydicomVariantsMatchFileSet)
{
    // DICOMDIR-nooffset's sequence length runs past the end of the file; its records are whole.
    for (const char* name : {"DICOMDIR", "DICOMDIR-bigEnd", "DICOMDIR-implicit", "DICOMDIR-reordered",
                             "DICOMDIR-nooffset"})
    {
        SCOPED_TRACE(name);
        QString error;
        // An empty list means the pydicom run failed; the error text is printed with the
        // assertion.
        const QStringList expected = dicomdirtree::PydicomFlatten(kTestFiles + name, &error);
        ASSERT_FALSE(expected.isEmpty()) << error.toStdString();
        CDicomDir dir;
        dir.Load(kTestFiles, QString::fromLatin1(name));
        // The root folder is kept exactly as given, since kTestFiles already ends in a slash.
        EXPECT_EQ(dir.GetRootFolder(), kTestFiles);
        EXPECT_EQ(dicomdirtree::Flatten(dir).join('\n').toStdString(), expected.join('\n').toStdString());
        for (size_t p = 0; p < dir.GetPatientCount(); ++p)
            for (size_t s = 0; s < dir.GetPatient(p)->GetStudyCount(); ++s)
                for (size_t r = 0; r < dir.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
                {
                    const CDicomDirSeries* series = dir.GetPatient(p)->GetStudy(s)->GetSeries(r);
                    // Every image path built from a file ID must name an existing file.
                    for (size_t i = 0; i < series->GetImageCount(); ++i)
                        EXPECT_TRUE(QFileInfo(series->GetImage(i)->GetFullPath()).isFile())
                            << series->GetImage(i)->GetFullPath().toStdString();
                    // Within each study, series must be in non-decreasing series-number order.
                    if (r > 0)
                    {
                        EXPECT_LE(dir.GetPatient(p)->GetStudy(s)->GetSeries(r - 1)->GetSeriesNumberValue(),
                                  series->GetSeriesNumberValue());
                    }
                }
    }
}

// dcmdump's records: one patient per PATIENT record, one image per IMAGE record, same file IDs.
TEST(DicomDirRead, RecordsMatchDcmdump)
{
    const dcmdump::Result dump = dcmdump::Run(kTestFiles + "DICOMDIR");
    ASSERT_TRUE(dump.parsed);
    // The last top-level Directory Record Sequence element found in the dump is used.
    const dcmdump::Element* sequence = nullptr;
    for (const auto& e : dump.elements)
        if (e.group == 0x0004 && e.element == 0x1220)
            sequence = &e;
    ASSERT_NE(sequence, nullptr);
    int patients = 0;
    QSet<QString> dumpedIDs;
    for (const auto& item : sequence->children)
        for (const auto& e : item.children)
        {
            // Counts items whose record type, trimmed of padding, is PATIENT; BracketText is
            // checked first because an element may have no bracketed text.
            if (e.group == 0x0004 && e.element == 0x1430 && e.BracketText()
                && QString::fromStdString(*e.BracketText()).trimmed() == "PATIENT")
                ++patients;
            if (e.group == 0x0004 && e.element == 0x1500)
                dumpedIDs.insert(QString::fromStdString(*e.BracketText()).trimmed().replace('\\', '/'));
        }
    CDicomDir dir;
    dir.Load(kTestFiles, "DICOMDIR");
    // Every item in the sequence is kept as a record, whatever its type.
    EXPECT_EQ(dir.GetRecordCount(), sequence->children.size());
    EXPECT_EQ(int(dir.GetPatientCount()), patients);
    QSet<QString> ours;
    for (const QString& line : dicomdirtree::Flatten(dir))
        if (line.startsWith("I "))
            ours.insert(line.mid(2));
    // Comparing sizes first gives a readable failure before the set comparison; the last check
    // keeps an empty match on both sides from passing.
    EXPECT_EQ(QStringList(ours.values()).size(), dumpedIDs.size());
    EXPECT_TRUE(ours == dumpedIDs);
    EXPECT_GT(ours.size(), 10);
}

TEST(DicomDirRead, InvalidPatientTypeAndEmptySequenceGiveEmptyTrees)
{
    CDicomDir dir;
    dir.Load(kTestFiles, "DICOMDIR-nopatient");
    // Without a valid PATIENT record nothing is placed in the tree, yet the records are still
    // counted.
    EXPECT_GT(dir.GetRecordCount(), 0u);  // records stay listed
    EXPECT_EQ(dir.GetPatientCount(), 0u);

    dir.Load(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files"), "DICOMDIR-empty.dcm");
    EXPECT_EQ(dir.GetPatientCount(), 0u);
    // A root folder given without a trailing slash gets one.
    EXPECT_EQ(dir.GetRootFolder(), QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/"));

    // The same object is reused, so a failed load must also clear what the earlier loads left.
    dir.Load(kTestFiles, "no-such-file");
    EXPECT_EQ(dir.GetPatientCount(), 0u);
    EXPECT_EQ(dir.GetRecordCount(), 0u);
}

TEST(DicomDirRead, CraftedRecordOrders)
{
    struct Case
    {
        const char* what;
        std::vector<Rec> records;
        QStringList expected;
    };
    // Trace of the fourth case: X, R0 and S0 come before any patient and are dropped. R9 follows
    // P1 without a study, so it and Y are dropped. Z follows S1 without a series, and only R1 with
    // A survives.
    const std::vector<Case> cases = {
        {"standard depth first, series by number",
         {{"PATIENT ", "P1"}, {"STUDY ", "S1"}, {"SERIES", "R2 2"}, {"IMAGE ", "A"}, {"SERIES", "R1 1"},
          {"IMAGE ", "B"}, {"IMAGE ", "C"}},
         {"P P1", "S S1", "R R1", "I B", "I C", "R R2", "I A"}},
        {"lower-case types accepted, IMAGE with two blanks and leading blank ignored",
         {{"patient", "P1"}, {"study", "S1"}, {"series", "R1 1"}, {"image", "A"}, {"IMAGE  ", "B"}, {" IMAGE", "C"}},
         {"P P1", "S S1", "R R1", "I A"}},
        {"other record types do not end the series",
         {{"PATIENT", "P1"}, {"STUDY", "S1"}, {"SERIES", "R1 1"}, {"IMAGE", "A"}, {"SR DOCUMENT ", ""},
          {"PRESENTATION", ""}, {"IMAGE", "B"}},
         {"P P1", "S S1", "R R1", "I A", "I B"}},
        {"records without a parent are dropped",
         {{"IMAGE", "X"}, {"SERIES", "R0 1"}, {"STUDY", "S0"}, {"PATIENT", "P1"}, {"SERIES", "R9 1"},
          {"IMAGE", "Y"}, {"STUDY", "S1"}, {"IMAGE", "Z"}, {"SERIES", "R1 1"}, {"IMAGE", "A"}},
         {"P P1", "S S1", "R R1", "I A"}},
        {"a new patient does not inherit the previous study or series",
         {{"PATIENT", "P1"}, {"STUDY", "S1"}, {"SERIES", "R1 1"}, {"IMAGE", "A"}, {"PATIENT", "P2"},
          {"SERIES", "R2 1"}, {"IMAGE", "B"}},
         {"P P1", "S S1", "R R1", "I A", "P P2"}},
        {"image without file ID adds no image",
         {{"PATIENT", "P1"}, {"STUDY", "S1"}, {"SERIES", "R1 1"}, {"IMAGE", ""}, {"IMAGE", "A"}},
         {"P P1", "S S1", "R R1", "I A"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.records).join('\n').toStdString(), c.expected.join('\n').toStdString());
    }
}

// Records of other types that name a file (RT DOSE, PRESENTATION, PRIVATE, ...) belong to the
// patient, study or series read last before them; the copy takes their files from there.
TEST(DicomDirRead, FilesOfOtherRecordTypesBelongToTheLevelAboveThem)
{
    // Lists other files right after their patient or study line, and after the images for a
    // series, so each file's owning level shows in the output.
    const auto flatten = [](const CDicomDir& dir) {
        QStringList lines;
        const auto others = [&lines](const CDicomDirContent& level) {
            for (const CDicomDirOtherFile& other : level.GetOtherFiles())
                lines << "o " + other.fileName;
        };
        for (size_t p = 0; p < dir.GetPatientCount(); ++p)
        {
            lines << "P " + dir.GetPatient(p)->GetPatientID();
            others(*dir.GetPatient(p));
            for (size_t s = 0; s < dir.GetPatient(p)->GetStudyCount(); ++s)
            {
                const CDicomDirStudy* study = dir.GetPatient(p)->GetStudy(s);
                lines << "S " + study->GetStudyInstanceUID();
                others(*study);
                for (size_t r = 0; r < study->GetSeriesCount(); ++r)
                {
                    const CDicomDirSeries* series = study->GetSeries(r);
                    lines << "R " + series->GetSeriesInstanceUID();
                    for (size_t i = 0; i < series->GetImageCount(); ++i)
                        lines << "I " + series->GetImageFileName(i);
                    others(*series);
                }
            }
        }
        return lines;
    };
    CDicomDir dir;
    // Expected placement: PRIV\P goes to P1, K to S1, and DOSE\D1 and PR to R1 even though IMAGE B
    // follows them. SR DOCUMENT has no file ID and adds nothing. The "..\OUT" entry stays under R2
    // with an empty name, and W goes to P2.
    dir.LoadFromHeader(*MakeDirectory({{"PATIENT", "P1"}, {"PRIVATE", "PRIV\\P"}, {"STUDY", "S1"}, {"KEY OBJECT DOC", "K"},
                                       {"SERIES", "R1 1"}, {"IMAGE", "A"}, {"RT DOSE", "DOSE\\D1"},
                                       {"SR DOCUMENT", ""}, {"PRESENTATION ", "PR"}, {"IMAGE", "B"},
                                       {"SERIES", "R2 2"}, {"RT STRUCTURE SET", "..\\OUT"}, {"PATIENT", "P2"},
                                       {"WAVEFORM", "W"}}),
                       QStringLiteral("/nonexistent-root"));
    const QStringList expected{"P P1", "o PRIV/P", "S S1", "o K", "R R1", "I A", "I B", "o DOSE/D1", "o PR",
                               "R R2", "o ", "P P2", "o W"};
    EXPECT_EQ(flatten(dir).join('\n').toStdString(), expected.join('\n').toStdString());

    // A copy of the tree keeps them.
    CDicomDir copy;
    // CopyFrom must carry the other files at every level.
    copy.CopyFrom(dir);
    EXPECT_EQ(flatten(copy).join('\n').toStdString(), expected.join('\n').toStdString());
}

// A record's elements are kept in tag order whatever order the file gives them in, and a repeated
// tag keeps its last contents; records already in order are taken as they are.
TEST(DicomDirRead, RecordElementsInTagOrderLastRepeatWins)
{
    for (const bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed ? "reversed" : "in order");
        std::vector<std::unique_ptr<CDicomTag>> elements;
        elements.push_back(Text(0x0004, 0x1430, "IMAGE "));
        elements.push_back(Text(0x0004, 0x1500, "OLD "));
        elements.push_back(Text(0x0004, 0x1500, "NEW "));
        elements.push_back(Text(0x0008, 0x0018, "1.2.3"));
        elements.push_back(Text(0x0020, 0x0013, "7 "));
        std::vector<Rec> parents = {{"PATIENT", "P1"}, {"STUDY", "S1"}, {"SERIES", "R1 1"}};
        std::unique_ptr<CDicomHeader> header = MakeDirectory(parents);
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        // Reversed order: 0020,0013, 0008,0018, NEW, OLD, type. The swap then restores OLD before
        // NEW, so only the tag order differs between the two runs.
        if (reversed)
            std::reverse(elements.begin(), elements.end());
        // The two file IDs keep their order: "NEW" is always the later one.
        if (reversed)
            std::swap(elements[2], elements[3]);
        for (auto& element : elements)
            item->AddChild(std::move(element));
        // The crafted item becomes the fourth record, after the patient, study and series built by
        // MakeDirectory.
        header->FindTag(0x0004, 0x1220)->AddChild(std::move(item));

        CDicomDir dir;
        dir.LoadFromHeader(*header, QStringLiteral("/nonexistent-root"));
        EXPECT_EQ(dicomdirtree::Flatten(dir).join('\n').toStdString(), "P P1\nS S1\nR R1\nI NEW");
        // Four records: the three parents plus the image.
        ASSERT_EQ(dir.GetRecordCount(), 4u);
        const CDicomHeader* record = dir.GetRecord(3);
        // Five elements collapse to four because the two 0004,1500 elements merge into one holding
        // NEW.
        ASSERT_EQ(record->GetTagCount(), 4u);
        const uint32_t expected[] = {0x00041430, 0x00041500, 0x00080018, 0x00200013};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ((uint32_t(record->GetTag(i)->GetGroup()) << 16) | record->GetTag(i)->GetElement(), expected[i]);
    }
}

TEST(DicomDirRead, FileIDsResolveInsideTheRootOnly)
{
    // The root is a subfolder so that "secret" sits just outside it, where an escaping ID would
    // land.
    QTemporaryDir outer;
    ASSERT_TRUE(outer.isValid());
    const QString root = outer.path() + "/disc";
    ASSERT_TRUE(QDir().mkpath(root + "/SUB"));
    ASSERT_TRUE(QDir().mkpath(root + "/lower/sub"));
    for (const QString& file : {root + "/SUB/IM1", root + "/IM2;1", root + "/lower/sub/im3", outer.path() + "/secret"})
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    struct Case
    {
        QByteArray id;
        QString expected;  // empty: the file is missing and no path is offered
    };
    // An empty expectation marks an ID that is rejected: parent references, absolute paths, drive
    // letters, empty or "." components and a leading backslash. A missing file that stays inside
    // the root keeps its name.
    const std::vector<Case> cases = {
        {"SUB\\IM1", "SUB/IM1"},
        {"SUB\\IM1 ", "SUB/IM1"},                  // one padding blank
        {QByteArray("SUB\\IM1\0", 8), "SUB/IM1"},  // NUL padding
        {"sub\\im1", "SUB/IM1"},                   // case as on disc
        {"SUB\\IM1;1", "SUB/IM1"},                 // version suffix in the ID
        {"IM2", "IM2;1"},                          // version suffix on disc
        {"LOWER\\SUB\\IM3", "lower/sub/im3"},
        {"MISSING\\IM9", "MISSING/IM9"},  // inside the root, just absent
        {"..\\secret", ""},
        {"SUB\\..\\..\\secret", ""},
        {"/etc/passwd", ""},
        {"SUB/../../secret", ""},
        {"C:\\secret", ""},
        {"SUB\\\\IM1", ""},
        {".\\IM2", ""},
        {"\\secret", ""},
        {QByteArray("SUB\\I\0M1", 8), "SUB/I"},  // a NUL ends the ID
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id.toStdString());
        CDicomDir dir;
        dir.LoadFromHeader(*MakeDirectory({{"PATIENT", "P"}, {"STUDY", "S"}, {"SERIES", "R 1"}, {"IMAGE", c.id}}),
                           root);
        const CDicomDirSeries* series = dir.GetPatient(0)->GetStudy(0)->GetSeries(0);
        // A rejected ID still adds the image, with an empty name and path.
        ASSERT_EQ(series->GetImageCount(), 1u);
        EXPECT_EQ(series->GetImageFileName(0), c.expected);
        const QString full = series->GetImage(0)->GetFullPath();
        // An accepted ID gives the root, a slash and the name as found on disc, including its case
        // and any version suffix.
        if (c.expected.isEmpty())
            EXPECT_TRUE(full.isEmpty());
        else
            EXPECT_EQ(full, root + "/" + c.expected);
        // Whatever the ID, the path never leaves the root folder.
        EXPECT_TRUE(full.isEmpty() || QFileInfo(full).absoluteFilePath().startsWith(root + "/"));
    }
}

// Where the offsets form a tree, the tree follows them even when the records are out of order.
TEST(DicomDirRead, OffsetsOrderTheTreeOnlyWhenConsistent)
{
    CDicomDir reordered;
    reordered.Load(kTestFiles, "DICOMDIR-reordered");
    CDicomDir plain;
    plain.Load(kTestFiles, "DICOMDIR");
    // The reordered file must give the same tree as the plain one once the offsets are followed.
    EXPECT_EQ(dicomdirtree::Flatten(reordered).join('\n').toStdString(),
              dicomdirtree::Flatten(plain).join('\n').toStdString());

    // A cycle in the offsets: the reader falls back to the sequence order, which drops the
    // leading parentless records of the reordered file but never hangs.
    QByteArray bytes;
    {
        QFile f(kTestFiles + "DICOMDIR");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    CDicomHeader header;
    // DicomDir mode is used here because the value positions read below are taken from it.
    ASSERT_TRUE(header.LoadFromMemory(bytes, CDicomHeader::LoadMode::DicomDir));
    const CDicomTag* sequence = header.FindTag(0x0004, 0x1220);
    ASSERT_NE(sequence, nullptr);
    // Point the last PATIENT's next-record offset back at the first record.
    const uint32_t first = sequence->GetChild(0)->GetValuePosition() - 8;
    CDicomTag* lastPatient = nullptr;
    for (const auto& item : sequence->GetChildren())
        for (const auto& e : item->GetChildren())
            if (e->GetGroup() == 4 && e->GetElement() == 0x1430 && e->GetValueView().startsWith("PATIENT"))
                lastPatient = item.get();
    ASSERT_NE(lastPatient, nullptr);
    // 0004,1400 is the Offset of the Next Directory Record; rewriting it makes the patient chain
    // loop.
    for (const auto& e : lastPatient->GetChildren())
        if (e->GetGroup() == 4 && e->GetElement() == 0x1400)
        {
            // The offset is written little-endian, lowest byte first: 0x0196 becomes 96 01 00 00.
            const uint8_t b[4] = {uint8_t(first), uint8_t(first >> 8), uint8_t(first >> 16), uint8_t(first >> 24)};
            e->ReplaceValue(4, b);
        }
    CDicomDir cyclic;
    cyclic.LoadFromHeader(header, kTestFiles);
    // The sequence order of the plain file is already depth-first, so the fallback gives the same
    // tree.
    EXPECT_EQ(dicomdirtree::Flatten(cyclic).join('\n').toStdString(),
              dicomdirtree::Flatten(plain).join('\n').toStdString());
}

TEST(DicomDirRead, SeriesReadFromRecordsEstimateFromOneFile)
{
    CDicomDir dir;
    dir.Load(kTestFiles, "DICOMDIR");
    CDicomDirSeries* series = nullptr;
    // The outer loop stops at the first study holding a multi-image series, but the inner loop
    // keeps going, so the last such series in that study is chosen.
    for (size_t s = 0; s < dir.GetPatient(0)->GetStudyCount() && !series; ++s)
        for (size_t r = 0; r < dir.GetPatient(0)->GetStudy(s)->GetSeriesCount(); ++r)
            if (dir.GetPatient(0)->GetStudy(s)->GetSeries(r)->GetImageCount() > 1)
                series = dir.GetPatient(0)->GetStudy(s)->GetSeries(r);
    ASSERT_NE(series, nullptr);
    // A series read from records has no stored total; sizes come from reading one file.
    EXPECT_EQ(series->GetStoredTotalSize(), 0u);
    CDicomHeader first;
    ASSERT_TRUE(first.ReadHeader(series->GetImage(0)->GetFullPath()));
    ASSERT_GT(first.GetMemoryEstimate(), 0u);
    // The total is the first file's estimate times the image count: an estimate of 524288 with 3
    // images gives 1572864.
    EXPECT_EQ(series->GetTotalSize(), first.GetMemoryEstimate() * series->GetImageCount());
    for (size_t i = 0; i < series->GetImageCount(); ++i)
        EXPECT_EQ(series->GetImage(i)->GetSize(), first.GetMemoryEstimate());
    // Images read from a directory keep their record, including the file ID.
    ASSERT_NE(series->GetImage(0)->GetRecord(), nullptr);
    EXPECT_NE(series->GetImage(0)->GetRecord()->FindTag(0x0004, 0x1500), nullptr);
}

namespace
{
// Every image of a tree in order: the tree's own objects and their records.
std::vector<const CDicomDirImage*> ImagesOf(const CDicomDir& dir)
{
    std::vector<const CDicomDirImage*> images;
    for (size_t p = 0; p < dir.GetPatientCount(); ++p)
        for (size_t s = 0; s < dir.GetPatient(p)->GetStudyCount(); ++s)
            for (size_t r = 0; r < dir.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
            {
                const CDicomDirSeries* series = dir.GetPatient(p)->GetStudy(s)->GetSeries(r);
                for (size_t i = 0; i < series->GetImageCount(); ++i)
                    images.push_back(series->GetImage(i));
            }
    return images;
}

::testing::AssertionResult SameElements(const CDicomHeader& a, const CDicomHeader& b)
{
    // Compares element counts first, then each element in order; the failure names the first
    // differing index and its group and element.
    if (a.GetTagCount() != b.GetTagCount())
        return ::testing::AssertionFailure() << a.GetTagCount() << " elements against " << b.GetTagCount();
    for (size_t i = 0; i < a.GetTagCount(); ++i)
        if (!CDicomTag::IsEqual(a.GetTag(i), b.GetTag(i)))
            return ::testing::AssertionFailure()
                   << "element " << i << " (" << a.GetTag(i)->GetGroup() << "," << a.GetTag(i)->GetElement() << ")";
    return ::testing::AssertionSuccess();
}
}  // namespace

// A copy of a tree (what a document keeps of the application's) shares the records instead of
// copying them, and keeps them when the tree it came from is gone: the same tree as pydicom's,
// the same records as a load of its own.
TEST(DicomDirRead, CopiesShareTheRecordsAndOutliveTheSource)
{
    for (const char* name : {"DICOMDIR", "DICOMDIR-reordered"})
    {
        SCOPED_TRACE(name);
        // The source is on the heap so it can be destroyed partway through, before the copies are
        // checked.
        auto source = std::make_unique<CDicomDir>();
        source->Load(kTestFiles, QString::fromLatin1(name));
        CDicomDir own;
        // An independent load gives the contents the shared records must match.
        own.Load(kTestFiles, QString::fromLatin1(name));
        CDicomDir copy;
        copy.CopyFrom(*source);
        CDicomDir copyOfCopy;
        copyOfCopy.CopyFrom(copy);

        const std::vector<const CDicomDirImage*> sourceImages = ImagesOf(*source);
        const std::vector<const CDicomDirImage*> copied = ImagesOf(copy);
        ASSERT_GT(sourceImages.size(), 10u);
        ASSERT_EQ(copied.size(), sourceImages.size());
        ASSERT_EQ(ImagesOf(copyOfCopy).size(), sourceImages.size());
        for (size_t i = 0; i < copied.size(); ++i)
        {
            ASSERT_NE(sourceImages[i]->GetRecord(), nullptr);
            // The image objects are new, but each points at the very same record as the source
            // image.
            EXPECT_NE(copied[i], sourceImages[i]);
            EXPECT_EQ(copied[i]->GetRecord(), sourceImages[i]->GetRecord()) << i;
            // A copy of a copy still points at the original source's records.
            EXPECT_EQ(ImagesOf(copyOfCopy)[i]->GetRecord(), sourceImages[i]->GetRecord()) << i;
        }
        ASSERT_EQ(copy.GetRecordCount(), source->GetRecordCount());
        // The directory record list is shared by pointer as well.
        for (size_t i = 0; i < copy.GetRecordCount(); ++i)
            EXPECT_EQ(copy.GetRecord(i), source->GetRecord(i));

        // After the source is gone, the copies' records must still be readable and match pydicom's
        // tree.
        source.reset();
        QString error;
        const QStringList expected = dicomdirtree::PydicomFlatten(kTestFiles + name, &error);
        ASSERT_FALSE(expected.isEmpty()) << error.toStdString();
        EXPECT_EQ(dicomdirtree::Flatten(copy).join('\n').toStdString(), expected.join('\n').toStdString());
        EXPECT_EQ(dicomdirtree::Flatten(copyOfCopy).join('\n').toStdString(), expected.join('\n').toStdString());
        const std::vector<const CDicomDirImage*> owned = ImagesOf(own);
        ASSERT_EQ(owned.size(), copied.size());
        for (size_t i = 0; i < copied.size(); ++i)
        {
            // The shared records must equal those of a separate load, element for element.
            EXPECT_TRUE(SameElements(*copied[i]->GetRecord(), *owned[i]->GetRecord())) << i;
            EXPECT_EQ(copied[i]->GetFullPath(), owned[i]->GetFullPath()) << i;
            EXPECT_EQ(copied[i]->GetSize(), owned[i]->GetSize()) << i;
        }
        ASSERT_EQ(copy.GetRecordCount(), own.GetRecordCount());
        for (size_t i = 0; i < copy.GetRecordCount(); ++i)
            EXPECT_TRUE(SameElements(*copy.GetRecord(i), *own.GetRecord(i))) << i;
    }
}
