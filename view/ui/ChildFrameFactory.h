#pragma once

#include <cstdint>

class CChildFrame;
class COrlinDICOMDoc;
class QWidget;

// A child window for the document with its caption bar, ruler frame and image view; the view
// registers itself with the document. The window is shown maximised in the main frame's display
// mode (0 one image, 1 tiles) once it has been added to its MDI area (ActivateFrame).
CChildFrame* CreateViewChildFrame(COrlinDICOMDoc* document, QWidget* parent = nullptr);
