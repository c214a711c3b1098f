#include "view/ui/COrlinDICOMView.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCOverlayObject.h"
#include "document/OverlayText.h"
#include "imaging/CDicomFile.h"
#include "imaging/LargeImage.h"
#include "platform/StartupTrace.h"
#include "services/ColorRef.h"
#include "services/MCAppState.h"
#include "services/MCUserOptions.h"
#include "view/ViewMath.h"
#include "view/ViewNavigation.h"
#include "view/ViewPainting.h"
#include "view/VisiblePartRender.h"
#include "view/ui/IViewMouseTool.h"
#include "view/ui/MCCtrlKeyWatch.h"
#include "view/ui/MCOverlayMenus.h"
#include "view/ui/MCViewMouseTools.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{
// The frame of the tile that shows the current frame (0x0000C0 as a COLORREF).
const QColor kCurrentTileFrame(0xC0, 0, 0);

// The window's own picture under the client area, when the view may write all of it in place: a
// raster picture of RGB32 at one device pixel per pixel, the whole area to be painted (so nothing
// lies over it) and the picture not shared. Null otherwise.
QImage WindowPictureUnder(QPainter& painter, const QRect& client)
{
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || engine->paintDevice() == nullptr
        || engine->paintDevice()->devType() != QInternal::Image)
        return {};
    QImage& window = *static_cast<QImage*>(engine->paintDevice());
    const QTransform& toDevice = painter.deviceTransform();
    if (window.format() != QImage::Format_RGB32 || window.devicePixelRatio() != 1.0 || !window.isDetached()
        || toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::floor(toDevice.dx())
        || toDevice.dy() != std::floor(toDevice.dy()))
        return {};
    const QRect area = client.translated(int(toDevice.dx()), int(toDevice.dy()));
    if (area.isEmpty() || !window.rect().contains(area) || !QRegion(area).subtracted(engine->systemClip()).isEmpty())
        return {};
    uchar* first = window.bits() + std::ptrdiff_t(area.top()) * window.bytesPerLine() + std::ptrdiff_t(area.left()) * 4;
    return QImage(first, area.width(), area.height(), window.bytesPerLine(), QImage::Format_RGB32);
}
} // namespace

COrlinDICOMView::COrlinDICOMView(COrlinDICOMDoc* document, QWidget* parent)
    : QWidget(parent), m_document(document), m_frames(document)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The level/window drag and the later tools; another tool may take the hook over.
    m_ownTools = std::make_unique<MCViewMouseTools>();
    m_mouseTool = m_ownTools.get();
    m_menus = std::make_unique<MCOverlayMenus>(*this);
    m_model.SetFrames(document ? &m_frames : nullptr);
    m_frameBar = new QScrollBar(Qt::Vertical, this);
    m_frameBar->setObjectName(QStringLiteral("frameScrollBar"));
    m_frameBar->setRange(0, 0);
    m_frameBar->hide();
    connect(m_frameBar, &QScrollBar::actionTriggered, this, &COrlinDICOMView::OnFrameBarAction);
    if (document) {
        document->SetView(this);
        connect(document, &COrlinDICOMDoc::frameChanged, this, &COrlinDICOMView::OnFrameChanged);
    }
}

COrlinDICOMView::~COrlinDICOMView()
{
    if (m_document && m_document->GetView() == this)
        m_document->SetView(nullptr);
}

COrlinDICOMDoc* COrlinDICOMView::GetDocument() const
{
    return m_document.data();
}

QSize COrlinDICOMView::ClientSize() const
{
    const double dpr = devicePixelRatioF();
    const int barWidth = m_frameBar->isVisibleTo(this) ? m_frameBar->width() : 0;
    return QSize(std::max(0, int(std::lround((width() - barWidth) * dpr))), std::max(0, int(std::lround(height() * dpr))));
}

QPoint COrlinDICOMView::WidgetToClient(QPointF position) const
{
    const double dpr = devicePixelRatioF();
    const int barWidth = m_frameBar->isVisibleTo(this) ? m_frameBar->width() : 0;
    return QPoint(int(std::floor((position.x() - barWidth) * dpr)), int(std::floor(position.y() * dpr)));
}

// ---- Layout ----

void COrlinDICOMView::InvalidateView(bool)
{
    // The document changed what frames show: small tiles are drawn again from their images.
    m_tileCache.clear();
    update();
    // The rulers' scale too (a new calibration): they are drawn again when it changed.
    SyncScrollBars();
    emit pictureChanged();
}

void COrlinDICOMView::UpdateView()
{
    // Qt skips a view that is hidden or whose window is minimised or not exposed.
    repaint();
}

bool COrlinDICOMView::Redraw(bool erase)
{
    InvalidateView(erase);
    return true;
}

void COrlinDICOMView::RelayoutTiles(bool redraw, bool fit)
{
    const QSize client = ClientSize();
    m_model.SetClientRect({0, 0, client.width(), client.height()});
    m_model.RelayoutTiles(fit);
    SyncScrollBars();
    if (redraw)
        update();
}

void COrlinDICOMView::RelayoutByZoomPolicy()
{
    if (!m_document) {
        RelayoutTiles(true, false);
        return;
    }
    // The layouts of the other display mode keep their zoom: they are laid out when shown.
    RelayoutTiles(false, false);
    m_model.FitActiveLayout();
    m_model.ApplyZoomPolicy(ZoomPolicy(), m_keptZoom ? m_keptZoom() : 1.0);
    AfterZoom(true);
}

void COrlinDICOMView::SetTileGrid(std::uint32_t rows, std::uint32_t columns, std::uint32_t span)
{
    m_model.SetTileGrid(rows, columns, span);
    RelayoutTiles(true, false);
    OnFrameChanged();
}

void COrlinDICOMView::SetLayoutMode(std::int32_t mode)
{
    m_model.SetLayoutMode(mode);
    UpdateFrameScrollBar();
    RelayoutTiles(true, false);
    emit zoomReported(GetCurrentZoom());
    OnFrameChanged();
}

void COrlinDICOMView::SelectTileLayout(int layoutIndex)
{
    m_model.SelectTileLayout(layoutIndex);
    update();
    emit zoomReported(GetCurrentZoom());
    OnFrameChanged();
}

void COrlinDICOMView::SetFirstImageIndex(int index)
{
    m_model.SetFirstImageIndex(index);
    SyncScrollBars();
    update();
}

void COrlinDICOMView::GetTileSize(int tile, QRect& rect) const
{
    if (m_model.Tile(tile))
        rect = m_model.GetTileSize(tile);
}

void COrlinDICOMView::GetZoomedImageSize(QRect& rect, int tile) const
{
    if (m_model.Tile(tile))
        rect = m_model.GetZoomedImageSize(tile);
}

void COrlinDICOMView::GetScrollOffset(int tile, int layoutIndex, QPoint& offset) const
{
    offset = m_model.GetScrollOffset(tile, layoutIndex);
}

// ---- Document change, tool reset, frame steps ----

std::int32_t COrlinDICOMView::ZoomPolicy() const
{
    return m_zoomPolicy ? m_zoomPolicy() : GetUserOptions().zoomPolicy;
}

void COrlinDICOMView::OnDocumentChanged(int flag)
{
    m_tileCache.clear();
    if (!m_document) {
        update();
        UpdateFrameScrollBar();
        return;
    }
    const std::int32_t mode = m_displayMode ? m_displayMode() : m_model.GetLayoutMode();
    m_model.SetLayoutMode(mode);
    if (mode != 1)
        m_model.ResetTileLayoutIndex();
    emit documentBound(m_document);
    m_model.BuildAllImagesGrid();
    // The current frame first: a reload may have fewer frames than the old first image index.
    m_model.KeepCurrentFrameVisible();
    RelayoutTiles(true, flag != 0);
    OnResetTool();
    UpdateFrameScrollBar();
    // Units that suit the image: region units on an ultrasound image with regions, pixels on one
    // without, millimetres instead of region units elsewhere.
    const CDicomFile* file = m_document->GetSeries().GetFile(m_document->GetSeries().GetCurrentFile());
    if (file && file->IsUltrasound()) {
        const bool regions = file->GetUltrasoundRegionCount() > 0;
        if (m_units == kUnitsMillimetres || m_units == kUnitsCentimetres)
            SetMeasurementUnits(regions ? kUnitsRegion : kUnitsPixels);
        else if (m_units == kUnitsRegion && !regions)
            SetMeasurementUnits(kUnitsPixels);
    } else if (m_units == kUnitsRegion) {
        SetMeasurementUnits(kUnitsMillimetres);
    }
    m_model.ApplyZoomPolicy(ZoomPolicy(), m_keptZoom ? m_keptZoom() : 1.0);
    AfterZoom(true);
}

void COrlinDICOMView::OnResetTool()
{
    EndToolDrag();
    if (!m_document)
        return;
    // The style panes then show the style of the tool's own kind of object.
    switch (GetAppState().toolMode) {
    case kToolDistance:
        m_document->SelectFirstAnnotationOfType(MCOverlayObject::TypeDistance);
        break;
    case kToolAngle:
        m_document->SelectFirstAnnotationOfType(MCOverlayObject::TypeAngle);
        break;
    case kToolText:
        m_document->SelectFirstAnnotationOfType(MCOverlayObject::TypeText);
        break;
    case kToolArrow:
        m_document->SelectFirstAnnotationOfType(MCOverlayObject::TypeArrow);
        break;
    default:
        break;
    }
}

void COrlinDICOMView::EndToolDrag()
{
    if (m_gesture != Gesture::None && mouseGrabber() == this)
        releaseMouse();
    m_gesture = Gesture::None;
    m_gestureTile = -1;
    m_band = QRect();
    if (m_mouseTool)
        m_mouseTool->Reset(*this);
    UpdateCursor();
    update();
}

void COrlinDICOMView::OnFrameChanged()
{
    if (!m_document)
        return;
    m_model.KeepCurrentFrameVisible();
    m_model.RefreshTileImages();
    UpdateFrameScrollBar();
    emit frameSliderSyncRequested();
    SyncScrollBars();
    update();
}

void COrlinDICOMView::StepFrame(std::int64_t position)
{
    if (m_document)
        GoToFrameOfDocument(*m_document, position);
}

void COrlinDICOMView::UpdateFrameScrollBar()
{
    // The document calls this after every frame change: the caption bar's slider follows too.
    emit frameSliderSyncRequested();
    if (m_scrollGuard)
        return;
    const std::uint32_t count = m_frames.FrameCount();
    const bool show = m_document && m_model.GetLayoutMode() == 1 && count > 0;
    m_scrollGuard = true;
    m_frameBar->setRange(0, show ? int(count) - 1 : 0);
    m_frameBar->setPageStep(4);
    if (show)
        m_frameBar->setValue(int(m_frames.CurrentFrame()));
    m_scrollGuard = false;
    const bool visible = show && count > 1;
    if (visible != m_frameBar->isVisibleTo(this)) {
        m_frameBar->setVisible(visible);
        PlaceFrameBar();
        RelayoutTiles(true, false);
    }
}

void COrlinDICOMView::PlaceFrameBar()
{
    const int w = m_frameBar->sizeHint().width();
    m_frameBar->setGeometry(0, 0, w, height());
}

void COrlinDICOMView::OnFrameBarAction(int action)
{
    if (!m_document || m_scrollGuard)
        return;
    const std::int64_t current = m_frames.CurrentFrame();
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        OnCommand(kCmdPreviousFrame);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        OnCommand(kCmdNextFrame);
        break;
    case QAbstractSlider::SliderPageStepSub:
        StepFrame(std::max<std::int64_t>(0, current - 4));
        break;
    case QAbstractSlider::SliderPageStepAdd:
        StepFrame(current + 4);
        break;
    case QAbstractSlider::SliderMove: {
        // The view's own refresh during the drag must not move the thumb under the user.
        m_scrollGuard = true;
        StepFrame(m_frameBar->sliderPosition());
        m_scrollGuard = false;
        break;
    }
    case QAbstractSlider::SliderToMinimum:
        OnCommand(kCmdFirstFrame);
        break;
    case QAbstractSlider::SliderToMaximum:
        OnCommand(kCmdLastFrame);
        break;
    default:
        break;
    }
    // The bar's own action would move it again; it follows the document instead.
    QMetaObject::invokeMethod(this, [this] { UpdateFrameScrollBar(); }, Qt::QueuedConnection);
}

// ---- Zoom ----

void COrlinDICOMView::SyncScrollBars()
{
    if (m_model.GetLayoutMode() != 0)
        return;
    m_lastSync = m_model.ComputeScrollSync();
    emit scrollSynced(m_lastSync);
}

void COrlinDICOMView::AfterZoom(bool redraw)
{
    emit zoomReported(GetCurrentZoom());
    SyncScrollBars();
    if (redraw)
        update();
    emit pictureChanged();
}

void COrlinDICOMView::SetZoom(bool redraw, double zoom)
{
    m_model.SetZoom(zoom);
    AfterZoom(redraw);
}

void COrlinDICOMView::OnActualSize()
{
    if (!m_document)
        return;
    m_model.ActualSize();
    AfterZoom(true);
}

void COrlinDICOMView::OnZoomIn()
{
    if (!m_document)
        return;
    m_model.ZoomIn();
    AfterZoom(true);
}

void COrlinDICOMView::OnZoomOut()
{
    if (!m_document)
        return;
    m_model.ZoomOut();
    AfterZoom(true);
}

void COrlinDICOMView::OnFitOnScreen()
{
    if (!m_document)
        return;
    m_model.FitOnScreen();
    AfterZoom(true);
}

void COrlinDICOMView::OnFitWidth()
{
    if (!m_document)
        return;
    m_model.FitWidth();
    AfterZoom(true);
}

void COrlinDICOMView::OnFitHeight()
{
    if (!m_document)
        return;
    m_model.FitHeight();
    AfterZoom(true);
}

void COrlinDICOMView::PanBy(std::int32_t dx, std::int32_t dy)
{
    if (!m_document)
        return;
    m_model.PanBy(dx, dy);
    SyncScrollBars();
    update();
    emit pictureChanged();
}

void COrlinDICOMView::SetMeasurementUnits(std::int32_t units)
{
    if (units < kUnitsMillimetres || units > kUnitsRegion)
        return;
    m_units = units;
    update();
    if (QWidget* p = parentWidget())
        p->update();
}

void COrlinDICOMView::SetFastPreview(bool on)
{
    m_fastPreview = on;
    if (on && !m_dragBuffers)
        m_dragBuffers = std::make_unique<MCVisiblePartBuffers>();
    else if (!on)
        m_dragBuffers.reset();
    update();
}

bool COrlinDICOMView::CurrentIsUltrasound() const
{
    const CDicomFile* file = m_document ? m_document->GetSeries().GetFile(m_document->GetSeries().GetCurrentFile()) : nullptr;
    return file && file->IsUltrasound();
}

std::int32_t COrlinDICOMView::LabelUnits() const
{
    return LabelUnits(m_document ? m_document->GetSeries().GetCurrentFrame() : 0);
}

std::int32_t COrlinDICOMView::LabelUnits(std::uint32_t position) const
{
    if (!m_document || (m_units != kUnitsMillimetres && m_units != kUnitsCentimetres))
        return m_units;
    // A frame without a spacing is measured in pixels: its pixel counts are no millimetres.
    double horizontal = 0, vertical = 0;
    return GetFramePixelSpacing(*m_document, position, horizontal, vertical) ? m_units : kUnitsPixels;
}

MCOverlayPaintContext COrlinDICOMView::OverlayPaintContext() const
{
    return OverlayPaintContext(m_document ? m_document->GetSeries().GetCurrentFrame() : 0);
}

MCOverlayPaintContext COrlinDICOMView::OverlayPaintContext(std::uint32_t position) const
{
    const MCAppState& app = GetAppState();
    MCOverlayPaintContext context;
    context.toolMode = app.toolMode;
    context.units = LabelUnits(position);
    if (m_document && (context.units == kUnitsMillimetres || context.units == kUnitsCentimetres))
        GetViewPixelSpacing(*m_document, position, context.spacingX, context.spacingY);
    context.showAnnotations = app.showAnnotations != 0;
    context.showMeasurements = app.showMeasurements != 0;
    const CDicomFile* file = m_document ? m_document->GetSeries().GetFile(m_document->GetSeries().GetCurrentFile()) : nullptr;
    context.ultrasoundFile = file && file->IsUltrasound() ? file : nullptr;
    return context;
}

QStringList COrlinDICOMView::MeasurementLabel(const MCOverlayObject& object) const
{
    const MCOverlayPaintContext c = OverlayPaintContext();
    return DistanceLabelLines(object, c.units, c.spacingX, c.spacingY, c.ultrasoundFile);
}

void COrlinDICOMView::SetShowGrid(bool on)
{
    m_showGrid = on;
    update();
}

// ---- Commands ----

bool COrlinDICOMView::OnUpdateCommand(int id, MCCommandState& state) const
{
    switch (id) {
    case kCmdActualSize:
    case kCmdZoomIn:
    case kCmdZoomOut:
    case kCmdFitOnScreen:
    case kCmdFitWidth:
    case kCmdFitHeight: {
        // The frame shown while a series loads is replaced when the load ends: no key zooms it.
        // A frame whose pixels are refused is zoomed as the blank of its header's size it shows.
        const MCFrameState* frame =
            m_document && !m_document->IsLoading() ? m_document->GetSeries().GetCurrentFrameState() : nullptr;
        state.enabled = frame && frame->GetImageWidth() > 0 && frame->GetImageHeight() > 0;
        return true;
    }
    case kCmdUnitsMillimetres:
    case kCmdUnitsCentimetres:
    case kCmdUnitsPixels: {
        const std::int32_t units = id == kCmdUnitsMillimetres ? kUnitsMillimetres
            : id == kCmdUnitsCentimetres                      ? kUnitsCentimetres
                                                              : kUnitsPixels;
        // Millimetres and centimetres mean nothing on an ultrasound image: its regions measure.
        state.enabled = m_document != nullptr && (units == kUnitsPixels || !CurrentIsUltrasound());
        state.checked = m_units == units;
        return true;
    }
    case kCmdUnitsRegion: {
        const CDicomFile* file = m_document ? m_document->GetSeries().GetFile(m_document->GetSeries().GetCurrentFile()) : nullptr;
        state.enabled = file && file->IsUltrasound() && file->GetUltrasoundRegionCount() > 0;
        state.checked = m_units == kUnitsRegion;
        return true;
    }
    case kCmdResetTool:
        state.enabled = true;
        return true;
    default:
        return false;
    }
}

bool COrlinDICOMView::OnCommand(int id)
{
    MCCommandState state;
    if (!OnUpdateCommand(id, state)) {
        return m_document ? m_document->OnCommand(id) : false;
    }
    if (!state.enabled)
        return true;
    switch (id) {
    case kCmdResetTool:
        OnResetTool();
        break;
    case kCmdActualSize:
        OnActualSize();
        break;
    case kCmdZoomIn:
        OnZoomIn();
        break;
    case kCmdZoomOut:
        OnZoomOut();
        break;
    case kCmdFitOnScreen:
        OnFitOnScreen();
        break;
    case kCmdFitWidth:
        OnFitWidth();
        break;
    case kCmdFitHeight:
        OnFitHeight();
        break;
    case kCmdUnitsMillimetres:
        if (!CurrentIsUltrasound())
            SetMeasurementUnits(kUnitsMillimetres);
        break;
    case kCmdUnitsCentimetres:
        if (!CurrentIsUltrasound())
            SetMeasurementUnits(kUnitsCentimetres);
        break;
    case kCmdUnitsRegion: {
        const CDicomFile* file = m_document ? m_document->GetSeries().GetFile(m_document->GetSeries().GetCurrentFile()) : nullptr;
        if (!m_document || (file && file->IsUltrasound() && file->GetUltrasoundRegionCount() > 0))
            SetMeasurementUnits(kUnitsRegion);
        break;
    }
    case kCmdUnitsPixels:
        SetMeasurementUnits(kUnitsPixels);
        break;
    default:
        break;
    }
    return true;
}

// ---- Painting ----

const QImage* COrlinDICOMView::TilePicture(std::uint32_t position)
{
    MCFrameState* state = m_document ? m_document->GetSeries().GetFrameState(position) : nullptr;
    MCLayer* layer = state ? state->GetLayer() : nullptr;
    if (!layer)
        return nullptr;
    if (!layer->HasDisplayBitmap()) {
        if (!layer->GetDisplayBitmap())
            return nullptr;
        state->BurnOverlayPlanes(state->GetFrameNumber());
    }
    return layer->HasDisplayBitmap() ? &layer->DisplayBitmap() : nullptr;
}

bool COrlinDICOMView::DrawsFromVisiblePart(const MCFrameState* frame, const QImage& target) const
{
    const MCLayer* layer = frame ? frame->GetLayer() : nullptr;
    if (!layer || layer->HasDisplayBitmap())
        return false;
    const std::int64_t pixels = std::int64_t(frame->GetImageWidth()) * frame->GetImageHeight();
    return pixels > std::int64_t(target.width()) * target.height();
}

bool COrlinDICOMView::DrawVisiblePartOf(QImage& target, MCFrameState& frame, const MCViewTile& tile, const QRect& clip)
{
    MCLayer* layer = frame.GetLayer();
    MCVisiblePartSource source;
    source.image = layer ? layer->GetImage() : nullptr;
    if (!source.image)
        return false;
    source.header = layer->GetFile();
    source.inverted = layer->IsInverted();
    source.useVoiLut = layer->GetUseVoiLut();
    source.voiLutIndex = layer->GetVoiLutIndex();
    const std::vector<OverlayPlaneBits> planes = frame.OverlayPlanesShown(frame.GetFrameNumber());
    source.overlayPlanes = &planes;
    if (!m_partBuffers)
        m_partBuffers = std::make_unique<MCVisiblePartBuffers>();
    return DrawVisiblePart(target, source, tile, clip, m_fastPreview ? m_dragBuffers.get() : m_partBuffers.get());
}

bool COrlinDICOMView::DrawFromTileCache(QImage& target, std::uint32_t position, MCFrameState& frame,
                                        const MCViewTile& tile, const QRect& clip)
{
    MCLayer* layer = frame.GetLayer();
    MCImage* image = layer ? layer->PeekImage() : nullptr;
    if (!layer || layer->HasDisplayBitmap() || layer->IsOnDemand() || !image || image->IsEmpty())
        return false;
    const MCImageHeader* h = image->GetHeader();
    const QSize size(tile.destination.Width(), tile.destination.Height());
    TileCacheEntry& entry = m_tileCache[position];
    const bool same = entry.layer == layer && entry.image == image && entry.centre == h->windowCentre && entry.width == h->windowWidth
        && entry.palette == image->GetPaletteIndex() && entry.inverted == layer->IsInverted()
        && entry.useVoi == layer->GetUseVoiLut() && entry.voiIndex == layer->GetVoiLutIndex()
        && entry.visible == tile.visible && entry.size == size && !entry.picture.isNull();
    if (!same) {
        MCViewTile local = tile;
        local.destination = {0, 0, size.width(), size.height()};
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(0xFF000000u);
        MCVisiblePartSource source;
        source.image = image;
        source.header = layer->GetFile();
        source.inverted = layer->IsInverted();
        source.useVoiLut = layer->GetUseVoiLut();
        source.voiLutIndex = layer->GetVoiLutIndex();
        const std::vector<OverlayPlaneBits> planes = frame.OverlayPlanesShown(frame.GetFrameNumber());
        source.overlayPlanes = &planes;
        if (!DrawVisiblePart(picture, source, local, picture.rect())) {
            m_tileCache.erase(position);
            return false;
        }
        entry = {layer, image, h->windowCentre, h->windowWidth, image->GetPaletteIndex(), layer->GetVoiLutIndex(),
                 layer->IsInverted(), layer->GetUseVoiLut(), tile.visible, size, std::move(picture), false};
    }
    entry.used = true;
    const QRect area = QRect(tile.destination.left, tile.destination.top, size.width(), size.height()) & clip & target.rect();
    // Row copies: the target already has a painter working on it.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(entry.picture.constScanLine(y - tile.destination.top));
        QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        std::copy(in + (area.left() - tile.destination.left), in + (area.right() + 1 - tile.destination.left),
                  out + area.left());
    }
    return true;
}

void COrlinDICOMView::DrawTiles(QImage& target)
{
    for (auto& [position, entry] : m_tileCache)
        entry.used = false;
    const QColor background = ColorRefToQColor(GetUserOptions().docBgColor2);
    const MCTileLayout* layout = m_model.ActiveLayout();
    if (!m_document || !layout) {
        target.fill(background);
        return;
    }
    MCImageSeries& series = m_document->GetSeries();
    const std::uint32_t count = series.GetFrameCount();
    // One frame alone: the part its picture covers is not filled first (a fifth of the paint's
    // memory writes at a fitted 512 x 512 frame).
    QRect cover;
    if (layout->TileCount() == 1 && layout->firstImageIndex >= 0 && std::uint32_t(layout->firstImageIndex) < count) {
        const MCViewTile& tile = layout->tiles.front();
        const auto position = std::uint32_t(layout->firstImageIndex);
        MCFrameState* frame = series.GetFrameState(position);
        MCLayer* layer = frame ? frame->GetLayer() : nullptr;
        if (!(m_fastPreview && layer && !layer->HasDisplayBitmap()) && !DrawsFromVisiblePart(frame, target))
            if (const QImage* picture = TilePicture(position))
                cover = PictureIntoTileCover(target, *picture, tile, tile.tileRect.ToQRect());
    }
    if (cover.isEmpty()) {
        target.fill(background);
    } else {
        // Every target here is RGB32, whose pixel is the colour's 0xffRRGGBB.
        const QRgb pixel = background.rgb();
        for (const QRect& part : QRegion(target.rect()).subtracted(cover))
            for (int y = part.top(); y <= part.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(target.scanLine(y)) + part.left(), part.width(), pixel);
    }
    const MCAppState& app = GetAppState();
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int currentTile = m_model.CurrentTileIndex();
    // The current frame's units and spacing, for the grid and the current tile; other tiles read
    // their own frame's.
    const MCOverlayPaintContext context = OverlayPaintContext();
    const double fitZoomOfFirst = m_model.GetFitZoom(0);
    const CDicomHeader* ultrasound = context.ultrasoundFile;
    for (int i = 0; i < layout->TileCount(); ++i) {
        const std::int64_t position = std::int64_t(layout->firstImageIndex) + i;
        if (position >= std::int64_t(count))
            continue;
        const MCViewTile& tile = layout->tiles[std::size_t(i)];
        // The current tile's frame comes last: the frames of its neighbours would cover parts of it.
        if (layout->TileCount() >= 2 && i != currentTile)
            DrawTileFrame(painter, tile, palette().color(QPalette::Dark));
        const QRect clip = tile.tileRect.ToQRect();
        MCFrameState* frame = series.GetFrameState(std::uint32_t(position));
        MCLayer* layer = frame ? frame->GetLayer() : nullptr;
        bool drawn = false;
        // While level/window is dragged, and for a picture of more pixels than the view: the part
        // shown, at the view's resolution. The display picture of the whole (4 bytes a pixel)
        // would cost more than the picture itself.
        if (frame && ((m_fastPreview && layer && !layer->HasDisplayBitmap()) || DrawsFromVisiblePart(frame, target)))
            drawn = DrawVisiblePartOf(target, *frame, tile, clip);
        // Small tiles of a long series: a picture of the drawn size, never the frame's full one.
        if (!drawn && frame && layout->TileCount() > 1 && tile.Zoom() < 1.0)
            drawn = DrawFromTileCache(target, std::uint32_t(position), *frame, tile, clip);
        if (!drawn)
            if (const QImage* picture = TilePicture(std::uint32_t(position)))
                DrawPictureIntoTile(target, *picture, tile, clip);
        painter.save();
        painter.setClipRect(clip);
        if (app.showOverlayText) {
            if (const CDicomFile* file = series.GetFileOfFrame(std::uint32_t(position))) {
                const double scale = std::min(fitZoomOfFirst, tile.Zoom());
                DrawOverlayText(*file, painter, std::int32_t(position), m_document->GetFrameWindowCenter(std::uint32_t(position)),
                                m_document->GetFrameWindowWidth(std::uint32_t(position)), tile.destination.ToQRect(), scale,
                                series.GetFrameInFile(std::uint32_t(position)));
            }
        }
        if (ultrasound && app.toolMode == kToolDistance)
            DrawUltrasoundRegions(painter, *ultrasound, tile);
        if (m_mouseTool && i == currentTile)
            m_mouseTool->Paint(*this, painter, i);
        if (const MCFrameState* state = series.GetFrameState(std::uint32_t(position))) {
            // Each frame's measurements in its own units and spacing.
            MCOverlayPaintContext frameContext = context;
            const auto& objects = state->GetOverlayList().GetObjects();
            if (!objects.empty() && std::uint32_t(position) != series.GetCurrentFrame()) {
                const MCOverlayPaintContext own = OverlayPaintContext(std::uint32_t(position));
                frameContext.units = own.units;
                frameContext.spacingX = own.spacingX;
                frameContext.spacingY = own.spacingY;
            }
            frameContext.tile = &tile;
            // Texts, arrows, distances, angles: each kind in list order.
            for (std::int32_t type : {1, 2, 3, 4})
                for (const MCOverlayObject& object : objects)
                    if (object.type == type)
                        DrawOverlayObject(painter, object, frameContext);
        }
        painter.restore();
    }
    if (layout->TileCount() >= 2 && currentTile >= 0 && currentTile < layout->TileCount()
        && std::int64_t(layout->firstImageIndex) + currentTile < std::int64_t(count))
        DrawTileFrame(painter, layout->tiles[std::size_t(currentTile)], kCurrentTileFrame);
    std::erase_if(m_tileCache, [](const auto& item) { return !item.second.used; });
    if (m_model.GetLayoutMode() == 0 && m_showGrid && m_lastSync.valid)
        DrawMeasurementGrid(painter, target.rect(), m_lastSync.origin, m_model.GetTileZoom(0), context.spacingX,
                            context.spacingY);
    if (m_gesture == Gesture::ZoomWindow && !m_band.isEmpty()) {
        painter.end();
        DrawZoomRectangle(target, m_band);
    }
}

void COrlinDICOMView::RenderClientInto(QImage& picture)
{
    const QSize client = ClientSize();
    const QSize size = client.isEmpty() ? QSize(1, 1) : client;
    // Painted over whole every time; a picture someone still holds is left to them.
    if (picture.size() != size || !picture.isDetached())
        picture = NewRgb32Image(size.width(), size.height());
    picture.setDevicePixelRatio(1.0);
    DrawTiles(picture);
}

QImage COrlinDICOMView::RenderClient()
{
    RenderClientInto(m_clientPicture);
    return m_clientPicture;
}

void COrlinDICOMView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int barWidth = m_frameBar->isVisibleTo(this) ? m_frameBar->width() : 0;
    // Drawn straight into the window's picture where it can be: the 1200 x 1000 copy from an
    // off-screen one took a seventh of a frame step. Either way the window shows the whole
    // drawing at once, never a half-drawn state.
    QImage window = WindowPictureUnder(painter, QRect(QPoint(barWidth, 0), ClientSize()));
    if (!window.isNull()) {
        DrawTiles(window);
    } else {
        RenderClientInto(m_clientPicture);
        m_clientPicture.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(QPoint(barWidth, 0), m_clientPicture);
    }
    static bool firstFramePainted = false;
    if (!firstFramePainted && m_document && m_document->GetSeries().GetFrameCount() > 0) {
        firstFramePainted = true;
        StartupMark("first-paint");
    }
}

void COrlinDICOMView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceFrameBar();
    RelayoutTiles(true, false);
    emit resized();
}

// ---- Mouse and keys ----

void COrlinDICOMView::mousePressEvent(QMouseEvent* event)
{
    // The frame shown while a series loads is replaced when the load ends: nothing acts on it.
    if (m_document && m_document->IsLoading())
        return;
    // A press of the dragging button means its release went elsewhere (a menu took it): that drag
    // is over before this press counts.
    if (m_gesture != Gesture::None && event->button() == m_gestureButton)
        EndToolDrag();
    const Qt::MouseButton button = event->button();
    const QPoint client = WidgetToClient(event->position());
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool toolButton = button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
    // Another tile's press picks its frame and goes no further.
    if (m_gesture == Gesture::None && toolButton && MCViewMouseTools::PressChoosesTile(*this, client)) {
        UpdateCursor(client, ctrl);
        return;
    }
    if (m_document && button == Qt::RightButton && m_gesture == Gesture::None) {
        const std::int32_t tool = GetAppState().toolMode;
        if (tool == kToolDistance || tool == kToolAngle || (tool >= kToolText && tool <= kToolEraseAnnotation)) {
            m_menus->Show(tool, client, event->globalPosition().toPoint());
            return;
        }
    }
    if (!m_document || m_gesture != Gesture::None || !toolButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_zoomSubToolSource)
        m_zoomSubTool = m_zoomSubToolSource();
    std::int32_t tool = GetAppState().toolMode;
    std::int32_t subTool = m_zoomSubTool;
    if (button != Qt::LeftButton) {
        // The right and middle buttons run the tool the options give for pan, level/window and
        // zoom; nothing with the other tools.
        const MCUserOptions& options = GetUserOptions();
        const bool right = button == Qt::RightButton;
        std::int32_t value = -1;
        if (tool == kToolPan)
            value = right ? options.rightTool1 : options.middleTool1;
        else if (tool == kToolLevelWindow)
            value = right ? options.rightTool2 : options.middleTool2;
        else if (tool == kToolZoom)
            value = right ? options.rightTool3 : options.middleTool3;
        // No tool for this button: still the view's press, never a parent's.
        if (value < 0)
            return;
        tool = value == 0 ? kToolPan : value == 1 ? kToolLevelWindow : value <= 4 ? kToolZoom : value;
        subTool = value >= 2 && value <= 4 ? value - 2 : 0;
    }
    m_gestureButton = button;
    // A gesture keeps the tile it started in, wherever the mouse goes afterwards.
    int tile = m_model.TileFromPoint(client);
    m_gestureStart = m_gestureLast = client;
    if (tool == kToolPan) {
        m_gestureTile = tile >= 0 ? tile : m_model.CurrentOrFirstTile();
        m_gesture = Gesture::Pan;
        m_panApplied = QPoint();
    } else if (tool == kToolZoom) {
        QPoint image;
        if (tile < 0 || !m_model.ClientToImageClamped(tile, client, image))
            return;
        m_gestureTile = tile;
        m_gestureImagePoint = image;
        if (subTool == 0) {
            m_model.StepZoomAt(tile, ctrl ? -viewmath::kZoomStep : viewmath::kZoomStep, image);
            AfterZoom(true);
            UpdateCursor(client, ctrl);
            return;
        }
        if (subTool == 1 && m_model.TileNumberAt(client) == 0)
            return;
        m_gesture = subTool == 1 ? Gesture::ZoomWindow : Gesture::DynamicZoom;
        m_band = QRect(client, QSize(0, 0));
    } else if (m_mouseTool && m_mouseTool->Press(*this, tool, client, tile, ctrl)) {
        m_gestureTile = tile;
        m_gesture = Gesture::Tool;
    } else {
        UpdateCursor(client, ctrl);
        return;
    }
    grabMouse();
    UpdateCursor(client, ctrl);
}

void COrlinDICOMView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is no press of a tool: one double click with the zoom
    // tool zooms one step.
    event->accept();
}

void COrlinDICOMView::enterEvent(QEnterEvent* event)
{
    MCCtrlKeyWatch::PointerEntered(this);
    UpdateCursor(WidgetToClient(event->position()), event->modifiers() & Qt::ControlModifier);
    QWidget::enterEvent(event);
}

void COrlinDICOMView::mouseMoveEvent(QMouseEvent* event)
{
    // The dragging button is up without a release here: the drag ends where it stands.
    if (m_gesture != Gesture::None && !(event->buttons() & m_gestureButton))
        EndToolDrag();
    const QPoint client = WidgetToClient(event->position());
    switch (m_gesture) {
    case Gesture::Pan: {
        // Measured from the press: slow moves at high zoom add up instead of being lost.
        const double z = m_model.GetTileZoom(m_gestureTile);
        const std::int32_t tx = std::int32_t((client.x() - m_gestureStart.x()) / z);
        const std::int32_t ty = std::int32_t((client.y() - m_gestureStart.y()) / z);
        const std::int32_t dx = tx - m_panApplied.x();
        const std::int32_t dy = ty - m_panApplied.y();
        m_panApplied = QPoint(tx, ty);
        m_gestureLast = client;
        m_model.PanTile(m_gestureTile, dx, dy);
        SyncScrollBars();
        update();
        emit pictureChanged();
        break;
    }
    case Gesture::DynamicZoom: {
        const double z = m_model.GetTileZoom(m_gestureTile);
        m_model.SetTileZoom(m_gestureTile, viewmath::StepZoom(z, (m_gestureLast.y() - client.y()) * 0.02));
        m_model.CenterOnImagePoint(m_gestureTile, m_gestureImagePoint);
        m_gestureLast = client;
        AfterZoom(true);
        break;
    }
    case Gesture::ZoomWindow: {
        const MCViewTile* tile = m_model.Tile(m_gestureTile);
        // Left, top, right, bottom from the two points, right and bottom exclusive.
        m_band = QRect(QPoint(std::min(m_gestureStart.x(), client.x()), std::min(m_gestureStart.y(), client.y())),
                       QSize(std::abs(client.x() - m_gestureStart.x()), std::abs(client.y() - m_gestureStart.y())));
        if (tile)
            m_band &= tile->destination.ToQRect();
        m_gestureLast = client;
        update();
        break;
    }
    case Gesture::Tool:
        if (m_mouseTool)
            m_mouseTool->Move(*this, client);
        break;
    case Gesture::None:
        // Click tools follow the cursor between their clicks.
        if (m_mouseTool && m_document)
            m_mouseTool->Move(*this, client);
        QWidget::mouseMoveEvent(event);
        break;
    }
    UpdateCursor(client, event->modifiers() & Qt::ControlModifier);
}

void COrlinDICOMView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != m_gestureButton || m_gesture == Gesture::None) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint client = WidgetToClient(event->position());
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::None;
    releaseMouse();
    if (gesture == Gesture::ZoomWindow) {
        m_model.ZoomToRectangle(m_band);
        m_band = QRect();
        AfterZoom(true);
    } else if (gesture == Gesture::Tool && m_mouseTool) {
        m_mouseTool->Release(*this, client, event->modifiers() & Qt::ControlModifier);
    } else {
        update();
    }
    m_gestureTile = -1;
    UpdateCursor(client, event->modifiers() & Qt::ControlModifier);
}

void COrlinDICOMView::wheelEvent(QWheelEvent* event)
{
    if (m_document && m_document->IsLoading())
        return;
    const int raw = event->angleDelta().y();
    if (!m_document || raw == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    // Touchpads send small deltas: one step per 120 units, the rest kept for the next turn.
    if ((raw > 0) != (m_wheelRest > 0) && m_wheelRest != 0)
        m_wheelRest = 0;
    m_wheelRest += raw;
    const int steps = m_wheelRest / 120;
    if (steps == 0) {
        event->accept();
        return;
    }
    m_wheelRest -= steps * 120;
    const int delta = steps;
    const MCUserOptions& options = GetUserOptions();
    const std::int32_t tool = GetAppState().toolMode;
    const std::int32_t mode = tool == kToolPan ? options.middleScroll1
        : tool == kToolLevelWindow             ? options.middleScroll2
        : tool == kToolZoom                    ? options.middleScroll3
                                               : options.middleScroll;
    if (mode == 1) {
        const QPoint client = WidgetToClient(event->position());
        const int tile = m_model.TileFromPoint(client);
        QPoint image;
        if (tile >= 0 && m_model.ClientToImageClamped(tile, client, image)) {
            // Toward the user (a negative delta) zooms in.
            for (int i = 0; i < std::abs(delta); ++i)
                m_model.StepZoomAt(tile, delta < 0 ? viewmath::kZoomStep : -viewmath::kZoomStep, image);
            AfterZoom(true);
        }
        event->accept();
    } else if (mode == 2) {
        if (m_frames.FrameCount() > 0) {
            // A tool's drag holds its frame: it ends before the frame changes.
            if (m_gesture == Gesture::Tool) {
                m_gesture = Gesture::None;
                m_gestureTile = -1;
                releaseMouse();
                if (m_mouseTool)
                    m_mouseTool->Reset(*this);
            }
            for (int i = 0; i < std::abs(delta); ++i)
                OnCommand(delta > 0 ? kCmdPreviousFrame : kCmdNextFrame);
        }
        event->accept();
    } else {
        QWidget::wheelEvent(event);
    }
}

void COrlinDICOMView::UpdateCursor()
{
    UpdateCursor(m_cursorPoint, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
}

void COrlinDICOMView::OnCtrlKey(bool down)
{
    UpdateCursor(m_cursorPoint, down);
}

void COrlinDICOMView::UpdateCursor(QPoint client, bool ctrl)
{
    m_cursorPoint = client;
    using Drag = MCViewMouseTools::ViewDrag;
    const Drag drag = m_gesture == Gesture::Pan ? Drag::Pan
        : m_gesture == Gesture::ZoomWindow      ? Drag::ZoomWindow
        : m_gesture == Gesture::DynamicZoom     ? Drag::DynamicZoom
                                                : Drag::None;
    const bool leftDown = m_gesture != Gesture::None && m_gestureButton == Qt::LeftButton;
    const std::int32_t subTool = m_zoomSubToolSource ? m_zoomSubToolSource() : m_zoomSubTool;
    const MCViewCursors::Kind kind = m_ownTools->CursorAt(*this, client, drag, subTool, leftDown, ctrl);
    // Called at every mouse move: a cursor is set only when it changes.
    if (kind == m_cursorKind)
        return;
    m_cursorKind = kind;
    if (kind == MCViewCursors::None)
        unsetCursor();
    else
        setCursor(MCViewCursors::Cursor(kind));
}

void COrlinDICOMView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_document && m_document->IsLoading())
        return;
    // The right button belongs to the view (its tool or an object's menu): no window around it
    // opens a menu of its own.
    event->accept();
}

void COrlinDICOMView::focusOutEvent(QFocusEvent* event)
{
    // A menu or another window that opens during a drag takes the button's release with it.
    if (m_gesture != Gesture::None
        && (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason))
        EndToolDrag();
    QWidget::focusOutEvent(event);
}

void COrlinDICOMView::keyReleaseEvent(QKeyEvent* event)
{
    // The release of Ctrl may still carry Ctrl among its modifiers.
    const bool ctrl = event->key() != Qt::Key_Control && (event->modifiers() & Qt::ControlModifier);
    UpdateCursor(m_cursorPoint, ctrl);
    QWidget::keyReleaseEvent(event);
}

void COrlinDICOMView::keyPressEvent(QKeyEvent* event)
{
    if (m_document && m_document->IsLoading())
        return;
    if (m_document && event->key() == Qt::Key_Control)
        UpdateCursor(m_cursorPoint, true);
    if (m_document && event->key() == Qt::Key_Escape) {
        if (m_mouseTool)
            m_mouseTool->Escape(*this);
        if (m_gesture == Gesture::ZoomWindow || m_gesture == Gesture::DynamicZoom || m_gesture == Gesture::Tool) {
            m_gesture = Gesture::None;
            m_band = QRect();
            releaseMouse();
        }
        update();
    }
    QWidget::keyPressEvent(event);
}
