#include "imaging/CombineFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {
constexpr double kFloatMax = static_cast<double>(std::numeric_limits<float>::max());
}

double MeanOfInts(std::span<const std::int32_t> values)
{
    double sum = 0.0;
    for (const std::int32_t v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

double GeometricMeanOfInts(std::span<const std::int32_t> values)
{
    double product = 1.0;
    for (const std::int32_t v : values)
        product *= v;
    return std::pow(product, 1.0 / static_cast<double>(values.size()));
}

double HarmonicMeanOfInts(std::span<const std::int32_t> values)
{
    double sum = 0.0;
    for (const std::int32_t v : values)
        sum += 1.0 / static_cast<double>(v);
    return static_cast<double>(values.size()) / sum;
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
