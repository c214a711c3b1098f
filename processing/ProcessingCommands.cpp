/*
 * Carries out the document's processing commands: palettes, rotations and flips, grey and RGB
 * conversion, and filters. Each run collects one Job per frame (the current frame, or every
 * frame), computes new images in parallel while a progress window advances, and changes frames and
 * headers only when every frame succeeded. The enabling test (OnUpdateProcessingCommand) and the
 * handler (OnProcessingCommand) use the same acceptance tests. Commands that need parameters go to
 * hooks installed with SetProcessingDialogs, and InstallProcessingCommands registers both handlers
 * with the document class.
 */
#include "processing/ProcessingCommands.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "imaging/CDicomFile.h"
#include "imaging/DisplayPalettes.h"
#include "imaging/HeaderRotation.h"
#include "imaging/ImageBlockUtil.h"
#include "imaging/MCImage.h"
#include "processing/ImageProc.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/IProgress.h"
#include "services/MCUserOptions.h"
#include "services/MessageBox.h"
#include "services/WaitCursor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Operation = MCImageOperation;
using Accepts = std::function<bool(const MCImage&)>;

const QString kFailed = QStringLiteral("The image operation could not be completed.");

MCImage* FrameImage(MCFrameState* frame)
{
    // Null when the frame or its layer is absent, so callers test only the image.
    return frame && frame->GetLayer() ? frame->GetLayer()->GetImage() : nullptr;
}

MCImage* CurrentImage(COrlinDICOMDoc& doc)
{
    // The frame count is checked before the current frame's state is asked for.
    return doc.GetSeries().GetFrameCount() > 0 ? FrameImage(doc.GetCurrentFrameState()) : nullptr;
}

// 8-bit with a colour palette, or indexed colour of another depth.
bool IsPaletteColour(const MCImage& image)
{
    // Depth decides the test: 8 bits asks IsColorImageBlock, 24 bits and more are never palette
    // colour, and other depths use the header's format code.
    const MCImageBlock* block = image.GetBlock();
    if (block == nullptr)
        return false;
    const int bits = image.GetBitsPerPixel();
    if (bits == 8)
        return IsColorImageBlock(block);
    if (bits >= 24)
        return false;
    return imageblock::IsPaletteFormat(image.GetHeader()->formatCode);
}

bool FilterAccepts(const MCImage& image)
{
    // Palette colour is rejected, so filters see only grey samples or true RGB.
    return image.GetBlock() != nullptr && !IsPaletteColour(image);
}

bool PerChannelAccepts(const MCImage& image)
{
    // Only 24- and 32-bit images pass, since 17 bits and more means colour pixels.
    return image.GetBlock() != nullptr && image.GetBitsPerPixel() >= 17;
}

// How often the bar of a run over the frames moves and its window draws: nobody reads a bar
// that moves faster, and each drawing costs the user-interface thread.
constexpr std::chrono::milliseconds kProgressEvery{40};

// Runs fn(0 .. count - 1) spread over the cores; each worker keeps the engine on its own thread.
// With a progress window the work goes to the workers alone, and this thread moves the bar (0 ..
// count) as items finish and lets the window draw; user input waits until the run ends.
template <typename Fn>
void RunParallel(std::size_t count, Fn fn, IProgress* progress = nullptr)
{
    // Example: 3 frames on 8 cores give 3 threads; 0 frames give 0 threads and an immediate
    // return.
    const std::size_t threads =
        std::min<std::size_t>(count, std::max(1U, std::thread::hardware_concurrency()));
    if (threads == 0)
        return;
    // This inline path sets no MCProcThreadScope, so ParallelRows inside fn may still use several
    // threads.
    if (threads == 1 && progress == nullptr) {
        for (std::size_t i = 0; i < count; ++i)
            fn(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t finished = 0;  // under mutex
    {
        // The jthreads join when this block ends, so every fn(i) has finished before RunParallel
        // returns.
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                // Frames are already spread over the cores, so the engine inside each worker keeps
                // its rows on that worker's thread.
                MCProcThreadScope scope;
                for (std::size_t i = next++; i < count; i = next++) {
                    fn(i);
                    const std::lock_guard lock(mutex);
                    // `finished` counts items that have completed, not items taken, so the bar
                    // only moves for finished frames.
                    if (++finished == count)
                        allDone.notify_one();
                }
            });
        if (progress) {
            // The last position shown is always the full count, however the workers race ahead.
            std::unique_lock lock(mutex);
            for (;;) {
                // Wakes every 40 ms or on completion; the predicate also covers a notification
                // sent before the wait began.
                allDone.wait_for(lock, kProgressEvery, [&] { return finished == count; });
                const std::size_t now = finished;
                // The lock is released while drawing, so workers are not held up by the
                // user-interface calls.
                lock.unlock();
                progress->SetPosition(0, static_cast<int>(now));
                progress->PumpWaitingMessages();
                if (now == count)
                    break;
                lock.lock();
            }
        }
    }
}

// One frame of a run: its state, its image and the image the operation made of it (or, when
// made, one handed over at commit instead of computed).
struct Job
{
    // Index of the frame in the series, used to match the current frame and to find the frame's
    // file.
    std::uint32_t position = 0;
    MCFrameState* frame = nullptr;
    MCImage* image = nullptr;
    std::unique_ptr<MCImage> result;
    // True when the result is handed over at commit by the caller instead of computed here.
    bool made = false;
};

// The frames a run takes: every frame the operation accepts, or the current one alone.
std::vector<Job> CollectJobs(COrlinDICOMDoc& doc, bool allFrames, const Accepts& accepts)
{
    // Example: with allFrames false and current frame 4, only frame 4 is tried. Frames without an
    // image, or with one the test rejects, are skipped, so the list may be empty.
    std::vector<Job> jobs;
    MCImageSeries& series = doc.GetSeries();
    const std::uint32_t first = allFrames ? 0 : series.GetCurrentFrame();
    const std::uint32_t end = allFrames ? series.GetFrameCount() : first + 1;
    for (std::uint32_t i = first; i < end && i < series.GetFrameCount(); ++i) {
        MCFrameState* frame = series.GetFrameState(i);
        MCImage* image = FrameImage(frame);
        if (image && accepts(*image))
            jobs.push_back(Job{i, frame, image, nullptr, false});
    }
    return jobs;
}

// The "Please wait..." window of a run over every frame, shown and drawn before the first frame
// is computed; its bar counts the frames computed (0 .. jobs).
std::unique_ptr<IProgress> MaybeProgress(bool show, std::size_t jobs)
{
    // The range goes one past the job count, while RunParallel sets positions up to the job count.
    // The single pump lets the window draw before the first frame starts.
    if (!show || jobs == 0)
        return nullptr;
    auto progress = CreateProgress(ProgressKind::WaitProgress);
    if (progress) {
        progress->SetRange(0, static_cast<int>(jobs) + 1);
        progress->PumpWaitingMessages();
    }
    return progress;
}

// Makes every job's result but those made already, moving the bar of the progress window, when
// there is one, as frames finish; false (the window gone, one message, nothing changed) when any
// could not be made.
bool ComputeJobs(std::vector<Job>& jobs, const std::function<std::unique_ptr<MCImage>(Job&)>& make,
                 std::unique_ptr<IProgress>& progress)
{
    RunParallel(
        jobs.size(),
        [&](std::size_t i) {
            // Frames whose result comes from takeCurrent are skipped here.
            if (jobs[i].made)
                return;
            try {
                // Any exception from `make` leaves that frame with no result, which counts as a
                // failure below.
                jobs[i].result = make(jobs[i]);
            } catch (...) {
                jobs[i].result.reset();
            }
        },
        progress.get());
    // An empty job list, or any missing or empty result, fails the whole run. For an empty list no
    // message is shown.
    const bool ok = !jobs.empty() && std::all_of(jobs.begin(), jobs.end(), [](const Job& job) {
        return job.made || (job.result && !job.result->IsEmpty());
    });
    if (!ok && !jobs.empty()) {
        // The progress window is closed before the message box opens.
        progress.reset();
        ShowMessage(0, kFailed, MessageButtons::Ok, MessageIcon::Warning);
    }
    return ok;
}

void Invalidate(COrlinDICOMDoc& doc)
{
    if (IDocumentView* view = doc.GetView())
        view->InvalidateView();
}

std::vector<std::uint32_t> PositionsOf(const std::vector<Job>& jobs)
{
    // Keeps job order, which is frame order, for the document's refresh calls.
    std::vector<std::uint32_t> positions;
    positions.reserve(jobs.size());
    for (const Job& job : jobs)
        positions.push_back(job.position);
    return positions;
}

// Filters, histogram and brightness operations; takeCurrent as ApplyImageOperation says.
void RunFilter(COrlinDICOMDoc& doc, const Operation& op, const Accepts& accepts, const MCTakeImage& takeCurrent = {})
{
    MCImageSeries& series = doc.GetSeries();
    // A series in low-memory mode takes no filter.
    if (series.IsLowMemory())
        return;
    const WaitCursor wait;
    // Applies to every frame only when the document asks for it and there is more than one frame.
    const bool all = doc.GetApplyProcessingToAll() && series.GetFrameCount() > 1;
    std::vector<Job> jobs = CollectJobs(doc, all, accepts);
    for (Job& job : jobs)
        job.made = takeCurrent && job.position == series.GetCurrentFrame();
    auto progress = MaybeProgress(all, jobs.size());
    if (!ComputeJobs(
            jobs,
            [&](Job& job) { return op(MCImageProc::MakeSourceWithRegion(&job.frame->GetRegion(), job.image)); },
            progress))
        return;
    // The result the frame shows already changes owner only now that every other one is made.
    const auto made = std::find_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.made; });
    if (made != jobs.end()) {
        // takeCurrent is called only after every other frame succeeded, so a failed run leaves the
        // handed-over image with its owner.
        made->result = takeCurrent();
        if (!made->result || made->result->IsEmpty()) {
            progress.reset();
            ShowMessage(0, kFailed, MessageButtons::Ok, MessageIcon::Warning);
            return;
        }
    }
    // Steps are applied only after every result exists, so frames change together or not at all.
    for (Job& job : jobs)
        job.frame->ApplyImageStep(std::move(job.result));
    Invalidate(doc);
    doc.AfterImagesChanged(PositionsOf(jobs));
}

Operation OperationOf(int id)
{
    using P = MCImageProc;
    // Ids without a direct operation give an empty function, which callers test as a boolean.
    switch (id) {
    case ProcCmd::kBlur: return [](const MCFilterSource& s) { return P::BoxMean(s, 1); };
    case ProcCmd::kBlurMore: return [](const MCFilterSource& s) { return P::BoxMean(s, 2); };
    case ProcCmd::kGaussianBlur: return [](const MCFilterSource& s) { return P::GaussianBlur(s, 1.0); };
    case ProcCmd::kSharpen: return [](const MCFilterSource& s) { return P::Convolve(s, MakeSharpenMask()); };
    case ProcCmd::kFixedMask: return [](const MCFilterSource& s) { return P::Convolve(s, MakeCrossSharpenMask()); };
    case ProcCmd::kSharpenMore: return &P::SharpenMore;
    case ProcCmd::kLaplacianEdges: return &P::LaplacianEdges;
    case ProcCmd::kKirschEdges: return &P::KirschEdges;
    case ProcCmd::kSobelEdges: return &P::SobelEdges;
    case ProcCmd::kPrewittEdges: return &P::PrewittEdges;
    case ProcCmd::kLaplacianEnhance: return &P::LaplacianEnhance;
    case ProcCmd::kPrewittEnhance: return &P::PrewittEnhance;
    case ProcCmd::kSobelEnhance: return &P::SobelEnhance;
    case ProcCmd::kKirschEnhance: return &P::KirschEnhance;
    case ProcCmd::kAutoLevels: return &P::AutoLevels;
    case ProcCmd::kAutoContrast: return &P::AutoContrast;
    case ProcCmd::kInvert: return &P::Invert;
    case ProcCmd::kEqualize: return &P::Equalize;
    case ProcCmd::kEqualizePerChannel: return &P::EqualizePerChannel;
    case ProcCmd::kLaplacianOfGaussian:
        return [](const MCFilterSource& s) -> MCImageProc::Result {
            // Gaussian blur first, then the Laplacian of the blurred copy with the same region;
            // `blurred` owns that copy until the call returns.
            MCImageProc::Result blurred = P::GaussianBlur(s, 1.0);
            if (!blurred)
                return nullptr;
            return P::LaplacianEdges(MCImageProc::MakeSourceWithRegion(s.region, blurred.get()));
        };
    default: return {};
    }
}

MCProcessingDialogs& Dialogs()
{
    // A function-local static, created on first use and replaced as a whole by
    // SetProcessingDialogs.
    static MCProcessingDialogs dialogs;
    return dialogs;
}

bool HasDialog(int id)
{
    // Both hooks must be set and `provides` must accept the id.
    return Dialogs().provides && Dialogs().run && Dialogs().provides(id);
}

// Commands whose parameters come from a dialog this layer does not have.
bool NeedsDialog(int id)
{
    // These ids are only enabled and run through the dialog hooks.
    switch (id) {
    case ProcCmd::kSmoothing:
    case ProcCmd::kLocalAveraging:
    case ProcCmd::kUnsharpMask:
    case ProcCmd::kMinMask:
    case ProcCmd::kMaxMask:
    case ProcCmd::kMedianMask:
    case ProcCmd::kDustAndScratches:
    case ProcCmd::kEdgeEnhance:
    case ProcCmd::kSimpleMask:
    case ProcCmd::kBrightnessContrast:
        return true;
    default:
        return false;
    }
}

// ---- Rotation and flips ----

HeaderTransform TransformOf(int id)
{
    switch (id) {
    case ProcCmd::kRotateLeft: return HeaderTransform::RotateLeft;
    case ProcCmd::kRotateRight: return HeaderTransform::RotateRight;
    case ProcCmd::kRotate180: return HeaderTransform::Rotate180;
    case ProcCmd::kFlipHorizontal: return HeaderTransform::FlipHorizontal;
    // Every id other than the first four becomes a vertical flip; RunTurn is only reached for the
    // five turn ids.
    default: return HeaderTransform::FlipVertical;
    }
}

// Copies of the elements a turn may change, as the file holds them now.
std::unique_ptr<CDicomHeader> TurnElements(const CDicomHeader& file)
{
    auto out = std::make_unique<CDicomHeader>();
    // Only elements the file holds are copied, so the before and after sets record what was
    // present at each moment.
    for (const auto& [group, element] : TransformedElements(file)) {
        if (const CDicomTag* tag = file.FindTag(group, element))
            out->SetTag(tag);
    }
    return out;
}

std::unique_ptr<CDicomHeader> CopyOf(const CDicomHeader* elements)
{
    // Null in gives null out; otherwise each frame gets its own copy of the elements.
    if (!elements)
        return nullptr;
    auto out = std::make_unique<CDicomHeader>();
    for (const auto& tag : elements->GetTags())
        out->SetTag(tag.get());
    return out;
}

void RunTurn(COrlinDICOMDoc& doc, int id)
{
    MCImageSeries& series = doc.GetSeries();
    // Nothing happens in low-memory mode or on an empty series.
    if (series.IsLowMemory() || series.GetFrameCount() == 0)
        return;
    const WaitCursor wait;
    const HeaderTransform transform = TransformOf(id);
    const bool several = series.GetFrameCount() > 1;
    // With more than one frame, every frame with a non-empty image is turned, whatever the
    // document's apply-to-all setting.
    std::vector<Job> jobs = CollectJobs(doc, several, [](const MCImage& image) { return !image.IsEmpty(); });
    auto progress = MaybeProgress(several, jobs.size());
    if (!ComputeJobs(
            jobs,
            [&](Job& job) -> std::unique_ptr<MCImage> {
                // The block is cloned and the copy is turned, so frames stay untouched until every
                // turn has succeeded.
                MCImageBlockPtr block = job.image->CloneBlock();
                if (!block)
                    return nullptr;
                auto turned = std::make_unique<MCImage>(MCImage::FromBlock(std::move(block)));
                if (!ApplyImageTransform(*turned, transform))
                    return nullptr;
                return turned;
            },
            progress))
        return;

    // Every image turned: now the headers, recording each file's elements before and after.
    std::map<CDicomFile*, std::pair<std::unique_ptr<CDicomHeader>, std::unique_ptr<CDicomHeader>>> elements;
    auto turnFile = [&](CDicomFile* file) {
        // Each file is turned once, as the map records it; series that are not DICOM skip the
        // headers.
        if (!file || !series.IsDicom() || elements.count(file))
            return;
        // The before set is taken before the overlays and the orientation change.
        auto before = TurnElements(*file);
        TransformOverlays(*file, transform);
        CDicomTag* orientation = nullptr;
        CDicomTag* patientOrientation = nullptr;
        TransformOrientation(*file, transform, orientation, patientOrientation);
        elements[file] = {std::move(before), TurnElements(*file)};
    };
    for (std::uint32_t f = 0; f < series.GetFileCount(); ++f)
        turnFile(series.GetFile(f));

    // History is cleared only in multi-frame series. Rotate180 always clears it, flips never do,
    // and quarter turns clear it when the low 16 bits of width and height differ: 512x256 clears
    // it, 512x512 does not.
    bool dropHistory = false;
    if (several) {
        // A multi-frame turn also switches the document to processing all frames.
        doc.SetApplyProcessingToAll(true);
        const MCImage* current = CurrentImage(doc);
        if (transform == HeaderTransform::Rotate180)
            dropHistory = true;
        else if ((transform == HeaderTransform::RotateLeft || transform == HeaderTransform::RotateRight) && current)
            dropHistory = (current->GetWidth() & 0xFFFF) != (current->GetHeight() & 0xFFFF);
    }
    for (Job& job : jobs) {
        CDicomFile* file = series.GetFileOfFrame(job.position);
        // Frames with no file, or whose file has no entry, get null before and after sets.
        const auto it = file ? elements.find(file) : elements.end();
        const CDicomHeader* before = it != elements.end() ? it->second.first.get() : nullptr;
        const CDicomHeader* after = it != elements.end() ? it->second.second.get() : nullptr;
        if (dropHistory)
            job.frame->ResetUndo();
        job.frame->ApplyTurnStep(transform, std::move(job.result), CopyOf(after), before);
    }
    // The thumbnails first: writing the size brings the panes in line with the document.
    doc.RefreshThumbnails(PositionsOf(jobs));
    doc.WriteImageSizeToHeaders();
    if (IDocumentView* view = doc.GetView())
        view->RelayoutTiles(1);
    // A series without DICOM headers has no size to write: its panes follow here.
    if (!series.IsDicom() || series.GetSeriesHeader() == nullptr)
        doc.AfterImagesChanged({});
}

// ---- Grey and RGB ----

std::unique_ptr<CDicomHeader> PixelDescription(const CDicomHeader& file)
{
    auto out = std::make_unique<CDicomHeader>();
    // Copies those of the listed group 0x0028 elements the file holds, giving comparable before
    // and after sets.
    for (std::uint16_t element : {0x0002, 0x0004, 0x0100, 0x0101, 0x0102, 0x0103})
        if (const CDicomTag* tag = file.FindTag(0x0028, element))
            out->SetTag(tag);
    return out;
}

void RunConversion(COrlinDICOMDoc& doc, bool toRgb)
{
    MCImageSeries& series = doc.GetSeries();
    MCImage* currentImage = CurrentImage(doc);
    if (series.IsLowMemory() || currentImage == nullptr)
        return;
    const WaitCursor wait;
    // Decided from the current frame alone, and it widens the run to every frame.
    const bool palette = IsPaletteColour(*currentImage);
    const bool several = series.GetFrameCount() > 1;
    // In a multi-frame series, converting to RGB or from palette colour always covers every frame;
    // converting to grey follows the document's setting.
    const bool all = several && (toRgb || palette || doc.GetApplyProcessingToAll());
    // Frames already of the target kind are left alone.
    const Accepts accepts = toRgb ? Accepts([](const MCImage& image) {
        return image.GetBlock() && (!IsColorImageBlock(image.GetBlock()) || IsPaletteColour(image));
    })
                                  : Accepts([](const MCImage& image) {
                                        return image.GetBlock() && IsColorImageBlock(image.GetBlock());
                                    });
    std::vector<Job> jobs = CollectJobs(doc, all, accepts);
    auto progress = MaybeProgress(all, jobs.size());
    if (!ComputeJobs(
            jobs,
            [&](Job& job) {
                const MCFilterSource source = MCImageProc::MakeSourceWithRegion(&job.frame->GetRegion(), job.image);
                return toRgb ? MCImageProc::ConvertToRgb(source) : MCImageProc::ConvertToGray(source);
            },
            progress))
        return;

    // A file is rewritten once every frame it holds is of the new kind.
    std::map<MCFrameState*, const MCImage*> after;
    // Maps each frame to its new image; frames outside the run are judged by their current image.
    for (const Job& job : jobs)
        after[job.frame] = job.result.get();
    auto newKind = [&](MCFrameState* frame) {
        const auto it = after.find(frame);
        const MCImage* image = it != after.end() ? it->second : FrameImage(frame);
        // RGB means 24 bits or more; grey means a block that is not colour.
        return image && image->GetBlock() && (toRgb ? image->GetBitsPerPixel() >= 24 : !IsColorImageBlock(image->GetBlock()));
    };
    std::map<CDicomFile*, std::pair<std::unique_ptr<CDicomHeader>, std::unique_ptr<CDicomHeader>>> elements;
    if (series.IsDicom()) {
        bool every = true;
        for (std::uint32_t f = 0; f < series.GetFileCount(); ++f) {
            CDicomFile* file = series.GetFile(f);
            bool rewrite = file != nullptr;
            // Example: a file holding frames 0 and 1 where only frame 0 becomes RGB is not
            // rewritten. A file that holds no frame is rewritten.
            for (std::uint32_t i = 0; rewrite && i < series.GetFrameCount(); ++i)
                if (series.GetFileOfFrame(i) == file && !newKind(series.GetFrameState(i)))
                    rewrite = false;
            every = every && rewrite;
            if (!rewrite)
                continue;
            auto before = PixelDescription(*file);
            toRgb ? file->SetPhotometricRgb8() : file->SetPhotometricMono8();
            elements[file] = {std::move(before), PixelDescription(*file)};
        }
        // The series header changes only when every file was rewritten.
        if (CDicomFile* header = series.GetSeriesHeader(); header && every)
            toRgb ? header->SetPhotometricRgb8() : header->SetPhotometricMono8();
    }

    if (toRgb && several)
        doc.SetApplyProcessingToAll(true);
    for (Job& job : jobs) {
        CDicomFile* file = series.GetFileOfFrame(job.position);
        const auto it = file ? elements.find(file) : elements.end();
        // The window is read before the result is moved into the frame.
        const MCImageHeader* h = job.result->GetHeader();
        const std::int32_t centre = h ? h->windowCentre : 0;
        const std::int32_t width = h ? h->windowWidth : 0;
        if (it != elements.end())
            job.frame->ApplyImageStep(std::move(job.result), CopyOf(it->second.second.get()), it->second.first.get());
        else
            job.frame->ApplyImageStep(std::move(job.result));
        if (toRgb) {
            // The colour image's own window lies in 0..255, wherever the grey frame's range lay:
            // limits that left it out would keep a grey window and show the frame black.
            const MCWindowLevelState& limits = job.frame->GetWindowLevel();
            // Widens the limits to include the colour window. Example: centre limits 1000..3000
            // become 0..3000, and width limits become at most 1 and at least 511.
            job.frame->SetWindowLevelLimits(std::min(limits.minCentre, 0), std::max(limits.maxCentre, 255),
                                            std::min(limits.minWidth, 1), std::max(limits.maxWidth, 511));
            job.frame->ApplyWindowLevel(centre, width);
        }
    }
    // After a palette-colour conversion, every frame of the series loses its undo history, not
    // only those converted.
    if (palette)
        for (std::uint32_t i = 0; i < series.GetFrameCount(); ++i)
            if (MCFrameState* frame = series.GetFrameState(i))
                frame->ResetUndo();
    Invalidate(doc);
    doc.AfterImagesChanged(PositionsOf(jobs));
    // RGB resyncs the level and window pane; grey shows the greyscale palette in the main frame.
    if (toRgb)
        doc.SyncLevelWindowPane();
    else if (IMainFrame* main = GetMainFrame())
        main->ShowPalette(GrayscalePaletteIndex);
}

// ---- Palettes ----

int PaletteOf(int id)
{
    if (id == ProcCmd::kPaletteGrayscale)
        return GrayscalePaletteIndex;
    if (id >= ProcCmd::kPaletteBlackbody && id <= ProcCmd::kPaletteSpectrum) {
        // Example: n 6 gives 6, n 7 gives 8 and n 9 gives 10.
        const int n = id - ProcCmd::kPaletteBlackbody; // 0 .. 9 skipping grey at 7
        return n < 7 ? n : n + 1;
    }
    if (id == ProcCmd::kPaletteSlope)
        return 11;
    // Custom palette ids follow the built-in indices; -1 marks an id that is not a palette
    // command.
    if (id >= ProcCmd::kCustomPaletteFirst && id <= ProcCmd::kCustomPaletteLast)
        return BuiltInPaletteCount + (id - ProcCmd::kCustomPaletteFirst);
    return -1;
}

bool IsGreyWithBlock(const MCImage* image)
{
    return image && image->GetBlock() && !IsColorImageBlock(image->GetBlock());
}

} // namespace

MCProcessingDialogs SetProcessingDialogs(MCProcessingDialogs dialogs)
{
    // Returns the hooks that were installed before, so a caller can restore them.
    return std::exchange(Dialogs(), std::move(dialogs));
}

void ApplyImageOperation(COrlinDICOMDoc& document, const MCImageOperation& op, const MCTakeImage& takeCurrent)
{
    RunFilter(document, op, FilterAccepts, takeCurrent);
}

void SayImageOperationFailed()
{
    ShowMessage(0, kFailed, MessageButtons::Ok, MessageIcon::Warning);
}

void SetDocumentPalette(COrlinDICOMDoc& doc, std::int32_t index)
{
    // All frames only when the user option is on and the series has at least two frames.
    ApplyDocumentPalette(doc, index, GetUserOptions().applyPalettesToAll && doc.GetSeries().GetFrameCount() >= 2);
}

bool ApplyDocumentPalette(COrlinDICOMDoc& doc, std::int32_t index, bool allFrames)
{
    // No custom palettes exist: their numbers change nothing.
    if (index < 0 || index >= BuiltInPaletteCount)
        return false;
    MCImageSeries& series = doc.GetSeries();
    std::vector<std::uint32_t> changed;
    if (!allFrames) {
        MCFrameState* frame = series.GetFrameCount() > 0 ? doc.GetCurrentFrameState() : nullptr;
        MCImage* image = FrameImage(frame);
        // The greyscale palette is not set on a colour image. A non-null image means both the
        // frame and its layer exist.
        if (image && !(index == GrayscalePaletteIndex && image->GetBlock() && IsColorImageBlock(image->GetBlock()))) {
            frame->GetLayer()->SetPaletteIndex(index);
            frame->DropDisplayBitmap();
            changed.push_back(series.GetCurrentFrame());
        }
    } else {
        for (std::uint32_t i = 0; i < series.GetFrameCount(); ++i) {
            MCFrameState* frame = series.GetFrameState(i);
            if (!frame || !frame->GetLayer())
                continue;
            // In low-memory mode every frame with a layer takes the index and releases its
            // on-demand image, and none of them is listed as changed.
            if (series.IsLowMemory()) {
                frame->GetLayer()->SetPaletteIndex(index);
                frame->DropDisplayBitmap();
                frame->ReleaseOnDemandImage();
            } else if (MCImage* image = FrameImage(frame); image && !IsColorImageBlock(image->GetBlock())) {
                // A colour frame of a mixed series keeps its colours.
                frame->GetLayer()->SetPaletteIndex(index);
                frame->DropDisplayBitmap();
                changed.push_back(i);
            }
        }
    }
    Invalidate(doc);
    doc.RefreshThumbnails(changed);
    // The main frame's thumbnails are refilled only when something changed and this document is
    // the active one.
    if (IMainFrame* main = GetMainFrame(); main && !changed.empty() && main->GetActiveDocument() == &doc)
        main->FillThumbnails(&doc);
    return true;
}

bool OnUpdateProcessingCommand(COrlinDICOMDoc& doc, int id, MCCommandState& state)
{
    const bool lowMemory = doc.GetSeries().IsLowMemory();
    MCImage* image = CurrentImage(doc);
    if (const int palette = PaletteOf(id); palette >= 0) {
        // Palette commands are enabled only for grey images with a block and a built-in index, and
        // checked when the image already uses that palette.
        state.enabled = IsGreyWithBlock(image) && palette < BuiltInPaletteCount;
        state.checked = state.enabled && image->GetPaletteIndex() == palette;
        return true;
    }
    switch (id) {
    case ProcCmd::kRotateLeft:
    case ProcCmd::kRotateRight:
    case ProcCmd::kRotate180:
    case ProcCmd::kFlipHorizontal:
    case ProcCmd::kFlipVertical:
        state.enabled = !lowMemory && image != nullptr;
        return true;
    case ProcCmd::kConvertToGray:
        state.enabled = !lowMemory && image && image->GetBlock() && IsColorImageBlock(image->GetBlock());
        return true;
    case ProcCmd::kConvertToRgb:
        state.enabled = !lowMemory && image && image->GetBlock()
                        && (!IsColorImageBlock(image->GetBlock()) || IsPaletteColour(*image));
        return true;
    case ProcCmd::kEqualizePerChannel:
        state.enabled = !lowMemory && image && PerChannelAccepts(*image);
        return true;
    default:
        break;
    }
    if (NeedsDialog(id)) {
        state.enabled = HasDialog(id) && !lowMemory && image && FilterAccepts(*image);
        return true;
    }
    if (OperationOf(id)) {
        state.enabled = !lowMemory && image && FilterAccepts(*image);
        return true;
    }
    // False tells the document the id is not a processing command.
    return false;
}

bool OnProcessingCommand(COrlinDICOMDoc& doc, int id)
{
    if (const int palette = PaletteOf(id); palette >= 0) {
        SetDocumentPalette(doc, palette);
        // Custom palette ids reach SetDocumentPalette, which changes nothing for them, and do not
        // update the palette shown.
        if (IMainFrame* main = GetMainFrame(); main && palette < BuiltInPaletteCount)
            main->ShowPalette(palette);
        return true;
    }
    switch (id) {
    case ProcCmd::kRotateLeft:
    case ProcCmd::kRotateRight:
    case ProcCmd::kRotate180:
    case ProcCmd::kFlipHorizontal:
    case ProcCmd::kFlipVertical:
        RunTurn(doc, id);
        return true;
    case ProcCmd::kConvertToGray:
        RunConversion(doc, false);
        return true;
    case ProcCmd::kConvertToRgb:
        RunConversion(doc, true);
        return true;
    case ProcCmd::kEqualizePerChannel:
        // Per-channel equalisation takes only 24- and 32-bit frames, not FilterAccepts' set.
        RunFilter(doc, OperationOf(id), PerChannelAccepts);
        return true;
    default:
        break;
    }
    if (NeedsDialog(id)) {
        MCImage* image = CurrentImage(doc);
        // The enabling test is repeated, since the command may arrive when the menu state is
        // stale.
        if (HasDialog(id) && !doc.GetSeries().IsLowMemory() && image && FilterAccepts(*image))
            Dialogs().run(doc, id);
        return true;
    }
    if (Operation op = OperationOf(id)) {
        RunFilter(doc, op, FilterAccepts);
        return true;
    }
    return false;
}

void InstallProcessingCommands()
{
    // Registers both handlers; the document calls them for ids it does not handle itself.
    COrlinDICOMDoc::SetCommandExtension(&OnProcessingCommand, &OnUpdateProcessingCommand);
}
