// The DICOMDIR and folder contents dialog on a document loaded from a DICOMDIR and on one loaded
// from a folder: the tree against pydicom, the buttons and memory figure by selection, Open, Open
// in new window, Copy to folder, and the document closing when it is left without frames.

#include "common/KeptPixels.h"
#include "common/DicomDirFixture.h"
#include "common/DicomDirTree.h"
#include "common/FakeFileChooser.h"
#include "common/FakeProgress.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/COrlinDICOMDoc.h"
#include "services/Profile.h"
#include "shell/ui/MCDlgViewDicomDir.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace
{
std::set<QString> TreeImageNames(const QTreeWidget* tree)
{
    std::set<QString> names;
    // QTreeWidgetItemIterator takes a non-const tree, so the const is cast away; the walk only
    // reads items.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
    {
        // Items with no record behind them give an empty optional and are skipped. Level 4 items
        // are images, and their name is the text after the first ": ". For example, text "Image 1:
        // CT2/17106" gives "CT2/17106". Only the second field is kept, so a further ": " would cut
        // the name short.
        const auto selection = MCDlgViewDicomDir::SelectionOf(*it);
        if (selection && selection->level == 4)
            names.insert((*it)->text(0).section(": ", 1));
    }
    return names;
}

// The enabled states of Open, Open in new window and Copy, in that order, compared as one value so
// that one check covers all three buttons.
struct Enabled
{
    bool open, newWindow, copy;
    bool operator==(const Enabled&) const = default;
};

Enabled Buttons(const MCDlgViewDicomDir& dialog)
{
    return {dialog.OpenButton()->isEnabled(), dialog.NewWindowButton()->isEnabled(), dialog.CopyButton()->isEnabled()};
}

// The first series of the model with at least `images` images, as a selection.
MCCopySelection SeriesWith(const CDicomDir& model, size_t images, int skip = 0)
{
    // Because of the &&, skip counts down only on series that have enough images. With skip 1, the
    // first qualifying series takes it to 0 and the second is returned. The result is a
    // series-level selection (level 3) whose image index is 0.
    for (size_t p = 0; p < model.GetPatientCount(); ++p)
        for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount(); ++s)
            for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
                if (model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetImageCount() >= images && skip-- == 0)
                    return {3, int(p), int(s), int(r), 0};
    // When no series qualifies, a default selection is returned, and callers go on to use its
    // fields as they stand.
    return {};
}

const CDicomDirSeries* SeriesOf(const CDicomDir& model, const MCCopySelection& s)
{
    // The indices are not checked, and the selection's image index is ignored.
    return model.GetPatient(size_t(s.patient))->GetStudy(size_t(s.study))->GetSeries(size_t(s.series));
}
}  // namespace

// Each item of the contents tree carries the icon the DICOMDIR browser's tree gives the same
// record, and the five levels are told apart by their icons.
TEST(ViewDicomDir, TreeShowsTheBrowsersIcons)
{
    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progress;
    CDicomDir disc;
    disc.Load(dicomdirfixture::kFileSet, "DICOMDIR");
    const MCCopySelection first = SeriesWith(disc, 1);
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.LoadSeriesFromDicomdir(nullptr, disc, uint32_t(first.patient), uint32_t(first.study),
                                                uint32_t(first.series)));
    // A factory that returns nullptr: nothing in this test opens a new window.
    MCDlgViewDicomDir dialog(&document, [] { return nullptr; });
    MCTreeDicomDir browserTree;
    // The browser tree is built on the document's own model, so a record found in the dialog
    // addresses the same record there.
    browserTree.SetDicomDir(&document.GetSeries().GetDicomDir(), true);

    // Both icons are drawn at 16 x 16 so they can be compared pixel by pixel.
    const auto picture = [](const QTreeWidgetItem* item) { return item->icon(0).pixmap(QSize(16, 16)).toImage(); };
    std::map<int, QImage> byLevel;
    int items = 0;
    for (QTreeWidgetItemIterator it(dialog.Tree()); *it; ++it, ++items) {
        const auto record = MCDlgViewDicomDir::SelectionOf(*it);
        ASSERT_TRUE(record.has_value()) << (*it)->text(0).toStdString();
        const QTreeWidgetItem* same = browserTree.FindItem(*record);
        ASSERT_NE(same, nullptr) << (*it)->text(0).toStdString();
        const QImage shown = picture(*it);
        ASSERT_FALSE(shown.isNull()) << (*it)->text(0).toStdString();
        EXPECT_EQ(shown, picture(same)) << (*it)->text(0).toStdString();
        // emplace keeps the first icon seen for each level; later items of that level are only
        // checked against the browser.
        byLevel.emplace(record->level, shown);
    }
    int browserItems = 0;
    for (QTreeWidgetItemIterator it(&browserTree); *it; ++it)
        ++browserItems;
    // Equal counts, together with every dialog item being found in the browser, mean the dialog
    // shows exactly the browser's items.
    EXPECT_EQ(items, browserItems);
    ASSERT_EQ(byLevel.size(), 5u);
    // Levels 0 to 4 give ten pairs, and every icon must differ from the other four.
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            EXPECT_NE(byLevel[a], byLevel[b]) << a << " " << b;
}

TEST(ViewDicomDir, DocumentFromADicomdir)
{
    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progress;
    CDicomDir disc;
    disc.Load(dicomdirfixture::kFileSet, "DICOMDIR");
    ASSERT_GT(disc.GetPatientCount(), 1u);
    const MCCopySelection first = SeriesWith(disc, 1);
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.LoadSeriesFromDicomdir(nullptr, disc, uint32_t(first.patient), uint32_t(first.study),
                                                uint32_t(first.series)));
    std::vector<std::unique_ptr<COrlinDICOMDoc>> opened;
    // Documents made for Open in new window are owned by `opened`, so the test can inspect them
    // after the click.
    MCDlgViewDicomDir dialog(&document, [&opened] {
        opened.push_back(std::make_unique<COrlinDICOMDoc>());
        return opened.back().get();
    });
    QTreeWidget* tree = dialog.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "DICOMDIR");
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(0)->child(0)->isExpanded());
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), int(disc.GetPatientCount()));

    // Every image of the disc, as pydicom lists them.
    QString error;
    std::set<QString> expected;
    // Image lines from pydicom start with "I "; mid(2) strips that prefix. When the listing fails,
    // `error` says why and the assert prints it.
    for (const QString& line : dicomdirtree::PydicomFlatten(dicomdirfixture::kFileSet + "DICOMDIR", &error))
        if (line.startsWith("I "))
            expected.insert(line.mid(2));
    ASSERT_FALSE(expected.empty()) << error.toStdString();
    EXPECT_EQ(TreeImageNames(tree), expected);

    // Buttons and the memory figure by selection.
    EXPECT_TRUE(Buttons(dialog) == (Enabled{false, false, false}));
    // Neither the root nor an empty selection enables any button. A patient (level 1) enables only
    // Copy and shows no memory figure.
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_TRUE(Buttons(dialog) == (Enabled{false, false, false}));
    tree->setCurrentItem(dialog.FindItem({1, 0, 0, 0, 0}));
    EXPECT_TRUE(Buttons(dialog) == (Enabled{false, false, true}));
    EXPECT_EQ(dialog.RequiredLabel()->text(), "");

    // At least four images are needed, because an image with index 1 of this series is selected
    // below.
    const MCCopySelection big = SeriesWith(disc, 4);
    {
        ScopedMemoryProvider plenty(1e6);
        tree->setCurrentItem(dialog.FindItem(big));
        EXPECT_TRUE(Buttons(dialog) == (Enabled{true, true, true}));
        const CDicomDirSeries* series = SeriesOf(document.GetSeries().GetDicomDir(), big);
        ASSERT_GT(series->GetStoredTotalSize(), 0u);
        // The stored size is shown in MB with two decimals, for example 2621440 bytes giving
        // "2.50MB".
        EXPECT_EQ(dialog.RequiredLabel()->text(), QString::asprintf("%.2fMB", series->GetStoredTotalSize() / 1048576.0));
        EXPECT_FALSE(dialog.BlinkTimer().isActive());
        // An image: only the copy, with its own figure.
        tree->setCurrentItem(dialog.FindItem({4, big.patient, big.study, big.series, 1}));
        EXPECT_TRUE(Buttons(dialog) == (Enabled{false, false, true}));
        const QString figure = dialog.RequiredLabel()->text();
        ASSERT_TRUE(figure.endsWith("MB"));
        // The image's figure is checked against the bytes KeptBytes reports for that image's file.
        EXPECT_TRUE(keptpixels::FigureKeeps(figure.chopped(2).toDouble(),
                                            keptpixels::KeptBytes(series->GetImage(1)->GetFullPath()), 1))
            << figure.toStdString();
    }
    {
        // Equal to the usable memory blinks.
        const CDicomDirSeries* series = SeriesOf(document.GetSeries().GetDicomDir(), big);
        // The series size in MB times 1.25 is what the comment above calls equal to the usable
        // memory; a 4.00MB series, for example, gives 5.0.
        ScopedMemoryProvider equal(series->GetStoredTotalSize() / 1048576.0 * 1.25);
        tree->setCurrentItem(dialog.FindItem(big));
        EXPECT_TRUE(dialog.BlinkTimer().isActive());
        QSignalSpy tick(&dialog.BlinkTimer(), &QTimer::timeout);
        // After one timer tick the label is blank, which shows that it blinks rather than stays
        // lit.
        ASSERT_TRUE(tick.wait(patience::kEventMs));
        EXPECT_EQ(dialog.RequiredLabel()->text(), "");
    }
    // Without the figure nothing is shown, and the choice is kept.
    dialog.CalculateBox()->setChecked(false);
    // Unchecking the box is stored in the profile as 0. The default of -1 tells a missing key
    // apart from a stored one.
    EXPECT_EQ(GetProfileInt("Settings", "Calculate Memory", -1), 0);
    // Selecting the image first makes the series a new selection, so the label is worked out again
    // with the box unchecked.
    tree->setCurrentItem(dialog.FindItem({4, big.patient, big.study, big.series, 0}));
    tree->setCurrentItem(dialog.FindItem(big));
    EXPECT_EQ(dialog.RequiredLabel()->text(), "");
    EXPECT_FALSE(dialog.BlinkTimer().isActive());

    // A double-click on an image does nothing; Open loads the selected series into the document.
    const uint32_t framesBefore = document.GetSeries().GetFrameCount();
    QTreeWidgetItem* imageItem = dialog.FindItem({4, big.patient, big.study, big.series, 0});
    tree->setCurrentItem(imageItem);
    // Emitting the double-click on an image must leave the loaded frames as they were.
    emit tree->itemDoubleClicked(imageItem, 0);
    EXPECT_EQ(document.GetSeries().GetFrameCount(), framesBefore);
    // Enter presses "Open", the default button.
    dialog.show();
    tree->setCurrentItem(dialog.FindItem(big));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(document.GetSeries().GetSeriesIndex(), uint32_t(big.series));
    EXPECT_EQ(document.GetSeries().GetStudyIndex(), uint32_t(big.study));
    // The frame count is checked against the original disc model, which still addresses the same
    // records as the document's copy.
    EXPECT_EQ(document.GetSeries().GetFrameCount(), SeriesOf(disc, big)->GetImageCount());
    // The model was replaced by an equal copy; the tree still works on it.
    const MCCopySelection other = SeriesWith(disc, 1, 1);
    tree->setCurrentItem(dialog.FindItem(other));
    EXPECT_TRUE(Buttons(dialog) == (Enabled{true, true, true}));

    // The factory is called once: the new document holds `other`, and the first document keeps
    // `big`.
    dialog.NewWindowButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->GetSeries().GetFrameCount(), SeriesOf(disc, other)->GetImageCount());
    EXPECT_EQ(opened[0]->GetSeries().GetSeriesIndex(), uint32_t(other.series));
    EXPECT_EQ(document.GetSeries().GetSeriesIndex(), uint32_t(big.series));
    EXPECT_TRUE(messages.shown.empty());
}

TEST(ViewDicomDir, DocumentFromAFolderCopiesAndStaysOpenWhileBusy)
{
    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progress;
    QTemporaryDir temp;
    const QString folder = temp.path() + "/scan";
    ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet + "77654033/CT2", folder + "/CT2"));
    CDicomDir scanned;
    scanned.ImportFolder(folder, true, QString());
    ASSERT_EQ(scanned.GetPatientCount(), 1u);
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.LoadSeriesFromDicomdir(nullptr, scanned, 0, 0, 0));

    MCDlgViewDicomDir dialog(&document, {});
    dialog.show();
    QTreeWidget* tree = dialog.Tree();
    QTreeWidgetItem* seriesItem = dialog.FindItem({3, 0, 0, 0, 0});
    ASSERT_NE(seriesItem, nullptr);
    // The series text ends with its image count and its folder.
    EXPECT_TRUE(seriesItem->text(0).endsWith(", 4, CT2/)")) << seriesItem->text(0).toStdString();
    EXPECT_EQ(seriesItem->childCount(), 4);

    // Copy the series; the replace question comes while the copy runs, and closing then is refused.
    const QString dest = temp.path() + "/out";
    // An existing file under a copied name makes the copy ask (id 33792) before it replaces that
    // file.
    ASSERT_TRUE(QDir().mkpath(dest + "/CT2"));
    {
        QFile old(dest + "/CT2/17136");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    FakeFileChooser chooser;
    chooser.Accept(dest);
    bool busyDuringQuestion = false;
    // While the question is open, the handler records whether the dialog is busy, tries to close
    // it, then answers Yes. Every other message gets Ok.
    messages.answer = [&](const MessageRequest& request) {
        if (request.stringId == 33792)
        {
            busyDuringQuestion = dialog.IsBusy();
            dialog.reject();
            return MessageResult::Yes;
        }
        return MessageResult::Ok;
    };
    tree->setCurrentItem(seriesItem);
    dialog.CopyButton()->click();
    EXPECT_TRUE(busyDuringQuestion);
    // Still visible: the reject made while the copy ran was refused.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(messages.Ids(), (std::vector<int>{33792, 33778}));
    ASSERT_EQ(chooser.requests.size(), 1u);
    // The folder chooser starts at the document's source folder, with a trailing separator added.
    EXPECT_EQ(chooser.requests[0].folder, AppendBackslash(folder));
    for (const char* name : {"17106", "17136", "17166", "17196"})
    {
        QFile a(folder + "/CT2/" + name);
        QFile b(dest + "/CT2/" + name);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // Identical contents for 17136 show the old three-byte file was replaced.
        EXPECT_EQ(a.readAll(), b.readAll()) << name;
    }
    EXPECT_TRUE(QFile::exists(dest + "/DICOMDIR"));
    EXPECT_FALSE(dialog.IsBusy());
    // Once the copy has finished, rejecting closes the dialog.
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ViewDicomDir, DocumentWithoutFramesClosesAfterTheDialog)
{
    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progress;
    for (const bool withFrames : {false, true})
    {
        CDicomDir scanned;
        QTemporaryDir temp;
        ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet + "77654033/CR1", temp.path() + "/CR1"));
        COrlinDICOMDoc document;
        if (withFrames)
        {
            scanned.ImportFolder(temp.path(), true, QString());
            ASSERT_TRUE(document.LoadSeriesFromDicomdir(nullptr, scanned, 0, 0, 0));
        }
        // The zero-delay timer fires inside the dialog's modal loop and closes it, so
        // RunViewDicomDir returns.
        QTimer::singleShot(0, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        RunViewDicomDir(&document, {}, nullptr);
        // A close is requested only for the document left without frames.
        EXPECT_EQ(document.IsCloseRequested(), !withFrames);
    }
}
