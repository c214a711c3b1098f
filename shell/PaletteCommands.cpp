/*
 * Helpers for the palette commands. Each helper walks from a document through its current frame
 * state and layer to the image, stopping with a default at the first null. ReapplyCurrentPalettes
 * joins them: for each grey document it reads the current palette index and applies it again.
 */
#include "shell/PaletteCommands.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "imaging/DisplayPalettes.h"
#include "imaging/MCImage.h"
#include "processing/ProcessingCommands.h"

bool HasGreyCurrentImage(COrlinDICOMDoc* document)
{
    MCFrameState* frame = document ? document->GetCurrentFrameState() : nullptr;
    MCLayer* layer = frame ? frame->GetLayer() : nullptr;
    MCImage* image = layer ? layer->GetImage() : nullptr;
    // An image without a block counts as not grey.
    return image && image->GetBlock() && !IsColorImageBlock(image->GetBlock());
}

std::int32_t CurrentPaletteIndex(COrlinDICOMDoc* document)
{
    MCFrameState* frame = document ? document->GetCurrentFrameState() : nullptr;
    // The grey palette index is also returned when there is no document, no frame state or no
    // layer.
    return frame && frame->GetLayer() ? frame->GetLayer()->GetPaletteIndex() : GrayscalePaletteIndex;
}

bool ApplyPalette(COrlinDICOMDoc* document, std::int32_t index, bool allFrames)
{
    // The frames shown while a file loads are replaced when it is whole: a palette set on them
    // would be lost.
    return document && !document->IsLoading() && ApplyDocumentPalette(*document, index, allFrames);
}

void ReapplyCurrentPalettes(const QList<COrlinDICOMDoc*>& documents, bool allFrames)
{
    // Null and non-grey documents are skipped. ApplyPalette's result is ignored, so a document
    // still loading is passed over without notice.
    for (COrlinDICOMDoc* document : documents)
        if (document && HasGreyCurrentImage(document))
            ApplyPalette(document, CurrentPaletteIndex(document), allFrames);
}
