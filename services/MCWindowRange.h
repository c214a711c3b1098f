#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The range of one value of the level/window pane (centre or width), in modality units. The two
// bounds are taken in either order; a pane without a grey image has the range 0..0.
struct MCWindowRange
{
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;

    static MCWindowRange Ordered(std::int32_t a, std::int32_t b)
    {
        return a <= b ? MCWindowRange{a, b} : MCWindowRange{b, a};
    }
    std::int32_t Clamp(std::int64_t value) const
    {
        return value < minimum ? minimum : value > maximum ? maximum : std::int32_t(value);
    }
};

// A typed value: optional blanks, an optional sign and decimal digits, read independently of the
// locale and clamped to the range; nothing for any other text.
std::optional<std::int32_t> ParseWindowValue(const QString& text, const MCWindowRange& range);
