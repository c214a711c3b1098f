/*
 * Builds the MDI child window for a document and connects it to the main frame. CreateChildFrame
 * makes the image view's child frame and gives its view callbacks that read the display mode, zoom
 * policy, zoom sub-tool and kept zoom from the main frame or application state. It sends the
 * view's zoom reports and picture changes on to the main frame. It also attaches an adapter object
 * that answers IChildFrame for the window. ChildFrameOf finds that adapter again later. The
 * adapter and its command targets hold guarded pointers, so they return defaults once the frame or
 * view is destroyed.
 */
#include "shell/ui/ChildFactory.h"

#include "document/COrlinDICOMDoc.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "services/IMainFrame.h"
#include "services/MCUserOptions.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/ChildFrameFactory.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace
{
CMainFrame* MainFrame()
{
    // Null whenever the main frame is absent or is not a CMainFrame, so every caller below checks
    // the result first.
    return dynamic_cast<CMainFrame*>(GetMainFrame());
}

// A view's or child frame's own commands as a stop on the route: only the ids it decides.
template <typename Target>
class MCWidgetTarget final : public ICommandTarget
{
public:
    explicit MCWidgetTarget(Target* target) : m_target(target) {}
    bool OnCommand(int id) override
    {
        MCCommandState state;
        // The target runs the id only when its own OnUpdateCommand claims it. Returning false lets
        // the route offer the id to the next stop. A destroyed target declines every id.
        return m_target && m_target->OnUpdateCommand(id, state) && m_target->OnCommand(id);
    }
    bool OnUpdateCommand(int id, MCCommandState& state) override
    {
        return m_target && m_target->OnUpdateCommand(id, state);
    }

private:
    // Becomes null when the widget is deleted, which turns every call into a refusal.
    QPointer<Target> m_target;
};

// What the main frame asks of a child window, answered by the image view's child frame. It lives
// as a child object of the window, so it goes with it.
class MCChildFrameAdapter final : public QObject, public IChildFrame
{
public:
    // Parenting to the frame ties the adapter's lifetime to the window. The view target is fixed
    // to the view the frame has at this moment.
    explicit MCChildFrameAdapter(CChildFrame* frame)
        : QObject(frame), m_frame(frame), m_view(frame->GetView()), m_frameTarget(frame)
    {
        setObjectName(QStringLiteral("childFrameAdapter"));
    }

    COrlinDICOMDoc* GetDocument() const override { return m_frame ? m_frame->GetDocument() : nullptr; }
    double GetCurrentZoom() const override { return m_frame ? m_frame->GetView()->GetCurrentZoom() : 1.0; }
    bool SetZoom(double zoom) override
    {
        if (!m_frame)
            return false;
        m_frame->GetView()->SetZoom(true, zoom);
        return true;
    }
    void SetEditMode() override
    {
        if (m_frame)
            m_frame->SetEditMode();
    }
    void SetTileMode() override
    {
        if (m_frame)
            m_frame->SetTileMode();
    }
    ICommandTarget* ViewTarget() override { return &m_view; }
    ICommandTarget* FrameTarget() override { return &m_frameTarget; }

private:
    QPointer<CChildFrame> m_frame;
    MCWidgetTarget<COrlinDICOMView> m_view;
    MCWidgetTarget<CChildFrame> m_frameTarget;
};
} // namespace

QMdiSubWindow* CreateChildFrame(COrlinDICOMDoc* document)
{
    // Set through the class on every creation, so all child frames share the latest source; with
    // no main frame the mode reads as 0.
    CChildFrame::SetMainDisplayModeSource([] {
        const CMainFrame* main = MainFrame();
        return main ? main->GetDisplayMode() : 0;
    });
    CChildFrame* frame = CreateViewChildFrame(document);
    COrlinDICOMView* view = frame->GetView();
    view->SetZoomPolicySource([] {
        COrlinDICOMApp* app = COrlinDICOMApp::Instance();
        // Without an application instance, the zoom policy comes from the user options instead.
        return app ? app->ShellState().zoomPolicy : GetUserOptions().zoomPolicy;
    });
    view->SetZoomSubToolSource([] {
        COrlinDICOMApp* app = COrlinDICOMApp::Instance();
        return app ? app->ShellState().zoomSubTool : 0;
    });
    view->SetKeptZoomSource([] {
        const CMainFrame* main = MainFrame();
        return main ? main->GetKeptZoom() : 1.0;
    });
    // The zoom box shows the zoom of the window in front; the others show theirs when they come
    // to the front.
    QObject::connect(view, &COrlinDICOMView::zoomReported, view, [frame](double zoom) {
        // The connection's context is the view, so it ends with the view; a zoom from a window
        // behind the front one is not shown.
        CMainFrame* main = MainFrame();
        if (main && main->MdiArea()->currentSubWindow() == frame)
            main->ShowZoom(zoom);
    });
    QObject::connect(view, &COrlinDICOMView::pictureChanged, view, [] {
        if (CMainFrame* main = MainFrame())
            main->RedrawNavigationMiniature();
    });
    // Not stored anywhere: the frame owns it as a child object, and ChildFrameOf finds it by its
    // object name.
    new MCChildFrameAdapter(frame);
    return frame;
}

IChildFrame* ChildFrameOf(QMdiSubWindow* window)
{
    if (!window)
        return nullptr;
    // Only direct children named as the adapter sets itself; windows made elsewhere fall back to
    // their widget.
    if (auto* adapter = window->findChild<MCChildFrameAdapter*>(QStringLiteral("childFrameAdapter"), Qt::FindDirectChildrenOnly))
        return adapter;
    return dynamic_cast<IChildFrame*>(window->widget());
}
