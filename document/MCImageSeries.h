#pragma once

#include "document/MCFrameState.h"
#include "document/MultiFrameLoader.h"
#include "imaging/PictureFiles.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CDicomDir;
class CDicomFile;
class CDicomHeader;
class MCLoadedHeader;
class IProgress;
class MCImage;
struct SeriesFileResult;

// One display position of a series.
struct MCFrameEntry
{
    std::int32_t frameStateIndex = 0;
    bool present = true;
    std::int32_t fileIndex = 0;
};

// The content of one open document: the DICOM files of one series (or one plain image), the
// series headers, the series' place in its DICOMDIR, the document's own DICOMDIR, one frame state
// per frame and the frame table.
//
// In normal mode the frame states own the frame images and the files' slots are empty; in
// low-memory mode every file decodes on demand and the frame states share the files' headers.
class MCImageSeries
{
public:
    MCImageSeries();
    MCImageSeries(const MCImageSeries&) = delete;
    MCImageSeries& operator=(const MCImageSeries&) = delete;
    ~MCImageSeries();

    void Init();
    void Destroy();
    // Frees files, copies, frame states, the frame table and both series headers. The low-memory
    // and use-VOI-LUT flags and the DICOMDIR stay.
    void Clear();
    void FreeFileCopies();
    // Exchanges the whole content with another series (a reload is built aside, then swapped in).
    void Swap(MCImageSeries& other) noexcept;

    // A file of several frames is read on another thread and its frames decoded on every core
    // while this thread handles the waiting events (a progress window comes when it lasts); the
    // load observer hears of its first frame and may give the load up.
    bool LoadFile(const QString& path);
    // The same with the file's header already read (by whoever chose the file): the header
    // decides the memory mode, and only the whole file is read again. Null reads the header here.
    bool LoadFile(const QString& path, const CDicomHeader* header);
    // Why the last LoadFile refused its DICOM file whole, in words; empty otherwise.
    const QString& GetOpenRefusal() const { return m_openRefusal; }
    // The last LoadFile or LoadFromDicomdir was given up (Cancel, or the observer's abandon).
    bool WasCancelled() const { return m_cancelled; }
    // A series of one frame, a copy of first (its file's header and image), shown while the whole
    // series loads. Normal mode only; false when first has no image or memory ran out.
    bool LoadPreview(const MCFrameState& first);
    // A preview grows by the frames of its file that came meanwhile: images holds frames from
    // `from` on, which must be the preview's frame count. Those made into frames are taken out of
    // images; false when memory ran out before the last.
    bool GrowPreview(std::uint32_t from, std::vector<std::unique_ptr<MCImage>>& images);
    // A grown preview's frame back: the image it was given, unless it changed since (the frame
    // keeps showing it then); the frame is left blank.
    std::unique_ptr<MCImage> TakeBackPreviewFrame(std::uint32_t frame);
    bool LoadPlainImage(std::unique_ptr<MCImage> image);
    // A picture file (TIFF, JPEG 2000, JPEG, PNG, ...: ReadPictureFile) read on a thread of its own
    // while this one handles the events, with the progress window and Cancel of LoadFile and its
    // observer's abandon. None when the read was given up (WasCancelled): it ends on its thread,
    // which frees what it read.
    std::optional<PictureFile> ReadPicture(const QString& path);
    void MakeDefaultHeaders();
    // One series of the own DICOMDIR. waitDialog may be null or a window that is not shown: the
    // loader then shows its own progress window and cannot be cancelled.
    bool LoadFromDicomdir(std::uint32_t patient, std::uint32_t study, std::uint32_t series, IProgress* waitDialog);
    void SortByInstanceNumber();

    // What LoadFile and LoadFromDicomdir tell their caller while they run.
    using LoadObserver = MCLoadObserver;
    void SetLoadObserver(LoadObserver observer) { m_observer = std::move(observer); }
    // Called on this thread after each file a DICOMDIR load has taken, with its index in the
    // DICOMDIR's order; lets a test act in the middle of a load. Empty: none.
    static void SetFileTakenHook(std::function<void(std::size_t index)> hook);
    // Called on this thread at each step of a multi-frame file's load (LoadFile, or a DICOMDIR
    // series of that one file) while its frames decode, with the number of frames tried so far; lets a test act in the middle of a load.
    static void SetFramesStepHook(std::function<void(std::uint32_t tried)> hook);
    // Called on the reading thread before ReadPicture reads its file, with the path; lets a test
    // hold the read. Empty: none. Set it while no picture is read (AbandonedWork::WaitAll first).
    static void SetPictureReadHook(std::function<void(const QString& path)> hook);

    CDicomFile* GetFileOfFrame(std::uint32_t position) const;
    // The frame of GetFileOfFrame's file shown at a display position (0 when there is none): the
    // frame whose geometry the file's functional groups give.
    std::uint32_t GetFrameInFile(std::uint32_t position) const;
    void SyncCurrentFile();
    std::uint32_t SelectFirstPresentFrame();
    // The two values of the series header's pixel spacing in element order (row spacing first);
    // each 0 becomes 1.0. True when the header held usable values.
    bool GetPixelSpacing(double& first, double& second) const;
    bool AllFramesHaveVoiLut() const;
    int GetVoiLutCount() const;

    // The frame state at a display position (null outside the table or without state).
    MCFrameState* GetFrameState(std::uint32_t position) const;
    MCFrameState* GetCurrentFrameState() const { return GetFrameState(m_currentFrame); }
    MCFrameState* GetFrameStateAt(std::size_t index) const
    {
        return index < m_frameStates.size() ? m_frameStates[index].get() : nullptr;
    }

    std::uint32_t GetFileCount() const { return static_cast<std::uint32_t>(m_files.size()); }
    CDicomFile* GetFile(std::size_t index) const { return index < m_files.size() ? m_files[index].get() : nullptr; }
    // File index's header as loaded, without its pixel data.
    const CDicomFile* GetFileCopy(std::size_t index) const;
    std::uint32_t GetCurrentFile() const { return m_currentFile; }
    void SetCurrentFile(std::uint32_t index) { m_currentFile = index; }
    std::uint32_t GetFrameCount() const { return static_cast<std::uint32_t>(m_frameTable.size()); }
    std::uint32_t GetCurrentFrame() const { return m_currentFrame; }
    void SetCurrentFrame(std::uint32_t position) { m_currentFrame = position; }
    const std::vector<MCFrameEntry>& GetFrameTable() const { return m_frameTable; }
    // Marks the entry of a display position present or absent; the loaders mark every entry
    // present. Nothing for a position outside the table.
    void SetFramePresent(std::uint32_t position, bool present)
    {
        if (position < m_frameTable.size())
            m_frameTable[position].present = present;
    }
    std::size_t GetFrameStateCount() const { return m_frameStates.size(); }

    CDicomFile* GetSeriesHeader() const { return m_seriesHeader.get(); }
    CDicomFile* GetSeriesHeader2() const { return m_seriesHeader2.get(); }
    CDicomDir& GetDicomDir() { return *m_dicomDir; }
    const CDicomDir& GetDicomDir() const { return *m_dicomDir; }

    bool IsDicom() const { return m_isDicom; }
    bool IsFromDicomdir() const { return m_fromDicomdir; }
    std::uint32_t GetPatientIndex() const { return m_patient; }
    std::uint32_t GetStudyIndex() const { return m_study; }
    std::uint32_t GetSeriesIndex() const { return m_series; }
    bool IsLowMemory() const { return m_lowMemory; }
    void SetLowMemory(bool on) { m_lowMemory = on; }
    bool GetUseVoiLut() const { return m_useVoiLut; }
    void SetUseVoiLut(bool on) { m_useVoiLut = on; }

    // Threads that open and decode the files of a DICOMDIR series (0: one per core).
    void SetLoaderThreads(int threads) { m_loaderThreads = threads; }

    // The frame states of every frame of an opened file, in frame order (normal mode: each takes
    // its frame's image out of the file; low-memory mode: each decodes on demand). Touches only
    // the file, so files can be prepared on different threads. False when memory ran out.
    // headerCopy, the file's header as loaded, is shared by the frames in normal mode (null:
    // one copy is made for them).
    static bool MakeFrameStates(CDicomFile* file, bool lowMemory, const MCFrameSettings& settings,
                                std::vector<std::unique_ptr<MCFrameState>>& states,
                                const std::shared_ptr<const MCLoadedHeader>& headerCopy = {});

    // The leading decimal integer of an Instance Number text (sign, then digits), saturated to
    // the 32-bit range; 0 without digits.
    static std::int32_t InstanceNumberKey(const QString& trimmedText);
    // The trimmed Instance Number text as the sort reads it; none without the element.
    static std::optional<QString> InstanceNumberText(const CDicomFile& file);

private:
    // A file of several frames opens by MultiFrameLoader: read on another thread and decoded on
    // every core, this thread pumping meanwhile; the first frame goes to the observer.
    using FramesOpen = MultiFrameLoader::Outcome;
    using ProgressPlace = MultiFrameLoader::ProgressPlace;
    // A DICOMDIR series whose one file holds several frames opens as that file alone does (see
    // MultiFrameLoader), counted in progress. None when the file is not such a file: the series'
    // own loader opens it. Normal mode only (the series weighed its files' memory estimates).
    std::optional<FramesOpen> OpenOneFileSeries(const QString& path, const ProgressPlace& progress,
                                                SeriesFileResult& result);
    bool AppendFrames(std::size_t fileIndex, bool pumpEachFrame, IProgress* progress);
    // Links the frame states made for file fileIndex behind the frames already there.
    bool LinkFrames(std::size_t fileIndex, std::vector<std::unique_ptr<MCFrameState>> states, bool pumpEachFrame,
                    IProgress* progress);
    // The exchange sort of the files; companion (when given) is kept in the same order, and its
    // instance numbers are those of the files.
    void SortFilesByInstanceNumber(std::vector<SeriesFileResult>* companion);
    void BuildSeriesHeaders();
    void PackSeriesHeader2();
    // Packs the elements of every file's own header (see CTagArray::PackElements), sharing the
    // bytes of its header copy where both pack the same.
    void PackFileHeaders();
    MCFrameSettings CurrentSettings() const;

    std::vector<std::unique_ptr<CDicomFile>> m_files;
    // Each file's header as loaded, shared with the frame states of its frames.
    std::vector<std::shared_ptr<const MCLoadedHeader>> m_fileCopies;
    std::vector<std::uint32_t> m_fileFrameCounts;
    std::unique_ptr<CDicomFile> m_seriesHeader;
    std::unique_ptr<CDicomFile> m_seriesHeader2;
    std::unique_ptr<CDicomDir> m_dicomDir;
    std::vector<std::unique_ptr<MCFrameState>> m_frameStates;
    std::vector<MCFrameEntry> m_frameTable;
    std::uint32_t m_currentFile = 0;
    std::uint32_t m_currentFrame = 0;
    std::uint32_t m_patient = 0;
    std::uint32_t m_study = 0;
    std::uint32_t m_series = 0;
    bool m_isDicom = false;
    bool m_fromDicomdir = false;
    bool m_lowMemory = false;
    bool m_useVoiLut = false;
    int m_loaderThreads = 0;
    QString m_openRefusal;
    bool m_cancelled = false;
    LoadObserver m_observer;
};
