// A frame as the user sees it: the display picture with corner texts, annotations and
// measurements drawn in, as a new picture owned by the caller.

#include "document/COrlinDICOMDoc.h"

#include "document/DisplayRendering.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "document/OverlayDrawing.h"
#include "document/OverlayText.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "services/IDocumentView.h"
#include "services/MCAppState.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// A frame of more pixels than this (a display picture of 4 MB) is not given a display picture of
// its whole for an export, a print or the clipboard: its picture is written band by band into the
// copy, which is all the caller keeps.
constexpr std::int64_t kWholePicturePixels = std::int64_t(1) << 20;
constexpr std::int32_t kBandRows = 256;

// The layer's display picture with the overlay planes, as the layer would build and burn it,
// written into `out` (RGB888, the image's size) a band of rows at a time.
bool RenderInBands(MCLayer& layer, const std::vector<OverlayPlaneBits>& planes, QImage& out)
{
    MCImage* image = layer.GetImage();
    const MCImageBlock* block = image ? image->GetBlock() : nullptr;
    if (block == nullptr || !IsValidImageBlock(block))
        return false;
    const MCImageHeader& h = block->header;
    out = QImage(h.width, h.height, QImage::Format_RGB888);
    if (out.isNull())
        return false;
    const std::int64_t rowBytes = GetBlockRowBytes(block);
    QImage picture;
    std::vector<int> rows;
    try {
        for (std::int32_t top = 0; top < h.height; top += kBandRows) {
            const std::int32_t count = std::min(kBandRows, h.height - top);
            // The band as an image of its own: the frame's header (window, range) and palette.
            auto band = std::make_unique<MCImageBlock>();
            band->header = h;
            band->header.height = count;
            band->palette = block->palette;
            band->pixels.resize(std::size_t(rowBytes) * std::size_t(count));
            std::memcpy(band->pixels.data(), block->pixels.data() + rowBytes * top, band->pixels.size());
            band->header.pixelBytes = std::int64_t(band->pixels.size());
            MCImage part = MCImage::FromBlock(std::move(band));
            if (part.IsEmpty())
                return false;
            part.SetPaletteIndex(image->GetPaletteIndex());
            if (!ToLayerBitmapInto(part, layer.GetFile(), layer.IsInverted(), layer.GetUseVoiLut(), layer.GetVoiLutIndex(),
                                   picture))
                return false;
            rows.resize(std::size_t(count));
            for (std::int32_t y = 0; y < count; ++y)
                rows[std::size_t(y)] = top + y;
            BurnOverlayPlaneBits(picture, planes, nullptr, &rows);
            for (std::int32_t y = 0; y < count; ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                uchar* o = out.scanLine(top + y);
                for (std::int32_t x = 0; x < h.width; ++x, o += 3) {
                    o[0] = uchar(qRed(in[x]));
                    o[1] = uchar(qGreen(in[x]));
                    o[2] = uchar(qBlue(in[x]));
                }
            }
        }
    } catch (const std::bad_alloc&) {
        out = QImage();
        return false;
    }
    return true;
}
} // namespace

OverlayDrawOptions COrlinDICOMDoc::MakeOverlayDrawOptions()
{
    OverlayDrawOptions options = OverlayDrawOptions::FromAppState();
    options.units = m_view ? m_view->GetMeasurementUnits() : OverlayDrawOptions::NoView;
    double horizontal = 0.0;
    double vertical = 0.0;
    // A frame without a spacing is measured in pixels: its pixel counts are no millimetres.
    if (!GetDisplayedPixelSpacing(horizontal, vertical)) {
        horizontal = vertical = 1.0;
        if (options.units == OverlayDrawOptions::NoView || options.units == OverlayDrawOptions::Millimetres ||
            options.units == OverlayDrawOptions::Centimetres)
            options.units = OverlayDrawOptions::Pixels;
    }
    options.spacingX = horizontal;
    options.spacingY = vertical;
    options.ultrasound = IsUltrasound();
    options.header = m_series.IsDicom() ? m_series.GetFileOfFrame(m_series.GetCurrentFrame()) : nullptr;
    return options;
}

void COrlinDICOMDoc::DrawAnnotations(QPainter& painter)
{
    MCFrameState* state = m_series.GetFrameState(m_series.GetCurrentFrame());
    if (state == nullptr)
        return;
    DrawOverlayObjects(painter, state->GetOverlayList(), MakeOverlayDrawOptions());
}

QImage COrlinDICOMDoc::RenderAnnotatedFrame(std::uint32_t position)
{
    const std::uint32_t frames = m_series.GetFrameCount();
    if (position >= frames)
        return {};
    MCFrameState* state = m_series.GetFrameState(position);
    if (state == nullptr || state->GetLayer() == nullptr)
        return {};
    MCLayer* layer = state->GetLayer();
    QImage clone;
    const std::int64_t pixels = std::int64_t(state->GetImageWidth()) * state->GetImageHeight();
    if (!layer->HasDisplayBitmap() && pixels > kWholePicturePixels) {
        if (layer->GetImage() == nullptr
            || !RenderInBands(*layer, state->OverlayPlanesShown(state->GetFrameNumber()), clone))
            return {};
    } else {
        if (!layer->HasDisplayBitmap()) {
            if (!layer->GetDisplayBitmap())
                return {};
            state->BurnOverlayPlanes(state->GetFrameNumber());
        }
        if (!layer->HasDisplayBitmap())
            return {};
        clone = layer->DisplayBitmap().convertToFormat(QImage::Format_RGB888);
    }
    if (clone.isNull())
        return {};
    const std::uint32_t remembered = m_series.GetCurrentFrame();
    // In low-memory mode the clone is all that is needed of another frame.
    if (m_series.IsLowMemory() && position != remembered) {
        state->DropDisplayBitmap();
        state->ReleaseOnDemandImage();
    }
    {
        QPainter painter(&clone);
        m_series.SetCurrentFrame(position);
        m_series.SyncCurrentFile();
        if (m_series.IsDicom() && GetAppState().showOverlayText) {
            if (const CDicomFile* file = m_series.GetFileOfFrame(position))
                DrawOverlayText(*file, painter, std::int32_t(position), GetFrameWindowCenter(position),
                                GetFrameWindowWidth(position), QRect(0, 0, clone.width(), clone.height()), 1.0,
                                m_series.GetFrameInFile(position));
        }
        DrawAnnotations(painter);
        m_series.SetCurrentFrame(std::min(remembered, frames - 1));
        m_series.SyncCurrentFile();
    }
    return clone;
}

QImage COrlinDICOMDoc::RenderCurrentAnnotatedFrame()
{
    return RenderAnnotatedFrame(GetCurrentFrameIndex());
}

std::unique_ptr<MCBitmap> COrlinDICOMDoc::RenderAnnotatedFrameDib(std::uint32_t position)
{
    const QImage picture = RenderAnnotatedFrame(position);
    if (picture.isNull())
        return nullptr;
    auto dib = std::make_unique<MCBitmap>(MCBitmap::FromGdiplusBitmap(picture));
    if (dib->IsEmpty())
        return nullptr;
    return dib;
}
