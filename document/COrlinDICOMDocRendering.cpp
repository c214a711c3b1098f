// A frame as the user sees it: the display picture with corner texts, annotations and
// measurements drawn in, as a new picture owned by the caller.

#include "document/COrlinDICOMDoc.h"

#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "document/OverlayDrawing.h"
#include "document/OverlayText.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "services/IDocumentView.h"
#include "services/MCAppState.h"

#include <QPainter>

#include <algorithm>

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
    if (!layer->HasDisplayBitmap()) {
        if (!layer->GetDisplayBitmap())
            return {};
        state->BurnOverlayPlanes(state->GetFrameNumber());
    }
    if (!layer->HasDisplayBitmap())
        return {};
    QImage clone = layer->DisplayBitmap().convertToFormat(QImage::Format_RGB888);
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
