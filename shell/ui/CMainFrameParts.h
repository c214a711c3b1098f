#pragma once

// Tables the main frame's files share: the panes by their command ids, the commands that open a file.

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

// Commands that open a file, a folder or a disc: none runs during a load, whichever window is active.
inline constexpr bool OpensAFile(int id)
{
    return id == cmd::kFileOpen || id == cmd::kOpenDicomdir || id == cmd::kOpenFromClipboard
           || (id >= cmd::kRecentFileFirst && id < cmd::kRecentFileFirst + 6);
}
} // namespace mainframe
