// Loading series: pydicom's dicomdirtests file set, single files, missing files, cancel, the
// thread pool against a one-thread load, and low-memory mode forced through the memory figure.

#include "common/DicomDirFixture.h"
#include "common/FakeProgress.h"
#include "common/Patience.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomTag.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeWeight.h"
#include "imaging/MCImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Copies of `source` under `names` in `folder`, loaded as one series of a DICOMDIR tree.
bool LoadCopiesAsSeries(MCImageSeries& series, const QString& folder, const QString& source,
                        std::initializer_list<const char*> names)
{
    CDicomDir& tree = series.GetDicomDir();
    tree.SetRootFolder(folder);
    CDicomDirPatient* patient = tree.AddPatient(std::make_unique<CDicomDirPatient>(&tree, nullptr));
    CDicomDirStudy* study = patient->AddStudy(std::make_unique<CDicomDirStudy>(patient, nullptr));
    auto owned = std::make_unique<CDicomDirSeries>(study, nullptr);
    for (const char* name : names) {
        if (!QFile::copy(source, folder + QLatin1Char('/') + QString::fromLatin1(name)))
            return false;
        owned->AddImage(QString::fromLatin1(name), 0, nullptr);
    }
    study->AddSeries(std::move(owned));
    return series.LoadFromDicomdir(0, 0, 0, nullptr);
}

const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

struct SeriesRef
{
    uint32_t patient, study, series;
};

std::vector<SeriesRef> AllSeries(const CDicomDir& dir)
{
    std::vector<SeriesRef> out;
    for (size_t p = 0; p < dir.GetPatientCount(); ++p)
        for (size_t s = 0; s < dir.GetPatient(p)->GetStudyCount(); ++s)
            for (size_t r = 0; r < dir.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
                out.push_back({uint32_t(p), uint32_t(s), uint32_t(r)});
    return out;
}

CDicomDirSeries* SeriesOf(const CDicomDir& dir, const SeriesRef& r)
{
    return dir.GetPatient(r.patient)->GetStudy(r.study)->GetSeries(r.series);
}

// The paths of the series' files in the order its records list them.
QStringList ListedFiles(const CDicomDirSeries& series)
{
    QStringList listed;
    for (size_t i = 0; i < series.GetImageCount(); ++i)
        listed << series.GetRootFolder() + series.GetImageFileName(i);
    return listed;
}

// pydicom's view of the listed files: the file order after the Instance Number exchange sort,
// the total frame count, and the top-level tags (groups above 0002, no pixel data) whose VR
// and value are the same in every file.
struct PyView
{
    QStringList order;
    int frames = 0;
    QSet<QString> shared;
};

PyView ReadWithPydicom(const QStringList& files)
{
    QByteArray out;
    const bool ok = pyfixture::Run(R"PY(
from pydicom.dataelem import RawDataElement
files = sys.argv[1:]
dss = [pydicom.dcmread(f) for f in files]
def key(ds):
    if 'InstanceNumber' not in ds:
        return None
    text = str(ds['InstanceNumber'].value).strip()
    if not text:
        return None
    i, sign = 0, 1
    if text[0] in '+-':
        sign = -1 if text[0] == '-' else 1
        i = 1
    digits = ''
    while i < len(text) and text[i].isdigit():
        digits += text[i]
        i += 1
    return sign * int(digits) if digits else 0
keys = [key(ds) for ds in dss]
order = list(range(len(files)))
if len(files) > 1 and None not in keys:
    for i in range(len(order) - 1):
        for j in range(i + 1, len(order)):
            if keys[order[i]] > keys[order[j]]:
                order[i], order[j] = order[j], order[i]
print('|'.join(files[i] for i in order))
print(sum(int(ds.get('NumberOfFrames', 1) or 1) for ds in dss))
def form(ds, tag):
    e = ds.get_item(tag)
    if isinstance(e, RawDataElement):
        return (e.VR, bytes(e.value or b''))
    return (e.VR, repr(e.value))
shared = []
for tag in dss[0].keys():
    if tag.group <= 2 or tag.group == 0x7FE0:
        continue
    first = form(dss[0], tag)
    if all(tag in ds and form(ds, tag) == first for ds in dss[1:]):
        shared.append('%04X,%04X' % (tag.group, tag.element))
print(' '.join(shared))
)PY", files, &out);
    PyView view;
    if (!ok)
        return view;
    const QList<QByteArray> lines = out.split('\n');
    if (lines.size() < 3)
        return view;
    view.order = QString::fromUtf8(lines[0]).split('|');
    view.frames = lines[1].toInt();
    for (const QByteArray& t : lines[2].split(' '))
        if (!t.isEmpty())
            view.shared.insert(QString::fromLatin1(t));
    return view;
}

QSet<QString> HeaderTags(const CDicomFile& header)
{
    QSet<QString> tags;
    for (const auto& tag : header.GetTags())
        if (tag->GetGroup() > 2 && tag->GetGroup() != 0x7FE0)
            tags.insert(QString::asprintf("%04X,%04X", tag->GetGroup(), tag->GetElement()));
    return tags;
}

class SeriesLoad : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progressWindows;
};

TEST_F(SeriesLoad, EverySeriesOfTheFileSet)
{
    MCImageSeries series;
    series.GetDicomDir().Load(dicomdirfixture::kFileSet, "DICOMDIR");
    const std::vector<SeriesRef> all = AllSeries(series.GetDicomDir());
    ASSERT_GE(all.size(), 5u);
    for (const SeriesRef& r : all) {
        CDicomDirSeries* dirSeries = SeriesOf(series.GetDicomDir(), r);
        const QStringList listed = ListedFiles(*dirSeries);
        const PyView expected = ReadWithPydicom(listed);
        ASSERT_EQ(expected.order.size(), listed.size());

        auto record = std::make_shared<FakeProgressRecord>();
        FakeProgress dialog(record);
        ASSERT_TRUE(series.LoadFromDicomdir(r.patient, r.study, r.series, &dialog));
        EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join("; ").toStdString();

        // Once loaded, the files' own elements wait packed, sharing the header copies' bytes where
        // those are the same, and read back as the file read afresh; the image types the load
        // gave the tree are the files'.
        for (uint32_t f = 0; f < series.GetFileCount(); ++f) {
            CDicomFile* file = series.GetFile(f);
            ASSERT_TRUE(file->ElementsPacked()) << f;
            const QByteArray own = file->GetPackedElements();
            const QByteArray copy = series.GetFileCopy(f)->GetPackedElements();
            EXPECT_EQ(own == copy, own.constData() == copy.constData()) << f;
            CDicomFile fresh;
            ASSERT_TRUE(fresh.Open(file->GetFilePath(), true));
            ASSERT_EQ(file->GetTagCount(), fresh.GetTagCount()) << f;
            EXPECT_FALSE(file->ElementsPacked());
            for (size_t t = 0; t < fresh.GetTagCount(); ++t)
                EXPECT_TRUE(CDicomTag::IsEqual(file->GetTag(t), fresh.GetTag(t))) << f << " " << t;
        }
        for (size_t i = 0; i < dirSeries->GetImageCount(); ++i) {
            CDicomHeader header;
            ASSERT_TRUE(header.ReadHeader(listed[qsizetype(i)]));
            EXPECT_EQ(dirSeries->GetImageType(i), header.GetImageType()) << i;
        }

        QStringList order;
        for (uint32_t f = 0; f < series.GetFileCount(); ++f)
            order << series.GetFile(f)->GetFilePath();
        EXPECT_EQ(order, expected.order);
        EXPECT_EQ(int(series.GetFrameCount()), expected.frames);
        EXPECT_TRUE(series.IsDicom());
        EXPECT_TRUE(series.IsFromDicomdir());

        // The frame table walks the files in order, frames of a file together.
        int32_t lastFile = 0;
        for (uint32_t p = 0; p < series.GetFrameCount(); ++p) {
            const MCFrameEntry& e = series.GetFrameTable()[p];
            EXPECT_EQ(e.frameStateIndex, int32_t(p));
            EXPECT_GE(e.fileIndex, lastFile);
            lastFile = e.fileIndex;
            ASSERT_NE(series.GetFrameState(p), nullptr);
            EXPECT_EQ(series.GetFileOfFrame(p), series.GetFile(size_t(e.fileIndex)));
            ASSERT_NE(series.GetFrameState(p)->GetLayer(), nullptr);
            // The frame state owns the image and the file's slot is empty.
            EXPECT_EQ(series.GetFile(size_t(e.fileIndex))->GetFrameImageCount() == 0
                          || series.GetFile(size_t(e.fileIndex))->GetFrame(uint32_t(series.GetFrameState(p)->GetFrameNumber()))
                                 != series.GetFrameState(p)->GetLayer()->PeekImage(),
                      true);
        }

        // Series headers: what every file shares, and the total frame count.
        QSet<QString> ours = HeaderTags(*series.GetSeriesHeader());
        EXPECT_EQ(HeaderTags(*series.GetSeriesHeader2()), ours);
        if (listed.size() > 1) {
            ASSERT_TRUE(ours.remove("0028,0008"));
            EXPECT_EQ(ours, expected.shared);
            const CDicomTag* frames = series.GetSeriesHeader()->FindTag(0x0028, 0x0008);
            ASSERT_NE(frames, nullptr);
            EXPECT_EQ(frames->GetIntegerFromText(), expected.frames);
            EXPECT_FALSE(series.GetSeriesHeader()->FindTag(0x0008, 0x0018));
        }

        // Progress in the dialog's inner line: files in order, the first and the last always,
        // those between at most every few tens of milliseconds, then the frames.
        QStringList steps;
        for (int i = 1; i <= listed.size(); ++i)
            steps << QString("Open File %1 from %2 Files").arg(i).arg(listed.size());
        const QStringList& shown = record->texts[FakeProgress::kInner];
        ASSERT_GE(shown.size(), 2);
        EXPECT_EQ(shown.front(), steps.front());
        EXPECT_EQ(shown[shown.size() - 2], steps.back());
        EXPECT_EQ(shown.back(), "Create Images...");
        for (qsizetype k = 1; k + 1 < shown.size(); ++k)
            EXPECT_GT(steps.indexOf(shown[k]), steps.indexOf(shown[k - 1])) << shown[k].toStdString();
        EXPECT_EQ(record->ranges[FakeProgress::kInner], listed.size());
    }
}

// The series of the file set with the most files.
SeriesRef LargestSeries(const CDicomDir& dir, size_t& files)
{
    SeriesRef big{};
    files = 0;
    for (const SeriesRef& r : AllSeries(dir))
        if (SeriesOf(dir, r)->GetImageCount() > files) {
            files = SeriesOf(dir, r)->GetImageCount();
            big = r;
        }
    return big;
}

// A first file slow to read is said all the same, however long the window was drawn without it:
// its frames are held here until the window has been pumped while it was awaited.
TEST_F(SeriesLoad, TheFirstFileIsSaidHoweverLongItTakes)
{
    MCImageSeries series;
    series.GetDicomDir().Load(dicomdirfixture::kFileSet, "DICOMDIR");
    size_t most = 0;
    const SeriesRef big = LargestSeries(series.GetDicomDir(), most);
    ASSERT_GE(most, 3u);

    std::mutex lock;
    std::condition_variable pumped;
    int pumps = 0;
    int held = 0;
    auto record = std::make_shared<FakeProgressRecord>();
    record->onPump = [&] {
        {
            const std::lock_guard<std::mutex> guard(lock);
            ++pumps;
        }
        pumped.notify_all();
    };
    // The first pump comes when the first file is late, the second from a step of the wait for it.
    const CDicomFile::FrameDecodeHook previous = CDicomFile::SetFrameDecodeHook([&](uint32_t) {
        std::unique_lock<std::mutex> guard(lock);
        ++held;
        pumped.wait_for(guard, std::chrono::milliseconds(patience::kEventMs), [&] { return pumps >= 2; });
    });
    FakeProgress dialog(record);
    const bool loaded = series.LoadFromDicomdir(big.patient, big.study, big.series, &dialog);
    CDicomFile::SetFrameDecodeHook(previous);
    ASSERT_TRUE(loaded);
    EXPECT_GE(held, int(most));
    EXPECT_GE(pumps, 2);

    const QStringList& texts = record->texts[FakeProgress::kInner];
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts.front(), QStringLiteral("Open File 1 from %1 Files").arg(most)) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("Open File %1 from %1 Files").arg(most));
    EXPECT_EQ(texts.back(), "Create Images...");
}

// The sample disc of scripts/make-sample-disc: every series loads without a message, with the
// frames pydicom counts in its files.
TEST_F(SeriesLoad, SampleDisc)
{
    // The DICOMDIR writer the script uses, built before the tests.
    const QString writer = QStringLiteral(ORLINVIEW_BINARY_DIR "/tool_MakeDicomdir");
    ASSERT_TRUE(QFileInfo(writer).isExecutable()) << writer.toStdString();
    QTemporaryDir disc;
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORLINVIEW_MAKE_DICOMDIR", writer);
    script.setProcessEnvironment(env);
    script.start("sh", {QString(ORLINVIEW_SOURCE_DIR) + "/scripts/make-sample-disc", disc.path()});
    ASSERT_TRUE(script.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    MCImageSeries series;
    series.GetDicomDir().Load(disc.path(), "DICOMDIR");
    const std::vector<SeriesRef> all = AllSeries(series.GetDicomDir());
    ASSERT_FALSE(all.empty());
    for (const SeriesRef& r : all) {
        CDicomDirSeries* dirSeries = SeriesOf(series.GetDicomDir(), r);
        const QStringList listed = ListedFiles(*dirSeries);
        const PyView expected = ReadWithPydicom(listed);
        ASSERT_TRUE(series.LoadFromDicomdir(r.patient, r.study, r.series, nullptr)) << listed.join(",").toStdString();
        EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join("; ").toStdString();
        EXPECT_EQ(int(series.GetFrameCount()), expected.frames) << listed.join(",").toStdString();
    }
}

TEST_F(SeriesLoad, MissingFilesAndCancel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dicomdirfixture::CopyFileSetImages(dir.path()));
    ASSERT_TRUE(QFile::copy(dicomdirfixture::kFileSet + "DICOMDIR", dir.path() + "/DICOMDIR"));

    MCImageSeries series;
    series.GetDicomDir().Load(dir.path(), "DICOMDIR");
    // The largest series, so that some of it can go missing.
    SeriesRef big{};
    size_t most = 0;
    for (const SeriesRef& r : AllSeries(series.GetDicomDir()))
        if (SeriesOf(series.GetDicomDir(), r)->GetImageCount() > most) {
            most = SeriesOf(series.GetDicomDir(), r)->GetImageCount();
            big = r;
        }
    ASSERT_GE(most, 4u);
    CDicomDirSeries* dirSeries = SeriesOf(series.GetDicomDir(), big);
    const QString root = dirSeries->GetRootFolder();

    // A whole load raises the window once, not per file, and its last steps show the last file
    // and the full bar however few of the steps between were drawn.
    {
        FakeProgress dialog;
        ASSERT_TRUE(series.LoadFromDicomdir(big.patient, big.study, big.series, &dialog));
        const FakeProgressRecord& record = dialog.Record();
        EXPECT_LE(record.raises, 1);
        EXPECT_EQ(record.positions.at(FakeProgress::kInner), int(most) - 1);
        ASSERT_GE(record.texts.at(FakeProgress::kInner).size(), 2);
        const QStringList& texts = record.texts.at(FakeProgress::kInner);
        EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("Open File %1 from %1 Files").arg(most));
        EXPECT_EQ(texts.back(), "Create Images...");
    }

    // Cancel after the second file: nothing stays, nothing is said.
    {
        auto record = std::make_shared<FakeProgressRecord>();
        MCImageSeries::SetFileTakenHook([record](std::size_t index) {
            if (index == 1)
                record->cancelled = true;
        });
        FakeProgress dialog(record);
        EXPECT_FALSE(series.LoadFromDicomdir(big.patient, big.study, big.series, &dialog));
        MCImageSeries::SetFileTakenHook({});
        EXPECT_EQ(series.GetFrameCount(), 0u);
        EXPECT_EQ(series.GetFileCount(), 0u);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_LT(record->texts[FakeProgress::kInner].size(), int(most));
    }

    // Three files gone: loaded with the rest, and one message with the count.
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(QFile::remove(root + dirSeries->GetImageFileName(i)));
    {
        FakeProgress hidden;
        hidden.Record().shown = false;  // the loader then shows its own window
        ASSERT_TRUE(series.LoadFromDicomdir(big.patient, big.study, big.series, &hidden));
        EXPECT_EQ(series.GetFileCount(), uint32_t(most - 3));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].stringId, 33798);
        EXPECT_EQ(messages.shown[0].text, "3 file(s) not found    ");
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
        EXPECT_TRUE(hidden.Record().events.isEmpty());
        ASSERT_FALSE(progressWindows.made.empty());
        EXPECT_EQ(progressWindows.made.back()->LastText(0), "Create Images...");
        EXPECT_TRUE(progressWindows.made.back()->destroyed);
    }

    // Every file gone: the message, false, and the series keeps what it had.
    const uint32_t before = series.GetFrameCount();
    for (size_t i = 3; i < most; ++i)
        ASSERT_TRUE(QFile::remove(root + dirSeries->GetImageFileName(i)));
    messages.shown.clear();
    EXPECT_FALSE(series.LoadFromDicomdir(big.patient, big.study, big.series, nullptr));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].stringId, 33788);
    EXPECT_EQ(messages.shown[0].text, "DICOM file(s) not found.    ");
    EXPECT_EQ(series.GetFrameCount(), before);
}

// The pool's result equals a one-thread load: same files in the same order, same pixels.
TEST_F(SeriesLoad, ThreadPoolEqualsOneThread)
{
    MCImageSeries one;
    MCImageSeries many;
    one.GetDicomDir().Load(dicomdirfixture::kFileSet, "DICOMDIR");
    many.GetDicomDir().Load(dicomdirfixture::kFileSet, "DICOMDIR");
    one.SetLoaderThreads(1);
    many.SetLoaderThreads(8);
    for (const SeriesRef& r : AllSeries(one.GetDicomDir())) {
        ASSERT_TRUE(one.LoadFromDicomdir(r.patient, r.study, r.series, nullptr));
        ASSERT_TRUE(many.LoadFromDicomdir(r.patient, r.study, r.series, nullptr));
        ASSERT_EQ(one.GetFrameCount(), many.GetFrameCount());
        for (uint32_t f = 0; f < one.GetFileCount(); ++f)
            EXPECT_EQ(one.GetFile(f)->GetFilePath(), many.GetFile(f)->GetFilePath());
        for (uint32_t p = 0; p < one.GetFrameCount(); ++p) {
            const MCImage* a = one.GetFrameState(p)->GetLayer()->PeekImage();
            const MCImage* b = many.GetFrameState(p)->GetLayer()->PeekImage();
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->GetBlock()->pixels, b->GetBlock()->pixels);
            EXPECT_EQ(one.GetFrameState(p)->GetWindowLevel(), many.GetFrameState(p)->GetWindowLevel());
        }
    }
}

// Files listed out of their Instance Number order, some with several frames: whatever the pool
// made for a file beside it (the header copy, the frame states) follows the file through the
// sort, on one thread and on eight. Pixels and order from pydicom.
TEST_F(SeriesLoad, PreparedFramesFollowTheSort)
{
    QTemporaryDir dir;
    // Instance numbers 1..7, frames 1 or 3, every frame its own values.
    ASSERT_TRUE(pyfixture::Run(R"PY(
folder = sys.argv[1]
for i in range(7):
    frames = 3 if i % 3 == 1 else 1
    ds = base(6, 5, 16, 0)
    ds.Modality = 'CT'
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
    ds.InstanceNumber = i + 1
    ds.SeriesNumber = 1
    ds.NumberOfFrames = frames
    a = (np.arange(frames * 30, dtype=np.uint16).reshape(frames, 6, 5) * 97 + 1000 * i + 300)
    ds.PixelData = a.tobytes()
    save(ds, folder + '/f%d.dcm' % i)
)PY", {dir.path()}));
    MCImageSeries one;
    MCImageSeries many;
    one.GetDicomDir().ImportFolder(dir.path(), true, QString());
    many.GetDicomDir().CopyFrom(one.GetDicomDir());
    CDicomDirSeries* dirSeries = SeriesOf(one.GetDicomDir(), {0, 0, 0});
    ASSERT_NE(dirSeries, nullptr);
    ASSERT_EQ(dirSeries->GetImageCount(), 7u);
    // Move the contents round after the import, so the listed order is no longer sorted.
    const QStringList listed = ListedFiles(*dirSeries);
    std::vector<QByteArray> bytes;
    for (const QString& path : listed) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes.push_back(f.readAll());
    }
    for (size_t i = 0; i < 7; ++i) {
        QFile f(listed[int(i)]);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes[(i * 3 + 2) % 7]), bytes[(i * 3 + 2) % 7].size());
    }
    const PyView expected = ReadWithPydicom(listed);
    ASSERT_EQ(expected.order.size(), 7);
    ASSERT_NE(expected.order, listed);
    QByteArray frames;
    ASSERT_TRUE(pyfixture::Run(R"PY(
out = b''
for f in sys.argv[1:]:
    a = pydicom.dcmread(f).pixel_array
    out += a.astype('<u2').tobytes()
sys.stdout.buffer.write(out)
)PY", expected.order, &frames));
    ASSERT_EQ(frames.size(), expected.frames * 30 * 2);

    one.SetLoaderThreads(1);
    many.SetLoaderThreads(8);
    for (MCImageSeries* series : {&one, &many}) {
        ASSERT_TRUE(series->LoadFromDicomdir(0, 0, 0, nullptr));
        ASSERT_EQ(int(series->GetFrameCount()), expected.frames);
        ASSERT_EQ(series->GetFileCount(), 7u);
        for (uint32_t f = 0; f < 7; ++f) {
            EXPECT_EQ(series->GetFile(f)->GetFilePath(), expected.order[int(f)]);
            // The header copy is this file's, without its pixel data.
            const CDicomFile* copy = series->GetFileCopy(f);
            ASSERT_NE(copy, nullptr);
            EXPECT_TRUE(CDicomTag::IsEqual(copy->FindTag(0x0008, 0x0018), series->GetFile(f)->FindTag(0x0008, 0x0018)));
            EXPECT_EQ(copy->FindTag(0x7FE0, 0x0010), nullptr);
        }
        int32_t frameInFile = 0;
        for (uint32_t p = 0; p < series->GetFrameCount(); ++p) {
            const MCFrameEntry& e = series->GetFrameTable()[p];
            MCFrameState* state = series->GetFrameState(p);
            ASSERT_NE(state, nullptr);
            frameInFile = p > 0 && series->GetFrameTable()[p - 1].fileIndex == e.fileIndex ? frameInFile + 1 : 0;
            EXPECT_EQ(state->GetFileHeader(), series->GetFile(size_t(e.fileIndex)));
            EXPECT_EQ(state->GetFileHeader(), series->GetFileOfFrame(p));
            EXPECT_EQ(state->GetFrameNumber(), frameInFile);
            const MCImage* image = state->GetLayer()->PeekImage();
            ASSERT_NE(image, nullptr);
            const auto& pixels = image->GetBlock()->pixels;
            ASSERT_EQ(pixels.size(), 60u);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pixels.data()), 60), frames.mid(qsizetype(p) * 60, 60))
                << "frame " << p;
        }
    }
}

// Low-memory mode forced through a tiny memory figure renders the same pixels as normal mode,
// decodes again after a release, and refuses image undo.
TEST_F(SeriesLoad, LowMemoryRendersTheSamePixels)
{
    MCImageSeries normal;
    normal.GetDicomDir().Load(dicomdirfixture::kFileSet, "DICOMDIR");
    MCImageSeries lazy;
    lazy.GetDicomDir().Load(dicomdirfixture::kFileSet, "DICOMDIR");
    // Directory records carry small memory estimates: a figure far below any of them.
    ScopedMemoryProvider tiny(1e-9);
    for (const SeriesRef& r : AllSeries(normal.GetDicomDir())) {
        {
            ScopedMemoryProvider plenty(1e9);
            normal.SetLowMemory(false);
            ASSERT_TRUE(normal.LoadFromDicomdir(r.patient, r.study, r.series, nullptr));
            ASSERT_FALSE(normal.IsLowMemory());
        }
        ASSERT_TRUE(lazy.LoadFromDicomdir(r.patient, r.study, r.series, nullptr));
        ASSERT_TRUE(lazy.IsLowMemory());
        ASSERT_EQ(lazy.GetFrameCount(), normal.GetFrameCount());
        for (uint32_t p = 0; p < lazy.GetFrameCount(); ++p) {
            MCFrameState* a = normal.GetFrameState(p);
            MCFrameState* b = lazy.GetFrameState(p);
            ASSERT_TRUE(b->IsNoUndo());
            ASSERT_TRUE(a->GetLayer()->GetDisplayBitmap());
            ASSERT_TRUE(b->GetLayer()->GetDisplayBitmap());
            EXPECT_EQ(a->GetLayer()->DisplayBitmap(), b->GetLayer()->DisplayBitmap()) << "frame " << p;
            EXPECT_TRUE(b->GetLayer()->IsOnDemand());
            EXPECT_FALSE(a->GetLayer()->IsOnDemand());

            // Released and decoded again with the layer's window and palette.
            b->ApplyWindowLevel(b->GetWindowLevel().centre + 7, b->GetWindowLevel().width);
            b->GetLayer()->SetPaletteIndex(3);
            EXPECT_EQ(b->GetLayer()->PeekImage(), nullptr);
            MCImage* again = b->GetLayer()->GetImage();
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->GetHeader()->windowCentre, b->GetWindowLevel().centre);
            EXPECT_EQ(again->GetPaletteIndex(), 3);
            EXPECT_EQ(b->GetLayer()->GetImage(), again);  // decoded once

            // Image undo is refused.
            EXPECT_FALSE(b->ApplyImageStep(std::make_unique<MCImage>(*again)));
            EXPECT_EQ(b->GetUndoCount(), 0);
        }
    }
}

TEST_F(SeriesLoad, SingleFiles)
{
    struct Case
    {
        const char* file;
        bool loads;
        const char* message;  // expected text, or null for none
        bool images = true;   // the frames decode
        bool named = false;   // the message begins with the file's path
    };
    const Case cases[] = {
        {"CT_small.dcm", true, nullptr},
        {"MR_small_RLE.dcm", true, nullptr},
        {"SC_rgb_rle_2frame.dcm", true, nullptr},
        // 15 frames of 32-bit dose the viewer does not decode: blank, and said.
        {"rtdose.dcm", true, "\" cannot be shown: grey pixels of 32 bits cannot be shown (8, 12 or 16 bits only)    ",
         false, true},
        {"rtplan.dcm", false, "Unknown file format    "},
        {"README.txt", false, nullptr},          // not DICOM at all
        {"no_such_file.dcm", false, nullptr},
    };
    for (const Case& k : cases) {
        messages.shown.clear();
        MCImageSeries series;
        const QString path = kTestFiles + k.file;
        EXPECT_EQ(series.LoadFile(path), k.loads) << k.file;
        if (k.message) {
            ASSERT_EQ(messages.shown.size(), 1u) << k.file;
            EXPECT_EQ(messages.shown[0].text, (k.named ? "\"" + path : QString()) + k.message);
        } else {
            EXPECT_TRUE(messages.shown.empty()) << k.file;
        }
        if (!k.loads) {
            EXPECT_EQ(series.GetFrameCount(), 0u);
            continue;
        }
        QByteArray out;
        ASSERT_TRUE(pyfixture::Run("ds = pydicom.dcmread(sys.argv[1]); print(int(ds.get('NumberOfFrames', 1) or 1))",
                                   {path}, &out));
        EXPECT_EQ(int(series.GetFrameCount()), out.trimmed().toInt()) << k.file;
        EXPECT_EQ(series.GetFileCount(), 1u);
        EXPECT_TRUE(series.IsDicom());
        EXPECT_FALSE(series.IsFromDicomdir());
        for (uint32_t p = 0; p < series.GetFrameCount(); ++p) {
            ASSERT_NE(series.GetFrameState(p), nullptr);
            if (!k.images) {
                // A frame without image has no layer.
                EXPECT_EQ(series.GetFrameState(p)->GetLayer(), nullptr);
                continue;
            }
            EXPECT_EQ(series.GetFrameState(p)->GetFrameNumber(), int32_t(p));
            EXPECT_EQ(series.GetFrameState(p)->GetUndoCount(), 1);
        }
        // One file keeps every element, its own Number of Frames included.
        EXPECT_EQ(series.GetSeriesHeader()->GetTagCount(), series.GetFileCopy(0)->GetTagCount());
    }
}

// Pixels refused by design: blank frames of the size the header gives, and one message naming the
// first such file of the series and the reason. Sizes, frame counts and encodings as pydicom reads them.
TEST_F(SeriesLoad, RefusedPixelsAreToldOncePerSeriesAndKeepTheirSize)
{
    const struct
    {
        const char* file;
        const char* reason;
        int columns, rows;
    } cases[] = {
        {"rtdose_1frame.dcm", "grey pixels of 32 bits cannot be shown (8, 12 or 16 bits only)", 10, 10},
        {"MR_small_jpeg_ls_lossless.dcm", "pixels compressed as JPEG-LS Lossless cannot be decoded", 64, 64},
        {"SC_rgb_rle_16bit.dcm", "colour pixels of 16 bits per sample cannot be shown (8 bits only)", 100, 100},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        messages.shown.clear();
        MCImageSeries single;
        ASSERT_TRUE(single.LoadFile(kTestFiles + k.file));
        ASSERT_EQ(single.GetFrameCount(), 1u);
        EXPECT_EQ(single.GetFrameState(0)->GetLayer(), nullptr);
        EXPECT_EQ(single.GetFrameState(0)->GetImageWidth(), k.columns);
        EXPECT_EQ(single.GetFrameState(0)->GetImageHeight(), k.rows);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "\"" + kTestFiles + k.file + "\" cannot be shown: " + k.reason + "    ");
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);

        // Three such files in one series: one message for the series, naming the first.
        QTemporaryDir dir;
        MCImageSeries series;
        messages.shown.clear();
        ASSERT_TRUE(LoadCopiesAsSeries(series, dir.path(), kTestFiles + k.file, {"a.dcm", "b.dcm", "c.dcm"}));
        ASSERT_EQ(series.GetFrameCount(), 3u);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "\"" + dir.filePath("a.dcm") + "\" cannot be shown: " + k.reason
                                              + "\n3 files of the series cannot be shown    ");
        for (uint32_t p = 0; p < 3; ++p)
            EXPECT_EQ(series.GetFrameState(p)->GetImageWidth(), k.columns);
    }
    // A series that shows says nothing.
    messages.shown.clear();
    MCImageSeries shown;
    ASSERT_TRUE(shown.LoadFile(kTestFiles + "CT_small.dcm"));
    EXPECT_TRUE(messages.shown.empty());
}

// Frames whose pixels are not there are told as refused ones are: a huge frame with one tiny RLE
// fragment, a huge one with an empty JPEG fragment and a small one cut short. Each opens blank at
// the size its header declares, with the path and the reason, once for a series.
TEST_F(SeriesLoad, MissingPixelsAreToldLikeRefusedOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(pyfixture::Run(R"PY(
import struct
from pydicom.uid import RLELossless, JPEGBaseline8Bit
def item(b): return struct.pack('<HHI', 0xFFFE, 0xE000, len(b)) + b
def write(name, rows, cols, syntax, fragment):
    ds = base(rows, cols, 8)
    ds.file_meta.TransferSyntaxUID = syntax
    ds.PixelData = item(b'') + item(fragment)  # an empty offset table, then the one fragment
    ds['PixelData'].VR = 'OB'
    ds['PixelData'].is_undefined_length = True
    save(ds, sys.argv[1] + '/' + name)
# One RLE segment of two bytes (a run of 128 zeros) where rows x cols bytes are due.
rle = struct.pack('<16I', 1, 64, *([0] * 14)) + bytes([0x81, 0x00])
write('rle.dcm', 32768, 32768, RLELossless, rle)
write('jpeg.dcm', 46340, 46340, JPEGBaseline8Bit, b'')
write('short.dcm', 64, 64, RLELossless, rle)
)PY", {dir.path()}));
    const struct
    {
        const char* file;
        int side;
    } cases[] = {{"rle.dcm", 32768}, {"jpeg.dcm", 46340}, {"short.dcm", 64}};
    // Decoded at once, and on demand as a small memory figure makes it.
    for (const auto& [k, memoryMB] : {std::pair{cases[0], 1e9}, {cases[1], 1e9}, {cases[2], 1e9}, {cases[0], 1e-9},
                                      {cases[1], 1e-9}, {cases[2], 1e-9}}) {
        SCOPED_TRACE(QStringLiteral("%1 in %2 MB").arg(k.file).arg(memoryMB).toStdString());
        ScopedMemoryProvider memory(memoryMB);
        const QString path = dir.filePath(QString::fromLatin1(k.file));
        // The huge ones are refused whole before their fragments are looked at: their few bytes
        // cannot pay for the frame.
        const QString reason = k.side == 64
            ? QStringLiteral("the pixel data does not give the %1 x %1 frame the header declares").arg(k.side)
            : DecodedBeyondBytesReason(uint64_t(k.side), uint64_t(k.side), 1, uint64_t(k.side) * uint64_t(k.side),
                                       uint64_t(QFileInfo(path).size()));
        messages.shown.clear();
        MCImageSeries single;
        ASSERT_TRUE(single.LoadFile(path));
        ASSERT_EQ(single.IsLowMemory(), memoryMB < 1);
        ASSERT_EQ(single.GetFrameCount(), 1u);
        const MCLayer* layer = single.GetFrameState(0)->GetLayer();
        EXPECT_TRUE(layer == nullptr || layer->PeekImage() == nullptr);
        EXPECT_EQ(single.GetFrameState(0)->GetImageWidth(), k.side);
        EXPECT_EQ(single.GetFrameState(0)->GetImageHeight(), k.side);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.toStdString(), ("\"" + path + "\" cannot be shown: " + reason + "    ").toStdString());
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);

        // Two such files in one series: one message, naming the first.
        QTemporaryDir folder;
        MCImageSeries series;
        messages.shown.clear();
        ASSERT_TRUE(LoadCopiesAsSeries(series, folder.path(), path, {"a.dcm", "b.dcm"}));
        ASSERT_EQ(series.GetFrameCount(), 2u);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.toStdString(),
                  ("\"" + folder.filePath("a.dcm") + "\" cannot be shown: " + reason + "\n2 files of the series cannot be shown    ")
                      .toStdString());
    }
}

// Files that declare 8192 x 8192 frames in empty JPEG 2000 streams of a few hundred bytes: opened
// alone, as a folder of 16 copies and as 8 records of a DICOMDIR naming one file (read once), at
// once and frame by frame, each is refused whole before a decoder is made, and the series says why
// once.
TEST_F(SeriesLoad, FilesWhoseBytesCannotPayForTheirFramesAreRefusedWhole)
{
    const QString seeds = QStringLiteral(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/FrameDecode/");
    const struct
    {
        const char* file;
        uint32_t frames;
        const char* reason;
    } cases[] = {
        {"dicom-j2k-8192-one-empty-frame.dcm", 1, "its 8192 x 8192 picture would take 320.0 MB in memory, far more than its 780 bytes can hold"},
        {"dicom-j2k-8192-16-empty-frames.dcm", 16, "its 16 frames of 8192 x 8192 would take 1280.0 MB in memory, far more than its 2500 bytes can hold"},
        {"dicom-j2k-8192-empty-frame-aspect-9.9.dcm", 1, "its 8192 x 8192 picture would take 889.6 MB in memory, far more than its 794 bytes can hold"},
    };
    for (const auto& k : cases) {
        for (const double memoryMB : {1e9, 1e-9}) {
            SCOPED_TRACE(QStringLiteral("%1 in %2 MB").arg(k.file).arg(memoryMB).toStdString());
            ScopedMemoryProvider memory(memoryMB);
            const QString path = seeds + QLatin1String(k.file);
            messages.shown.clear();
            MCImageSeries single;
            ASSERT_TRUE(single.LoadFile(path));
            ASSERT_EQ(single.GetFrameCount(), k.frames);
            for (uint32_t p = 0; p < k.frames; ++p) {
                const MCLayer* layer = single.GetFrameState(p)->GetLayer();
                EXPECT_TRUE(layer == nullptr || layer->PeekImage() == nullptr);
            }
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text.toStdString(),
                      ("\"" + path + "\" cannot be shown: " + k.reason + "    ").toStdString());

            QTemporaryDir folder;
            for (int i = 0; i < 16; ++i)
                ASSERT_TRUE(QFile::copy(path, folder.filePath(QStringLiteral("f%1.dcm").arg(i, 2, 10, QLatin1Char('0')))));
            MCImageSeries imported;
            imported.GetDicomDir().ImportFolder(folder.path(), true, QString());
            messages.shown.clear();
            ASSERT_TRUE(imported.LoadFromDicomdir(0, 0, 0, nullptr));
            ASSERT_EQ(imported.GetFrameCount(), 16 * k.frames);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text.toStdString(),
                      ("\"" + folder.filePath("f00.dcm") + "\" cannot be shown: " + k.reason
                       + "\n16 files of the series cannot be shown    ").toStdString());

            QTemporaryDir disc;
            ASSERT_TRUE(QFile::copy(path, disc.filePath(QStringLiteral("IMAGE"))));
            MCImageSeries listed;
            CDicomDir& tree = listed.GetDicomDir();
            tree.SetRootFolder(disc.path());
            CDicomDirPatient* patient = tree.AddPatient(std::make_unique<CDicomDirPatient>(&tree, nullptr));
            CDicomDirStudy* study = patient->AddStudy(std::make_unique<CDicomDirStudy>(patient, nullptr));
            auto records = std::make_unique<CDicomDirSeries>(study, nullptr);
            for (int i = 0; i < 8; ++i)
                records->AddImage(QStringLiteral("IMAGE"), uint32_t(i + 1), nullptr);
            study->AddSeries(std::move(records));
            messages.shown.clear();
            ASSERT_TRUE(listed.LoadFromDicomdir(0, 0, 0, nullptr));
            ASSERT_EQ(listed.GetFrameCount(), k.frames);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text.toStdString(),
                      ("\"" + disc.filePath("IMAGE") + "\" cannot be shown: " + k.reason + "    ").toStdString());
        }
    }
}

// Files listed in a given order with given Instance Number texts (null: no element); the loaded
// order as the indices of the listing.
std::vector<int> LoadedOrder(const std::vector<const char*>& numbers)
{
    QTemporaryDir dir;
    QStringList args{dir.path()};
    for (const char* n : numbers)
        args << (n ? QString::fromLatin1(n) : QStringLiteral("<none>"));
    const bool made = pyfixture::Run(R"PY(
folder = sys.argv[1]
for i, number in enumerate(sys.argv[2:]):
    ds = base(2, 2, 8)
    ds.PixelData = bytes([i, i, i, i])
    if number != '<none>':
        # Texts pydicom refuses as IS are stored as LO: the loader reads the value text only.
        try:
            ds.add_new((0x0020, 0x0013), 'IS', number)
        except Exception:
            ds.add_new((0x0020, 0x0013), 'LO', number)
    save(ds, '%s/f%d.dcm' % (folder, i))
)PY", args);
    if (!made)
        return {};
    MCImageSeries series;
    CDicomDir& tree = series.GetDicomDir();
    tree.SetRootFolder(dir.path());
    CDicomDirPatient* patient = tree.AddPatient(std::make_unique<CDicomDirPatient>(&tree, nullptr));
    CDicomDirStudy* study = patient->AddStudy(std::make_unique<CDicomDirStudy>(patient, nullptr));
    auto owned = std::make_unique<CDicomDirSeries>(study, nullptr);
    for (size_t i = 0; i < numbers.size(); ++i)
        owned->AddImage(QString("f%1.dcm").arg(i), 0, nullptr);
    study->AddSeries(std::move(owned));
    if (!series.LoadFromDicomdir(0, 0, 0, nullptr))
        return {};
    std::vector<int> order;
    for (uint32_t p = 0; p < series.GetFrameCount(); ++p)
        order.push_back(series.GetFrameState(p)->GetLayer()->PeekImage()->GetPixels()[0]);
    return order;
}

TEST(SeriesOrder, ExchangeSortByInstanceNumber)
{
    ScopedServices services;
    const struct
    {
        std::vector<const char*> numbers;
        std::vector<int> order;
    } cases[] = {
        {{"3", "1", "2"}, {1, 2, 0}},
        {{"2", "2", "1"}, {2, 1, 0}},       // an earlier swap reorders the equal keys
        {{"3", nullptr, "2"}, {0, 1, 2}},   // one file without the element: listing order
        {{"3", "  ", "2"}, {0, 1, 2}},      // blanks only count as missing
        {{" 10 ", "9abc", "-4"}, {2, 1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadedOrder(c.numbers), c.order);
}

// One file in low-memory mode: the frames of a multi-frame file are built from frame 0's image,
// which is released again; each frame decodes on demand to the pixels of a normal load.
TEST_F(SeriesLoad, SingleFileInLowMemoryMode)
{
    for (const char* name : {"CT_small.dcm", "SC_rgb_rle_2frame.dcm", "MR_small_RLE.dcm"}) {
        MCImageSeries normal;
        ASSERT_TRUE(normal.LoadFile(kTestFiles + name));
        ASSERT_FALSE(normal.IsLowMemory());
        ScopedMemoryProvider tiny(1e-9);
        MCImageSeries lazy;
        ASSERT_TRUE(lazy.LoadFile(kTestFiles + name));
        ASSERT_TRUE(lazy.IsLowMemory()) << name;
        ASSERT_EQ(lazy.GetFrameCount(), normal.GetFrameCount());
        for (uint32_t p = 0; p < lazy.GetFrameCount(); ++p) {
            MCLayer* layer = lazy.GetFrameState(p)->GetLayer();
            EXPECT_EQ(layer->PeekImage(), nullptr) << name;  // nothing kept after the load
            ASSERT_TRUE(layer->GetDisplayBitmap());
            ASSERT_TRUE(normal.GetFrameState(p)->GetLayer()->GetDisplayBitmap());
            EXPECT_EQ(layer->DisplayBitmap(), normal.GetFrameState(p)->GetLayer()->DisplayBitmap()) << name << " " << p;
            lazy.GetFrameState(p)->ReleaseOnDemandImage();
            EXPECT_EQ(layer->PeekImage(), nullptr);
        }
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST(SeriesOrder, InstanceNumberKeys)
{
    const struct
    {
        const char* text;
        int32_t key;
    } cases[] = {
        {"12", 12},  {"+7", 7},   {"-3", -3},  {"0012abc", 12}, {"abc", 0},
        {"-", 0},    {"4.5", 4},  {"99999999999999999999", INT32_MAX},
        {"-99999999999999999999", INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCImageSeries::InstanceNumberKey(c.text), c.key) << c.text;
}

TEST(SeriesPlainImage, DefaultHeaders)
{
    ScopedServices services;
    MCImageSeries series;
    EXPECT_FALSE(series.LoadPlainImage(nullptr));
    std::vector<uint8_t> px(12, 9);
    ASSERT_TRUE(series.LoadPlainImage(std::make_unique<MCImage>(MCImage::FromPixels(px.data(), 8, 4, 3, false, 128, 256))));
    EXPECT_EQ(series.GetFrameCount(), 1u);
    EXPECT_EQ(series.GetFileCount(), 0u);
    EXPECT_FALSE(series.IsDicom());
    for (CDicomFile* header : {series.GetSeriesHeader(), series.GetSeriesHeader2()}) {
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->GetPatientName(), "Anonymous");
        EXPECT_EQ(header->GetPatientID(), "000000");
        EXPECT_EQ(header->GetStudyDate(), QDate::currentDate().toString("yyyyMMdd"));
    }
    double a = 0, b = 0;
    EXPECT_FALSE(series.GetPixelSpacing(a, b));
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 1.0);
}

} // namespace
