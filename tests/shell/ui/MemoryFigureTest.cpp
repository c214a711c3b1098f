// The memory figure of the DICOMDIR browser and of the open dialog is the weighing's: a file refused
// for what it would take shows the figure its refusal names, counted over the frames it holds and
// with what the decoder holds beside them; a series shows the sum of its files, each weighed by
// itself; and a series opened from the disc is weighed by the figure the browser shows.

#include "common/CraftedFiles.h"
#include "common/DicomDirFixture.h"
#include "common/FakeFileChooser.h"
#include "common/FakeProgress.h"
#include "common/PreviewWait.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCFileDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace
{
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One 4096 x 4096 8-bit JPEG 2000 frame that holds nothing, with trailing padding to `total` bytes:
// the 16 MB frame kept is within what those bytes answer for, the decoder's samples beside it are
// not. Its header alone does not tell the decoder's part.
QByteArray EdgeJpeg2000File(int total)
{
    using namespace crafted;
    const QByteArray head = Part10("1.2.840.10008.1.2.4.90",
                                   ImageModule(4096, 4096, 8, 8, 1).bytes
                                       + Encapsulated(Jpeg2000Declaring(SmallJpeg2000CodeStream(), 4096, 4096, 4096, 4096)));
    Stream padding;
    padding.Element(0xFFFC, 0xFFFC, "OB", QByteArray(std::max(0, total - int(head.size()) - 12), '\0'));
    return head + padding.bytes;
}

// 1 x 1 8-bit frames: `declared` in the header, `held` in the pixel data.
QByteArray NativeFramesFile(uint64_t declared, uint32_t held)
{
    using namespace crafted;
    Stream s = ImageModule(1, 1, 8, 8, declared);
    s.Header(0x7FE0, 0x0010, "OB", held);
    return Part10(kExplicitLE, s.Raw(QByteArray(qsizetype(held), '\x11')).bytes);
}

// The megabytes a refusal names ("... would take 80.0 MB in memory ..."); negative when none.
double MegabytesNamed(const QString& text)
{
    static const QRegularExpression figure(QStringLiteral("would take ([0-9.]+) MB in memory"));
    const QRegularExpressionMatch match = figure.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

// "12.34MB" as a number; negative when it is not one.
double Figure(const QLabel* label)
{
    const QString text = label ? label->text() : QString();
    if (!text.endsWith(QStringLiteral("MB")))
        return -1.0;
    bool ok = false;
    const double value = text.chopped(2).toDouble(&ok);
    return ok ? value : -1.0;
}

// pydicom's file set, its largest series' first three files replaced by files of other weights.
class MemoryFigure : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(disc.isValid());
        ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, disc.path()));
        ASSERT_TRUE(dicomdir.ReadDicomDir(disc.path() + "/DICOMDIR"));
        browser = std::make_unique<MCDlgOpenDicomdir>(app, disc.path() + "/", &dicomdir);
        ASSERT_TRUE(browser->IsUsable());
        const CDicomDir& model = browser->Model();
        size_t most = 0;
        series = dicomdirfixture::LargestSeries(model, &most);
        ASSERT_GE(most, 3u);
        images = most;
        ASSERT_TRUE(QFile::remove(Path(0)) && Write(Path(0), EdgeJpeg2000File(10000)));
        ASSERT_TRUE(QFile::remove(Path(1)) && Write(Path(1), NativeFramesFile(200000, 100000)));
        ASSERT_TRUE(QFile::remove(Path(2)) && Write(Path(2), crafted::TinyFramesFile(120000)));
    }
    QString Path(size_t image) const
    {
        return browser->Model()
            .GetPatient(size_t(series.patient))
            ->GetStudy(size_t(series.study))
            ->GetSeries(size_t(series.series))
            ->GetImage(image)
            ->GetFullPath();
    }
    MCDicomDirItem Image(size_t image) const
    {
        MCDicomDirItem item = series;
        item.level = MCDicomDirItem::kImage;
        item.image = int(image);
        return item;
    }
    // The browser's figure for `item` once its preview is made, and the line under the preview.
    double BrowserFigure(const MCDicomDirItem& item, QString* reason = nullptr)
    {
        EXPECT_TRUE(browser->SelectItem(item));
        QApplication::processEvents();
        EXPECT_TRUE(previewwait::PreviewShown(*browser));
        if (reason)
            *reason = browser->findChild<QLabel*>(QStringLiteral("previewReason"))->text();
        return Figure(browser->findChild<QLabel*>(QStringLiteral("ctl1635")));
    }

    QTemporaryDir disc;
    ScopedServices services;
    ScopedMemoryProvider memory{100000.0};
    RecordingMessages messages;
    FakeFileChooser chooser;
    FakeProgressFactory progress;
    COrlinDICOMApp app;
    CDicomFile dicomdir;
    std::unique_ptr<MCDlgOpenDicomdir> browser;
    MCDicomDirItem series{MCDicomDirItem::kSeries, -1, 0, 0, 0};
    size_t images = 0;
};
} // namespace

// A refused file's figure is the one its refusal names, in the browser and in the open dialog:
// over the decoder's samples of a frame whose header alone weighs less, and over the frames a file
// holds where its header declares twice as many.
TEST_F(MemoryFigure, ARefusedFileShowsTheFigureItsRefusalNames)
{
    const struct
    {
        size_t image;
        QString refusal;
    } cases[] = {
        {0, QStringLiteral("^its 4096 x 4096 picture would take [0-9.]+ MB in memory, far more than its 10000 bytes can hold$")},
        {1, QStringLiteral("^its 100000 frames would take [0-9.]+ MB in memory, far more than its %1 bytes can hold$")
                .arg(QFileInfo(Path(1)).size())},
    };
    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), disc.path());
    dialog.IconsBox()->setChecked(true);
    for (const auto& file : cases) {
        SCOPED_TRACE(file.image);
        QString said;
        const double shown = BrowserFigure(Image(file.image), &said);
        EXPECT_TRUE(QRegularExpression(file.refusal).match(said).hasMatch()) << said.toStdString();
        ASSERT_GT(MegabytesNamed(said), 0.0) << said.toStdString();
        EXPECT_NEAR(shown, MegabytesNamed(said), 0.051);

        // The open dialog's preview of the same file.
        const QFileInfo info(Path(file.image));
        dialog.setDirectory(info.path());
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(info.fileName());
        dialog.OnFileNameChange();
        ASSERT_TRUE(previewwait::PreviewShown(dialog));
        const QString under = dialog.findChild<QLabel*>(QStringLiteral("previewReason"))->text();
        EXPECT_EQ(under, said);
        EXPECT_NEAR(Figure(dialog.Fact(1635)), MegabytesNamed(under), 0.051);
        EXPECT_EQ(dialog.Fact(1635)->text(), QString::asprintf("%.2fMB", shown));
    }
}

// A series shows the sum of its files' own figures, whatever the first one weighs; the open
// dialog's figure of several files is their sum too.
TEST_F(MemoryFigure, ASeriesIsTheSumOfItsFilesEachWeighedByItself)
{
    double sum = 0;
    QStringList names;
    for (size_t i = 0; i < images; ++i) {
        const double figure = BrowserFigure(Image(i));
        ASSERT_GE(figure, 0.0) << i;
        sum += figure;
        names << '"' + QFileInfo(Path(i)).fileName() + '"';
    }
    // Each figure is rounded to hundredths.
    EXPECT_NEAR(BrowserFigure(series), sum, 0.005 * double(images + 1));

    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), QFileInfo(Path(0)).path());
    dialog.IconsBox()->setChecked(false);
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(names.join(' '));
    dialog.OnFileNameChange();
    ASSERT_TRUE(previewwait::PreviewShown(dialog));
    EXPECT_NEAR(Figure(dialog.Fact(1635)), sum, 0.005 * double(images + 1));
}

// The series opened from the disc is weighed by the browser's figure: with a little less memory
// than it shows, the series loads its frames on demand; with a little more, whole.
TEST_F(MemoryFigure, ASeriesFromTheDiscIsWeighedByTheBrowsersFigure)
{
    // Files that open, of other weights than the set's.
    ASSERT_TRUE(QFile::remove(Path(0)) && Write(Path(0), crafted::TinyFramesFile(3000)));
    ASSERT_TRUE(QFile::remove(Path(1)) && Write(Path(1), NativeFramesFile(400, 200)));
    const double shown = BrowserFigure(series);
    ASSERT_GT(shown, 0.0);
    for (const double usable : {shown - 0.01, shown + 0.01}) {
        SCOPED_TRACE(usable);
        // Usable memory is what is available over 1.25.
        const ScopedMemoryProvider available(usable * 1.25);
        MCImageSeries load;
        load.GetDicomDir().Load(disc.path() + "/", QStringLiteral("DICOMDIR"));
        ASSERT_TRUE(load.LoadFromDicomdir(uint32_t(series.patient), uint32_t(series.study), uint32_t(series.series),
                                          nullptr));
        EXPECT_EQ(load.IsLowMemory(), usable < shown);
    }
}
