/*
 * Hosts an image view as a child, with rulers along the top and left, scroll bars on the right and
 * bottom and a size box in their corner. The view drives it: its scrollSynced signal carries
 * ranges, positions, zoom and origin, which OnScrollSynced copies into the bars and the ruler
 * state, and bar actions go back to the view as PanBy deltas. In tile mode (display mode source
 * returning 1) rulers and bars are gone. The ruler setters only set a flag, so a toggle takes
 * effect in layout only when LayOutClient runs.
 */
#include "view/ui/MCFolderFrame.h"

#include "document/COrlinDICOMDoc.h"
#include "document/OverlayFont.h"
#include "view/MCDocumentFrames.h"
#include "view/ViewPainting.h"
#include "services/IMainFrame.h"
#include "view/ui/COrlinDICOMView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

MCFolderFrame::MCFolderFrame(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("rulerFrame"));
    m_horizontalBar = new QScrollBar(Qt::Horizontal, this);
    m_verticalBar = new QScrollBar(Qt::Vertical, this);
    m_horizontalBar->setObjectName(QStringLiteral("horizontalScrollBar"));
    m_verticalBar->setObjectName(QStringLiteral("verticalScrollBar"));
    m_sizeBox = new QWidget(this);
    m_sizeBox->setAutoFillBackground(true);
    for (QScrollBar* bar : {m_horizontalBar, m_verticalBar}) {
        // Empty and disabled until the first sync.
        bar->setRange(0, 0);
        bar->setEnabled(false);
    }
    // Actions rather than value changes: the bar's own value is not applied; the view pans and
    // reports back through the sync.
    connect(m_horizontalBar, &QScrollBar::actionTriggered, this, [this](int action) { OnBarAction(true, action); });
    connect(m_verticalBar, &QScrollBar::actionTriggered, this, [this](int action) { OnBarAction(false, action); });
    setMouseTracking(true);
}

void MCFolderFrame::SetView(COrlinDICOMView* view)
{
    m_view = view;
    if (!view)
        return;
    view->setParent(this);
    // The filter lets this frame see mouse moves over the view for the ruler markers.
    view->installEventFilter(this);
    connect(view, &COrlinDICOMView::scrollSynced, this, &MCFolderFrame::OnScrollSynced);
    LayOutClient();
}

int MCFolderFrame::RulerThickness() const
{
    const QFont font = MakeOverlayFont(QStringLiteral("Lucida"), 10, 400, false, false);
    // Height of "9999" in the overlay font plus 4; computed afresh on each call.
    return MeasureOverlayText(font, QStringLiteral("9999")).height() + 4;
}

QRect MCFolderFrame::GetHorizontalRulerRect() const
{
    if (!m_horizontalRuler || TileMode())
        return QRect();
    // The horizontal ruler starts right of the vertical one, and the vertical one below the
    // horizontal, so the corner square belongs to neither. Example: thickness 18 gives a
    // horizontal ruler from x 18, rows 0..17.
    const int left = m_verticalRuler && !TileMode() ? RulerThickness() : 0;
    return QRect(QPoint(left, 0), QPoint(width() - 1, RulerThickness() - 1));
}

QRect MCFolderFrame::GetVerticalRulerRect() const
{
    if (!m_verticalRuler || TileMode())
        return QRect();
    const int top = m_horizontalRuler && !TileMode() ? RulerThickness() : 0;
    return QRect(QPoint(0, top), QPoint(RulerThickness() - 1, height() - 1));
}

void MCFolderFrame::LayOutClient()
{
    if (!m_view)
        return;
    const int W = width(), H = height();
    const bool bars = !TileMode();
    // In tile mode the bar extent is 0, so the bars are hidden and the view reaches the edges.
    const int sw = bars ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const int sh = sw;
    const QRect v = GetVerticalRulerRect();
    const QRect h = GetHorizontalRulerRect();
    // The view starts two past the ruler's last pixel, leaving a one-pixel gap: ruler bottom 17
    // gives top 19.
    const int left = v.isNull() ? 0 : v.right() + 2;
    const int top = h.isNull() ? 0 : h.bottom() + 2;
    m_view->setGeometry(QRect(QPoint(left, top), QPoint(W - sw - 1, H - sh - 1)));
    m_verticalBar->setVisible(sw != 0 && H != sh);
    m_horizontalBar->setVisible(sh != 0 && W != sw);
    m_sizeBox->setVisible(sw != 0 && sh != 0);
    // Geometry is set even for hidden bars, so a later show finds them in place.
    m_verticalBar->setGeometry(W - sw, 0, sw, H - sh);
    m_horizontalBar->setGeometry(0, H - sh, W - sw, sh);
    m_sizeBox->setGeometry(W - sw, H - sh, sw, sh);
    update();
}

void MCFolderFrame::OnScrollSynced(const MCScrollSync& sync)
{
    if (!sync.valid || !m_view)
        return;
    const double dpr = m_view->devicePixelRatioF();
    auto setBar = [](QScrollBar* bar, int range, int page, int position) {
        // Signals are blocked while the view's numbers are copied in, so nothing reacts to the
        // bars being set.
        const QSignalBlocker block(bar);
        bar->setRange(0, range);
        // A zero range disables the bar; the page step is at least 1 and the position is set only
        // on an enabled bar.
        bar->setEnabled(range != 0);
        if (range != 0)
            bar->setPageStep(std::max(1, page));
        if (bar->isEnabled())
            bar->setValue(position);
    };
    setBar(m_horizontalBar, sync.horizontalRange, sync.horizontalPage, sync.horizontalPosition);
    setBar(m_verticalBar, sync.verticalRange, sync.verticalPage, sync.verticalPosition);
    // Zoom and origin arrive in device pixels and are divided by the view's pixel ratio; floor
    // rounds negative origins down: -3 at ratio 2 gives -1.5, then -2.
    const double zoom = sync.zoom / dpr;
    // Where image pixel (0, 0) lands, in this window.
    const QPoint origin = m_view->geometry().topLeft()
        + QPoint(int(std::floor(sync.origin.x() / dpr)), int(std::floor(sync.origin.y() / dpr)));
    const RulerScale scale = CurrentRulerScale();
    // A frame step syncs too: rulers that would look the same are not painted again.
    if (zoom == m_rulerZoom && origin == m_origin && scale == m_rulerScale)
        return;
    m_rulerZoom = zoom;
    m_origin = origin;
    m_rulerScale = scale;
    UpdateRulers();
}

MCFolderFrame::RulerScale MCFolderFrame::CurrentRulerScale() const
{
    RulerScale scale;
    // Spacing is taken from the document only for units 0 and 1; other units keep spacing 1.0.
    scale.units = m_view ? m_view->GetMeasurementUnits() : 0;
    if (COrlinDICOMDoc* document = m_view ? m_view->GetDocument() : nullptr;
        document && (scale.units == 0 || scale.units == 1))
        GetViewPixelSpacing(*document, scale.spacingX, scale.spacingY);
    return scale;
}

void MCFolderFrame::UpdateRulers()
{
    // Only the rulers: the whole window would repaint the view and both scroll bars under it.
    const QRect open(0, 0, m_verticalBar->isVisible() ? m_verticalBar->x() : width(),
                     m_horizontalBar->isVisible() ? m_horizontalBar->y() : height());
    update(QRegion(GetHorizontalRulerRect() & open) + QRegion(GetVerticalRulerRect() & open));
}

void MCFolderFrame::OnBarAction(bool horizontal, int action)
{
    if (!m_view)
        return;
    QScrollBar* bar = horizontal ? m_horizontalBar : m_verticalBar;
    int d = 0;
    // Single steps pan 1 and page steps 20, with the sign opposite the bar's direction; other
    // actions are ignored.
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        d = 1;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        d = -1;
        break;
    case QAbstractSlider::SliderPageStepSub:
        d = 20;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        d = -20;
        break;
    case QAbstractSlider::SliderMove: {
        const QPoint offset = m_view->GetCurrentScrollOffset();
        // A dragged slider pans by the offset minus the new position: offset 120, slider at 100
        // gives 20.
        d = (horizontal ? offset.x() : offset.y()) - bar->sliderPosition();
        break;
    }
    default:
        return;
    }
    m_view->PanBy(horizontal ? d : 0, horizontal ? 0 : d);
}

void MCFolderFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutClient();
}

bool MCFolderFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The mouse markers follow the mouse over the view.
    if (watched == m_view && event->type() == QEvent::MouseMove && (m_horizontalRuler || m_verticalRuler))
        UpdateRulers();
    // The event still goes on to the view.
    return QWidget::eventFilter(watched, event);
}

void MCFolderFrame::contextMenuEvent(QContextMenuEvent* event)
{
    // The units menu belongs to a right press on the rulers; anywhere else it has no place.
    event->accept();
    const QPoint at = event->pos();
    if (!m_view || event->reason() != QContextMenuEvent::Mouse
        || !(GetHorizontalRulerRect().contains(at) || GetVerticalRulerRect().contains(at)))
        return;
    // The units menu, laid out by the command table.
    QMenu menu(this);
    for (const MCPlaceEntry& entry : commands::Layout(QStringLiteral("rulers"))) {
        const MCCommandInfo* row = entry.separator ? nullptr : commands::Find(entry.id);
        // Separator entries and ids not found in the table both become separators.
        if (row == nullptr) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(row->text);
        action->setObjectName(QStringLiteral("cmd%1").arg(entry.id));
        action->setData(entry.id);
        action->setStatusTip(row->statusTip);
        MCCommandState state;
        // Enabled and checked state is read once, when the menu is built.
        m_view->OnUpdateCommand(entry.id, state);
        action->setEnabled(state.enabled);
        action->setCheckable(row->checkable);
        action->setChecked(state.checked);
        const int id = entry.id;
        // The view is the connection's context, so the connection ends with the view.
        connect(action, &QAction::triggered, m_view, [this, id] {
            // The active window's route reaches this view first; another view is told directly.
            IMainFrame* frame = GetMainFrame();
            const bool active = frame && frame->GetActiveDocument() == m_view->GetDocument();
            // Routing is tried only when this view's document is the active one; if that fails or
            // routing does not handle the id, the view runs it.
            if (!active || !frame->RouteCommand(id))
                m_view->OnCommand(id);
        });
    }
    // exec blocks until the menu closes; the menu is local and goes with it.
    menu.exec(event->globalPos());
}

void MCFolderFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette pal = palette();
    // The whole window is filled first; the view and bars cover their own areas.
    painter.fillRect(rect(), pal.color(QPalette::Button));
    if (!m_view)
        return;
    const RulerScale scale = CurrentRulerScale();
    const double sx = scale.spacingX, sy = scale.spacingY;
    const std::int32_t units = scale.units;
    // The cursor is read directly, since mouse moves over the view reach this window only through
    // the filter.
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    const QRect v = GetVerticalRulerRect();
    const QRect h = GetHorizontalRulerRect();
    MCRulerPaint ruler;
    // Zoom and origin come from the last sync, not from the view now.
    ruler.zoom = m_rulerZoom;
    ruler.units = units;
    ruler.fill = pal.color(QPalette::Button);
    ruler.tick = pal.color(QPalette::ButtonText);
    ruler.shadow = pal.color(QPalette::Dark);
    if (!v.isNull()) {
        ruler.horizontal = false;
        ruler.rect = v;
        ruler.origin = m_origin.y();
        ruler.start = v.top();
        ruler.spacing = sy;
        // A marker is drawn only when the pointer is past the ruler's inner edge and within its
        // span; -1 means none.
        ruler.mouse = mouse.x() >= v.right() && mouse.y() >= v.top() && mouse.y() <= v.bottom() ? mouse.y() : -1;
        DrawRuler(painter, ruler);
    }
    if (!h.isNull()) {
        ruler.horizontal = true;
        ruler.rect = h;
        ruler.origin = m_origin.x();
        ruler.start = h.left();
        ruler.spacing = sx;
        ruler.mouse = mouse.y() >= h.bottom() && mouse.x() >= h.left() && mouse.x() <= h.right() ? mouse.x() : -1;
        DrawRuler(painter, ruler);
    }
    if (!v.isNull() && !h.isNull())
        painter.fillRect(QRect(QPoint(0, 0), QPoint(v.right() + 1, h.bottom() + 1)), pal.color(QPalette::Button));
}
