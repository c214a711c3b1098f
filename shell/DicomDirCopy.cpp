/*
 * Copies the files of a selected patient, study, series or single image of a DICOMDIR model into a
 * folder the user chooses, then writes a new DICOMDIR there when the copy was whole.
 * CopySelectionToFolder checks the selection and the destination, builds one CopyRun and walks the
 * selection down through CopyStudy, CopySeries and CopyOtherFiles. Each file goes through
 * CopyRun::CopyFile, which names the target with CopyDestinationName, makes its folders through
 * the shared FoldersMade and copies the data with CopyFileReplacing. The run keeps the counts and
 * the first failure that decide the final message and outcome. FoldersMade outlives the run and
 * removes, at the end, folders it made that stayed empty.
 */
#include "shell/DicomDirCopy.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirFileID.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"
#include "platform/RegularFile.h"
#include "services/FileChooser.h"
#include "services/IProgress.h"
#include "services/MCUserOptions.h"
#include "services/MessageBox.h"
#include "services/WaitCursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QSaveFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace copystrings
{
// Message text for each string id; an id not listed gives an empty string.
QString Text(int id)
{
    switch (id)
    {
    case kSelectFolder: return QStringLiteral("Select Folder");
    case kSameFolder: return QStringLiteral("The source and the destination are the same    ");
    case kPatientNotFound: return QStringLiteral("The patient was not found   ");
    case kStudyNotFound: return QStringLiteral("The study was not found   ");
    case kSeriesNotFound: return QStringLiteral("The series was not found   ");
    case kFileNameNull: return QStringLiteral("The filename is null   ");
    case kPatientCopied: return QStringLiteral("The patient was copied successfully   ");
    case kStudyCopied: return QStringLiteral("The study was copied successfully   ");
    case kSeriesCopied: return QStringLiteral("The series was copied successfully   ");
    case kSomeNotCopied: return QStringLiteral("Some files were not copied   ");
    case kFileCopied: return QStringLiteral("The file was copied successfully   ");
    case kFileNotCopied: return QStringLiteral("The file was not copied   ");
    case kReplaceFile: return QStringLiteral("The file %1 already exists.   \nReplace the existing file?");
    case kNothingCopied: return QStringLiteral("Nothing was copied: no record of the selection names a file.   ");
    case kNoFileCopied: return QStringLiteral("Nothing was copied   ");
    default: return QString();
    }
}
}  // namespace copystrings

using namespace copystrings;

// Returns 1 when the DICOMDIR is written, 0 when writing fails, and -2 when the imported folder
// yields no patient, in which case nothing is written. The series template path is passed only
// when the user options turn it on.
int CreateDicomdirForFolder(const QString& folder)
{
    const MCUserOptions& options = GetUserOptions();
    const QString templatePath = options.useSeriesTemplate ? options.GetSeriesTemplateFile() : QString();
    CDicomDir model;
    model.ImportFolder(folder, true, templatePath, true);
    if (model.GetPatientCount() == 0)
        return -2;
    return model.Write() ? 1 : 0;
}

namespace
{
// Every negative selection index maps to the one value SIZE_MAX.
size_t Index(int value)
{
    return value < 0 ? SIZE_MAX : size_t(value);
}

// Same device and inode means the same file, whatever its spelling or the links in its path. When
// either stat fails, for example because the destination does not exist yet, the answer is false.
bool SameFile(const QString& a, const QString& b)
{
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Both paths must already be canonical. The added slash keeps a sibling from counting as inside:
// /data/out2 is not inside /data/out.
bool InsideFolder(const QString& canonicalPath, const QString& canonicalRoot)
{
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

// The text strerror gives, decoded from the local encoding.
QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why `folder` cannot be made: the system's answer for its first part that is missing, or for the
// part that is there but no folder.
QString WhyNoFolder(const QString& folder)
{
    // Walks up until a part exists or is a dangling link, keeping the last missing part. For
    // /a/b/c with only /a present, probe ends at /a and missing is /a/b.
    QString probe = QDir::cleanPath(folder);
    QString missing;
    while (!QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink())
    {
        const QString up = QFileInfo(probe).path();
        if (up == probe)
            break;
        missing = probe;
        probe = up;
    }
    // Nothing is missing, so the path itself exists: EEXIST when it is a folder, ENOTDIR
    // otherwise.
    if (missing.isEmpty())
        return SystemReason(QFileInfo(probe).isDir() ? EEXIST : ENOTDIR);
    // Making the first missing part gives the system's own errno for it. If that now succeeds, the
    // new folder is removed again and the cause is reported as EIO.
    if (::mkdir(QFile::encodeName(missing).constData(), 0777) == 0)
    {
        ::rmdir(QFile::encodeName(missing).constData());
        return SystemReason(EIO);
    }
    return SystemReason(errno);
}

// The folders one copy made, removed again at its end when no file went into them: a copy that
// failed or was cancelled leaves no empty folder behind.
class FoldersMade
{
public:
    FoldersMade() = default;
    FoldersMade(const FoldersMade&) = delete;
    FoldersMade& operator=(const FoldersMade&) = delete;
    ~FoldersMade()
    {
        // Deepest first; a folder that holds anything stays.
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
            QDir().rmdir(*it);
    }
    // mkpath, remembering each folder it had to make.
    bool MakePath(const QString& folder)
    {
        // Collects the missing parts top-down before mkpath runs: /out/p/s with only /out present
        // gives /out/p, then /out/p/s. Only the parts that are folders afterwards are recorded, so
        // a part mkpath failed to make is never removed.
        QStringList missing;
        for (QString probe = QDir::cleanPath(folder); !QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink();)
        {
            missing.prepend(probe);
            const QString up = QFileInfo(probe).path();
            if (up == probe)
                break;
            probe = up;
        }
        // mkpath also returns true when the folder already exists.
        const bool made = QDir().mkpath(folder);
        for (const QString& each : missing)
            if (QFileInfo(each).isDir())
                m_made << each;
        return made;
    }

private:
    // Kept in creation order, parents before children, so the destructor's reverse walk reaches
    // children first.
    QStringList m_made;
};

// The folder's canonical path once it exists; empty when it cannot be made or leaves the root.
QString MakeFolderInside(const QString& folder, const QString& canonicalRoot, QString* reason, FoldersMade& folders)
{
    // The deepest part that exists decides where mkpath would write.
    QString probe = folder;
    while (!QFileInfo::exists(probe))
    {
        const QString up = QFileInfo(probe).path();
        // No part exists all the way up to the root: the result is empty and reason is left as it
        // was.
        if (up == probe)
            return QString();
        probe = up;
    }
    const QString outside = QStringLiteral("it would lie outside the chosen folder");
    // Checked before anything is made, so an existing part whose canonical path leaves the root
    // gets no folders made under it.
    if (!InsideFolder(QFileInfo(probe).canonicalFilePath(), canonicalRoot))
    {
        *reason = outside;
        return QString();
    }
    if (!folders.MakePath(folder))
    {
        *reason = WhyNoFolder(folder);
        return QString();
    }
    // The new folder is resolved and checked again, so a path outside the root is never returned
    // even when the first check passed.
    const QString made = QFileInfo(folder).canonicalFilePath();
    if (!InsideFolder(made, canonicalRoot))
    {
        *reason = outside;
        return QString();
    }
    return made;
}

// The message, then the first file that failed and the system's reason on a line of their own.
QString WithFirstFailure(const QString& message, const QString& failure)
{
    // With a failure the result is the message, a blank line, then a line such as "dir/file:
    // reason".
    return failure.isEmpty() ? message : message + QStringLiteral("\n\n") + failure;
}

// What became of one file: copied, declined at the replace question, failed, lacking a source or
// target name, or cancelled at the replace question.
enum class FileStep
{
    Done,
    Skipped,
    Failed,
    NoName,
    Cancel,
};

// State shared by every file of one copy: the source prefix, the canonical destination or the
// reason it is unusable, counts, the first failure and two success flags. m_single marks a
// one-image copy, which asks Yes/No instead of Yes/No/Cancel and shows a missing name as an error.
class CopyRun
{
public:
    // destinationProblem: why the chosen folder is unusable (canonicalDestination empty).
    CopyRun(const QString& sourceFolder, QString canonicalDestination, QString destinationProblem, bool single,
            FoldersMade& folders)
        : m_source(AppendBackslash(sourceFolder)), m_canonicalDestination(std::move(canonicalDestination)),
          m_destinationProblem(std::move(destinationProblem)), m_single(single), m_folders(folders)
    {
    }

    // One image of the selection; failures are remembered in the run.
    FileStep CopyImage(const CDicomDirSeries& series, size_t index)
    {
        const CDicomDirImage* image = series.GetImage(index);
        // An image without a record object gets an empty target, which CopyFile then treats as a
        // missing name.
        return CopyFile(series.GetImageFileName(index), image ? CopyDestinationName(*image) : QString());
    }

    // The file of a record of another type.
    FileStep CopyOther(const CDicomDirOtherFile& other)
    {
        return CopyFile(other.fileName, CopyDestinationName(other.record.get(), other.fileName));
    }

    // A file under its stored name (relative to the source folder), to its name in the destination.
    FileStep CopyFile(const QString& storedName, const QString& target)
    {
        // Counted before any check, so files without names are also counted as seen.
        ++m_filesSeen;
        if (storedName.isEmpty() || target.isEmpty())
        {
            // Each missing name shows its own message and marks the run incomplete, but the copy
            // goes on with the next file.
            ShowMessage(kFileNameNull, Text(kFileNameNull), MessageButtons::Ok,
                        m_single ? MessageIcon::Error : MessageIcon::Information);
            m_complete = false;
            return FileStep::NoName;
        }
        // After a failed copy nothing more is copied, so nothing more is asked either.
        if (!m_allCopied)
            return FileStep::Failed;
        // Without a usable destination, every file fails with the reason found for the folder.
        if (m_canonicalDestination.isEmpty())
            return Fail(storedName, m_destinationProblem);
        const QString source = m_source + storedName;
        const QString destination = m_canonicalDestination + QLatin1Char('/') + target;
        const QFileInfo existing(destination);
        // A dangling link reports exists() as false, so isSymLink is checked as well.
        if (existing.exists() || existing.isSymLink())
        {
            if (existing.isSymLink())
                return Fail(storedName, QStringLiteral("a link of that name is in the way"));
            if (!existing.isFile())
                return Fail(storedName, QStringLiteral("something that is no file has that name"));
            if (SameFile(source, destination))
                return Fail(storedName, QStringLiteral("it is the source file itself"));
            // The question names the stored source name. Any answer other than Yes or Cancel skips
            // the file without counting it as a failure.
            const MessageResult answer = ShowMessage(kReplaceFile, Text(kReplaceFile).arg(storedName),
                m_single ? MessageButtons::YesNo : MessageButtons::YesNoCancel, MessageIcon::Question);
            if (answer == MessageResult::Cancel)
                return FileStep::Cancel;
            if (answer != MessageResult::Yes)
                return FileStep::Skipped;
        }
        // Folders are made only after the question, so a declined replace makes no folder.
        QString reason;
        const QString folder =
            MakeFolderInside(QFileInfo(destination).path(), m_canonicalDestination, &reason, m_folders);
        if (folder.isEmpty())
            return Fail(storedName, reason);
        // The final path is built on the canonical folder, and the same-file test runs again on
        // that path.
        const QString placed = folder + QLatin1Char('/') + QFileInfo(destination).fileName();
        if (SameFile(source, placed))
            return Fail(storedName, QStringLiteral("it is the source file itself"));
        if (!CopyFileReplacing(source, placed, &reason))
            return Fail(storedName, reason);
        ++m_filesCopied;
        return FileStep::Done;
    }

    // True only when no file failed and every record named its file.
    bool Succeeded() const { return m_allCopied && m_complete; }
    int FilesSeen() const { return m_filesSeen; }
    int FilesCopied() const { return m_filesCopied; }
    // The first file that failed and why, one line; empty when none failed.
    QString FirstFailure() const { return m_firstFailure; }

private:
    // Only the first failure's text is kept. Once m_allCopied is false, later CopyFile calls
    // return Failed before any question or copy.
    FileStep Fail(const QString& name, const QString& reason)
    {
        if (m_allCopied)
            m_firstFailure = QDir::toNativeSeparators(name) + QStringLiteral(": ") + reason;
        m_allCopied = false;
        return FileStep::Failed;
    }

    QString m_source;
    QString m_canonicalDestination;
    QString m_destinationProblem;
    QString m_firstFailure;
    bool m_single = false;
    bool m_allCopied = true;
    bool m_complete = true;
    int m_filesSeen = 0;
    int m_filesCopied = 0;
    FoldersMade& m_folders;
};

// Before each file: the waiting messages, then Cancel. False once cancelled.
bool GoOn(IProgress* pump)
{
    // Without a pump, nothing is pumped and the copy cannot be cancelled between files.
    if (!pump)
        return true;
    pump->PumpWaitingMessages();
    return !pump->IsCancelled();
}

// The files of a level's records of other types; false once cancelled.
bool CopyOtherFiles(CopyRun& run, const CDicomDirContent& level, IProgress* pump)
{
    for (const CDicomDirOtherFile& other : level.GetOtherFiles())
        if (!GoOn(pump) || run.CopyOther(other) == FileStep::Cancel)
            return false;
    return true;
}

// The series' images, then the files of its other records.
bool CopySeries(CopyRun& run, const CDicomDirSeries& series, IProgress* pump)
{
    for (size_t i = 0; i < series.GetImageCount(); ++i)
        if (!GoOn(pump) || run.CopyImage(series, i) == FileStep::Cancel)
            return false;
    return CopyOtherFiles(run, series, pump);
}

// Each series of a study, counted on the given bar; false once cancelled.
bool CopyStudy(CopyRun& run, const CDicomDirStudy& study, IProgress& progress, int bar)
{
    // The range is one more than the series count, and positions run from 1 to the count: three
    // series give range 4 and positions 1, 2 and 3.
    const int count = int(study.GetSeriesCount());
    progress.SetRange(bar, count + 1);
    for (int r = 0; r < count; ++r)
    {
        if (progress.IsCancelled())
            return false;
        progress.SetPosition(bar, r + 1);
        progress.SetText(bar, QStringLiteral("Copy series %1 from %2").arg(r + 1).arg(count));
        // A series index the study cannot give is passed over without a message.
        if (const CDicomDirSeries* one = study.GetSeries(size_t(r)))
            if (!CopySeries(run, *one, &progress))
                return false;
    }
    // The study's own other files are copied after all its series.
    return CopyOtherFiles(run, study, &progress);
}
}  // namespace

QString CopyDestinationName(const CDicomDirImage& image)
{
    return CopyDestinationName(image.GetRecord(), image.GetFileName());
}

// The relative target comes from the record's file ID when it has one. Otherwise it comes from the
// stored file name, with slashes turned into backslashes before splitting. Components "DIR1" and
// "IMG1;1" give "DIR1/IMG1".
QString CopyDestinationName(const CDicomHeader* record, const QString& fileName)
{
    QStringList components;
    QString fileID;
    if (record && CDicomDirFileID::FromRecord(*record, fileID))
    {
        if (!CDicomDirFileID::Split(fileID, components))
            return QString();
    }
    else
    {
        if (fileName.isEmpty()
            || !CDicomDirFileID::Split(QString(fileName).replace(QLatin1Char('/'), QLatin1Char('\\')), components))
            return QString();
    }
    for (QString& component : components)
    {
        if (component.endsWith(QLatin1String(";1")))
            component.chop(2);
        // An empty, "." or ".." component empties the whole name, so no target can reach above the
        // destination folder.
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return QString();
    }
    return components.join(QLatin1Char('/'));
}

bool CopyFileReplacing(const QString& source, const QString& destination, QString* reason)
{
    // why refers to the caller's string or to a local one, so each failure path can set a reason
    // even when the caller asked for none.
    QString ignored;
    QString& why = reason ? *reason : ignored;
    // Only regular files: a pipe or a device on a disc would never end.
    QFile in;
    if (source.isEmpty() || destination.isEmpty())
    {
        why = QStringLiteral("no file name");
        return false;
    }
    // errno is cleared first, so a value left over from earlier is not reported as the cause.
    errno = 0;
    if (!OpenRegularFile(in, source))
    {
        const int error = errno;
        // The reason is chosen by what is wrong: a missing file, a file that is not regular, or
        // else the open's errno (EIO when none was set).
        if (!QFileInfo::exists(source))
            why = SystemReason(ENOENT);
        else if (!IsRegularFile(source))
            why = QStringLiteral("the source is no regular file");
        else
            why = SystemReason(error != 0 ? error : EIO);
        return false;
    }
    // A read-only file from a disc copied earlier is replaced like any other.
    const QFileInfo existing(destination);
    if (existing.exists() && existing.isFile())
        QFile::setPermissions(destination, existing.permissions() | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    QSaveFile out(destination);
    // Without the fallback, the destination changes only at commit, so a failed copy leaves any
    // existing file as it was.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
    {
        why = out.errorString();
        return false;
    }
    // Copies in 1 MiB blocks; a read of 0 bytes ends the loop.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;)
    {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0)
        {
            why = in.errorString();
            out.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got)
        {
            why = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    // A zero read that is not at the end counts as a read error. The uncommitted save file is then
    // dropped when it goes out of scope.
    if (!in.atEnd())
    {
        why = in.errorString();
        return false;
    }
    if (!out.commit())
    {
        why = out.errorString();
        return false;
    }
    // The result is that of adding read and write for owner and user to the copy.
    why.clear();
    return QFile::setPermissions(destination, QFile::permissions(destination) | QFileDevice::ReadOwner
                                                  | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                                  | QFileDevice::WriteUser);
}

// Levels are 1 for patient, 2 for study, 3 for series and 4 for one image. The selection's indices
// below its level are not read.
MCCopyOutcome CopySelectionToFolder(const CDicomDir& model, const QString& sourceFolder,
                                    const MCCopySelection& selection, const DicomdirFolderWriter& writer)
{
    if (selection.level < 1 || selection.level > 4)
        return MCCopyOutcome::Nothing;

    FileChooserRequest request;
    request.kind = FileChooserRequest::Folder;
    request.id = kSelectFolder;
    request.caption = Text(kSelectFolder);
    request.folder = sourceFolder;
    const FileChooserResult chosen = ChooseFile(request);
    // A cancelled chooser or an empty path copies nothing and shows no message.
    if (!chosen.accepted || chosen.path().isEmpty())
        return MCCopyOutcome::Nothing;
    const QString destination = AppendBackslash(chosen.path());

    // Compared as the file system sees them: a link, "./" or another spelling of the source is
    // the source, and copying onto it could only lose files.
    FoldersMade folders;
    // A destination that does not exist yet is made here and recorded, so it is removed again at
    // the end if nothing went into it.
    if (!QFileInfo(destination).exists())
        folders.MakePath(destination);
    const QString canonicalSource = QFileInfo(sourceFolder).canonicalFilePath();
    const QString canonicalDestination =
        QFileInfo(destination).isDir() ? QFileInfo(destination).canonicalFilePath() : QString();
    // Worked out once here and given as the reason for every file when the destination is
    // unusable.
    const QString destinationProblem = canonicalDestination.isEmpty() ? WhyNoFolder(destination) : QString();
    // An empty canonical source never matches, so a source that cannot be resolved does not stop
    // the copy here.
    if (!canonicalSource.isEmpty() && canonicalSource == canonicalDestination)
    {
        ShowMessage(kSameFolder, Text(kSameFolder), MessageButtons::Ok, MessageIcon::Error);
        return MCCopyOutcome::SameFolder;
    }

    const CDicomDirPatient* patient = model.GetPatient(Index(selection.patient));
    if (!patient)
    {
        ShowMessage(kPatientNotFound, Text(kPatientNotFound), MessageButtons::Ok, MessageIcon::Error);
        return MCCopyOutcome::NotFound;
    }
    const CDicomDirStudy* study = nullptr;
    // The study is looked up only at level 2 and above, and the series only at level 3 and above.
    if (selection.level >= 2 && !(study = patient->GetStudy(Index(selection.study))))
    {
        ShowMessage(kStudyNotFound, Text(kStudyNotFound), MessageButtons::Ok, MessageIcon::Error);
        return MCCopyOutcome::NotFound;
    }
    const CDicomDirSeries* series = nullptr;
    if (selection.level >= 3 && !(series = study->GetSeries(Index(selection.series))))
    {
        ShowMessage(kSeriesNotFound, Text(kSeriesNotFound), MessageButtons::Ok, MessageIcon::Error);
        return MCCopyOutcome::NotFound;
    }

    // A destination that is no folder copies nothing; every file then fails.
    CopyRun run(sourceFolder, canonicalDestination, destinationProblem, selection.level == 4, folders);

    if (selection.level == 4)
    {
        // A bad image index or an image without a stored name is reported before copying, with no
        // CopyImage call.
        if (selection.image < 0 || size_t(selection.image) >= series->GetImageCount()
            || series->GetImageFileName(size_t(selection.image)).isEmpty())
        {
            ShowMessage(kFileNameNull, Text(kFileNameNull), MessageButtons::Ok, MessageIcon::Error);
            return MCCopyOutcome::Incomplete;
        }
        FileStep step;
        {
            // The wait cursor lasts only for the copy and is gone before any message box appears.
            WaitCursor wait;
            step = run.CopyImage(*series, size_t(selection.image));
        }
        if (step == FileStep::NoName)
            return MCCopyOutcome::Incomplete;
        // The user declined to replace the file; no message follows.
        if (step == FileStep::Skipped)
            return MCCopyOutcome::Skipped;
        if (step == FileStep::Done)
        {
            ShowMessage(kFileCopied, Text(kFileCopied), MessageButtons::Ok, MessageIcon::Information);
            return MCCopyOutcome::Copied;
        }
        ShowMessage(kFileNotCopied, WithFirstFailure(Text(kFileNotCopied), run.FirstFailure()), MessageButtons::Ok,
                    MessageIcon::Error);
        return MCCopyOutcome::Incomplete;
    }

    bool finished = true;
    if (selection.level == 1)
    {
        // A patient copy uses two bars: studies on the outer bar, and the current study's series
        // on the inner one.
        std::unique_ptr<IProgress> progress = CreateProgress(ProgressKind::WaitCancel2);
        const int studies = int(patient->GetStudyCount());
        progress->SetRange(IProgress::kOuter, studies + 1);
        for (int s = 0; s < studies && finished; ++s)
        {
            if (progress->IsCancelled())
            {
                finished = false;
                break;
            }
            progress->SetPosition(IProgress::kOuter, s + 1);
            progress->SetText(IProgress::kOuter, QStringLiteral("Copy study %1 from %2").arg(s + 1).arg(studies));
            if (const CDicomDirStudy* each = patient->GetStudy(size_t(s)))
                finished = CopyStudy(run, *each, *progress, IProgress::kInner);
        }
        // The patient's own other files are copied only when no study was cancelled.
        finished = finished && CopyOtherFiles(run, *patient, progress.get());
    }
    else if (selection.level == 2)
    {
        std::unique_ptr<IProgress> progress = CreateProgress(ProgressKind::WaitCancel);
        finished = CopyStudy(run, *study, *progress, IProgress::kOuter);
    }
    else
    {
        WaitCursor wait;
        // A series copy runs with no progress window and no pump, so it cannot be cancelled.
        finished = CopySeries(run, *series, nullptr);
    }
    // A cancelled copy shows no message. Files already copied stay, and folders left empty are
    // removed when folders goes out of scope.
    if (!finished)
        return MCCopyOutcome::Cancelled;
    // The selection held no file records at all.
    if (run.FilesSeen() == 0)
    {
        ShowMessage(kNothingCopied, Text(kNothingCopied), MessageButtons::Ok, MessageIcon::Warning);
        return MCCopyOutcome::NothingCopied;
    }

    // No DICOMDIR over a partial set: it would list what is missing as copied.
    QString failure = run.FirstFailure();
    // Reached when the run did not succeed and no file was copied, including a run whose only
    // problems were missing names.
    if (!run.Succeeded() && run.FilesCopied() == 0)
    {
        ShowMessage(kNoFileCopied, WithFirstFailure(Text(kNoFileCopied), failure), MessageButtons::Ok,
                    MessageIcon::Error);
        return MCCopyOutcome::NothingCopied;
    }
    // Written over the whole destination folder, with the injected writer when one is given.
    if (run.Succeeded() && !canonicalDestination.isEmpty())
    {
        const int written = writer ? writer(canonicalDestination) : CreateDicomdirForFolder(canonicalDestination);
        if (written == 1)
        {
            const int id = selection.level == 1 ? kPatientCopied : selection.level == 2 ? kStudyCopied : kSeriesCopied;
            ShowMessage(id, Text(id), MessageButtons::Ok, MessageIcon::Information);
            return MCCopyOutcome::Copied;
        }
        // -2 means the folder yielded no DICOM file to list; any other value than 1 means writing
        // failed. This reason then stands in place of a file failure.
        failure = QStringLiteral("DICOMDIR: ") + (written == -2 ? QStringLiteral("no DICOM file was found to list")
                                                                : QStringLiteral("it could not be written"));
    }
    // Reached when some files failed while others were copied, or when the DICOMDIR could not be
    // written.
    ShowMessage(kSomeNotCopied, WithFirstFailure(Text(kSomeNotCopied), failure), MessageButtons::Ok, MessageIcon::Error);
    return MCCopyOutcome::Incomplete;
}
