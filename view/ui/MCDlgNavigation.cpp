/*
 * Draws a miniature of the current frame with a yellow rectangle around the part the view shows,
 * lets a left drag of that rectangle pan the view, and adds a zoom slider with "-" and "+"
 * buttons. ComputeRects is the shared geometry: painting, hit-testing and dragging each call it
 * afresh, so the miniature keeps only the drag state (press point and pan already applied). Zoom
 * choices made here go through ApplyPercent to the slider, the view, the optional zoom display and
 * the miniature, while SetDocument and SetZoom only record the percent and move the slider.
 */
#include "view/ui/MCDlgNavigation.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "view/VisiblePartRender.h"
#include "view/ui/COrlinDICOMView.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdint>

// ---- Miniature ----

MCBtnNavigator::MCBtnNavigator(QWidget* parent)
    : QWidget(parent)
{
    // Every pixel is painted: the pane and its dock are not repainted under the miniature at
    // every frame step.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events arrive without a button held, so mouseMoveEvent can switch between arrow and
    // open hand as the pointer moves.
    setMouseTracking(true);
    setMinimumSize(1, 1);
}

void MCBtnNavigator::SetDocument(COrlinDICOMDoc* document)
{
    // The drag is dropped so a drag begun on the previous document does not go on panning the new
    // document's view.
    m_document = document;
    m_dragging = false;
    update();
}

COrlinDICOMView* MCBtnNavigator::View() const
{
    // Null without a document, or when the document's view is not a COrlinDICOMView.
    return m_document ? dynamic_cast<COrlinDICOMView*>(m_document->GetView()) : nullptr;
}

bool MCBtnNavigator::ComputeRects(QRect& image, QRect& visible, double& scale) const
{
    image = visible = QRect();
    scale = 0;
    if (!m_document)
        return false;
    QRect tileRect, zoomed;
    QPoint offset;
    double zoom = 1;
    m_document->GetCurrentTileSize(tileRect);
    m_document->GetCurrentZoomedImageSize(zoomed);
    m_document->GetCurrentScrollAndZoom(offset, zoom);
    const int tw = tileRect.width(), th = tileRect.height(), zw = zoomed.width(), zh = zoomed.height();
    // The current frame in no tile: nothing to scale by.
    if (tw <= 0 || th <= 0 || zw <= 0 || zh <= 0)
        return false;
    // One pixel of border is kept on each side.
    const int availW = width() - 2, availH = height() - 2;
    // The larger of tile and zoomed size on each axis must fit, and the tighter axis wins.
    // Example: 202x152 widget gives 200x150 available; tile 400x300, zoomed 800x600 gives
    // min(150/600, 200/800) = 0.25.
    scale = std::min(double(availH) / std::max(th, zh), double(availW) / std::max(tw, zw));
    // Scroll offset times zoom, then times scale, in miniature pixels: offset x 100 at zoom 2 and
    // scale 0.25 gives 200 * 0.25 = 50.
    const int ox = int(int(offset.x() * zoom) * scale), oy = int(int(offset.y() * zoom) * scale);
    auto axis = [&](int avail, int tile, int zoomedSize, int off, int& imageStart, int& imageSize, int& visStart,
                    int& visSize) {
        imageSize = int(zoomedSize * scale);
        visSize = int(tile * scale);
        // The image is centred in the available space; +1 skips the border. With the example, 800
        // * 0.25 = 200 fills 200, so the image starts at 1 and the visible part at 1 + 50 = 51,
        // 100 wide.
        imageStart = (avail - imageSize) / 2 + 1;
        // Only a zoomed image larger than the tile has a part outside the view; otherwise the
        // visible rectangle is the whole image.
        if (zoomedSize > tile) {
            visStart = imageStart + off;
        } else {
            visSize = imageSize;
            visStart = imageStart;
        }
    };
    int ix, iw, vx, vw, iy, ih, vy, vh;
    axis(availW, tw, zw, ox, ix, iw, vx, vw);
    axis(availH, th, zh, oy, iy, ih, vy, vh);
    image = QRect(ix, iy, iw, ih);
    visible = QRect(vx, vy, vw, vh);
    return true;
}

bool MCBtnNavigator::VisibleCoversImage() const
{
    QRect image, visible;
    double scale = 0;
    if (!ComputeRects(image, visible, scale))
        return true;
    return visible.width() >= image.width() && visible.height() >= image.height();
}

void MCBtnNavigator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    QRect image, visible;
    double scale = 0;
    if (!ComputeRects(image, visible, scale))
        return;
    // A picture of more pixels than the pane is drawn from the picture itself at the pane's size:
    // its display picture would cost 4 bytes for each of its pixels.
    MCImageSeries& series = m_document->GetSeries();
    MCFrameState* state = series.GetFrameState(series.GetCurrentFrame());
    MCLayer* layer = state ? state->GetLayer() : nullptr;
    // The pixel products are taken in 64 bits so large frames do not overflow; max with 1 keeps a
    // zero-sized widget from ruling on a zero area.
    const bool large = state != nullptr
        && std::int64_t(state->GetImageWidth()) * state->GetImageHeight()
               > std::max<std::int64_t>(std::int64_t(width()) * height(), 1);
    if (layer && !layer->HasDisplayBitmap() && large) {
        MCVisiblePartSource source;
        source.image = layer->GetImage();
        source.header = layer->GetFile();
        source.inverted = layer->IsInverted();
        source.useVoiLut = layer->GetUseVoiLut();
        source.voiLutIndex = layer->GetVoiLutIndex();
        // The source keeps only a pointer to this vector, so it must live until DrawVisiblePart
        // returns.
        const std::vector<OverlayPlaneBits> planes = state->OverlayPlanesShown(state->GetFrameNumber());
        source.overlayPlanes = &planes;
        MCViewTile whole;
        whole.destination = {0, 0, image.width(), image.height()};
        whole.tileRect = whole.destination;
        // The whole frame is the source part and the miniature's image size the destination.
        whole.visible = {0, 0, state->GetImageWidth(), state->GetImageHeight()};
        // expandedTo keeps the picture from being null; RGB32 is filled with opaque black.
        QImage small(image.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        small.fill(0xFF000000u);
        // Without pixel data, an empty image rectangle or a failed draw, the dark background
        // stays.
        if (source.image && !image.isEmpty() && DrawVisiblePart(small, source, whole, small.rect()))
            painter.drawImage(image.topLeft(), small);
    } else if (const QImage* picture = m_document->GetCurrentDisplayBitmap()) {
        // Otherwise the document's display picture is scaled into the image rectangle.
        painter.drawImage(image, *picture);
    }
    painter.setPen(QPen(QColor(255, 255, 64), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen is drawn one pixel inside so its stroke stays within the visible rectangle.
    painter.drawRect(visible.adjusted(1, 1, -1, -1));
}

void MCBtnNavigator::mousePressEvent(QMouseEvent* event)
{
    QRect image, visible;
    double scale = 0;
    const QPoint at = event->position().toPoint();
    // A drag starts only with the left button, inside the visible rectangle (edges included) and
    // only when that rectangle is smaller than the image.
    if (event->button() == Qt::LeftButton && ComputeRects(image, visible, scale) && !VisibleCoversImage()
        && at.x() >= visible.left() && at.x() <= visible.left() + visible.width() && at.y() >= visible.top()
        && at.y() <= visible.top() + visible.height()) {
        m_dragging = true;
        m_press = at;
        m_applied = QPoint();
    }
}

void MCBtnNavigator::mouseMoveEvent(QMouseEvent* event)
{
    // The cursor is updated on every move, dragging or not.
    setCursor(VisibleCoversImage() ? Qt::ArrowCursor : Qt::OpenHandCursor);
    COrlinDICOMView* view = View();
    QRect image, visible;
    double scale = 0;
    if (!m_dragging || view == nullptr || !ComputeRects(image, visible, scale) || scale <= 0)
        return;
    const double zoom = view->GetCurrentZoom();
    if (zoom <= 0)
        return;
    // Measured from the press: slow drags add up.
    const QPoint at = event->position().toPoint();
    // Miniature pixels become image pixels by dividing by scale and then zoom, truncating at each
    // step: dragging 10 right at scale 0.25 and zoom 2 gives -10 / 0.25 = -40, then -20.
    const int tx = int(int((m_press.x() - at.x()) / scale) / zoom);
    const int ty = int(int((m_press.y() - at.y()) / scale) / zoom);
    // Only the part not yet applied is panned; a one-pixel move whose own share truncates to zero
    // is still counted once the total from the press crosses a whole pixel.
    view->PanBy(tx - m_applied.x(), ty - m_applied.y());
    m_applied = QPoint(tx, ty);
    // repaint, not update, so the rectangle follows the pointer at once.
    repaint();
}

void MCBtnNavigator::mouseReleaseEvent(QMouseEvent*)
{
    if (m_dragging)
        update();
    m_dragging = false;
}

void MCBtnNavigator::wheelEvent(QWheelEvent* event)
{
    // Accepted and ignored, so the wheel does not reach the pane or its dock.
    event->accept();
}

// ---- Pane ----

MCDlgNavigation::MCDlgNavigation(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Navigation"));
    auto* grid = new QGridLayout(this);
    m_miniature = new MCBtnNavigator(this);
    grid->addWidget(m_miniature, 0, 0, 1, 3);
    grid->setRowStretch(0, 1);
    m_minus = new QToolButton(this);
    m_minus->setText(QStringLiteral("-"));
    m_plus = new QToolButton(this);
    m_plus->setText(QStringLiteral("+"));
    m_slider = new QSlider(Qt::Horizontal, this);
    // The slider reaches 0, but every handler clamps to 25, so the view is never zoomed below 25
    // percent.
    m_slider->setRange(0, 800);
    m_slider->setValue(m_percent);
    grid->addWidget(m_minus, 1, 0);
    grid->addWidget(m_slider, 1, 1);
    grid->addWidget(m_plus, 1, 2);
    // sliderMoved applies the zoom live during a drag and sliderReleased the final value.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) { ApplyPercent(std::clamp(value, 25, 800)); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { ApplyPercent(std::clamp(m_slider->value(), 25, 800)); });
    // Steps, page steps and keys arrive here; the new position is read from sliderPosition because
    // the value is not yet updated when actionTriggered is emitted. SliderMove is left to
    // sliderMoved.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            ApplyPercent(std::clamp(m_slider->sliderPosition(), 25, 800));
    });
    // Buttons step 10 percent from the slider's value, held to 25..800.
    connect(m_minus, &QToolButton::clicked, this, [this] { ApplyPercent(std::max(25, m_slider->value() - 10)); });
    connect(m_plus, &QToolButton::clicked, this, [this] { ApplyPercent(std::min(800, m_slider->value() + 10)); });
}

void MCDlgNavigation::SetDocument(COrlinDICOMDoc* document)
{
    m_document = document;
    m_miniature->SetDocument(document);
    auto* view = document ? dynamic_cast<COrlinDICOMView*>(document->GetView()) : nullptr;
    // Rounded to the nearest percent (zoom 0.335 gives 33.5 + 0.5, so 34); 100 without a view.
    m_percent = view ? int(view->GetCurrentZoom() * 100 + 0.5) : 100;
    m_slider->setValue(m_percent);
}

COrlinDICOMDoc* MCDlgNavigation::GetDocument() const
{
    return m_document;
}

void MCDlgNavigation::SetZoom(double zoom)
{
    m_percent = int(zoom * 100 + 0.5);
    m_slider->setValue(m_percent);
}

void MCDlgNavigation::RedrawMiniature()
{
    m_miniature->update();
}

void MCDlgNavigation::ApplyPercent(int percent)
{
    // The slider, the view, the zoom display and the miniature are updated in that order, each
    // from the same percent.
    m_percent = percent;
    m_slider->setValue(percent);
    if (auto* view = m_document ? dynamic_cast<COrlinDICOMView*>(m_document->GetView()) : nullptr)
        view->SetZoom(true, percent / 100.0);
    if (m_showZoom)
        m_showZoom(percent / 100.0);
    m_miniature->update();
}
