#pragma once

#include "services/CommandTable.h"

#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDicomDir;
class CDicomDirSeries;
class CDicomFile;
class CDicomHeader;
class IDocumentView;
class IProgress;
class MCBitmap;
class MCCine;
class MCFrameState;
class MCImage;
class MCOverlayObject;
class QPainter;
struct OverlayDrawOptions;

// Enabled, checked and text of a command, as an update handler sets them.
struct MCCommandState
{
    bool enabled = false;
    bool checked = false;
    QString text;
};

// One open series (or one plain image) shown by one view. The document never deletes itself:
// when it has to close, it says so through closeRequested() and its host closes it later.
class COrlinDICOMDoc : public QObject
{
    Q_OBJECT

public:
    // Command ids handled here.
    enum Command : int
    {
        kCmdRevert = cmd::kRevert,
        kCmdFileInfo = cmd::kFileInfo,
        kCmdViewFileHeader = cmd::kViewFileHeader,
        kCmdApplyDefaultWindowLevel = cmd::kApplyDefaultWindowLevel,
        kCmdWindowLevelUndo = cmd::kWindowLevelUndo,
        kCmdWindowLevelRedo = cmd::kWindowLevelRedo,
        kCmdApplyProcessingToAll = cmd::kApplyProcessingToAll,
        kCmdApplyWindowToAll = cmd::kApplyWindowToAll,
        kCmdApplyZoomToAll = cmd::kApplyZoomToAll,
        kCmdUndo = cmd::kUndo,
        kCmdRedo = cmd::kRedo,
        // Frame and series navigation
        kCmdPreviousFrame = cmd::kPreviousFrame,
        kCmdNextFrame = cmd::kNextFrame,
        kCmdFirstFrame = cmd::kFirstFrame,
        kCmdLastFrame = cmd::kLastFrame,
        kCmdViewDicomDir = cmd::kViewDicomdir,
        kCmdFirstPatient = cmd::kFirstPatient,
        kCmdPreviousPatient = cmd::kPreviousPatient,
        kCmdNextPatient = cmd::kNextPatient,
        kCmdLastPatient = cmd::kLastPatient,
        kCmdFirstStudy = cmd::kFirstStudy,
        kCmdPreviousStudy = cmd::kPreviousStudy,
        kCmdNextStudy = cmd::kNextStudy,
        kCmdLastStudy = cmd::kLastStudy,
        kCmdFirstSeries = cmd::kFirstSeries,
        kCmdPreviousSeries = cmd::kPreviousSeries,
        kCmdNextSeries = cmd::kNextSeries,
        kCmdLastSeries = cmd::kLastSeries,
        // Cine
        kCmdCineOptions = cmd::kCineOptions,
        kCmdPlay = cmd::kCinePlay,
        kCmdReverse = cmd::kCineReverse,
        kCmdPlayLoop = cmd::kCineLoop,
        kCmdPlaySweep = cmd::kCineSweep,
        kCmdPlayFastForward = cmd::kCineFastForward,
        kCmdRewind = cmd::kCineRewind,
        // Annotations
        kCmdAnnotationColor = cmd::kAnnotationColor,
        kCmdAnnotationBold = cmd::kAnnotationBold,
        kCmdAnnotationItalic = cmd::kAnnotationItalic,
        kCmdAnnotationUnderline = cmd::kAnnotationUnderline,
        kCmdApplyAnnotationsToAll = cmd::kApplyAnnotationsToAll,
        kCmdAnnotationUndo = cmd::kAnnotationUndo,
        kCmdAnnotationRedo = cmd::kAnnotationRedo,
        // Ultrasound regions
        kCmdFirstRegion = cmd::kFirstRegion,
        kCmdLastRegion = cmd::kLastRegion,
        kCmdNextRegion = cmd::kNextRegion,
        kCmdPreviousRegion = cmd::kPreviousRegion,
        kCmdRegionDetails = cmd::kRegionDetails,
        // Calibration
        kCmdPixelSpacing = cmd::kPixelSpacing,
        // Clipboard and export
        kCmdExportJpeg = cmd::kExportJpeg,
        kCmdExportBmp = cmd::kExportBmp,
        kCmdCopyAnnotatedImage = cmd::kCopyAnnotatedImage,
        kCmdSaveAsImage = cmd::kSaveAsImage,
        kCmdCopyImage = cmd::kCopyImage,
    };
    // Sent to the main frame after an annotation change (it refreshes its frame combos).
    static constexpr int kMainFrameRefreshCombos = cmd::kSyncFrameCombos;
    // Side of the thumbnails of the Thumbnails pane.
    static constexpr int kThumbnailSide = 96;
    // Thumbnails kept at most (9 KiB each for grey frames, 36 KiB for colour): those of the items
    // the pane shows and of some shown before; one dropped is made again when it is shown again.
    static constexpr std::size_t kThumbnailsKept = 1024;

    explicit COrlinDICOMDoc(QObject* parent = nullptr);
    ~COrlinDICOMDoc() override;

    // ---- Identity ----
    QString GetTitle() const { return m_title; }
    void SetTitle(const QString& title);
    QString GetPathName() const { return m_pathName; }
    void SetPathName(const QString& path) { m_pathName = path; }
    QString GetPathNameCopy() const { return m_pathName; }
    void SetView(IDocumentView* view) { m_view = view; }
    IDocumentView* GetView() const { return m_view; }
    // Ends the drag or click tool in progress on the document's view (a level/window drag puts its
    // starting window back). Edits of the annotations from outside the view, and every undo and
    // redo, call it first: a drag must not go on with an object or a window that changed under it.
    void ResetViewTools();
    MCImageSeries& GetSeries() { return m_series; }
    const MCImageSeries& GetSeries() const { return m_series; }
    bool IsCloseRequested() const { return m_closeRequested; }
    // Closed (File > Close, Exit) while a load ran: the load was given up, not failed.
    bool WasClosedWhileLoading() const { return m_closedWhileLoading; }
    // A series load runs below the current call. The document then refuses commands, and a close
    // asked for meanwhile gives the load up and is told to the host once the load has returned.
    bool IsLoading() const { return m_loadDepth > 0; }
    // Threads that open the files of a series (0: one per core).
    void SetLoaderThreads(int threads) { m_loaderThreads = threads; }

    // ---- Opening ----
    // A DICOM file, a 16-bit TIFF, any picture Qt reads, or a JPEG 2000 file.
    bool OnOpenDocument(const QString& path);
    // The same for a file whose header was already read (null: read it here), so it is not read twice.
    // A file of several frames shows its first frame while the others decode, in a progress window
    // with Cancel; closing the document gives the load up too.
    bool OnOpenDocument(const QString& path, const CDicomHeader* header);
    // The last OnOpenDocument was given up by Cancel or a close, not refused.
    bool WasOpenCancelled() const { return m_openCancelled; }
    // Saving writes nothing and succeeds.
    bool OnSaveDocument(const QString& path);
    // Asks the host to close the document (closeRequested); the document stays valid until then.
    void OnCloseDocument();
    bool LoadSeriesFromDicomdir(IProgress* waitDialog, const CDicomDir& source, std::uint32_t patient,
                                std::uint32_t study, std::uint32_t series);
    bool LoadSeries(std::uint32_t patient, std::uint32_t study, std::uint32_t series);
    // The last LoadSeriesFromDicomdir failed because the series' files or records held nothing to
    // show (and said so).
    bool FoundNothingToShow() const { return m_nothingToShow; }
    // A series of the model that lists no image: says so, naming it, and returns true (a series that
    // is not in the model says nothing and returns false). Openers ask before making a document.
    static bool TellIfNothingListed(const CDicomDir& model, std::uint32_t patient, std::uint32_t study,
                                    std::uint32_t series);
    // "Patient - description" for a series of several images or none, its file name for one image:
    // the document's title.
    static QString SeriesName(const CDicomDirSeries& series);
    // The non-DICOM loaders (1 = loaded) into the document's series.
    int LoadTiff(const QString& path);
    int LoadGdiplusImage(const QString& path);
    int LoadJpeg2000(const QString& path);
    // Why the last open or load of a picture file refused it for what its picture would cost
    // ("its 5790 x 5790 picture would take ..."); empty when it was not refused for that.
    const QString& PictureRefusal() const { return m_pictureRefusal; }
    CDicomFile* GetCurrentFileHeader();
    MCFrameState* GetCurrentFrameState();

    // ---- Level/window, in modality units ----
    std::int32_t GetWindowCenter();
    std::int32_t GetFrameWindowCenter(std::uint32_t position) const;
    std::int32_t GetInitialWindowCenter();
    std::int32_t GetMinWindowCenter();
    std::int32_t GetMaxWindowCenter();
    std::int32_t GetWindowWidth();
    std::int32_t GetFrameWindowWidth(std::uint32_t position) const;
    std::int32_t GetInitialWindowWidth();
    std::int32_t GetMinWindowWidth();
    std::int32_t GetMaxWindowWidth();
    // ctrlDown: the step reaches the current frame only.
    void SetWindowLevel(std::int32_t centre, std::int32_t width, bool ctrlDown);
    void SetWindowLevel(std::int32_t centre, std::int32_t width);
    void PreviewWindowLevel(std::int32_t centre, std::int32_t width);
    void OnApplyDefaultWindowLevel();
    void OnUpdateApplyDefaultWindowLevel(MCCommandState& state);
    void OnWindowLevelUndo();
    void OnWindowLevelRedo();
    bool CanUndoWindowLevel();
    bool CanRedoWindowLevel();
    std::int32_t GetFrameMinValue(std::uint32_t position) const;
    std::int32_t GetFrameMaxValue(std::uint32_t position) const;
    // Horizontal (column) and vertical (row) pixel size in millimetres; true when a DICOM header
    // held usable values. A plain image answers its own calibration and false.
    bool GetCalibratedSpacing(double& horizontal, double& vertical) const;
    // The size of a displayed pixel of the current frame, horizontal and vertical, in millimetres:
    // for DICOM the frame's own file's spacing as it stands (a turn rewrites it), divided along the
    // axis its picture was stretched for the pixel aspect ratio; else the calibration. False, and
    // both 0, when the frame has no usable spacing.
    bool GetDisplayedPixelSpacing(double& horizontal, double& vertical) const;
    // The same for the frame at a display position.
    bool GetDisplayedPixelSpacing(std::uint32_t position, double& horizontal, double& vertical) const;
    bool GetSliceThickness(double& thickness);
    void SetCalibration(double horizontal, double vertical, double thickness);
    bool GetApplyWindowToAll() const { return m_applyWindowToAll; }

    // ---- Thumbnails and display options ----
    // The list anew: one place for each present frame, in frame order, with no picture made yet;
    // the main window's Thumbnails pane is filled again.
    void BuildThumbnailList();
    std::size_t GetThumbnailCount() const { return m_thumbnails.size(); }
    // Changes whenever the list is built or cleared (not when a thumbnail is dropped).
    std::uint64_t GetThumbnailList() const { return m_thumbnailList; }
    // The thumbnail of a list place, made from its frame as it is now the first time it is asked
    // for (the pane asks while it paints the item) and kept until the list is built again, its
    // frame changes or it is among the least recently asked of more than kThumbnailsKept. A blank
    // one for a frame without image, the placeholder in low-memory mode; null beyond the list.
    QImage GetThumbnail(std::size_t place);
    // Thumbnails made and kept now (the placeholder not counted).
    std::size_t GetKeptThumbnailCount() const { return m_thumbnailsKept; }
    // The thumbnails of the frames at these display positions are dropped: they are made again,
    // from the images as they are now, when asked for (after an image command, undo or redo).
    void RefreshThumbnails(const std::vector<std::uint32_t>& positions);
    // After an image command changed the frames at these positions: their thumbnails are dropped
    // and, while this is the active document, the main window's panes follow it.
    void AfterImagesChanged(const std::vector<std::uint32_t>& positions);
    void SetVoiLutMode(bool use, std::int32_t index);
    void SetVoiLutIndex(std::int32_t index);
    void DropDisplayBitmaps();
    bool GetApplyZoomToAll() const { return m_applyZoomToAll; }

    // ---- Image undo, revert and file info ----
    void OnUndo();
    void OnRedo();
    void OnRevert();
    bool GetApplyProcessingToAll() const { return m_applyProcessingToAll; }
    bool GetApplyAnnotationsToAll() const { return m_applyAnnotationsToAll; }
    // The File Info report; false (after the message) when the series is gone.
    bool BuildFileInfoReport(QString& report);
    // The current frame's display picture with its overlay planes, built when missing.
    const QImage* GetCurrentDisplayBitmap();
    std::int32_t GetImageQuality() const { return m_imageQuality; }

    // ---- Frame and series navigation (COrlinDICOMDocNavigation.cpp) ----
    void GoToFrame(std::uint32_t index);
    std::uint32_t GetCurrentFrameIndex();
    void OnFrameChanged();
    void SyncLevelWindowPane();
    void ReleaseHiddenFrames();
    void GetCurrentTileSize(QRect& rect);
    void GetCurrentZoomedImageSize(QRect& rect);
    void GetCurrentScrollAndZoom(QPoint& offset, double& zoom);
    MCFrameState* GetFrameState(std::uint32_t position);
    MCImage* GetCurrentImage();
    MCImage* GetFrameImage(std::uint32_t position);
    // Bumped whenever the series content is replaced (load, revert, open); cine and selections
    // compare it to notice that what they point at is gone.
    std::uint64_t GetContentGeneration() const { return m_contentGeneration; }
    void OnContentReplaced();

    // ---- Cine (COrlinDICOMDocCine.cpp) ----
    // Milliseconds since some fixed start; tests install a fake clock (null: the steady clock).
    using CineClock = std::function<std::int64_t()>;
    void SetCineClock(CineClock clock);
    void StartCine(std::int32_t mode);
    void StopCine();
    bool IsCineRunning() const;
    // The mode of the running cine, kCineNone when none runs.
    std::int32_t GetCineMode() const;
    // One tick of the running cine (the timer calls it; tests call it with a fake clock).
    void CineTick();
    // The interval of a frame time in milliseconds for a cine mode.
    static std::int32_t CineInterval(double frameTime, std::int32_t mode);
    // The series header's frame time when it is finite and in (0, 10000] ms, else 0.
    double GetSeriesFrameTime() const;
    // The frame time of the current frame's own file (66.7 when it has none).
    double GetFileFrameTime() const;
    // Sets the frame time everywhere; with updateHeader also (0018,1063) in every header.
    void ApplyCineFrameTime(double frameTime, bool updateHeader);

    // ---- Annotations (COrlinDICOMDocAnnotations.cpp) ----
    std::int32_t GetCurrentAnnotationCount();
    std::int32_t GetAnnotationCount(std::uint32_t position);
    MCOverlayObject* FindAnnotationById(std::int32_t id);
    std::int32_t GetAnnotationTypeAt(std::int32_t x, std::int32_t y);
    void AddTextAnnotation(const MCOverlayObject& source, bool allFrames);
    void AddArrowAnnotation(const MCOverlayObject& source);
    void AddDistanceMeasurement(const MCOverlayObject& source);
    void AddAngleMeasurement(const MCOverlayObject& source);
    void RestyleSelectedAnnotations(const MCOverlayObject& style);
    void SetSelectedAnnotationFace(const QString& face);
    void SetSelectedAnnotationSize(std::int32_t height);
    void MoveSelectedAnnotations(std::int32_t x, std::int32_t y);
    void SetSelectedAnnotationPoints2(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
    void SetSelectedAnnotationPoints3(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                      std::int32_t x2, std::int32_t y2);
    void DeleteAnnotationById(std::int32_t id);
    // Tells the listeners of an edit made straight on the frames' lists (the view's object menus).
    void NotifyAnnotationsEdited() { emit annotationsChanged(); }
    // Selects the object with that id on the frame at position (-1 or an id of 0: nothing).
    void SelectAnnotation(std::int32_t position, std::int32_t id);
    void SelectFirstAnnotationOfType(std::int32_t type);
    // The selected object, looked up again by frame and id (null when it no longer exists).
    MCOverlayObject* GetSelectedAnnotation();
    std::int32_t GetSelectedAnnotationFrame() const { return m_selectedFrame; }
    std::int32_t GetSelectedAnnotationId() const { return m_selectedId; }
    void OnApplyAnnotationsToAll();
    void OnAnnotationUndo();
    void OnAnnotationRedo();
    void OnAnnotationColor();
    // 0 bold, 1 italic, 2 underline.
    void OnAnnotationStyle(int which);

    // ---- Annotated rendering (COrlinDICOMDocRendering.cpp) ----
    // Frame i as the user sees it, with corner texts, annotations and measurements; null on failure.
    QImage RenderAnnotatedFrame(std::uint32_t position);
    QImage RenderCurrentAnnotatedFrame();
    std::unique_ptr<MCBitmap> RenderAnnotatedFrameDib(std::uint32_t position);
    // The options the four drawing routines use for the current frame.
    OverlayDrawOptions MakeOverlayDrawOptions();
    void DrawAnnotations(QPainter& painter);

    // ---- Ultrasound regions (COrlinDICOMDocRegions.cpp) ----
    bool IsUltrasound();
    void OnRegionCommand(int id);

    // ---- Pixel spacing (COrlinDICOMDocSpacing.cpp) ----
    void OnPixelSpacing();

    // ---- Clipboard and export (COrlinDICOMDocExport.cpp) ----
    void OnCopyImage();
    bool CopyAnnotatedFrame(std::uint32_t position);
    void OnExportFrames(bool jpeg);
    void OnSaveAsImage();

    // ---- Commands ----
    bool OnCommand(int id);
    bool OnUpdateCommand(int id, MCCommandState& state);
    // A command sent from a pane or menu of this document: along the main window's route while
    // this is the active document, else straight to the document.
    bool RouteCommand(int id);
    // The commands of the files above.
    bool OnExtraCommand(int id);
    bool OnUpdateExtraCommand(int id, MCCommandState& state);
    // Commands a higher layer (image processing) handles for every document; each returns false
    // for an id it does not know. The update runs first and a disabled command is not run.
    using ExtensionCommand = bool (*)(COrlinDICOMDoc& document, int id);
    using ExtensionUpdate = bool (*)(COrlinDICOMDoc& document, int id, MCCommandState& state);
    static void SetCommandExtension(ExtensionCommand command, ExtensionUpdate update);
    void SetApplyProcessingToAll(bool on) { m_applyProcessingToAll = on; }
    // Writes the current image's size as Columns and Rows into the series header and every file.
    void WriteImageSizeToHeaders();

signals:
    // The document has to close; its host closes it once the running operation returned.
    void closeRequested(COrlinDICOMDoc* document);
    // The current frame changed under a load or revert (navigation refreshes its panes on it).
    void frameChanged();
    // File Info asks to show its report.
    void fileInfoRequested(const QString& report);
    // View File Header asks to show the element list of the current frame's file.
    void fileHeaderRequested();
    // Changes of the document for those that only listen (command states, panes): the current
    // frame moved; the level/window of the current frame (or of all) was set or stepped; the
    // frames were replaced (load, revert, processing); the annotations were added or edited; a
    // series finished loading into the document.
    void currentFrameChanged();
    void windowLevelChanged();
    void contentReplaced();
    void annotationsChanged();
    void seriesLoaded();

private:
    bool LoadInto(MCImageSeries& series, const QString& path, const CDicomHeader* header = nullptr);
    void ConfigureLike(MCImageSeries& fresh) const;
    void AfterSeriesLoaded(bool fromNavigation);
    // Shows a copy of first while the rest of a series loads into a document that showed nothing;
    // what the document held goes to held.
    bool ShowLoadPreview(const MCFrameState& first, MCImageSeries& held);
    // A load into a document that shows nothing shows its first frame at once (previewShown, what
    // the document held kept in held) and the other frames of its file as they come.
    void WatchLoadIntoEmpty(MCImageSeries::LoadObserver& observer, MCImageSeries& held, bool& previewShown);
    // The loaded series takes the place of the frames shown while it came (previewShown): the frame
    // looked at stays, a running cine goes on.
    void TakeLoadedSeries(MCImageSeries& fresh, bool previewShown);
    // The frames of the previewed file that came meanwhile join the shown series (see
    // MCImageSeries::GrowPreview); the lists and the frame box follow.
    void ShowArrivingFrames(std::uint32_t from, std::vector<std::unique_ptr<MCImage>>& images);
    // The thumbnail places of frames the shown series gained, added behind the others.
    void GrowThumbnailList();
    // Frame commands the user may give while the frames come.
    static bool IsArrivingFramesCommand(int id);
    void EndLoad();
    void UnionWindowLevelLimits();
    void AfterLoadRefresh();
    void MakeTitleAndPath();
    void UpdateAllViews();
    void StepImageUndo(bool undo);
    void StepWindowLevel(bool undo);
    void WriteSizeToHeaders(std::int32_t width, std::int32_t height);
    template <typename Fn>
    void ForEachFrame(Fn fn);
    CDicomFile* FileOfPosition(std::uint32_t position) const;
    bool ConvertsUnits() const;

    IDocumentView* m_view = nullptr;
    bool m_applyProcessingToAll = false;
    bool m_applyAnnotationsToAll = false;
    bool m_applyWindowToAll = false;
    bool m_applyZoomToAll = false;
    MCImageSeries m_series;
    std::int32_t m_imageQuality = 96;
    bool m_saveFlag = false;
    struct KeptThumbnail
    {
        QImage picture;  // null until asked for
        std::uint64_t asked = 0;
    };
    // One entry for each list place, and the frame position of each (ascending).
    std::vector<KeptThumbnail> m_thumbnails;
    std::vector<std::uint32_t> m_thumbnailFrames;
    std::size_t m_thumbnailsKept = 0;
    std::uint64_t m_thumbnailsAsked = 0;
    std::uint64_t m_thumbnailList = 0;
    QImage m_placeholderThumbnail;
    void ClearThumbnails();
    void DropLeastAskedThumbnails();
    double m_horizontalSpacing = 1.0;
    double m_verticalSpacing = 1.0;
    double m_sliceThickness = 0.5;
    QString m_title;
    QString m_pathName;
    bool m_closeRequested = false;
    bool m_closeDeferred = false;
    bool m_closedWhileLoading = false;
    bool m_nothingToShow = false;
    bool m_openCancelled = false;
    QString m_pictureRefusal;
    int m_loadDepth = 0;
    bool m_arrivingShown = false;
    int m_loaderThreads = 0;

    void LoadSeriesByCommand(int id);
    void UpdateSeriesCommand(int id, MCCommandState& state);
    void UpdateCineCommand(int id, MCCommandState& state);
    void UpdateAnnotationCommand(int id, MCCommandState& state);
    void UpdateRegionCommand(int id, MCCommandState& state);
    void AddToFrames(const MCOverlayObject& source, bool allFrames);
    void AddToFrame(std::uint32_t position, const MCOverlayObject& source, bool redraw);
    void EditSelected(const std::function<void(MCFrameState&)>& edit);
    // Empty when the frame was written; otherwise why it was not, in words for the user.
    QString ExportOneFrame(std::uint32_t position, const QString& path, const char* format, int quality);

    std::uint64_t m_contentGeneration = 0;
    std::int32_t m_selectedFrame = -1;
    std::int32_t m_selectedId = 0;
    MCCine* m_cine = nullptr; // child object, made on the first cine command
    CineClock m_cineClock;
};
