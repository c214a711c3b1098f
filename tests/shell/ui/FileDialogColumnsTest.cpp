// The file dialogs as the File menu of the real main window opens them, on a folder whose names,
// sizes, types and dates run long: in the detail view each column is as wide as its heading and its
// widest value, and the dialog widens to show them, within its screen.
#include "common/ColumnFit.h"
#include "common/MainWindowJourney.h"
#include "common/Patience.h"
#include "common/WindowInput.h"

#include "document/ui/MCSaveDialog.h"
#include "services/ui/ColumnsWidth.h"
#include "shell/ui/MCBrowsingFileChooser.h"

#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

class FileDialogColumns : public journey::MainWindowJourney
{
protected:
    // The program's own choosers.
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        previous = SetFileChooser(&chooser);
    }
    void TearDown() override
    {
        MainWindowJourney::TearDown();
        SetFileChooser(previous);
    }

    // A file of `size` bytes (sparse beyond `head`) in `dir`, last written on a day whose date reads long.
    static bool Write(const QString& dir, const QString& name, const QByteArray& head, qint64 size)
    {
        QFile file(QDir(dir).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || !file.resize(size))
            return false;
        return file.setFileTime(QDateTime(QDate(2023, 12, 28), QTime(23, 58, 59)), QFileDevice::FileModificationTime);
    }

    // Runs the command from the File menu; `check` gets the file dialog it shows, which is then closed.
    void CheckDialogOf(int command, const std::function<void(QDialog&, QTreeView&, const QFileSystemModel&)>& check)
    {
        // From Qt's own column widths, not those the dialog before left in Qt's settings.
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
        bool seen = false;
        modal::OnNext([&](QDialog* dialog) {
            auto* save = qobject_cast<MCSaveDialog*>(dialog);
            QFileDialog* files = save ? save->FileDialog() : qobject_cast<QFileDialog*>(dialog);
            auto* list = files ? files->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
            auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
            if (model != nullptr) {
                seen = true;
                check(*dialog, *list, *model);
            }
            dialog->reject();
        });
        ChooseFromMenu(command);
        EXPECT_TRUE(seen);
    }

    // Once the detail view lists `dir` with the date of each of `names`: its columns are as wide as
    // their headings and values, and the dialog shows them within its screen.
    static void ExpectWhole(QDialog& dialog, QTreeView& list, const QFileSystemModel& model, const QString& dir,
                            const QStringList& names)
    {
        EXPECT_TRUE(list.isVisible());
        const auto listed = [&] {
            if (QDir(model.filePath(list.rootIndex())).canonicalPath() != QDir(dir).canonicalPath())
                return false;
            for (const QString& name : names)
                if (model.index(QDir(dir).filePath(name), 3).data().toString().isEmpty())
                    return false;
            return true;
        };
        ASSERT_TRUE(QTest::qWaitFor(listed, patience::kEventMs)) << dir.toStdString();
        // The first name's size is one of the long ones.
        const QString size = model.index(QDir(dir).filePath(names.front()), 1).data().toString();
        EXPECT_GT(size.size(), 8) << size.toStdString();
        const bool fitted = QTest::qWaitFor([&] { return columnfit::NarrowColumns(list).isEmpty(); }, patience::kEventMs);
        EXPECT_TRUE(fitted) << columnfit::NarrowColumns(list).join("; ").toStdString();
        // Measured as the style paints the rows, over every row the list holds.
        const bool whole = QTest::qWaitFor([&] { return columnfit::CutValues(list).isEmpty(); }, patience::kEventMs);
        EXPECT_TRUE(whole) << columnfit::CutValues(list).join("; ").toStdString();
        EXPECT_TRUE(columnfit::AllInSightOrAsWideAs(list, ScreenWidthFor(dialog)))
            << dialog.width() << " wide, list " << list.viewport()->width();
        columnfit::ExpectOnScreen(dialog);
    }

    QTemporaryDir folder;
    MCBrowsingFileChooser chooser;
    IFileChooser* previous = nullptr;
};
} // namespace

// File > Open File..., File > Open DICOMDIR... and File > Save As Image... (on a frame of a file in
// that folder): the sizes of large files, their types and dates, long names and the headings show
// whole.
TEST_F(FileDialogColumns, FileMenuDialogsShowHeadingsAndValuesWholeWithinTheScreen)
{
    QFile ct(kTestFiles + QStringLiteral("CT_small.dcm"));
    ASSERT_TRUE(ct.open(QIODevice::ReadOnly));
    const QByteArray dicom = ct.readAll();
    const QString picture = QStringLiteral("A picture whose name runs on beyond the column.bmp");
    const QString subfolder = QStringLiteral("A folder whose name runs on beyond the column");
    // In the subfolder a longer name and a longer type than any above.
    const QString archive = QStringLiteral("An archive whose name runs on further still beyond the column.tar.bz2");
    const QString inner = folder.filePath(subfolder);
    ASSERT_TRUE(Write(folder.path(), QStringLiteral("DICOMDIR"), dicom.left(132), 98765432109));
    ASSERT_TRUE(Write(folder.path(), picture, QByteArrayLiteral("BM"), 987654321));
    ASSERT_TRUE(Write(folder.path(), QStringLiteral("IM0001"), dicom, dicom.size()));
    ASSERT_TRUE(QDir(folder.path()).mkdir(subfolder));
    ASSERT_TRUE(Write(inner, archive, QByteArrayLiteral("BZh9"), 98765432109));

    QTemporaryDir empty;
    ASSERT_TRUE(Start(empty.path()));
    app->SetLastFolder(folder.path());
    {
        SCOPED_TRACE("Open File");
        CheckDialogOf(cmd::kFileOpen, [&](QDialog& dialog, QTreeView& list, const QFileSystemModel& model) {
            ExpectWhole(dialog, list, model, folder.path(), {picture, QStringLiteral("DICOMDIR"), QStringLiteral("IM0001"), subfolder});
            // The user goes into the subfolder with a double-click on its name, where the rows
            // stand once sorted.
            Settle();
            const QModelIndex entry = model.index(inner);
            list.scrollTo(entry);
            const QRect row = list.visualRect(entry);
            const QPoint in(row.left() + 30, row.center().y());
            ASSERT_EQ(list.indexAt(in), entry);
            const QPoint at = list.viewport()->mapTo(&dialog, in);
            QTest::mouseMove(dialog.windowHandle(), at);
            QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, {}, at);
            ExpectWhole(dialog, list, model, inner, {archive});
        });
    }
    {
        SCOPED_TRACE("Open DICOMDIR");
        CheckDialogOf(cmd::kOpenDicomdir, [&](QDialog& dialog, QTreeView& list, const QFileSystemModel& model) {
            ExpectWhole(dialog, list, model, folder.path(), {QStringLiteral("DICOMDIR"), subfolder});
        });
    }
    {
        SCOPED_TRACE("Save As Image");
        ASSERT_NE(app->OpenDocumentFile(folder.filePath(QStringLiteral("IM0001"))), nullptr);
        Settle();
        CheckDialogOf(cmd::kSaveAsImage, [&](QDialog& dialog, QTreeView& list, const QFileSystemModel& model) {
            ExpectWhole(dialog, list, model, folder.path(), {picture, subfolder});
        });
    }
}

// File > Open File...: the user types the path of a folder into the File name field and, once its
// completion has listed the folder, presses Enter. The folder's many subfolders come first, so its
// files stand below the list's first screenful and beyond the rows the view measures by default.
// Then files whose name, size and type run longer still are written into the folder shown.
TEST_F(FileDialogColumns, OpenFileShowsAFolderReachedByItsTypedPathWhole)
{
    const QString target = folder.filePath(QStringLiteral("Exports"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Exports")));
    const int folders = 1050;
    for (int i = 1; i <= folders; ++i)
        ASSERT_TRUE(QDir(target).mkdir(QStringLiteral("Series %1").arg(i, 4, 10, QLatin1Char('0'))));
    const QString archive = QStringLiteral("An export whose name runs on beyond the column.tar.bz2");
    ASSERT_TRUE(Write(target, archive, QByteArrayLiteral("BZh9"), 987654321098));

    QTemporaryDir empty;
    ASSERT_TRUE(Start(empty.path()));
    app->SetLastFolder(folder.path());
    CheckDialogOf(cmd::kFileOpen, [&](QDialog& dialog, QTreeView& list, const QFileSystemModel& model) {
        QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
        const auto loadedTimes = [&](const QString& dir) {
            return std::count_if(loaded.begin(), loaded.end(), [&](const QList<QVariant>& signal) {
                return QDir(signal.at(0).toString()) == QDir(dir);
            });
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.isVisible() && model.rowCount(list.rootIndex()) == 1; }, patience::kEventMs));
        Settle();
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(name->completer(), nullptr);
        windowinput::Click(name);
        // Folder by folder, as the completion lists each.
        QString typed;
        for (const QString& part : QDir(target).absolutePath().split(QLatin1Char('/'))) {
            windowinput::Type(name, part + QLatin1Char('/'));
            typed += part + QLatin1Char('/');
            ASSERT_TRUE(QTest::qWaitFor([&] { return name->completer()->completionCount() > 0; }, patience::kEventMs)) << typed.toStdString();
        }
        ASSERT_EQ(name->text(), typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return loadedTimes(target) > 0; }, patience::kEventMs));
        windowinput::Key(name, Qt::Key_Return);
        ExpectWhole(dialog, list, model, target, {archive});

        // Written elsewhere and moved into the folder while the dialog shows it, whole at once.
        const QStringList later{QStringLiteral("A report written later, whose name runs on further still.ps.gz"),
                                QStringLiteral("Slides.potx")};
        const qint64 before = loadedTimes(target);
        ASSERT_TRUE(Write(folder.path(), later[0], QByteArrayLiteral("\x1f\x8b\x08"), 1023));
        ASSERT_TRUE(Write(folder.path(), later[1], {}, 140500));
        for (const QString& file : later)
            ASSERT_TRUE(QFile::rename(folder.filePath(file), QDir(target).filePath(file)));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return loadedTimes(target) > before && model.rowCount(list.rootIndex()) == folders + 3; }, patience::kEventMs));
        ExpectWhole(dialog, list, model, target, later);
    });
}
