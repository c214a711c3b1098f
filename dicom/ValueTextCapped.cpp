// Capped value text of CDicomTag: number arrays are joined only as far as the text is shown.
#include "dicom/CDicomTag.h"

#include <charconv>
#include <cstring>

namespace {

// The bytes are copied through memcpy because a value buffer gives no alignment for its numbers;
// they are read in host byte order.
template <typename T>
T ReadAt(const uint8_t* data, size_t index)
{
    T value;
    std::memcpy(&value, data + index * sizeof(T), sizeof(T));
    return value;
}

QString FixedText(double value)
{
    // Fixed notation with six decimals of the largest double takes about 317 characters, so 400 is
    // always enough.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// The same "v1 \v2 \" form as the full text, stopped once maxChars characters are there.
template <typename T, typename Format>
QString JoinValuesPrefix(const uint8_t* data, size_t count, qsizetype maxChars, size_t* formatted, Format format)
{
    QString text;
    size_t done = 0;
    // The loop stops as soon as the text reaches maxChars, so only the numbers that can be shown
    // are formatted. For values 10, 20, 30 and maxChars 5: after 10 the text is "10 " (3
    // characters), after 20 it is "10 \20 " (7), the loop ends, and the result is cut to "10 \2".
    for (size_t i = 0; i < count && text.size() < maxChars; ++i) {
        if (i > 0)
            text += QLatin1Char('\\');
        text += format(ReadAt<T>(data, i));
        text += QLatin1Char(' ');
        ++done;
    }
    // The count includes the last number, even when it was cut, so in the example above it is 2.
    if (formatted)
        *formatted = done;
    if (text.size() > maxChars)
        text.truncate(maxChars);
    return text;
}

} // namespace

QString CDicomTag::GetValueTextPrefix(const QString& characterSet, qsizetype maxChars, size_t* numbersFormatted) const
{
    if (numbersFormatted)
        *numbersFormatted = 0;
    // No room means no text, and nothing is formatted.
    if (maxChars <= 0)
        return QString();
    const uint32_t length = GetLength();
    const QString vr = GetVR();
    const uint8_t* data = GetValue();
    // Count what the buffer holds, never the length field alone.
    const size_t size = data && length != UndefinedLength ? size_t(GetValueView().size()) : 0;
    size_t* out = numbersFormatted;
    // An empty value always goes through GetValueText, whatever its VR.
    if (length != 0) {
        if (vr == QLatin1String("US"))
            return JoinValuesPrefix<uint16_t>(data, size / 2, maxChars, out, [](uint16_t v) { return QString::number(v); });
        if (vr == QLatin1String("SS"))
            return JoinValuesPrefix<int16_t>(data, size / 2, maxChars, out, [](int16_t v) { return QString::number(v); });
        if (vr == QLatin1String("UL"))
            return JoinValuesPrefix<uint32_t>(data, size / 4, maxChars, out, [](uint32_t v) { return QString::number(v); });
        if (vr == QLatin1String("SL"))
            return JoinValuesPrefix<int32_t>(data, size / 4, maxChars, out, [](int32_t v) { return QString::number(v); });
        if (vr == QLatin1String("FL"))
            return JoinValuesPrefix<float>(data, size / 4, maxChars, out, [](float v) { return FixedText(double(v)); });
        if (vr == QLatin1String("FD"))
            return JoinValuesPrefix<double>(data, size / 8, maxChars, out, [](double v) { return FixedText(v); });
    }
    // Every other form is short already (long texts and binary runs give a placeholder).
    QString text = GetValueText(characterSet);
    if (text.size() > maxChars)
        text.truncate(maxChars);
    return text;
}

QString CDicomTag::GetValueTextCapped(const QString& characterSet) const
{
    // The prefix stops at ValueTextCutAt characters, so reaching that size means the full text may
    // be longer. It is then shortened to ValueTextKept characters and ends with "...".
    QString text = GetValueTextPrefix(characterSet, ValueTextCutAt);
    if (text.size() >= ValueTextCutAt) {
        text.truncate(ValueTextKept);
        text += QStringLiteral("...");
    }
    return text;
}
