// The DICOMDIR browser on pydicom's file set: the record elements, the memory figures, the
// image number, the buttons, the preview and the text export.

#include "common/ColumnFit.h"
#include "common/DicomDirFixture.h"
#include "common/FakeFileChooser.h"
#include "common/KeptPixels.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/PreviewWait.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "common/WatchedFifo.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"
#include "document/COrlinDICOMDoc.h"
#include "imaging/CDicomFile.h"
#include "services/Profile.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCSliderButton.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace
{
const QString kFolder = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/dicomdirtests/");

class Browser : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(file.ReadDicomDir(kFolder + "DICOMDIR"));
        model.Load(kFolder, QStringLiteral("DICOMDIR"));
        browser = std::make_unique<MCDlgOpenDicomdir>(app, kFolder, &file);
        ASSERT_TRUE(browser->IsUsable());
    }
    void Select(const MCDicomDirItem& item)
    {
        ASSERT_TRUE(browser->SelectItem(item));
        QApplication::processEvents();
        // The preview is made off the window's thread.
        ASSERT_TRUE(previewwait::PreviewShown(*browser));
    }
    template <typename T>
    T* Control(int id)
    {
        return browser->findChild<T*>(QStringLiteral("ctl%1").arg(id));
    }
    // The series of the file set with the most images, for the figures.
    MCDicomDirItem LargestSeries() { return dicomdirfixture::LargestSeries(model); }

    ScopedServices services;
    ScopedMemoryProvider memory{100000.0};
    RecordingMessages messages;
    FakeFileChooser chooser;
    COrlinDICOMApp app;
    CDicomFile file;
    CDicomDir model;
    std::unique_ptr<MCDlgOpenDicomdir> browser;
};
} // namespace

TEST_F(Browser, SelectionsShowTheirRecordsFiguresAndButtons)
{
    // At start: the DICOMDIR's own elements, in its order.
    QTreeWidget* elements = browser->ElementList();
    ASSERT_EQ(size_t(elements->topLevelItemCount()), file.GetTagCount());
    EXPECT_EQ(elements->topLevelItem(0)->text(0), QString::asprintf("%04X", file.GetTag(0)->GetGroup()));
    EXPECT_EQ(Control<QLabel>(1634)->text(), QStringLiteral("80000.00MB"));
    EXPECT_FALSE(Control<QPushButton>(1478)->isEnabled());

    const MCDicomDirItem seriesItem = LargestSeries();
    Select(seriesItem);
    CDicomDirSeries* series = model.GetPatient(size_t(seriesItem.patient))->GetStudy(size_t(seriesItem.study))
                                  ->GetSeries(size_t(seriesItem.series));
    const CDicomHeader* record = series->GetRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(size_t(elements->topLevelItemCount()), record->GetTagCount());
    EXPECT_EQ(elements->topLevelItem(0)->text(1), QString::asprintf("%04X", record->GetTag(0)->GetElement()));
    // The series: every file weighed by itself, each what its frames keep.
    {
        std::uint64_t kept = 0;
        for (size_t i = 0; i < series->GetImageCount(); ++i)
            kept += keptpixels::KeptBytes(series->GetImage(i)->GetFullPath());
        EXPECT_TRUE(keptpixels::FigureKeeps(browser->RequiredMemory(), kept, series->GetImageCount()))
            << Control<QLabel>(1635)->text().toStdString() << " for " << kept;
        EXPECT_EQ(Control<QLabel>(1635)->text(), QString::asprintf("%.2fMB", browser->RequiredMemory()));
    }
    auto* number = Control<MCSliderButton>(1691);
    EXPECT_EQ(number->text(), QStringLiteral("0"));
    EXPECT_EQ(number->Maximum(), int(series->GetImageCount()) - 1);
    EXPECT_TRUE(Control<QPushButton>(1478)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(1479)->isEnabled());
    // Preview of the first image of the series.
    EXPECT_FALSE(browser->PreviewPicture().isNull());
    const QImage seriesPreview = browser->PreviewPicture();

    // An image: its own number (index + 1), Open File, its record.
    MCDicomDirItem imageItem = seriesItem;
    imageItem.level = MCDicomDirItem::kImage;
    imageItem.image = 1;
    Select(imageItem);
    EXPECT_EQ(number->text(), QStringLiteral("2"));
    EXPECT_TRUE(Control<QPushButton>(1479)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(1478)->isEnabled());
    // The image's own file's figure.
    EXPECT_TRUE(keptpixels::FigureKeeps(browser->RequiredMemory(),
                                        keptpixels::KeptBytes(series->GetImage(1)->GetFullPath()), 1))
        << Control<QLabel>(1635)->text().toStdString();
    EXPECT_EQ(Control<QLabel>(1635)->text(), QString::asprintf("%.2fMB", browser->RequiredMemory()));
    EXPECT_NE(browser->PreviewPicture(), seriesPreview);

    // A study: its record, no figure, image number 0.
    Select(MCDicomDirItem{MCDicomDirItem::kStudy, seriesItem.patient, seriesItem.study, 0, 0});
    EXPECT_TRUE(Control<QLabel>(1635)->text().isEmpty());
    EXPECT_EQ(number->text(), QStringLiteral("0"));
    EXPECT_EQ(size_t(elements->topLevelItemCount()),
              model.GetPatient(size_t(seriesItem.patient))->GetStudy(size_t(seriesItem.study))->GetRecord()->GetTagCount());
}

// The element list opens with every heading and value of the DICOMDIR's own elements whole (the
// long names of the directory offsets, the UIDs) and the browser on the screen; an image's record
// (its file's UIDs) shows whole too. No column runs beyond what the list can show on the screen.
TEST_F(Browser, ElementListOpensWithColumnsWideEnoughForNamesAndValues)
{
    QTreeWidget* elements = browser->ElementList();
    ASSERT_FALSE(elements->findItems(QStringLiteral("Offset of the First Directory Record of the Root Directory Entity"),
                                     Qt::MatchExactly, 2).isEmpty());
    browser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser.get(), patience::kEventMs));
    EXPECT_EQ(columnfit::CutTexts(*elements).join("\n").toStdString(), "");
    EXPECT_EQ(columnfit::ColumnsBeyondScreen(*elements).join("\n").toStdString(), "");
    columnfit::ExpectOnScreen(*browser);

    MCDicomDirItem imageItem = LargestSeries();
    imageItem.level = MCDicomDirItem::kImage;
    Select(imageItem);
    ASSERT_FALSE(elements->findItems(QStringLiteral("Referenced SOP Instance UID in File"), Qt::MatchExactly, 2).isEmpty());
    EXPECT_EQ(columnfit::CutTexts(*elements).join("\n").toStdString(), "");
    EXPECT_EQ(columnfit::ColumnsBeyondScreen(*elements).join("\n").toStdString(), "");
}

TEST_F(Browser, TypingAnImageNumberBeyondTheSeriesLeavesThePlaceholder)
{
    Select(LargestSeries());
    const QImage first = browser->PreviewPicture();
    auto* number = Control<MCSliderButton>(1691);
    number->setFocus();
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("999"));
    QApplication::processEvents();
    ASSERT_TRUE(previewwait::PreviewShown(*browser));
    const QImage beyond = browser->PreviewPicture();
    EXPECT_NE(beyond, first);
    // The placeholder is what a study shows.
    Select(MCDicomDirItem{MCDicomDirItem::kPatient, 0, 0, 0, 0});
    EXPECT_EQ(browser->PreviewPicture(), beyond);
}

TEST_F(Browser, RequiredMemoryBlinksWhileItDoesNotFitAndTheSwitchIsKept)
{
    const ScopedMemoryProvider none(0.0);
    Select(LargestSeries());
    QLabel* required = Control<QLabel>(1635);
    ASSERT_GT(browser->RequiredMemory(), 0.0);
    const QString figure = QString::asprintf("%.2fMB", browser->RequiredMemory());
    auto* blink = browser->findChild<QTimer*>(QStringLiteral("blinkTimer"));
    ASSERT_NE(blink, nullptr);
    EXPECT_TRUE(blink->isActive());
    EXPECT_EQ(blink->interval(), 330);
    // Each tick hides or shows the figure (a slow preview may have let one tick pass already).
    // The real timer is held while the ticks are driven by hand, so a loaded machine cannot
    // slip one in between.
    blink->stop();
    QString shown = required->text();
    ASSERT_TRUE(shown == figure || shown.isEmpty()) << shown.toStdString();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(QMetaObject::invokeMethod(blink, "timeout", Qt::DirectConnection));
        shown = shown.isEmpty() ? figure : QString();
        EXPECT_EQ(required->text(), shown) << i;
    }
    blink->start();
    // A selection that fits stops it.
    {
        const ScopedMemoryProvider plenty(1e9);
        Select(MCDicomDirItem{MCDicomDirItem::kRoot, 0, 0, 0, 0});
        Select(LargestSeries());
        EXPECT_FALSE(blink->isActive());
        EXPECT_EQ(required->text(), figure);
    }

    // Switched off: no figure at the next selection, and the choice is kept.
    Control<QCheckBox>(1604)->setChecked(false);
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Calculate Memory"), 1), 0);
    Select(MCDicomDirItem{MCDicomDirItem::kRoot, 0, 0, 0, 0});
    Select(LargestSeries());
    EXPECT_TRUE(required->text().isEmpty());
}

TEST_F(Browser, TextExportWritesTheDumpAfterAByteOrderMark)
{
    QTemporaryDir folder;
    chooser.Accept(folder.path() + "/export.txt");
    browser->OnExportText();
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].fileName, QStringLiteral("DICOMDIR-Text.txt"));
    EXPECT_EQ(chooser.requests[0].folder, file.GetFolder());
    QFile written(folder.path() + "/export.txt");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    ASSERT_GT(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    QByteArray expected("\xFF\xFE", 2);
    for (size_t i = 0; i < file.GetTagCount(); ++i)
        CDicomHeader::WriteTextDump(expected, file.GetTag(i), -1, QString());
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(messages.shown.empty());

    // A target that cannot be written is reported.
    chooser.Accept(folder.path());
    browser->OnExportText();
    ASSERT_EQ(messages.Ids(), std::vector<int>{33767});
}

TEST(BrowserOfAnEmptyDicomdir, ShowsTheEmptyRootAndReportsTheEmptySequence)
{
    ScopedServices services;
    RecordingMessages messages;
    COrlinDICOMApp app;
    CDicomFile file;
    ASSERT_TRUE(file.ReadDicomDir(kFolder + "DICOMDIR-empty.dcm"));
    MCDlgOpenDicomdir browser(app, kFolder, &file);
    ASSERT_TRUE(browser.IsUsable());
    ASSERT_EQ(browser.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(browser.Tree()->topLevelItem(0)->text(0), QStringLiteral("DICOMDIR (empty)"));
    QTreeWidget* elements = browser.ElementList();
    QTreeWidgetItem* records = nullptr;
    QTreeWidgetItem* other = nullptr;
    for (int i = 0; i < elements->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = elements->topLevelItem(i);
        if (row->text(0) == QStringLiteral("0004") && row->text(1) == QStringLiteral("1220"))
            records = row;
        else if (row->text(0) == QStringLiteral("0002") && row->text(1) == QStringLiteral("0010"))
            other = row;
    }
    ASSERT_NE(records, nullptr);
    ASSERT_NE(other, nullptr);
    browser.OnListDblClk(other);
    EXPECT_TRUE(messages.shown.empty());
    browser.OnListDblClk(records);
    ASSERT_EQ(messages.Ids(), std::vector<int>{33782});
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("The sequence is empty.    "));
}

TEST_F(Browser, DoubleClickOnAFilledSequenceShowsNoMessage)
{
    // The filled record sequence (and the numbers) open their drill-down dialogs instead.
    modal::Closer closer(patience::kEventMs);
    QTreeWidget* elements = browser->ElementList();
    for (int i = 0; i < elements->topLevelItemCount(); ++i)
        browser->OnListDblClk(elements->topLevelItem(i));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_GT(closer.count, 0);
}

TEST_F(Browser, ClosingWaitsWhileASeriesOpens)
{
    Select(LargestSeries());
    QSignalSpy finished(browser.get(), &QDialog::finished);
    bool busyWhenAsked = false;
    // Escape arrives while the open pumps its messages.
    QTimer::singleShot(0, browser.get(), [&] {
        busyWhenAsked = browser->IsBusy();
        browser->reject();
    });
    browser->OnOpenSeries();
    EXPECT_TRUE(busyWhenAsked);
    EXPECT_EQ(finished.count(), 0);
    ASSERT_EQ(app.Documents().size(), 1u);
    EXPECT_GT(app.Documents().front()->GetSeries().GetFrameCount(), 1u);
    // Afterwards it closes.
    browser->reject();
    EXPECT_EQ(finished.count(), 1);
}

// An image whose file is gone, is a folder, a FIFO, no DICOM file or one of a deflated data set:
// "View Header..." and "Open File" each name the file and say why, and open nothing.
TEST(BrowserOnADamagedDisc, ViewHeaderAndOpenFileSayWhichFileAndWhy)
{
    ScopedServices services;
    ScopedMemoryProvider memory{100000.0};
    RecordingMessages messages;
    FakeFileChooser chooser;
    QTemporaryDir disc;
    ASSERT_TRUE(dicomdirfixture::CopyTree(kFolder, disc.path()));
    CDicomFile file;
    ASSERT_TRUE(file.ReadDicomDir(disc.path() + "/DICOMDIR"));
    COrlinDICOMApp app;
    MCDlgOpenDicomdir browser(app, disc.path() + "/", &file);
    ASSERT_TRUE(browser.IsUsable());
    // A series with enough images to damage each in its own way.
    MCDicomDirItem item{MCDicomDirItem::kImage, -1, 0, 0, 0};
    const CDicomDir& model = browser.Model();
    for (size_t p = 0; p < model.GetPatientCount() && item.patient < 0; ++p)
        for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount() && item.patient < 0; ++s)
            for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount() && item.patient < 0; ++r)
                if (model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetImageCount() >= 6)
                    item = MCDicomDirItem{MCDicomDirItem::kImage, int(p), int(s), int(r), 0};
    ASSERT_GE(item.patient, 0);
    const CDicomDirSeries* series =
        model.GetPatient(size_t(item.patient))->GetStudy(size_t(item.study))->GetSeries(size_t(item.series));
    const auto path = [series](size_t i) { return series->GetImage(i)->GetFullPath(); };

    ASSERT_TRUE(QFile::remove(path(0)));
    ASSERT_TRUE(QFile::remove(path(1)) && QDir().mkdir(path(1)));
    ASSERT_TRUE(QFile::remove(path(2)));
    WatchedFifo fifo(path(2));
    ASSERT_TRUE(fifo.Made());
    {
        QFile text(path(3));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_GT(text.write("no DICOM here"), 0);
    }
    ASSERT_TRUE(QFile::remove(path(4)));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/waveform_ecg.dcm"), path(4)));
    ASSERT_TRUE(QFile::remove(path(5)));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/image_dfl.dcm"), path(5)));

    struct Row
    {
        size_t image;
        QString reason;
        bool headerFails;  // a waveform has a header to show, but no image to open
    };
    // The system's words, as a clause after the file's name: in lower case.
    const auto clause = [](int error) {
        QString words = QString::fromLocal8Bit(std::strerror(error));
        words[0] = words[0].toLower();
        return words;
    };
    const Row rows[] = {
        {0, clause(ENOENT), true},
        {1, clause(EISDIR), true},
        {2, QStringLiteral("it is no regular file"), true},
        {3, QStringLiteral("it is no DICOM file that could be read"), true},
        {4, QStringLiteral("it holds no image"), false},
        {5, QStringLiteral("its data set compressed as Deflated Explicit VR Little Endian cannot be read"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.image);
        item.image = int(row.image);
        ASSERT_TRUE(browser.SelectItem(item));
        QApplication::processEvents();
        auto* viewHeader = browser.findChild<QPushButton*>(QStringLiteral("ctl1480"));
        auto* openFile = browser.findChild<QPushButton*>(QStringLiteral("ctl1479"));
        ASSERT_TRUE(viewHeader->isEnabled() && openFile->isEnabled());
        messages.shown.clear();
        if (row.headerFails)
            viewHeader->click();
        openFile->click();
        const QString said = "Could not open file: \"" + path(row.image) + "\"    \n\n" + row.reason;
        ASSERT_EQ(messages.Ids(), std::vector<int>(row.headerFails ? 2 : 1, 33797));
        for (const MessageRequest& shown : messages.shown) {
            EXPECT_EQ(shown.text, said);
            EXPECT_EQ(shown.icon, MessageIcon::Error);
        }
    }
    EXPECT_TRUE(app.Documents().empty());
    EXPECT_FALSE(fifo.TakeOpened());
}

// "Copy to folder..." is offered for a series whose records of other types name files (an RT
// Dose alone), never for a series that names no file.
TEST(BrowserOfOtherRecordTypes, CopyIsOfferedForASeriesWithFilesOfOtherRecords)
{
    ScopedServices services;
    RecordingMessages messages;
    COrlinDICOMApp app;
    const auto text = [](uint16_t group, uint16_t element, const QByteArray& value) {
        return std::make_unique<CDicomTag>(group, element, uint32_t(value.size()), value.constData());
    };
    const auto record = [&text](const QByteArray& type, uint16_t group, uint16_t element, const QByteArray& value) {
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        if (group == 0x0004)
            item->AddChild(text(group, element, value));
        item->AddChild(text(0x0004, 0x1430, type));
        if (group != 0x0004)
            item->AddChild(text(group, element, value));
        return item;
    };
    CDicomHeader file;
    auto sequence = std::make_unique<CDicomTag>(0x0004, 0x1220);
    sequence->AddChild(record("PATIENT ", 0x0010, 0x0020, "P1"));
    sequence->AddChild(record("STUDY ", 0x0020, 0x000D, "1.2.3"));
    sequence->AddChild(record("SERIES", 0x0020, 0x0011, "1 "));
    sequence->AddChild(record("RT DOSE ", 0x0004, 0x1500, "DOSE"));
    sequence->AddChild(record("SERIES", 0x0020, 0x0011, "2 "));
    file.AppendTag(std::move(sequence));
    QTemporaryDir folder;
    MCDlgOpenDicomdir browser(app, folder.path() + "/", &file);
    ASSERT_TRUE(browser.IsUsable());
    ASSERT_EQ(browser.Model().GetPatient(0)->GetStudy(0)->GetSeriesCount(), 2u);
    auto* copy = browser.findChild<QPushButton*>(QStringLiteral("ctl1617"));
    ASSERT_NE(copy, nullptr);
    for (const auto& [series, offered] : {std::pair{0, true}, std::pair{1, false}}) {
        ASSERT_TRUE(browser.SelectItem(MCDicomDirItem{MCDicomDirItem::kSeries, 0, 0, series, 0}));
        QApplication::processEvents();
        EXPECT_EQ(copy->isEnabled(), offered) << series;
    }
}
