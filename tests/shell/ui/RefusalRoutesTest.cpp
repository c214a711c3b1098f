// A file that does not open, or whose pixels cannot be shown, is said in one sentence with its
// reason on every route: the command line ("x" did not open: ...), File > Open, the recent files
// and a drop (Could not open file: "x", a blank line, the reason), and a DICOM file opened with a
// blank frame ("x" cannot be shown: ...), in the same form. Several files of one drop or one File > Open selection
// make one message; a drop returns before anything opens; a dropped disc opens the browser; a
// cancelled folder says nothing.

#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/CraftedPictures.h"
#include "common/DicomDirFixture.h"
#include "common/EventLoop.h"
#include "common/FakeFileChooser.h"
#include "common/Dcmdump.h"
#include "common/FakeProgress.h"
#include "common/Patience.h"
#include "common/PydicomFixtures.h"
#include "common/PreviewWait.h"
#include "common/RecordingMessages.h"
#include "common/RerunTest.h"
#include "common/ReferenceTools.h"
#include "common/StandardError.h"
#include "common/WindowInput.h"
#include "document/COrlinDICOMDoc.h"
#include "document/RefusedPixels.h"
#include "platform/CSettingsStore.h"
#include "printing/ui/PrintCommands.h"
#include "shell/CommandIds.h"
#include "shell/DicomPreviewOpen.h"
#include "shell/FilePreviewFacts.h"
#include "shell/FileProblem.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCDlgStudyPreview.h"
#include "shell/ui/MCFileDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include <unistd.h>

// Texts in the failure messages read as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");
const QString kPadding = QStringLiteral("    ");

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

using windowinput::DropOnWindow;

enum class Route
{
    CommandLine,
    FileOpen,
    RecentFile,
    Drop,
};

const char* Name(Route route)
{
    switch (route) {
    case Route::CommandLine:
        return "command line";
    case Route::FileOpen:
        return "File > Open";
    case Route::RecentFile:
        return "recent file";
    case Route::Drop:
        return "drop";
    }
    return "";
}

class RefusalRoutes : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        gif = folder.filePath("wide.gif");
        junk = folder.filePath("notes.bin");
        dicom = folder.filePath("huge-claim.dcm");
        ASSERT_TRUE(Write(gif, crafted::GifOfNoScreen(60000, 100, 100)));
        ASSERT_TRUE(Write(junk, "not an image at all"));
        ASSERT_TRUE(Write(dicom, crafted::HugeClaimJpegFile()));
    }
    void TearDown() override
    {
        app.reset();
        Settle();
    }
    bool Start(const QStringList& arguments, bool display)
    {
        app.reset();
        Settle();
        app = std::make_unique<COrlinDICOMApp>();
        app->SetDisplayPresent(display);
        app->SetModalRunner([this](QDialog& dialog) {
            modals << dialog.metaObject()->className();
            return 0;
        });
        return app->InitInstance(arguments, folder.path(), store.get());
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    // The picture's reason, as the document gives it.
    QString PictureReason(const QString& path)
    {
        COrlinDICOMDoc document;
        EXPECT_FALSE(document.OnOpenDocument(path));
        return document.PictureRefusal();
    }
    // The routes over `dir`, whose locked.dcm this user may not read and whose ct.dcm opens.
    void RunUnreadableFileRoutes(const QString& dir)
    {
        const QString locked = dir + "/locked.dcm";
        ASSERT_FALSE(QFile(locked).open(QIODevice::ReadOnly)) << "the file reads";
        QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
        denied[0] = denied[0].toLower();
        const QString sentence = "\"" + locked + "\" did not open: " + denied;
        messages.shown.clear();
        bool started = true;
        EXPECT_EQ(SaidOnStandardError([&] { started = Start({locked}, true); }), QStringList{sentence});
        EXPECT_FALSE(started);

        ASSERT_TRUE(Start({}, true));
        messages.shown.clear();
        chooser.Accept(locked);
        Frame().Execute(cmd::kFileOpen);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "Could not open file: \"" + locked + "\"" + kPadding + "\n\n" + denied);

        // The folder opens its series and names the file it could not read, the one file said.
        ASSERT_TRUE(Start({}, true));
        messages.shown.clear();
        ASSERT_TRUE(DropOnWindow(Frame(), {dir}));
        EXPECT_TRUE(SaidWithin(1));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "Could not open file: \"" + locked + "\"" + kPadding + "\n\n" + denied);
        EXPECT_EQ(app->Documents().size(), 1u);
    }
    // Waits until `count` messages were shown.
    bool SaidWithin(std::size_t count)
    {
        return QTest::qWaitFor([&] { return messages.shown.size() >= count; }, patience::kEventMs) && messages.shown.size() == count;
    }

    QTemporaryDir folder;
    QString gif, junk, dicom;
    RecordingMessages messages;
    FakeFileChooser chooser;
    QStringList modals;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
};

// The sentence of the DICOM file whose 46340 x 46340 frame its 750 bytes cannot pay for.
const QRegularExpression kCannotBeShown(QStringLiteral("^\"(.*)\" cannot be shown: its 46340 x 46340 picture would take "
                                                       "[0-9.]+ MB in memory, far more than its 750 bytes can hold$"));
// Every refusal of a message in the one form: the quoted name, what became of it, the reason
// without a full stop.
const QRegularExpression kOneForm(QStringLiteral("^\"[^\"]+\" (did not open|cannot be shown): [a-z].*[^. ]$"));
}  // namespace

// Each route x each kind of refusal: the words, the box, and whether a window opened.
TEST_F(RefusalRoutes, EveryRouteSaysEachRefusalInItsOneSentence)
{
    ASSERT_TRUE(Start({}, false));
    const QString gifReason = PictureReason(gif);
    ASSERT_TRUE(gifReason.startsWith("its 60100 x 100 picture would take ")) << gifReason.toStdString();
    const QString noImage = QStringLiteral("it is no image, DICOM file, folder of DICOM files or DICOMDIR that could be read");
    const QString missing = folder.filePath("gone.png");
    const QString waveform = folder.filePath("ecg.dcm");
    ASSERT_TRUE(QFile::copy(kTestFiles + "waveform_ecg.dcm", waveform));
    // The system's words for a missing file begin a sentence; here they follow a name.
    QString noSuchFile = QString::fromLocal8Bit(std::strerror(ENOENT));
    noSuchFile[0] = noSuchFile[0].toLower();
    struct Refused
    {
        QString path;
        QString reason;
    };
    // A name that leads round a loop of symbolic links is there, only never to a file.
    const QString loop = folder.filePath("loop.dcm");
    ASSERT_TRUE(QFile::link(QStringLiteral("loop.dcm"), loop));
    // The system's words again, in the user's language.
    QString loopWords = QString::fromLocal8Bit(std::strerror(ELOOP));
    loopWords[0] = loopWords[0].toLower();
    const Refused refused[] = {{gif, gifReason},
                               {junk, noImage},
                               {missing, noSuchFile},
                               {loop, loopWords},
                               {waveform, "it holds no image"}};

    for (const Route route : {Route::CommandLine, Route::FileOpen, Route::RecentFile, Route::Drop}) {
        for (const Refused& file : refused) {
            if (route == Route::Drop && (file.path == missing || file.path == loop))
                continue;  // the desktop drops files that are there
            SCOPED_TRACE(std::string(Name(route)) + ": " + file.path.toStdString());
            messages.shown.clear();
            // One box, the route's own, also for a DICOM file without pixels (whose loader has
            // words of its own for the routes that say nothing).
            QString couldNotOpen = "Could not open file: \"" + file.path + "\"" + kPadding + "\n\n" + file.reason;
            switch (route) {
            case Route::CommandLine: {
                const QString sentence = "\"" + file.path + "\" did not open: " + file.reason;
                bool started = true;
                EXPECT_EQ(SaidOnStandardError([&] { started = Start({file.path}, true); }), QStringList{sentence});
                EXPECT_FALSE(started);
                ASSERT_EQ(messages.shown.size(), 1u);
                EXPECT_EQ(messages.shown[0].text, sentence + kPadding);
                EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
                continue;
            }
            case Route::FileOpen:
                ASSERT_TRUE(Start({}, true));
                chooser.Accept(file.path);
                Frame().Execute(cmd::kFileOpen);
                break;
            case Route::RecentFile:
                ASSERT_TRUE(Start({}, true));
                app->AddToRecentFileList(file.path);
                Frame().Execute(cmd::kRecentFileFirst);
                EXPECT_FALSE(app->RecentFiles().contains(file.path));
                break;
            case Route::Drop:
                ASSERT_TRUE(Start({}, true));
                ASSERT_TRUE(DropOnWindow(Frame(), {file.path}));
                EXPECT_TRUE(messages.shown.empty());
                EXPECT_TRUE(SaidWithin(1));
                break;
            }
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown.back().stringId, 33797);
            EXPECT_EQ(messages.shown.back().text, couldNotOpen);
            EXPECT_EQ(messages.shown.back().icon, MessageIcon::Error);
            EXPECT_TRUE(app->Documents().empty());
        }

        // The DICOM file opens with a blank frame, and says why in its own sentence.
        SCOPED_TRACE(std::string(Name(route)) + ": " + dicom.toStdString());
        messages.shown.clear();
        switch (route) {
        case Route::CommandLine:
            EXPECT_TRUE(SaidOnStandardError([&] { ASSERT_TRUE(Start({dicom}, true)); }).isEmpty());
            break;
        case Route::FileOpen:
            ASSERT_TRUE(Start({}, true));
            chooser.Accept(dicom);
            Frame().Execute(cmd::kFileOpen);
            break;
        case Route::RecentFile:
            ASSERT_TRUE(Start({}, true));
            app->AddToRecentFileList(dicom);
            Frame().Execute(cmd::kRecentFileFirst);
            break;
        case Route::Drop:
            ASSERT_TRUE(Start({}, true));
            ASSERT_TRUE(DropOnWindow(Frame(), {dicom}));
            // The drop returned before the file opened and said anything.
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_TRUE(app->Documents().empty());
            EXPECT_TRUE(SaidWithin(1));
            break;
        }
        ASSERT_EQ(messages.shown.size(), 1u);
        const QRegularExpressionMatch said = kCannotBeShown.match(messages.shown[0].text.chopped(kPadding.size()));
        ASSERT_TRUE(said.hasMatch()) << messages.shown[0].text.toStdString();
        EXPECT_EQ(said.captured(1), QDir::toNativeSeparators(dicom));
        EXPECT_TRUE(messages.shown[0].text.endsWith(kPadding));
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(app->Documents().size(), 1u);
    }
}

// A DICOM file refused whole says why in the one sentence of every route, and under the frame of
// the open dialog's and the browser's previews: deflated data sets (dcmconv +td of a single frame
// and of a cine, and the frame's file without its preamble, its meta group read as the data set's
// first elements), refused as other encodings the viewer does not read are, by what they are
// compressed as; files refused for their elements, by what was too much (a million empty items in
// 8 MB, 500 nested sequences, an OB value of undefined length).
TEST_F(RefusalRoutes, AFileRefusedWholeSaysWhyOnEveryRoute)
{
    const QString cine = folder.filePath("cine.dcm");
    ASSERT_TRUE(pyfixture::Run(QStringLiteral(R"PY(
ds = base(32, 48, 8)
ds.NumberOfFrames = 12
ds.PixelData = (np.arange(12 * 32 * 48) % 251).astype(np.uint8).tobytes()
save(ds, sys.argv[1])
)PY"),
                               {cine}));
    QStringList deflated;
    for (const QString& source : {kTestFiles + "CT_small.dcm", cine}) {
        const QString out = folder.filePath("deflated-" + QFileInfo(source).fileName());
        ASSERT_TRUE(reftools::Run("dcmconv", {"+td", source, out}));
        // DCMTK reads it back as the deflated syntax it wrote.
        const dcmdump::Result dump = dcmdump::Run(out, {});
        ASSERT_TRUE(QString::fromStdString(dump.output).contains("=DeflatedLittleEndianExplicit")) << dump.output;
        deflated << out;
    }
    {
        QFile whole(deflated.front());
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        ASSERT_EQ(bytes.mid(128, 4), QByteArray("DICM"));
        const QString bare = folder.filePath("deflated-without-preamble.dcm");
        ASSERT_TRUE(Write(bare, bytes.mid(132)));
        deflated << bare;
    }
    const QString deflatedReason =
        QStringLiteral("its data set compressed as Deflated Explicit VR Little Endian cannot be read");
    // Said in the form the JPEG-LS refusal takes.
    std::vector<std::pair<QString, QString>> refused;
    for (const QString& path : deflated)
        refused.push_back({path, deflatedReason});
    crafted::Stream deep;
    deep.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7").Element(0x0008, 0x0060, "CS", "OT");
    for (int i = 0; i < 500; ++i)
        deep.Header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).Item(0xFFFFFFFF);
    crafted::Stream undefinedOb;
    undefinedOb.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7").Element(0x0008, 0x0060, "CS", "OT");
    undefinedOb.Header(0x0009, 0x1010, "OB", 0xFFFFFFFF).Raw(QByteArray(64, 'x'));
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString reason;  // empty: the memory's words
    } elements[] = {
        {"items.dcm", crafted::EmptyItemsFile(8'000'000), {}},
        {"deep.dcm", crafted::Part10(crafted::kExplicitLE, deep.bytes), "its sequences are nested more than 64 deep"},
        {"undefined-ob.dcm", crafted::Part10(crafted::kExplicitLE, undefinedOb.bytes),
         "its element (0009,1010) of VR OB has an undefined length, which only a sequence or the pixel data may have"},
    };
    for (const auto& e : elements) {
        const QString path = folder.filePath(e.name);
        ASSERT_TRUE(Write(path, e.bytes));
        CDicomHeader header;
        ASSERT_FALSE(header.LoadFromMemory(e.bytes, CDicomHeader::LoadMode::File));
        ASSERT_FALSE(header.GetReadRefusal().isEmpty());
        if (e.reason.isEmpty())
            EXPECT_TRUE(header.GetReadRefusal().startsWith("its first ")) << header.GetReadRefusal().toStdString();
        else
            EXPECT_EQ(header.GetReadRefusal(), e.reason);
        refused.push_back({path, header.GetReadRefusal()});
    }
    for (const auto& [path, reason] : refused) {
        SCOPED_TRACE(path.toStdString());
        // A million items cost every load seconds under the sanitizers: their words go the way the
        // others' do, so the command line and the previews say them.
        const bool manyItems = path.endsWith("items.dcm");
        for (const Route route : {Route::CommandLine, Route::FileOpen, Route::RecentFile, Route::Drop}) {
            if (manyItems && route != Route::CommandLine)
                continue;
            SCOPED_TRACE(Name(route));
            messages.shown.clear();
            switch (route) {
            case Route::CommandLine: {
                const QString sentence = "\"" + path + "\" did not open: " + reason;
                bool started = true;
                EXPECT_EQ(SaidOnStandardError([&] { started = Start({path}, true); }), QStringList{sentence});
                EXPECT_FALSE(started);
                ASSERT_EQ(messages.shown.size(), 1u);
                EXPECT_EQ(messages.shown[0].text, sentence + kPadding);
                continue;
            }
            case Route::FileOpen:
                ASSERT_TRUE(Start({}, true));
                chooser.Accept(path);
                Frame().Execute(cmd::kFileOpen);
                break;
            case Route::RecentFile:
                ASSERT_TRUE(Start({}, true));
                app->AddToRecentFileList(path);
                Frame().Execute(cmd::kRecentFileFirst);
                break;
            case Route::Drop:
                ASSERT_TRUE(Start({}, true));
                ASSERT_TRUE(DropOnWindow(Frame(), {path}));
                EXPECT_TRUE(SaidWithin(1));
                break;
            }
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, "Could not open file: \"" + path + "\"" + kPadding + "\n\n" + reason);
            EXPECT_TRUE(app->Documents().empty());
        }
        EXPECT_EQ(ReadFilePreviewFacts({path}, true).refusal, reason);
        EXPECT_EQ(MakeDicomThumbnail(path, 128).refusal, reason);
        CDicomFile file;
        EXPECT_FALSE(file.OpenPreview(path));
        EXPECT_EQ(file.GetOpenRefusal(), reason);
    }
}

// A DICOM file without pixels opened by a route that says nothing of its own after the open (a path
// taken from the clipboard) keeps the loader's one message; the command-line print, which says why
// on standard error, shows none.
TEST_F(RefusalRoutes, ARouteThatSaysNothingKeepsTheLoadersMessage)
{
    const QString waveform = folder.filePath("ecg.dcm");
    ASSERT_TRUE(QFile::copy(kTestFiles + "waveform_ecg.dcm", waveform));
    ASSERT_TRUE(Start({}, true));
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->setText(waveform);
    messages.shown.clear();
    Frame().Execute(cmd::kOpenFromClipboard);
    ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join("|").toStdString();
    EXPECT_EQ(messages.shown[0].text, "Unknown file format    ");
    EXPECT_TRUE(app->Documents().empty());

    messages.shown.clear();
    QString errors;
    QTextStream err(&errors);
    EXPECT_EQ(PrintFileFromCommandLine(waveform, QString(), err), 1);
    EXPECT_EQ(errors, "Cannot open \"" + waveform + "\" for printing.\n");
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join("|").toStdString();
}

// A DICOM file whose JPEG 2000 colour components are sampled in a way no frame is made of (4:1:1,
// written by opj_compress) opens from the command line with a blank frame, and says why in its own
// sentence.
TEST_F(RefusalRoutes, ARefusedSamplingIsSaidOnTheCommandLine)
{
    const QString raw = folder.filePath("planes.raw");
    ASSERT_TRUE(Write(raw, QByteArray(32 * 16 + 2 * 8 * 16, char(90))));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", raw, "-o", folder.filePath("411.j2k"), "-n", "2", "-F",
                                               "32,16,3,8,u@1x1:4x1:4x1"}));
    const QString path = folder.filePath("411.dcm");
    ASSERT_TRUE(Write(path, crafted::Jpeg2000FramesFile({reftools::ReadAll(folder.filePath("411.j2k"))}, 16, 32, 3, "RGB")));
    messages.shown.clear();
    EXPECT_TRUE(SaidOnStandardError([&] { ASSERT_TRUE(Start({path}, true)); }).isEmpty());
    ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join("|").toStdString();
    EXPECT_EQ(messages.shown[0].text, "\"" + QDir::toNativeSeparators(path)
                                          + "\" cannot be shown: its JPEG 2000 colour components are sampled at sizes "
                                            "that do not make one picture" + kPadding);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(app->Documents().size(), 1u);
}

// A JPEG 2000 stream the decoder is not given, for what its coding asks of it (one tile of 2048 x
// 2048 whose tile-part header asks for code-blocks of 4 x 4) or for its cut end, says why as a
// picture file and as the frame of a DICOM file alike: on the command line and under the open
// dialog's preview; a file of several frames says it of its first frame.
TEST_F(RefusalRoutes, AJpeg2000StreamTheDecoderIsNotGivenSaysWhyAsAPictureAndAsAFrame)
{
    const crafted::Jpeg2000RefusedStreams streams = crafted::Jpeg2000StreamsNotDecoded();
    const QByteArray& costlyStream = streams.costly;
    ASSERT_EQ(costlyStream.size(), 9844);
    const QByteArray& cutStream = streams.cut;
    const struct
    {
        const char* name;
        QByteArray stream;
        QString (*reason)(qsizetype bytes, bool severalFrames);
    } cases[] = {
        {"costly", costlyStream,
         [](qsizetype bytes, bool several) {
             return several ? QStringLiteral("the JPEG 2000 coding of its first frame would ask far more of the decoder "
                                             "than the frame's %1 bytes can hold")
                                  .arg(bytes)
                            : QStringLiteral("its JPEG 2000 coding would ask far more of the decoder than its %1 bytes "
                                             "can hold")
                                  .arg(bytes);
         }},
        {"cut", cutStream,
         [](qsizetype, bool several) {
             return several ? QStringLiteral("the JPEG 2000 code stream of its first frame is cut before its end")
                            : QStringLiteral("its JPEG 2000 code stream is cut before its end");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString picture = folder.filePath(QStringLiteral("%1.j2k").arg(c.name));
        const QString frame = folder.filePath(QStringLiteral("%1.dcm").arg(c.name));
        const QString frames = folder.filePath(QStringLiteral("%1-two-frames.dcm").arg(c.name));
        const QByteArray frameFile = crafted::Jpeg2000FrameFile(c.stream, 2048, 2048);
        ASSERT_TRUE(Write(picture, c.stream));
        ASSERT_TRUE(Write(frame, frameFile));
        ASSERT_TRUE(Write(frames, crafted::Jpeg2000FramesFile({c.stream, c.stream}, 2048, 2048, 1, "MONOCHROME2")));
        const QString pictureReason = c.reason(c.stream.size(), false);
        const QString frameReason = c.reason(frameFile.size(), false);
        const QString framesReason = c.reason(c.stream.size(), true);

        messages.shown.clear();
        bool started = true;
        EXPECT_EQ(SaidOnStandardError([&] { started = Start({picture}, true); }),
                  QStringList{"\"" + picture + "\" did not open: " + pictureReason});
        EXPECT_FALSE(started);
        for (const auto& [path, reason] : {std::pair{frame, frameReason}, std::pair{frames, framesReason}}) {
            SCOPED_TRACE(path.toStdString());
            messages.shown.clear();
            EXPECT_TRUE(SaidOnStandardError([&] { ASSERT_TRUE(Start({path}, true)); }).isEmpty());
            ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join("|").toStdString();
            EXPECT_EQ(messages.shown[0].text,
                      "\"" + QDir::toNativeSeparators(path) + "\" cannot be shown: " + reason + kPadding);
        }
        EXPECT_EQ(ReadFilePreviewFacts({picture}, true).refusal, pictureReason);
        EXPECT_EQ(ReadFilePreviewFacts({frame}, true).refusal, frameReason);
        EXPECT_EQ(ReadFilePreviewFacts({frames}, true).refusal, framesReason);
    }
}

// Several files dropped or chosen at once: the ones that open do, and one message names every
// other, each with its reason, in the order given.
TEST_F(RefusalRoutes, SeveralRefusedFilesMakeOneMessage)
{
    ASSERT_TRUE(Start({}, true));
    const QString gifReason = PictureReason(gif);
    const QString good = folder.filePath("ct.dcm");
    ASSERT_TRUE(QFile::copy(kTestFiles + "CT_small.dcm", good));
    const QStringList paths{gif, junk, dicom, good};

    for (const Route route : {Route::Drop, Route::FileOpen}) {
        SCOPED_TRACE(Name(route));
        ASSERT_TRUE(Start({}, true));
        messages.shown.clear();
        if (route == Route::Drop) {
            ASSERT_TRUE(DropOnWindow(Frame(), paths));
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_TRUE(app->Documents().empty());
            EXPECT_TRUE(SaidWithin(1));
            Settle();
        } else {
            FileChooserResult chosen;
            chosen.accepted = true;
            chosen.paths = paths;
            chooser.answers.push_back(chosen);
            Frame().Execute(cmd::kFileOpen);
        }
        ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join("|").toStdString();
        EXPECT_EQ(messages.shown[0].stringId, 33797);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
        const QStringList lines = messages.shown[0].text.chopped(kPadding.size()).split('\n');
        ASSERT_EQ(lines.size(), 3) << messages.shown[0].text.toStdString();
        EXPECT_EQ(lines[0], "\"" + gif + "\" did not open: " + gifReason);
        EXPECT_EQ(lines[1], "\"" + junk + "\" did not open: it is no image, DICOM file, folder of DICOM files or "
                                          "DICOMDIR that could be read");
        EXPECT_TRUE(kCannotBeShown.match(lines[2]).hasMatch()) << lines[2].toStdString();
        for (const QString& line : lines)
            EXPECT_TRUE(kOneForm.match(line).hasMatch()) << line.toStdString();
        QStringList titles;
        for (const COrlinDICOMDoc* document : app->Documents())
            titles << document->GetTitle();
        EXPECT_EQ(titles, (QStringList{"huge-claim.dcm", "ct.dcm"}));
    }
}

// The command line opens its first name alone, whatever follows it: further names, good or
// refused and however many, are neither opened nor named. A refused first name is said as a lone
// name is, and the program ends.
TEST_F(RefusalRoutes, TheCommandLineOpensItsFirstNameAndIgnoresTheRest)
{
    const QString good = folder.filePath("ct.dcm");
    ASSERT_TRUE(QFile::copy(kTestFiles + "CT_small.dcm", good));
    const QString otherGood = folder.filePath("mr.dcm");
    ASSERT_TRUE(QFile::copy(kTestFiles + "MR_small.dcm", otherGood));
    const QString junkSentence = "\"" + junk + "\" did not open: it is no image, DICOM file, folder of DICOM files or "
                                               "DICOMDIR that could be read";
    // Further names: a good file first (the one a drop would open), then refused ones, then good
    // ones again, up to the count.
    const auto further = [&](int count) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << (i % 3 == 0 ? otherGood : i % 3 == 1 ? gif : QStringLiteral("gone-%1.png").arg(i));
        return names;
    };
    for (const int names : {2, 5, 200}) {
        for (const bool firstGood : {true, false}) {
            SCOPED_TRACE(std::to_string(names) + (firstGood ? " names, the first good" : " names, the first refused"));
            const QStringList arguments = QStringList{firstGood ? good : junk} + further(names - 1);
            messages.shown.clear();
            bool started = !firstGood;
            const QStringList said = SaidOnStandardError([&] { started = Start(arguments, true); });
            QStringList titles;
            if (app->GetMainFrame() != nullptr)
                for (const COrlinDICOMDoc* document : app->Documents())
                    titles << document->GetTitle();
            if (firstGood) {
                EXPECT_TRUE(started);
                EXPECT_EQ(said, QStringList{});
                EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join("|").toStdString();
                EXPECT_EQ(titles, QStringList{"ct.dcm"});
            } else {
                EXPECT_FALSE(started);
                EXPECT_EQ(said, QStringList{junkSentence});
                ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join("|").toStdString();
                EXPECT_EQ(messages.shown[0].text, junkSentence + kPadding);
                EXPECT_EQ(titles, QStringList{});
            }
        }
    }
}

// A folder names each of its files that did not open, with its reason, in the one message of
// several files, by every route: the folder's own line first when nothing of it opened (a folder is
// never called a file), then its files. A folder of a picture alone holds no DICOM series and says
// so of the picture; a JPEG 2000 code stream or file is such a picture, a DICOM file of a
// waveform holds no image; an old DICOMDIR and a link to a folder are no files of its images, and
// are not named.
TEST_F(RefusalRoutes, AFolderNamesEachOfItsFilesThatDidNotOpen)
{
    const QString frames = QStringLiteral("its [0-9]+ frames would take [0-9.]+ MB in memory, far more than its [0-9]+ "
                                          "bytes can hold");
    const QString picture = QStringLiteral("it is a picture, and a folder opens only the DICOM files in it");
    const QString noDicom = QStringLiteral("it is no DICOM file that could be read");
    struct File
    {
        QString name;
        QByteArray bytes;
        QString reason;  // a pattern; empty: it opens
    };
    QByteArray png;
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    }
    QByteArray ct, waveform, dicomdir;
    for (auto [name, bytes] : {std::pair{"test_files/CT_small.dcm", &ct},
                               std::pair{"test_files/waveform_ecg.dcm", &waveform},
                               std::pair{"test_files/dicomdirtests/DICOMDIR", &dicomdir}}) {
        QFile file(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        *bytes = file.readAll();
    }
    const QByteArray codeStream = crafted::Jpeg2000CodeStream({});
    ASSERT_TRUE(codeStream.startsWith("\xFF\x4F\xFF\x51"));
    // A folder to link to, which holds a file of its own.
    const QString elsewhere = folder.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere) && Write(elsewhere + "/ct.dcm", ct));
    const struct
    {
        const char* folder;
        std::vector<File> files;
        QString folderReason;  // empty: the folder opens
        bool linkToAFolder = false;
    } cases[] = {
        {"picture only", {{"photo.png", png, picture}}, "it holds no DICOM series"},
        {"code stream only", {{"picture.j2k", codeStream, picture}}, "it holds no DICOM series"},
        {"four refused",
         {{"a.dcm", crafted::TinyFramesFile(100000), frames},
          {"b.dcm", crafted::TinyFramesFile(100002), frames},
          {"c.dcm", crafted::TinyFramesFile(100004), frames},
          {"notes.dcm", "not a DICOM file at all", noDicom}},
         "none of its DICOM files opened"},
        {"empty", {}, "it holds no DICOM series"},
        {"a series beside them",
         {{"ct.dcm", ct, QString()},
          {"notes.dcm", "plain text", noDicom},
          {"photo.png", png, picture},
          {"picture.j2k", codeStream, picture},
          {"picture.jp2", crafted::Jp2FileWith(codeStream, 256, 256, 1, 17, {}), picture},
          {"ecg.dcm", waveform, "it holds no image"},
          {"DICOMDIR.OLD", dicomdir, QString()}},
         QString(),
         true},
    };
    for (const auto& c : cases) {
        const QString dir = folder.filePath(QString::fromLatin1(c.folder));
        ASSERT_TRUE(QDir().mkpath(dir));
        QStringList fileLines;
        if (c.linkToAFolder) {
            ASSERT_TRUE(QFile::link(elsewhere, dir + "/linked"));
        }
        for (const File& file : c.files) {
            ASSERT_TRUE(Write(dir + "/" + file.name, file.bytes));
            if (!file.reason.isEmpty())
                fileLines << QRegularExpression::escape("\"" + dir + "/" + file.name + "\" did not open: ") + file.reason;
        }
        const QString folderLine = "\"" + dir + "\" did not open: " + c.folderReason;
        // The lines said: the folder's first when it did not open, then one for each file in any order.
        const auto matches = [&](QStringList lines) -> testing::AssertionResult {
            if (!c.folderReason.isEmpty()) {
                if (lines.isEmpty() || lines.takeFirst() != folderLine)
                    return testing::AssertionFailure() << "no folder line first";
            }
            if (lines.size() != fileLines.size())
                return testing::AssertionFailure() << lines.size() << " file lines, not " << fileLines.size();
            for (const QString& pattern : fileLines) {
                const QRegularExpression line(QRegularExpression::anchoredPattern(pattern));
                if (std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return line.match(l).hasMatch(); }) != 1)
                    return testing::AssertionFailure() << "no one line " << pattern.toStdString();
            }
            return testing::AssertionSuccess();
        };
        for (const Route route : {Route::CommandLine, Route::Drop, Route::FileOpen}) {
            SCOPED_TRACE(std::string(Name(route)) + ": " + c.folder);
            messages.shown.clear();
            bool started = true;
            switch (route) {
            case Route::CommandLine: {
                const QStringList said = SaidOnStandardError([&] { started = Start({dir}, true); });
                EXPECT_EQ(started, c.folderReason.isEmpty());
                if (!c.folderReason.isEmpty()) {
                    EXPECT_TRUE(matches(said)) << said.join('\n').toStdString();
                } else {
                    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
                }
                break;
            }
            case Route::Drop:
                ASSERT_TRUE(Start({}, true));
                ASSERT_TRUE(DropOnWindow(Frame(), {dir}));
                EXPECT_TRUE(SaidWithin(1));
                Settle();
                break;
            case Route::FileOpen:
                ASSERT_TRUE(Start({}, true));
                chooser.Accept(dir);
                Frame().Execute(cmd::kFileOpen);
                break;
            case Route::RecentFile:
                break;
            }
            ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join("|").toStdString();
            const QString text = messages.shown[0].text;
            EXPECT_FALSE(text.contains("Could not open file")) << text.toStdString();
            EXPECT_TRUE(text.endsWith(kPadding));
            EXPECT_TRUE(matches(text.chopped(kPadding.size()).split('\n'))) << text.toStdString();
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
            if (started) {
                EXPECT_EQ(app->Documents().size(), c.folderReason.isEmpty() ? 1u : 0u);
            }
        }
    }
}

// A folder whose one series holds nothing to show (a secondary capture without pixel data): the
// series is named in its own message, then the folder's sentence says why nothing opened, in a box
// by a drop or File > Open, on standard error from the command line (and in no second box).
TEST_F(RefusalRoutes, AFolderWhoseSeriesHoldNothingToShowSaysSoOnEveryRoute)
{
    const QString dir = folder.filePath("cover");
    ASSERT_TRUE(QDir().mkpath(dir));
    crafted::Stream s;
    s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Element(0x0008, 0x0018, "UI", "2.25.777001")
        .Element(0x0008, 0x0060, "CS", "OT")
        .Element(0x0010, 0x0010, "PN", "NO^PIXELS")
        .Element(0x0010, 0x0020, "LO", "P3")
        .Element(0x0020, 0x000D, "UI", "2.25.777002")
        .Element(0x0020, 0x000E, "UI", "2.25.777003")
        .Element(0x0020, 0x0013, "IS", "1");
    ASSERT_TRUE(Write(dir + "/cover.dcm", crafted::Part10(crafted::kExplicitLE, s.bytes)));
    const QString seriesSaid = QStringLiteral("\"cover.dcm\" holds nothing that can be shown.    ");
    const QString folderSaid = "\"" + dir + "\" did not open: its DICOM files hold nothing to show";
    for (const Route route : {Route::CommandLine, Route::Drop, Route::FileOpen}) {
        SCOPED_TRACE(Name(route));
        messages.shown.clear();
        switch (route) {
        case Route::CommandLine: {
            bool started = true;
            EXPECT_EQ(SaidOnStandardError([&] { started = Start({dir}, true); }), QStringList{folderSaid});
            EXPECT_FALSE(started);
            EXPECT_EQ(messages.Texts(), QStringList{seriesSaid});
            continue;
        }
        case Route::Drop:
            ASSERT_TRUE(Start({}, true));
            ASSERT_TRUE(DropOnWindow(Frame(), {dir}));
            EXPECT_TRUE(SaidWithin(2));
            break;
        case Route::FileOpen:
            ASSERT_TRUE(Start({}, true));
            chooser.Accept(dir);
            Frame().Execute(cmd::kFileOpen);
            break;
        case Route::RecentFile:
            break;
        }
        EXPECT_EQ(messages.Texts(), (QStringList{seriesSaid, folderSaid + kPadding}));
        EXPECT_TRUE(app->Documents().empty());
    }
}

// A file the user may not read says the system's reason on the command line, through File > Open
// and as a file of a dropped folder. Root reads every file, so the routes run as nobody.
TEST_F(RefusalRoutes, AFileRefusedForPermissionSaysTheSystemsReason)
{
    const QByteArray given = qgetenv("ORLINVIEW_UNREADABLE_FOLDER");
    if (given.isEmpty()) {
        const QString dir = folder.filePath("locked");
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(QFile::copy(kTestFiles + "CT_small.dcm", dir + "/ct.dcm"));
        ASSERT_TRUE(QFile::copy(kTestFiles + "MR_small.dcm", dir + "/locked.dcm"));
        ASSERT_TRUE(QFile::setPermissions(dir + "/locked.dcm", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (geteuid() != 0) {
            RunUnreadableFileRoutes(dir);
            return;
        }
        for (const QString& open : {folder.path(), dir})
            ASSERT_TRUE(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
        ASSERT_TRUE(QFile::setPermissions(dir + "/ct.dcm", QFileDevice::Permissions(0x4444)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORLINVIEW_UNREADABLE_FOLDER", dir);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QString output;
        EXPECT_TRUE(RerunThisProgramAsNobody("RefusalRoutes.AFileRefusedForPermissionSaysTheSystemsReason", env,
                                             patience::kProcessMs, output))
            << output.toStdString();
        return;
    }
    RunUnreadableFileRoutes(QString::fromLocal8Bit(given));
}

// A disc dropped by its DICOMDIR or by its folder opens in the browser, as from the command line,
// and opens no series by itself.
TEST_F(RefusalRoutes, DroppedDiscOpensTheBrowser)
{
    const QString disc = folder.filePath("disc");
    ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, disc));
    ASSERT_TRUE(QFileInfo(disc + "/DICOMDIR").isFile());
    for (const QString& dropped : {disc + "/DICOMDIR", disc}) {
        SCOPED_TRACE(dropped.toStdString());
        ASSERT_TRUE(Start({}, true));
        modals.clear();
        messages.shown.clear();
        ASSERT_TRUE(DropOnWindow(Frame(), {dropped}));
        EXPECT_TRUE(modals.isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !modals.isEmpty(); }, patience::kEventMs));
        EXPECT_EQ(modals, QStringList{"MCDlgOpenDicomdir"});
        EXPECT_TRUE(app->Documents().empty());
        EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join("|").toStdString();
    }
}

// Cancel while a folder loads: nothing is said, from the command line or from a drop.
TEST_F(RefusalRoutes, CancelledFolderSaysNothing)
{
    const QString series = folder.filePath("series");
    ASSERT_TRUE(QDir().mkpath(series));
    ASSERT_TRUE(QFile::copy(kTestFiles + "CT_small.dcm", series + "/ct.dcm"));
    FakeProgressFactory progress;
    progress.cancelAtPump = 1;
    bool started = false;
    EXPECT_TRUE(SaidOnStandardError([&] { started = Start({series}, true); }).isEmpty());
    // Nothing failed: the program goes on with its window, and no series window.
    EXPECT_TRUE(started);
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join("|").toStdString();
    ASSERT_FALSE(progress.made.empty());
    EXPECT_TRUE(progress.made.front()->cancelled);

    // Dropped with a refused file after it: the cancel ends the drop's opens, and nothing is said.
    progress.cancelAtPump = -1;
    ASSERT_TRUE(Start({}, true));
    progress.cancelAtPump = 1;
    progress.made.clear();
    ASSERT_TRUE(DropOnWindow(Frame(), {series, junk}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !progress.made.empty() && progress.made.front()->destroyed; }, patience::kEventMs));
    Settle();
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join("|").toStdString();
    EXPECT_TRUE(app->Documents().empty());
}

namespace
{
// The line under a preview that says why; null when the window has none.
const QLabel* ReasonLine(const QWidget& window)
{
    return window.findChild<QLabel*>(QStringLiteral("previewReason"));
}

// Whether the window shows `reason` in its line, below the frame `frame`.
testing::AssertionResult SaysUnder(const QWidget& window, const QWidget& frame, const QRegularExpression& reason)
{
    const QLabel* line = ReasonLine(window);
    if (line == nullptr)
        return testing::AssertionFailure() << "no reason line";
    if (line->isHidden())
        return testing::AssertionFailure() << "the line is hidden";
    if (!reason.match(line->text()).hasMatch())
        return testing::AssertionFailure() << "the line says \"" << line->text().toStdString() << "\"";
    const int below = frame.mapTo(&window, QPoint(0, frame.height())).y();
    if (line->mapTo(&window, QPoint(0, 0)).y() < below)
        return testing::AssertionFailure() << "the line is not under the frame";
    return testing::AssertionSuccess();
}

QRegularExpression Exactly(const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(text)));
}

const QRegularExpression kHugeClaimReason(QStringLiteral(
    "^its 46340 x 46340 picture would take [0-9.]+ MB in memory, far more than its 750 bytes can hold$"));
}  // namespace

// The open dialog's preview, the browser's image preview and the study preview of a file the
// viewer refuses say why in a line under the frame; a file that shows has no line.
TEST_F(RefusalRoutes, PreviewsOfARefusedFileSayWhyUnderTheFrame)
{
    ASSERT_TRUE(Start({}, false));
    const QString dose = folder.filePath("dose.dcm");
    ASSERT_TRUE(QFile::copy(kTestFiles + "rtdose_1frame.dcm", dose));
    ASSERT_TRUE(QFile::copy(kTestFiles + "CT_small.dcm", folder.filePath("ct.dcm")));
    QString noSuchFile = QString::fromLocal8Bit(std::strerror(ENOENT));
    noSuchFile[0] = noSuchFile[0].toLower();

    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), folder.path());
    dialog.IconsBox()->setChecked(true);
    // Laid out unshown: a shown dialog's list takes the typed name over.
    dialog.resize(dialog.sizeHint());
    const struct
    {
        QString name;
        QRegularExpression reason;
    } refused[] = {
        {"wide.gif", Exactly(PictureReason(gif))},
        {"notes.bin", Exactly("it is no image, DICOM file, folder of DICOM files or DICOMDIR that could be read")},
        {"huge-claim.dcm", kHugeClaimReason},
        {"dose.dcm", Exactly("grey pixels of 32 bits cannot be shown (8, 12 or 16 bits only)")},
    };
    for (const auto& file : refused) {
        SCOPED_TRACE(file.name.toStdString());
        dialog.setDirectory(folder.path());
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(file.name);
        dialog.OnFileNameChange();
        ASSERT_TRUE(previewwait::PreviewShown(dialog));
        // Drawn unshown, as a grab does: laid out as it would show.
        dialog.grab();
        EXPECT_TRUE(SaysUnder(dialog, *dialog.Preview(), file.reason));
        EXPECT_EQ(dialog.Preview()->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                  MCFileDialog::PlaceholderImage());
    }
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText("ct.dcm");
    dialog.OnFileNameChange();
    ASSERT_TRUE(previewwait::PreviewShown(dialog));
    ASSERT_NE(ReasonLine(dialog), nullptr);
    EXPECT_TRUE(ReasonLine(dialog)->isHidden());
    EXPECT_NE(dialog.Preview()->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              MCFileDialog::PlaceholderImage());

    // A disc whose series holds the refused file, a missing one and a DICOM file whose 32-bit
    // pixels are not shown.
    const QString disc = folder.filePath("disc");
    ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, disc));
    CDicomFile dicomdir;
    ASSERT_TRUE(dicomdir.ReadDicomDir(disc + "/DICOMDIR"));
    MCDlgOpenDicomdir browser(*app, disc + "/", &dicomdir);
    ASSERT_TRUE(browser.IsUsable());
    browser.show();
    MCDicomDirItem item{MCDicomDirItem::kImage, -1, 0, 0, 0};
    const CDicomDir& model = browser.Model();
    for (size_t p = 0; p < model.GetPatientCount() && item.patient < 0; ++p)
        for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount() && item.patient < 0; ++s)
            for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount() && item.patient < 0; ++r)
                if (model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetImageCount() >= 4)
                    item = MCDicomDirItem{MCDicomDirItem::kImage, int(p), int(s), int(r), 0};
    ASSERT_GE(item.patient, 0);
    const CDicomDirSeries* series =
        model.GetPatient(size_t(item.patient))->GetStudy(size_t(item.study))->GetSeries(size_t(item.series));
    const auto path = [series](size_t i) { return series->GetImage(i)->GetFullPath(); };
    ASSERT_TRUE(QFile::remove(path(0)) && Write(path(0), crafted::HugeClaimJpegFile()));
    ASSERT_TRUE(QFile::remove(path(1)));
    ASSERT_TRUE(QFile::remove(path(2)) && QFile::copy(dose, path(2)));
    const QRegularExpression reasons[] = {
        kHugeClaimReason, Exactly(noSuchFile),
        Exactly("grey pixels of 32 bits cannot be shown (8, 12 or 16 bits only)")};
    auto* previewButton = browser.findChild<QWidget*>(QStringLiteral("ctl1228"));
    ASSERT_NE(previewButton, nullptr);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        item.image = i;
        ASSERT_TRUE(browser.SelectItem(item));
        QCoreApplication::processEvents();
        ASSERT_TRUE(previewwait::PreviewShown(browser));
        browser.layout()->activate();
        EXPECT_TRUE(SaysUnder(browser, *previewButton, reasons[i]));
    }
    item.image = 3;
    ASSERT_TRUE(browser.SelectItem(item));
    QCoreApplication::processEvents();
    ASSERT_TRUE(previewwait::PreviewShown(browser));
    EXPECT_TRUE(ReasonLine(browser)->isHidden());
    EXPECT_NE(browser.PreviewPicture().size(), QSize());

    // Preview Series... of the same series pages through the same three.
    MCDlgStudyPreview preview(series);
    ASSERT_TRUE(preview.IsValid());
    preview.show();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        preview.GoTo(i);
        ASSERT_TRUE(previewwait::Shown([&] { return preview.IsPositionPending(); }));
        preview.layout()->activate();
        EXPECT_TRUE(SaysUnder(preview, *preview.Picture(), reasons[i]));
    }
    preview.GoTo(3);
    ASSERT_TRUE(previewwait::Shown([&] { return preview.IsPositionPending(); }));
    EXPECT_TRUE(ReasonLine(preview)->isHidden());
    EXPECT_FALSE(preview.Source().Picture().isNull());
    preview.hide();

    // Preview Series... of a series of one image whose file is gone says which and why.
    MCDicomDirItem single{MCDicomDirItem::kSeries, -1, 0, 0, 0};
    for (size_t p = 0; p < model.GetPatientCount() && single.patient < 0; ++p)
        for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount() && single.patient < 0; ++s)
            for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount() && single.patient < 0; ++r)
                if (model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetImageCount() == 1)
                    single = MCDicomDirItem{MCDicomDirItem::kSeries, int(p), int(s), int(r), 0};
    ASSERT_GE(single.patient, 0);
    const QString lone = model.GetPatient(size_t(single.patient))
                             ->GetStudy(size_t(single.study))
                             ->GetSeries(size_t(single.series))
                             ->GetImage(0)
                             ->GetFullPath();
    ASSERT_TRUE(QFile::remove(lone));
    ASSERT_TRUE(browser.SelectItem(single));
    QCoreApplication::processEvents();
    messages.shown.clear();
    browser.findChild<QPushButton*>(QStringLiteral("ctl1481"))->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Could not open file: \"" + lone + "\"" + kPadding + "\n\n" + noSuchFile);

    // The study preview of an open document whose frame is blank.
    COrlinDICOMDoc* document = app->OpenDocumentFile(dicom);
    ASSERT_NE(document, nullptr);
    MCDlgStudyPreview ofDocument(document);
    ASSERT_TRUE(ofDocument.IsValid());
    ofDocument.show();
    ofDocument.layout()->activate();
    EXPECT_TRUE(SaysUnder(ofDocument, *ofDocument.Picture(), kHugeClaimReason));
}

// A file whose header reads but whose encapsulated pixel data is cut inside its frames (200 RLE
// frames of 512 x 512, the file cut in half) is said to be unreadable on the command line and under
// the open dialog's preview, and the preview shows none of its header's figures beside those words;
// the whole file shows its patient, its frames and what it needs.
TEST_F(RefusalRoutes, APreviewShowsNoFiguresOfAFileItSaysIsUnreadable)
{
    crafted::Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").Element(0x0010, 0x0010, "PN", "Cut^Cine");
    s.US(0x0028, 0x0002, 1).Element(0x0028, 0x0004, "CS", "MONOCHROME2").Element(0x0028, 0x0008, "IS", "200");
    s.US(0x0028, 0x0010, 512).US(0x0028, 0x0011, 512);
    s.US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8).US(0x0028, 0x0102, 7).US(0x0028, 0x0103, 0);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
    const QByteArray frame = crafted::RleReplicateFragment(512 * 512 / 128);
    for (int i = 0; i < 200; ++i)
        s.Item(uint32_t(frame.size())).Raw(frame);
    s.SequenceEnd();
    const QByteArray bytes = crafted::Part10("1.2.840.10008.1.2.5", s.bytes);
    const QString whole = folder.filePath("whole.dcm"), cut = folder.filePath("cut.dcm");
    ASSERT_TRUE(Write(whole, bytes));
    ASSERT_TRUE(Write(cut, bytes.left(bytes.size() / 2)));

    // The words of the command line and of File > Open for it.
    const QString unreadable = QStringLiteral("it is no image, DICOM file, folder of DICOM files or DICOMDIR that could "
                                              "be read");
    bool started = true;
    EXPECT_EQ(SaidOnStandardError([&] { started = Start({cut}, false); }),
              QStringList{"\"" + cut + "\" did not open: " + unreadable});
    EXPECT_FALSE(started);
    ASSERT_TRUE(Start({}, true));
    messages.shown.clear();
    chooser.Accept(cut);
    Frame().Execute(cmd::kFileOpen);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Could not open file: \"" + cut + "\"" + kPadding + "\n\n" + unreadable);

    ASSERT_TRUE(Start({}, false));
    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), folder.path());
    dialog.IconsBox()->setChecked(true);
    dialog.resize(dialog.sizeHint());
    // The selection's figure is every file's weight together, as an open of each would weigh it.
    const QString twoFigure =
        MemoryFigureText(double(CDicomFile::WeighFile(cut, nullptr) + CDicomFile::WeighFile(whole, nullptr)) / 1048576.0);
    const struct
    {
        const char* text;  // the file name box
        bool read;         // the first file's facts shown
        QString figure;    // empty: none
    } selections[] = {
        {"whole.dcm", true, MemoryFigureText(double(CDicomFile::WeighFile(whole, nullptr)) / 1048576.0)},
        {"cut.dcm", false, {}},
        // A selection of two keeps its figure, whatever its first file shows.
        {"\"cut.dcm\" \"whole.dcm\"", false, twoFigure},
    };
    for (const auto& selection : selections) {
        SCOPED_TRACE(selection.text);
        const bool read = selection.read;
        dialog.setDirectory(folder.path());
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(selection.text);
        dialog.OnFileNameChange();
        ASSERT_TRUE(previewwait::PreviewShown(dialog));
        dialog.grab();
        if (read) {
            EXPECT_TRUE(ReasonLine(dialog)->isHidden());
        } else {
            EXPECT_TRUE(SaysUnder(dialog, *dialog.Preview(), Exactly(UnreadableDicomReason())));
        }
        EXPECT_EQ(dialog.Fact(1750)->text(), read ? QStringLiteral("Cut^Cine") : previewlabels::kPatientName);
        EXPECT_EQ(dialog.Fact(1030)->text(), read ? QStringLiteral("Frames : 200") : previewlabels::kFrames);
        EXPECT_EQ(dialog.Fact(1433)->text(),
                  read ? QStringLiteral("Size : %1KB").arg(bytes.size() / 1024) : previewlabels::kSize);
        EXPECT_EQ(dialog.Fact(1635)->text(), selection.figure);
    }
}

// A reason follows a file's name on every route: its first word in lower case unless it is
// written so (an abbreviation), no full stop of its own; a name is never taken for a format.
TEST(RefusalWords, AReasonIsAClauseAfterTheNameAsWritten)
{
    const struct
    {
        const char* given;
        const char* clause;
    } reasons[] = {
        {"No such file or directory", "no such file or directory"},
        {"JPEG 2000 streams of this kind cannot be decoded", "JPEG 2000 streams of this kind cannot be decoded"},
        {"I/O error", "I/O error"},
        {"A 12-bit TIFF cannot be read.  ", "a 12-bit TIFF cannot be read"},
        {"its 100 x 100 picture would take 1.2 MB in memory, far more than its 30 bytes can hold.",
         "its 100 x 100 picture would take 1.2 MB in memory, far more than its 30 bytes can hold"},
        {"", ""},
    };
    for (const auto& r : reasons) {
        SCOPED_TRACE(r.given);
        EXPECT_EQ(AsReasonClause(QString::fromUtf8(r.given)), QString::fromUtf8(r.clause));
    }
    const QString name = QStringLiteral("/tmp/100%1 %2.gif");
    EXPECT_EQ(DidNotOpenText(name, QStringLiteral("Its picture.")), "\"" + name + "\" did not open: its picture");
    EXPECT_EQ(CouldNotOpenText(name, QStringLiteral("Its picture.")),
              "Could not open file: \"" + name + "\"    \n\nits picture");
    EXPECT_EQ(CouldNotOpenText(name, QString()), "Could not open file: \"" + name + "\"    ");
    EXPECT_EQ(CannotBeShownText(name, QStringLiteral("its frame.")), "\"" + name + "\" cannot be shown: its frame");
}

// Native pixel data that holds fewer bytes than its frames need: a cut file (pydicom's own, and a
// file cut inside its first frame), an undefined length, a length shorter than one frame. The
// command line, the open dialog's preview and the browser's preview each say how many bytes it
// holds and how many its frames need, as pydicom (and DCMTK) count them; frames that are whole
// within a length that ends in the file still open.
TEST_F(RefusalRoutes, PixelDataShorterThanItsFramesIsSaidSo)
{
    // Three 8 x 8 frames of 16 bits (128 bytes each) written by pydicom, then spoiled byte by
    // byte; for each file: its name, the bytes its pixel data holds and the bytes its frames need.
    const QString script = QStringLiteral(R"PY(
import os, struct
folder = sys.argv[1]
ds = base(8, 8)
ds.NumberOfFrames = 3
ds.PixelData = np.arange(3 * 64, dtype='<u2').tobytes()
intact = os.path.join(folder, 'intact.dcm')
save(ds, intact)
data = open(intact, 'rb').read()
at = data.index(b'\xe0\x7f\x10\x00OW\x00\x00')
value = at + 12
needed = ds.Rows * ds.Columns * ds.SamplesPerPixel * ds.BitsAllocated // 8 * ds.NumberOfFrames
def write(name, content, held):
    open(os.path.join(folder, name), 'wb').write(content)
    print(name, held, needed, ds.NumberOfFrames)
write('cut.dcm', data[:value + 100], 100)
write('undefined.dcm', data[:at + 8] + struct.pack('<I', 0xFFFFFFFF) + data[value:value + 300], 300)
write('short.dcm', data[:at + 8] + struct.pack('<I', 100) + data[value:value + 100], 100)
write('partial.dcm', data[:at + 8] + struct.pack('<I', 2 * 128 + 50) + data[value:value + 2 * 128 + 50], 2 * 128 + 50)
cut = os.path.join(sys.argv[2], 'MR_truncated.dcm')
with open(cut, 'rb') as f:
    mr = pydicom.dcmread(f, stop_before_pixels=True)
    start = f.tell() + 12
print('MR_truncated.dcm', os.path.getsize(cut) - start, mr.Rows * mr.Columns * mr.BitsAllocated // 8, mr.get('NumberOfFrames', 1))
)PY");
    QByteArray out;
    ASSERT_TRUE(pyfixture::Run(script, {folder.path(), kTestFiles}, &out));
    struct Case
    {
        QString path;
        qulonglong held = 0;
        qulonglong needed = 0;
        qulonglong frames = 0;
    };
    std::vector<Case> cases;
    for (const QByteArray& line : out.trimmed().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        ASSERT_EQ(words.size(), 4);
        const QString name = QString::fromLatin1(words[0]);
        cases.push_back({name == "MR_truncated.dcm" ? kTestFiles + name : folder.filePath(name), words[1].toULongLong(),
                         words[2].toULongLong(), words[3].toULongLong()});
    }
    ASSERT_EQ(cases.size(), 5u);
    // DCMTK counts pydicom's cut file the same: the bytes its frame needs, and what is left of it.
    const dcmdump::Result mr = dcmdump::Run(cases.back().path, {QStringLiteral("+E")});
    EXPECT_TRUE(QString::fromStdString(mr.errors)
                    .contains(QStringLiteral("larger (%1) than remaining bytes (%2)").arg(cases.back().needed).arg(cases.back().held)))
        << mr.errors;

    for (const Case& k : cases) {
        const bool partial = k.path.endsWith("partial.dcm");
        SCOPED_TRACE(k.path.toStdString());
        ASSERT_LT(k.held, k.needed);
        if (partial) {
            // Two whole frames of three within a length that ends in the file: they open, as the
            // frames a file holds always did.
            messages.shown.clear();
            ASSERT_TRUE(Start({k.path}, true));
            ASSERT_EQ(app->Documents().size(), 1u);
            EXPECT_EQ(app->Documents().front()->GetSeries().GetFrameCount(), 2u);
            EXPECT_TRUE(MakeDicomThumbnail(k.path, 128).refusal.isEmpty());
            continue;
        }
        const QString frames =
            k.frames == 1 ? QStringLiteral("its frame needs") : QStringLiteral("its %1 frames need").arg(k.frames);
        const QString reason = QStringLiteral("its pixel data holds %1 bytes, fewer than the %2 bytes %3")
                                   .arg(k.held)
                                   .arg(k.needed)
                                   .arg(frames);
        bool started = true;
        const QStringList said = SaidOnStandardError([&] { started = Start({k.path}, false); });
        EXPECT_FALSE(started);
        EXPECT_EQ(said, QStringList{"\"" + k.path + "\" did not open: " + reason});
        EXPECT_EQ(MakeDicomThumbnail(k.path, 128).refusal, reason);
        EXPECT_EQ(ReadFilePreviewFacts({k.path}, true).refusal, reason);
    }
}

namespace
{
// An 8-bit grey TIFF of 2048 x 2047 in one uncompressed strip at byte 8, its directory at byte
// 4 MiB. Taken for a big-endian data set (as a header read once took any file), its first bytes
// make an element of 16 KiB, and the strip holds, after those, elements of 1 MiB each to its end.
QByteArray TiffThatReadsOnAsDicom()
{
    constexpr uint32_t kWidth = 2048, kHeight = 2047, kStrip = kWidth * kHeight, kDirectory = 0x400000;
    QByteArray file(kDirectory, '\0');
    const auto le16 = [&](qsizetype at, uint16_t v) {
        file[at] = char(v & 0xFF);
        file[at + 1] = char(v >> 8);
    };
    const auto le32 = [&](qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    file[0] = 'I';
    file[1] = 'I';
    le16(2, 42);
    le32(4, kDirectory);  // bytes 00 00 40 00: 0x4000 read big-endian
    for (qsizetype at = 8 + 0x4000; at + 8 + 0x100000 <= 8 + qsizetype(kStrip); at += 8 + 0x100000) {
        const char element[8] = {0x00, 0x08, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00};
        file.replace(at, 8, element, 8);
    }
    const uint16_t entries[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {277, 3}, {278, 4}, {279, 4}};
    const uint32_t values[] = {kWidth, kHeight, 8, 1, 1, 8, 1, kHeight, kStrip};
    QByteArray directory(2 + 12 * 9 + 4, '\0');
    file += directory;
    le16(kDirectory, 9);
    for (int i = 0; i < 9; ++i) {
        const qsizetype at = kDirectory + 2 + 12 * i;
        le16(at, entries[i][0]);
        le16(at + 2, entries[i][1]);
        le32(at + 4, 1);
        if (entries[i][1] == 3)
            le16(at + 8, uint16_t(values[i]));
        else
            le32(at + 8, values[i]);
    }
    return file;
}
}  // namespace

// A file that is no DICOM is left as DICOM at its first bytes: a TIFF that a header read would go
// on reading as elements to its end opens as the picture it is, with no DICOM read past its first
// piece. Data sets without a preamble (pydicom's, and one whose first element is beyond the byte
// order test) still read, in the byte order they were written in.
TEST_F(RefusalRoutes, AFileThatIsNoDicomIsLeftAtItsFirstBytes)
{
    const QString tiff = folder.filePath("strip.tif");
    ASSERT_TRUE(Write(tiff, TiffThatReadsOnAsDicom()));
    // A TIFF as libtiff reads it.
    QProcess tiffinfo;
    tiffinfo.start(QStringLiteral("tiffinfo"), {tiff});
    ASSERT_TRUE(tiffinfo.waitForFinished(patience::kProcessMs));
    const QString info = QString::fromUtf8(tiffinfo.readAllStandardOutput());
    ASSERT_TRUE(info.contains(QStringLiteral("Image Width: 2048 Image Length: 2047"))) << info.toStdString();
    std::atomic<uint64_t> farthest{0};
    CDicomFile::SetReadHook([&](uint64_t, uint64_t to, bool) {
        uint64_t seen = farthest.load();
        while (to > seen && !farthest.compare_exchange_weak(seen, to)) {
        }
    });
    ASSERT_TRUE(Start({tiff}, false));
    CDicomFile::SetReadHook({});
    ASSERT_EQ(app->Documents().size(), 1u);
    EXPECT_EQ(app->Documents().front()->GetSeries().GetFrameCount(), 1u);
    EXPECT_LE(farthest.load(), uint64_t(64 * 1024));

    // Data sets without a preamble: each element's value as pydicom reads it.
    const QString script = QStringLiteral(R"PY(
import os
folder, tests = sys.argv[1], sys.argv[2]
ds = Dataset()
ds.Modality = 'OT'
ds.Manufacturer = 'Orlinware'
ds.InstitutionName = 'A Test Institution Of Some Length'
ds.ReferringPhysicianName = 'Nobody'
ds.PatientName = 'Bare^Late'
ds.PatientID = 'LATE1'
ds.StudyID = '1'
ds.StudyDescription = 'Bare data set whose first element is beyond the test'
ds.is_little_endian = True
ds.is_implicit_VR = True
late = os.path.join(folder, 'late.dcm')
pydicom.filewriter.dcmwrite(late, ds, write_like_original=True)
assert os.path.getsize(late) >= 132 and open(late, 'rb').read(4) == b'\x08\x00\x60\x00'
print(late, 'OT', '0010', '0020', 'LATE1')
for name in ('ExplVR_LitEndNoMeta.dcm', 'ExplVR_BigEndNoMeta.dcm', 'rtstruct.dcm'):
    d = pydicom.dcmread(os.path.join(tests, name), force=True)
    print(os.path.join(tests, name), d.Modality, '0008', '0018', d.SOPInstanceUID)
)PY");
    QByteArray out;
    ASSERT_TRUE(pyfixture::Run(script, {folder.path(), kTestFiles}, &out));
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    for (const QByteArray& line : lines) {
        const QList<QByteArray> words = line.split(' ');
        ASSERT_EQ(words.size(), 5);
        const QString path = QString::fromUtf8(words[0]);
        SCOPED_TRACE(path.toStdString());
        CDicomHeader header;
        ASSERT_TRUE(header.ReadHeader(path));
        const auto value = [&](uint16_t group, uint16_t element) {
            const CDicomTag* tag = header.FindTag(group, element);
            QString text = tag ? tag->GetValueText(QString()) : QStringLiteral("(missing)");
            while (text.endsWith(QChar(0)) || text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            return text;
        };
        EXPECT_EQ(value(0x0008, 0x0060), QString::fromUtf8(words[1]));
        EXPECT_EQ(value(uint16_t(words[2].toUInt(nullptr, 16)), uint16_t(words[3].toUInt(nullptr, 16))),
                  QString::fromUtf8(words[4]));
    }
}
