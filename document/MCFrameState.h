#pragma once

#include "document/DisplayRendering.h"
#include "document/MCLayer.h"
#include "document/MCOverlayList.h"
#include "document/MCWindowLevelState.h"
#include "imaging/HeaderRotation.h"
#include "imaging/MCRegion.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CDicomFile;
class CDicomHeader;
class MCImage;
class MCLoadedHeader;

// One image step of a frame's undo stack: the image and the header elements as they are at
// that step. Elements listed in `absent` did not exist at that step. A step that turned the
// image names the turn, which its undo and redo apply to the annotations.
struct MCImageUndoEntry
{
    std::unique_ptr<MCImage> image;
    std::unique_ptr<CDicomHeader> header;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> absent;
    std::optional<HeaderTransform> turn;
};

// Settings a frame state reads when it is built and drawn.
struct MCFrameSettings
{
    bool fontSizeType = false;
    std::int32_t fontSizeFactor = 40;
};

// Everything that belongs to one frame of an open series: its file and frame number, the
// display layer, the region, the undo stack of image edits and the level/window state with
// its history.
class MCFrameState
{
public:
    static constexpr std::int32_t MaxUndoSteps = 32;
    static constexpr std::int32_t MaxWindowLevelSteps = 1000;

    // Frame n of a DICOM file in normal mode: the state owns the image (null: no layer).
    // loaded is the file's header as loaded, without the pixel data, which the frames of one
    // file share; null makes a copy of the file's header for this frame alone.
    MCFrameState(CDicomFile* file, std::unique_ptr<MCImage> image, std::int32_t frameNumber,
                 const MCFrameSettings& settings = {}, std::shared_ptr<const MCLoadedHeader> loaded = {});
    // Frame n of a DICOM file in low-memory mode: sample is the file's decoded frame 0, used
    // only for the size and the level/window; the layer decodes on demand.
    MCFrameState(CDicomFile* file, const MCImage* sample, std::int32_t frameNumber,
                 const MCFrameSettings& settings = {});
    // A plain image.
    explicit MCFrameState(std::unique_ptr<MCImage> image, const MCFrameSettings& settings = {});
    MCFrameState(const MCFrameState&) = delete;
    MCFrameState& operator=(const MCFrameState&) = delete;
    ~MCFrameState();

    // The layer shows image (owned by the caller or the undo stack) from now on.
    bool ReplaceImage(MCImage* image);
    // Appends a step holding image; changed holds the header elements the step set. Earlier
    // steps that did not hold those elements get their values from before (the loaded header
    // when null).
    void PushUndoImage(std::unique_ptr<CDicomHeader> changed, std::unique_ptr<MCImage> image,
                       const CDicomHeader* before = nullptr);
    // ReplaceImage then PushUndoImage; nothing for a null image.
    bool ApplyImageStep(std::unique_ptr<MCImage> image, std::unique_ptr<CDicomHeader> changed = {},
                        const CDicomHeader* before = nullptr);
    // ApplyImageStep for an image turned as `turn` says: the annotations and measurements of
    // every step of the overlay history turn with it, and the step's undo and redo turn them
    // back and again.
    bool ApplyTurnStep(HeaderTransform turn, std::unique_ptr<MCImage> image,
                       std::unique_ptr<CDicomHeader> changed = {}, const CDicomHeader* before = nullptr);
    // The image the state was made with, taken out while it is the only step and still shown
    // (no edit made on it); the state is left without a layer, as a frame that failed. Null
    // otherwise, the state untouched.
    std::unique_ptr<MCImage> TakeLoadedImage();
    void UndoImage();
    void RedoImage();
    void TruncateRedo();
    void ResetUndo();
    bool CanUndoImage() const { return !m_noUndo && m_undoPosition >= 1; }
    bool CanRedoImage() const
    {
        return !m_noUndo && !m_undo.empty() && m_undoPosition < static_cast<std::int32_t>(m_undo.size()) - 1;
    }

    void ApplyWindowLevel(std::int32_t centre, std::int32_t width);
    void PushWindowLevelHistory();
    bool RedoWindowLevel();
    // One step back through the history; false when there is none.
    bool UndoWindowLevel();
    void ClearWindowLevelHistory();

    static std::int32_t GetDefaultAnnotationHeight(std::int32_t imageWidth, bool fontSizeType,
                                                   std::int32_t fontSizeFactor);
    std::int32_t GetDefaultAnnotationHeight() const;

    // Draws the graphic overlay planes of the file into the display picture while the
    // application shows them.
    void BurnOverlayPlanes(std::int32_t frameNumber);
    // Whether BurnOverlayPlanes draws anything on the image the layer holds.
    bool HasOverlayPlanes(std::int32_t frameNumber) const;
    // The planes BurnOverlayPlanes draws on the image the layer holds (none without an image),
    // each with its colour, for pictures drawn from part of the image. They point into the
    // file's elements: valid while the header is not changed.
    std::vector<OverlayPlaneBits> OverlayPlanesShown(std::int32_t frameNumber) const;
    void DropDisplayBitmap();
    void ReleaseOnDemandImage();

    std::int32_t GetFrameNumber() const { return m_frameNumber; }
    CDicomFile* GetFileHeader() const { return m_file; }
    // The header the frame was loaded with (low-memory mode: the file itself).
    const CDicomHeader* GetFrameHeader() const;
    // HasVoiLut and the items of the VOI LUT Sequence of that header.
    bool FrameHeaderHasVoiLut() const;
    std::size_t GetFrameHeaderVoiLutItemCount() const;
    MCLayer* GetLayer() const { return m_layer.get(); }
    MCRegion& GetRegion() { return m_region; }
    MCOverlayList& GetOverlayList() { return m_overlays; }
    const MCOverlayList& GetOverlayList() const { return m_overlays; }
    std::int32_t GetImageWidth() const { return m_imageWidth; }
    std::int32_t GetImageHeight() const { return m_imageHeight; }

    const MCWindowLevelState& GetWindowLevel() const { return m_wl; }
    // Writes the four limits of the state (the series' union).
    void SetWindowLevelLimits(std::int32_t minCentre, std::int32_t maxCentre, std::int32_t minWidth,
                              std::int32_t maxWidth);
    const std::vector<MCWindowLevelState>& GetWindowLevelHistory() const { return m_wlHistory; }
    std::int32_t GetWindowLevelPosition() const { return m_wlPosition; }
    // Moves the history position and applies that entry; false outside the history.
    bool StepWindowLevelTo(std::int32_t position);

    std::int32_t GetUndoCount() const { return static_cast<std::int32_t>(m_undo.size()); }
    std::int32_t GetUndoPosition() const { return m_undoPosition; }
    bool IsNoUndo() const { return m_noUndo; }
    const MCImageUndoEntry* GetUndoEntry(std::int32_t index) const;

    void SetSettings(const MCFrameSettings& settings) { m_settings = settings; }

private:
    void InitFromImage(const MCImage& image);
    void InitEmptyGeometry(const CDicomFile* file);
    void CopyStateToLayer();
    void WriteStepHeader(const MCImageUndoEntry& entry);
    void StepTo(std::int32_t position, std::optional<HeaderTransform> turn);
    void TurnOverlays(HeaderTransform turn);

    std::int32_t m_frameNumber = 0;
    CDicomFile* m_file = nullptr;
    const CDicomHeader* m_frameHeader = nullptr;
    std::shared_ptr<const MCLoadedHeader> m_loadedHeader;
    std::unique_ptr<MCLayer> m_layer;
    MCRegion m_region;
    std::int32_t m_imageWidth = 0;
    std::int32_t m_imageHeight = 0;
    MCOverlayList m_overlays;
    std::vector<MCImageUndoEntry> m_undo;
    std::int32_t m_undoPosition = -1;
    MCWindowLevelState m_wl;
    std::vector<MCWindowLevelState> m_wlHistory;
    std::int32_t m_wlPosition = -1;
    bool m_noUndo = false;
    MCFrameSettings m_settings;
};
