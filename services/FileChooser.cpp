/*
 * Holds one process-wide chooser pointer, not owned, that ChooseFile forwards to; without one a
 * request is declined, keeping its filter index.
 */
#include "services/FileChooser.h"

namespace
{
IFileChooser* g_chooser = nullptr;
}

FileChooserResult ChooseFile(const FileChooserRequest& request)
{
    if (g_chooser)
        return g_chooser->Choose(request);
    FileChooserResult declined;
    declined.filterIndex = request.filterIndex;
    return declined;
}

IFileChooser* SetFileChooser(IFileChooser* chooser)
{
    IFileChooser* previous = g_chooser;
    g_chooser = chooser;
    return previous;
}

IFileChooser* GetFileChooser()
{
    return g_chooser;
}
