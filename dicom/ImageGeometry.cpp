/*
 * Reads and writes DICOM-style numeric text without depending on the process locale, and derives
 * display geometry from it. ParseLeadingDecimal is the base reader: ParsePixelSpacingValue and
 * ParseImageOrientationText split their multi-valued texts and pass each part to it, and
 * FormatDecimal writes numbers back through std::to_chars. Both orientation-label functions build
 * edge labels through OppositeOrientationLetter, one from direction cosines and the other from
 * Patient Orientation letters. StretchForAspect enlarges one dimension of a size by the pixel
 * aspect ratio. No state is shared: each function works only on its arguments.
 */
#include "dicom/ImageGeometry.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
// These are the six characters that std::isspace accepts in the "C" locale, tested directly so
// that the process locale plays no part.
bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr double kMinSpacing = 0.00001;
constexpr double kMaxSpacing = 10000.0;

// The test is negated so that NaN also gives 0, because every comparison with NaN is false.
// Infinity is above kMaxSpacing and gives 0 as well.
double ClampSpacing(double value)
{
    // Outside these bounds the value is no plausible millimetre spacing.
    if (!(value >= kMinSpacing && value <= kMaxSpacing))
        return 0.0;
    return value;
}
} // namespace

double ParseLeadingDecimal(QByteArrayView text)
{
    // Bytes after a NUL are ignored, so a padded value such as "1.5" followed by a NUL reads as
    // 1.5.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text = text.first(nul);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && IsCSpace(*p))
        ++p;
    bool negative = false;
    // std::from_chars accepts a leading minus but never a plus, so the sign is taken here and only
    // the unsigned digits are parsed. A second sign, as in "+-3", makes the text no number and
    // gives 0.
    if (p < end && (*p == '+' || *p == '-'))
    {
        negative = (*p == '-');
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            return 0.0;
    }
    // Text made only of blanks, or of blanks and a sign, has no digits and gives 0.
    if (p == end)
        return 0.0;
    double value = 0.0;
    // The general format accepts both fixed and exponent forms, as well as inf and nan. It stops
    // at the first byte that cannot continue the number, so "2.5mm" gives 2.5.
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        return 0.0;
    // On out-of-range input std::from_chars leaves value untouched, so the result is chosen from
    // the exponent's sign instead: "1e-400" gives 0 and "1e400" gives infinity.
    if (result.ec == std::errc::result_out_of_range)
    {
        // Overflow gives infinity, underflow zero, as strtod does.
        bool negativeExponent = false;
        for (const char* q = p; q < result.ptr; ++q)
        {
            if ((*q == 'e' || *q == 'E') && q + 1 < result.ptr && q[1] == '-')
                negativeExponent = true;
        }
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    }
    // The sign is applied last, so "-1e400" gives negative infinity and "-0" gives -0.0.
    return negative ? -value : value;
}

double ParseLeadingDecimal(const QString& text)
{
    // toLatin1 turns characters outside Latin-1 into '?', which ends the number at that point.
    const QByteArray bytes = text.toLatin1();
    return ParseLeadingDecimal(QByteArrayView(bytes));
}

QByteArray FormatDecimal(double value, char style)
{
    // Fixed notation of the largest double needs about 317 characters (309 digits, the point, six
    // decimals and a sign), so the buffer never runs short for 'f'.
    char buffer[512];
    // Any style other than 'f' gives scientific notation; 'E' differs from 'e' only by the
    // upper-casing below.
    const std::chars_format format = (style == 'f') ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, format, 6);
    if (result.ec != std::errc())
        return QByteArray();
    QByteArray text(buffer, result.ptr - buffer);
    // Upper-casing turns "1.500000e+00" into "1.500000E+00" and "inf" into "INF", as %E does.
    if (style == 'E')
        text = text.toUpper();
    return text;
}

bool ParsePixelSpacingValue(QByteArrayView value, double& first, double& second)
{
    const qsizetype nul = value.indexOf('\0');
    if (nul >= 0)
        value = value.first(nul);
    // Only the first backslash splits the value. A third part stays in the second slice, but the
    // reader stops at the next backslash, so "0.5\0.25\9" gives 0.5 and 0.25.
    const qsizetype separator = value.indexOf('\\');
    if (separator >= 0)
    {
        first = ParseLeadingDecimal(value.first(separator));
        second = ParseLeadingDecimal(value.sliced(separator + 1));
    }
    else
    {
        // A single number is taken as the spacing on both axes.
        first = ParseLeadingDecimal(value);
        second = first;
    }
    first = ClampSpacing(first);
    second = ClampSpacing(second);
    // If either axis fails the clamp, the call reports false while still writing both numbers, one
    // of them 0.
    return first > 0.0 && second > 0.0;
}

bool ParseImageOrientationText(const QString& text, std::array<double, 6>& cosines)
{
    QString rest = text.trimmed();
    size_t count = 0;
    // Every part is counted, but only the first six are stored, so a seven-part text fills cosines
    // and still returns false.
    auto take = [&](const QString& part) {
        if (count < cosines.size())
            cosines[count] = ParseLeadingDecimal(part);
        ++count;
    };
    qsizetype separator;
    // The non-empty test keeps a trailing backslash from adding an empty part: "1\0\0\0\1\0\"
    // counts six parts. An empty part in the middle, as in "1\\2", is counted and reads as 0.
    while (!rest.isEmpty() && (separator = rest.indexOf(u'\\')) >= 0)
    {
        take(rest.left(separator));
        rest = rest.mid(separator + 1);
    }
    if (!rest.isEmpty())
        take(rest);
    return count == cosines.size();
}

char OppositeOrientationLetter(char letter)
{
    switch (letter)
    {
    case 'A': return 'P';
    case 'P': return 'A';
    case 'F': return 'H';
    case 'H': return 'F';
    case 'L': return 'R';
    case 'R': return 'L';
    // Any letter outside the six directions comes back unchanged; callers use this as the test for
    // a direction letter.
    default: return letter;
    }
}

void OrientationLabelsFromCosines(const std::array<double, 6>& cosines,
                                  QString& left, QString& right, QString& top, QString& bottom)
{
    // Letter that the negative end of each patient axis points to: x toward the right,
    // y toward the anterior, z toward the feet.
    static constexpr char kNegativeEnd[3] = {'R', 'A', 'F'};
    left.clear();
    right.clear();
    top.clear();
    bottom.clear();
    // The axes are walked x, y, z, so an oblique direction lists its letters in that order, for
    // example "RA" or "LPF", with at most one letter per axis on each edge.
    for (int axis = 0; axis < 3; ++axis)
    {
        const char negative = kNegativeEnd[axis];
        const char positive = OppositeOrientationLetter(negative);
        for (int direction = 0; direction < 2; ++direction)
        {
            // Truncating to three decimals makes every component under 0.002 in size give no
            // letter. For example, 0.0019 becomes 0.001, which is not above 0.001.
            const double component = std::trunc(cosines[direction * 3 + axis] * 1000.0) / 1000.0;
            // Direction 0 is the row cosines (the first three values) and labels left and right;
            // direction 1 is the column cosines and labels top and bottom.
            QString& start = direction == 0 ? left : top;
            QString& finish = direction == 0 ? right : bottom;
            if (component < -0.001)
            {
                // The direction runs toward the negative end: the far edge faces it.
                start += QLatin1Char(positive);
                finish += QLatin1Char(negative);
            }
            else if (component > 0.001)
            {
                // A row pointing toward +x (cosine 1, 0, 0) puts "R" on the left edge and "L" on
                // the right.
                start += QLatin1Char(negative);
                finish += QLatin1Char(positive);
            }
        }
    }
}

void OrientationLabelsFromPatientOrientation(QByteArrayView value,
                                             QString& left, QString& right, QString& top, QString& bottom)
{
    left.clear();
    right.clear();
    top.clear();
    bottom.clear();
    qsizetype separator = -1;
    // The first backslash or slash ends the first value; without one, the whole text is the first
    // value and top and bottom stay empty.
    for (qsizetype i = 0; i < value.size(); ++i)
    {
        if (value[i] == '\\' || value[i] == '/')
        {
            separator = i;
            break;
        }
    }
    const QByteArrayView firstValue = separator >= 0 ? value.first(separator) : value;
    const QByteArrayView secondValue = separator >= 0 ? value.sliced(separator + 1) : QByteArrayView();
    // Each direction letter c goes to the far edge and its opposite to the near edge, so a first
    // value "L" gives right "L" and left "R".
    auto append = [](QByteArrayView letters, QString& nearEdge, QString& farEdge) {
        for (char c : letters)
        {
            const char opposite = OppositeOrientationLetter(c);
            if (opposite == c)
                continue;
            farEdge += QLatin1Char(c);
            nearEdge += QLatin1Char(opposite);
        }
    };
    append(firstValue, left, right);
    append(secondValue, top, bottom);
}

namespace
{
// round(v) for a non-negative value, at most the largest 64-bit value.
std::uint64_t RoundUpTo64(double v)
{
    // 18446744073709549568 is the largest double below 2^64. Values at or above it saturate to the
    // largest 64-bit value instead of going through the conversion.
    return v >= 18446744073709549568.0 ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t(v + 0.5);
}
}

StretchedSize StretchForAspect(std::uint64_t width, std::uint64_t height, double r)
{
    // A ratio of 0 or 1, NaN, or anything at or beyond 0.1 and 10 returns the size unchanged.
    if (r == 0.0 || r == 1.0 || !(r > 0.1 && r < 10.0))
        return {width, height};
    // Taller pixels add rows: 100 x 50 with r = 2 gives 100 x 100. Wider ones add columns: 100 x
    // 50 with r = 0.5 gives 200 x 50.
    if (r > 1.0)
        return {width, RoundUpTo64(double(height) * r)};
    return {RoundUpTo64(double(width) / r), height};
}
