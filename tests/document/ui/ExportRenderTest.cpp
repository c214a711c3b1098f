// Annotated rendering of a frame, the clipboard and the picture exports. Written files are read
// back by ImageMagick (BMP, PNG, TIFF, JPEG size and quality) and opj_decompress (JPEG 2000).
// Widget test main: text is measured and drawn with a QGuiApplication.

#include "common/CraftedOverlayFrames.h"
#include "common/FakeDocumentView.h"
#include "common/FakeFileChooser.h"
#include "common/FakeMainFrame.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ReferenceTools.h"
#include "common/RerunTest.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/DisplayRendering.h"
#include "document/DocumentDialogs.h"
#include "document/ExportStrings.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "document/MCOverlayObject.h"
#include "document/OverlayDrawing.h"
#include "document/ui/DocumentDialogsUi.h"
#include "document/ui/MCSaveDialog.h"
#include "imaging/MCImage.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "services/ui/MCMessageBoxResponder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Doc = COrlinDICOMDoc;
const QString kMagick = QStringLiteral("/usr/bin/convert");

// Answers the save chooser with a path and a quality; records the requests.
class SaveDialogs : public IDocumentDialogs
{
public:
    std::vector<FileChooserRequest> requests;
    std::vector<int> qualitiesOffered;
    QString path;
    int quality = -1; // < 0: keep the offered quality
    bool RunCineOptions(MCCineOptionsData&) override { return false; }
    bool RunPixelSpacing(MCPixelSpacingData&) override { return false; }
    void RunRegionDetails(COrlinDICOMDoc&) override {}
    void RunViewDicomDir(COrlinDICOMDoc&) override {}
    bool RunColorDialog(QColor&) override { return false; }
    FileChooserResult RunSaveWithQuality(const FileChooserRequest& request, int& q) override
    {
        requests.push_back(request);
        qualitiesOffered.push_back(q);
        if (quality >= 0)
            q = quality;
        return FileChooserResult{!path.isEmpty(), {path}, 0};
    }
};

class Export : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    FakeMainFrame mainFrame;
    FakeDocumentView view;
    FakeFileChooser chooser;
    SaveDialogs dialogs;
    IDocumentDialogs* previousDialogs = nullptr;
    QTemporaryDir dir;
    QString out;
    Doc doc;
    MCOverlayObject arrow{MCOverlayObject::TypeArrow};

    void SetUp() override
    {
        previousDialogs = SetDocumentDialogs(&dialogs);
        out = dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
        const QString path = dir.filePath("scan.dcm");
        // Three 256 x 200 frames of a ramp that differs per frame; spacing 0.5 mm.
        ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(200, 256, 8, 0)
ds.NumberOfFrames = 3
ds.PixelSpacing = [0.5, 0.5]
ds.WindowCenter = 128
ds.WindowWidth = 256
y, x = np.mgrid[0:200, 0:256]
ds.PixelData = np.concatenate([((x + 2 * y + 60 * k) % 256).astype(np.uint8).ravel() for k in range(3)]).tobytes()
save(ds, sys.argv[1])
)PY",
                                   {path}));
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_EQ(doc.GetSeries().GetFrameCount(), 3u);
        doc.SetView(&view);
        mainFrame.activeDocument = &doc;
        services.state.showOverlayText = 0;
        arrow.SetImageRect({0, 0, 256, 200});
        arrow.SetPoint(0, 100, 100);
        arrow.SetPoint(1, 200, 100);
        arrow.color = 0x00FF8000;
    }
    void TearDown() override { SetDocumentDialogs(previousDialogs); }

    // The display picture of a frame as the screen shows it (no annotations).
    QImage Display(std::uint32_t position)
    {
        MCFrameState* state = doc.GetFrameState(position);
        EXPECT_TRUE(state->GetLayer()->GetDisplayBitmap());
        return state->GetLayer()->DisplayBitmap().convertToFormat(QImage::Format_RGB888);
    }

    // A written picture read back by ImageMagick as 8-bit RGB.
    static bool ReadBack(const QString& file, reftools::Pnm& pnm, const QString& tool = kMagick)
    {
        const QString ppm = file + ".ppm";
        QFile::remove(ppm);
        if (tool == kMagick) {
            if (!reftools::Run(kMagick, {file, "-depth", "8", "-type", "TrueColor", ppm}))
                return false;
        } else if (!reftools::Run(tool, {"-i", file, "-o", ppm})) {
            return false;
        }
        return reftools::ReadPnm(ppm, pnm) && pnm.channels == 3;
    }

    // Pixels of the read-back file that differ from the picture.
    static int Differences(const reftools::Pnm& pnm, const QImage& picture)
    {
        if (pnm.width != picture.width() || pnm.height != picture.height())
            return -1;
        int differing = 0;
        for (int y = 0; y < pnm.height; ++y)
            for (int x = 0; x < pnm.width; ++x) {
                const QRgb c = picture.pixel(x, y);
                const std::uint8_t* p = &pnm.pixels[std::size_t((y * pnm.width + x) * 3)];
                differing += p[0] != qRed(c) || p[1] != qGreen(c) || p[2] != qBlue(c);
            }
        return differing;
    }

    static QString Identify(const QString& file, const char* format)
    {
        QProcess process;
        process.start("identify", {"-format", format, file});
        process.waitForFinished(patience::kProcessMs);
        return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    }
};

TEST_F(Export, RenderingKeepsTheCurrentFrameAndDrawsTheSwitchedParts)
{
    doc.GoToFrame(2);
    for (std::uint32_t f = 0; f < 3; ++f)
        doc.GetFrameState(f)->GetOverlayList();
    doc.GoToFrame(1);
    doc.AddArrowAnnotation(arrow);
    doc.GoToFrame(2);
    const QImage plain = doc.RenderAnnotatedFrame(0);
    EXPECT_EQ(doc.GetCurrentFrameIndex(), 2u);
    // Without overlay text and annotations the rendering is the display picture itself.
    EXPECT_EQ(plain, Display(0));
    const QImage annotated = doc.RenderAnnotatedFrame(1);
    EXPECT_EQ(doc.GetCurrentFrameIndex(), 2u);
    const QImage display = Display(1);
    ASSERT_EQ(annotated.size(), display.size());
    // The arrow in its colour: tip, shaft and both base corners of the head; nothing far away.
    const QRgb colour = qRgb(0xFF, 0x80, 0x00);
    for (QPoint p : {QPoint(100, 100), QPoint(150, 100), QPoint(199, 100), QPoint(114, 92)})
        EXPECT_EQ(annotated.pixel(p), colour) << p.x() << "," << p.y();
    // The lower corner's outline ends on row 107 or 108 by the fill convention.
    EXPECT_TRUE(annotated.pixel(114, 107) == colour || annotated.pixel(114, 108) == colour);
    int changed = 0;
    for (int y = 0; y < display.height(); ++y)
        for (int x = 0; x < display.width(); ++x)
            if (annotated.pixel(x, y) != display.pixel(x, y)) {
                ++changed;
                EXPECT_EQ(annotated.pixel(x, y), colour);
                EXPECT_TRUE(QRect(98, 90, 105, 21).contains(x, y)) << x << "," << y;
            }
    EXPECT_GT(changed, 100);
    // Annotations switched off: no arrow; overlay text on: the corner texts change the picture.
    services.state.showAnnotations = 0;
    EXPECT_EQ(doc.RenderAnnotatedFrame(1), display);
    services.state.showOverlayText = 1;
    EXPECT_NE(doc.RenderAnnotatedFrame(1), display);
    EXPECT_TRUE(doc.RenderAnnotatedFrame(3).isNull());
}

TEST_F(Export, DistanceLabelsUseTheHeaderSpacingAndTheViewUnits)
{
    MCOverlayObject distance(MCOverlayObject::TypeDistance);
    distance.SetImageRect({0, 0, 256, 200});
    distance.SetPoint(0, 10, 10);
    distance.SetPoint(1, 13, 14);
    const struct
    {
        std::int32_t units;
        const char* label;
    } cases[] = {{IDocumentView::kUnitsMillimetres, " 2.50mm "},
                 {IDocumentView::kUnitsCentimetres, " 0.25cm "},
                 {IDocumentView::kUnitsPixels, " 5px "}};
    for (const auto& c : cases) {
        view.measurementUnits = c.units;
        EXPECT_EQ(FormatDistanceLabel(distance, doc.MakeOverlayDrawOptions()).first, QString(c.label));
    }
}

TEST_F(Export, LowMemoryRenderingGivesTheOtherFrameBack)
{
    ScopedMemoryProvider tiny(1e-9);
    Doc small;
    ASSERT_TRUE(small.OnOpenDocument(dir.filePath("scan.dcm")));
    ASSERT_TRUE(small.GetSeries().IsLowMemory());
    small.GoToFrame(0);
    ASSERT_FALSE(small.RenderAnnotatedFrame(2).isNull());
    EXPECT_EQ(small.GetCurrentFrameIndex(), 0u);
    EXPECT_EQ(small.GetFrameState(2)->GetLayer()->PeekImage(), nullptr);
    EXPECT_FALSE(small.GetFrameState(2)->GetLayer()->HasDisplayBitmap());
    ASSERT_FALSE(small.RenderAnnotatedFrame(0).isNull());
    EXPECT_NE(small.GetFrameState(0)->GetLayer()->PeekImage(), nullptr);
}

// A frame of more than 2^20 pixels (1030 x 1024, 8-bit palette colour with an overlay plane that
// crosses the bands' edges) is rendered for export without a display picture of its whole: what
// comes out equals its 24-bit copy's display picture with the plane set by its bits, and the layer
// keeps no display picture after it.
TEST_F(Export, ALargeFrameIsRenderedWithoutADisplayPictureOfItsWhole)
{
    constexpr int kRows = 1024, kColumns = 1030;
    const std::vector<crafted::Plane> planes = {{300, 500, [](int r, int c) { return (r + c) % 3 == 0; }}};
    const QString path = dir.filePath("large.dcm");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = crafted::OverlayFrameFile(kRows, kColumns, 8, "PALETTE COLOR", planes);
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    Doc large;
    ASSERT_TRUE(large.OnOpenDocument(path));
    MCLayer* layer = large.GetFrameState(0)->GetLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->GetImage(), nullptr);
    const QImage rendered = large.RenderAnnotatedFrame(0);
    EXPECT_FALSE(layer->HasDisplayBitmap());
    MCImage copy(*layer->GetImage());
    ASSERT_NE(copy.ConvertTo24Bit(), 0);
    QImage expected = ToGdiplusBitmap(copy, layer->GetFile(), layer->IsInverted(), false, 0);
    ASSERT_EQ(expected.size(), QSize(kColumns, kRows));
    crafted::SetPlanesByHand(expected, planes);
    EXPECT_EQ(rendered, expected.convertToFormat(QImage::Format_RGB888));
}

TEST_F(Export, ClipboardTakesTheDisplayPictureOrTheAnnotatedFrame)
{
    QImage copied;
    bool fail = false;
    struct Sink
    {
        QImage* image;
        bool* fail;
    } sink{&copied, &fail};
    SetClipboardSink(
        [](const QImage& image, void* context) {
            auto* s = static_cast<Sink*>(context);
            *s->image = image;
            return !*s->fail;
        },
        &sink);
    doc.AddArrowAnnotation(arrow);
    doc.OnCommand(Doc::kCmdCopyImage);
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB888), Display(0));
    doc.OnCommand(Doc::kCmdCopyAnnotatedImage);
    EXPECT_EQ(copied.pixel(150, 100), qRgb(0xFF, 0x80, 0x00));
    EXPECT_TRUE(messages.shown.empty());
    fail = true;
    doc.OnCommand(Doc::kCmdCopyImage);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].stringId, exportstr::kClipboardError);
    EXPECT_EQ(messages.shown[0].text, "Clipboard error");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    SetClipboardSink(nullptr, nullptr);
}

TEST_F(Export, SaveAsImageLosslessFormatsExactly)
{
    doc.GoToFrame(1);
    doc.AddArrowAnnotation(arrow);
    const QImage expected = doc.RenderCurrentAnnotatedFrame();
    ASSERT_EQ(expected.pixel(150, 100), qRgb(0xFF, 0x80, 0x00));
    dialogs.quality = 100;
    for (const char* name : {"knee.bmp", "knee.PNG", "knee.tif", "knee.tiff"}) {
        dialogs.path = out + "/" + name;
        doc.OnCommand(Doc::kCmdSaveAsImage);
        reftools::Pnm pnm;
        ASSERT_TRUE(ReadBack(dialogs.path, pnm)) << name;
        EXPECT_EQ(Differences(pnm, expected), 0) << name;
    }
    // JPEG 2000 at quality 100 is lossless, read back by opj_decompress.
    dialogs.path = out + "/knee.jp2";
    doc.OnCommand(Doc::kCmdSaveAsImage);
    reftools::Pnm pnm;
    ASSERT_TRUE(ReadBack(dialogs.path, pnm, "opj_decompress"));
    EXPECT_EQ(Differences(pnm, expected), 0);
    // The dialog started at the document's quality, with the frame's file name.
    EXPECT_EQ(dialogs.qualitiesOffered.front(), 96);
    EXPECT_EQ(dialogs.requests.front().fileName, "scan");
    EXPECT_TRUE(messages.shown.empty());

    // JPEG: size and quality as ImageMagick reads them.
    for (int quality : {40, 90}) {
        dialogs.quality = quality;
        dialogs.path = out + QStringLiteral("/knee%1.jpeg").arg(quality);
        doc.OnCommand(Doc::kCmdSaveAsImage);
        EXPECT_EQ(Identify(dialogs.path, "%m %w %h %Q"), QStringLiteral("JPEG 256 200 %1").arg(quality));
    }

    // An extension without a format writes nothing and says so; a failing target is reported.
    dialogs.path = out + "/knee.gif";
    doc.OnCommand(Doc::kCmdSaveAsImage);
    EXPECT_FALSE(QFile::exists(dialogs.path));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].stringId, exportstr::kUnknownExtension);
    ASSERT_TRUE(QDir().mkpath(out + "/taken.png"));
    dialogs.path = out + "/taken.png";
    doc.OnCommand(Doc::kCmdSaveAsImage);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].stringId, exportstr::kWriteFailed);
    EXPECT_TRUE(messages.shown[1].text.contains("taken.png"));
    // A dotted folder does not hide the file's own extension.
    ASSERT_TRUE(QDir().mkpath(out + "/a.b"));
    dialogs.path = out + "/a.b/knee.png";
    doc.OnCommand(Doc::kCmdSaveAsImage);
    EXPECT_TRUE(QFile::exists(dialogs.path));
    EXPECT_EQ(messages.shown.size(), 2u);
}

// Save As Image through the real save dialog: a name typed without extension takes the extension
// and the format of the type chosen under the file types, as ImageMagick and opj_decompress read
// the file back.
TEST_F(Export, SaveAsImageTypedWithoutExtensionTakesTheChosenType)
{
    MCDocumentDialogsUi ui;
    SetDocumentDialogs(&ui);
    const struct
    {
        const char* type;
        const char* written;
        const char* format; // ImageMagick's name; empty: JPEG 2000, read by opj_decompress
    } cases[] = {
        {"PNG Files", "cr2.png", "PNG"},
        {"JPEG Files", "cr2.jpg", "JPEG"},
        {"Tiff Files", "cr2.tif", "TIFF"},
        {"JPEG2000 Files", "cr2.jp2", ""},
        {"Bitmap Files", "cr2.bmp", "BMP3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QString problem;
        modal::OnNext([&](QDialog* dialog) {
            auto* save = qobject_cast<MCSaveDialog*>(dialog);
            auto* types = save ? save->FileDialog()->findChild<QComboBox*>("fileTypeCombo") : nullptr;
            auto* name = save ? save->FileDialog()->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            const int type = types ? types->findText(QString::fromLatin1(c.type), Qt::MatchStartsWith) : -1;
            if (type < 0 || name == nullptr) {
                problem = "no file type or name field";
                dialog->reject();
                return;
            }
            // As a user does: the type chosen from the list by keys, then the name typed over the
            // one offered.
            while (types->currentIndex() != type) {
                const int before = types->currentIndex();
                QTest::keyClick(types, before < type ? Qt::Key_Down : Qt::Key_Up);
                if (types->currentIndex() == before)
                    break;
            }
            if (types->currentIndex() != type)
                problem = "the file type could not be chosen";
            name->selectAll();
            QTest::keyClicks(name, "cr2");
            QTest::keyClick(name, Qt::Key_Return);
        });
        doc.OnCommand(Doc::kCmdSaveAsImage);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        const QString written = dir.filePath(c.written);
        ASSERT_TRUE(QFile::exists(written)) << QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString();
        if (*c.format) {
            EXPECT_EQ(Identify(written, "%m %w %h"), QStringLiteral("%1 256 200").arg(c.format));
        } else {
            reftools::Pnm pnm;
            EXPECT_TRUE(ReadBack(written, pnm, "opj_decompress"));
            EXPECT_EQ(pnm.width, 256);
        }
        EXPECT_FALSE(QFile::exists(dir.filePath("cr2"))) << "a file without extension";
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Export, MultiFrameExportNamesQualityAndExistingFiles)
{
    doc.AddArrowAnnotation(arrow);
    // JPEG: the chosen name's dots become underscores, one numbered file per frame.
    dialogs.path = out + "/my.study.jpg";
    doc.OnCommand(Doc::kCmdExportJpeg);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Identify(out + QStringLiteral("/my_study_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), "%m %w %h %Q"),
                  "JPEG 256 200 75")
            << i;
    EXPECT_EQ(dialogs.qualitiesOffered.back(), 75);
    EXPECT_EQ(dialogs.requests.back().fileName, "scan");
    // The second run offers the folder of the first.
    doc.OnCommand(Doc::kCmdExportJpeg);
    EXPECT_EQ(QDir(dialogs.requests.back().folder), QDir(out));
    ASSERT_TRUE(messages.shown.empty() || messages.shown.back().stringId == exportstr::kReplaceExisting);
    messages.shown.clear();

    // BMP through the file chooser, exact pixels of every annotated frame.
    chooser.Accept(out + "/frames.bmp");
    doc.OnCommand(Doc::kCmdExportBmp);
    for (std::uint32_t i = 0; i < 3; ++i) {
        reftools::Pnm pnm;
        ASSERT_TRUE(ReadBack(out + QStringLiteral("/frames_%1.bmp").arg(i + 1, 4, 10, QLatin1Char('0')), pnm));
        EXPECT_EQ(Differences(pnm, doc.RenderAnnotatedFrame(i)), 0) << i;
    }
    EXPECT_TRUE(messages.shown.empty());

    // An existing name_0002.jpg is asked about once and kept when declined.
    QFile keep(out + "/name_0002.jpg");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("keep me");
    keep.close();
    messages.answers[exportstr::kReplaceExisting] = MessageResult::No;
    dialogs.path = out + "/name.jpg";
    doc.OnCommand(Doc::kCmdExportJpeg);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].stringId, exportstr::kReplaceExisting);
    EXPECT_TRUE(messages.shown[0].text.contains("name_0002.jpg"));
    EXPECT_FALSE(messages.shown[0].text.contains("name_0001.jpg"));
    EXPECT_EQ(reftools::ReadAll(out + "/name_0002.jpg"), QByteArray("keep me"));
    EXPECT_EQ(Identify(out + "/name_0001.jpg", "%m"), "JPEG");
    EXPECT_EQ(Identify(out + "/name_0003.jpg", "%m"), "JPEG");
    // Accepted: replaced.
    messages.shown.clear();
    messages.answers[exportstr::kReplaceExisting] = MessageResult::Yes;
    doc.OnCommand(Doc::kCmdExportJpeg);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(Identify(out + "/name_0002.jpg", "%m"), "JPEG");

    // A target that cannot be written (a folder of that name) is reported, the others written.
    ASSERT_TRUE(QDir().mkpath(out + "/fail_0002.bmp"));
    messages.shown.clear();
    messages.answers[exportstr::kReplaceExisting] = MessageResult::Yes;
    chooser.Accept(out + "/fail.bmp");
    doc.OnCommand(Doc::kCmdExportBmp);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].stringId, exportstr::kWriteFailed);
    EXPECT_TRUE(messages.shown[1].text.contains("fail_0002.bmp"));
    EXPECT_FALSE(messages.shown[1].text.contains("fail_0001.bmp"));
    EXPECT_TRUE(QFile::exists(out + "/fail_0001.bmp"));
    EXPECT_TRUE(QFile::exists(out + "/fail_0003.bmp"));
}

// An export that cannot write its files says why, names the first few files and counts the rest, in
// a box that fits the screen: a folder that does not exist (the 80 frames of a CT), a regular file
// where the folder should be, a folder where a file should be.
TEST_F(Export, UnwrittenFilesAreExplainedInABoxThatFitsTheScreen)
{
    const QString path = dir.filePath("ct.dcm");
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(16, 16, 8, 0)
ds.NumberOfFrames = 80
ds.PixelData = bytes(range(256)) * 80
save(ds, sys.argv[1])
)PY",
                               {path}));
    Doc ct;
    ASSERT_TRUE(ct.OnOpenDocument(path));
    ASSERT_EQ(ct.GetSeries().GetFrameCount(), 80u);
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir().mkpath(out + "/taken_0002.bmp"));
    messages.answers[exportstr::kReplaceExisting] = MessageResult::Yes;
    const QString missing = dir.filePath("no such folder");
    const struct
    {
        QString chosen;
        bool jpeg;
        QString reason;
        QStringList shown;  // names the message gives
        QString more;       // the count of the others
    } cases[] = {
        {missing + "/ct.jpg", true, "The folder " + QDir::toNativeSeparators(missing) + " does not exist.",
         {"ct_0001.jpg", "ct_0002.jpg", "ct_0003.jpg", "ct_0004.jpg", "ct_0005.jpg"}, "and 75 more"},
        {dir.filePath("blocker/sub/ct.bmp"), false, QDir::toNativeSeparators(dir.filePath("blocker")) + " is not a folder.",
         {"ct_0001.bmp", "ct_0005.bmp"}, "and 75 more"},
        {out + "/taken.bmp", false, QDir::toNativeSeparators(out + "/taken_0002.bmp") + " is a folder.",
         {"taken_0002.bmp"}, ""},
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        messages.shown.clear();
        if (c.jpeg)
            dialogs.path = c.chosen;
        else
            chooser.Accept(c.chosen);
        ct.OnCommand(c.jpeg ? Doc::kCmdExportJpeg : Doc::kCmdExportBmp);
        ASSERT_FALSE(messages.shown.empty());
        const MessageRequest& shown = messages.shown.back();
        ASSERT_EQ(shown.stringId, exportstr::kWriteFailed);
        const QStringList lines = shown.text.split('\n');
        EXPECT_EQ(lines.front(), "These files could not be written:");
        EXPECT_TRUE(lines.contains(c.reason)) << shown.text.toStdString();
        for (const QString& name : c.shown)
            EXPECT_TRUE(shown.text.contains(name)) << name.toStdString();
        if (c.more.isEmpty()) {
            EXPECT_FALSE(shown.text.contains("more")) << shown.text.toStdString();
        } else {
            EXPECT_TRUE(lines.contains(c.more)) << shown.text.toStdString();
        }
        EXPECT_FALSE(shown.text.contains("_0006.")) << shown.text.toStdString();
        EXPECT_LE(lines.size(), 10);
        // The box the program shows for it, OK button included, within the screen.
        std::unique_ptr<QMessageBox> box(MCMessageBoxResponder::MakeBox(shown));
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), patience::kEventMs));
        EXPECT_LE(box->frameGeometry().height(), screen.height());
        EXPECT_LE(box->frameGeometry().width(), screen.width());
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        EXPECT_LE(ok->mapTo(box.get(), QPoint(0, ok->height())).y(), screen.height());
    }
    // The other frames of the last export were written.
    EXPECT_TRUE(QFile::exists(out + "/taken_0001.bmp"));
    EXPECT_TRUE(QFile::exists(out + "/taken_0080.bmp"));

    // The same export again: the question about the 80 files there names the first few and counts
    // the rest, in a box within the screen; declined, nothing is written over.
    messages.shown.clear();
    messages.answers[exportstr::kReplaceExisting] = MessageResult::No;
    const QDateTime written = QFileInfo(out + "/taken_0080.bmp").lastModified();
    chooser.Accept(out + "/taken.bmp");
    ct.OnCommand(Doc::kCmdExportBmp);
    ASSERT_EQ(messages.shown.size(), 1u);
    const MessageRequest& question = messages.shown.front();
    ASSERT_EQ(question.stringId, exportstr::kReplaceExisting);
    const QStringList lines = question.text.split('\n');
    EXPECT_EQ(lines, (QStringList{"These files exist already:", QDir::toNativeSeparators(out + "/taken_0001.bmp"),
                                  QDir::toNativeSeparators(out + "/taken_0002.bmp"),
                                  QDir::toNativeSeparators(out + "/taken_0003.bmp"),
                                  QDir::toNativeSeparators(out + "/taken_0004.bmp"),
                                  QDir::toNativeSeparators(out + "/taken_0005.bmp"), "and 75 more", "Replace them?"}));
    std::unique_ptr<QMessageBox> box(MCMessageBoxResponder::MakeBox(question));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), patience::kEventMs));
    EXPECT_LE(box->frameGeometry().height(), screen.height());
    EXPECT_EQ(QFileInfo(out + "/taken_0080.bmp").lastModified(), written);
}

// At the edge of the names a message gives: five failed or existing files are all named, with no
// count of others; a sixth is counted as "and 1 more".
TEST_F(Export, FiveFilesAreNamedAndASixthCounted)
{
    const QString missing = dir.filePath("gone");
    for (const int frames : {5, 6}) {
        SCOPED_TRACE(frames);
        const QString path = dir.filePath(QStringLiteral("edge%1.dcm").arg(frames));
        ASSERT_TRUE(pyfixture::Run(R"PY(
frames = int(sys.argv[2])
ds = base(8, 8, 8, 0)
ds.NumberOfFrames = frames
ds.PixelData = bytes(64 * frames)
save(ds, sys.argv[1])
)PY",
                                   {path, QString::number(frames)}));
        Doc edge;
        ASSERT_TRUE(edge.OnOpenDocument(path));
        ASSERT_EQ(edge.GetSeries().GetFrameCount(), std::uint32_t(frames));
        const QString name = QStringLiteral("edge%1").arg(frames);
        auto firstFive = [&](const QString& folder) {
            QStringList paths;
            for (int i = 1; i <= 5; ++i)
                paths << QDir::toNativeSeparators(QStringLiteral("%1/%2_%3.bmp").arg(folder, name).arg(i, 4, 10, QLatin1Char('0')));
            if (frames == 6)
                paths << "and 1 more";
            return paths;
        };

        // Into a folder that does not exist: every file fails.
        messages.shown.clear();
        chooser.Accept(missing + "/" + name + ".bmp");
        edge.OnCommand(Doc::kCmdExportBmp);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].stringId, exportstr::kWriteFailed);
        const QStringList failed = QStringList{"These files could not be written:"} + firstFive(missing)
                                   + QStringList{"", "The folder " + QDir::toNativeSeparators(missing) + " does not exist."};
        EXPECT_EQ(messages.shown[0].text.toStdString(), failed.join('\n').toStdString());

        // Written once, then asked about.
        messages.shown.clear();
        chooser.Accept(out + "/" + name + ".bmp");
        edge.OnCommand(Doc::kCmdExportBmp);
        ASSERT_TRUE(messages.shown.empty()) << messages.Texts().join(" | ").toStdString();
        messages.answers[exportstr::kReplaceExisting] = MessageResult::No;
        chooser.Accept(out + "/" + name + ".bmp");
        edge.OnCommand(Doc::kCmdExportBmp);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].stringId, exportstr::kReplaceExisting);
        const QStringList existing = QStringList{"These files exist already:"} + firstFive(out) + QStringList{"Replace them?"};
        EXPECT_EQ(messages.shown[0].text.toStdString(), existing.join('\n').toStdString());
    }
}

// A folder the user may not write in is named as the reason. Root may write anywhere, so as root
// this test runs itself again as nobody.
TEST_F(Export, FolderWithoutWritePermissionIsTheReasonGiven)
{
    if (geteuid() == 0) {
        QString output;
        EXPECT_TRUE(RerunThisProgramAsNobody("Export.FolderWithoutWritePermissionIsTheReasonGiven",
                                             QProcessEnvironment::systemEnvironment(), patience::kProcessMs, output))
            << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    const auto open = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    ASSERT_TRUE(QFile::setPermissions(locked, open));
    dialogs.path = locked + "/scan.jpg";
    doc.OnCommand(Doc::kCmdExportJpeg);
    ASSERT_TRUE(QFile::setPermissions(locked, open | QFileDevice::WriteOwner));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].stringId, exportstr::kWriteFailed);
    const QStringList lines = messages.shown[0].text.split('\n');
    EXPECT_TRUE(lines.contains("You have no permission to write in the folder " + QDir::toNativeSeparators(locked) + "."))
        << messages.shown[0].text.toStdString();
    for (const char* name : {"scan_0001.jpg", "scan_0002.jpg", "scan_0003.jpg"})
        EXPECT_TRUE(messages.shown[0].text.contains(name)) << name;
    EXPECT_TRUE(QDir(locked).isEmpty());
}

TEST_F(Export, PercentSignsInTheChosenNameAndFolderStayAsTyped)
{
    // Names with "%1" and "%2" in them, as a user may type; both exports make one file per frame.
    const QString folder = out + "/100%2 dose";
    ASSERT_TRUE(QDir().mkpath(folder));
    chooser.Accept(folder + "/scan%1.bmp");
    doc.OnCommand(Doc::kCmdExportBmp);
    dialogs.path = folder + "/%1%2.jpg";
    doc.OnCommand(Doc::kCmdExportJpeg);
    QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(written, (QStringList{"%1%2_0001.jpg", "%1%2_0002.jpg", "%1%2_0003.jpg", "scan%1_0001.bmp",
                                    "scan%1_0002.bmp", "scan%1_0003.bmp"}));
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
