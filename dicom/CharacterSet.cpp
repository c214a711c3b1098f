#include "dicom/CharacterSet.h"

#include <QList>
#include <QtEndian>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iconv.h>
#include <vector>

namespace
{
// The graphic character sets that ISO 2022 code extensions switch between.
enum class GraphicSet : uint8_t {
    None,
    Ascii,        // ISO-IR 6 in G0
    JisRoman,     // ISO-IR 14 in G0
    JisKatakana,  // ISO-IR 13 in G1
    Latin1,       // ISO-IR 100 in G1, and the other 96-character sets below
    Latin2,
    Latin3,
    Latin4,
    Cyrillic,
    Arabic,
    Greek,
    Hebrew,
    Latin5,
    Thai,
    JisX0208,  // ISO-IR 87 in G0, two bytes
    JisX0212,  // ISO-IR 159 in G0, two bytes
    KsX1001,   // ISO-IR 149 in G1, two bytes
    Gb2312,    // ISO-IR 58 in G1, two bytes
};

struct GraphicSetRow
{
    GraphicSet set;
    const char* escape;  // the designation
    bool g1;             // designated into G1 (else G0)
    uint16_t codePage;   // what decodes its bytes (two-byte sets as their EUC form)
};

constexpr GraphicSetRow kGraphicSets[] = {
    {GraphicSet::Ascii, "\x1b(B", false, 0},
    {GraphicSet::JisRoman, "\x1b(J", false, 932},
    {GraphicSet::JisKatakana, "\x1b)I", true, 932},
    {GraphicSet::Latin1, "\x1b-A", true, 28591},
    {GraphicSet::Latin2, "\x1b-B", true, 28592},
    {GraphicSet::Latin3, "\x1b-C", true, 28593},
    {GraphicSet::Latin4, "\x1b-D", true, 28594},
    {GraphicSet::Cyrillic, "\x1b-L", true, 28595},
    {GraphicSet::Arabic, "\x1b-G", true, 28596},
    {GraphicSet::Greek, "\x1b-F", true, 28597},
    {GraphicSet::Hebrew, "\x1b-H", true, 28598},
    {GraphicSet::Latin5, "\x1b-M", true, 28599},
    {GraphicSet::Thai, "\x1b-T", true, 874},
    {GraphicSet::JisX0208, "\x1b$B", false, 51932},
    {GraphicSet::JisX0212, "\x1b$(D", false, 51932},
    {GraphicSet::KsX1001, "\x1b$)C", true, 949},
    {GraphicSet::Gb2312, "\x1b$)A", true, 936},
};

const GraphicSetRow& SetRow(GraphicSet set)
{
    for (const GraphicSetRow& row : kGraphicSets)
        if (row.set == set)
            return row;
    return kGraphicSets[0];
}

bool IsDoubleByte(GraphicSet set)
{
    return set == GraphicSet::JisX0208 || set == GraphicSet::JisX0212 || set == GraphicSet::KsX1001 ||
           set == GraphicSet::Gb2312;
}

// One defined term of (0008,0005): its code page when a whole value is decoded with one code page,
// and the sets it brings to ISO 2022 code extensions. A stand-alone term allows no extensions.
struct CharacterSetRow
{
    const char* underscoreTerm;
    const char* extensionTerm;
    uint16_t codePage;
    GraphicSet g0;
    GraphicSet g1;
    bool standAlone;
};

constexpr CharacterSetRow kCharacterSets[] = {
    {"ISO_IR 6", "ISO 2022 IR 6", 0, GraphicSet::Ascii, GraphicSet::None, false},
    {"ISO_IR 100", "ISO 2022 IR 100", 28591, GraphicSet::Ascii, GraphicSet::Latin1, false},
    {"ISO_IR 101", "ISO 2022 IR 101", 28592, GraphicSet::Ascii, GraphicSet::Latin2, false},
    {"ISO_IR 109", "ISO 2022 IR 109", 28593, GraphicSet::Ascii, GraphicSet::Latin3, false},
    {"ISO_IR 110", "ISO 2022 IR 110", 28594, GraphicSet::Ascii, GraphicSet::Latin4, false},
    {"ISO_IR 144", "ISO 2022 IR 144", 28595, GraphicSet::Ascii, GraphicSet::Cyrillic, false},
    {"ISO_IR 127", "ISO 2022 IR 127", 28596, GraphicSet::Ascii, GraphicSet::Arabic, false},
    {"ISO_IR 126", "ISO 2022 IR 126", 28597, GraphicSet::Ascii, GraphicSet::Greek, false},
    {"ISO_IR 138", "ISO 2022 IR 138", 28598, GraphicSet::Ascii, GraphicSet::Hebrew, false},
    {"ISO_IR 148", "ISO 2022 IR 148", 28599, GraphicSet::Ascii, GraphicSet::Latin5, false},
    {"ISO_IR 166", "ISO 2022 IR 166", 874, GraphicSet::Ascii, GraphicSet::Thai, false},
    {"ISO_IR 13", "ISO 2022 IR 13", 932, GraphicSet::JisRoman, GraphicSet::JisKatakana, false},
    {"ISO_IR 14", "ISO 2022 IR 14", 932, GraphicSet::JisRoman, GraphicSet::None, false},
    {"ISO_IR 87", "ISO 2022 IR 87", 50222, GraphicSet::JisX0208, GraphicSet::None, false},
    {"ISO_IR 159", "ISO 2022 IR 159", 50222, GraphicSet::JisX0212, GraphicSet::None, false},
    {"ISO_IR 149", "ISO 2022 IR 149", 949, GraphicSet::None, GraphicSet::KsX1001, false},
    {"ISO_IR 58", "ISO 2022 IR 58", 936, GraphicSet::None, GraphicSet::Gb2312, false},
    {"ISO_IR 192", nullptr, 65001, GraphicSet::None, GraphicSet::None, true},
    {"GB18030", nullptr, 54936, GraphicSet::None, GraphicSet::None, true},
    {"GBK", nullptr, 936, GraphicSet::None, GraphicSet::None, true},
};

// The row of one term, compared whole after trimming blanks; null for an unknown term.
const CharacterSetRow* FindTerm(QStringView term, bool* extension = nullptr)
{
    term = term.trimmed();
    for (const CharacterSetRow& row : kCharacterSets) {
        if (term == QLatin1String(row.underscoreTerm)) {
            if (extension)
                *extension = false;
            return &row;
        }
        if (row.extensionTerm && term == QLatin1String(row.extensionTerm)) {
            if (extension)
                *extension = true;
            return &row;
        }
    }
    return nullptr;
}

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
    case 936: return "GBK";
    case 51932: return "EUC-JP";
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

QByteArrayView UpToNul(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul >= 0 ? bytes.first(nul) : bytes;
}

// Which characters return a value to its initial repertoire: every control but ESC (line ends, tab,
// form feed...) always, "\" between the values of a multi-valued VR, "^" and "=" between the parts
// of a person name.
struct Delimiters
{
    bool backslash;
    bool personName;

    bool Resets(uint8_t byte) const
    {
        if (byte < 0x20)
            return byte != uint8_t(kEsc);
        if (byte == '\\')
            return backslash;
        if (byte == '^' || byte == '=')
            return personName;
        return false;
    }
};

Delimiters DelimitersFor(QStringView vr)
{
    if (vr == QLatin1String("PN"))
        return {true, true};
    if (vr == QLatin1String("LT") || vr == QLatin1String("ST") || vr == QLatin1String("UT"))
        return {false, false};
    return {true, false};
}

struct CodeState
{
    GraphicSet g0 = GraphicSet::Ascii;
    GraphicSet g1 = GraphicSet::None;
    bool operator==(const CodeState&) const = default;
};

// A Specific Character Set text read as DICOM reads it: value 1 is the initial repertoire (an empty
// value 1 is the default one), the sets of every listed term may be designated by escape sequences.
// A stand-alone value 1 (UTF-8, GB18030, GBK) or a single value without code extensions is decoded
// with one code page.
struct ParsedCharacterSet
{
    bool extensions = false;
    uint16_t codePage = 0;  // when !extensions
    CodeState initial;
    std::vector<GraphicSet> allowed;  // in the order of the values
};

ParsedCharacterSet ParseCharacterSet(const QString& characterSet)
{
    ParsedCharacterSet parsed;
    const QList<QStringView> values = QStringView(characterSet).split(QLatin1Char('\\'));
    bool extension = false;
    const CharacterSetRow* first = FindTerm(values.front(), &extension);
    if (first && first->standAlone) {
        parsed.codePage = first->codePage;
        return parsed;
    }
    if (values.size() == 1 && !extension) {
        parsed.codePage = first ? first->codePage : 0;
        return parsed;
    }
    parsed.extensions = true;
    if (first) {
        // A two-byte G0 set is never the initial one: G0 starts with the default repertoire.
        if (first->g0 != GraphicSet::None && !IsDoubleByte(first->g0))
            parsed.initial.g0 = first->g0;
        parsed.initial.g1 = first->g1;
    }
    parsed.allowed.push_back(GraphicSet::Ascii);
    for (QStringView value : values) {
        const CharacterSetRow* row = FindTerm(value);
        if (!row || row->standAlone)
            continue;  // unknown terms and stand-alone terms add nothing
        for (GraphicSet set : {row->g1, row->g0})
            if (set != GraphicSet::None && std::find(parsed.allowed.begin(), parsed.allowed.end(), set) == parsed.allowed.end())
                parsed.allowed.push_back(set);
    }
    return parsed;
}

bool IsAllowed(const ParsedCharacterSet& parsed, GraphicSet set)
{
    return std::find(parsed.allowed.begin(), parsed.allowed.end(), set) != parsed.allowed.end();
}

// The listed set whose designation starts at bytes[i], with the length of the designation.
const GraphicSetRow* MatchDesignation(QByteArrayView bytes, qsizetype i, const ParsedCharacterSet& parsed, qsizetype& length)
{
    for (const GraphicSetRow& row : kGraphicSets) {
        const QByteArrayView escape(row.escape);
        if (bytes.size() - i >= escape.size() && bytes.sliced(i, escape.size()) == escape && IsAllowed(parsed, row.set)) {
            length = escape.size();
            return &row;
        }
    }
    return nullptr;
}

// Collects bytes into runs of one code page and decodes each run whole.
class RunDecoder
{
public:
    void Append(uint16_t codePage, std::initializer_list<uint8_t> bytes)
    {
        if (!m_run.isEmpty() && codePage != m_codePage)
            Flush();
        m_codePage = codePage;
        for (uint8_t byte : bytes)
            m_run.append(char(byte));
    }

    // A byte every code page here decodes alike (ASCII): joins the open run.
    void AppendAscii(uint16_t codePage, uint8_t byte)
    {
        if (m_run.isEmpty())
            m_codePage = codePage;
        m_run.append(char(byte));
    }

    void AppendReplacement()
    {
        Flush();
        m_text.append(QChar(kReplacement));
    }

    // One multi-byte character decoded on its own: unmapped, it is one U+FFFD. Inside a run the
    // converter would go on after its first byte and read the rest as further characters (the
    // EUC form of JIS X 0212 even adds a byte of its own).
    void AppendCharacter(uint16_t codePage, std::initializer_list<uint8_t> bytes)
    {
        Flush();
        QByteArray character;
        for (uint8_t byte : bytes)
            character.append(char(byte));
        const QString text = DecodeWithCodePage(character, codePage);
        const bool one = text.size() == 1 || (text.size() == 2 && text[0].isHighSurrogate());
        m_text.append(one && text[0] != QChar(kReplacement) ? text : QString(QChar(kReplacement)));
    }

    QString Take()
    {
        Flush();
        return std::move(m_text);
    }

private:
    void Flush()
    {
        if (m_run.isEmpty())
            return;
        m_text += DecodeWithCodePage(m_run, m_codePage);
        m_run.clear();
    }

    QString m_text;
    QByteArray m_run;
    uint16_t m_codePage = 0;
};

bool InRange(uint8_t byte, uint8_t low, uint8_t high)
{
    return byte >= low && byte <= high;
}

// ISO 2022 decoding: escape sequences designate listed sets into G0 or G1; bytes 21-7E are read in
// G0, bytes A0-FF in G1; a delimiter returns both to the initial repertoire.
QString DecodeWithExtensions(QByteArrayView value, const ParsedCharacterSet& parsed, Delimiters delimiters)
{
    RunDecoder out;
    CodeState state = parsed.initial;
    const auto byteAt = [&value](qsizetype i) { return uint8_t(value[i]); };
    const uint16_t g1Fallback = 0;  // high bytes without a G1 set: the default code page
    qsizetype i = 0;
    while (i < value.size()) {
        const uint8_t byte = byteAt(i);
        if (byte == uint8_t(kEsc)) {
            qsizetype length = 0;
            if (const GraphicSetRow* row = MatchDesignation(value, i, parsed, length)) {
                (row->g1 ? state.g1 : state.g0) = row->set;
                i += length;
                continue;
            }
        }
        if (byte < 0x20 || byte == 0x7F) {
            out.AppendAscii(g1Fallback, byte);
            if (delimiters.Resets(byte))
                state = parsed.initial;
            ++i;
            continue;
        }
        if (byte < 0x80) {
            if (IsDoubleByte(state.g0) && byte != 0x20) {
                if (i + 1 < value.size() && InRange(byteAt(i + 1), 0x21, 0x7E)) {
                    const uint8_t second = byteAt(i + 1);
                    if (state.g0 == GraphicSet::JisX0212)
                        out.AppendCharacter(51932, {0x8F, uint8_t(byte | 0x80), uint8_t(second | 0x80)});
                    else
                        out.AppendCharacter(51932, {uint8_t(byte | 0x80), uint8_t(second | 0x80)});
                    i += 2;
                } else {
                    out.AppendReplacement();
                    ++i;
                }
                continue;
            }
            out.AppendAscii(SetRow(state.g1).codePage, byte);
            if (delimiters.Resets(byte))
                state = parsed.initial;
            ++i;
            continue;
        }
        // G1.
        const uint8_t next = i + 1 < value.size() ? byteAt(i + 1) : 0;
        switch (state.g1) {
        case GraphicSet::None:
            out.Append(g1Fallback, {byte});
            ++i;
            break;
        case GraphicSet::KsX1001:
        case GraphicSet::Gb2312:
            if (InRange(byte, 0xA1, 0xFE) && InRange(next, 0xA1, 0xFE)) {
                out.Append(SetRow(state.g1).codePage, {byte, next});
                i += 2;
            } else {
                out.AppendReplacement();
                ++i;
            }
            break;
        case GraphicSet::JisKatakana:
            // Read as Shift_JIS, which holds the katakana and tolerates the two-byte codes writers put here.
            if (InRange(byte, 0xA1, 0xDF)) {
                out.Append(932, {byte});
                ++i;
            } else if ((InRange(byte, 0x81, 0x9F) || InRange(byte, 0xE0, 0xFC)) && InRange(next, 0x40, 0xFC) && next != 0x7F) {
                out.Append(932, {byte, next});
                i += 2;
            } else {
                out.AppendReplacement();
                ++i;
            }
            break;
        default:
            out.Append(SetRow(state.g1).codePage, {byte});
            ++i;
            break;
        }
    }
    return out.Take();
}

// The EUC form of a two-byte character to its ISO 2022 form in G0.
QByteArray SevenBit(QByteArray bytes)
{
    for (char& byte : bytes)
        byte = char(byte & 0x7F);
    return bytes;
}

// The bytes of one character in one set (without designation), or empty when the set lacks it.
QByteArray EncodeInSet(const QString& character, GraphicSet set)
{
    if (set == GraphicSet::None || set == GraphicSet::Ascii || set == GraphicSet::JisRoman)
        return QByteArray();
    const QByteArray bytes = EncodeWithCodePage(character, SetRow(set).codePage);
    const auto at = [&bytes](qsizetype i) { return uint8_t(bytes[i]); };
    switch (set) {
    case GraphicSet::JisKatakana:
        return bytes.size() == 1 && InRange(at(0), 0xA1, 0xDF) ? bytes : QByteArray();
    case GraphicSet::JisX0208:
        if (bytes.size() == 2 && InRange(at(0), 0xA1, 0xFE) && InRange(at(1), 0xA1, 0xFE))
            return SevenBit(bytes.sliced(0));
        return QByteArray();
    case GraphicSet::JisX0212:
        if (bytes.size() == 3 && at(0) == 0x8F && InRange(at(1), 0xA1, 0xFE) && InRange(at(2), 0xA1, 0xFE))
            return SevenBit(bytes.sliced(1));
        return QByteArray();
    case GraphicSet::KsX1001:
    case GraphicSet::Gb2312:
        return bytes.size() == 2 && InRange(at(0), 0xA1, 0xFE) && InRange(at(1), 0xA1, 0xFE) ? bytes : QByteArray();
    default:
        return bytes.size() == 1 && at(0) >= 0xA0 ? bytes : QByteArray();
    }
}

// ISO 2022 encoding: each character in the set in use when it has it, else in the first listed set
// that has it, designated first; before every delimiter and at the end the initial repertoire is
// designated again where it was left.
QByteArray EncodeWithExtensions(const QString& text, const ParsedCharacterSet& parsed, Delimiters delimiters)
{
    QByteArray out;
    CodeState state = parsed.initial;
    const auto designate = [&](GraphicSet set) {
        out.append(SetRow(set).escape);
        (SetRow(set).g1 ? state.g1 : state.g0) = set;
    };
    const auto restoreInitial = [&]() {
        if (state.g0 != parsed.initial.g0)
            designate(parsed.initial.g0);
        if (state.g1 != parsed.initial.g1 && parsed.initial.g1 != GraphicSet::None)
            designate(parsed.initial.g1);
    };
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            units = 2;
        const QString character = text.mid(i, units);
        i += units;
        const char16_t unit = character.at(0).unicode();
        if (unit < 0x80) {
            if (unit < 0x20 || delimiters.Resets(uint8_t(unit))) {
                restoreInitial();
                out.append(char(unit));
                state = parsed.initial;
                continue;
            }
            if (IsDoubleByte(state.g0))
                designate(parsed.initial.g0);
            out.append(char(unit));
            continue;
        }
        QByteArray bytes = EncodeInSet(character, state.g1);
        if (bytes.isEmpty())
            bytes = EncodeInSet(character, state.g0);
        if (bytes.isEmpty()) {
            for (GraphicSet set : parsed.allowed) {
                bytes = EncodeInSet(character, set);
                if (!bytes.isEmpty()) {
                    designate(set);
                    break;
                }
            }
        }
        if (bytes.isEmpty()) {
            if (IsDoubleByte(state.g0))
                designate(parsed.initial.g0);
            bytes = "?";
        }
        out.append(bytes);
    }
    restoreInitial();
    return out;
}
}

uint16_t CharacterSetToCodePage(QString term)
{
    // A multi-valued text gives the code page of its first value that names a term.
    for (QStringView value : QStringView(term).split(QLatin1Char('\\'))) {
        if (value.trimmed().isEmpty())
            continue;
        const CharacterSetRow* row = FindTerm(value);
        return row ? row->codePage : 0;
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

QString DecodeCharacterSetText(QByteArrayView bytes, const QString& characterSet, QStringView vr)
{
    if (bytes.isNull())
        return QString();
    const QByteArrayView value = UpToNul(bytes);
    const QString trimmed = characterSet.trimmed();
    // No character set: the default code page, without parsing the empty text twice.
    if (trimmed.isEmpty())
        return DecodeWithCodePage(value, 0);
    const ParsedCharacterSet parsed = ParseCharacterSet(trimmed);
    if (!parsed.extensions)
        return DecodeCodePageText(value, trimmed);
    return DecodeWithExtensions(value, parsed, DelimitersFor(vr));
}

QByteArray EncodeCodePageText(const QString& text, const QString& characterSet)
{
    const uint16_t codePage = CharacterSetToCodePage(characterSet);
    QByteArray bytes = EncodeWithCodePage(text, codePage);
    if (codePage == 949)
        bytes = InsertKoreanEscapes(bytes);
    return bytes;
}

QByteArray EncodeCharacterSetText(const QString& text, const QString& characterSet, QStringView vr)
{
    const QString trimmed = characterSet.trimmed();
    const ParsedCharacterSet parsed = ParseCharacterSet(trimmed);
    if (!parsed.extensions)
        return EncodeCodePageText(text, trimmed);
    return EncodeWithExtensions(text, parsed, DelimitersFor(vr));
}
