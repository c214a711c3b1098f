#pragma once

#include "services/ColorRef.h"

#include <QString>

#include <cstdint>

class MCUserOptions;

// Tool modes the document layer knows; other values belong to other tools.
enum ToolMode : std::int32_t
{
    kToolPan = 1,
    kToolLevelWindow = 2,
    kToolDistance = 13,
    kToolAngle = 14,
    kToolCineRunning = 15,
    kToolText = 16,
    kToolArrow = 17,
    kToolMoveAnnotation = 18,
    kToolEraseAnnotation = 19,
    kToolZoom = 20,
};

enum CineMode : std::int32_t
{
    kCineNone = 0,
    kCinePlay = 1,
    kCineReverse = 2,
    kCineLoop = 3,
    kCineSweep = 4,
    kCineFastForward = 5,
};

// The font the text and arrow tools draw with.
struct MCAnnotationToolFont
{
    QString face = QStringLiteral("Verdana");
    std::int32_t height = 12;
    COLORREF color = 0xFFFF;
    std::int32_t bold = 0;
    std::int32_t italic = 0;
    std::int32_t underline = 0;
};

// The font and colours of the distance and angle tools.
struct MCMeasurementToolFont
{
    QString face = QStringLiteral("Verdana");
    std::int32_t height = 12;
    COLORREF distanceColor = 0xFF;
    COLORREF angleColor = 0xFF;
    std::int32_t bold = 0;
    std::int32_t italic = 0;
    std::int32_t underline = 0;
};

// The application's state that documents read and write: the current tool, the cine mode, the
// display switches and the tool fonts. The application object owns the one instance.
class MCAppState
{
public:
    std::int32_t toolMode = kToolPan;
    std::int32_t cineMode = kCineNone;
    std::uint8_t showOverlayText = 1;
    std::uint8_t showAnnotations = 1;
    std::uint8_t showMeasurements = 1;
    std::uint8_t showOverlayPlanes = 1;
    MCAnnotationToolFont annotationFont;
    MCMeasurementToolFont measurementFont;

    // At idle time a cine mode only survives while the cine tool runs.
    void OnIdle()
    {
        if (toolMode != kToolCineRunning)
            cineMode = kCineNone;
    }

    // Sets the tool mode (which ends a running cine, whose loop runs while the mode is 15) and
    // tells the main frame, when there is one.
    void SelectTool(std::int32_t mode);

    void SetMeasurementFontFace(const QString& face) { measurementFont.face = face; }

    // The tools' fonts at start: the annotation and measurement fonts and colours of the options
    // (bold when the weight is above 400).
    void LoadToolFonts(const MCUserOptions& options);
};

// The state of this run: the object installed by the application (or a test), else a default one.
MCAppState& GetAppState();
// Installs the object GetAppState answers with (not owned; null returns to the default object);
// returns the previously installed one.
MCAppState* SetAppState(MCAppState* state);
