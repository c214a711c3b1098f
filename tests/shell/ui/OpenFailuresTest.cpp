// Opens that cannot succeed: a FIFO named by a disc, a folder or the command line is never opened
// (it would block for good) and is named with its reason; a command-line open that fails says why,
// and so does File > Open of a picture refused for what it would cost.

#include "common/KeptPixels.h"
#include "common/AllocatedBytes.h"
#include "common/CraftedFiles.h"
#include "common/CraftedPictures.h"
#include "common/DicomDirFixture.h"
#include "common/EventLoop.h"
#include "common/FakeFileChooser.h"
#include "common/FakeProgress.h"
#include "common/PythonReference.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "common/StandardError.h"
#include "common/WatchedFifo.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeWeight.h"
#include "imaging/ImagingLayer.h"
#include "imaging/PictureFiles.h"
#include "platform/CSettingsStore.h"
#include "shell/FilePreviewFacts.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QTemporaryDir>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

struct SeriesRef
{
    size_t patient = 0, study = 0, series = 0;
};

// pydicom's file set in a temporary folder, the first image of its largest series replaced by a
// FIFO of the same name.
class FifoOnDisc : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, disc.path()));
        model.Load(disc.path() + "/", QStringLiteral("DICOMDIR"));
        size_t most = 0;
        for (size_t p = 0; p < model.GetPatientCount(); ++p)
            for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount(); ++s)
                for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
                    if (Series(model, {p, s, r})->GetImageCount() > most) {
                        most = Series(model, {p, s, r})->GetImageCount();
                        largest = {p, s, r};
                    }
        ASSERT_GE(most, 3u);
        const CDicomDirSeries* series = Series(model, largest);
        fifoPath = series->GetRootFolder() + series->GetImageFileName(0);
        secondPath = series->GetRootFolder() + series->GetImageFileName(1);
        ASSERT_TRUE(QFile::remove(fifoPath));
        fifo = std::make_unique<WatchedFifo>(fifoPath);
        ASSERT_TRUE(fifo->Made());
    }
    static CDicomDirSeries* Series(const CDicomDir& dir, const SeriesRef& r)
    {
        return dir.GetPatient(r.patient)->GetStudy(r.study)->GetSeries(r.series);
    }

    QTemporaryDir disc;
    CDicomDir model;
    SeriesRef largest;
    QString fifoPath;
    QString secondPath;
    std::unique_ptr<WatchedFifo> fifo;
    ScopedServices services;
    ScopedMemoryProvider memory{100000.0};
    RecordingMessages messages;
    FakeFileChooser chooser;
    FakeProgressFactory progressWindows;
};
} // namespace

TEST_F(FifoOnDisc, EveryReaderRefusesItWithoutOpeningIt)
{
    CDicomHeader header;
    EXPECT_FALSE(header.ReadHeader(fifoPath));
    EXPECT_FALSE(header.ReadFile(fifoPath));
    EXPECT_FALSE(header.ReadFirstFrame(fifoPath));
    EXPECT_FALSE(header.ReadDicomDir(fifoPath));
    EXPECT_FALSE(header.ReadDataSet(fifoPath));
    EXPECT_FALSE(fifo->TakeOpened());
    // The picture readers, under the names they look for.
    for (const char* extension : {".png", ".tif", ".jp2"}) {
        const QString path = disc.path() + "/picture" + extension;
        WatchedFifo picture(path);
        ASSERT_TRUE(picture.Made());
        EXPECT_TRUE(LoadBitmapFromFile(path).isNull()) << extension;
        EXPECT_FALSE(picture.TakeOpened()) << extension << " bitmap";
        EXPECT_EQ(ReadTiff16File(path), nullptr) << extension;
        EXPECT_EQ(ReadJpeg2000File(path), nullptr) << extension;
        EXPECT_FALSE(picture.TakeOpened()) << extension << " TIFF or JPEG 2000";
        EXPECT_EQ(ReadFilePreviewFacts({path}, true).kind, FilePreviewFacts::None) << extension;
        EXPECT_FALSE(picture.TakeOpened()) << extension << " preview";
    }
    // A regular file still reads, and a device is refused like the FIFO.
    EXPECT_TRUE(header.ReadHeader(secondPath));
    EXPECT_FALSE(header.ReadHeader(QStringLiteral("/dev/zero")));
}

TEST_F(FifoOnDisc, TheBrowsersSizeFigureCountsItAsMissing)
{
    CDicomFile dicomdir;
    ASSERT_TRUE(dicomdir.ReadDicomDir(disc.path() + "/DICOMDIR"));
    COrlinDICOMApp app;
    MCDlgOpenDicomdir browser(app, disc.path() + "/", &dicomdir);
    ASSERT_TRUE(browser.IsUsable());
    ASSERT_TRUE(browser.SelectItem(
        MCDicomDirItem{MCDicomDirItem::kSeries, int(largest.patient), int(largest.study), int(largest.series), 0}));
    QApplication::processEvents();
    EXPECT_FALSE(fifo->TakeOpened());
    // The other images each count what their own frames keep; the FIFO nothing.
    const CDicomDirSeries* series = Series(model, largest);
    std::uint64_t kept = 0;
    for (size_t i = 1; i < series->GetImageCount(); ++i)
        kept += keptpixels::KeptBytes(series->GetRootFolder() + series->GetImageFileName(i));
    auto* figure = browser.findChild<QLabel*>(QStringLiteral("ctl1635"));
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(keptpixels::FigureKeeps(browser.RequiredMemory(), kept, series->GetImageCount() - 1))
        << figure->text().toStdString();
    EXPECT_EQ(figure->text(), QString::asprintf("%.2fMB", browser.RequiredMemory()));
}

// Records of one series naming a FIFO, a device, a loop of symbolic links, a /proc file and a
// file that is not there: the series loads the rest, none of them is opened to wait on, and one
// message names each that is there with its reason; the one not there is counted as before.
TEST_F(FifoOnDisc, SeriesLoadNamesEachFileThatDidNotOpenWithItsReason)
{
    const CDicomDirSeries* listed = Series(model, largest);
    ASSERT_GE(listed->GetImageCount(), 6u);
    const auto path = [&](size_t i) { return listed->GetRootFolder() + listed->GetImageFileName(i); };
    const QString device = path(1), loop = path(2), proc = path(3), missing = path(4);
    for (const QString& p : {device, loop, proc, missing})
        ASSERT_TRUE(QFile::remove(p));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/status"), proc));
    ASSERT_TRUE(QFile::link(QFileInfo(loop).fileName(), loop));

    MCImageSeries series;
    series.GetDicomDir().Load(disc.path() + "/", QStringLiteral("DICOMDIR"));
    ASSERT_TRUE(series.LoadFromDicomdir(uint32_t(largest.patient), uint32_t(largest.study), uint32_t(largest.series),
                                        nullptr));
    EXPECT_FALSE(fifo->TakeOpened());
    EXPECT_EQ(series.GetFileCount(), uint32_t(listed->GetImageCount() - 5));
    ASSERT_EQ(messages.shown.size(), 2u) << messages.Texts().join('|').toStdString();
    const auto line = [](const QString& p, const QString& reason) { return "\"" + p + "\" did not open: " + reason; };
    // The system's words for the loop, in the user's language, after a name.
    QString loopWords = QString::fromLocal8Bit(std::strerror(ELOOP));
    loopWords[0] = loopWords[0].toLower();
    EXPECT_EQ(messages.shown[0].text.toStdString(),
              (QStringList{line(fifoPath, QStringLiteral("it is no regular file")), line(device, QStringLiteral("it is no regular file")),
                           line(loop, loopWords),
                           line(proc, QStringLiteral("it is no DICOM file that could be read"))}
                   .join('\n')
               + "    ")
                  .toStdString());
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages.shown[1].text, QStringLiteral("1 file(s) not found    "));
}

namespace
{
// The application started the way main() starts it, with a command line.
class CommandLine : public testing::Test
{
protected:
    void TearDown() override
    {
        app.reset();
        Settle();
    }
    bool Start(const QStringList& arguments, const QString& folder, bool display)
    {
        app.reset();
        app = std::make_unique<COrlinDICOMApp>();
        app->SetDisplayPresent(display);
        app->SetModalRunner([](QDialog&) { return 0; });
        return app->InitInstance(arguments, folder, store.get());
    }

    QTemporaryDir folder;
    RecordingMessages messages;
    FakeFileChooser chooser;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
};
} // namespace

TEST_F(CommandLine, FifoIsNotOpenedAndAFolderWithOneOpensItsFiles)
{
    WatchedFifo fifo(folder.path() + "/pipe.dcm");
    ASSERT_TRUE(fifo.Made());
    EXPECT_FALSE(Start({folder.path() + "/pipe.dcm"}, folder.path(), false));
    EXPECT_FALSE(fifo.TakeOpened());
    EXPECT_EQ(app->ExitStatus(), 1);

    // The folder's DICOM file opens; the FIFO beside it is left alone.
    ASSERT_TRUE(QFile::copy(kTestFiles + "CT_small.dcm", folder.path() + "/ct.dcm"));
    ASSERT_TRUE(Start({folder.path()}, folder.path(), false));
    EXPECT_FALSE(fifo.TakeOpened());
    ASSERT_EQ(app->Documents().size(), 1u);
    EXPECT_EQ(app->Documents().front()->GetSeries().GetFrameCount(), 1u);
}

TEST_F(CommandLine, FailureIsToldInAMessageBoxOnlyWhenSomeoneCanSeeIt)
{
    QFile truncated(folder.path() + "/cut.dcm");
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    QFile whole(kTestFiles + "CT_small.dcm");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    truncated.write(whole.read(300));
    truncated.close();
    QTemporaryDir empty;
    const std::pair<QString, QString> failures[] = {
        {folder.path() + "/cut.dcm", "it is no image, DICOM file, folder of DICOM files or DICOMDIR that could be read"},
        {empty.path(), "it holds no DICOM series"}};
    for (const auto& [path, why] : failures) {
        messages.shown.clear();
        // Standard error says why, whoever can see a window.
        bool started = true;
        EXPECT_EQ(SaidOnStandardError([&] { started = Start({path}, empty.path(), false); }).join('\n').toStdString(),
                  ("\"" + path + "\" did not open: " + why).toStdString());
        EXPECT_FALSE(started);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_FALSE(Start({path}, empty.path(), true));
        EXPECT_EQ(app->ExitStatus(), 1);
        ASSERT_EQ(messages.shown.size(), 1u) << path.toStdString();
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
        EXPECT_TRUE(messages.shown[0].text.startsWith("\"" + path + "\" did not open: ")) << messages.shown[0].text.toStdString();
    }
}

// A disc of pydicom's making whose records are all PRIVATE ones, with nothing to open as a
// series: named by its folder or by its DICOMDIR, it opens in the browser alike.
TEST_F(CommandLine, DiscOfPrivateRecordsOpensInTheBrowserByItsFolderOrItsDicomdir)
{
    const QString script = QStringLiteral(R"(
import sys
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.fileset import FileSet, RecordNode
from pydicom.uid import generate_uid
fs = FileSet()
for i in range(40):
    ds = Dataset()
    ds.PatientID = "P1"; ds.PatientName = "Private^Records"
    ds.SOPClassUID = "1.3.6.1.4.1.5962.99.1"; ds.SOPInstanceUID = generate_uid()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.1"
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    record = Dataset(); record.DirectoryRecordType = "PRIVATE"; record.PrivateRecordUID = generate_uid()
    patient = Dataset(); patient.DirectoryRecordType = "PATIENT"; patient.PatientID = "P1"; patient.PatientName = "Private^Records"
    leaf = RecordNode(record)
    leaf.parent = RecordNode(patient)
    fs.add_custom(ds, leaf)
fs.write(sys.stdin.read())
)");
    const QString disc = folder.path() + "/disc";
    QString error;
    pyref::Run(script, disc.toUtf8(), &error);
    ASSERT_TRUE(QFileInfo(disc + "/DICOMDIR").isFile()) << error.toStdString();
    QTemporaryDir elsewhere;
    for (const QString& named : {disc, disc + "/DICOMDIR"}) {
        SCOPED_TRACE(named.toStdString());
        messages.shown.clear();
        app.reset();
        app = std::make_unique<COrlinDICOMApp>();
        app->SetDisplayPresent(true);
        QStringList shown;
        app->SetModalRunner([&shown](QDialog& dialog) {
            if (auto* browser = qobject_cast<MCDlgOpenDicomdir*>(&dialog))
                shown << browser->Model().GetPatient(0)->GetPatientID();
            return 0;
        });
        EXPECT_TRUE(app->InitInstance({named}, elsewhere.path(), store.get()));
        EXPECT_EQ(shown, QStringList{"P1"});
        EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join("; ").toStdString();
        EXPECT_TRUE(app->Documents().empty());
    }
}

// A picture file whose header declares far more than its bytes hold is refused before it is
// decoded, and the refusal says what the picture would take and what the file holds: from the
// command line (on standard error, as a window) and from File > Open, for the picture harness's
// seeds and a crafted file of each other kind the image library reads. The open dialog's preview
// makes nothing of them, with no more than a few megabytes allocated.
TEST_F(CommandLine, PicturesRefusedForTheirCostSaySo)
{
    QTemporaryDir crafting;
    std::vector<crafted::CostlyPicture> pictures = crafted::CostlyLibraryPictures(crafting.path());
    // An open reads a TIFF through libtiff, into 24-bit colour.
    for (crafted::CostlyPicture& c : pictures)
        if (c.name.endsWith(".tif"))
            c.decodedBytes = c.width * c.height * 3;
    pictures.push_back({"j2k-16bit-8192-in-179-bytes.j2k",
                        reftools::ReadAll(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/PictureFiles/j2k-16bit-8192-in-179-bytes.j2k"),
                        8192, 8192, uint64_t(8192) * 8192 * 2});
    const bool mng = QImageReader::supportedImageFormats().contains("mng");
    QStringList paths, reasons;
    for (const crafted::CostlyPicture& c : pictures) {
        if (c.name.endsWith(".mng") && !mng)
            continue;
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name.toStdString();
        paths << folder.path() + "/" + c.name;
        QFile file(paths.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.bytes) == c.bytes.size());
        reasons << DecodedBeyondBytesReason(c.width, c.height, 1, c.decodedBytes, uint64_t(c.bytes.size()));
    }

    for (qsizetype i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        bool started = true;
        EXPECT_EQ(SaidOnStandardError([&] { started = Start({paths[i]}, folder.path(), false); }),
                  QStringList{"\"" + paths[i] + "\" did not open: " + reasons[i]});
        EXPECT_FALSE(started);
    }

    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path(), true));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        messages.shown.clear();
        chooser.Accept(paths[i]);
        app->OnFileOpen();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].stringId, 33797);
        EXPECT_EQ(messages.shown[0].text, "Could not open file: \"" + paths[i] + "\"    \n\n" + reasons[i]);
        EXPECT_TRUE(app->Documents().empty());

        FilePreviewFacts facts;
        const std::optional<uint64_t> allocated =
            alloc::BytesAllocatedDuring([&] { facts = ReadFilePreviewFacts({paths[i]}, true); });
        EXPECT_EQ(facts.kind, FilePreviewFacts::None);
        EXPECT_TRUE(facts.preview.isNull());
        if (allocated) {
            EXPECT_LT(*allocated, 4u << 20);
        }
    }
}

// A folder whose files are refused for their cost, from the command line: one message names each
// file with its reason, as several files chosen in File > Open are told; not "DICOM file(s) not
// found." for the refused ones and a box of its own for a file that opens blank. Beside a file
// that opens blank, the folder opens; of refused files alone, it does not.
TEST_F(CommandLine, AFolderOfRefusedFilesNamesEachWithItsReason)
{
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // Each file's own reason, as the file open gives it.
    const auto refusalOf = [](const QString& path) {
        CDicomFile file;
        file.SetFramesListed(true);
        return file.Open(path, false) ? QString() : file.GetOpenRefusal();
    };
    const QString tiny = folder.path() + "/tiny.dcm";
    ASSERT_TRUE(write(tiny, crafted::TinyFramesFile(100000)));
    const QString reason = refusalOf(tiny);
    ASSERT_TRUE(reason.startsWith("its 100000 frames would take ")) << reason.toStdString();
    const QString dose = folder.path() + "/dose.dcm";
    ASSERT_TRUE(QFile::copy(kTestFiles + "rtdose_1frame.dcm", dose));
    QTemporaryDir empty;
    ASSERT_TRUE(Start({folder.path()}, empty.path(), true));
    ASSERT_EQ(app->Documents().size(), 1u);
    ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join('|').toStdString();
    EXPECT_EQ(messages.shown[0].stringId, 33797);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages.shown[0].text.toStdString(),
              ("\"" + tiny + "\" did not open: " + reason + "\n\"" + dose
               + "\" cannot be shown: grey pixels of 32 bits cannot be shown (8, 12 or 16 bits only)    ")
                  .toStdString());

    // Two refused files of one series and nothing else: the command line says on standard error
    // that the folder did not open and names both, and one box says the same.
    ASSERT_TRUE(QFile::remove(dose));
    const QString more = folder.path() + "/more.dcm";
    ASSERT_TRUE(write(more, crafted::TinyFramesFile(120000)));
    const QString moreReason = refusalOf(more);
    ASSERT_TRUE(moreReason.startsWith("its 120000 frames would take ")) << moreReason.toStdString();
    messages.shown.clear();
    bool started = true;
    const QStringList said = SaidOnStandardError([&] { started = Start({folder.path()}, empty.path(), true); });
    EXPECT_FALSE(started);
    const QString folderLine = "\"" + folder.path() + "\" did not open: none of its DICOM files opened";
    const QString first = "\"" + more + "\" did not open: " + moreReason;
    const QString second = "\"" + tiny + "\" did not open: " + reason;
    EXPECT_TRUE(said == (QStringList{folderLine, first, second}) || said == (QStringList{folderLine, second, first}))
        << said.join('|').toStdString();
    ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join('|').toStdString();
    EXPECT_EQ(messages.shown[0].text, said.join('\n') + "    ");
}
