#pragma once

// Tables the main frame's files share: the panes by their command ids.

#include "shell/CommandIds.h"

namespace mainframe
{
struct PaneInfo
{
    int id;
    const char* title;
};

// In creation order.
inline constexpr PaneInfo kPanes[] = {
    {cmd::kPaneThumbnails, "Thumbnails"},
    {cmd::kPaneDocuments, "Documents"},
    {cmd::kPaneDocumentList, "Document List"},
    {cmd::kPaneDicomdir, "DICOMDIR"},
    {cmd::kPaneAnnotations, "Annotations"},
    {cmd::kPaneLevelWindow, "Level-Window"},
    {cmd::kPaneTilesLayout, "Tiles Layout"},
    {cmd::kPaneColorScheme, "Color Scheme"},
    {cmd::kPaneNavigation, "Navigation"},
};
} // namespace mainframe
