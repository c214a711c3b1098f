/*
 * Keeps the run's main frame as a plain global pointer; GetActiveDocument asks it and gives null
 * when none is installed.
 */
#include "services/IMainFrame.h"

namespace
{
IMainFrame* g_mainFrame = nullptr;
}

IMainFrame* GetMainFrame()
{
    return g_mainFrame;
}

IMainFrame* SetMainFrame(IMainFrame* frame)
{
    IMainFrame* previous = g_mainFrame;
    g_mainFrame = frame;
    return previous;
}

COrlinDICOMDoc* GetActiveDocument()
{
    return g_mainFrame ? g_mainFrame->GetActiveDocument() : nullptr;
}
