#pragma once

#include "document/MCImageSeries.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class CDicomDir;
class CDicomFile;
class IDocumentView;
class IProgress;
class MCFrameState;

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
        kCmdRevert = 32775,
        kCmdFileInfo = 32807,
        kCmdViewFileHeader = 32808,
        kCmdApplyDefaultWindowLevel = 33080,
        kCmdWindowLevelUndo = 33082,
        kCmdWindowLevelRedo = 33083,
        kCmdApplyProcessingToAll = 33365,
        kCmdApplyWindowToAll = 33514,
        kCmdApplyZoomToAll = 33576,
        kCmdUndo = 57643,
        kCmdRedo = 57644,
    };
    static constexpr int kThumbnailSide = 96;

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
    MCImageSeries& GetSeries() { return m_series; }
    const MCImageSeries& GetSeries() const { return m_series; }
    bool IsCloseRequested() const { return m_closeRequested; }
    // Threads that open the files of a series (0: one per core).
    void SetLoaderThreads(int threads) { m_loaderThreads = threads; }

    // ---- Opening ----
    // A DICOM file, a 16-bit TIFF, any picture Qt reads, or a JPEG 2000 file.
    bool OnOpenDocument(const QString& path);
    // Saving writes nothing and succeeds.
    bool OnSaveDocument(const QString& path);
    // Asks the host to close the document (closeRequested); the document stays valid until then.
    void OnCloseDocument();
    bool LoadSeriesFromDicomdir(IProgress* waitDialog, const CDicomDir& source, std::uint32_t patient,
                                std::uint32_t study, std::uint32_t series);
    bool LoadSeries(std::uint32_t patient, std::uint32_t study, std::uint32_t series);
    // The non-DICOM loaders (1 = loaded) into the document's series.
    int LoadTiff(const QString& path);
    int LoadGdiplusImage(const QString& path);
    int LoadJpeg2000(const QString& path);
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
    bool GetSliceThickness(double& thickness);
    void SetCalibration(double horizontal, double vertical, double thickness);
    bool GetApplyWindowToAll() const { return m_applyWindowToAll; }

    // ---- Thumbnails and display options ----
    void BuildThumbnailList();
    const std::vector<QImage>& GetThumbnails() const { return m_thumbnails; }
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

    // ---- Commands ----
    bool OnCommand(int id);
    bool OnUpdateCommand(int id, MCCommandState& state);

signals:
    // The document has to close; its host closes it once the running operation returned.
    void closeRequested(COrlinDICOMDoc* document);
    // The current frame changed under a load or revert (navigation refreshes its panes on it).
    void frameChanged();
    // File Info asks to show its report.
    void fileInfoRequested(const QString& report);
    // View File Header asks to show the element list of the current frame's file.
    void fileHeaderRequested();

private:
    bool LoadInto(MCImageSeries& series, const QString& path);
    void AfterSeriesLoaded(bool fromNavigation);
    void UnionWindowLevelLimits();
    void AfterLoadRefresh();
    void MakeTitleAndPath();
    void UpdateAllViews();
    void StepImageUndo(bool undo);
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
    std::vector<QImage> m_thumbnails;
    double m_horizontalSpacing = 1.0;
    double m_verticalSpacing = 1.0;
    double m_sliceThickness = 0.5;
    QString m_title;
    QString m_pathName;
    bool m_closeRequested = false;
    int m_loaderThreads = 0;
};
