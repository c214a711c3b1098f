// Value access and display text of CDicomTag.
#include "dicom/CDicomTag.h"

#include "dicom/CharacterSet.h"
#include "dicom/DicomUtil.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Values longer than this many bytes are shown as a placeholder rather than decoded or formatted.
// For example, a 128-byte LO value shows "(Long Size Data)", while a 127-byte one is decoded.
constexpr uint32_t kLongTextLimit = 127;

QString LongSizeData()
{
    return QStringLiteral("(Long Size Data)");
}

// Reads the index-th T from a byte buffer through memcpy, so the buffer needs no alignment for T.
// The index counts elements, not bytes: ReadAt<uint16_t>(data, 1) reads bytes 2 and 3, in the
// machine's byte order.
template <typename T>
T ReadAt(const uint8_t* data, size_t index)
{
    T value;
    std::memcpy(&value, data + index * sizeof(T), sizeof(T));
    return value;
}

// Fixed notation with six decimals, so 1.5 gives "1.500000". The 400-character buffer fits the
// widest double in fixed form (about 309 integer digits, a sign, a point and six decimals). A
// failed conversion gives an empty text.
QString FixedText(double value)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// "v1 \v2 \v3 ": every number followed by a blank, backslashes between; stopped once maxChars
// characters are there, so a huge array is never formatted whole just to show its start.
template <typename T, typename Format>
QString JoinValues(const uint8_t* data, size_t count, Format format,
                   qsizetype maxChars = std::numeric_limits<qsizetype>::max(), size_t* formatted = nullptr)
{
    QString text;
    size_t done = 0;
    // The limit is tested before each value, so the last value may push the text past maxChars
    // before the loop stops. The truncate below cuts it back, and that value still counts in
    // formatted. Example: maxChars 5 with values 100 and 200 gives "100 \200 " (9 characters),
    // truncated to "100 \", with formatted 2.
    for (size_t i = 0; i < count && text.size() < maxChars; ++i) {
        if (i > 0)
            text += QLatin1Char('\\');
        text += format(ReadAt<T>(data, i));
        text += QLatin1Char(' ');
        ++done;
    }
    if (formatted)
        *formatted = done;
    if (text.size() > maxChars)
        text.truncate(maxChars);
    return text;
}

} // namespace

QByteArray CDicomTag::GetValueCopy() const
{
    const QByteArrayView view = GetValueView();
    return QByteArray(view.data(), view.size());
}

QString CDicomTag::GetValueText(const QString& characterSet) const
{
    const uint32_t length = GetLength();
    if (length == 0)
        return QString();
    const QString vr = GetVR();
    const uint8_t* data = GetValue();
    // The buffer, when present, holds exactly the length in use.
    const size_t size = data ? length : 0;

    // Text ends at the first NUL byte, and the rest is decoded with the given character set for
    // this VR. For example, bytes "ABC\0XY" decode as "ABC".
    auto decoded = [&]() {
        const QByteArrayView value = GetValueView();
        const qsizetype nul = value.indexOf('\0');
        return DecodeCharacterSetText(nul >= 0 ? value.first(nul) : value, characterSet, vr);
    };

    // With no VR, a value of 1, 2, 4 or 8 bytes that holds any byte below 0x20 or above 200 is
    // shown as the number GetInteger reads. Any other short value is decoded as text.
    if (vr.isEmpty()) {
        if ((length == 1 || length == 2 || length == 4 || length == 8) && data) {
            for (size_t i = 0; i < size; ++i)
                if (data[i] < 0x20 || data[i] > 200)
                    return QString::number(GetInteger());
        }
        if (length > kLongTextLimit)
            return LongSizeData();
        return decoded();
    }
    // IsTextVR is also true for a VR that is not two ASCII characters, so such VRs are decoded as
    // text here.
    if (CDicomVR::IsTextVR(vr))
        return length > kLongTextLimit ? LongSizeData() : decoded();
    // Multi-valued binary numbers: the value count is the buffer size divided by the element size,
    // so trailing bytes that do not fill a whole value are not shown.
    if (vr == QLatin1String("US"))
        return JoinValues<uint16_t>(data, size / 2, [](uint16_t v) { return QString::number(v); });
    if (vr == QLatin1String("SS"))
        return JoinValues<int16_t>(data, size / 2, [](int16_t v) { return QString::number(v); });
    if (vr == QLatin1String("UL"))
        return JoinValues<uint32_t>(data, size / 4, [](uint32_t v) { return QString::number(v); });
    if (vr == QLatin1String("SL"))
        return JoinValues<int32_t>(data, size / 4, [](int32_t v) { return QString::number(v); });
    if (vr == QLatin1String("FL"))
        return JoinValues<float>(data, size / 4, [](float v) { return FixedText(double(v)); });
    if (vr == QLatin1String("FD"))
        return JoinValues<double>(data, size / 8, [](double v) { return FixedText(v); });
    // Only the first tag of the value is shown, as two 16-bit words in upper-case hex with four
    // digits each. For example, group 0x0028 and element 0x0010 give "0028, 0010".
    if (vr == QLatin1String("AT")) {
        if (size < 4)
            return QString();
        const uint16_t group = ReadAt<uint16_t>(data, 0);
        const uint16_t element = ReadAt<uint16_t>(data, 1);
        return QStringLiteral("%1, %2")
            .arg(group, 4, 16, QLatin1Char('0'))
            .arg(element, 4, 16, QLatin1Char('0'))
            .toUpper();
    }
    if (vr == QLatin1String("SQ"))
        return QStringLiteral("(Sequence Data)");
    // Runs of binary numbers: shown as numbers, never as characters.
    const bool longRun = length > kLongTextLimit;
    switch (GetVRCode()) {
    case vrfacts::Code('O', 'F'):
        return longRun ? LongSizeData() : JoinValues<float>(data, size / 4, [](float v) { return FixedText(double(v)); });
    case vrfacts::Code('O', 'D'):
        return longRun ? LongSizeData() : JoinValues<double>(data, size / 8, [](double v) { return FixedText(v); });
    case vrfacts::Code('O', 'L'):
        return longRun ? LongSizeData() : JoinValues<uint32_t>(data, size / 4, [](uint32_t v) { return QString::number(v); });
    case vrfacts::Code('O', 'V'):
    case vrfacts::Code('U', 'V'):
        return longRun ? LongSizeData()
                       : JoinValues<quint64>(data, size / 8, [](quint64 v) { return QString::number(v); });
    case vrfacts::Code('S', 'V'):
        return longRun ? LongSizeData() : JoinValues<qint64>(data, size / 8, [](qint64 v) { return QString::number(v); });
    default:
        break;
    }
    // Every VR not matched above ends here, and GetInteger decides the number from the VR and the
    // length.
    return QString::number(GetInteger());
}

// Binary integer VRs, or no VR, are read by length alone: 1, 2 or 4 bytes, and any other length
// gives 0. Only US is unsigned, so bytes FF FF give 65535 for US and -1 for SS. Other VRs go to
// the text parse.
int32_t CDicomTag::GetInteger() const
{
    const QString vr = GetVR();
    if (CDicomVR::IsIntegerVR(vr) || vr.isEmpty()) {
        const uint8_t* data = GetValue();
        if (!data)
            return 0;
        // US values are unsigned; every other integer of 1 or 2 bytes is signed.
        const bool isUnsigned = vr == QLatin1String("US");
        switch (GetLength()) {
        case 1:
            return isUnsigned ? int32_t(data[0]) : int32_t(int8_t(data[0]));
        case 2:
            return isUnsigned ? int32_t(ReadAt<uint16_t>(data, 0)) : int32_t(ReadAt<int16_t>(data, 0));
        case 4:
            return ReadAt<int32_t>(data, 0);
        default:
            return 0;
        }
    }
    return GetIntegerFromText();
}

// IS is parsed as integer text. DS is parsed as floating text and then narrowed by
// TruncateToInt32. Any other VR gives 0.
int32_t CDicomTag::GetIntegerFromText() const
{
    const QString vr = GetVR();
    if (CDicomVR::IsIS(vr))
        return ParseIntegerText(GetValueView());
    if (CDicomVR::IsDS(vr))
        return TruncateToInt32(ParseFloatText(GetValueView()));
    return 0;
}

// Only FL or FD values are read, and the length alone picks the type: 4 bytes as a float, 8 as a
// double, any other length 0.
double CDicomTag::GetFloat() const
{
    if (!CDicomVR::IsFloatVR(GetVR()))
        return 0.0;
    const uint8_t* data = GetValue();
    if (!data)
        return 0.0;
    if (GetLength() == 4)
        return double(ReadAt<float>(data, 0));
    if (GetLength() == 8)
        return ReadAt<double>(data, 0);
    return 0.0;
}

double CDicomTag::GetFloatFromText() const
{
    if (!CDicomVR::IsDS(GetVR()))
        return 0.0;
    return ParseFloatText(GetValueView());
}

// Never true for group 0028, for any element 0000, or for (0002,0010). Otherwise the dictionary VR
// decides: empty, OB, OW, SQ or UN give false.
bool CDicomTag::IsTextValueTag(uint16_t group, uint16_t element)
{
    if (group == 0x0028 || element == 0x0000 || (group == 0x0002 && element == 0x0010))
        return false;
    const QString vr = GetDictionaryVR(group, element);
    return !(vr.isEmpty() || vr == QLatin1String("OB") || vr == QLatin1String("OW") || vr == QLatin1String("SQ")
             || vr == QLatin1String("UN"));
}

// Numeric VRs are formatted only until maxChars characters exist, and numbersFormatted reports how
// many values were begun. An undefined length counts as an empty buffer and gives an empty text.
QString CDicomTag::GetValueTextPrefix(const QString& characterSet, qsizetype maxChars, size_t* numbersFormatted) const
{
    if (numbersFormatted)
        *numbersFormatted = 0;
    if (maxChars <= 0)
        return QString();
    const uint32_t length = GetLength();
    const uint8_t* data = GetValue();
    // Count what the buffer holds, never the length field alone.
    const size_t size = data && length != UndefinedLength ? size_t(GetValueView().size()) : 0;
    size_t* out = numbersFormatted;
    if (length != 0) {
        switch (GetVRCode()) {
        case vrfacts::Code('U', 'S'):
            return JoinValues<uint16_t>(data, size / 2, [](uint16_t v) { return QString::number(v); }, maxChars, out);
        case vrfacts::Code('S', 'S'):
            return JoinValues<int16_t>(data, size / 2, [](int16_t v) { return QString::number(v); }, maxChars, out);
        case vrfacts::Code('U', 'L'):
            return JoinValues<uint32_t>(data, size / 4, [](uint32_t v) { return QString::number(v); }, maxChars, out);
        case vrfacts::Code('S', 'L'):
            return JoinValues<int32_t>(data, size / 4, [](int32_t v) { return QString::number(v); }, maxChars, out);
        case vrfacts::Code('F', 'L'):
            return JoinValues<float>(data, size / 4, [](float v) { return FixedText(double(v)); }, maxChars, out);
        case vrfacts::Code('F', 'D'):
            return JoinValues<double>(data, size / 8, [](double v) { return FixedText(v); }, maxChars, out);
        default:
            break;
        }
    }
    // Every other form is short already (long texts and binary runs give a placeholder).
    QString text = GetValueText(characterSet);
    if (text.size() > maxChars)
        text.truncate(maxChars);
    return text;
}

// A text that reaches ValueTextCutAt characters is cut to ValueTextKept and ends in "...". A text
// exactly ValueTextCutAt long is cut too, since the prefix cannot tell it from a longer one.
QString CDicomTag::GetValueTextCapped(const QString& characterSet) const
{
    QString text = GetValueTextPrefix(characterSet, ValueTextCutAt);
    if (text.size() >= ValueTextCutAt) {
        text.truncate(ValueTextKept);
        text += QStringLiteral("...");
    }
    return text;
}
