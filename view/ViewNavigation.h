#pragma once

#include <cstdint>

class COrlinDICOMDoc;

// Frame steps the view starts (frame scroll bar, wheel, caption slider) while the document has no
// navigation of its own: the current frame moves (clamped), the series finds its current file,
// and the document announces the change (frameChanged); the view then refreshes itself.
// Returns whether the current frame changed.
bool GoToFrameOfDocument(COrlinDICOMDoc& document, std::int64_t position);
