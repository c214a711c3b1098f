#pragma once

#include "shell/MCCommandRouter.h"

class COrlinDICOMDoc;
class QMdiSubWindow;

// What the main frame needs of a child window: its document, the zoom of its view, the display
// modes, and the commands of its view and of itself (view first, then the frame).
class IChildFrame
{
public:
    virtual ~IChildFrame() = default;

    virtual COrlinDICOMDoc* GetDocument() const = 0;
    // The zoom of the view's current tile; 1.0 without a view.
    virtual double GetCurrentZoom() const = 0;
    // False when there is no view to zoom.
    virtual bool SetZoom(double zoom) = 0;
    virtual void SetEditMode() = 0;
    virtual void SetTileMode() = 0;
    // The view's and the frame's commands, in that order on the route.
    virtual ICommandTarget* ViewTarget() = 0;
    virtual ICommandTarget* FrameTarget() = 0;
};

// Makes the MDI child window of a document (not yet added to an MDI area). The child window's
// widget implements IChildFrame.
QMdiSubWindow* CreateChildFrame(COrlinDICOMDoc* document);

// The child frame of an MDI child window made by CreateChildFrame, or null.
IChildFrame* ChildFrameOf(QMdiSubWindow* window);
