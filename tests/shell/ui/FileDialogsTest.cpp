// The open-file dialog with preview and the simple file dialog: facts against dcmdump, the preview
// of a coordinate fixture, the memory figure, the icons switch, favourites and the DICOMDIR filter.

#include "common/AllocatedBytes.h"
#include "common/Dcmdump.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/PreviewWait.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "common/WholeReadFigure.h"

#include "dicom/CDicomHeader.h"
#include "imaging/CDicomFile.h"
#include "services/Profile.h"
#include "services/FavoriteFolders.h"
#include "shell/FilePreviewFacts.h"
#include "shell/ui/MCBrowsingFileChooser.h"
#include "services/ui/MCFavoritesButton.h"
#include "shell/ui/MCFileDialog.h"
#include "shell/ui/MCFileDialogSimple.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
const QString kData = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

using dcmdump::DumpValue;

void Select(MCFileDialog& dialog, const QString& folder, const QString& names)
{
    dialog.setDirectory(folder);
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(names);
    dialog.OnFileNameChange();
    // The facts are read off the window's thread.
    ASSERT_TRUE(previewwait::PreviewShown(dialog));
}

QImage Shown(const QLabel* label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// 64 rows x 128 columns, grey value 2 x column.
QString Gradient(const QString& path)
{
    const bool ok = pyfixture::Run(R"PY(
ds = base(64, 128, 8, 0)
a = np.tile((np.arange(128) * 2).astype(np.uint8), (64, 1))
ds.PixelData = a.tobytes()
ds.WindowCenter = 128
ds.WindowWidth = 256
save(ds, sys.argv[1])
)PY", {path});
    return ok ? path : QString();
}
}  // namespace

TEST(OpenFileDialog, DicomFactsAgreeWithDcmdump)
{
    ScopedServices services;
    ScopedMemoryProvider memory(4096.0);
    QTemporaryDir temp;
    for (const char* name : {"CT_small.dcm", "MR_small.dcm", "rtdose.dcm"})
        ASSERT_TRUE(QFile::copy(kData + name, temp.path() + "/" + name));
    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), temp.path());
    EXPECT_NE(dialog.findChild<MCFavoritesButton*>("cmd31112"), nullptr);
    for (const char* name : {"CT_small.dcm", "MR_small.dcm", "rtdose.dcm"})
    {
        const QString path = temp.path() + "/" + name;
        Select(dialog, temp.path(), name);
        const std::string frames = DumpValue(path, 0x0028, 0x0008);
        EXPECT_EQ(dialog.Fact(1750)->text().toStdString(), DumpValue(path, 0x0010, 0x0010)) << name;
        EXPECT_EQ(dialog.Fact(1751)->text().toStdString(), "Study ID : " + DumpValue(path, 0x0020, 0x0010));
        EXPECT_EQ(dialog.Fact(1752)->text().toStdString(), "Date : " + DumpValue(path, 0x0008, 0x0020));
        EXPECT_EQ(dialog.Fact(1022)->text().toStdString(), "Modality : " + DumpValue(path, 0x0008, 0x0060));
        EXPECT_EQ(dialog.Fact(1030)->text().toStdString(), "Frames : " + (frames == "(absent)" ? "1" : frames));
        EXPECT_EQ(dialog.Fact(1433)->text(), QStringLiteral("Size : %1KB").arg(QFileInfo(path).size() / 1024));
        EXPECT_EQ(dialog.Fact(1635)->text(), QString::asprintf("%.2fMB", dialog.RequiredMB()));
        EXPECT_GT(dialog.RequiredMB(), 0.0);
        EXPECT_NE(dialog.RememberedFile(), nullptr);
        // "View Header..." lists the file read for the facts.
        ASSERT_TRUE(dialog.HeaderButton()->isEnabled());
        QString title;
        modal::OnNext([&title](QDialog* list) {
            title = list->windowTitle();
            list->reject();
        }, &dialog);
        dialog.HeaderButton()->click();
        EXPECT_TRUE(title.contains(QString::fromLatin1(name))) << title.toStdString();
        if (QString(name) != "rtdose.dcm")  // 32-bit dose values have no preview
        {
            EXPECT_NE(Shown(dialog.Preview()), MCFileDialog::PlaceholderImage()) << name;
        }
    }

    // Three names: the facts of the first, the memory of all three.
    double sum = 0;
    for (const char* name : {"CT_small.dcm", "MR_small.dcm", "rtdose.dcm"})
    {
        Select(dialog, temp.path(), name);
        sum += dialog.RequiredMB();
    }
    Select(dialog, temp.path(), "\"MR_small.dcm\" \"CT_small.dcm\" \"rtdose.dcm\"");
    EXPECT_EQ(dialog.Fact(1750)->text().toStdString(), DumpValue(temp.path() + "/MR_small.dcm", 0x0010, 0x0010));
    EXPECT_NEAR(dialog.RequiredMB(), sum, 1e-9);
    EXPECT_EQ(dialog.Fact(1634)->text(), QString::asprintf("%.2fMB", GetUsableMemoryMB()));

    // Typing in the file-name field is enough.
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText("CT_small.dcm");
    ASSERT_TRUE(previewwait::PreviewShown(dialog));
    EXPECT_EQ(dialog.Fact(1750)->text(), "CompressedSamples^CT1");
}

TEST(OpenFileDialog, PreviewIsTheFrameFittedAndCentred)
{
    ScopedServices services;
    QTemporaryDir temp;
    ASSERT_FALSE(Gradient(temp.path() + "/gradient.dcm").isEmpty());
    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), temp.path());
    dialog.IconsBox()->setChecked(true);
    Select(dialog, temp.path(), "gradient.dcm");
    const QImage shown = Shown(dialog.Preview());
    ASSERT_EQ(shown.size(), QSize(128, 128));
    // 128 x 64 fits at scale 1 with 32 black rows above and below.
    for (int y : {0, 30, 97, 127})
        for (int x = 0; x < 128; x += 9)
            EXPECT_EQ(qGray(shown.pixel(x, y)), 0) << x << "," << y;
    for (int y : {34, 64, 94})
    {
        int previous = -1;
        for (int x = 0; x < 128; ++x)
        {
            const int grey = qGray(shown.pixel(x, y));
            EXPECT_GE(grey, previous) << x << "," << y;
            previous = grey;
        }
        EXPECT_GT(qGray(shown.pixel(127, y)), qGray(shown.pixel(0, y)) + 200);
    }

    // Unchecking "Enable Icons" shows the placeholder at once and keeps the facts.
    dialog.IconsBox()->setChecked(false);
    EXPECT_EQ(Shown(dialog.Preview()), MCFileDialog::PlaceholderImage());
    ASSERT_TRUE(previewwait::PreviewShown(dialog));
    EXPECT_EQ(Shown(dialog.Preview()), MCFileDialog::PlaceholderImage());
    EXPECT_EQ(dialog.Fact(1750)->text(), "TEST^FIXTURE");
}

TEST(OpenFileDialog, PicturesAndTheExtensionOfTheFileName)
{
    ScopedServices services;
    QTemporaryDir temp;
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(temp.path() + "/picture.png"));
    const QString oddFolder = temp.path() + "/scans.jp2";
    ASSERT_TRUE(QDir().mkpath(oddFolder));
    ASSERT_TRUE(QFile::copy(kData + "CT_small.dcm", oddFolder + "/image"));

    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), temp.path());
    Select(dialog, oddFolder, "image");
    EXPECT_EQ(dialog.Fact(1750)->text(), "CompressedSamples^CT1");
    EXPECT_FALSE(dialog.Fact(1635)->text().isEmpty());

    Select(dialog, temp.path(), "picture.png");
    const QDateTime modified = QFileInfo(temp.path() + "/picture.png").lastModified();
    EXPECT_EQ(dialog.Fact(1752)->text(), "Date : " + modified.toString("dd/MM/yy"));
    EXPECT_EQ(dialog.Fact(1433)->text(),
              QStringLiteral("Size : %1KB").arg(QFileInfo(temp.path() + "/picture.png").size() / 1024));
    EXPECT_EQ(dialog.Fact(1750)->text(), "Patient Name");
    EXPECT_TRUE(dialog.Fact(1635)->text().isEmpty());
    EXPECT_FALSE(dialog.HeaderButton()->isEnabled());
    const QImage shown = Shown(dialog.Preview());
    EXPECT_GT(qGray(shown.pixel(64, 64)), 240);  // the white picture, 128 x 64 in the middle
    EXPECT_EQ(qGray(shown.pixel(64, 2)), 0);

    // Something that is nothing readable: the reset facts and the placeholder.
    QFile junk(temp.path() + "/junk.txt");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    Select(dialog, temp.path(), "junk.txt");
    EXPECT_EQ(dialog.Fact(1750)->text(), "Patient Name");
    EXPECT_EQ(dialog.Fact(1433)->text(), "Size :");
    EXPECT_EQ(Shown(dialog.Preview()), MCFileDialog::PlaceholderImage());
}

// An SVG drawing is no picture for the preview, as for the viewer: its cost follows its paths, not
// its bytes (a dashed path of a few hundred segments takes seconds), and a compressed one is
// inflated whole just to tell its size. Small or large, plain or compressed.
TEST(OpenFileDialog, SvgDrawingsAreNoPicture)
{
    QTemporaryDir temp;
    const struct
    {
        const char* name;
        int blanks;
        bool compressed;
    } cases[] = {{"small.svgz", 1000, true}, {"large.svgz", 2 * 1024 * 1024, true}, {"plain.svg", 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = temp.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(pyfixture::Run(R"PY(
import gzip
text = b'<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><path d="M0 0 L20 10 L0 10" stroke="black" stroke-dasharray=".05"/><!--' + b' ' * int(sys.argv[2]) + b'--></svg>'
open(sys.argv[1], 'wb').write(gzip.compress(text) if sys.argv[3] == '1' else text)
)PY", {path, QString::number(c.blanks), c.compressed ? QStringLiteral("1") : QStringLiteral("0")}));
        // The image library would read it.
        ASSERT_TRUE(QImageReader(path).canRead());
        EXPECT_EQ(ReadFilePreviewFacts({path}, true).kind, FilePreviewFacts::None);
    }
}

// The preview of a picture is the image the viewer opens, whatever depth the picture reader gives:
// a 16-bit grey or 16-bit colour PNG and a 1-bit PNG with a colour palette show their colours, as the
// 8-bit ones do. Two bands, so that a preview of one flat colour cannot pass by chance.
TEST(OpenFileDialog, PicturePreviewShowsTheColoursOfEveryDepth)
{
    ScopedServices services;
    QTemporaryDir temp;
    const QRgb top = qRgb(200, 120, 40);
    const QRgb bottom = qRgb(30, 60, 90);
    const QRgb greyTop = qRgb(60, 60, 60);
    const QRgb greyBottom = qRgb(200, 200, 200);
    struct Case
    {
        const char* name;
        QImage::Format format;
        QRgb top, bottom;
    };
    const Case cases[] = {
        {"grey16.png", QImage::Format_Grayscale16, greyTop, greyBottom},
        {"colour16.png", QImage::Format_RGBA64, top, bottom},
        {"palette1.png", QImage::Format_Mono, top, bottom},
        {"palette8.png", QImage::Format_Indexed8, top, bottom},
        {"colour8.png", QImage::Format_RGB32, top, bottom},
        {"grey8.png", QImage::Format_Grayscale8, greyTop, greyBottom},
    };
    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), temp.path());
    dialog.IconsBox()->setChecked(true);
    for (const Case& c : cases)
    {
        // 64 x 32: the top 16 rows one colour, the rest the other.
        QImage picture(64, 32, c.format);
        if (c.format == QImage::Format_Mono || c.format == QImage::Format_Indexed8)
        {
            picture.setColorTable({c.top, c.bottom});
            picture.fill(1);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 64; ++x)
                    picture.setPixel(x, y, 0);
        }
        else
        {
            picture.fill(QColor(c.bottom));
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 64; ++x)
                    picture.setPixelColor(x, y, QColor(c.top));
        }
        const QString path = temp.path() + "/" + c.name;
        ASSERT_TRUE(picture.save(path)) << c.name;
        ASSERT_EQ(QImage(path).format(), c.format) << c.name << ": the file holds another depth";

        Select(dialog, temp.path(), c.name);
        const QImage shown = Shown(dialog.Preview());
        ASSERT_EQ(shown.size(), QSize(128, 128)) << c.name;
        // Scaled to 128 x 64 in the middle: the top band in rows 32-63, the bottom one in 64-95. The
        // 128 / 256 window of a 24-bit image shows a value v as about v x 255 / 256, hence 2.
        for (const auto& [point, expected] : {std::pair{QPoint(10, 40), c.top}, std::pair{QPoint(117, 56), c.top},
                                             std::pair{QPoint(10, 72), c.bottom}, std::pair{QPoint(117, 90), c.bottom}})
        {
            const QRgb got = shown.pixel(point);
            EXPECT_NEAR(qRed(got), qRed(expected), 2) << c.name << " at " << point.x() << "," << point.y();
            EXPECT_NEAR(qGreen(got), qGreen(expected), 2) << c.name << " at " << point.x() << "," << point.y();
            EXPECT_NEAR(qBlue(got), qBlue(expected), 2) << c.name << " at " << point.x() << "," << point.y();
        }
        EXPECT_EQ(shown.pixel(64, 10), qRgb(0, 0, 0)) << c.name;
    }
}

// A large photograph is previewed from a scaled read: the JPEG reader decodes no more than a few
// times the preview (a whole 3000 x 2000 read would take 24 MB, and a 48-megapixel photograph's
// hundreds), and the preview still shows its two bands.
TEST(OpenFileDialog, LargePhotographsArePreviewedFromAScaledRead)
{
    QTemporaryDir temp;
    const QRgb top = qRgb(200, 120, 40);
    const QRgb bottom = qRgb(30, 60, 90);
    QImage picture(3000, 2000, QImage::Format_RGB32);
    picture.fill(bottom);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 3000; ++x)
            picture.setPixel(x, y, top);
    const QString path = temp.path() + "/photo.jpg";
    ASSERT_TRUE(picture.save(path, "jpeg", 95));
    picture = QImage();
    FilePreviewFacts facts;
    const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { facts = ReadFilePreviewFacts({path}, true); });
    EXPECT_EQ(facts.kind, FilePreviewFacts::Picture);
    ASSERT_EQ(facts.preview.size(), QSize(128, 128));
    // Scaled to 128 x 85 in the middle: the top band in rows 22-63, the bottom one in 64-106.
    for (const auto& [point, expected] : {std::pair{QPoint(10, 30), top}, std::pair{QPoint(117, 58), top},
                                         std::pair{QPoint(10, 70), bottom}, std::pair{QPoint(117, 100), bottom}})
    {
        const QRgb got = facts.preview.pixel(point);
        EXPECT_NEAR(qRed(got), qRed(expected), 6) << point.x() << "," << point.y();
        EXPECT_NEAR(qGreen(got), qGreen(expected), 6) << point.x() << "," << point.y();
        EXPECT_NEAR(qBlue(got), qBlue(expected), 6) << point.x() << "," << point.y();
    }
    if (allocated) {
        EXPECT_LT(*allocated, 8u << 20);
    }
}

// "View Header..." is there exactly for a file whose DICOM header was read: not for a text file,
// an empty file or a file cut inside its meta group, whatever was selected before.
TEST(OpenFileDialog, ViewHeaderOnlyForAFileWhoseHeaderWasRead)
{
    ScopedServices services;
    QTemporaryDir temp;
    ASSERT_TRUE(QFile::copy(kData + "CT_small.dcm", temp.path() + "/ct.dcm"));
    QFile dicom(kData + "CT_small.dcm");
    ASSERT_TRUE(dicom.open(QIODevice::ReadOnly));
    const QByteArray head = dicom.read(140);  // the preamble, "DICM" and 8 bytes of an element
    const std::pair<const char*, QByteArray> unreadable[] = {
        {"notes.txt", "Patient notes, not an image.\nSecond line.\n"},
        {"empty", QByteArray()},
        {"cut.dcm", head},
    };
    for (const auto& [name, bytes] : unreadable)
    {
        QFile file(temp.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), temp.path());
    for (const auto& [name, bytes] : unreadable)
    {
        // After a DICOM file, whose header shows.
        Select(dialog, temp.path(), "ct.dcm");
        ASSERT_TRUE(dialog.HeaderButton()->isEnabled());
        Select(dialog, temp.path(), name);
        EXPECT_FALSE(dialog.HeaderButton()->isEnabled()) << name;
        EXPECT_EQ(dialog.Fact(1750)->text(), "Patient Name") << name;
    }
}

// A JPEG 2000 file (made by OpenJPEG's own encoder): size and date, a preview, no header.
TEST(OpenFileDialog, Jpeg2000Facts)
{
    ScopedServices services;
    QTemporaryDir temp;
    QImage picture(64, 32, QImage::Format_RGB888);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(temp.path() + "/source.ppm"));
    QProcess encoder;
    encoder.start("opj_compress", {"-i", temp.path() + "/source.ppm", "-o", temp.path() + "/picture.jp2"});
    ASSERT_TRUE(encoder.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(encoder.exitCode(), 0) << encoder.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::remove(temp.path() + "/source.ppm"));

    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), temp.path());
    dialog.IconsBox()->setChecked(true);
    Select(dialog, temp.path(), "picture.jp2");
    const QFileInfo info(temp.path() + "/picture.jp2");
    EXPECT_EQ(dialog.Fact(1433)->text(), QStringLiteral("Size : %1KB").arg(info.size() / 1024));
    EXPECT_EQ(dialog.Fact(1752)->text(), "Date : " + info.lastModified().toString("dd/MM/yy"));
    EXPECT_EQ(dialog.Fact(1750)->text(), "Patient Name");
    EXPECT_TRUE(dialog.Fact(1635)->text().isEmpty());
    const QImage shown = Shown(dialog.Preview());
    EXPECT_GT(qGray(shown.pixel(64, 64)), 240);
    EXPECT_EQ(qGray(shown.pixel(64, 5)), 0);
}

TEST(OpenFileDialog, RequiredMemoryBlinksWhileItReachesTheUsableMemory)
{
    ScopedServices services;
    QTemporaryDir temp;
    ASSERT_TRUE(QFile::copy(kData + "CT_small.dcm", temp.path() + "/CT_small.dcm"));
    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), temp.path());
    {
        ScopedMemoryProvider plenty(100000.0);
        Select(dialog, temp.path(), "CT_small.dcm");
        EXPECT_FALSE(dialog.BlinkTimer().isActive());
    }
    ScopedMemoryProvider scarce(0.0);
    Select(dialog, temp.path(), "CT_small.dcm");
    ASSERT_TRUE(dialog.BlinkTimer().isActive());
    EXPECT_EQ(dialog.BlinkTimer().interval(), 330);
    // On a loaded machine a tick may already have hidden the figure: start from what is shown.
    QString figure = dialog.Fact(1635)->text();
    QString expected = figure;
    if (figure.isEmpty())
    {
        QSignalSpy tick(&dialog.BlinkTimer(), &QTimer::timeout);
        ASSERT_TRUE(tick.wait(patience::kEventMs));
        figure = expected = dialog.Fact(1635)->text();
    }
    ASSERT_FALSE(figure.isEmpty());
    for (int i = 0; i < 3; ++i)
    {
        QSignalSpy tick(&dialog.BlinkTimer(), &QTimer::timeout);
        ASSERT_TRUE(tick.wait(patience::kEventMs));
        expected = expected.isEmpty() ? figure : QString();
        EXPECT_EQ(dialog.Fact(1635)->text(), expected) << i;
    }
    Select(dialog, temp.path(), "");
    EXPECT_FALSE(dialog.BlinkTimer().isActive());
}

TEST(OpenFileDialog, RequiredMemoryOfASelectionCountsEachDicomFileOnce)
{
    QTemporaryDir temp;
    const QString a = temp.path() + "/a.dcm";
    const QString b = temp.path() + "/b.dcm";
    const QString text = temp.path() + "/notes.txt";
    ASSERT_TRUE(QFile::copy(kData + "CT_small.dcm", a));
    ASSERT_TRUE(QFile::copy(kData + "CT_small.dcm", b));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("no header here\n");
    notes.close();

    const FilePreviewFacts one = ReadFilePreviewFacts({a}, false);
    ASSERT_TRUE(one.showRequired);
    ASSERT_GT(one.requiredMB, 0.0);
    EXPECT_DOUBLE_EQ(ReadFilePreviewFacts({a, b}, false).requiredMB, 2 * one.requiredMB);
    EXPECT_DOUBLE_EQ(ReadFilePreviewFacts({a, text, b}, false).requiredMB, 2 * one.requiredMB);
    EXPECT_DOUBLE_EQ(ReadFilePreviewFacts({a, text}, false).requiredMB, one.requiredMB);
    EXPECT_FALSE(ReadFilePreviewFacts({text, a}, false).showRequired);
}

// A DICOMDIR chosen together with an image, in either order: the figure is each file's own, as
// a whole read of it gives it (a DICOMDIR holds no frame: its figure is its records' elements,
// an 11 KB file), and the facts shown are the first file's.
TEST(OpenFileDialog, RequiredMemoryOfADicomDirChosenWithAnImage)
{
    QTemporaryDir temp;
    const QString image = temp.path() + "/a.dcm";
    const QString dicomdir = temp.path() + "/DICOMDIR";
    ASSERT_TRUE(QFile::copy(kData + "CT_small.dcm", image));
    ASSERT_TRUE(QFile::copy(kData + "dicomdirtests/DICOMDIR", dicomdir));
    const double imageMB = double(WholeReadFigure(image)) / 1048576.0;
    const double dirMB = double(WholeReadFigure(dicomdir)) / 1048576.0;
    ASSERT_GT(imageMB, 0.0);
    EXPECT_GT(dirMB, 0.0);
    EXPECT_LT(dirMB, 0.5);
    for (const bool icons : {false, true}) {
        SCOPED_TRACE(icons ? "icons" : "no icons");
        const FilePreviewFacts dirFirst = ReadFilePreviewFacts({dicomdir, image}, icons);
        EXPECT_TRUE(dirFirst.showRequired);
        EXPECT_DOUBLE_EQ(dirFirst.requiredMB, imageMB + dirMB);
        EXPECT_EQ(dirFirst.frames, QStringLiteral("Frames : 0"));
        const FilePreviewFacts imageFirst = ReadFilePreviewFacts({image, dicomdir}, icons);
        EXPECT_TRUE(imageFirst.showRequired);
        EXPECT_DOUBLE_EQ(imageFirst.requiredMB, imageMB + dirMB);
        EXPECT_EQ(imageFirst.frames, QStringLiteral("Frames : 1"));
    }
}

TEST(OpenFileDialog, IconsSwitchIsKeptInTheSettings)
{
    ScopedServices services;
    WriteProfileInt("Settings", "PreviewIcons", 0);
    {
        MCFileDialog dialog(MCFileDialog::OpenFileFilters(), QDir::tempPath());
        EXPECT_FALSE(dialog.IconsBox()->isChecked());
        dialog.IconsBox()->setChecked(true);
    }
    EXPECT_EQ(GetProfileInt("Settings", "PreviewIcons", -1), 1);
}

TEST(FileDialogs, FavoritesMenuAddsChoosesAndReportsAMissingFolder)
{
    ScopedServices services;
    QTemporaryDir temp;
    const QString one = temp.path() + "/one";
    const QString two = temp.path() + "/two";
    ASSERT_TRUE(QDir().mkpath(one) && QDir().mkpath(two));
    const QString cwd = QDir::currentPath();
    MCFileDialogSimple dialog(nullptr, "Open", one, "All Files (*)");
    MCFavoritesButton* button = dialog.FavoritesButton();
    ASSERT_NE(button, nullptr);
    // Beside the navigation buttons.
    auto* detail = dialog.findChild<QWidget*>("detailModeButton");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(button->parentWidget(), detail->parentWidget());
    EXPECT_EQ(dialog.findChild<QToolButton*>("cmd31112"), button);

    const auto action = [button](int id) { return button->Menu()->findChild<QAction*>(QStringLiteral("cmd%1").arg(id)); };
    button->RebuildMenu();
    ASSERT_NE(action(33231), nullptr);
    EXPECT_FALSE(action(33231)->isEnabled());
    EXPECT_EQ(button->Menu()->actions().size(), 2);

    action(33230)->trigger();
    dialog.setDirectory(two);
    button->RebuildMenu();
    action(33230)->trigger();
    EXPECT_EQ(GetFavoriteFolders(), (QStringList{one + "/", two + "/"}));
    button->RebuildMenu();
    EXPECT_TRUE(action(33231)->isEnabled());
    ASSERT_NE(action(31107), nullptr);
    EXPECT_EQ(action(31107)->text(), one + "/");

    action(31107)->trigger();
    EXPECT_EQ(dialog.directory().absolutePath(), one);

    // The second folder goes away (a disc taken out): choosing it says so and drops it from the
    // list and the menu.
    ASSERT_TRUE(QDir(two).removeRecursively());
    RecordingMessages messages;
    button->RebuildMenu();
    action(31108)->trigger();
    ASSERT_EQ(messages.Ids(), std::vector<int>{33764});
    EXPECT_EQ(messages.Texts().front(), "Folder " + two + "/ was not found.    ");
    EXPECT_EQ(messages.shown.front().icon, MessageIcon::Information);
    EXPECT_EQ(dialog.directory().absolutePath(), one);
    EXPECT_EQ(GetFavoriteFolders(), QStringList{one + "/"});
    button->RebuildMenu();
    EXPECT_EQ(action(31108), nullptr);

    // Remove works on the folder shown.
    ASSERT_TRUE(QDir().mkpath(two));
    dialog.setDirectory(two);
    action(33230)->trigger();
    dialog.setDirectory(one);
    button->RebuildMenu();
    action(33231)->trigger();
    EXPECT_EQ(GetFavoriteFolders(), QStringList{two + "/"});
    // Choosing folders moved the dialog, never the process.
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(FileDialogs, DicomdirFilterTakesEverySpellingOfTheName)
{
    QTemporaryDir temp;
    for (const char* name : {"DICOMDIR", "dicomdir", "DICOMDIR;1", "dicomdir;1", "DicomDir", "DICOMDIR.bak", "IM1"})
    {
        QFile file(temp.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString filter = MCFileDialogSimple::DicomdirFilter();
    const QString patterns = filter.section('(', 1).chopped(1);
    QStringList matched = QDir(temp.path()).entryList(patterns.split(' '), QDir::Files, QDir::Name);
    matched.sort();
    EXPECT_EQ(matched, (QStringList{"DICOMDIR", "DICOMDIR;1", "DicomDir", "dicomdir", "dicomdir;1"}));
    EXPECT_TRUE(filter.startsWith("DICOMDIR Files ("));

    // The dialog takes it as one filter.
    MCFileDialogSimple dialog(nullptr, "Open DICOMDIR", temp.path(), filter);
    EXPECT_EQ(dialog.nameFilters(), QStringList{filter});
}

TEST(FileDialogs, SelectedNamesOfTheFileNameField)
{
    const std::pair<QString, QStringList> rows[] = {
        {"", {}},
        {"one.dcm", {"one.dcm"}},
        {"\"a b.dcm\" \"c.dcm\"", {"a b.dcm", "c.dcm"}},
        {"\"a\"b\" \"c\"", {"a\"b", "c"}},
        {"\"only", {}},
    };
    for (const auto& [text, names] : rows)
        EXPECT_EQ(CollectSelectedNames(text), names) << text.toStdString();
}

// The program's choosers: "Open File..." gets the preview dialog, other file dialogs the Favorites
// button, folder choosers stay plain.
TEST(FileDialogs, ChooserGivesEachRequestItsDialog)
{
    ScopedServices services;
    QTemporaryDir temp;
    struct Row
    {
        FileChooserRequest::Kind kind;
        int id;
        bool preview;
        bool favorites;
    };
    const Row rows[] = {
        {FileChooserRequest::OpenFiles, 57601, true, true},
        {FileChooserRequest::OpenFile, 33061, false, true},
        {FileChooserRequest::SaveFile, 1165, false, true},
        {FileChooserRequest::Folder, 33799, false, false},
    };
    for (const Row& row : rows)
    {
        FileChooserRequest request;
        request.kind = row.kind;
        request.id = row.id;
        request.folder = temp.path();
        std::unique_ptr<QFileDialog> dialog(MCBrowsingFileChooser::MakeDialog(request));
        EXPECT_EQ(qobject_cast<MCFileDialog*>(dialog.get()) != nullptr, row.preview) << row.id;
        EXPECT_EQ(dialog->findChild<MCFavoritesButton*>() != nullptr, row.favorites) << row.id;
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(temp.path()).absolutePath());
    }
}
