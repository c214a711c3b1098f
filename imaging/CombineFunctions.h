#pragma once

#include <cstdint>
#include <span>

// Functions that combine the responses of several convolution masks into one
// value. Accumulation is in double precision, first element to last.
double MeanOfInts(std::span<const std::int32_t> values);
double GeometricMeanOfInts(std::span<const std::int32_t> values);
double HarmonicMeanOfInts(std::span<const std::int32_t> values);
// Starts from the largest single-precision value (its result for no values).
double MinimumOfInts(std::span<const std::int32_t> values);
// Element count / 2 of the sorted values (the upper middle one); 0 for none.
double MedianOfInts(std::span<const std::int32_t> values);
// The negative largest single-precision value for no values.
double MaximumOfInts(std::span<const std::int32_t> values);
double RootSumSquaresOfInts(std::span<const std::int32_t> values);
