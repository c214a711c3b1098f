#pragma once

// The image-processing engine: operations on one image block that return a new
// image and never touch their source. Nothing is kept between calls and nothing
// is shared, so any operation may run on any thread at the same time as others.

#include "processing/ConvolutionMask.h"

#include <cstdint>
#include <memory>
#include <vector>

class MCImage;
class MCRegion;

// Inclusive pixel rectangle; (0, 0, -1, -1) holds no pixel.
struct MCFilterBounds {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
};

struct MCFilterSource {
    const MCImage* image = nullptr;   // not owned
    const MCRegion* region = nullptr; // null: every pixel of the bounds; not owned
    MCFilterBounds bounds;
};

// While an object of this class lives, engine operations called on its thread do all
// their work on that thread. For callers that already spread frames over threads.
class MCProcThreadScope {
public:
    MCProcThreadScope();
    ~MCProcThreadScope();
    MCProcThreadScope(const MCProcThreadScope&) = delete;
    MCProcThreadScope& operator=(const MCProcThreadScope&) = delete;
};

class MCImageProc {
public:
    MCImageProc() = delete;

    using Result = std::unique_ptr<MCImage>;

    // Radii the dialogs offer; the engine clamps every radius into this range.
    static constexpr int kMinRadius = 1;
    static constexpr int kMaxRadius = 12;
    static int ClampRadius(int radius);

    static MCFilterSource MakeSource(const MCImage* image);
    // Keeps the region only when it holds points and does not cover the whole image.
    static MCFilterSource MakeSourceWithRegion(const MCRegion* region, const MCImage* image);
    // Copy of the source image; null without one (or when the copy cannot be made).
    static Result CopySourceImage(const MCFilterSource& source);

    // Neighbourhood means.
    static Result BoxMean(const MCFilterSource& source, int radius);
    static Result LocalAverage(const MCFilterSource& source, int radius, int threshold);
    static Result SharpenMore(const MCFilterSource& source);
    static Result UnsharpMask(const MCFilterSource& source, int radius, int amountPercent, int threshold);

    // Rank filters.
    static Result MinimumFilter(const MCFilterSource& source, int radius);
    static Result MedianFilter(const MCFilterSource& source, int radius);
    static Result MaximumFilter(const MCFilterSource& source, int radius);
    static Result DustAndScratches(const MCFilterSource& source, int radius, int threshold);

    // Edges.
    static Result LaplacianEdges(const MCFilterSource& source);
    static Result KirschEdges(const MCFilterSource& source);
    static Result SobelEdges(const MCFilterSource& source);
    static Result PrewittEdges(const MCFilterSource& source);
    static Result LaplacianEnhance(const MCFilterSource& source);
    static Result KirschEnhance(const MCFilterSource& source);
    static Result SobelEnhance(const MCFilterSource& source);
    static Result PrewittEnhance(const MCFilterSource& source);
    static Result EdgeEnhance(const MCFilterSource& source, int amount);

    // Separable Gaussian; radius 2 sigma.
    static Result GaussianBlur(const MCFilterSource& source, double sigma);

    // Histogram operations; null for depths they cannot take and when memory runs out.
    static Result AutoLevels(const MCFilterSource& source);
    static Result AutoContrast(const MCFilterSource& source);
    static Result Invert(const MCFilterSource& source);
    static Result Equalize(const MCFilterSource& source);
    static Result EqualizePerChannel(const MCFilterSource& source);

    // Brightness and contrast, each -100..100 (clamped). When histogram is given it is
    // filled with the counts of the result: 256 bins, or maximum - minimum + 1 for 16-bit.
    static Result BrightnessContrast(std::vector<std::int32_t>* histogram, const MCFilterSource& source,
                                     int brightness, int contrast);
    static Result ConvertToGray(const MCFilterSource& source);
    static Result ConvertToRgb(const MCFilterSource& source);

    // User convolution masks.
    static Result Convolve(const MCFilterSource& source, const MCConvolutionMask& mask);
    static Result ConvolveSingle(const MCFilterSource& source, const MCConvolutionMask& mask);
};
