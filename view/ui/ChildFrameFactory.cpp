/*
 * Creates the child window for a document; the caller takes ownership.
 */
#include "view/ui/ChildFrameFactory.h"

#include "view/ui/CChildFrame.h"

CChildFrame* CreateViewChildFrame(COrlinDICOMDoc* document, QWidget* parent)
{
    return new CChildFrame(document, parent);
}
