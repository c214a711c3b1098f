// Journeys through the real main window on the sample disc: a file chosen with File > Open File...
// opens in front of the windows already open, and the element list of a series from the disc
// exports into the disc's folder.
#include "common/FakeFileChooser.h"
#include "common/MainWindowJourney.h"
#include "common/Patience.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "elements/ui/MCDlgListTags.h"
#include "shell/ui/MCBrowsingFileChooser.h"

#include <QFileDialog>
#include <QMenuBar>

namespace
{
class OpenJourneys : public journey::SampleDiscJourney
{
protected:
    void SetUp() override
    {
        SampleDiscJourney::SetUp();
        if (HasFatalFailure())
            return;
        model.Load(disc + QStringLiteral("/"), QStringLiteral("DICOMDIR"));
        ASSERT_GT(model.GetPatientCount(), 0u);
    }
    // The first series of the disc with an image, as the browser addresses it.
    bool FirstSeries(MCDicomDirItem& item, QString* firstFile = nullptr)
    {
        for (size_t p = 0; p < model.GetPatientCount(); ++p)
            for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount(); ++s)
                for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r) {
                    const CDicomDirSeries* series = model.GetPatient(p)->GetStudy(s)->GetSeries(r);
                    if (series->GetImageCount() == 0)
                        continue;
                    item = Series(int(p), int(s), int(r));
                    if (firstFile)
                        *firstFile = series->GetImage(0)->GetFullPath();
                    return true;
                }
        return false;
    }

    CDicomDir model;
};
} // namespace

// The chooser is the program's own file dialog, shown and answered: when it closes, the window it
// came from gets the focus back, and the new document still stays the active window, in front.
TEST_F(OpenJourneys, FileChosenWithOpenFileOpensInFront)
{
    MCDicomDirItem first{};
    QString file;
    ASSERT_TRUE(FirstSeries(first, &file));
    COrlinDICOMDoc* before = StartAndOpen(disc, first);
    ASSERT_NE(before, nullptr) << messages.Texts().join(QStringLiteral("; ")).toStdString();
    QMdiSubWindow* beforeWindow = Frame().ChildWindowOf(before);
    ASSERT_NE(beforeWindow, nullptr);
    ASSERT_EQ(Frame().MdiArea()->activeSubWindow(), beforeWindow);
    // The view of the open series holds the focus, as after a click into it.
    Click(View(), View()->rect().center());
    Settle();

    MCBrowsingFileChooser chooser;
    IFileChooser* previous = SetFileChooser(&chooser);
    bool answered = false;
    modal::OnNext([&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (files == nullptr) {
            dialog->reject();
            return;
        }
        files->selectFile(file);
        dialog->accept();  // the file dialog's own accept, as its Open button
        answered = true;
    });
    ChooseFromMenu(cmd::kFileOpen);
    SetFileChooser(previous);
    ASSERT_TRUE(answered);
    ASSERT_TRUE(QTest::qWaitFor([this] { return app->Documents().size() == 2; }, patience::kEventMs));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame(), patience::kEventMs));
    Settle();

    COrlinDICOMDoc* opened = app->Documents().back();
    ASSERT_NE(opened, before);
    EXPECT_EQ(opened->GetPathName(), file);
    QMdiSubWindow* window = Frame().ChildWindowOf(opened);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Frame().MdiArea()->activeSubWindow(), window);
    EXPECT_EQ(Frame().GetActiveDocument(), opened);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Frame().MdiArea()->subWindowList(QMdiArea::StackingOrder).last(), window);
    EXPECT_TRUE(window->isAncestorOf(QApplication::focusWidget()));
}

// The element list of a series opened from the disc exports, by default, into the disc's folder.
TEST_F(OpenJourneys, ElementListOfADiscSeriesExportsIntoTheDiscsFolder)
{
    MCDicomDirItem first{};
    ASSERT_TRUE(FirstSeries(first));
    COrlinDICOMDoc* document = StartAndOpen(disc, first);
    ASSERT_NE(document, nullptr) << messages.Texts().join(QStringLiteral("; ")).toStdString();
    FakeFileChooser chooser;  // declines: the request is all that counts
    bool exported = false;
    modal::OnNext([&](QDialog* dialog) {
        if (auto* button = qobject_cast<MCDlgListTags*>(dialog) ? dialog->findChild<QPushButton*>(QStringLiteral("ctl1165"))
                                                                : nullptr) {
            button->click();
            exported = true;
        }
        dialog->reject();
    });
    Key(Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported; }, patience::kEventMs));
    Settle();
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].kind, FileChooserRequest::SaveFile);
    EXPECT_TRUE(QDir::isAbsolutePath(chooser.requests[0].folder)) << chooser.requests[0].folder.toStdString();
    EXPECT_EQ(QDir(chooser.requests[0].folder).canonicalPath(), QDir(disc).canonicalPath())
        << chooser.requests[0].folder.toStdString();
    EXPECT_TRUE(chooser.requests[0].fileName.endsWith(QStringLiteral("-Header.txt")));
}
