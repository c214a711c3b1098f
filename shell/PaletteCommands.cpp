#include "shell/PaletteCommands.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "imaging/DisplayPalettes.h"
#include "imaging/MCImage.h"
#include "services/IDocumentView.h"

namespace {

void SetFramePalette(MCFrameState* frame, std::int32_t index)
{
    if (!frame || !frame->GetLayer())
        return;
    frame->GetLayer()->SetPaletteIndex(index);
    frame->DropDisplayBitmap();
}

} // namespace

bool HasGreyCurrentImage(COrlinDICOMDoc* document)
{
    MCFrameState* frame = document ? document->GetCurrentFrameState() : nullptr;
    MCLayer* layer = frame ? frame->GetLayer() : nullptr;
    MCImage* image = layer ? layer->GetImage() : nullptr;
    return image && image->GetBlock() && !IsColorImageBlock(image->GetBlock());
}

std::int32_t CurrentPaletteIndex(COrlinDICOMDoc* document)
{
    MCFrameState* frame = document ? document->GetCurrentFrameState() : nullptr;
    return frame && frame->GetLayer() ? frame->GetLayer()->GetPaletteIndex() : GrayscalePaletteIndex;
}

bool ApplyPalette(COrlinDICOMDoc* document, std::int32_t index, bool allFrames)
{
    if (!document || index < 0 || index >= BuiltInPaletteCount)
        return false;
    MCImageSeries& series = document->GetSeries();
    if (allFrames) {
        for (std::uint32_t i = 0; i < series.GetFrameCount(); ++i)
            SetFramePalette(series.GetFrameState(i), index);
    } else {
        SetFramePalette(document->GetCurrentFrameState(), index);
    }
    if (IDocumentView* view = document->GetView())
        view->Redraw(false);
    return true;
}
