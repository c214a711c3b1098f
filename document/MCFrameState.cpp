/*
 * Holds what one frame shows and how it can be changed back. That covers its image layer, the
 * window centre and width with their limits and history, the overlay list, and an undo chain of
 * images together with the header elements each step changed. The three constructors differ in
 * ownership. One takes a decoded image as undo step 0. One builds a layer that reads its frame
 * from the file on demand, with undo switched off. One wraps an image that has no file. Image
 * steps pass through ReplaceImage, which carries the palette and window over, and then
 * PushUndoImage, which records header changes so that StepTo can write them back into the file on
 * undo or redo. The overlay planes are read from the file's header and burnt into the display
 * bitmap.
 */
#include "document/MCFrameState.h"

#include "document/DisplayRendering.h"
#include "document/MCLoadedHeader.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "services/MCAppState.h"

#include <algorithm>
#include <array>

namespace {

// Colours for the drawn overlay planes, used in order from index 3 on; every plane past the end of
// the table gets the last colour.
constexpr std::array<std::uint32_t, 27> kPlaneColours = {
    0xFF00FF, 0xFFFF00, 0x00FFFF, 0xFF80FF, 0xFFFF80, 0x80FFFF, 0xFFFFC0, 0xC0FFFF, 0xFFC0FF,
    0xFFC0C0, 0xC0FFC0, 0xC0C0FF, 0xFF8080, 0x80FF80, 0x8080FF, 0xFF0080, 0x80FF00, 0x0080FF,
    0xFF0000, 0x00FF00, 0x0000FF, 0xC0C000, 0x00C0C0, 0xC000C0, 0xC0C080, 0x80C0C0, 0xC080C0,
};

// The annotation heights that a computed size is rounded up to.
constexpr std::array<std::int32_t, 23> kFontSizes = {1,  2,  3,  4,  6,  8,  9,  10, 11, 12, 14, 16,
                                                     18, 20, 22, 24, 26, 28, 36, 48, 64, 72, 96};

using TagKey = std::pair<std::uint16_t, std::uint16_t>;

// True when the entry holds the element in its header or lists it as absent. In either case,
// stepping to that entry already settles the element's value in the file.
bool Tracks(const MCImageUndoEntry& entry, TagKey key)
{
    if (entry.header && entry.header->FindTag(key.first, key.second))
        return true;
    return std::find(entry.absent.begin(), entry.absent.end(), key) != entry.absent.end();
}

} // namespace

MCFrameState::MCFrameState(CDicomFile* file, std::unique_ptr<MCImage> image, std::int32_t frameNumber,
                           const MCFrameSettings& settings, std::shared_ptr<const MCLoadedHeader> loaded)
    : m_file(file), m_loadedHeader(std::move(loaded)), m_settings(settings)
{
    // This height of 14 holds until InitFromImage sets one from the image width.
    m_overlays.SetDefaultFontHeight(14);
    // The header as loaded, without the pixel data.
    if (file != nullptr && !m_loadedHeader)
        m_loadedHeader = std::make_shared<MCLoadedHeader>(CDicomFile::FromHeader(file));
    // Without a file no loaded header is kept, even when one was passed in.
    if (file == nullptr)
        m_loadedHeader.reset();
    // An empty image leaves the frame without a layer and sets only the size given by the header.
    if (!image || image->IsEmpty()) {
        InitEmptyGeometry(file);
        return;
    }
    MCImage* raw = image.get();
    // The chain owns the image as step 0, and the layer gets only the raw pointer.
    PushUndoImage(nullptr, std::move(image));
    // The file's answer, read once for all its frames where they share the loaded header.
    const bool monochrome1 = m_loadedHeader ? m_loadedHeader->IsMonochrome1() : file != nullptr && file->IsMonochrome1();
    m_layer = std::make_unique<MCLayer>(file, raw, monochrome1);
    m_layer->SetName(QStringLiteral("Background"));
    m_frameNumber = frameNumber;
    InitFromImage(*raw);
}

// Builds a frame whose layer reads its image from the file by frame number. m_noUndo keeps every
// undo step out, and the sample gives only the size and the window.
MCFrameState::MCFrameState(CDicomFile* file, const MCImage* sample, std::int32_t frameNumber,
                           const MCFrameSettings& settings)
    : m_file(file), m_frameHeader(file), m_noUndo(true), m_settings(settings)
{
    m_overlays.SetDefaultFontHeight(14);
    m_layer = std::make_unique<MCLayer>(file, frameNumber);
    m_layer->SetName(QStringLiteral("Background"));
    m_frameNumber = frameNumber;
    if (sample == nullptr || sample->IsEmpty()) {
        InitEmptyGeometry(file);
        return;
    }
    InitFromImage(*sample);
}

// A frame without a file takes its image as the only source and never treats it as MONOCHROME1.
MCFrameState::MCFrameState(std::unique_ptr<MCImage> image, const MCFrameSettings& settings)
    : m_settings(settings)
{
    m_overlays.SetDefaultFontHeight(14);
    if (!image || image->IsEmpty())
        return;
    MCImage* raw = image.get();
    PushUndoImage(nullptr, std::move(image));
    m_layer = std::make_unique<MCLayer>(nullptr, raw, false);
    m_layer->SetName(QStringLiteral("Background"));
    InitFromImage(*raw);
}

std::unique_ptr<MCImage> MCFrameState::TakeLoadedImage()
{
    // The image is given back only while the frame is untouched: exactly one undo step, positioned
    // on it, with the layer still showing that image. Otherwise the call returns nullptr and the
    // frame keeps its image.
    if (m_noUndo || m_undo.size() != 1 || m_undoPosition != 0 || !m_layer || !m_undo[0].image
        || m_layer->PeekImage() != m_undo[0].image.get())
        return nullptr;
    // The layer goes before the image is moved out, so that no layer is left pointing at an image
    // the caller now owns.
    m_layer.reset();
    std::unique_ptr<MCImage> image = std::move(m_undo[0].image);
    m_undo.clear();
    m_undoPosition = -1;
    return image;
}

const CDicomHeader* MCFrameState::GetFrameHeader() const
{
    // A loaded header shared among frames takes precedence over the file header given to the
    // on-demand constructor.
    return m_loadedHeader ? m_loadedHeader->Get() : m_frameHeader;
}

bool MCFrameState::FrameHeaderHasVoiLut() const
{
    if (m_loadedHeader)
        return m_loadedHeader->HasVoiLut();
    return m_frameHeader != nullptr && m_frameHeader->HasVoiLut();
}

std::size_t MCFrameState::GetFrameHeaderVoiLutItemCount() const
{
    if (m_loadedHeader)
        return m_loadedHeader->GetVoiLutItemCount();
    // Tag 0x0028,0x3010 is the VOI LUT Sequence, and the number of its children is the item count.
    const CDicomTag* sequence = m_frameHeader ? m_frameHeader->FindTag(0x0028, 0x3010) : nullptr;
    return sequence ? sequence->GetChildCount() : 0;
}

MCFrameState::~MCFrameState()
{
    if (m_layer)
        m_layer->Release();
}

void MCFrameState::InitFromImage(const MCImage& image)
{
    m_imageWidth = image.GetWidth();
    m_imageHeight = image.GetHeight();
    m_overlays.SetImageSize(m_imageWidth, m_imageHeight);
    m_region.Reset(m_imageWidth, m_imageHeight);
    if (const MCImageHeader* h = image.GetHeader()) {
        m_wl.centre = m_wl.initialCentre = h->windowCentre;
        m_wl.width = m_wl.initialWidth = h->windowWidth;
        m_wl.minCentre = h->minValue;
        m_wl.maxCentre = h->maxValue;
        m_wl.minWidth = 1;
        // The width can span twice the value range. Example: min -1024 and max 3071 give 2 * 4095
        // + 1 = 8191. The sum is computed in 64 bits and clamped to int32.
        const std::int64_t maxWidth = 2 * (std::int64_t(h->maxValue) - h->minValue) + 1;
        m_wl.maxWidth = static_cast<std::int32_t>(std::clamp<std::int64_t>(maxWidth, 1, INT32_MAX));
    }
    // The default font height depends on the width set just above.
    m_overlays.SetDefaultFontHeight(GetDefaultAnnotationHeight());
    CopyStateToLayer();
}

void MCFrameState::InitEmptyGeometry(const CDicomFile* file)
{
    // A frame that cannot be decoded keeps the size its header gives, so that rulers, zoom and
    // measurements describe the image the file holds (and not the window's size).
    if (file == nullptr || file->m_columns == 0 || file->m_rows == 0 || file->m_columns > 65535 || file->m_rows > 65535)
        return;
    m_imageWidth = std::int32_t(file->m_columns);
    m_imageHeight = std::int32_t(file->m_rows);
    m_overlays.SetImageSize(m_imageWidth, m_imageHeight);
    m_region.Reset(m_imageWidth, m_imageHeight);
}

void MCFrameState::CopyStateToLayer()
{
    if (m_layer)
        m_layer->SetWindowLevelState(m_wl);
}

std::int32_t MCFrameState::GetDefaultAnnotationHeight(std::int32_t imageWidth, bool fontSizeType,
                                                      std::int32_t fontSizeFactor)
{
    // Example: width 512 and factor 40 give 12.8, which lies between 12 and 14 and so gives 14. An
    // exact 12 gives 12, any x of at most 1 gives 1, and any x of at least 96 gives 96.
    if (!fontSizeType || fontSizeFactor == 0)
        return 12;
    const double x = double(imageWidth) / double(fontSizeFactor);
    if (x <= 1.0)
        return 1;
    if (x >= 96.0)
        return 96;
    for (std::size_t i = 0; i + 1 < kFontSizes.size(); ++i)
        if (kFontSizes[i] <= x && x <= kFontSizes[i + 1])
            return kFontSizes[i + 1];
    return 12;
}

std::int32_t MCFrameState::GetDefaultAnnotationHeight() const
{
    return GetDefaultAnnotationHeight(m_imageWidth, m_settings.fontSizeType, m_settings.fontSizeFactor);
}

bool MCFrameState::ReplaceImage(MCImage* image)
{
    if (image == nullptr || image->IsEmpty() || !m_layer)
        return false;
    // Replacing with a different image carries the palette over, and also the window when the bit
    // depth matches, so that a processed image is shown the way the old one was.
    if (MCImage* old = m_layer->PeekImage(); old != nullptr && old != image) {
        image->SetPaletteIndex(old->GetPaletteIndex());
        const MCImageHeader* oh = old->GetHeader();
        MCImageHeader* nh = image->GetHeader();
        if (oh && nh && oh->bitsPerPixel == nh->bitsPerPixel) {
            nh->windowCentre = oh->windowCentre;
            nh->windowWidth = oh->windowWidth;
        }
    }
    m_layer->SetImage(image);
    // A new size resets the overlay bounds and the region, while the same size keeps them.
    if (image->GetWidth() != m_imageWidth || image->GetHeight() != m_imageHeight) {
        m_imageWidth = image->GetWidth();
        m_imageHeight = image->GetHeight();
        m_overlays.SetImageSize(m_imageWidth, m_imageHeight);
        m_region.Reset(m_imageWidth, m_imageHeight);
    }
    // The cached display bitmap is dropped so that the next draw renders the new image.
    m_layer->DropDisplayBitmap();
    return true;
}

void MCFrameState::PushUndoImage(std::unique_ptr<CDicomHeader> changed, std::unique_ptr<MCImage> image,
                                 const CDicomHeader* before)
{
    if (m_noUndo || !image)
        return;
    // Redo steps past the current position are dropped before the new step is added.
    TruncateRedo();
    MCImageUndoEntry entry;
    entry.image = std::move(image);
    // A new step starts from copies of the previous step's header elements and absent list, so
    // each entry holds every element tracked so far.
    if (!m_undo.empty()) {
        const MCImageUndoEntry& previous = m_undo.back();
        if (previous.header) {
            entry.header = std::make_unique<CDicomHeader>();
            for (const auto& tag : previous.header->GetTags())
                entry.header->SetTag(tag.get());
        }
        entry.absent = previous.absent;
    }
    if (changed) {
        // Elements no earlier step held get their loaded value (or absence) in every earlier
        // step, so that undoing any number of steps restores them.
        for (const auto& tag : changed->GetTags()) {
            const TagKey key{tag->GetGroup(), tag->GetElement()};
            if (!m_undo.empty() && !Tracks(m_undo.back(), key)) {
                // before, when given, is the header as it was ahead of this change; otherwise the
                // frame header serves. If the element is missing there, every earlier step lists
                // it as absent.
                const CDicomHeader* origin = before ? before : GetFrameHeader();
                const CDicomTag* loaded = origin ? origin->FindTag(key.first, key.second) : nullptr;
                for (MCImageUndoEntry& earlier : m_undo) {
                    if (loaded) {
                        if (!earlier.header)
                            earlier.header = std::make_unique<CDicomHeader>();
                        earlier.header->SetTag(loaded);
                    } else {
                        earlier.absent.push_back(key);
                    }
                }
            }
            if (!entry.header)
                entry.header = std::make_unique<CDicomHeader>();
            entry.header->SetTag(tag.get());
            // The element has a value in this step, so it is no longer listed as absent.
            std::erase(entry.absent, key);
        }
    }
    m_undo.push_back(std::move(entry));
    // MaxUndoSteps caps the chain. After the oldest step is erased, the position is still set to
    // the last entry.
    if (static_cast<std::int32_t>(m_undo.size()) > MaxUndoSteps) {
        // The oldest step goes; the layer never shows it (it shows the newest).
        m_undo.erase(m_undo.begin());
    }
    m_undoPosition = static_cast<std::int32_t>(m_undo.size()) - 1;
}

bool MCFrameState::ApplyImageStep(std::unique_ptr<MCImage> image, std::unique_ptr<CDicomHeader> changed,
                                  const CDicomHeader* before)
{
    // The image must replace the shown one before it joins the chain. If replacing fails, the
    // image is freed and the chain stays as it was.
    if (!image || image->IsEmpty() || m_noUndo)
        return false;
    if (!ReplaceImage(image.get()))
        return false;
    PushUndoImage(std::move(changed), std::move(image), before);
    return true;
}

void MCFrameState::WriteStepHeader(const MCImageUndoEntry& entry)
{
    // A frame without a file keeps its header changes only in the chain.
    if (m_file == nullptr)
        return;
    // The step's values are written into the file and the elements it lists as absent are removed,
    // so the file's header matches that step.
    if (entry.header)
        for (const auto& tag : entry.header->GetTags())
            m_file->SetTag(tag.get());
    for (const TagKey& key : entry.absent)
        m_file->RemoveTag(key.first, key.second);
}

bool MCFrameState::ApplyTurnStep(HeaderTransform turn, std::unique_ptr<MCImage> image,
                                 std::unique_ptr<CDicomHeader> changed, const CDicomHeader* before)
{
    if (!image || image->IsEmpty() || m_noUndo || !m_layer)
        return false;
    // Turned first: at the turned size the overlay list keeps its objects and history.
    TurnOverlays(turn);
    if (!ApplyImageStep(std::move(image), std::move(changed), before))
        return false;
    // The turn is stored on the new step so that undo can turn the overlays back and redo can turn
    // them again.
    m_undo.back().turn = turn;
    return true;
}

void MCFrameState::TurnOverlays(HeaderTransform turn)
{
    // This is the size before the turn, since each turn maps coordinates from the current width
    // and height.
    const std::int32_t w = m_imageWidth;
    const std::int32_t h = m_imageHeight;
    switch (turn) {
    case HeaderTransform::RotateLeft: m_overlays.ApplyTurn(MCOverlayTurn::RotateLeft(w, h)); break;
    case HeaderTransform::RotateRight: m_overlays.ApplyTurn(MCOverlayTurn::RotateRight(w, h)); break;
    case HeaderTransform::Rotate180: m_overlays.ApplyTurn(MCOverlayTurn::Rotate180(w, h)); break;
    case HeaderTransform::FlipHorizontal: m_overlays.ApplyTurn(MCOverlayTurn::FlipHorizontal(w, h)); break;
    case HeaderTransform::FlipVertical: m_overlays.ApplyTurn(MCOverlayTurn::FlipVertical(w, h)); break;
    }
}

void MCFrameState::StepTo(std::int32_t position, std::optional<HeaderTransform> turn)
{
    // The position moves even when the entry has no image, and in that case nothing else changes.
    m_undoPosition = position;
    const MCImageUndoEntry& entry = m_undo[static_cast<std::size_t>(position)];
    if (!entry.image)
        return;
    if (turn)
        TurnOverlays(*turn);
    // The step's header is written into the file before its image is put back.
    WriteStepHeader(entry);
    if (!ReplaceImage(entry.image.get()))
        return;
    // The window follows the image that comes back: an image of another depth (a colour
    // conversion undone or redone) keeps the centre and width it was last shown with, and
    // those are the frame's again.
    const MCImageHeader* h = entry.image->GetHeader();
    if (h && (h->windowCentre != m_wl.centre || h->windowWidth != m_wl.width)) {
        m_wl.centre = h->windowCentre;
        m_wl.width = h->windowWidth;
        CopyStateToLayer();
    }
}

void MCFrameState::UndoImage()
{
    // Step 0 is the loaded image, and undo never goes below it.
    if (m_noUndo || m_undoPosition < 1)
        return;
    // Leaving a turn turns the annotations back.
    std::optional<HeaderTransform> back = m_undo[static_cast<std::size_t>(m_undoPosition)].turn;
    // Left and right turns swap; a 180-degree turn and the flips undo themselves.
    if (back == HeaderTransform::RotateLeft)
        back = HeaderTransform::RotateRight;
    else if (back == HeaderTransform::RotateRight)
        back = HeaderTransform::RotateLeft;
    StepTo(m_undoPosition - 1, back);
}

void MCFrameState::RedoImage()
{
    if (!CanRedoImage())
        return;
    // Redo applies again the turn stored on the step it moves to.
    StepTo(m_undoPosition + 1, m_undo[static_cast<std::size_t>(m_undoPosition) + 1].turn);
}

void MCFrameState::TruncateRedo()
{
    // A position of -1 means there is no current step, so every entry goes.
    if (m_undoPosition < 0) {
        m_undo.clear();
        return;
    }
    if (static_cast<std::size_t>(m_undoPosition) + 1 < m_undo.size())
        m_undo.resize(static_cast<std::size_t>(m_undoPosition) + 1);
}

void MCFrameState::ResetUndo()
{
    if (m_noUndo || !m_layer)
        return;
    // Only the entry holding the image now shown survives, becoming the single step 0. If no entry
    // holds it, the chain ends empty.
    MCImage* current = m_layer->PeekImage();
    std::unique_ptr<MCImage> keep;
    for (MCImageUndoEntry& entry : m_undo)
        if (entry.image.get() == current)
            keep = std::move(entry.image);
    m_undo.clear();
    m_undoPosition = -1;
    if (keep)
        PushUndoImage(nullptr, std::move(keep));
}

const MCImageUndoEntry* MCFrameState::GetUndoEntry(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_undo.size())
        return nullptr;
    return &m_undo[static_cast<std::size_t>(index)];
}

void MCFrameState::ApplyWindowLevel(std::int32_t centre, std::int32_t width)
{
    // The first change records the starting window as history entry 0.
    if (m_wlHistory.empty())
        PushWindowLevelHistory();
    if (!m_layer)
        return;
    // A value equal to what the layer shows does nothing. A centre or width outside its limits is
    // ignored on its own, and the other value still applies.
    const MCWindowLevelState& shown = m_layer->GetWindowLevelState();
    if (centre == shown.centre && width == shown.width)
        return;
    if (centre >= m_wl.minCentre && centre <= m_wl.maxCentre)
        m_wl.centre = centre;
    if (width >= m_wl.minWidth && width <= m_wl.maxWidth)
        m_wl.width = width;
    CopyStateToLayer();
    // Cached pictures are dropped so that the next draw uses the new window.
    m_layer->DropDisplayBitmap();
    m_layer->ReleaseOnDemandImage();
}

void MCFrameState::PushWindowLevelHistory()
{
    // A step that changed nothing adds no entry.
    if (m_wlPosition >= 0 && m_wlHistory[static_cast<std::size_t>(m_wlPosition)] == m_wl) {
        // The redo entries after the position are dropped even when nothing is added.
        m_wlHistory.resize(static_cast<std::size_t>(m_wlPosition) + 1);
        return;
    }
    // Entries after the position are cut before the new one is added, and past MaxWindowLevelSteps
    // the oldest entry goes.
    m_wlHistory.resize(static_cast<std::size_t>(m_wlPosition + 1));
    m_wlHistory.push_back(m_wl);
    if (static_cast<std::int32_t>(m_wlHistory.size()) > MaxWindowLevelSteps)
        m_wlHistory.erase(m_wlHistory.begin());
    m_wlPosition = static_cast<std::int32_t>(m_wlHistory.size()) - 1;
}

bool MCFrameState::StepWindowLevelTo(std::int32_t position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= m_wlHistory.size())
        return false;
    m_wlPosition = position;
    const MCWindowLevelState entry = m_wlHistory[static_cast<std::size_t>(position)];
    // ApplyWindowLevel checks against the current limits, so a stored value outside them leaves
    // that part of the window unchanged.
    ApplyWindowLevel(entry.centre, entry.width);
    return true;
}

bool MCFrameState::RedoWindowLevel()
{
    if (m_wlHistory.empty() || m_wlPosition >= static_cast<std::int32_t>(m_wlHistory.size()) - 1)
        return false;
    return StepWindowLevelTo(m_wlPosition + 1);
}

bool MCFrameState::UndoWindowLevel()
{
    if (m_wlPosition < 1)
        return false;
    return StepWindowLevelTo(m_wlPosition - 1);
}

void MCFrameState::ClearWindowLevelHistory()
{
    m_wlHistory.clear();
    m_wlPosition = -1;
}

void MCFrameState::SetWindowLevelLimits(std::int32_t minCentre, std::int32_t maxCentre, std::int32_t minWidth,
                                        std::int32_t maxWidth)
{
    // The limits apply only to later changes; the current centre and width are not clamped to
    // them.
    m_wl.minCentre = minCentre;
    m_wl.maxCentre = maxCentre;
    m_wl.minWidth = minWidth;
    m_wl.maxWidth = maxWidth;
    CopyStateToLayer();
}

void MCFrameState::DropDisplayBitmap()
{
    if (m_layer)
        m_layer->DropDisplayBitmap();
}

void MCFrameState::ReleaseOnDemandImage()
{
    if (m_layer)
        m_layer->ReleaseOnDemandImage();
}

namespace {

// A plane's bits and size as read from the header, before any colour is given.
struct OverlayPlane
{
    const std::uint8_t* bits = nullptr;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
};

// The graphic planes drawn on frame frameNumber of a width x height image, in group order.
std::vector<OverlayPlane> DrawnOverlayPlanes(const CDicomFile& file, std::int32_t frameNumber, std::int32_t width,
                                             std::int32_t height)
{
    std::vector<OverlayPlane> planes;
    const QString charset = file.GetSpecificCharacterSet();
    // Overlay groups run from 0x6000 to 0x601E in steps of 2. The first group without a type
    // element ends the search, so later groups are not read.
    for (std::uint32_t g = 0x6000; g <= 0x601E; g += 2) {
        const std::uint16_t group = static_cast<std::uint16_t>(g);
        const CDicomTag* type = file.FindTag(group, 0x0040);
        if (type == nullptr)
            break;
        const QString text = type->GetValueText(charset).toUpper();
        // Only graphic planes are drawn, that is "G", with one space allowed on either side.
        if (text != QLatin1String("G") && text != QLatin1String("G ") && text != QLatin1String(" G"))
            continue;
        const CDicomTag* colsTag = file.FindTag(group, 0x0011);
        const CDicomTag* rowsTag = file.FindTag(group, 0x0010);
        const std::int64_t columns = colsTag ? std::max(0, colsTag->GetInteger()) : 0;
        const std::int64_t rows = rowsTag ? std::max(0, rowsTag->GetInteger()) : 0;
        bool everyFrame = true;
        std::int64_t planeFrame = 0;
        // With 0x0051 present the plane belongs to a single frame. Its value counts from 1, so a
        // value of 3 matches frameNumber 2.
        if (const CDicomTag* origin = file.FindTag(group, 0x0051)) {
            everyFrame = false;
            planeFrame = std::int64_t(origin->GetInteger()) - 1;
        }
        const CDicomTag* data = file.FindTag(group, 0x3000);
        // Planes larger than the image, and planes without data, are skipped.
        if (width < columns || height < rows || data == nullptr || data->GetValue() == nullptr)
            continue;
        if (!everyFrame && planeFrame != frameNumber)
            continue;
        // The plane is drawn only when its data holds every bit of rows x columns.
        if (std::int64_t(data->GetLength()) * 8 < rows * columns)
            continue;
        // The bits point into the tag's value rather than a copy. For example, a 512 by 512 plane
        // needs at least 32768 bytes to get here.
        planes.push_back({data->GetValue(), rows, columns});
    }
    return planes;
}

} // namespace

std::vector<OverlayPlaneBits> MCFrameState::OverlayPlanesShown(std::int32_t frameNumber) const
{
    std::vector<OverlayPlaneBits> shown;
    // Nothing is shown when overlay planes are switched off, when there is no layer, or when there
    // is no file to read the header from.
    if (GetAppState().showOverlayPlanes == 0 || !m_layer || m_file == nullptr)
        return shown;
    const MCImage* image = m_layer->PeekImage();
    if (image == nullptr)
        return shown;
    // The colour index starts at 3, so the first plane gets the fourth colour, and every plane
    // from the 24th on gets the last colour.
    std::size_t counter = 3;
    for (const OverlayPlane& plane : DrawnOverlayPlanes(*m_file, frameNumber, image->GetWidth(), image->GetHeight())) {
        const std::uint32_t colour = 0xFF000000u | kPlaneColours[std::min(counter, kPlaneColours.size() - 1)];
        ++counter;
        shown.push_back({plane.bits, plane.rows, plane.columns, colour});
    }
    return shown;
}

bool MCFrameState::HasOverlayPlanes(std::int32_t frameNumber) const
{
    // Builds the full list of planes only to answer whether it is empty.
    return !OverlayPlanesShown(frameNumber).empty();
}

void MCFrameState::BurnOverlayPlanes(std::int32_t frameNumber)
{
    if (GetAppState().showOverlayPlanes == 0 || !m_layer || m_file == nullptr)
        return;
    MCImage* image = m_layer->GetImage();
    // Planes are burnt only into a display bitmap the layer can give, and only while it has an
    // image.
    if (image == nullptr || !m_layer->GetDisplayBitmap())
        return;
    BurnOverlayPlaneBits(m_layer->DisplayBitmap(), OverlayPlanesShown(frameNumber));
}
