#pragma once

// Tables the main frame's files share: the display palettes and the panes by their command ids.

#include "processing/ProcessingCommands.h"
#include "shell/CommandIds.h"

#include <utility>

namespace mainframe
{
// The display palettes, by their command ids.
inline const std::pair<int, const char*> kPalettes[] = {
    {ProcCmd::kPaletteGrayscale, "Grayscale"}, {ProcCmd::kPaletteBlackbody, "Blackbody"},
    {ProcCmd::kPaletteBlackbody + 1, "Cardiac"}, {ProcCmd::kPaletteBlackbody + 2, "Fiveramp"},
    {ProcCmd::kPaletteBlackbody + 3, "Flow"}, {ProcCmd::kPaletteBlackbody + 4, "Fusion16"},
    {ProcCmd::kPaletteBlackbody + 5, "GE_Color"}, {ProcCmd::kPaletteBlackbody + 6, "GrayRain"},
    {ProcCmd::kPaletteHotiron, "Hotiron"}, {ProcCmd::kPaletteHotiron + 1, "NIH"},
    {ProcCmd::kPaletteSpectrum, "Spectrum"}, {ProcCmd::kPaletteSlope, "Slope"},
};

struct PaneInfo
{
    int id;
    const char* title;
    const char* commandText;
};

// In creation order.
inline constexpr PaneInfo kPanes[] = {
    {cmd::kPaneThumbnails, "Thumbnails", "&Thumbnails"},
    {cmd::kPaneDocuments, "Documents", "&Documents"},
    {cmd::kPaneDocumentList, "Document List", "Doc&uments List"},
    {cmd::kPaneDicomdir, "DICOMDIR", "D&ICOMDIR"},
    {cmd::kPaneAnnotations, "Annotations", "&Font"},
    {cmd::kPaneLevelWindow, "Level-Window", "&Level Window"},
    {cmd::kPaneTilesLayout, "Tiles Layout", "Til&es Layout"},
    {cmd::kPaneColorScheme, "Color Scheme", "&Color Scheme"},
    {cmd::kPaneNavigation, "Navigation", "&Navigation"},
};
} // namespace mainframe
