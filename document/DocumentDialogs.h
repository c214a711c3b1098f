#pragma once

// The dialogs the document opens. The headless document asks through this interface; the
// program installs the widgets of document/ui (InstallDocumentDialogs), tests a recording fake.
// Without an installed object every dialog counts as cancelled.

#include "services/FileChooser.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>

class COrlinDICOMDoc;

// Cine options: the values the dialog opens with, and what it returns on OK.
struct MCCineOptionsData
{
    double frameTime = 66.7;     // ms
    double fileFrameTime = 66.7; // ms, the current frame's own file
    bool updateHeader = false;
};

// A frame time the cine takes, in ms: 0 (no frame time: the cine's own default speed) to 10 s.
bool IsCineFrameTime(double ms);

// Pixel spacing and slice thickness, in millimetres: edited values and those the dialog opened with.
struct MCPixelSpacingData
{
    double horizontal = 0.0;
    double vertical = 0.0;
    double thickness = 0.0;
    double openHorizontal = 0.0;
    double openVertical = 0.0;
    double openThickness = 0.0;
};

// Spacing finite and above 0, thickness finite and at least 0.
bool MCPixelSpacingValid(double horizontal, double vertical, double thickness);

class IDocumentDialogs
{
public:
    virtual ~IDocumentDialogs() = default;
    // Each returns true on OK, with the data updated.
    virtual bool RunCineOptions(MCCineOptionsData& data) = 0;
    virtual bool RunPixelSpacing(MCPixelSpacingData& data) = 0;
    virtual void RunRegionDetails(COrlinDICOMDoc& document) = 0;
    virtual void RunViewDicomDir(COrlinDICOMDoc& document) = 0;
    // A save chooser with a compression quality (1..100) the user may change.
    virtual FileChooserResult RunSaveWithQuality(const FileChooserRequest& request, int& quality) = 0;
    virtual bool RunColorDialog(QColor& color) = 0;
};

IDocumentDialogs* GetDocumentDialogs();
// Installs the dialogs (not owned; null removes them); returns the previous ones.
IDocumentDialogs* SetDocumentDialogs(IDocumentDialogs* dialogs);

// Puts a picture on the clipboard; false when that failed. The program's default uses the
// application clipboard; tests install a sink.
using ClipboardSink = bool (*)(const QImage& image, void* context);
void SetClipboardSink(ClipboardSink sink, void* context);
bool PutImageOnClipboard(const QImage& image);
