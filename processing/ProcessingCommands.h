#pragma once

// The document's image commands: filters, histogram and colour operations, rotation and flips,
// grey and RGB conversion and the display palettes, on the current frame or on every frame.
// The document forwards their ids here once InstallProcessingCommands() has run.

#include "processing/ImageProc.h"

#include <cstdint>
#include <functional>

class COrlinDICOMDoc;
struct MCCommandState;

namespace ProcCmd {
enum : int {
    kMinMask = 32919,
    kMedianMask = 32920,
    kMaxMask = 32921,
    kBlur = 32923,
    kBlurMore = 32924,
    kLocalAveraging = 32926,
    kSharpen = 32927,
    kSharpenMore = 32928,
    kUnsharpMask = 32929,
    kLaplacianEdges = 32930,
    kPrewittEdges = 32931,
    kSobelEdges = 32932,
    kKirschEdges = 32933,
    kEqualize = 33035,
    kEqualizePerChannel = 33036,
    kInvert = 33037,
    kAutoLevels = 33039,
    kBrightnessContrast = 33040,
    kSmoothing = 33073,
    kDustAndScratches = 33074,
    kLaplacianEnhance = 33075,
    kPrewittEnhance = 33076,
    kSobelEnhance = 33077,
    kKirschEnhance = 33078,
    kEdgeEnhance = 33079,
    kGaussianBlur = 33096,
    kLaplacianOfGaussian = 33097,
    kSimpleMask = 33098,
    kAutoContrast = 33099,
    kFixedMask = 33548,
    kRotateLeft = 32855,
    kRotateRight = 32856,
    kRotate180 = 32857,
    kFlipHorizontal = 32859,
    kFlipVertical = 32860,
    kConvertToGray = 32869,
    kConvertToRgb = 32870,
    kPaletteGrayscale = 32877,
    kPaletteBlackbody = 32878,
    kPaletteHotiron = 32885,
    kPaletteSpectrum = 32887,
    kPaletteSlope = 33619,
    kCustomPaletteFirst = 37001,
    kCustomPaletteLast = 37400,
};
}

// Runs the command; false for an id that is not one of these.
bool OnProcessingCommand(COrlinDICOMDoc& document, int id);
// Sets enabled and checked; false for an id that is not one of these.
bool OnUpdateProcessingCommand(COrlinDICOMDoc& document, int id, MCCommandState& state);
// Runs op on the current frame, or on every frame it can take when the apply-processing-to-all
// switch is on, in parallel, and commits the results in frame order, one undo step each. When
// any frame gets no result, one message is shown and nothing changes. Refused in low-memory mode.
using MCImageOperation = std::function<MCImageProc::Result(const MCFilterSource&)>;
void ApplyImageOperation(COrlinDICOMDoc& document, const MCImageOperation& op);

// The parameter dialogs of the commands that need one (Smoothing, Edge Enhancement,
// Brightness/Contrast...), provided by the user interface. `provides` says which ids it has a
// dialog for; `run` shows that dialog on the document and, after OK, applies the values through
// ApplyImageOperation. A command without a dialog stays disabled. Returns the previous set.
struct MCProcessingDialogs {
    std::function<bool(int id)> provides;
    std::function<void(COrlinDICOMDoc& document, int id)> run;
};
MCProcessingDialogs SetProcessingDialogs(MCProcessingDialogs dialogs);

// Makes every document forward these ids here.
void InstallProcessingCommands();

// Gives the current frame, or every frame when "Apply Palettes To All" is on and the series has
// more than one, the palette; no undo step. Indexes from 12 are custom palettes (none exist).
void SetDocumentPalette(COrlinDICOMDoc& document, std::int32_t index);
// Gives the current frame, or every frame, the palette; colour frames of a series keep their
// colours. False (nothing changed) for an index outside the built-in palettes.
bool ApplyDocumentPalette(COrlinDICOMDoc& document, std::int32_t index, bool allFrames);
