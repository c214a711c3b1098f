#pragma once

#include <cstdint>

class COrlinDICOMDoc;

// Frame steps the view starts (frame scroll bar, caption slider): the position clamped to the
// frames, then the document's own step (GoToFrame), which refreshes the view and the panes.
// Returns whether the current frame changed.
bool GoToFrameOfDocument(COrlinDICOMDoc& document, std::int64_t position);
