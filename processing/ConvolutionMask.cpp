/*
 * Builds, clamps and stores user convolution records as text. OneMask places the fixed 3 x 3
 * sharpening kernels in the centre of the 7 x 7 grid. MakeEditorMask turns the editor's cells into
 * a record, using IsMaskCellEnabled for the active window and MaskDivider for a suggested divider.
 * MaskToText writes a record as ";"-separated "key=value" fields. MaskFromText reads that form
 * back, refusing missing, repeated or unknown keys and out-of-range values.
 */
#include "processing/ConvolutionMask.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <string_view>

bool MCConvolutionMask::IsConsistent() const
{
    // The count is range-checked before the cast, so a negative count cannot wrap into a huge n.
    // With at most 64 masks, n times 49 stays small.
    if (maskCount < 0 || maskCount > kMaskCountLimit)
        return false;
    const auto n = std::size_t(maskCount);
    // The vectors may be longer than needed; MaskToText writes only the first n entries, or n
    // times 49 for the cells.
    return masks.size() >= n * kMaskGridCells && divisors.size() >= n && offsets.size() >= n;
}

namespace {

// Kernel row i, column j goes to grid cell 7(i+2)+(j+2), which fills rows and columns 2..4. For
// example, the centre weight (i = j = 1) lands at 7*3+3 = 24.
MCConvolutionMask OneMask(const std::array<std::int32_t, 9>& centre, std::int32_t divisor)
{
    MCConvolutionMask m;
    m.radiusIndex = 1;
    m.maskCount = 1;
    m.masks.assign(kMaskGridCells, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.masks[std::size_t(7 * (i + 2) + (j + 2))] = centre[std::size_t(3 * i + j)];
    m.divisors = {divisor};
    m.offsets = {0};
    return m;
}

} // namespace

MCConvolutionMask MakeSharpenMask() { return OneMask({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1); }
MCConvolutionMask MakeCrossSharpenMask() { return OneMask({-1, 0, -1, 0, 7, 0, -1, 0, -1}, 3); }

bool IsMaskCellEnabled(int sizeIndex, int row, int column)
{
    const int s = std::clamp(sizeIndex, 0, 3);
    // Size 0 gives rows and columns 2..3, size 1 gives 2..4, size 2 gives 1..5 and size 3 gives
    // 0..6. Other indices are clamped first, so 5 acts as 3.
    const int first = s == 0 ? 2 : 3 - s, last = s == 0 ? 3 : 3 + s;
    return row >= first && row <= last && column >= first && column <= last;
}

std::int32_t ClampMaskValue(std::int64_t value)
{
    return std::int32_t(std::clamp<std::int64_t>(value, -kMaskValueLimit, kMaskValueLimit));
}

std::int32_t MaskDivider(int sizeIndex, const std::array<std::int32_t, kMaskGridCells>& cells)
{
    std::int64_t sum = 0;
    for (int r = 0; r < kMaskGridSide; ++r)
        for (int c = 0; c < kMaskGridSide; ++c)
            if (IsMaskCellEnabled(sizeIndex, r, c))
                sum += ClampMaskValue(cells[std::size_t(7 * r + c)]);
    sum = std::llabs(sum);
    // The sharpen kernel sums to 5-4 = 1, giving 1. A window summing to -6 gives 6, and a sum of 0
    // gives 1 so the divider is never zero.
    return sum == 0 ? 1 : std::int32_t(std::min<std::int64_t>(sum, INT32_MAX));
}

MCConvolutionMask MakeEditorMask(int sizeIndex, const std::array<std::int32_t, kMaskGridCells>& cells,
                                 std::int32_t divider, std::int32_t offset)
{
    MCConvolutionMask m;
    m.radiusIndex = std::clamp(sizeIndex, 0, 3);
    m.maskCount = 1;
    m.masks.resize(kMaskGridCells);
    for (int i = 0; i < kMaskGridCells; ++i)
        m.masks[std::size_t(i)] = ClampMaskValue(cells[std::size_t(i)]);
    const std::int32_t d = ClampMaskValue(divider);
    // The divider is clamped first and then a 0 becomes 1; a negative divider is kept as it is.
    m.divisors = {d == 0 ? 1 : d};
    m.offsets = {ClampMaskValue(offset)};
    return m;
}

namespace {

void AppendList(std::string& out, const char* key, const std::vector<std::int32_t>& values, std::size_t count)
{
    out += key;
    out += '=';
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += ',';
        // Sixteen characters hold any 32-bit value in decimal, sign included.
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, values[i]);
        out.append(buf, r.ptr);
    }
}

// Succeeds only when the whole text is one decimal 32-bit value. Empty text, trailing characters
// and overflow all fail.
bool ParseInt(std::string_view text, std::int32_t& value)
{
    if (text.empty())
        return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParseList(std::string_view text, std::size_t count, std::vector<std::int32_t>& values)
{
    values.clear();
    // A count of 0 requires an empty value.
    if (count == 0)
        return text.empty();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        std::int32_t v;
        // An empty piece, as in "1,,2" or a trailing comma, fails in ParseInt. A piece beyond the
        // count fails before it is stored.
        if (!ParseInt(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start), v)
            || v < -kMaskValueLimit || v > kMaskValueLimit || values.size() == count)
            return false;
        values.push_back(v);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // A list shorter than the count fails here.
    return values.size() == count;
}

} // namespace

std::string MaskToText(const MCConvolutionMask& mask)
{
    std::string out;
    // An inconsistent record yields an empty string, and MaskFromText refuses that because it
    // finds no fields.
    if (!mask.IsConsistent())
        return out;
    const auto n = std::size_t(mask.maskCount);
    out = "radius=" + std::to_string(mask.radiusIndex) + ";count=" + std::to_string(mask.maskCount)
        + ";combine=" + std::to_string(mask.combineMode) + ";switch=" + std::to_string(mask.thresholdSwitch)
        + ";threshold=" + std::to_string(mask.threshold) + ";";
    AppendList(out, "divisors", mask.divisors, n);
    out += ';';
    AppendList(out, "offsets", mask.offsets, n);
    out += ';';
    // No ";" follows the cells. MakeSharpenMask, for example, gives
    // "radius=1;count=1;combine=0;switch=0;threshold=0;divisors=1;offsets=0;cells=" followed by 49
    // values.
    AppendList(out, "cells", mask.masks, n * kMaskGridCells);
    return out;
}

std::optional<MCConvolutionMask> MaskFromText(const std::string& text)
{
    if (text.size() > 64 * 1024)
        return std::nullopt;
    // std::less<> lets the lookups below use const char* keys without building strings.
    std::map<std::string, std::string_view, std::less<>> fields;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        const std::string_view field = rest.substr(0, semi);
        const std::size_t eq = field.find('=');
        // A field without "=" fails, as does a repeated key; an empty field between ";;" therefore
        // fails too. A single trailing ";" is accepted because rest is empty after it.
        if (eq == std::string_view::npos || !fields.emplace(std::string(field.substr(0, eq)), field.substr(eq + 1)).second)
            return std::nullopt;
        if (semi == std::string_view::npos)
            break;
        rest.remove_prefix(semi + 1);
    }
    static const char* const kKeys[] = {"radius", "count", "combine", "switch", "threshold", "divisors", "offsets", "cells"};
    // Exactly eight fields, all known keys, so any unknown key makes the count or the lookup fail.
    if (fields.size() != std::size(kKeys))
        return std::nullopt;
    for (const char* key : kKeys)
        if (!fields.count(key))
            return std::nullopt;
    MCConvolutionMask m;
    // The ranges are: radius 0..3, count up to kMaskCountLimit, combine 0..7 as in MCMaskCombine,
    // switch 0..2, and threshold as a percentage 0..100.
    if (!ParseInt(fields.find("radius")->second, m.radiusIndex) || m.radiusIndex < 0 || m.radiusIndex > 3
        || !ParseInt(fields.find("count")->second, m.maskCount) || m.maskCount < 0 || m.maskCount > kMaskCountLimit
        || !ParseInt(fields.find("combine")->second, m.combineMode) || m.combineMode < 0 || m.combineMode > 7
        || !ParseInt(fields.find("switch")->second, m.thresholdSwitch) || m.thresholdSwitch < 0 || m.thresholdSwitch > 2
        || !ParseInt(fields.find("threshold")->second, m.threshold) || m.threshold < 0 || m.threshold > 100)
        return std::nullopt;
    const auto n = std::size_t(m.maskCount);
    // The lists are read once the count is known; cells need 49 entries per mask. Their exact
    // lengths make the result pass IsConsistent.
    if (!ParseList(fields.find("divisors")->second, n, m.divisors)
        || !ParseList(fields.find("offsets")->second, n, m.offsets)
        || !ParseList(fields.find("cells")->second, n * kMaskGridCells, m.masks))
        return std::nullopt;
    return m;
}
