#include "services/MCWindowRange.h"

#include <charconv>

std::optional<std::int32_t> ParseWindowValue(const QString& text, const MCWindowRange& range)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (first != last && *first == '+')
        ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
        // A run of digits too long for any range still means "as far as it goes".
        const bool negative = first != last && *first == '-';
        return negative ? range.minimum : range.maximum;
    }
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return range.Clamp(value);
}
