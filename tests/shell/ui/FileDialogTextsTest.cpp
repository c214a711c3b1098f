// What the open dialogs of the File menu show, chosen by mouse in the real main window: their
// titles and the names in their "Files of type" box, while the filters still match the files they
// are for; and the title of a message box.
#include "common/MainWindowJourney.h"

#include "services/ui/MCMessageBoxResponder.h"
#include "shell/ui/MCBrowsingFileChooser.h"

#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace
{
class FileDialogTexts : public journey::MainWindowJourney
{
protected:
    // The dialog a File menu command shows: its title, the texts of its type box, and the names it
    // lists in `folder` under each type.
    struct Shown
    {
        QString title;
        QStringList types;
        std::vector<QStringList> listed;
    };
    Shown Open(int command, const QString& folder)
    {
        Shown shown;
        MCBrowsingFileChooser chooser;
        IFileChooser* previous = SetFileChooser(&chooser);
        app->SetLastFolder(folder);
        bool seen = false;
        modal::OnNext([&](QDialog* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                seen = true;
                shown.title = files->windowTitle();
                if (auto* box = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                    for (int i = 0; i < box->count(); ++i)
                        shown.types << box->itemText(i);
                for (const QString& filter : files->nameFilters())
                    shown.listed.push_back(Matched(filter, folder));
            }
            dialog->reject();
        });
        ChooseFromMenu(command);
        SetFileChooser(previous);
        EXPECT_TRUE(seen) << command;
        return shown;
    }
    // The files of `folder` a filter takes: by the patterns of its last parenthesised part, blank
    // separated, which is how the dialog reads a filter (with the case of the file system's names).
    static QStringList Matched(const QString& filter, const QString& folder)
    {
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\(([^()]*)\\)$")).match(filter);
        if (!match.hasMatch())
            return {};
        QStringList names = QDir(folder).entryList(match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts),
                                                   QDir::Files | QDir::CaseSensitive);
        names.sort();
        return names;
    }

    QTemporaryDir folder;
};
} // namespace

// "Open File..." and "Open DICOMDIR..." are titled as the system titles an open dialog, and their
// type boxes read as the commands name the types; "All Files (*.*)" takes a name without a dot, and
// the DICOMDIR type takes the name in either case and with its version.
TEST_F(FileDialogTexts, OpenDialogsShowTheirTitlesAndTypeNames)
{
    for (const char* name : {"IM0001", "scan.bmp", "photo.jpg", "pic.jpe", "x.tif", "x.tiff", "DICOMDIR", "dicomdir;1",
                             "DICOMDIR.bak", "a.j2k"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir empty;
    ASSERT_TRUE(Start(empty.path()));

    const Shown files = Open(cmd::kFileOpen, folder.path());
    EXPECT_EQ(files.title, QStringLiteral("Open"));
    EXPECT_EQ(files.types,
              (QStringList{"All Files (*.*)", "Bitmap Files (*.bmp)", "JPEG Files (*.jpg,*.jpe,*.jpeg)",
                           "Photoshop Files (*.psd)", "Tiff Files (*.tif)", "PNG Files (*.png)",
                           "CompuServe GIF Files (*.gif)", "JPEG2000 Files (*.jp2,j2k)"}));
    ASSERT_EQ(files.listed.size(), 8u);
    EXPECT_EQ(files.listed[0], (QStringList{"DICOMDIR", "DICOMDIR.bak", "IM0001", "a.j2k", "dicomdir;1", "photo.jpg",
                                            "pic.jpe", "scan.bmp", "x.tif", "x.tiff"}));
    EXPECT_EQ(files.listed[2], (QStringList{"photo.jpg", "pic.jpe"}));
    EXPECT_EQ(files.listed[4], (QStringList{"x.tif", "x.tiff"}));
    EXPECT_EQ(files.listed[7], QStringList{"a.j2k"});

    const Shown dicomdir = Open(cmd::kOpenDicomdir, folder.path());
    EXPECT_EQ(dicomdir.title, QStringLiteral("Open"));
    EXPECT_EQ(dicomdir.types, QStringList{"DICOMDIR Files"});
    ASSERT_EQ(dicomdir.listed.size(), 1u);
    EXPECT_EQ(dicomdir.listed[0], (QStringList{"DICOMDIR", "dicomdir;1"}));
}

// A message box carries the application's title, as the main window does.
TEST(MessageBoxTitle, IsTheApplicationsTitle)
{
    std::unique_ptr<QMessageBox> box(
        MCMessageBoxResponder::MakeBox({33770, QStringLiteral("Invalid DICOMDIR file.      "), MessageButtons::Ok,
                                        MessageIcon::Error}));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Orlinview"));
}
