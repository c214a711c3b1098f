/*
 * Clamps a requested frame position into the document's frames and steps there, returning false
 * without a step when there are no frames or the target is already current.
 */
#include "view/ViewNavigation.h"

#include "document/COrlinDICOMDoc.h"

#include <algorithm>

bool GoToFrameOfDocument(COrlinDICOMDoc& document, std::int64_t position)
{
    MCImageSeries& series = document.GetSeries();
    const std::uint32_t count = series.GetFrameCount();
    if (count == 0)
        return false;
    const auto target = std::uint32_t(std::clamp<std::int64_t>(position, 0, std::int64_t(count) - 1));
    if (target == series.GetCurrentFrame())
        return false;
    document.GoToFrame(target);
    return true;
}
