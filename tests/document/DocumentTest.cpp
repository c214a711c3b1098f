// The document: opening files and DICOMDIR series (titles, paths, failures that keep the old
// content, cancel that asks the host to close, files of more frames than their entries' budget),
// level/window in modality units through each frame's own rescale, each frame's geometry from its
// own file, thumbnails made when asked, VOI LUT switches, image undo across frames and File Info.

#include "common/AllocatedBytes.h"
#include "common/CraftedFiles.h"
#include "common/DicomDirFixture.h"
#include "common/DicomDirTree.h"
#include "common/FakeDocumentView.h"
#include "common/FakeProgress.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/COrlinDICOMDoc.h"
#include "document/DocumentStrings.h"
#include "document/DisplayRendering.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "document/OverlayDrawing.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

// A folder of small CT-like files, imported as a DICOMDIR tree. Each entry: file name, patient
// name, study and series descriptions, instance number, rescale slope and intercept, value.
struct FixtureFile
{
    QString name;
    QString patient = "DOE^JOHN";
    QString study = {};
    QString series = {};
    int instance = 1;
    double slope = 1.0;
    double intercept = -1024.0;
    int value = 1000;
    bool voiLut = false;
};

bool WriteFiles(const QString& folder, const std::vector<FixtureFile>& files)
{
    QStringList args{folder};
    for (const FixtureFile& f : files)
        args << QStringList{f.name,  f.patient, f.study, f.series, QString::number(f.instance), QString::number(f.slope),
                            QString::number(f.intercept), QString::number(f.value), f.voiLut ? "1" : "0"}
                    .join('|');
    return pyfixture::Run(R"PY(
folder = sys.argv[1]
for entry in sys.argv[2:]:
    name, patient, study, series, instance, slope, intercept, value, voi = entry.split('|')
    ds = base(8, 8, 16, 0)
    ds.Modality = 'CT'
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
    ds.PatientName = patient
    if study:
        ds.StudyDescription = study
    if series:
        ds.SeriesDescription = series
    ds.InstanceNumber = int(instance)
    ds.SeriesNumber = 1
    ds.RescaleSlope = slope
    ds.RescaleIntercept = intercept
    a = (np.arange(64, dtype=np.uint16) * 20 + int(value)).reshape(8, 8)
    ds.PixelData = a.tobytes()
    if voi == '1':
        it = Dataset()
        it.LUTDescriptor = [4096, 0, 16]
        it['LUTDescriptor'].VR = 'US'
        it.LUTData = [k // 2 for k in range(4096)]
        it['LUTData'].VR = 'US'
        ds.VOILUTSequence = Sequence([it])
    save(ds, folder + '/' + name)
)PY", args);
}

class Document : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progressWindows;
    QTemporaryDir dir;

    // Imports the folder and loads its first series into doc.
    bool LoadFolder(COrlinDICOMDoc& doc, CDicomDir& tree, IProgress* wait = nullptr)
    {
        tree.ImportFolder(dir.path(), true, QString());
        return doc.LoadSeriesFromDicomdir(wait, tree, 0, 0, 0);
    }
};

TEST_F(Document, TitlesAndPaths)
{
    struct Case
    {
        std::vector<FixtureFile> files;
        QString title;
    };
    const Case cases[] = {
        {{{"a.dcm"}, {"b.dcm", "DOE^JOHN", "", "", 2}}, "DOE^JOHN"},
        {{{"a.dcm", "DOE^JOHN", "KNEE", "AX T1"}, {"b.dcm", "DOE^JOHN", "KNEE", "AX T1", 2}}, "DOE^JOHN - AX T1"},
        {{{"a.dcm", "DOE^JOHN", "KNEE", ""}, {"b.dcm", "DOE^JOHN", "KNEE", "", 2}}, "DOE^JOHN - KNEE"},
        {{{"only.dcm"}}, "only.dcm"},
        {{{"a.dcm", "DOE^JOHN", "", "T1/T2: fast"}, {"b.dcm", "DOE^JOHN", "", "T1/T2: fast", 2}},
         "DOE^JOHN - T1/T2: fast"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(WriteFiles(folder.path(), c.files));
        CDicomDir tree;
        tree.ImportFolder(folder.path(), true, QString());
        COrlinDICOMDoc doc;
        ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0));
        EXPECT_EQ(doc.GetTitle(), c.title);
        QString cleaned = c.title;
        cleaned.replace('/', ' ').replace(':', ' ');
        EXPECT_EQ(doc.GetPathName(), tree.GetRootFolder() + cleaned);
        EXPECT_FALSE(doc.IsCloseRequested());
    }
}

TEST_F(Document, FailuresKeepContentAndCancelAsksToClose)
{
    ASSERT_TRUE(WriteFiles(dir.path(), {{"a.dcm"}, {"b.dcm", "DOE^JOHN", "", "", 2}, {"c.dcm", "DOE^JOHN", "", "", 3}}));
    CDicomDir tree;
    COrlinDICOMDoc doc;
    int closing = 0;
    QObject::connect(&doc, &COrlinDICOMDoc::closeRequested, [&] { ++closing; });
    ASSERT_TRUE(LoadFolder(doc, tree));
    ASSERT_EQ(doc.GetSeries().GetFrameCount(), 3u);

    // Navigation to a series that is not there: false, the content stays, the document stays.
    EXPECT_FALSE(doc.LoadSeries(0, 0, 5));
    EXPECT_EQ(doc.GetSeries().GetFrameCount(), 3u);

    // The files vanish: Revert keeps the old content after the loader's message.
    for (const char* name : {"a.dcm", "b.dcm", "c.dcm"})
        ASSERT_TRUE(QFile::remove(dir.path() + "/" + name));
    doc.OnRevert();
    EXPECT_EQ(doc.GetSeries().GetFrameCount(), 3u);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "DICOM file(s) not found.    ");
    EXPECT_EQ(closing, 0);

    // A new document whose load is cancelled asks its host to close it, and stays usable.
    ASSERT_TRUE(WriteFiles(dir.path(), {{"a.dcm"}, {"b.dcm", "DOE^JOHN", "", "", 2}, {"c.dcm", "DOE^JOHN", "", "", 3}}));
    auto fresh = std::make_unique<COrlinDICOMDoc>();
    int freshClosing = 0;
    QObject::connect(fresh.get(), &COrlinDICOMDoc::closeRequested, [&] { ++freshClosing; });
    auto record = std::make_shared<FakeProgressRecord>();
    record->cancelAtPump = 1;
    FakeProgress wait(record);
    CDicomDir again;
    EXPECT_FALSE(LoadFolder(*fresh, again, &wait));
    EXPECT_EQ(freshClosing, 1);
    EXPECT_TRUE(fresh->IsCloseRequested());
    EXPECT_EQ(fresh->GetSeries().GetFrameCount(), 0u);
}

TEST_F(Document, OpeningFiles)
{
    // A picture file Qt reads, a JPEG 2000 file with an upper-case extension, and a DICOM file
    // named .tif, which is read as DICOM.
    QImage picture(5, 3, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(picture.save(dir.path() + "/p.png"));
    MCBitmap bitmap = MCBitmap::FromGdiplusBitmap(picture);
    ASSERT_TRUE(WriteJpeg2000File(dir.path() + "/image.JP2", bitmap, 100));
    ASSERT_TRUE(QFile::copy(kTestFiles + "CT_small.dcm", dir.path() + "/scan.tif"));
    QFile junk(dir.path() + "/junk.dat");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    junk.close();

    const struct
    {
        const char* name;
        bool opens;
        bool dicom;
        int width;
    } cases[] = {
        {"p.png", true, false, 5},
        {"image.JP2", true, false, 5},
        {"scan.tif", true, true, 128},
        {"junk.dat", false, false, 0},
        {"missing.png", false, false, 0},
    };
    for (const auto& c : cases) {
        COrlinDICOMDoc doc;
        const QString path = dir.path() + "/" + c.name;
        ASSERT_EQ(doc.OnOpenDocument(path), c.opens) << c.name;
        if (!c.opens) {
            EXPECT_TRUE(doc.GetPathName().isEmpty());
            continue;
        }
        EXPECT_EQ(doc.GetPathName(), path);
        EXPECT_EQ(doc.GetTitle(), QString(c.name));
        EXPECT_EQ(doc.GetSeries().IsDicom(), c.dicom) << c.name;
        ASSERT_NE(doc.GetCurrentFrameState(), nullptr);
        EXPECT_EQ(doc.GetCurrentFrameState()->GetImageWidth(), c.width);
        EXPECT_EQ(doc.GetThumbnailCount(), 1u);
        EXPECT_TRUE(doc.OnSaveDocument(path));
    }
    EXPECT_TRUE(messages.shown.empty());
}

// 25 KB of 25,000 1 x 1 frames, and 100 KB of 100,000: the file's weighing counts the frame state
// and list entries the document keeps for each frame, so the files are refused before one is made,
// through the open of a file and through the series load, with the messages an unreadable file in
// its place gives; the open of the file says why in its own words.
TEST_F(Document, ThousandsOfTinyFramesAreRefusedBeforeTheirFrameStates)
{
    const QString path = dir.filePath(QStringLiteral("tiny.dcm"));
    const auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    struct Outcome
    {
        bool opened = true;
        bool loaded = true;
        std::vector<int> messages;
        QStringList texts;
        QString refusal;
    };
    // The tree is read from the tiny file and kept when the unreadable file takes its place.
    const auto openBoth = [&](const CDicomDir& tree, uint64_t frames) {
        // Less than a quarter of what the frames' entries would take is asked of the heap.
        const uint64_t quarterOfEntries = frames * CDicomFile::kListEntryBytes / 4;
        Outcome outcome;
        COrlinDICOMDoc file;
        const auto bytes = alloc::BytesAllocatedDuring([&] { outcome.opened = file.OnOpenDocument(path); });
        outcome.refusal = file.PictureRefusal();
        EXPECT_EQ(file.GetThumbnailCount(), 0u);
        EXPECT_EQ(file.GetSeries().GetFrameCount(), 0u);
        if (bytes) {
            EXPECT_LT(*bytes, quarterOfEntries);
        }
        COrlinDICOMDoc series;
        const auto loadBytes = alloc::BytesAllocatedDuring(
            [&] { outcome.loaded = series.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0); });
        EXPECT_EQ(series.GetThumbnailCount(), 0u);
        EXPECT_EQ(series.GetSeries().GetFrameCount(), 0u);
        if (loadBytes) {
            EXPECT_LT(*loadBytes, quarterOfEntries);
        }
        outcome.messages = messages.Ids();
        outcome.texts = messages.Texts();
        messages.shown.clear();
        return outcome;
    };
    const struct
    {
        const char* name;
        QByteArray bytes;
        uint64_t frames;
    } cases[] = {
        {"25,000 8-bit frames", crafted::TinyFramesFile(25000), 25000},
        {"100,000 8-bit frames", crafted::TinyFramesFile(100000), 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(c.bytes));
        CDicomDir tree;
        tree.ImportFolder(dir.path(), true, QString());
        ASSERT_EQ(tree.GetPatientCount(), 1u);
        const Outcome tiny = openBoth(tree, c.frames);
        EXPECT_FALSE(tiny.opened);
        EXPECT_FALSE(tiny.loaded);
        ASSERT_TRUE(write("not a DICOM file at all"));
        const Outcome unreadable = openBoth(tree, c.frames);
        EXPECT_FALSE(unreadable.opened);
        EXPECT_FALSE(unreadable.loaded);
        EXPECT_FALSE(unreadable.messages.empty());
        // The series load says each file by name and reason.
        EXPECT_EQ(unreadable.messages, std::vector<int>{0});
        EXPECT_EQ(unreadable.texts.join(QLatin1Char('|')).toStdString(),
                  ("\"" + path + "\" did not open: it is no DICOM file that could be read    ").toStdString());
        EXPECT_EQ(tiny.messages, std::vector<int>{0});
        EXPECT_EQ(tiny.texts.join(QLatin1Char('|')).toStdString(),
                  ("\"" + path + "\" did not open: " + tiny.refusal + "    ").toStdString());
        EXPECT_TRUE(tiny.refusal.startsWith(QStringLiteral("its %1 frames would take ").arg(c.frames)))
            << tiny.refusal.toStdString();
        EXPECT_FALSE(unreadable.refusal.startsWith(QLatin1String("its ")));
    }
}

// A many-frame file opens with a list place per frame and no thumbnail made; each thumbnail is
// made when asked for, of its own frame, and kept while it is among the kThumbnailsKept asked
// last: asked again it is the same picture, and one dropped is made again the same. Through the
// open of a file, and the places through the series load: 1,100 frames of 8 x 8, frame k showing
// the bits of k as white pixels on black.
TEST_F(Document, ManyFramesMakeTheirThumbnailsWhenAsked)
{
    constexpr uint32_t kFrames = 1100;
    constexpr int kBits = 11;  // 1100 < 2^11
    static_assert(kFrames > COrlinDICOMDoc::kThumbnailsKept);
    crafted::Stream s = crafted::ImageModule(8, 8, 8, 8, kFrames);
    QByteArray pixels(qsizetype(kFrames) * 64, '\0');
    for (uint32_t k = 0; k < kFrames; ++k) {
        char* frame = pixels.data() + qsizetype(k) * 64;
        for (int b = 0; b < kBits; ++b)
            frame[b] = (k >> b) & 1 ? char(255) : char(0);
        frame[63] = char(255);  // every frame spans black to white: one window for all
    }
    s.Header(0x7FE0, 0x0010, "OB", uint32_t(pixels.size())).Raw(pixels);
    const QString path = dir.filePath(QStringLiteral("frames.dcm"));
    {
        QFile f(path);
        const QByteArray bytes = crafted::Part10(crafted::kExplicitLE, s.bytes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Pixel (x, y) of the frame is the 12 x 12 block of the 96 x 96 thumbnail at (12x, 12y).
    const auto shown = [&](const QImage& t) {
        EXPECT_EQ(t.size(), QSize(96, 96));
        uint32_t bits = 0;
        for (int b = 0; b < kBits && t.size() == QSize(96, 96); ++b)
            bits |= (qGray(t.pixel(12 * (b % 8) + 6, 12 * (b / 8) + 6)) > 128 ? 1u : 0u) << b;
        return bits;
    };
    const auto check = [&](COrlinDICOMDoc& doc) {
        ASSERT_EQ(doc.GetSeries().GetFrameCount(), kFrames);
        ASSERT_EQ(doc.GetThumbnailCount(), size_t(kFrames));
        EXPECT_EQ(doc.GetKeptThumbnailCount(), 0u);
        for (uint32_t k = 0; k < kFrames; ++k) {
            ASSERT_EQ(shown(doc.GetThumbnail(k)), k) << "thumbnail " << k;
            ASSERT_LE(doc.GetKeptThumbnailCount(), COrlinDICOMDoc::kThumbnailsKept);
            if (k < COrlinDICOMDoc::kThumbnailsKept) {
                ASSERT_EQ(doc.GetKeptThumbnailCount(), k + 1);
            }
        }
        const size_t kept = doc.GetKeptThumbnailCount();
        EXPECT_GE(kept, COrlinDICOMDoc::kThumbnailsKept / 2);
        // The last one asked is kept: the same picture, nothing made.
        const QImage last = doc.GetThumbnail(kFrames - 1);
        EXPECT_EQ(doc.GetThumbnail(kFrames - 1).cacheKey(), last.cacheKey());
        EXPECT_EQ(doc.GetKeptThumbnailCount(), kept);
        // The first was dropped: made again, of its own frame.
        EXPECT_EQ(shown(doc.GetThumbnail(0)), 0u);
        EXPECT_EQ(doc.GetKeptThumbnailCount(), kept + 1);
        EXPECT_EQ(doc.GetThumbnail(kFrames), QImage());
    };
    COrlinDICOMDoc file;
    ASSERT_TRUE(file.OnOpenDocument(path));
    check(file);
    CDicomDir tree;
    tree.ImportFolder(dir.path(), true, QString());
    COrlinDICOMDoc series;
    ASSERT_TRUE(series.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0));
    ASSERT_EQ(series.GetThumbnailCount(), size_t(kFrames));
    EXPECT_EQ(series.GetKeptThumbnailCount(), 0u);
    for (uint32_t k : {0u, 777u, kFrames - 1})
        EXPECT_EQ(shown(series.GetThumbnail(k)), k);
    EXPECT_EQ(series.GetKeptThumbnailCount(), 3u);
    EXPECT_TRUE(messages.shown.empty());
}

// The thumbnails kept are those asked for last, a thumbnail asked again counting as asked then:
// with 1,025 frames, thumbnails 0 to 1023 asked, then 0 again, then 1024 (one more than are kept),
// half are dropped, and 0 is among those kept (the same picture, nothing made) while 1 was dropped.
TEST_F(Document, TheThumbnailsAskedLastAreKept)
{
    constexpr uint32_t kFrames = COrlinDICOMDoc::kThumbnailsKept + 1;
    crafted::Stream s = crafted::ImageModule(2, 2, 8, 8, kFrames);
    QByteArray pixels(qsizetype(kFrames) * 4, '\0');
    for (uint32_t k = 0; k < kFrames; ++k)
        pixels[qsizetype(k) * 4 + 3] = char(255);
    s.Header(0x7FE0, 0x0010, "OB", uint32_t(pixels.size())).Raw(pixels);
    const QString path = dir.filePath(QStringLiteral("frames.dcm"));
    {
        QFile f(path);
        const QByteArray bytes = crafted::Part10(crafted::kExplicitLE, s.bytes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    ASSERT_EQ(doc.GetThumbnailCount(), size_t(kFrames));
    std::vector<qint64> made;
    for (uint32_t k = 0; k + 1 < kFrames; ++k) {
        made.push_back(doc.GetThumbnail(k).cacheKey());
        ASSERT_NE(made.back(), QImage().cacheKey()) << k;
    }
    ASSERT_EQ(doc.GetKeptThumbnailCount(), COrlinDICOMDoc::kThumbnailsKept);
    EXPECT_EQ(doc.GetThumbnail(0).cacheKey(), made[0]);
    EXPECT_FALSE(doc.GetThumbnail(kFrames - 1).isNull());
    const size_t kept = doc.GetKeptThumbnailCount();
    ASSERT_LT(kept, COrlinDICOMDoc::kThumbnailsKept);
    EXPECT_EQ(doc.GetThumbnail(0).cacheKey(), made[0]);
    EXPECT_EQ(doc.GetKeptThumbnailCount(), kept);
    EXPECT_NE(doc.GetThumbnail(1).cacheKey(), made[1]);
    EXPECT_EQ(doc.GetKeptThumbnailCount(), kept + 1);
}

// CT_small: slope 1, intercept -1024.
TEST_F(Document, LevelWindowRoundTrip)
{
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(kTestFiles + "CT_small.dcm"));
    doc.SetWindowLevel(40, 400, false);
    const MCWindowLevelState& wl = doc.GetCurrentFrameState()->GetWindowLevel();
    EXPECT_EQ(wl.centre, 1064);
    EXPECT_EQ(wl.width, 400);
    EXPECT_EQ(doc.GetWindowCenter(), 40);
    EXPECT_EQ(doc.GetWindowWidth(), 400);
    // The limits read back in modality units too: the pixel range less 1024.
    CDicomFile file;
    ASSERT_TRUE(file.Open(kTestFiles + "CT_small.dcm", true));
    // Modality value = slope * v + intercept, whole here (slope 1, intercept -1024).
    auto modality = [](int32_t v) { return v - 1024; };
    EXPECT_EQ(doc.GetMinWindowCenter(), modality(file.GetFrame(0)->GetHeader()->minValue));
    EXPECT_EQ(doc.GetMaxWindowCenter(), modality(file.GetFrame(0)->GetHeader()->maxValue));
    EXPECT_EQ(doc.GetFrameMinValue(0), doc.GetMinWindowCenter());

    // Apply Default is enabled while the frame shows other values than its initial ones.
    MCCommandState state;
    doc.OnUpdateApplyDefaultWindowLevel(state);
    EXPECT_TRUE(state.enabled);
    doc.OnApplyDefaultWindowLevel();
    doc.OnUpdateApplyDefaultWindowLevel(state);
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(doc.GetWindowCenter(), doc.GetInitialWindowCenter());

    // A centre outside the limits with a valid width changes only the width, and is undoable.
    doc.SetWindowLevel(99999, 300, false);
    EXPECT_EQ(doc.GetWindowWidth(), 300);
    EXPECT_EQ(doc.GetWindowCenter(), doc.GetInitialWindowCenter());
    EXPECT_TRUE(doc.CanUndoWindowLevel());
    doc.OnWindowLevelUndo();
    EXPECT_EQ(doc.GetWindowWidth(), doc.GetInitialWindowWidth());
    EXPECT_TRUE(doc.CanRedoWindowLevel());
}

// A window set in modality units comes back as set (within half a stored step when the slope is
// above 1) on both sides of zero, and setting what came back changes nothing: presets and clicks
// never make a window creep. Stored units are the nearest whole value to (c - intercept) / slope.
TEST_F(Document, LevelWindowRoundTripsOnBothSidesOfZero)
{
    struct Case
    {
        int pixelRepresentation;
        double slope;
        double intercept;
        int centre;
        int width;
    };
    const Case cases[] = {
        {0, 1.0, -1024.0, -500, 1500}, {0, 1.0, -1024.0, 40, 401},   {0, 1.0, -1024.0, -1023, 2},
        {1, 1.0, -0.5, -7, 10},        {0, 1.0, 0.5, 3, 11},         {1, 1.0, 1024.0, -1500, 999},
        {1, 0.5, 10.0, -301, 75},      {0, 0.25, -100.0, -77, 33},   {1, -1.0, 0.0, -45, 200},
        {1, 2.0, -7.0, -250, 101},     {0, 2.5, -1024.0, -600, 350}, {1, 4.0, 0.0, -1001, 55},
        {1, 2.0, 0.0, -100, 1},
    };
    // Stored values -3000..3000 (signed) or 0..4000 (unsigned): every centre lies inside.
    QStringList args{dir.path()};
    for (const Case& c : cases)
        args << QStringLiteral("%1|%2|%3").arg(c.pixelRepresentation).arg(c.slope).arg(c.intercept);
    ASSERT_TRUE(pyfixture::Run(R"PY(
for i, entry in enumerate(sys.argv[2:]):
    signed, slope, intercept = entry.split('|')
    ds = base(8, 8, 16, int(signed))
    ds.Modality = 'CT'
    ds.RescaleSlope = slope
    ds.RescaleIntercept = intercept
    low, high = (-3000, 3000) if signed == '1' else (0, 4000)
    a = np.linspace(low, high, 64).round().astype(np.int16 if signed == '1' else np.uint16)
    ds.PixelData = a.reshape(8, 8).tobytes()
    save(ds, '%s/%d.dcm' % (sys.argv[1], i))
)PY", args));
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("signed %1, slope %2, intercept %3, window %4/%5")
                         .arg(c.pixelRepresentation).arg(c.slope).arg(c.intercept).arg(c.centre).arg(c.width)
                         .toStdString());
        COrlinDICOMDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(dir.filePath(QStringLiteral("%1.dcm").arg(index++))));
        const MCFrameState* frame = doc.GetCurrentFrameState();
        ASSERT_NE(frame, nullptr);
        doc.SetWindowLevel(c.centre, c.width, false);
        const MCWindowLevelState stored = frame->GetWindowLevel();
        EXPECT_LE(std::abs(stored.centre - (c.centre - c.intercept) / c.slope), 0.5);
        EXPECT_LE(std::abs(stored.width - c.width / std::abs(c.slope)), 0.5);

        const int centre = doc.GetWindowCenter();
        const int width = doc.GetWindowWidth();
        const double halfStep = std::abs(c.slope) > 1.0 ? std::abs(c.slope) / 2 : 0.0;
        EXPECT_LE(std::abs(centre - c.centre), halfStep);
        EXPECT_LE(std::abs(width - c.width), halfStep);
        // The frame's label reads the same.
        EXPECT_EQ(doc.GetFrameWindowCenter(0), centre);
        EXPECT_EQ(doc.GetFrameWindowWidth(0), width);

        doc.SetWindowLevel(centre, width, false);
        EXPECT_EQ(frame->GetWindowLevel(), stored);
        EXPECT_EQ(doc.GetWindowCenter(), centre);
        EXPECT_EQ(doc.GetWindowWidth(), width);
    }
}

// Pixel Spacing lists the row spacing (vertical) first; a plain image answers its calibration.
TEST_F(Document, CalibratedSpacing)
{
    const QString path = dir.path() + "/spaced.dcm";
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(4, 6, 8)
ds.PixelData = bytes(24)
ds.PixelSpacing = [0.5, 0.25]
ds.SliceThickness = 3
save(ds, sys.argv[1])
)PY", {path}));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    double horizontal = 0, vertical = 0, thickness = 0;
    EXPECT_TRUE(doc.GetCalibratedSpacing(horizontal, vertical));
    EXPECT_EQ(horizontal, 0.25);
    EXPECT_EQ(vertical, 0.5);
    EXPECT_TRUE(doc.GetSliceThickness(thickness));
    EXPECT_EQ(thickness, 3.0);

    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(dir.path() + "/plain.png"));
    COrlinDICOMDoc plain;
    ASSERT_TRUE(plain.OnOpenDocument(dir.path() + "/plain.png"));
    EXPECT_FALSE(plain.GetCalibratedSpacing(horizontal, vertical));
    EXPECT_EQ(horizontal, 1.0);
    EXPECT_EQ(vertical, 1.0);
    plain.SetCalibration(0.3, 0.4, 2.0);
    EXPECT_FALSE(plain.GetCalibratedSpacing(horizontal, vertical));
    EXPECT_EQ(horizontal, 0.3);
    EXPECT_EQ(vertical, 0.4);
    EXPECT_FALSE(plain.GetSliceThickness(thickness));
    EXPECT_EQ(thickness, 2.0);
}

// Series of two enhanced multi-frame files whose frames each give their own pixel spacing, slice
// thickness and orientation (the shared groups hold other values): every frame is read for its
// index within its own file, the frames of the second file included. In the first series the
// files' frames differ, and each frame is measured with its own file's geometry and opens with its
// own window (frame 0 of a file holds the values 0..1890, frame 1 1920..3810). The slice
// thickness is read from the series header, which keeps the elements all files hold alike: in the
// second series the files' per-frame groups are the same, and each frame has the thickness of its
// index in its file.
TEST_F(Document, GeometryOfEachFrameComesFromItsOwnFile)
{
    ASSERT_TRUE(pyfixture::Run(R"PY(
import os
def macro(**values):
    item = Dataset()
    for key, value in values.items():
        setattr(item, key, value)
    return Sequence([item])
axial = [1, 0, 0, 0, 1, 0]
series = {
    'differ': {'a': [('0.5\\0.4', [1, 0, 0, 0, 1, 0], (1000, 1500)), ('0.6\\0.3', [1, 0, 0, 0, 0, -1], (2500, 1600))],
               'b': [('0.8\\0.7', [0, 1, 0, 0, 0, -1], (1100, 1700)), ('0.9\\0.2', [-1, 0, 0, 0, -1, 0], (2600, 1800))]},
    'alike': {'a': [('0.5\\0.4', axial, None), ('0.6\\0.3', axial, None)],
              'b': [('0.5\\0.4', axial, None), ('0.6\\0.3', axial, None)]},
}
for folder, files in series.items():
    os.makedirs('%s/%s' % (sys.argv[1], folder))
    for instance, name in enumerate(sorted(files), 1):
        ds = base(8, 8, 16, 0)
        ds.Modality = 'MR'
        ds.InstanceNumber = instance
        ds.SeriesNumber = 1
        ds.NumberOfFrames = 2
        shared = Dataset()
        shared.PixelMeasuresSequence = macro(PixelSpacing='1\\1', SliceThickness='9')
        shared.PlaneOrientationSequence = macro(ImageOrientationPatient=axial)
        ds.SharedFunctionalGroupsSequence = Sequence([shared])
        frames = []
        for k, (spacing, cosines, window) in enumerate(files[name]):
            item = Dataset()
            item.PixelMeasuresSequence = macro(PixelSpacing=spacing, SliceThickness=str(2 + 2 * k))
            item.PlaneOrientationSequence = macro(ImageOrientationPatient=cosines)
            if window:
                item.FrameVOILUTSequence = macro(WindowCenter=window[0], WindowWidth=window[1])
            frames.append(item)
        ds.PerFrameFunctionalGroupsSequence = Sequence(frames)
        ds.PixelData = (np.arange(128, dtype=np.uint16) * 30).tobytes()
        save(ds, '%s/%s/%s.dcm' % (sys.argv[1], folder, name))
)PY", {dir.path()}));

    struct Case
    {
        const char* file;
        double horizontal, vertical, thickness;
        const char* labels; // left, right, top, bottom
        std::int32_t centre, width;
    };
    const std::pair<const char*, std::vector<Case>> series[] = {
        {"differ",
         {{"a.dcm", 0.4, 0.5, 9, "RLAP", 1000, 1500},
          {"a.dcm", 0.3, 0.6, 9, "RLHF", 2500, 1600},
          {"b.dcm", 0.7, 0.8, 9, "APHF", 1100, 1700},
          {"b.dcm", 0.2, 0.9, 9, "LRPA", 2600, 1800}}},
        {"alike",
         // No window in the files: the middle and size of each frame's range.
         {{"a.dcm", 0.4, 0.5, 2, "RLAP", 945, 1891},
          {"a.dcm", 0.3, 0.6, 4, "RLAP", 2865, 1891},
          {"b.dcm", 0.4, 0.5, 2, "RLAP", 945, 1891},
          {"b.dcm", 0.3, 0.6, 4, "RLAP", 2865, 1891}}},
    };
    for (const auto& [folder, cases] : series) {
        SCOPED_TRACE(folder);
        CDicomDir tree;
        tree.ImportFolder(dir.filePath(QLatin1String(folder)), true, QString());
        COrlinDICOMDoc doc;
        ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0));
        MCImageSeries& frames = doc.GetSeries();
        ASSERT_EQ(frames.GetFrameCount(), cases.size());
        for (std::uint32_t position = 0; position < cases.size(); ++position) {
            const Case& c = cases[position];
            SCOPED_TRACE(position);
            doc.GoToFrame(position);
            ASSERT_EQ(frames.GetCurrentFrame(), position);
            const CDicomFile* file = frames.GetFileOfFrame(position);
            ASSERT_NE(file, nullptr);
            EXPECT_TRUE(file->GetFilePath().endsWith(QLatin1String(c.file))) << file->GetFilePath().toStdString();
            double horizontal = 0, vertical = 0, thickness = 0;
            EXPECT_TRUE(doc.GetDisplayedPixelSpacing(position, horizontal, vertical));
            EXPECT_DOUBLE_EQ(horizontal, c.horizontal);
            EXPECT_DOUBLE_EQ(vertical, c.vertical);
            EXPECT_TRUE(doc.GetSliceThickness(thickness));
            EXPECT_DOUBLE_EQ(thickness, c.thickness);
            QString left, right, top, bottom;
            EXPECT_TRUE(file->GetOrientationLabels(left, right, top, bottom, frames.GetFrameInFile(position)));
            EXPECT_EQ((left + right + top + bottom).toStdString(), c.labels);
            EXPECT_EQ(doc.GetFrameWindowCenter(position), c.centre);
            EXPECT_EQ(doc.GetFrameWindowWidth(position), c.width);
        }
        if (folder != std::string_view("differ"))
            continue;

        // A distance measured on the last frame (the second file's second frame): 4 columns, 3 rows.
        doc.GoToFrame(3);
        MCOverlayObject distance(MCOverlayObject::TypeDistance);
        distance.points = {QPoint(1, 1), QPoint(5, 4)};
        doc.AddDistanceMeasurement(distance);
        const MCOverlayObject* measured = nullptr;
        for (const MCOverlayObject& o : doc.GetCurrentFrameState()->GetOverlayList().GetObjects())
            if (o.type == MCOverlayObject::TypeDistance)
                measured = &o;
        ASSERT_NE(measured, nullptr);
        EXPECT_EQ(FormatDistanceLabel(*measured, doc.MakeOverlayDrawOptions()).first.toStdString(),
                  QString::asprintf(" %.2fmm ", std::hypot(4 * 0.2, 3 * 0.9)).toStdString());
    }
}

// Two files with different rescales: one modality window reaches each frame through its own
// file's slope and intercept; Ctrl keeps it to the current frame; undo with apply-to-all steps
// back every frame that can.
TEST_F(Document, LevelWindowPerFileRescale)
{
    ASSERT_TRUE(WriteFiles(dir.path(), {{"a.dcm", "DOE^JOHN", "", "", 1, 1.0, -1024.0},
                                        {"b.dcm", "DOE^JOHN", "", "", 2, 2.0, -2000.0}}));
    CDicomDir tree;
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadFolder(doc, tree));
    ASSERT_EQ(doc.GetSeries().GetFrameCount(), 2u);
    ASSERT_TRUE(doc.GetApplyWindowToAll());  // the option's default

    // Both files hold stored values 1000..2260 (the centre limits).
    doc.SetWindowLevel(500, 400, false);
    // Stored = (c - intercept) / slope, width = w / |slope|, each to the nearest whole value.
    EXPECT_EQ(doc.GetSeries().GetFrameState(0)->GetWindowLevel().centre, 1524);
    EXPECT_EQ(doc.GetSeries().GetFrameState(0)->GetWindowLevel().width, 400);
    EXPECT_EQ(doc.GetSeries().GetFrameState(1)->GetWindowLevel().centre, 1250);
    EXPECT_EQ(doc.GetSeries().GetFrameState(1)->GetWindowLevel().width, 200);
    for (uint32_t p : {0u, 1u}) {
        EXPECT_EQ(doc.GetFrameWindowCenter(p), 500);
        EXPECT_EQ(doc.GetFrameWindowWidth(p), 400);
    }

    // Ctrl: the current frame only.
    doc.SetWindowLevel(600, 400, true);
    EXPECT_EQ(doc.GetFrameWindowCenter(0), 600);
    EXPECT_EQ(doc.GetFrameWindowCenter(1), 500);

    // Undo with apply-to-all: frame 0 has three entries, frame 1 two; both step back.
    doc.OnWindowLevelUndo();
    EXPECT_EQ(doc.GetFrameWindowCenter(0), 500);
    EXPECT_EQ(doc.GetSeries().GetFrameState(1)->GetWindowLevel().centre,
              doc.GetSeries().GetFrameState(1)->GetWindowLevel().initialCentre);
    doc.OnWindowLevelRedo();
    EXPECT_EQ(doc.GetFrameWindowCenter(0), 600);
    EXPECT_EQ(doc.GetFrameWindowCenter(1), 500);

    // Turning apply-to-all off clears every history.
    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdApplyWindowToAll));
    EXPECT_FALSE(doc.GetApplyWindowToAll());
    EXPECT_FALSE(services.options.applyWindowToAll);
    EXPECT_FALSE(doc.CanUndoWindowLevel());
    EXPECT_FALSE(doc.CanRedoWindowLevel());
}

// A series load makes no thumbnail; each place's thumbnail, asked for afterwards, shows its own
// frame in the sorted series, on one loader thread and on eight, with files listed out of their
// order and files of two frames. A thumbnail once made stays as it was until the list is built
// again, which shows a window changed since.
TEST_F(Document, ThumbnailsOfALoadedSeriesShowTheirOwnFrames)
{
    // Frame k of file i: a bright block whose place tells the frame apart.
    ASSERT_TRUE(pyfixture::Run(R"PY(
folder = sys.argv[1]
for i in range(7):
    frames = 2 if i % 3 == 0 else 1
    ds = base(24, 32, 16, 0)
    ds.Modality = 'CT'
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
    ds.PatientName = 'DOE^JOHN'
    ds.InstanceNumber = i + 1
    ds.SeriesNumber = 1
    ds.NumberOfFrames = frames
    ds.WindowCenter = 2000
    ds.WindowWidth = 4000
    a = np.full((frames, 24, 32), 100, dtype=np.uint16)
    for k in range(frames):
        a[k, 2 + 3 * k:8 + 3 * k, 4 * i:4 * i + 5] = 3900
    ds.PixelData = a.tobytes()
    save(ds, folder + '/f%d.dcm' % i)
)PY", {dir.path()}));
    CDicomDir tree;
    tree.ImportFolder(dir.path(), true, QString());
    // Contents moved round after the import: the load sorts them back by Instance Number.
    const CDicomDirSeries* listed = tree.GetPatient(0)->GetStudy(0)->GetSeries(0);
    ASSERT_EQ(listed->GetImageCount(), 7u);
    std::vector<QByteArray> bytes;
    for (size_t i = 0; i < 7; ++i) {
        QFile f(listed->GetRootFolder() + listed->GetImageFileName(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes.push_back(f.readAll());
    }
    for (size_t i = 0; i < 7; ++i) {
        QFile f(listed->GetRootFolder() + listed->GetImageFileName(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes[(i + 4) % 7]), bytes[(i + 4) % 7].size());
    }
    // Frame k of the file of instance i + 1, in sorted order.
    const std::vector<std::pair<int, int>> order{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0},
                                                 {3, 1}, {4, 0}, {5, 0}, {6, 0}, {6, 1}};
    // The 32 x 24 frames fill 96 x 72 of the thumbnail, 12 rows down: source pixel (x, y) is the
    // 3 x 3 block at (3x, 12 + 3y). Pixel (4i + 2, 3 + 6k) lies in the bright block of frame k
    // of file i and in no other.
    const auto bright = [](const QImage& t, int i, int k) {
        return qGray(t.pixel(3 * (4 * i + 2) + 1, 12 + 3 * (3 + 6 * k) + 1)) > 128;
    };
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        COrlinDICOMDoc doc;
        doc.SetLoaderThreads(threads);
        ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0));
        ASSERT_EQ(doc.GetThumbnailCount(), 10u);
        EXPECT_EQ(doc.GetKeptThumbnailCount(), 0u);
        std::vector<QImage> made;
        for (size_t p = 0; p < order.size(); ++p) {
            made.push_back(doc.GetThumbnail(p));
            ASSERT_EQ(made.back().size(), QSize(96, 96));
            for (const auto& [i, k] : order)
                EXPECT_EQ(bright(made.back(), i, k), std::pair(i, k) == order[p])
                    << "place " << p << ", block of file " << i << " frame " << k;
        }
        // A window change shows in the next list, not in a thumbnail made before it.
        MCFrameState* first = doc.GetSeries().GetFrameState(0);
        first->ApplyWindowLevel(first->GetWindowLevel().centre + 300, std::max(2, first->GetWindowLevel().width / 4));
        EXPECT_EQ(doc.GetThumbnail(0), made[0]);
        doc.BuildThumbnailList();
        EXPECT_EQ(doc.GetKeptThumbnailCount(), 0u);
        EXPECT_NE(doc.GetThumbnail(0), made[0]);
        EXPECT_EQ(doc.GetThumbnail(1), made[1]);
    }
}

TEST_F(Document, VoiLutSwitchAndThumbnails)
{
    ASSERT_TRUE(WriteFiles(dir.path(), {{"a.dcm", "DOE^JOHN", "", "", 1, 1, 0, 1000, true},
                                        {"b.dcm", "DOE^JOHN", "", "", 2, 1, 0, 1000, false}}));
    CDicomDir tree;
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadFolder(doc, tree));
    ASSERT_EQ(doc.GetThumbnailCount(), 2u);
    EXPECT_EQ(doc.GetThumbnail(0).size(), QSize(96, 96));
    EXPECT_EQ(doc.GetThumbnail(0), doc.GetThumbnail(1));  // same pixels, same window

    // One frame lacks a VOI LUT: nothing is switched, the index still reaches every layer.
    ASSERT_TRUE(doc.GetSeries().GetFrameState(0)->GetLayer()->GetDisplayBitmap());
    doc.SetVoiLutMode(true, 3);
    EXPECT_FALSE(doc.GetSeries().GetUseVoiLut());
    for (uint32_t p : {0u, 1u}) {
        EXPECT_FALSE(doc.GetSeries().GetFrameState(p)->GetLayer()->GetUseVoiLut());
        EXPECT_EQ(doc.GetSeries().GetFrameState(p)->GetLayer()->GetVoiLutIndex(), 3);
        EXPECT_FALSE(doc.GetSeries().GetFrameState(p)->GetLayer()->HasDisplayBitmap());
    }
    EXPECT_EQ(doc.GetSeries().GetVoiLutCount(), 0);

    // Every frame with a VOI LUT: the switch turns on, the pictures go through the LUT.
    QTemporaryDir both;
    ASSERT_TRUE(WriteFiles(both.path(), {{"a.dcm", "DOE^JOHN", "", "", 1, 1, 0, 1000, true},
                                         {"b.dcm", "DOE^JOHN", "", "", 2, 1, 0, 1000, true}}));
    CDicomDir bothTree;
    bothTree.ImportFolder(both.path(), true, QString());
    COrlinDICOMDoc voi;
    ASSERT_TRUE(voi.LoadSeriesFromDicomdir(nullptr, bothTree, 0, 0, 0));
    EXPECT_EQ(voi.GetSeries().GetVoiLutCount(), 1);
    MCLayer* layer = voi.GetSeries().GetFrameState(1)->GetLayer();
    ASSERT_TRUE(layer->GetDisplayBitmap());
    const QImage windowed = layer->DisplayBitmap();
    voi.SetVoiLutMode(true, 0);
    EXPECT_TRUE(voi.GetSeries().GetUseVoiLut());
    EXPECT_TRUE(layer->GetUseVoiLut());
    ASSERT_TRUE(layer->GetDisplayBitmap());
    EXPECT_NE(layer->DisplayBitmap(), windowed);
    EXPECT_EQ(layer->DisplayBitmap(),
              ToGdiplusBitmap(*layer->GetImage(), voi.GetSeries().GetFile(1), false, true, 0));
    voi.SetVoiLutMode(false, 0);
    ASSERT_TRUE(layer->GetDisplayBitmap());
    EXPECT_EQ(layer->DisplayBitmap(), windowed);

    // Low-memory mode: identical placeholders, one per frame.
    ScopedMemoryProvider tiny(1e-9);
    CDicomDir lazyTree;
    COrlinDICOMDoc lazy;
    ASSERT_TRUE(LoadFolder(lazy, lazyTree));
    ASSERT_TRUE(lazy.GetSeries().IsLowMemory());
    ASSERT_EQ(lazy.GetThumbnailCount(), 2u);
    EXPECT_FALSE(lazy.GetThumbnail(0).isNull());
    EXPECT_EQ(lazy.GetThumbnail(0).cacheKey(), lazy.GetThumbnail(1).cacheKey());
    EXPECT_EQ(lazy.GetKeptThumbnailCount(), 0u);
    // Image undo is not offered.
    MCCommandState state;
    ASSERT_TRUE(lazy.OnUpdateCommand(COrlinDICOMDoc::kCmdUndo, state));
    EXPECT_FALSE(state.enabled);
}

// Undo with apply-processing-to-all over three frames of which one has no earlier step; a step
// that changed the size writes Columns and Rows compensated by the pixel aspect ratio.
TEST_F(Document, ImageUndoAcrossFrames)
{
    ASSERT_TRUE(WriteFiles(dir.path(), {{"a.dcm"}, {"b.dcm", "DOE^JOHN", "", "", 2}, {"c.dcm", "DOE^JOHN", "", "", 3}}));
    CDicomDir tree;
    COrlinDICOMDoc doc;
    FakeDocumentView view;
    doc.SetView(&view);
    ASSERT_TRUE(LoadFolder(doc, tree));
    MCImageSeries& series = doc.GetSeries();
    // Frames 0 and 2 get a taller image; frame 1 none.
    for (uint32_t p : {0u, 2u}) {
        MCFrameState* state = series.GetFrameState(p);
        auto taller = std::make_unique<MCImage>(*state->GetLayer()->GetImage());
        ASSERT_TRUE(taller->Resize(8, 16, 0));
        ASSERT_TRUE(state->ApplyImageStep(std::move(taller)));
    }
    // The series header says the pixels are twice as high as wide.
    CDicomTag ratio(0x0028, 0x0034, 4, "2\\1 ");
    ratio.SetVR("IS");
    series.GetSeriesHeader()->SetTag(&ratio);

    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdApplyProcessingToAll));
    ASSERT_TRUE(doc.GetApplyProcessingToAll());
    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdUndo));
    for (uint32_t p = 0; p < 3; ++p) {
        EXPECT_EQ(series.GetFrameState(p)->GetUndoPosition(), 0) << p;
        EXPECT_EQ(series.GetFrameState(p)->GetImageHeight(), 8) << p;
    }
    // Redo: back to 8 x 16; Rows = 16 / 2 in the series header, plain 16 in the files.
    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdRedo));
    EXPECT_EQ(series.GetFrameState(0)->GetImageHeight(), 16);
    EXPECT_EQ(series.GetFrameState(1)->GetImageHeight(), 8);
    EXPECT_EQ(series.GetSeriesHeader()->FindTag(0x0028, 0x0010)->GetInteger(), 8);
    EXPECT_EQ(series.GetSeriesHeader()->FindTag(0x0028, 0x0011)->GetInteger(), 8);
    EXPECT_EQ(series.GetFile(0)->FindTag(0x0028, 0x0010)->GetInteger(), 16);
    EXPECT_GE(view.Count("RelayoutTiles"), 1);

    // Turning the switch off keeps only each frame's current image.
    ASSERT_TRUE(doc.OnCommand(COrlinDICOMDoc::kCmdApplyProcessingToAll));
    for (uint32_t p = 0; p < 3; ++p)
        EXPECT_EQ(series.GetFrameState(p)->GetUndoCount(), 1) << p;
    MCCommandState state;
    doc.OnUpdateCommand(COrlinDICOMDoc::kCmdUndo, state);
    EXPECT_FALSE(state.enabled);
    doc.SetView(nullptr);
}

TEST_F(Document, FileInfoReport)
{
    QFile big(dir.path() + "/big.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(3500000));
    big.close();
    ASSERT_TRUE(WriteFiles(dir.path(), {{"a.dcm"}, {"b.dcm", "DOE^JOHN", "", "", 2}}));

    COrlinDICOMDoc plain;
    plain.SetPathName(dir.path() + "/big.bin");
    QString report;
    ASSERT_TRUE(plain.BuildFileInfoReport(report));
    const QString separator = QString(102, '-') + "\r\n";
    EXPECT_TRUE(report.startsWith(separator + "File Name:    big.bin\r\nFile Path:    " + dir.path() + "/\r\n" + separator
                                  + "\r\nFile Size:    3.34MB\r\n\r\nCreated:    "));
    EXPECT_TRUE(report.endsWith("Permissions:    Read-Write\r\n\r\n"));

    // A DICOMDIR series: one block per frame naming the file that holds it.
    CDicomDir tree;
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadFolder(doc, tree));
    ASSERT_TRUE(doc.BuildFileInfoReport(report));
    const qint64 size = QFileInfo(dir.path() + "/a.dcm").size();
    EXPECT_TRUE(report.contains("Frame 1\r\nFile Name:    a.dcm\r\n"));
    EXPECT_TRUE(report.contains("Frame 2\r\nFile Name:    b.dcm\r\n"));
    EXPECT_TRUE(report.contains(QString::asprintf("File Size:    %.2fKB", size / 1024.0)));
}

} // namespace

// A document keeps its own view of the DICOMDIR it was opened from: the same tree and records as
// the application's, which it shares rather than copies; what the load fills in (image types
// read from the files) stays its own, and the application's tree going or loading another disc
// changes nothing the document shows.
TEST_F(Document, DicomdirViewOutlivesTheApplicationTree)
{
    auto disc = std::make_unique<CDicomDir>();
    disc->Load(dicomdirfixture::kFileSet, "DICOMDIR");
    // The first series of two images or more.
    std::uint32_t p = 0, s = 0, r = 0;
    const CDicomDirSeries* chosen = nullptr;
    for (std::uint32_t i = 0; i < disc->GetPatientCount(); ++i)
        for (std::uint32_t j = 0; j < disc->GetPatient(i)->GetStudyCount(); ++j)
            for (std::uint32_t k = 0; k < disc->GetPatient(i)->GetStudy(j)->GetSeriesCount(); ++k)
                if (!chosen && disc->GetPatient(i)->GetStudy(j)->GetSeries(k)->GetImageCount() >= 2) {
                    chosen = disc->GetPatient(i)->GetStudy(j)->GetSeries(k);
                    p = i, s = j, r = k;
                }
    ASSERT_NE(chosen, nullptr);
    const QStringList tree = dicomdirtree::Flatten(*disc);
    std::vector<QString> appTypes;
    for (size_t i = 0; i < chosen->GetImageCount(); ++i)
        appTypes.push_back(chosen->GetImageType(i));

    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, *disc, p, s, r));
    const CDicomDir& view = doc.GetSeries().GetDicomDir();
    EXPECT_EQ(dicomdirtree::Flatten(view), tree);
    const CDicomDirSeries* own = view.GetSelectedSeries();
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->GetImageCount(), chosen->GetImageCount());
    std::vector<QString> docTypes;
    for (size_t i = 0; i < own->GetImageCount(); ++i) {
        EXPECT_EQ(own->GetImage(i)->GetRecord(), chosen->GetImage(i)->GetRecord()) << i;
        EXPECT_EQ(chosen->GetImageType(i), appTypes[i]) << i;
        CDicomHeader file;
        ASSERT_TRUE(file.ReadHeader(own->GetImage(i)->GetFullPath()));
        docTypes.push_back(own->GetImageType(i));
        if (appTypes[i].isEmpty()) {
            EXPECT_EQ(docTypes.back(), file.GetImageType()) << i;
        }
    }

    // The browser loads another disc into the application's tree, then the tree goes.
    disc->Load(dicomdirfixture::kFileSet, "DICOMDIR-reordered");
    disc.reset();
    CDicomDir fresh;
    fresh.Load(dicomdirfixture::kFileSet, "DICOMDIR");
    const CDicomDirSeries* reference = fresh.GetPatient(p)->GetStudy(s)->GetSeries(r);
    EXPECT_EQ(dicomdirtree::Flatten(view), tree);
    ASSERT_EQ(view.GetSelectedSeries(), own);
    for (size_t i = 0; i < own->GetImageCount(); ++i) {
        EXPECT_EQ(own->GetImageType(i), docTypes[i]) << i;
        const CDicomHeader* record = own->GetImage(i)->GetRecord();
        const CDicomHeader* expected = reference->GetImage(i)->GetRecord();
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->GetTagCount(), expected->GetTagCount()) << i;
        for (size_t t = 0; t < record->GetTagCount(); ++t)
            EXPECT_TRUE(CDicomTag::IsEqual(record->GetTag(t), expected->GetTag(t))) << i << " " << t;
    }
    EXPECT_EQ(doc.GetSeries().GetFileCount(), own->GetImageCount());
}
