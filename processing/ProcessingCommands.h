#pragma once

#include "services/CommandTable.h"

// The document's image commands: filters, histogram and colour operations, rotation and flips,
// grey and RGB conversion and the display palettes, on the current frame or on every frame.
// The document forwards their ids here once InstallProcessingCommands() has run.

#include "processing/ImageProc.h"

#include <cstdint>
#include <functional>
#include <memory>

class COrlinDICOMDoc;
struct MCCommandState;

namespace ProcCmd {
enum : int {
    kMinMask = cmd::kMinMask,
    kMedianMask = cmd::kMedianMask,
    kMaxMask = cmd::kMaxMask,
    kBlur = cmd::kBlur,
    kBlurMore = cmd::kBlurMore,
    kLocalAveraging = cmd::kLocalAveraging,
    kSharpen = cmd::kSharpen,
    kSharpenMore = cmd::kSharpenMore,
    kUnsharpMask = cmd::kUnsharpMask,
    kLaplacianEdges = cmd::kLaplacianEdges,
    kPrewittEdges = cmd::kPrewittEdges,
    kSobelEdges = cmd::kSobelEdges,
    kKirschEdges = cmd::kKirschEdges,
    kEqualize = cmd::kEqualize,
    kEqualizePerChannel = cmd::kEqualizePerChannel,
    kInvert = cmd::kInvert,
    kAutoLevels = cmd::kAutoLevels,
    kBrightnessContrast = cmd::kBrightnessContrast,
    kSmoothing = cmd::kSmoothing,
    kDustAndScratches = cmd::kDustAndScratches,
    kLaplacianEnhance = cmd::kLaplacianEnhance,
    kPrewittEnhance = cmd::kPrewittEnhance,
    kSobelEnhance = cmd::kSobelEnhance,
    kKirschEnhance = cmd::kKirschEnhance,
    kEdgeEnhance = cmd::kEdgeEnhance,
    kGaussianBlur = cmd::kGaussianBlur,
    kLaplacianOfGaussian = cmd::kLaplacianOfGaussian,
    kSimpleMask = cmd::kSimpleMask,
    kAutoContrast = cmd::kAutoContrast,
    kFixedMask = cmd::kFixedMask,
    kRotateLeft = cmd::kRotateLeft,
    kRotateRight = cmd::kRotateRight,
    kRotate180 = cmd::kRotate180,
    kFlipHorizontal = cmd::kFlipHorizontal,
    kFlipVertical = cmd::kFlipVertical,
    kConvertToGray = cmd::kConvertToGray,
    kConvertToRgb = cmd::kConvertToRgb,
    kPaletteGrayscale = cmd::kPaletteGrayscale,
    kPaletteBlackbody = cmd::kPaletteBlackbody,
    kPaletteHotiron = cmd::kPaletteHotiron,
    kPaletteSpectrum = cmd::kPaletteSpectrum,
    kPaletteSlope = cmd::kPaletteSlope,
    kCustomPaletteFirst = cmd::kCustomPaletteFirst,
    kCustomPaletteLast = cmd::kCustomPaletteLast,
};
}

// Runs the command; false for an id that is not one of these.
bool OnProcessingCommand(COrlinDICOMDoc& document, int id);
// Sets enabled and checked; false for an id that is not one of these.
bool OnUpdateProcessingCommand(COrlinDICOMDoc& document, int id, MCCommandState& state);
// Runs op on the current frame, or on every frame it can take when the apply-processing-to-all
// switch is on, in parallel, and commits the results in frame order, one undo step each. When
// any frame gets no result, one message is shown and nothing changes. Refused in low-memory mode.
// takeCurrent, when given, hands over the current frame's result made already, the image the
// frame shows (a parameter dialog's preview): op does not run on that frame, and the image is
// taken, by move, only once every other result is made; after a run that changed nothing it is
// still the giver's.
using MCImageOperation = std::function<MCImageProc::Result(const MCFilterSource&)>;
using MCTakeImage = std::function<std::unique_ptr<MCImage>()>;
void ApplyImageOperation(COrlinDICOMDoc& document, const MCImageOperation& op, const MCTakeImage& takeCurrent = {});
// The message of an image operation that made no result (nothing changed).
void SayImageOperationFailed();

// The parameter dialogs of the commands that need one (Smoothing, Edge Enhancement,
// Brightness/Contrast...), provided by the user interface. `provides` says which ids it has a
// dialog for; `run` shows that dialog on the document and, after OK, gives the current frame the
// dialog's preview and the other frames its values through ApplyImageOperation. A command without
// a dialog stays disabled. Returns the previous set.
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
