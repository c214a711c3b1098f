// Opening a file that the DICOMDIR browser or the open-file dialog already read the header of:
// the open takes that header, so the file is read no more often than when its path is opened
// directly, and the document is the same. The kernel's file events count the reads.

#include "common/DicomDirFixture.h"
#include "common/EventLoop.h"
#include "common/ModalDialogs.h"
#include "common/PreviewWait.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "dicom/CDicomDirImage.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCImageSeries.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "services/FileChooser.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCBrowsingFileChooser.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCFileDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

// Counts the times one file is opened, as the kernel reports them.
class FileOpens
{
public:
    explicit FileOpens(const QString& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Closes are watched too: the kernel merges an event into an identical unread one before
        // it, so two opens in a row would count once.
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE);
    }
    ~FileOpens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    bool IsWatching() const { return m_watch >= 0; }
    // The opens since the last call.
    int Take()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (const char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->mask & IN_OPEN)
                    ++opens;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// Two documents of the same file show the same frames in the same memory mode.
void ExpectSameDocument(const COrlinDICOMDoc& got, const COrlinDICOMDoc& want)
{
    const MCImageSeries& a = got.GetSeries();
    const MCImageSeries& b = want.GetSeries();
    EXPECT_EQ(got.GetPathNameCopy(), want.GetPathNameCopy());
    EXPECT_EQ(got.GetTitle(), want.GetTitle());
    EXPECT_EQ(a.IsLowMemory(), b.IsLowMemory());
    EXPECT_EQ(a.IsDicom(), b.IsDicom());
    ASSERT_EQ(a.GetFrameCount(), b.GetFrameCount());
    ASSERT_NE(a.GetSeriesHeader(), nullptr);
    ASSERT_NE(b.GetSeriesHeader(), nullptr);
    EXPECT_EQ(a.GetSeriesHeader()->GetTagCount(), b.GetSeriesHeader()->GetTagCount());
    for (std::uint32_t p = 0; p < a.GetFrameCount(); ++p) {
        MCLayer* left = a.GetFrameState(p)->GetLayer();
        MCLayer* right = b.GetFrameState(p)->GetLayer();
        ASSERT_TRUE(left->GetDisplayBitmap());
        ASSERT_TRUE(right->GetDisplayBitmap());
        EXPECT_EQ(left->DisplayBitmap(), right->DisplayBitmap()) << "frame " << p;
    }
}

// A fresh application at a memory figure (a tiny one makes opens take the low-memory mode), in
// which the file is opened directly first, to compare the chosen route with.
class Session
{
public:
    explicit Session(double availableMB) : memory(availableMB) {}

    void OpenDirectly(const QString& path)
    {
        FileOpens counter(path);
        ASSERT_TRUE(counter.IsWatching());
        m_direct = app.OpenDocumentFile(path);
        m_directOpens = counter.Take();
        ASSERT_NE(m_direct, nullptr);
        ASSERT_GT(m_directOpens, 0);
    }
    // The chosen route opened the file `opens` times and made the second document.
    void ExpectLikeTheDirectOpen(int opens)
    {
        EXPECT_EQ(opens, m_directOpens);
        ASSERT_EQ(app.Documents().size(), 2u);
        ExpectSameDocument(*app.Documents().back(), *m_direct);
        EXPECT_TRUE(messages.shown.empty());
    }

    ScopedServices services;
    ScopedMemoryProvider memory;
    RecordingMessages messages;
    COrlinDICOMApp app;

private:
    COrlinDICOMDoc* m_direct = nullptr;
    int m_directOpens = 0;
};

struct MemoryCase
{
    const char* name;
    double availableMB;  // a tiny figure makes the open take the low-memory mode
};
const MemoryCase kMemoryCases[] = {{"normal", 100000.0}, {"low memory", 1e-9}};
}  // namespace

TEST(OpenChosenFile, BrowserOpensAnImageWithTheHeaderItRead)
{
    QTemporaryDir temp;
    const QString folder = temp.path() + "/set/";
    ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, folder));
    for (const MemoryCase& m : kMemoryCases) {
        SCOPED_TRACE(m.name);
        Session session(m.availableMB);
        CDicomFile dicomdir;
        ASSERT_TRUE(dicomdir.ReadDicomDir(folder + "DICOMDIR"));
        MCDlgOpenDicomdir browser(session.app, folder, &dicomdir);
        ASSERT_TRUE(browser.IsUsable());
        const MCDicomDirItem item{MCDicomDirItem::kImage, 0, 0, 0, 0};
        ASSERT_TRUE(browser.SelectItem(item));
        // The selection's own reads (its weighing, its preview) are over before any open is counted:
        // an open handles the window's events while it loads.
        Settle();
        ASSERT_TRUE(previewwait::PreviewShown(browser));
        const CDicomDirImage* image = FindImage(browser.Model(), item);
        ASSERT_NE(image, nullptr);
        const QString path = image->GetFullPath();
        ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();

        ASSERT_NO_FATAL_FAILURE(session.OpenDirectly(path));

        FileOpens counter(path);
        browser.OnOpenFile();
        // The browser's header read is the only one: the open does not read the header again.
        session.ExpectLikeTheDirectOpen(counter.Take());
    }
}

TEST(OpenChosenFile, OpenFileDialogOpensWithTheHeaderOfItsPreview)
{
    QTemporaryDir temp;
    const QString path = temp.path() + "/scan.dcm";
    ASSERT_TRUE(QFile::copy(kTestFiles + "MR_small.dcm", path));
    // The program's own chooser, the previous one put back however the test ends.
    struct InstalledChooser
    {
        MCBrowsingFileChooser chooser;
        IFileChooser* previous = SetFileChooser(&chooser);
        ~InstalledChooser() { SetFileChooser(previous); }
    } installed;
    for (const MemoryCase& m : kMemoryCases) {
        SCOPED_TRACE(m.name);
        Session session(m.availableMB);
        ASSERT_NO_FATAL_FAILURE(session.OpenDirectly(path));

        FileOpens counter(path);
        bool previewed = false;
        modal::OnNext([&](QDialog* shown) {
            auto* dialog = qobject_cast<MCFileDialog*>(shown);
            if (dialog == nullptr) {
                shown->reject();
                return;
            }
            // Facts only: the preview picture would read the file once more.
            dialog->IconsBox()->setChecked(false);
            dialog->setDirectory(temp.path());
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QStringLiteral("scan.dcm"));
            // The facts are read off the window's thread.
            EXPECT_TRUE(previewwait::PreviewShown(*dialog));
            previewed = dialog->RememberedFile() != nullptr;
            // What the dialog read is left out: besides the header it looks at the file's first
            // bytes to weigh a picture before any picture reader is given it.
            counter.Take();
            shown->accept();
        });
        session.app.OnFileOpen();
        ASSERT_TRUE(previewed);
        // The open reads the whole file once: the preview's header stands for the direct open's
        // header read.
        session.ExpectLikeTheDirectOpen(counter.Take() + 1);
    }
}

// The dialog hands on its header only for the file it read, while that file is unchanged.
TEST(OpenChosenFile, DialogHandsOnOnlyAHeaderOfTheUnchangedFile)
{
    ScopedServices services;
    QTemporaryDir temp;
    const QString scan = temp.path() + "/scan.dcm";
    const QString other = temp.path() + "/other.dcm";
    const QString text = temp.path() + "/notes.dcm";
    ASSERT_TRUE(QFile::copy(kTestFiles + "CT_small.dcm", scan));
    ASSERT_TRUE(QFile::copy(kTestFiles + "MR_small.dcm", other));
    {
        QFile notes(text);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a DICOM file\n");
    }
    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), temp.path());
    dialog.IconsBox()->setChecked(false);
    auto select = [&](const QString& name) {
        dialog.setDirectory(temp.path());
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(name);
        dialog.OnFileNameChange();
        EXPECT_TRUE(previewwait::PreviewShown(dialog));
    };

    select(QStringLiteral("scan.dcm"));
    const std::shared_ptr<const CDicomHeader> header = dialog.HeaderReadOf(scan);
    ASSERT_TRUE(header);
    CDicomFile reference;
    ASSERT_TRUE(reference.ReadHeader(scan));
    EXPECT_EQ(header->GetMemoryEstimate(), reference.GetMemoryEstimate());
    EXPECT_EQ(header->GetFileKind(), reference.GetFileKind());
    EXPECT_FALSE(dialog.HeaderReadOf(other));

    // Rewritten after the preview read it: its header is read anew by the open.
    ASSERT_TRUE(QFile::remove(scan));
    ASSERT_TRUE(QFile::copy(kTestFiles + "MR_small.dcm", scan));
    EXPECT_FALSE(dialog.HeaderReadOf(scan));

    select(QStringLiteral("notes.dcm"));
    EXPECT_FALSE(dialog.HeaderReadOf(text));
}
