/*
 * Pure text rules for two edit controls: a tag number field and a slider's text box. A tag is
 * accepted as 1 to 4 hex digits, as 0x followed by 4 hex digits, or as 4 hex digits followed by H.
 * TagEditAccepts decides one typed character at a time, and IsTagTextIntermediate replays a whole
 * text through it after normalising each character. The slider functions read a leading signed
 * decimal through ReadLeading, which saturates on overflow, and map values to and from a thumb
 * offset of 0 to 100.
 */
#include "shell/EditRules.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>

namespace
{
bool IsHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
           || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// The optional sign and the decimal digits at the start of a text (after leading blanks).
struct LeadingNumber
{
    bool hasNumber = false;
    bool loneSign = false;
    long long value = 0;
    QString rest;
};

// Example: " -12ab" gives hasNumber with value -12 and rest "ab"; "+" alone gives loneSign; "-x"
// gives neither, because text follows the sign.
LeadingNumber ReadLeading(const QString& text)
{
    LeadingNumber result;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    const qsizetype digits = i;
    while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
        ++i;
    if (i == digits) {
        result.loneSign = digits > start && text.mid(digits).trimmed().isEmpty();
        return result;
    }
    const QByteArray number = text.mid(start, i - start).toLatin1();
    // std::from_chars rejects a leading '+', so the sign is stepped over; a leading '-' is left
    // for from_chars to read.
    const char* first = number.constData() + (number.startsWith('+') ? 1 : 0);
    long long value = 0;
    const auto [end, error] = std::from_chars(first, number.constData() + number.size(), value);
    (void)end;
    // Overflow saturates: twenty 9s read as LLONG_MAX, which any int range then reports as out of
    // range.
    if (error == std::errc::result_out_of_range)
        value = number.startsWith('-') ? LLONG_MIN : LLONG_MAX;
    result.hasNumber = true;
    result.value = value;
    result.rest = text.mid(i);
    return result;
}
} // namespace

std::int32_t ParseTagNumber(const QString& text)
{
    // The pattern is anchored and the 0x and H forms need exactly 4 digits: "12" gives 0x12 (18),
    // "0010H" gives 16, and "0x12" matches nothing, so it gives -1.
    static const QRegularExpression forms(QStringLiteral("^(?:([0-9A-Fa-f]{1,4})|0x([0-9A-Fa-f]{4})|([0-9A-Fa-f]{4})H)$"));
    const QRegularExpressionMatch match = forms.match(text);
    if (!match.hasMatch())
        return -1;
    for (int group = 1; group <= 3; ++group) {
        const QString digits = match.captured(group);
        if (!digits.isEmpty())
            return static_cast<std::int32_t>(digits.toUInt(nullptr, 16));
    }
    return -1;
}

QChar NormaliseTagChar(QChar c)
{
    if (c == QLatin1Char('X'))
        return QLatin1Char('x');
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.toUpper();
    if (c == QLatin1Char('h'))
        return QLatin1Char('H');
    return c;
}

// Examples: after "0", 'x' is accepted; after "0x12" a hex digit is accepted; after "1234" only
// 'H' is; after "1234H" or "0x1234" no hex digit is. Lowercase 'h', 'X' and lowercase hex letters
// go through NormaliseTagChar first.
bool TagEditAccepts(const QString& text, QChar c)
{
    const qsizetype n = text.size();
    const bool secondIsX = n >= 2 && text[1] == QLatin1Char('x');
    if (IsHexDigit(c))
        return !((n == 4 && !secondIsX) || (n == 5 && text[4] == QLatin1Char('H')) || (n == 6 && secondIsX)
                 || n > 6);
    if (c == QLatin1Char('x'))
        return text == QLatin1String("0");
    if (c == QLatin1Char('H'))
        return n == 4 && !secondIsX;
    return false;
}

bool IsTagTextIntermediate(const QString& text)
{
    QString built;
    for (QChar c : text) {
        const QChar n = NormaliseTagChar(c);
        if (!TagEditAccepts(built, n))
            return false;
        built += n;
    }
    return true;
}

// Returns 0 for a number in range, 1 for one out of range, 2 for no number or text after it, and 3
// for a lone sign: with 0..10, "5 " gives 0, "20" gives 1, "5a" gives 2, and "-" gives 3.
int ValidateSliderText(const QString& text, int minimum, int maximum)
{
    const LeadingNumber number = ReadLeading(text);
    if (!number.hasNumber)
        return number.loneSign ? 3 : 2;
    if (!number.rest.trimmed().isEmpty())
        return 2;
    return number.value >= minimum && number.value <= maximum ? 0 : 1;
}

int SliderLeadingValue(const QString& text, int minimum, int maximum)
{
    const LeadingNumber number = ReadLeading(text);
    const long long value = number.hasNumber ? number.value : 0;
    // An inverted range returns minimum instead of being passed to std::clamp, which needs low <=
    // high.
    if (minimum > maximum)
        return minimum;
    return static_cast<int>(std::clamp<long long>(value, minimum, maximum));
}

int SliderThumbOffset(int value, int minimum, int maximum)
{
    if (maximum == minimum)
        return 0;
    // The difference is computed in long long, so extreme int ranges cannot overflow: 30 in 20..70
    // gives 10*100/50 = 20.
    const long long offset = (static_cast<long long>(value) - minimum) * 100 / (static_cast<long long>(maximum) - minimum);
    return static_cast<int>(std::clamp<long long>(offset, 0, 100));
}

int SliderValueAtPointer(int pointerX, int minimum, int maximum)
{
    // The pointer is offset by 12 pixels and limited to a 100-pixel track: x 62 in 20..70 gives
    // 50*50/100+20 = 45.
    const long long x = std::clamp(pointerX - 12, 0, 100);
    const long long span = std::llabs(static_cast<long long>(maximum) - minimum);
    return static_cast<int>(span * x / 100 + minimum);
}

int SliderStep(int value, int minimum, int maximum, int step, bool up)
{
    // The step stops at the bound, and a value already at or past it is returned unchanged: 68
    // stepped up by 5 with maximum 70 gives 70.
    if (up)
        return value < maximum ? static_cast<int>(std::min<long long>(static_cast<long long>(value) + step, maximum))
                               : value;
    return value > minimum ? static_cast<int>(std::max<long long>(static_cast<long long>(value) - step, minimum))
                           : value;
}
