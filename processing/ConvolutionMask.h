#pragma once

// The record of the user convolution: one or more integer masks on a 7 x 7 grid.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int kMaskGridSide = 7;
constexpr int kMaskGridCells = kMaskGridSide * kMaskGridSide;
// Cells, divisors and offsets typed by the user are kept within this range.
constexpr std::int32_t kMaskValueLimit = 1000000;
// More masks than this are refused when a record is read.
constexpr std::int32_t kMaskCountLimit = 64;

enum MCMaskCombine : std::int32_t {
    kMaskCombineChain = 0, // each mask works on the output of the one before
    kMaskCombineMean = 1,
    kMaskCombineGeometricMean = 2,
    kMaskCombineHarmonicMean = 3,
    kMaskCombineMinimum = 4,
    kMaskCombineMedian = 5,
    kMaskCombineMaximum = 6,
    kMaskCombineRootSumSquares = 7,
};

struct MCConvolutionMask {
    // 1, 2, 3: windows of 3 x 3, 5 x 5, 7 x 7 cells; 0: the 2 x 2 block of cells
    // (2..3, 2..3), which weighs the pixel and its neighbours up and to the left.
    std::int32_t radiusIndex = 1;
    std::int32_t maskCount = 0;
    std::int32_t combineMode = kMaskCombineChain;
    // maskCount grids of 49 weights, row by row: entry 49 g + 7 i + j is row i,
    // column j of mask g, and weighs the pixel at (x + j - 3, y + i - 3).
    std::vector<std::int32_t> masks;
    std::vector<std::int32_t> divisors;
    std::vector<std::int32_t> offsets;
    std::int32_t thresholdSwitch = 0; // 0 off, 1 brighten only, 2 darken only
    std::int32_t threshold = 0;       // percent of the image's value range

    bool IsConsistent() const;
    bool operator==(const MCConvolutionMask&) const = default;
};

// The fixed 3 x 3 kernels of the sharpening commands.
MCConvolutionMask MakeSharpenMask();      // 0 -1 0 / -1 5 -1 / 0 -1 0, divisor 1
MCConvolutionMask MakeCrossSharpenMask(); // -1 0 -1 / 0 7 0 / -1 0 -1, divisor 3

// The editor's sizes: 0 "2 X 2", 1 "3 X 3", 2 "5 X 5", 3 "7 X 7".
bool IsMaskCellEnabled(int sizeIndex, int row, int column);
// |sum of the enabled cells|, 1 when that is 0.
std::int32_t MaskDivider(int sizeIndex, const std::array<std::int32_t, kMaskGridCells>& cells);
std::int32_t ClampMaskValue(std::int64_t value);
// One mask, chained, no threshold; values clamped, a divider of 0 becomes 1.
MCConvolutionMask MakeEditorMask(int sizeIndex, const std::array<std::int32_t, kMaskGridCells>& cells,
                                 std::int32_t divider, std::int32_t offset);

// Settings form: one line of "key=value" fields separated by ";", numbers in decimal
// (locale-independent). Reading refuses anything malformed or out of range.
std::string MaskToText(const MCConvolutionMask& mask);
std::optional<MCConvolutionMask> MaskFromText(const std::string& text);
