#include "shell/PaneRefresh.h"

QString ZoomText(double zoom)
{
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
    while (entries.size() > qsizetype(kZoomFactors.size()))
        entries.removeLast();
    for (size_t i = 0; i < kZoomFactors.size(); ++i) {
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
    if (index < 0 || index >= static_cast<int>(kZoomFactors.size()))
        return -1.0;
    return kZoomFactors[size_t(index)];
}

MCFrameComboState MCFrameComboState::Fill(int frameCount, int currentFrame)
{
    MCFrameComboState state;
    for (int i = 1; i <= frameCount; ++i)
        state.entries << QString::number(i);
    if (frameCount > 1 && currentFrame >= 0 && currentFrame < frameCount)
        state.selected = currentFrame;
    return state;
}

QString ThumbnailText(int position)
{
    return QString::asprintf("%s: %d", "Frame", position + 1);
}

QString DocumentItemText(int position, bool hasDocument, const QString& title, bool isDicom, const QString& patientName)
{
    if (!hasDocument)
        return QString::asprintf("Document: %d", position);
    if (isDicom && !patientName.isEmpty())
        return patientName;
    return title;
}
