#include "dicom/CharacterSet.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace
{
struct CharacterSetRow
{
    const char* underscoreTerm;
    const char* extensionTerm;
    uint16_t codePage;
};

// Searched in this order: a longer term must come before any shorter term that is its prefix
// ("ISO_IR 138" before "ISO_IR 13", "ISO_IR 144/148/149" before "ISO_IR 14").
constexpr CharacterSetRow kCharacterSets[] = {
    {"ISO_IR 126", "ISO 2022 IR 126", 28597},
    {"ISO_IR 100", "ISO 2022 IR 100", 28591},
    {"ISO_IR 101", "ISO 2022 IR 101", 28592},
    {"ISO_IR 109", "ISO 2022 IR 109", 28593},
    {"ISO_IR 110", "ISO 2022 IR 110", 28594},
    {"ISO_IR 148", "ISO 2022 IR 148", 28599},
    {"ISO_IR 127", "ISO 2022 IR 127", 28596},
    {"ISO_IR 138", "ISO 2022 IR 138", 28598},
    {"ISO_IR 144", "ISO 2022 IR 144", 28595},
    {"ISO_IR 149", "ISO 2022 IR 149", 949},
    {"ISO_IR 192", "ISO 2022 IR 192", 65001},
    {"GB18030", nullptr, 54936},
    {"ISO_IR 166", "ISO 2022 IR 166", 874},
    {"ISO_IR 13", "ISO 2022 IR 13", 932},
    {"ISO_IR 14", "ISO 2022 IR 14", 932},
    {"ISO_IR 87", "ISO 2022 IR 87", 50222},
    {"ISO_IR 159", "ISO 2022 IR 159", 50222},
};

constexpr char kEsc = 0x1B;
constexpr char16_t kReplacement = 0xFFFD;

// The iconv name behind a code page number; code page 0 is our 8-bit default.
const char* IconvName(uint16_t codePage)
{
    switch (codePage) {
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 949: return "CP949";
    case 65001: return "UTF-8";
    case 54936: return "GB18030";
    case 874: return "CP874";
    case 932: return "CP932";
    case 50222: return "ISO-2022-JP-2";
    default: return "CP1252";
    }
}

// iconv descriptors are stateful, so each thread keeps its own, opened on first use and closed when
// the thread ends. No state is shared between threads.
class ConverterCache
{
public:
    ~ConverterCache()
    {
        for (const Slot& slot : m_slots)
            if (slot.cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(slot.cd);
    }

    // A descriptor in its initial shift state, or (iconv_t)-1 when iconv cannot convert.
    iconv_t Get(uint16_t codePage, bool encode)
    {
        for (const Slot& slot : m_slots) {
            if (slot.codePage == codePage && slot.encode == encode) {
                if (slot.cd != reinterpret_cast<iconv_t>(-1))
                    iconv(slot.cd, nullptr, nullptr, nullptr, nullptr);
                return slot.cd;
            }
        }
        const char* name = IconvName(codePage);
        iconv_t cd = encode ? iconv_open(name, "UTF-16LE") : iconv_open("UTF-16LE", name);
        m_slots.push_back({codePage, encode, cd});
        return cd;
    }

private:
    struct Slot
    {
        uint16_t codePage;
        bool encode;
        iconv_t cd;
    };
    std::vector<Slot> m_slots;
};

iconv_t Converter(uint16_t codePage, bool encode)
{
    thread_local ConverterCache cache;
    return cache.Get(codePage, encode);
}

void AppendUtf16LE(QString& text, const char* bytes, size_t length)
{
    for (size_t i = 0; i + 1 < length; i += 2)
        text.append(QChar(qFromLittleEndian<char16_t>(bytes + i)));
}

// Bytes to text with one code page. A byte sequence the code page cannot map becomes U+FFFD and
// decoding goes on after its first byte.
QString DecodeWithCodePage(QByteArrayView bytes, uint16_t codePage)
{
    QString text;
    if (bytes.isEmpty())
        return text;
    iconv_t cd = Converter(codePage, false);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text;

    text.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char buffer[1024];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        AppendUtf16LE(text, buffer, size_t(out - buffer));
        if (result != size_t(-1))
            break;
        if (error == E2BIG)
            continue;
        text.append(QChar(kReplacement));
        if (error == EILSEQ) {
            ++in;
            --inLeft;
        } else {
            // An incomplete sequence at the end, or an unexpected failure: nothing more to decode.
            break;
        }
    }
    return text;
}

// Text to bytes with one code page. A character the code page cannot hold becomes "?", as the
// platform's converter does by default.
QByteArray EncodeWithCodePage(const QString& text, uint16_t codePage)
{
    QByteArray bytes;
    if (text.isEmpty())
        return bytes;
    iconv_t cd = Converter(codePage, true);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return bytes;

    QByteArray utf16;
    utf16.resize(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<char16_t>(text.at(i).unicode(), utf16.data() + i * 2);

    bytes.reserve(text.size() * 2);
    char* in = utf16.data();
    size_t inLeft = size_t(utf16.size());
    char buffer[1024];
    bool flushed = false;
    while (!flushed) {
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        size_t result;
        if (inLeft > 0) {
            result = iconv(cd, &in, &inLeft, &out, &outLeft);
        } else {
            // Return a stateful encoding to its initial state (e.g. the closing ESC ( B).
            result = iconv(cd, nullptr, nullptr, &out, &outLeft);
            flushed = result != size_t(-1);
        }
        const int error = errno;
        bytes.append(buffer, out - buffer);
        if (result != size_t(-1) || error == E2BIG)
            continue;
        if (error == EILSEQ || error == EINVAL) {
            // Skip one character: a surrogate pair as a whole, otherwise one unit.
            size_t skip = 2;
            if (inLeft >= 4) {
                const char16_t unit = qFromLittleEndian<char16_t>(in);
                const char16_t next = qFromLittleEndian<char16_t>(in + 2);
                if (QChar::isHighSurrogate(unit) && QChar::isLowSurrogate(next))
                    skip = 4;
            }
            skip = std::min(skip, inLeft);
            bytes.append('?');
            in += skip;
            inLeft -= skip;
            if (inLeft == 0 && skip == 0)
                break;
        } else {
            break;
        }
    }
    return bytes;
}

// Korean values carry ISO 2022 designations that the code page itself does not understand. Removes
// the designations we know wherever at least one byte follows them; anything else stays.
QByteArray RemoveKoreanEscapes(QByteArray bytes)
{
    static constexpr const char* kSequences[] = {"\x1b$)C", "\x1b$(C", "\x1b(B"};
    QByteArray result;
    result.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == kEsc) {
            bool removed = false;
            for (const char* sequence : kSequences) {
                const qsizetype length = qsizetype(std::strlen(sequence));
                if (i + length < bytes.size() && QByteArrayView(bytes).sliced(i, length) == QByteArrayView(sequence)) {
                    i += length;
                    removed = true;
                    break;
                }
            }
            if (removed)
                continue;
        }
        result.append(bytes[i]);
        ++i;
    }
    return result;
}

// Puts the ISO 2022 IR 149 designation before each component that starts after "^" or "=", from one
// past the first "=" on (from the second byte when there is none); a component that already starts
// with ESC, or a separator at the very end, gets none.
QByteArray InsertKoreanEscapes(const QByteArray& bytes)
{
    const qsizetype equals = bytes.indexOf('=');
    const qsizetype start = equals >= 0 ? equals + 1 : 1;
    QByteArray result;
    result.reserve(bytes.size() + 16);
    for (qsizetype j = 0; j < bytes.size(); ++j) {
        if (j >= start && (bytes[j - 1] == '^' || bytes[j - 1] == '=') && bytes[j] != kEsc)
            result.append("\x1b$)C", 4);
        result.append(bytes[j]);
    }
    return result;
}

// One person-name component group. Korean groups lose their designations here too, as they would
// otherwise show as control characters when the first value names the default repertoire explicitly.
QString DecodeGroup(QByteArrayView bytes, uint16_t codePage)
{
    if (codePage == 949)
        return DecodeWithCodePage(RemoveKoreanEscapes(bytes.toByteArray()), codePage);
    return DecodeWithCodePage(bytes, codePage);
}

QByteArrayView UpToNul(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul >= 0 ? bytes.first(nul) : bytes;
}

// The three code pages of a multi-valued character set (at least one "\" after its first character).
struct ThreeCodePages
{
    uint16_t first;
    uint16_t second;
    uint16_t third;
};

ThreeCodePages SplitCharacterSet(const QString& characterSet)
{
    const qsizetype slash = characterSet.indexOf(QLatin1Char('\\'));
    QString first = characterSet.left(slash);
    const QString rest = characterSet.mid(slash + 1);
    QString second = rest;
    QString third = rest;
    const qsizetype slash2 = rest.indexOf(QLatin1Char('\\'));
    if (slash2 >= 0) {
        second = rest.left(slash2);
        third = rest.mid(slash2 + 1);
    }
    if (second.isEmpty())
        second = first;
    if (third.isEmpty())
        third = second;
    return {CharacterSetToCodePage(first), CharacterSetToCodePage(second), CharacterSetToCodePage(third)};
}

bool IsMultiValued(const QString& trimmedCharacterSet)
{
    return trimmedCharacterSet.contains(QLatin1Char('\\')) && !trimmedCharacterSet.startsWith(QLatin1Char('\\'));
}
}

uint16_t CharacterSetToCodePage(QString term)
{
    if (term.isEmpty())
        return 0;
    for (const CharacterSetRow& row : kCharacterSets) {
        if (term.contains(QLatin1String(row.underscoreTerm)))
            return row.codePage;
        if (row.extensionTerm && term.contains(QLatin1String(row.extensionTerm)))
            return row.codePage;
    }
    return 0;
}

QString DecodeCodePageText(QByteArrayView bytes, const QString& characterSet)
{
    if (bytes.isNull())
        return QString();
    QByteArrayView value = UpToNul(bytes);
    const uint16_t codePage = CharacterSetToCodePage(characterSet);
    if (codePage == 949) {
        const QByteArray plain = RemoveKoreanEscapes(value.toByteArray());
        return DecodeWithCodePage(plain, codePage);
    }
    return DecodeWithCodePage(value, codePage);
}

QString DecodeCharacterSetText(QByteArrayView bytes, const QString& characterSet)
{
    const QString trimmed = characterSet.trimmed();
    if (bytes.isNull())
        return QString();
    const QByteArrayView value = UpToNul(bytes);
    if (!value.contains('=') || !IsMultiValued(trimmed))
        return DecodeCodePageText(value, trimmed);

    // A person name whose component groups use different character sets.
    const ThreeCodePages pages = SplitCharacterSet(trimmed);
    const qsizetype eq1 = value.indexOf('=');
    const qsizetype eq2 = value.indexOf('=', eq1 + 1);
    const QByteArrayView group1 = value.first(eq1);
    const QByteArrayView group2 = eq2 >= 0 ? value.sliced(eq1 + 1, eq2 - eq1 - 1) : value.sliced(eq1 + 1);
    const QByteArrayView group3 = eq2 >= 0 ? value.sliced(eq2 + 1) : QByteArrayView();
    const qsizetype separators = value.count('=');

    QString result = DecodeGroup(group1, pages.first);
    if (!group2.isEmpty())
        result += QLatin1Char('=') + DecodeGroup(group2, pages.second);
    else if (separators >= 1)
        result += QLatin1Char('=');
    if (!group3.isEmpty())
        result += QLatin1Char('=') + DecodeGroup(group3, pages.third);
    else if (separators >= 2)
        result += QLatin1Char('=');
    return result;
}

QByteArray EncodeCodePageText(const QString& text, const QString& characterSet)
{
    const uint16_t codePage = CharacterSetToCodePage(characterSet);
    QByteArray bytes = EncodeWithCodePage(text, codePage);
    if (codePage == 949)
        bytes = InsertKoreanEscapes(bytes);
    return bytes;
}

QByteArray EncodeCharacterSetText(const QString& text, const QString& characterSet)
{
    const QString trimmed = characterSet.trimmed();
    if (!text.contains(QLatin1Char('=')) || !IsMultiValued(trimmed))
        return EncodeCodePageText(text, trimmed);

    const ThreeCodePages pages = SplitCharacterSet(trimmed);
    const qsizetype eq1 = text.indexOf(QLatin1Char('='));
    const qsizetype eq2 = text.indexOf(QLatin1Char('='), eq1 + 1);
    const QString group1 = text.left(eq1);
    const QString group2 = eq2 >= 0 ? text.mid(eq1 + 1, eq2 - eq1 - 1) : text.mid(eq1 + 1);
    const QString group3 = eq2 >= 0 ? text.mid(eq2 + 1) : QString();
    const qsizetype separators = text.count(QLatin1Char('='));

    QByteArray result = EncodeWithCodePage(group1, pages.first);
    if (separators >= 1)
        result += '=';
    result += EncodeWithCodePage(group2, pages.second);
    if (separators >= 2)
        result += '=';
    result += EncodeWithCodePage(group3, pages.third);
    return result;
}
