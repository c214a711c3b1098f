#include "document/MCImageSeries.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomTag.h"
#include "document/AbandonedWork.h"
#include "document/DocumentStrings.h"
#include "document/FrameDecodePool.h"
#include "document/LoadWatch.h"
#include "document/MCLayer.h"
#include "document/MCLoadedHeader.h"
#include "document/OpenFailureSaidAfter.h"
#include "document/RefusedPixels.h"
#include "document/SeriesFileOpener.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeCount.h"
#include "imaging/Jpeg2000Tiles.h"
#include "imaging/MCImage.h"
#include "platform/RegularFile.h"
#include "platform/StartupTrace.h"
#include "services/IProgress.h"
#include "services/MCUserOptions.h"
#include "services/MemoryInfo.h"
#include "services/MessagePump.h"
#include "services/MessageBox.h"

#include <QDate>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace {

constexpr double kBytesToMB = 9.5367431640625e-07;

std::unique_ptr<CDicomTag> TextElement(std::uint16_t group, std::uint16_t element, const QByteArray& text)
{
    auto tag = std::make_unique<CDicomTag>(group, element, static_cast<std::uint32_t>(text.size()), text.constData());
    tag->SetVR(CDicomTag::GetDictionaryVR(group, element));
    tag->PadValue();
    return tag;
}

// How long the first progress step waits for the first file to be decoded.
constexpr std::chrono::milliseconds kFirstFileWait{100};

std::function<void(std::size_t)>& FileTakenHook()
{
    static std::function<void(std::size_t)> hook;
    return hook;
}

std::function<void(const QString&)>& PictureReadHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// The steps of a picture's bar: the share of it decoded.
constexpr int kPictureBarSteps = 1000;

// How long the loader waits on its threads between two looks at the events and the cancel: well
// below what a user notices.
constexpr std::chrono::milliseconds kFramesWait{20};

bool HasCompressedFrames(const CDicomHeader& header)
{
    const QByteArray& codec = header.m_compressionName;
    return !codec.isEmpty() && codec.compare("NONE", Qt::CaseInsensitive) != 0
        && codec.compare("UNKNOWN", Qt::CaseInsensitive) != 0;
}

} // namespace

void MCImageSeries::SetFileTakenHook(std::function<void(std::size_t index)> hook)
{
    FileTakenHook() = std::move(hook);
}

void MCImageSeries::SetFramesStepHook(std::function<void(std::uint32_t tried)> hook)
{
    MultiFrameLoader::SetStepHook(std::move(hook));
}

void MCImageSeries::SetPictureReadHook(std::function<void(const QString& path)> hook)
{
    PictureReadHook() = std::move(hook);
}

MCImageSeries::MCImageSeries()
{
    Init();
}

MCImageSeries::~MCImageSeries()
{
    Destroy();
}

void MCImageSeries::Init()
{
    Clear();
    m_lowMemory = false;
    m_useVoiLut = false;
    m_dicomDir = std::make_unique<CDicomDir>();
}

void MCImageSeries::Destroy()
{
    Clear();
    if (m_dicomDir)
        m_dicomDir->Clear();
}

void MCImageSeries::Clear()
{
    // Frame states go first: in low-memory mode they share the files' headers.
    m_frameTable.clear();
    m_frameStates.clear();
    m_files.clear();
    m_fileCopies.clear();
    m_fileFrameCounts.clear();
    m_seriesHeader.reset();
    m_seriesHeader2.reset();
    m_currentFile = 0;
    m_currentFrame = 0;
    m_patient = m_study = m_series = 0;
    m_isDicom = false;
    m_fromDicomdir = false;
}

void MCImageSeries::FreeFileCopies()
{
    m_fileCopies.clear();
}

void MCImageSeries::Swap(MCImageSeries& other) noexcept
{
    std::swap(m_files, other.m_files);
    std::swap(m_fileCopies, other.m_fileCopies);
    std::swap(m_fileFrameCounts, other.m_fileFrameCounts);
    std::swap(m_seriesHeader, other.m_seriesHeader);
    std::swap(m_seriesHeader2, other.m_seriesHeader2);
    std::swap(m_dicomDir, other.m_dicomDir);
    std::swap(m_frameStates, other.m_frameStates);
    std::swap(m_frameTable, other.m_frameTable);
    std::swap(m_currentFile, other.m_currentFile);
    std::swap(m_currentFrame, other.m_currentFrame);
    std::swap(m_patient, other.m_patient);
    std::swap(m_study, other.m_study);
    std::swap(m_series, other.m_series);
    std::swap(m_isDicom, other.m_isDicom);
    std::swap(m_fromDicomdir, other.m_fromDicomdir);
    std::swap(m_lowMemory, other.m_lowMemory);
    std::swap(m_useVoiLut, other.m_useVoiLut);
    std::swap(m_loaderThreads, other.m_loaderThreads);
}

MCFrameSettings MCImageSeries::CurrentSettings() const
{
    MCFrameSettings settings;
    const MCUserOptions& options = GetUserOptions();
    settings.fontSizeType = options.fontSizeType != 0;
    settings.fontSizeFactor = options.fontSizeFactor;
    return settings;
}

bool MCImageSeries::MakeFrameStates(CDicomFile* file, bool lowMemory, const MCFrameSettings& settings,
                                    std::vector<std::unique_ptr<MCFrameState>>& states,
                                    const std::shared_ptr<const MCLoadedHeader>& headerCopy)
{
    const std::uint32_t frames = file->HasSlotArray() ? file->GetFrameImageCount() : 0;
    try {
        states.reserve(frames);
        if (lowMemory) {
            // A frame that failed once is not decoded again.
            MCImage* sample = file->IsFrameFailed(0) ? nullptr : file->GetFrame(0);
            for (std::uint32_t i = 0; i < frames; ++i)
                states.push_back(std::make_unique<MCFrameState>(file, sample, std::int32_t(i), settings));
            if (file->IsOnDemand())
                file->ReleaseFrame(0);
        } else {
            const std::shared_ptr<const MCLoadedHeader> loaded =
                headerCopy ? headerCopy : std::make_shared<const MCLoadedHeader>(CDicomFile::FromHeader(file));
            for (std::uint32_t i = 0; i < frames; ++i) {
                // Only a frame never tried is decoded here: one that failed stays a blank.
                if (!file->HoldsFrame(i) && !file->IsFrameFailed(i)) {
                    FrameDecodePool::NoteDecode(i);
                    file->DecodeFrame(i);
                }
                // The frame state owns the image from here on; the file's slot is emptied.
                std::unique_ptr<MCImage> image = file->DetachFrame(i);
                states.push_back(
                    std::make_unique<MCFrameState>(file, std::move(image), std::int32_t(i), settings, loaded));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool MCImageSeries::LinkFrames(std::size_t fileIndex, std::vector<std::unique_ptr<MCFrameState>> states,
                               bool pumpEachFrame, IProgress* progress)
{
    try {
        m_frameStates.reserve(m_frameStates.size() + states.size());
        m_frameTable.reserve(m_frameTable.size() + states.size());
        m_fileFrameCounts.reserve(m_fileFrameCounts.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Nothing below allocates: the file's frames are linked whole or not at all.
    for (std::unique_ptr<MCFrameState>& state : states) {
        m_frameStates.push_back(std::move(state));
        m_frameTable.push_back({std::int32_t(m_frameStates.size() - 1), true, std::int32_t(fileIndex)});
        if (pumpEachFrame && progress)
            progress->PumpWaitingMessages();
    }
    m_fileFrameCounts.push_back(static_cast<std::uint32_t>(states.size()));
    return true;
}

bool MCImageSeries::AppendFrames(std::size_t fileIndex, bool pumpEachFrame, IProgress* progress)
{
    std::vector<std::unique_ptr<MCFrameState>> states;
    if (!MakeFrameStates(m_files[fileIndex].get(), m_lowMemory, CurrentSettings(), states,
                         fileIndex < m_fileCopies.size() ? m_fileCopies[fileIndex] : nullptr))
        return false;
    return LinkFrames(fileIndex, std::move(states), pumpEachFrame, progress);
}

bool MCImageSeries::LoadFile(const QString& path)
{
    return LoadFile(path, nullptr);
}

bool MCImageSeries::LoadFile(const QString& path, const CDicomHeader* header)
{
    Clear();
    m_dicomDir->Clear();
    m_openRefusal.clear();
    m_cancelled = false;
    auto file = std::make_unique<CDicomFile>();
    file->SetFramesListed(true);
    if (header == nullptr) {
        if (!file->ReadHeader(path)) {
            m_openRefusal = file->GetReadRefusal();
            return false;
        }
        header = file.get();
    }
    const double neededMB = double(header->GetMemoryEstimate()) * kBytesToMB;
    if (GetUsableMemoryMB() < neededMB)
        m_lowMemory = true;
    // A file of one frame opens as one of several does: read and decoded on other threads while
    // this one handles the events, its lone frame on every core.
    const bool loneFrame = header->GetFrameCount() <= 1;
    const bool compressed = HasCompressedFrames(*header);
    // The open reads the elements again, on another thread: those read here are let go first,
    // their pages handed back, not held beside them.
    if (header == file.get()) {
        file->RemoveAllTags();
        ReturnThreadPools();
    }
    bool opened = false;
    if (m_lowMemory) {
        opened = file->OpenLazy(path, true);
    } else {
        const FramesOpen outcome = MultiFrameLoader(path, file, m_observer, CurrentSettings(), m_loaderThreads)
                                       .Run(compressed, loneFrame);
        m_cancelled = outcome == FramesOpen::Cancelled;
        if (m_cancelled)
            return false;  // the file went with the frames still decoding
        opened = outcome == FramesOpen::Opened;
    }
    m_openRefusal = file->GetOpenRefusal();
    if (!opened)
        return false;
    m_lowMemory = file->IsOnDemand();
    if (!file->HasSlotArray() || file->GetFrameImageCount() == 0) {
        if (!OpenFailureSaidAfter::Active())
            ShowMessage(0, QString::fromLatin1(docstr::kUnknownFileFormatText), MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    m_files.push_back(std::move(file));
    // The file's elements wait packed, as those of a series' files do, and its copies are made
    // from them: the file and its copies never hold the elements as objects all at once. Files
    // read on demand read theirs with every frame.
    if (!m_lowMemory) {
        m_files[0]->PackElements();
        ReturnThreadPools();
    }
    m_fileCopies.push_back(std::make_shared<const MCLoadedHeader>(CDicomFile::FromHeader(m_files[0].get()),
                                                                  m_files[0]->GetPackedElements()));
    m_currentFile = 0;
    if (!AppendFrames(0, false, nullptr)) {
        Clear();
        ShowMessage(0, QString::fromLatin1(docstr::kNotEnoughMemoryText), MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    // Why its pixels cannot be shown, if so, taken now: reading it unpacks the elements, which
    // wait packed again (sharing the copy's bytes) before the series' headers are copied from them.
    const std::vector<RefusedFile> refused{{m_files[0]->GetFilePath(), m_files[0]->GetUnshownPixelsReason()}};
    if (!m_lowMemory)
        PackFileHeaders();
    BuildSeriesHeaders();
    m_isDicom = true;
    TellRefusedPixels(refused);
    // The objects freed by the packing leave whole free pages among those kept.
    ReturnThreadPools();
    StartupMark("file-loaded");
    return true;
}

std::optional<MCImageSeries::FramesOpen> MCImageSeries::OpenOneFileSeries(const QString& path,
                                                                          const ProgressPlace& progress,
                                                                          SeriesFileResult& result)
{
    auto file = std::make_unique<CDicomFile>();
    file->SetFramesListed(true);
    if (!file->ReadHeader(path) || file->GetFrameCount() < 1)
        return std::nullopt;
    const FramesOpen outcome = MultiFrameLoader(path, file, m_observer, CurrentSettings(), m_loaderThreads, &progress)
                                   .Run(HasCompressedFrames(*file), file->GetFrameCount() == 1);
    if (outcome == FramesOpen::Opened)
        result = PrepareSeriesFile(std::move(file), false, CurrentSettings());
    else if (file)  // a cancelled load took the file with its work
        result.openRefusal = file->GetOpenRefusal();
    return outcome;
}

bool MCImageSeries::LoadPreview(const MCFrameState& first)
{
    Clear();
    const MCImage* image = first.GetLayer() ? first.GetLayer()->PeekImage() : nullptr;
    if (m_lowMemory || first.GetFileHeader() == nullptr || image == nullptr || image->IsEmpty())
        return false;
    try {
        m_files.push_back(CDicomFile::FromHeader(first.GetFileHeader()));
        m_fileCopies.push_back(std::make_shared<const MCLoadedHeader>(CDicomFile::FromHeader(m_files[0].get())));
        auto copy = std::make_unique<MCImage>(*image);
        if (copy->IsEmpty()) {
            Clear();
            return false;
        }
        m_frameStates.push_back(
            std::make_unique<MCFrameState>(m_files[0].get(), std::move(copy), 0, CurrentSettings(), m_fileCopies[0]));
        m_frameTable.push_back({0, true, 0});
        m_fileFrameCounts.push_back(1);
        BuildSeriesHeaders();
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    m_isDicom = true;
    return true;
}

bool MCImageSeries::GrowPreview(std::uint32_t from, std::vector<std::unique_ptr<MCImage>>& images)
{
    if (m_files.size() != 1 || m_fileCopies.size() != 1 || m_fileFrameCounts.size() != 1 || from != GetFrameCount()
        || m_frameStates.size() != m_frameTable.size())
        return false;
    const MCFrameSettings settings = CurrentSettings();
    try {
        m_frameStates.reserve(m_frameStates.size() + images.size());
        m_frameTable.reserve(m_frameTable.size() + images.size());
        for (std::size_t k = 0; k < images.size(); ++k) {
            auto state = std::make_unique<MCFrameState>(m_files[0].get(), std::move(images[k]),
                                                        std::int32_t(from + k), settings, m_fileCopies[0]);
            m_frameStates.push_back(std::move(state));
            m_frameTable.push_back({std::int32_t(m_frameStates.size() - 1), true, 0});
            ++m_fileFrameCounts[0];
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::unique_ptr<MCImage> MCImageSeries::TakeBackPreviewFrame(std::uint32_t frame)
{
    MCFrameState* state = GetFrameState(frame);
    if (state == nullptr || m_files.size() != 1 || state->GetFrameNumber() != std::int32_t(frame))
        return nullptr;
    return state->TakeLoadedImage();
}

std::optional<PictureFile> MCImageSeries::ReadPicture(const QString& path)
{
    m_cancelled = false;
    // What the read shares with this thread: the read's alone should the load be given up.
    struct Read
    {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;  // guarded by mutex, as picture
        PictureFile picture;
        DecodeCount count;  // how far the decode has gone, as the picture's reader tells it
    };
    auto read = std::make_shared<Read>();
    const auto body = [read, path] {
        if (const auto& hook = PictureReadHook())
            hook(path);
        PictureFile picture = ReadPictureFile(path, {}, 0, &read->stop, &read->count);
        std::lock_guard lock(read->mutex);
        read->picture = std::move(picture);
        read->done = true;
        read->changed.notify_all();
    };
    std::thread reader;
    try {
        reader = std::thread(body);
    } catch (const std::system_error&) {
        body();
    }
    LoadWatch watch(m_observer, nullptr);
    // A picture is a lone frame: input goes through, as for a DICOM file of one frame.
    watch.LetInputThrough();
    // The bar counts what the reader has decoded; one that tells nothing leaves it empty.
    bool barSet = false;
    const auto showDecoded = [&](IProgress& progress, int bar, int) {
        if (!barSet) {
            progress.SetRange(bar, kPictureBarSteps);
            barSet = true;
        }
        const std::uint64_t pieces = read->count.Pieces();
        const std::uint64_t done = read->count.Done();
        const double share = pieces == 0 ? 0.0 : double(done) / double(pieces);
        progress.SetPosition(bar, BarPosition(share, pieces > 0 && done >= pieces, kPictureBarSteps));
    };
    for (;;) {
        bool done = false;
        {
            std::unique_lock lock(read->mutex);
            done = read->changed.wait_for(lock, LoadWatch::kLookEvery, [&] { return read->done; });
        }
        if (!done)
            watch.Look(showDecoded);
        if (watch.Abandoned()) {
            // The read stops at its next step or piece; it is not waited for.
            read->stop.store(true, std::memory_order_relaxed);
            if (reader.joinable())
                AbandonedWork::Hand([thread = std::make_shared<std::thread>(std::move(reader)), read] { thread->join(); });
            m_cancelled = true;
            return std::nullopt;
        }
        if (done)
            break;
    }
    if (reader.joinable())
        reader.join();
    return std::move(read->picture);
}

bool MCImageSeries::LoadPlainImage(std::unique_ptr<MCImage> image)
{
    Clear();
    m_dicomDir->Clear();
    if (!image || image->IsEmpty())
        return false;
    m_frameStates.push_back(std::make_unique<MCFrameState>(std::move(image), CurrentSettings()));
    m_frameTable.push_back({0, true, 0});
    MakeDefaultHeaders();
    return true;
}

void MCImageSeries::MakeDefaultHeaders()
{
    m_seriesHeader = std::make_unique<CDicomFile>();
    m_seriesHeader2 = std::make_unique<CDicomFile>();
    const QDate today = QDate::currentDate();
    const QByteArray date = QString::asprintf("%04d%02d%02d", today.year(), today.month(), today.day()).toLatin1();
    const struct
    {
        std::uint16_t group, element;
        QByteArray text;
    } elements[] = {
        {0x0010, 0x0010, "Anonymous"}, {0x0010, 0x1001, "Anonymous"}, {0x0010, 0x0020, "000000"},
        {0x0010, 0x0040, "M "},        {0x0008, 0x0020, date},
    };
    for (const auto& e : elements) {
        const std::unique_ptr<CDicomTag> tag = TextElement(e.group, e.element, e.text);
        m_seriesHeader->SetTag(tag.get());
        m_seriesHeader2->SetTag(tag.get());
    }
}

namespace
{
// Why a file of a series that is there did not open: its refusal, what the system says of it, or
// that it is no DICOM file that could be read.
QString UnopenedReason(const QString& path, const QString& refusal)
{
    if (!refusal.isEmpty())
        return refusal;
    const int error = RegularFileError(path);
    return error != 0 ? RegularFileErrorText(error) : UnreadableDicomReason();
}

// The files of a series that did not open, each named with its reason, and the number of those
// that are not there; when none was read and none is named, that no file was found.
void TellUnopenedFiles(const std::vector<RefusedFile>& unopened, std::size_t missing, bool noneRead)
{
    TellRefusedFiles(unopened);
    if (noneRead && unopened.empty())
        ShowMessage(docstr::kFilesNotFound, QString::fromLatin1(docstr::kFilesNotFoundText), MessageButtons::Ok,
                    MessageIcon::Error);
    else if (missing > 0)
        ShowMessage(docstr::kSomeFilesNotFound, QString::fromLatin1(docstr::kSomeFilesNotFoundText).arg(missing),
                    MessageButtons::Ok, MessageIcon::Error);
}
}  // namespace

bool MCImageSeries::LoadFromDicomdir(std::uint32_t patient, std::uint32_t study, std::uint32_t series,
                                     IProgress* waitDialog)
{
    if (!m_dicomDir->SelectSeries(patient, study, series))
        return false;
    CDicomDirSeries* dirSeries = m_dicomDir->GetSelectedSeries();
    if (dirSeries == nullptr || dirSeries->GetImageCount() == 0)
        return false;
    const std::size_t n = dirSeries->GetImageCount();

    // Weighed as the browser shows it.
    if (double(dirSeries->GetTotalSize(CDicomFile::WeighedEstimateOf)) * kBytesToMB > GetUsableMemoryMB())
        m_lowMemory = true;

    const QString root = dirSeries->GetRootFolder();
    std::vector<QString> paths(n);
    std::size_t existing = 0;
    // Records that name a file already named load nothing more: each file is read once.
    std::size_t repeated = 0;
    // Records whose file is not there are counted; a file that is there and does not open (a
    // FIFO, a device, a loop of symbolic links, a file refused whole or not readable) is named
    // with its reason.
    std::size_t missing = 0;
    std::vector<RefusedFile> refusedWhole;
    // A file is known by its device and inode: symbolic and hard links to it are one file.
    std::set<std::pair<std::uint64_t, std::uint64_t>> named;
    for (std::size_t i = 0; i < n; ++i) {
        const QString name = dirSeries->GetImageFileName(i);
        const QString path = root + name;
        if (const std::optional<FileIdentity> file = name.isEmpty() ? std::nullopt : RegularFileIdentity(path)) {
            if (!named.insert({file->device, file->inode}).second) {
                ++repeated;
                continue;
            }
            paths[i] = path;
            ++existing;
            continue;
        }
        const int error = name.isEmpty() ? ENOENT : RegularFileError(path);
        if (error == ENOENT || error == ENOTDIR || error == 0)
            ++missing;
        else
            refusedWhole.push_back({path, RegularFileErrorText(error)});
    }
    if (existing == 0) {
        TellUnopenedFiles(refusedWhole, missing, true);
        return false;
    }

    Clear();
    m_patient = patient;
    m_study = study;
    m_series = series;
    m_isDicom = true;
    m_fromDicomdir = true;

    const bool external = waitDialog != nullptr && waitDialog->IsShown();
    std::unique_ptr<IProgress> own;
    if (!external)
        own = CreateProgress(ProgressKind::WaitProgress);
    IProgress* progress = external ? waitDialog : own.get();
    const int bar = external ? IProgress::kInner : 0;
    const int line = external ? IProgress::kInner : 0;
    auto cancelled = [&] {
        return (external && waitDialog->IsCancelled()) || (m_observer.abandon && m_observer.abandon());
    };
    progress->SetRange(bar, static_cast<int>(n));
    progress->SetPosition(bar, 0);
    progress->BringToTop();
    ProgressPacer pacer;

    std::vector<SeriesFileResult> ready;
    auto dropAll = [&] {
        ready.clear();  // frame states before the files they point at
        Clear();
    };
    ready.reserve(n);
    m_files.reserve(n);
    // Takes file i's result into the series; true when its first frame went to the observer.
    std::size_t firstShown = n;
    auto take = [&](std::size_t i, SeriesFileResult result) {
        if (!result.file) {
            refusedWhole.push_back({paths[i], UnopenedReason(paths[i], result.openRefusal)});
            return false;
        }
        if (dirSeries->GetFrameOfReferenceUID().isEmpty())
            dirSeries->SetFrameOfReferenceUID(result.frameOfReferenceUID);
        if (dirSeries->GetImageType(i).isEmpty())
            dirSeries->SetImageType(result.imageType, i);
        m_files.push_back(std::move(result.file));
        ready.push_back(std::move(result));
        const SeriesFileResult& taken = ready.back();
        if (i < firstShown || !taken.prepared || taken.frameStates.empty())
            return false;
        firstShown = n;
        m_observer.firstFrame(*taken.frameStates[0]);
        return true;
    };
    const auto& fileTaken = FileTakenHook();

    // One file of several frames opens as it does alone: its frames on every core, shown as they
    // come.
    std::optional<FramesOpen> alone;
    if (existing == 1 && !m_lowMemory) {
        const std::size_t i = std::size_t(std::find_if(paths.begin(), paths.end(), [](const QString& path) {
                                              return !path.isEmpty();
                                          }) - paths.begin());
        SeriesFileResult result;
        progress->SetText(line, QString::fromLatin1(docstr::kOpenFileOfText).arg(i + 1).arg(n));
        alone = OpenOneFileSeries(paths[i], ProgressPlace{progress, bar, line}, result);
        if (alone == FramesOpen::Cancelled) {
            dropAll();
            return false;
        }
        if (alone) {
            progress->SetRange(bar, static_cast<int>(n));
            take(i, std::move(result));
            if (fileTaken)
                fileTaken(i);
        }
    }

    // The file the instance-number sort will most likely put first: its first frame is handed out
    // as soon as it is decoded, so that it can be shown while the others load.
    if (!alone && m_observer.firstFrame && !m_lowMemory) {
        std::uint32_t lowest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const CDicomDirImage* image = dirSeries->GetImage(i);
            if (paths[i].isEmpty() || image == nullptr)
                continue;
            if (firstShown == n || image->GetInstanceNumber() < lowest) {
                firstShown = i;
                lowest = image->GetInstanceNumber();
            }
        }
    }

    // Each worker also makes its file's header copy and frame states; this thread links them in
    // order. ready[k] belongs to m_files[k] (its file moved there).
    if (!alone) {
        SeriesFileOpener opener(paths, m_lowMemory, m_loaderThreads, CurrentSettings());
        for (std::size_t i = 0; i < n; ++i) {
            // The first progress step waits a moment for the first file, so that one drawing shows
            // it with the window and the progress; a slow file does not hold the drawing up.
            if (i == 0 && !paths[0].isEmpty() && !opener.WaitFor(0, kFirstFileWait)) {
                progress->PumpWaitingMessages();
                StartupMark("series-progress-shown");
            }
            // A file that takes long (many frames) is waited for with the events handled, so that
            // Cancel is seen and stops its decoding between two frames.
            bool cancelledNow = false;
            while (!paths[i].isEmpty() && !opener.WaitFor(i, kFramesWait)) {
                if (pacer.Due())
                    progress->PumpWaitingMessages();
                if (cancelled()) {
                    opener.Cancel();
                    cancelledNow = true;
                    break;
                }
            }
            if (cancelledNow)
                break;
            // The step after the file, not before it: the first one then draws the window, the
            // progress and the first frame in one go. The first and the last are always said, also
            // when the wait for the first one drew the window already.
            if (!paths[i].isEmpty() && take(i, opener.TakeResult(i)))
                pacer.Restart();
            if (pacer.Due() || i == 0 || i + 1 == n) {
                progress->SetPosition(bar, static_cast<int>(i));
                progress->SetText(line, QString::fromLatin1(docstr::kOpenFileOfText).arg(i + 1).arg(n));
                progress->PumpWaitingMessages();
                if (i == 0)
                    StartupMark("series-progress-shown");
            }
            if (fileTaken)
                fileTaken(i);
            if (cancelled()) {
                opener.Cancel();
                break;
            }
        }
    }
    if (cancelled()) {
        dropAll();
        return false;
    }

    SortFilesByInstanceNumber(&ready);
    progress->SetText(line, QString::fromLatin1(docstr::kCreateImagesText));

    pacer.Restart();
    // Taken by the loader threads, which packed the files' elements (see SeriesFileOpener::Open).
    std::vector<RefusedFile> refused;
    for (std::size_t j = 0; j < m_files.size(); ++j) {
        if (pacer.Due() || j + 1 == m_files.size()) {
            progress->SetPosition(bar, static_cast<int>(j));
            progress->PumpWaitingMessages();
        }
        SeriesFileResult& made = ready[j];
        if (!made.refusedReason.isEmpty())
            refused.push_back({m_files[j]->GetFilePath(), made.refusedReason});
        bool linked = made.prepared;
        if (linked) {
            try {
                m_fileCopies.push_back(std::move(made.headerCopy));
            } catch (const std::bad_alloc&) {
                linked = false;
            }
        }
        if (linked)
            linked = LinkFrames(j, std::move(made.frameStates), false, progress);
        if (!linked) {
            own.reset();
            dropAll();
            ShowMessage(docstr::kMemoryAllocationError, QString::fromLatin1(docstr::kMemoryAllocationErrorText),
                        MessageButtons::Ok, MessageIcon::Error);
            return false;
        }
        if (cancelled())
            break;
    }
    ready.clear();
    if (cancelled()) {
        Clear();
        return false;
    }
    own.reset();

    // Files that are there and did not open are said by name and reason, not as missing.
    if (m_files.empty()) {
        Clear();
        TellUnopenedFiles(refusedWhole, missing, true);
        return false;
    }
    BuildSeriesHeaders();
    m_currentFile = 0;
    TellUnopenedFiles(refusedWhole, missing, false);
    TellRefusedPixels(refused);
    // The loader threads packed each file's elements; those read since (the first file's, for the
    // series headers and the first image) wait packed again. Files opened for decoding on demand
    // read theirs with every frame.
    if (!m_lowMemory)
        PackFileHeaders();
    return true;
}

void MCImageSeries::BuildSeriesHeaders()
{
    if (m_files.size() < 2) {
        // The second copy is seldom read: made and packed first, so that the elements are never
        // held as objects by both copies at once.
        m_seriesHeader2 = CDicomFile::FromHeader(m_files[0].get());
        PackSeriesHeader2();
        m_seriesHeader = CDicomFile::FromHeader(m_files[0].get());
        return;
    }
    m_seriesHeader = CDicomFile::FromHeader(m_files[0].get());
    m_seriesHeader2 = CDicomFile::FromHeader(m_seriesHeader.get());
    // An element is shared when every file's first element of that number equals the first
    // file's. Each file's elements are walked once in their own order; for a long series the
    // files are split over the cores.
    const auto keyOf = [](const CDicomTag& tag) { return (std::uint32_t(tag.GetGroup()) << 16) | tag.GetElement(); };
    std::vector<std::uint32_t> keys;
    for (const auto& tag : m_seriesHeader->GetTags())
        keys.push_back(keyOf(*tag));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<const CDicomTag*> mine(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k)
        mine[k] = m_files[0]->FindTag(std::uint16_t(keys[k] >> 16), std::uint16_t(keys[k] & 0xFFFF));
    const auto compare = [&](std::size_t first, std::size_t last, std::vector<char>& differs) {
        std::vector<char> seen(keys.size());
        for (std::size_t f = first; f < last; ++f) {
            std::fill(seen.begin(), seen.end(), 0);
            // Without unpacking the files' elements that wait packed.
            m_files[f]->VisitElements([&](const CDicomTag& tag) {
                const auto at = std::lower_bound(keys.begin(), keys.end(), keyOf(tag));
                if (at == keys.end() || *at != keyOf(tag))
                    return true;
                const std::size_t k = std::size_t(at - keys.begin());
                if (seen[k])
                    return true;
                seen[k] = 1;
                if (!differs[k] && !CDicomTag::IsEqual(mine[k], &tag))
                    differs[k] = 1;
                return true;
            });
            for (std::size_t k = 0; k < keys.size(); ++k)
                if (!seen[k])
                    differs[k] = 1;
        }
    };
    const std::size_t count = m_files.size();
    const std::size_t parts = std::clamp<std::size_t>(std::size_t(std::max(1, QThread::idealThreadCount())), 1,
                                                      std::max<std::size_t>(1, count / 64));
    std::vector<std::vector<char>> differs(parts, std::vector<char>(keys.size(), 0));
    {
        const auto begin = [&](std::size_t part) { return 1 + (count - 1) * part / parts; };
        std::vector<std::thread> pool;
        std::size_t started = 1;
        try {
            for (; started < parts; ++started)
                pool.emplace_back(compare, begin(started), begin(started + 1), std::ref(differs[started]));
        } catch (const std::system_error&) {
            // Fewer helpers: this thread compares the rest.
        }
        compare(begin(0), begin(1), differs[0]);
        if (started < parts)
            compare(begin(started), begin(parts), differs[0]);
        for (std::thread& t : pool)
            t.join();
    }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> differing;
    for (const auto& tag : m_seriesHeader->GetTags()) {
        const std::size_t k = std::size_t(std::lower_bound(keys.begin(), keys.end(), keyOf(*tag)) - keys.begin());
        bool shared = mine[k] != nullptr;
        for (const std::vector<char>& part : differs)
            shared = shared && !part[k];
        if (!shared)
            differing.emplace_back(tag->GetGroup(), tag->GetElement());
    }
    for (const auto& [group, element] : differing) {
        m_seriesHeader->RemoveTag(group, element);
        m_seriesHeader2->RemoveTag(group, element);
    }
    const std::unique_ptr<CDicomTag> frames =
        TextElement(0x0028, 0x0008, QByteArray::number(static_cast<qulonglong>(m_frameTable.size())));
    m_seriesHeader->SetTag(frames.get());
    m_seriesHeader2->SetTag(frames.get());
    PackSeriesHeader2();
}

void MCImageSeries::PackSeriesHeader2()
{
    // Seldom read: its elements wait packed (their values shared with the other copies), so that
    // a header of many elements is not held as objects twice.
    m_seriesHeader2->PackElements();
}

void MCImageSeries::PackFileHeaders()
{
    for (std::size_t j = 0; j < m_files.size(); ++j) {
        const CDicomFile* copy = GetFileCopy(j);
        m_files[j]->PackElements(copy != nullptr ? copy->GetPackedElements() : QByteArray());
    }
}

std::int32_t MCImageSeries::InstanceNumberKey(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); ++at)
        value = std::min(kLimit, value * 10 + (text[at].unicode() - '0'));
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

std::optional<QString> MCImageSeries::InstanceNumberText(const CDicomFile& file)
{
    const CDicomTag* tag = file.FindTag(0x0020, 0x0013);
    if (tag == nullptr)
        return std::nullopt;
    return tag->GetValueText(file.GetSpecificCharacterSet()).trimmed();
}

void MCImageSeries::SortByInstanceNumber()
{
    SortFilesByInstanceNumber(nullptr);
}

void MCImageSeries::SortFilesByInstanceNumber(std::vector<SeriesFileResult>* companion)
{
    if (m_files.size() < 2)
        return;
    std::vector<std::int32_t> keys;
    keys.reserve(m_files.size());
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        // The loader threads read it before they packed the files' elements.
        const std::optional<QString> text =
            companion != nullptr ? (*companion)[i].instanceNumber : InstanceNumberText(*m_files[i]);
        if (!text || text->isEmpty())
            return;
        keys.push_back(InstanceNumberKey(*text));
    }
    // Exchange sort: the order of equal keys follows from the swaps, as users know it.
    for (std::size_t i = 0; i + 1 < m_files.size(); ++i)
        for (std::size_t j = i + 1; j < m_files.size(); ++j)
            if (keys[i] > keys[j]) {
                std::swap(keys[i], keys[j]);
                std::swap(m_files[i], m_files[j]);
                if (companion)
                    std::swap((*companion)[i], (*companion)[j]);
            }
}

CDicomFile* MCImageSeries::GetFileOfFrame(std::uint32_t position) const
{
    if (m_files.empty())
        return nullptr;
    std::uint64_t accumulated = 0;
    for (std::size_t f = 0; f < m_files.size() && f < m_fileFrameCounts.size(); ++f) {
        accumulated += m_fileFrameCounts[f];
        if (accumulated > position)
            return m_files[f].get();
    }
    return m_files[0].get();
}

std::uint32_t MCImageSeries::GetFrameInFile(std::uint32_t position) const
{
    const MCFrameState* state = GetFrameState(position);
    return state && state->GetFrameNumber() > 0 ? std::uint32_t(state->GetFrameNumber()) : 0;
}

void MCImageSeries::SyncCurrentFile()
{
    if (m_files.size() < 2)
        return;
    std::uint64_t accumulated = 0;
    for (std::size_t f = 0; f < m_fileFrameCounts.size(); ++f) {
        accumulated += m_fileFrameCounts[f];
        if (accumulated >= std::uint64_t(m_currentFrame) + 1) {
            m_currentFile = static_cast<std::uint32_t>(f);
            return;
        }
    }
    m_currentFile = static_cast<std::uint32_t>(m_files.size() - 1);
}

std::uint32_t MCImageSeries::SelectFirstPresentFrame()
{
    for (std::size_t p = 0; p < m_frameTable.size(); ++p)
        if (m_frameTable[p].present) {
            m_currentFrame = static_cast<std::uint32_t>(p);
            SyncCurrentFile();
            break;
        }
    return m_currentFrame;
}

MCFrameState* MCImageSeries::GetFrameState(std::uint32_t position) const
{
    if (position >= m_frameTable.size())
        return nullptr;
    return GetFrameStateAt(static_cast<std::size_t>(m_frameTable[position].frameStateIndex));
}

bool MCImageSeries::GetPixelSpacing(double& first, double& second) const
{
    bool result = false;
    first = second = 0.0;
    if (m_isDicom) {
        const CDicomHeader* header = m_seriesHeader ? m_seriesHeader.get() : GetFile(m_currentFile);
        if (header)
            result = header->GetPixelSpacing(first, second, GetFrameInFile(m_currentFrame));
    }
    if (first == 0.0)
        first = 1.0;
    if (second == 0.0)
        second = 1.0;
    return result;
}

bool MCImageSeries::AllFramesHaveVoiLut() const
{
    if (m_frameStates.empty())
        return false;
    for (const auto& state : m_frameStates)
        if (!state->FrameHeaderHasVoiLut())
            return false;
    return true;
}

const CDicomFile* MCImageSeries::GetFileCopy(std::size_t index) const
{
    return index < m_fileCopies.size() && m_fileCopies[index] ? m_fileCopies[index]->Get() : nullptr;
}

int MCImageSeries::GetVoiLutCount() const
{
    if (!AllFramesHaveVoiLut())
        return 0;
    std::size_t smallest = std::numeric_limits<std::size_t>::max();
    for (const auto& state : m_frameStates)
        smallest = std::min(smallest, state->GetFrameHeaderVoiLutItemCount());
    return static_cast<int>(std::min<std::size_t>(smallest, std::numeric_limits<int>::max()));
}
