// The sample disc of scripts/make-sample-disc: built twice into temporary folders, read back by our
// DICOMDIR reader and decoder, and checked against dcmdump and pydicom's reading of the same files.

#include "common/Patience.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"
#include "imaging/CDicomFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// One line per file: path, then the attributes below as pydicom reads them.
const char* kPropertiesScript = R"PY(
import os, sys, pydicom
root = sys.argv[1]
for folder, _, files in sorted(os.walk(root)):
    for name in sorted(files):
        path = os.path.join(folder, name)
        if name == 'DICOMDIR':
            continue
        ds = pydicom.dcmread(path)
        geometry = all(k in ds for k in ('ImagePositionPatient', 'ImageOrientationPatient', 'PixelSpacing', 'SliceThickness'))
        fields = [os.path.relpath(path, root), ds.file_meta.TransferSyntaxUID, str(ds.get('NumberOfFrames', 1)),
                  str(ds.Rows), str(ds.Columns), str(ds.BitsStored), str(ds.get('RescaleIntercept', '')),
                  str(len(ds.get('WindowCenterWidthExplanation', []) or [])), str(ds.InstanceNumber),
                  '1' if geometry else '0', '1' if (0x6000, 0x3000) in ds else '0',
                  '1' if 'VOILUTSequence' in ds else '0', ds.PhotometricInterpretation, ds.SeriesInstanceUID,
                  ds.PatientID, str(ds.PatientName).encode('utf-8').hex(),
                  str(ds.get('StudyDescription', '')).encode('utf-8').hex() or '-']
        print('\t'.join(fields))
)PY";

// One image file's attributes as the pydicom script prints them, filled by PydicomFacts from the
// 17 tab-separated fields of its line, in the same order as the script's list.
struct FileFacts
{
    QString transferSyntax;
    // NumberOfFrames, or 1 when the file has none, as the script's default gives.
    int frames = 0;
    int rows = 0;
    int columns = 0;
    int bitsStored = 0;
    // The intercept as pydicom prints it, and an empty string when RescaleIntercept is absent;
    // kept as text so its absence stays visible.
    QString intercept;
    // Count of WindowCenterWidthExplanation values; 0 when the element is absent or empty.
    int windows = 0;
    int instance = 0;
    // True only when all four of position, orientation, pixel spacing and slice thickness are
    // present.
    bool geometry = false;
    // True when the file holds the (6000,3000) overlay data element.
    bool overlay = false;
    bool voiLut = false;
    QString photometric;
    QString seriesUID;
    QString patientID;
    // Decoded from the hex of its UTF-8 bytes, so non-ASCII names pass through the tab-separated
    // line unchanged.
    QString patientName;
    // Empty when the script printed "-", its mark for a missing or empty description.
    QString studyDescription;
};

// Transfer syntax UIDs as pydicom prints them from the file meta; the expected series descriptions
// are built from these.
const QString kJpegLossless = QStringLiteral("1.2.840.10008.1.2.4.70");
const QString kJpeg2000Lossless = QStringLiteral("1.2.840.10008.1.2.4.90");
const QString kRle = QStringLiteral("1.2.840.10008.1.2.5");
const QString kExplicitLittle = QStringLiteral("1.2.840.10008.1.2.1");
const QString kImplicitLittle = QStringLiteral("1.2.840.10008.1.2");
const QString kExplicitBig = QStringLiteral("1.2.840.10008.1.2.2");

// Runs the sample-disc script on `folder`, telling it through the environment where the built
// DICOMDIR tool is; false on timeout, crash or non-zero exit, with the script's standard error in
// `error`.
bool BuildDisc(const QString& folder, QString& error)
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORLINVIEW_MAKE_DICOMDIR"), QStringLiteral(ORLINVIEW_BINARY_DIR "/tool_MakeDicomdir"));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(ORLINVIEW_SOURCE_DIR "/scripts/make-sample-disc"), {folder});
    // waitForFinished is false when the script did not finish within 300 s or did not start, so
    // each failure is caught before the exit code is trusted.
    if (!script.waitForFinished(300000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        error = QString::fromUtf8(script.readAllStandardError());
        return false;
    }
    return true;
}

// Paths relative to the folder, sorted.
QStringList FilesUnder(const QString& folder)
{
    // Relative paths sorted, so two builds compare as equal lists and the paths match the keys
    // PydicomFacts uses.
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Builds the disc once per test suite into a static temporary folder that every test in the suite
// reads.
class SampleDisc : public ::testing::Test
{
protected:
    // CTest runs each test in its own process: one disc per process, a second one where needed.
    static void SetUpTestSuite()
    {
        s_first = std::make_unique<QTemporaryDir>();
        // s_built is false when the folder could not be made or the build failed; s_error then
        // holds the script's standard error.
        s_built = s_first->isValid() && BuildDisc(s_first->path(), s_error);
    }
    // Releasing the QTemporaryDir removes the built disc.
    static void TearDownTestSuite() { s_first.reset(); }
    // Each test stops here with the build's error rather than running against an empty or partial
    // folder.
    void SetUp() override { ASSERT_TRUE(s_built) << s_error.toStdString(); }

    // The disc's folder with a trailing slash, so a file name can be appended directly.
    static QString Root() { return s_first->path() + QLatin1Char('/'); }

    static std::unique_ptr<QTemporaryDir> s_first;
    static bool s_built;
    static QString s_error;
};

std::unique_ptr<QTemporaryDir> SampleDisc::s_first;
bool SampleDisc::s_built = false;
QString SampleDisc::s_error;

// Runs the pydicom script over the disc and maps each file's relative path to its facts.
std::map<QString, FileFacts> PydicomFacts(const QString& root)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kPropertiesScript), root});
    // The wait's result is not checked here; a timeout or failure shows up as a non-zero exit code
    // below.
    python.waitForFinished(patience::kProcessMs);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::map<QString, FileFacts> facts;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Skips any line without all 17 fields, such as the empty string left after the output's
        // final newline.
        if (f.size() != 17)
            continue;
        FileFacts file;
        file.transferSyntax = QString::fromLatin1(f[1]);
        file.frames = f[2].toInt();
        file.rows = f[3].toInt();
        file.columns = f[4].toInt();
        file.bitsStored = f[5].toInt();
        file.intercept = QString::fromLatin1(f[6]);
        file.windows = f[7].toInt();
        file.instance = f[8].toInt();
        file.geometry = f[9] == "1";
        file.overlay = f[10] == "1";
        file.voiLut = f[11] == "1";
        file.photometric = QString::fromLatin1(f[12]);
        file.seriesUID = QString::fromLatin1(f[13]);
        file.patientID = QString::fromLatin1(f[14]);
        file.patientName = QString::fromUtf8(QByteArray::fromHex(f[15]));
        // "-" is the script's mark for no description; any other value is the hex of its UTF-8
        // bytes.
        file.studyDescription = f[16] == "-" ? QString() : QString::fromUtf8(QByteArray::fromHex(f[16]));
        // Keyed by path relative to the disc's folder, the same form FilesUnder and
        // relativeFilePath give.
        facts[QString::fromUtf8(f[0])] = file;
    }
    return facts;
}
}

TEST_F(SampleDisc, TwoBuildsGiveTheSameBytes)
{
    // A second, independent build into another temporary folder, compared file by file with the
    // suite's one.
    QTemporaryDir again;
    QString error;
    ASSERT_TRUE(again.isValid() && BuildDisc(again.path(), error)) << error.toStdString();
    const QStringList first = FilesUnder(s_first->path());
    const QStringList second = FilesUnder(again.path());
    // The lists are joined into one string so a mismatch prints both listings whole.
    ASSERT_EQ(first.join(QLatin1Char('\n')).toStdString(), second.join(QLatin1Char('\n')).toStdString());
    for (const QString& name : first) {
        QFile a(s_first->path() + QLatin1Char('/') + name);
        QFile b(again.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << name.toStdString();
        // Every file must be byte-identical between the two builds.
        EXPECT_TRUE(a.readAll() == b.readAll()) << name.toStdString();
    }
}

TEST_F(SampleDisc, NamesAreThoseOfADisc)
{
    // DICOMDIR at the root, images as DATA/Sxxxxx/Ixxxxx: upper case, 8.3 names without extension.
    const QStringList files = FilesUnder(s_first->path());
    // Five digits after S and I, so each name is six characters, within the 8.3 limit.
    static const QRegularExpression layout(QStringLiteral(R"(^DATA/S\d{5}/I\d{5}$)"));
    ASSERT_TRUE(files.contains(QStringLiteral("DICOMDIR")));
    for (const QString& name : files) {
        if (name != QLatin1String("DICOMDIR")) {
            EXPECT_TRUE(layout.match(name).hasMatch()) << name.toStdString();
        }
    }
}

TEST_F(SampleDisc, DcmdumpAcceptsTheDicomdirAndEveryFile)
{
    const QStringList files = FilesUnder(s_first->path());
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-dc")};
    for (const QString& name : files)
        arguments << s_first->path() + QLatin1Char('/') + name;
    QProcess dump;
    dump.start(QStringLiteral("dcmdump"), arguments);
    ASSERT_TRUE(dump.waitForFinished(patience::kProcessMs));
    // Standard output is read and discarded; only the exit code and standard error are checked.
    dump.readAllStandardOutput();
    EXPECT_EQ(dump.exitCode(), 0);
    EXPECT_EQ(dump.readAllStandardError().toStdString(), "");

    // The records of the DICOMDIR as dcmdump lists them.
    QProcess records;
    // Prints only the directory record type element of each record.
    records.start(QStringLiteral("dcmdump"), {QStringLiteral("+P"), QStringLiteral("0004,1430"), Root() + QStringLiteral("DICOMDIR")});
    ASSERT_TRUE(records.waitForFinished(patience::kProcessMs));
    std::map<std::string, int> counts;
    // Captures the word inside brackets, so a line showing "[PATIENT ]" counts one PATIENT record.
    static const QRegularExpression type(QStringLiteral(R"(\[(\w+)\s*\])"));
    for (const QString& line : QString::fromLatin1(records.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = type.match(line);
        if (match.hasMatch())
            ++counts[match.captured(1).toStdString()];
    }
    EXPECT_EQ(counts["PATIENT"], 3);
    EXPECT_EQ(counts["STUDY"], 4);
    EXPECT_EQ(counts["SERIES"], 8);
    // One IMAGE record for each file on the disc except the DICOMDIR itself.
    EXPECT_EQ(counts["IMAGE"], int(files.size()) - 1);
}

TEST_F(SampleDisc, ReaderResolvesEveryRecordAndTheContentsAreAsListed)
{
    CDicomDir dir;
    dir.Load(Root(), QStringLiteral("DICOMDIR"));
    const std::map<QString, FileFacts> facts = PydicomFacts(s_first->path());
    // pydicom must have read every file but the DICOMDIR; a file it could not read would print no
    // line.
    ASSERT_EQ(facts.size(), size_t(FilesUnder(s_first->path()).size() - 1));

    // Every image record resolves to a file our reader reads; every file is referenced once.
    std::set<QString> referenced;
    // Per patient ID: its name as our reader decodes it, and a description of each series.
    std::map<QString, QString> names;
    // A multiset, since one patient may have two series with the same description.
    std::map<QString, std::multiset<std::string>> series;
    // Summed per patient ID, so an ID listed by more than one patient record still counts all its
    // studies.
    std::map<QString, size_t> studies;
    for (size_t p = 0; p < dir.GetPatientCount(); ++p) {
        const CDicomDirPatient* patient = dir.GetPatient(p);
        names[patient->GetPatientID()] = patient->GetPatientName();
        studies[patient->GetPatientID()] += patient->GetStudyCount();
        for (size_t s = 0; s < patient->GetStudyCount(); ++s) {
            for (size_t r = 0; r < patient->GetStudy(s)->GetSeriesCount(); ++r) {
                const CDicomDirSeries* one = patient->GetStudy(s)->GetSeries(r);
                int frames = 0;
                std::set<QString> syntaxes, photometrics, seriesUIDs;
                bool overlay = false, voiLut = false;
                for (size_t i = 0; i < one->GetImageCount(); ++i) {
                    const QString path = one->GetImage(i)->GetFullPath();
                    CDicomHeader header;
                    EXPECT_TRUE(header.ReadHeader(path)) << path.toStdString();
                    const QString relative = QDir(s_first->path()).relativeFilePath(path);
                    // insert returns false on a second reference to the same file, which fails the
                    // test.
                    EXPECT_TRUE(referenced.insert(relative).second) << relative.toStdString();
                    const auto found = facts.find(relative);
                    ASSERT_NE(found, facts.end()) << relative.toStdString();
                    const FileFacts& file = found->second;
                    EXPECT_EQ(file.patientID.toStdString(), patient->GetPatientID().toStdString());
                    EXPECT_EQ(file.patientName.toStdString(), patient->GetPatientName().toStdString());
                    EXPECT_EQ(file.studyDescription.toStdString(), patient->GetStudy(s)->GetStudyDescription().toStdString());
                    frames += file.frames;
                    syntaxes.insert(file.transferSyntax);
                    photometrics.insert(file.photometric);
                    seriesUIDs.insert(file.seriesUID);
                    overlay = overlay || file.overlay;
                    voiLut = voiLut || file.voiLut;
                }
                // All images of one series record must share one SeriesInstanceUID.
                EXPECT_EQ(seriesUIDs.size(), 1u);
                // The first frame of each series decodes to an image of the file's size.
                if (one->GetImageCount() > 0) {
                    const QString path = one->GetImage(0)->GetFullPath();
                    const FileFacts& file = facts.at(QDir(s_first->path()).relativeFilePath(path));
                    CDicomFile decoder;
                    ASSERT_TRUE(decoder.Open(path, true)) << path.toStdString();
                    const MCImage* image = decoder.GetFrame(0);
                    ASSERT_NE(image, nullptr) << path.toStdString();
                    EXPECT_EQ(image->GetWidth(), file.columns);
                    EXPECT_EQ(image->GetHeight(), file.rows);
                }
                // For example "3 images 3 frames 1.2.840.10008.1.2.4.90 MONOCHROME2"; syntaxes and
                // photometrics appear in set order.
                QStringList description{QString::number(one->GetImageCount()) + QStringLiteral(" images"),
                                        QString::number(frames) + QStringLiteral(" frames")};
                description += QStringList(syntaxes.begin(), syntaxes.end());
                description += QStringList(photometrics.begin(), photometrics.end());
                if (overlay)
                    description << QStringLiteral("overlay");
                if (voiLut)
                    description << QStringLiteral("VOI LUT");
                series[patient->GetPatientID()].insert(description.join(QLatin1Char(' ')).toStdString());
            }
        }
    }
    // Together with the insertion check above, every file is referenced by exactly one image
    // record.
    EXPECT_EQ(referenced.size(), facts.size());

    // The listing: a CT study of a Latin-1 name, an MR study of a Japanese name and two studies of a
    // Greek name (the names as pydicom decodes the files, checked above against our reader).
    const auto describe = [](std::initializer_list<QString> parts) {
        return QStringList(parts).join(QLatin1Char(' ')).toStdString();
    };
    // The mixed series lists its syntaxes in QString order: "1.2.840.10008.1.2" before
    // "1.2.840.10008.1.2.1" before "1.2.840.10008.1.2.2", which is implicit, explicit, then
    // big-endian.
    const std::map<QString, std::multiset<std::string>> expected = {
        {QStringLiteral("ORL0001"),
         {describe({"64 images", "64 frames", kJpegLossless, "MONOCHROME2"}),
          describe({"3 images", "3 frames", kJpeg2000Lossless, "MONOCHROME2"})}},
        {QStringLiteral("ORL0002"),
         {describe({"1 images", "20 frames", kExplicitLittle, "MONOCHROME2"}),
          describe({"12 images", "12 frames", kImplicitLittle, kExplicitLittle, kExplicitBig, "MONOCHROME2"})}},
        {QStringLiteral("ORL0003"),
         {describe({"1 images", "1 frames", kRle, "RGB"}),
          describe({"1 images", "1 frames", kExplicitLittle, "PALETTE COLOR"}),
          describe({"1 images", "1 frames", kExplicitLittle, "MONOCHROME2", "overlay"}),
          describe({"1 images", "1 frames", kExplicitLittle, "MONOCHROME2", "VOI LUT"})}},
    };
    EXPECT_EQ(series, expected);
    // ORL0003's four single-image series are spread over two studies.
    EXPECT_EQ(studies, (std::map<QString, size_t>{{"ORL0001", 1}, {"ORL0002", 1}, {"ORL0003", 2}}));
    EXPECT_EQ(names[QStringLiteral("ORL0001")].toStdString(), "M\u00fcller^J\u00fcrgen");
    // Only part of the name is checked with contains, not the whole value as for ORL0001.
    EXPECT_TRUE(names[QStringLiteral("ORL0002")].contains(QString::fromUtf8("\u5c71\u7530")));
    EXPECT_TRUE(names[QStringLiteral("ORL0003")].contains(QString::fromUtf8("\u0394\u03b9")));

    // The CT series: 256 x 256, 12 bits stored, intercept -1024, two windows, geometry filled, and
    // instance numbers 1..64 that do not follow the file names.
    std::vector<std::pair<QString, int>> ct;
    // The CT files are those in JPEG Lossless; the other series use other syntaxes.
    for (const auto& [path, file] : facts) {
        if (file.transferSyntax != kJpegLossless)
            continue;
        ct.emplace_back(path, file.instance);
        EXPECT_EQ(file.rows, 256);
        EXPECT_EQ(file.columns, 256);
        EXPECT_EQ(file.bitsStored, 12);
        // Compared as numbers, so "-1024" and "-1024.0" both pass.
        EXPECT_EQ(file.intercept.toDouble(), -1024.0) << file.intercept.toStdString();
        EXPECT_EQ(file.windows, 2);
        EXPECT_TRUE(file.geometry) << path.toStdString();
    }
    ASSERT_GE(ct.size(), 60u);
    // Pairs sort by path first, so ct ends in file-name order.
    std::sort(ct.begin(), ct.end());
    std::set<int> instances;
    for (const auto& entry : ct)
        instances.insert(entry.second);
    // Distinct instances whose smallest is 1 and largest is the file count make exactly 1..N; with
    // 64 files that is 1..64.
    EXPECT_EQ(instances.size(), ct.size());
    EXPECT_EQ(*instances.begin(), 1);
    EXPECT_EQ(*instances.rbegin(), int(ct.size()));
    // In file-name order the instance numbers must not be ascending.
    EXPECT_FALSE(std::is_sorted(ct.begin(), ct.end(), [](const auto& a, const auto& b) { return a.second < b.second; }));
}
