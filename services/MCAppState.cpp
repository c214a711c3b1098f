/*
 * Holds the process-wide tool and display state that documents share. SelectTool stores the new
 * mode before telling the main frame, and LoadToolFonts copies the fonts and colours from the user
 * options. GetAppState answers with whatever object SetAppState installed last, else with one
 * default object.
 */
#include "services/MCAppState.h"

#include "services/IMainFrame.h"
#include "services/MCUserOptions.h"

namespace
{
MCAppState* g_installedState = nullptr;
}

void MCAppState::SelectTool(std::int32_t mode)
{
    // Stored before the notification so that the frame's handler already reads the new mode.
    toolMode = mode;
    if (IMainFrame* frame = GetMainFrame())
        frame->OnToolChanged();
}

// Heights come through the options' clamped getters, not the raw fields.
void MCAppState::LoadToolFonts(const MCUserOptions& options)
{
    annotationFont.face = options.annoFont.face;
    annotationFont.height = options.AnnotationFontHeight();
    annotationFont.color = options.dAnnoColor;
    // A weight of 401 already counts as bold; 400 and below do not.
    annotationFont.bold = options.annoFont.weight > 400 ? 1 : 0;
    annotationFont.italic = options.annoFont.italic ? 1 : 0;
    annotationFont.underline = options.annoFont.underline ? 1 : 0;

    measurementFont.face = options.measFont.face;
    measurementFont.height = options.MeasurementFontHeight();
    measurementFont.distanceColor = options.dDistColor;
    measurementFont.angleColor = options.dAngleColor;
    measurementFont.bold = options.measFont.weight > 400 ? 1 : 0;
    measurementFont.italic = options.measFont.italic ? 1 : 0;
    measurementFont.underline = options.measFont.underline ? 1 : 0;
}

MCAppState& GetAppState()
{
    if (g_installedState)
        return *g_installedState;
    // A function-local static, so it is built on first use and shared by every later call.
    static MCAppState defaults;
    return defaults;
}

MCAppState* SetAppState(MCAppState* state)
{
    MCAppState* previous = g_installedState;
    g_installedState = state;
    return previous;
}
