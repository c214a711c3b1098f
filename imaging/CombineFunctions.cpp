/*
 * Reduces a span of 32-bit mask responses to one double by one of several statistics, summing or
 * multiplying in order. Divisions go through Divide, so an empty span or a zero response gives
 * infinity or NaN instead of a division by zero.
 */
#include "imaging/CombineFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {
constexpr double kFloatMax = static_cast<double>(std::numeric_limits<float>::max());

// a / b with the IEEE result for b == 0 (infinity, or NaN for 0 / 0), without dividing by zero:
// a zero value or no values at all are ordinary inputs here.
double Divide(double a, double b)
{
    if (b != 0.0)
        return a / b;
    if (a == 0.0 || std::isnan(a))
        return std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The sign of the infinity follows both operands, so 5 / -0.0 gives -infinity.
    return (std::signbit(a) != std::signbit(b)) ? -inf : inf;
}
}

double MeanOfInts(std::span<const std::int32_t> values)
{
    double sum = 0.0;
    for (const std::int32_t v : values)
        sum += v;
    // An empty span gives 0 / 0, which is NaN.
    return Divide(sum, static_cast<double>(values.size()));
}

double GeometricMeanOfInts(std::span<const std::int32_t> values)
{
    double product = 1.0;
    for (const std::int32_t v : values)
        product *= v;
    // For an empty span the exponent is 1 / 0, infinity, and pow of the starting product 1 gives
    // 1. Any zero value makes the product 0.
    return std::pow(product, Divide(1.0, static_cast<double>(values.size())));
}

double HarmonicMeanOfInts(std::span<const std::int32_t> values)
{
    double sum = 0.0;
    // A zero value adds infinity, so the result is 0; an empty span gives 0 / 0, NaN.
    for (const std::int32_t v : values)
        sum += Divide(1.0, static_cast<double>(v));
    return Divide(static_cast<double>(values.size()), sum);
}

double MinimumOfInts(std::span<const std::int32_t> values)
{
    double result = kFloatMax;
    for (const std::int32_t v : values)
        result = std::min(result, static_cast<double>(v));
    return result;
}

double MedianOfInts(std::span<const std::int32_t> values)
{
    if (values.empty())
        return 0.0;
    try {
        std::vector<std::int32_t> copy(values.begin(), values.end());
        // For an even count this picks the upper middle value: 1, 2, 3, 4 gives 3.
        const auto middle = copy.begin() + static_cast<std::ptrdiff_t>(copy.size() / 2);
        std::nth_element(copy.begin(), middle, copy.end());
        return *middle;
    } catch (const std::bad_alloc&) {
        return 0.0;
    }
}

double MaximumOfInts(std::span<const std::int32_t> values)
{
    double result = -kFloatMax;
    for (const std::int32_t v : values)
        result = std::max(result, static_cast<double>(v));
    return result;
}

double RootSumSquaresOfInts(std::span<const std::int32_t> values)
{
    double sum = 0.0;
    for (const std::int32_t v : values) {
        const double d = v;
        sum += d * d;
    }
    return std::sqrt(sum);
}
