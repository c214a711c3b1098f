#pragma once

#include <QList>

#include <cstdint>

class COrlinDICOMDoc;

// Whether the document's current frame shows a grey image (palettes and level/window apply).
bool HasGreyCurrentImage(COrlinDICOMDoc* document);
// The palette of the current frame's image; 7 (grey) without one.
std::int32_t CurrentPaletteIndex(COrlinDICOMDoc* document);
// Gives the current frame, or every frame, the palette (an index outside 0..11 is refused; colour
// frames keep their colours) and redraws the document's view. No undo step.
bool ApplyPalette(COrlinDICOMDoc* document, std::int32_t index, bool allFrames);
// Gives each open grey document its current frame's palette again, on every frame when
// `allFrames` (the switch "Apply Palettes To All" just changed).
void ReapplyCurrentPalettes(const QList<COrlinDICOMDoc*>& documents, bool allFrames);
