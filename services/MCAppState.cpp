#include "services/MCAppState.h"

#include "services/IMainFrame.h"

namespace
{
MCAppState* g_installedState = nullptr;
}

void MCAppState::SelectTool(std::int32_t mode)
{
    toolMode = mode;
    if (IMainFrame* frame = GetMainFrame())
        frame->OnToolChanged();
}

MCAppState& GetAppState()
{
    if (g_installedState)
        return *g_installedState;
    static MCAppState defaults;
    return defaults;
}

MCAppState* SetAppState(MCAppState* state)
{
    MCAppState* previous = g_installedState;
    g_installedState = state;
    return previous;
}
