#include "view/ui/CChildFrame.h"

#include "document/COrlinDICOMDoc.h"
#include "services/Help.h"
#include "services/IMainFrame.h"
#include "services/Profile.h"
#include "view/ViewMath.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCFolderFrame.h"
#include "view/ui/MCInfoBar.h"

#include <QApplication>
#include <QMdiArea>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <utility>

CChildFrame::CChildFrame(COrlinDICOMDoc* document, QWidget* parent)
    : QMdiSubWindow(parent), m_document(document)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto* inside = new QWidget(this);
    auto* layout = new QVBoxLayout(inside);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_captionBar = new MCInfoBar(inside);
    m_captionBar->hide();
    m_rulerFrame = new MCFolderFrame(inside);
    m_rulerFrame->SetDisplayModeSource([this] { return m_displayMode; });
    m_view = new COrlinDICOMView(document, m_rulerFrame);
    m_view->setObjectName(QStringLiteral("imageView"));
    m_view->SetDisplayModeSource([this] { return m_displayMode; });
    m_rulerFrame->SetView(m_view);
    layout->addWidget(m_captionBar);
    layout->addWidget(m_rulerFrame, 1);
    setWidget(inside);
    if (document)
        setWindowTitle(document->GetTitle());

    connect(m_view, &COrlinDICOMView::frameSliderSyncRequested, this, &CChildFrame::SyncFrameSlider);
    connect(m_view, &COrlinDICOMView::resized, this, &CChildFrame::OnViewResized);
    connect(m_view, &COrlinDICOMView::documentBound, this, [this, layout](COrlinDICOMDoc* bound) {
        m_document = bound;
        m_captionBar->SetDocument(bound);
        // The caption bar takes its place above the view now, before the view lays out and fits
        // its frames (the bound signal comes first).
        layout->activate();
    });
    connect(this, &QMdiSubWindow::aboutToActivate, this, &CChildFrame::OnActivated);
}

namespace
{
std::function<std::int32_t()>& MainDisplayModeSource()
{
    static std::function<std::int32_t()> source;
    return source;
}
} // namespace

CChildFrame::~CChildFrame() = default;

void CChildFrame::SetMainDisplayModeSource(std::function<std::int32_t()> source)
{
    MainDisplayModeSource() = std::move(source);
}

void CChildFrame::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    if (m_activated)
        return;
    // Laid out as soon as the MDI area has given the window its size, not at a later pass: the
    // first drawing then has the finished layout and zoom.
    if (HasItsSize()) {
        ActivateFrame(MainDisplayModeSource() ? MainDisplayModeSource()() : 0);
        return;
    }
    // Else at the resize that maximises it; a window left smaller than the area, at the next pass.
    QTimer::singleShot(0, this, [this] {
        if (!m_activated)
            ActivateFrame(MainDisplayModeSource() ? MainDisplayModeSource()() : 0);
    });
}

void CChildFrame::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    if (!m_activated) {
        if (isVisible() && HasItsSize())
            ActivateFrame(MainDisplayModeSource() ? MainDisplayModeSource()() : 0);
        return;
    }
    if (event->size() == event->oldSize())
        return;
    // Resized, restored or maximised: the picture is laid out by the zoom policy again, as for a
    // new document; the other mode's layout when it is shown. The view has its new size now when
    // the window is shown, else at a later pass of this turn's layout.
    m_modeStale[m_displayMode == 1 ? 0 : 1] = true;
    m_policyOwed = true;
    OnViewResized();
    SettleAfterLayout();
}

void CChildFrame::changeEvent(QEvent* event)
{
    const auto* change = event->type() == QEvent::WindowStateChange ? static_cast<QWindowStateChangeEvent*>(event) : nullptr;
    const bool restoring = change && !change->isOverride() && (change->oldState() & Qt::WindowMaximized);
    QMdiSubWindow::changeEvent(event);
    // Opened maximised, the window has never had a size of its own: the area would restore it to
    // the smallest one, its title and no picture.
    if (!restoring || m_placed || mdiArea() == nullptr || !mdiArea()->isVisible()
        || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        return;
    m_placed = true;
    setGeometry(CascadePlace());
}

QRect CChildFrame::CascadePlace() const
{
    const QSize room = parentWidget() ? parentWidget()->size() : size();
    // One title bar further down and right per window opened before, as long as the window keeps
    // most of the room.
    const int step = std::max(1, contentsMargins().top());
    const int places = std::max(1, room.height() / 4 / step);
    const int index = std::max<qsizetype>(0, mdiArea()->subWindowList(QMdiArea::CreationOrder).indexOf(this));
    const QPoint at((index % places) * step, (index % places) * step);
    const QSize size(std::min(room.width() - 10, room.width() - at.x()), std::min(room.height() - 50, room.height() - at.y()));
    return QRect(at, size.expandedTo(minimumSizeHint()));
}

void CChildFrame::OnViewResized()
{
    // The area lays the window out in more than one pass (title bar, caption lines, frame scroll
    // bar): every pass of the turn that gave the window its new size lays it out again.
    if (!m_policyOwed)
        return;
    m_view->RelayoutByZoomPolicy();
    m_modeStale[m_displayMode == 1 ? 1 : 0] = false;
}

void CChildFrame::SettleAfterLayout()
{
    if (m_settling)
        return;
    m_settling = true;
    QTimer::singleShot(0, this, [this] {
        m_settling = false;
        m_policyOwed = false;
    });
}

bool CChildFrame::HasItsSize() const
{
    // Shown maximised, the window takes the whole area once shown: that resize is the last.
    return parentWidget() != nullptr && size() == parentWidget()->size();
}

void CChildFrame::ActivateFrame(std::int32_t mainDisplayMode)
{
    m_activated = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A window its host has shown keeps its state: showing it again would also activate it.
    if (!isVisible())
        showMaximized();
    // The window's own layout first: it gives the inside its size.
    if (QLayout* own = layout())
        own->activate();
    if (QLayout* inside = widget() ? widget()->layout() : nullptr)
        inside->activate();
    if (mainDisplayMode == 1)
        SetTileMode();
    else
        SetEditMode();
    m_view->OnDocumentChanged(1);
    m_captionBar->SetDocument(m_document);
    QApplication::restoreOverrideCursor();
}

void CChildFrame::OnActivated()
{
    m_captionBar->SetDocument(m_document);
    if (IMainFrame* main = GetMainFrame())
        main->OnActiveDocumentChanged(m_document);
    m_view->OnCommand(COrlinDICOMView::kCmdResetTool);
}

void CChildFrame::SetRulers(bool horizontal, bool vertical)
{
    m_rulerFrame->SetHorizontalRuler(horizontal);
    m_rulerFrame->SetVerticalRuler(vertical);
}

void CChildFrame::ShowInMode()
{
    m_captionBar->show();
    m_rulerFrame->LayOutClient();
}

void CChildFrame::SetEditMode()
{
    m_displayMode = 0;
    m_view->SetLayoutMode(0);
    SetRulers(m_savedHorizontalRuler, m_savedVerticalRuler);
    ShowInMode();
    // Its picture was laid out at another size of the window.
    if (std::exchange(m_modeStale[0], false))
        m_view->RelayoutByZoomPolicy();
}

void CChildFrame::SetTileMode()
{
    const std::int32_t previous = m_displayMode;
    m_displayMode = 1;
    m_view->SetLayoutMode(1);
    m_view->SelectTileLayout(GetViewTileLayoutIndex());
    if (previous == 0) {
        m_savedHorizontalRuler = m_rulerFrame->HorizontalRuler();
        m_savedVerticalRuler = m_rulerFrame->VerticalRuler();
    }
    SetRulers(false, false);
    ShowInMode();
    // The preset's fit after the rulers and scroll bars have gone: the tiles have their size.
    ApplyTilesLayoutSetting();
    if (std::exchange(m_modeStale[1], false))
        m_view->RelayoutByZoomPolicy();
}

void CChildFrame::ApplyTilesLayoutSetting()
{
    const QString section = QStringLiteral("Tiles Layout");
    const int preset = GetProfileInt(section, QStringLiteral("Layout"), 3);
    const int columns = GetProfileInt(section, QStringLiteral("Columns"), 4);
    const int rows = GetProfileInt(section, QStringLiteral("Rows"), 4);
    const int size = GetProfileInt(section, QStringLiteral("Size"), 3);
    const viewmath::TilePreset resolved = viewmath::ResolveTilePreset(preset, rows, columns, size);
    if (resolved.kind == viewmath::PresetKind::AllImages) {
        SelectViewTileLayout(2);
    } else if (resolved.kind == viewmath::PresetKind::Grid) {
        if (GetViewTileLayoutIndex() != 1)
            SelectViewTileLayout(1);
        ApplyTileGrid(resolved.grid.rows, resolved.grid.columns, resolved.grid.span);
    }
}

int CChildFrame::GetViewTileLayoutIndex() const
{
    if (!m_view)
        return -1;
    return m_view->GetLayoutMode() == 1 ? m_view->GetTileLayoutIndex() : 0;
}

void CChildFrame::SelectViewTileLayout(int index)
{
    if (m_view)
        m_view->SelectTileLayout(index);
}

void CChildFrame::ApplyTileGrid(std::uint32_t rows, std::uint32_t columns, std::uint32_t span)
{
    if (!m_view)
        return;
    m_view->SetTileGrid(rows, columns, span);
    m_view->OnFitOnScreen();
}

void CChildFrame::SyncFrameSlider()
{
    if (m_captionBar->GetDocument())
        m_captionBar->SyncSlider();
}

bool CChildFrame::OnUpdateCommand(int id, MCCommandState& state) const
{
    const bool enabled = m_view && m_view->GetLayoutMode() != 1;
    switch (id) {
    case kCmdToggleHorizontalRuler:
        state.enabled = enabled;
        state.checked = enabled && m_savedHorizontalRuler;
        return true;
    case kCmdToggleVerticalRuler:
        state.enabled = enabled;
        state.checked = enabled && m_savedVerticalRuler;
        return true;
    case kCmdToggleRulers:
        state.enabled = enabled;
        state.checked = enabled && m_savedHorizontalRuler && m_savedVerticalRuler;
        return true;
    case kCmdToggleGrid:
        state.enabled = enabled;
        state.checked = enabled && m_grid;
        return true;
    case kCmdPaletteGrayscale: {
        // Enabled as the document's palette command is; disabled while nobody handles it.
        MCCommandState target;
        state.enabled = m_document && m_document->OnUpdateCommand(kCmdGrayscalePalette, target) && target.enabled;
        return true;
    }
    case kCmdHelpLevelWindow:
        state.enabled = true;
        return true;
    default:
        return false;
    }
}

bool CChildFrame::OnCommand(int id)
{
    MCCommandState state;
    if (!OnUpdateCommand(id, state))
        return false;
    if (!state.enabled)
        return true;
    switch (id) {
    case kCmdToggleHorizontalRuler:
        m_savedHorizontalRuler = !m_savedHorizontalRuler;
        break;
    case kCmdToggleVerticalRuler:
        m_savedVerticalRuler = !m_savedVerticalRuler;
        break;
    case kCmdToggleRulers: {
        const bool on = !(m_savedHorizontalRuler && m_savedVerticalRuler);
        m_savedHorizontalRuler = m_savedVerticalRuler = on;
        break;
    }
    case kCmdToggleGrid:
        m_grid = !m_grid;
        m_view->SetShowGrid(m_grid);
        return true;
    case kCmdPaletteGrayscale:
        if (m_document)
            m_document->RouteCommand(kCmdGrayscalePalette);
        return true;
    case kCmdHelpLevelWindow:
        ShowHelp(0x10000 + cmd::kToolLevelWindow);
        return true;
    default:
        return true;
    }
    SetRulers(m_savedHorizontalRuler, m_savedVerticalRuler);
    m_rulerFrame->LayOutClient();
    m_view->RelayoutTiles(false, false);
    return true;
}
