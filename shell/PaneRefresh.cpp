/*
 * Builds the texts and selections of the zoom and frame combo boxes and of the thumbnail and
 * document items. The zoom combo holds one entry for each fixed factor. ShowZoom adds at most one
 * extra entry, for a zoom that matches none of them, and replaces it on each call.
 */
#include "shell/PaneRefresh.h"

QString ZoomText(double zoom)
{
    // A factor is shown as a percentage with two decimals, so 1.5 gives "150.00 %".
    return QString::asprintf("%.2f %%", zoom * 100.0);
}

MCZoomComboState MCZoomComboState::Initial()
{
    MCZoomComboState state;
    for (double factor : kZoomFactors)
        state.entries << ZoomText(factor);
    state.selected = 3;
    return state;
}

void MCZoomComboState::ShowZoom(double zoom)
{
    // The extra entry from an earlier call is dropped before matching, so no more than one extra
    // entry ever exists.
    while (entries.size() > qsizetype(kZoomFactors.size()))
        entries.removeLast();
    for (size_t i = 0; i < kZoomFactors.size(); ++i) {
        // The comparison is exact, so a zoom that differs from a fixed factor only by rounding
        // gets its own extra entry.
        if (kZoomFactors[i] == zoom) {
            selected = static_cast<int>(i);
            return;
        }
    }
    entries << ZoomText(zoom);
    selected = static_cast<int>(entries.size() - 1);
}

double MCZoomComboState::FactorOfEntry(int index)
{
    // Only fixed entries have a factor; the extra entry's index, like any index out of range,
    // gives -1.
    if (index < 0 || index >= static_cast<int>(kZoomFactors.size()))
        return -1.0;
    return kZoomFactors[size_t(index)];
}

MCFrameComboState MCFrameComboState::Fill(int frameCount, int currentFrame)
{
    MCFrameComboState state;
    state.entries = Numbers(1, frameCount);
    state.selected = Selected(frameCount, currentFrame);
    return state;
}

QStringList MCFrameComboState::Numbers(int from, int to)
{
    QStringList numbers;
    // A count of zero or less gives an empty list, and nothing is reserved.
    if (to >= from)
        numbers.reserve(to - from + 1);
    for (int i = from; i <= to; ++i)
        numbers << QString::number(i);
    return numbers;
}

int MCFrameComboState::Selected(int frameCount, int currentFrame)
{
    // A single-frame document selects nothing: a count of 1 with current frame 0 gives -1.
    return frameCount > 1 && currentFrame >= 0 && currentFrame < frameCount ? currentFrame : -1;
}

QString ThumbnailText(int position)
{
    // Positions start at zero but are shown from one, so 0 gives "Frame: 1".
    return QString::asprintf("%s: %d", "Frame", position + 1);
}

QString DocumentItemText(int position, bool hasDocument, const QString& title, bool isDicom, const QString& patientName)
{
    if (!hasDocument)
        return QString::asprintf("Document: %d", position);
    // A DICOM document with an empty patient name falls back to its title.
    if (isDicom && !patientName.isEmpty())
        return patientName;
    return title;
}
