// Text decoding and encoding through the Specific Character Set, checked against DCMTK's dcmdump
// (and pydicom where dcmdump's converter lacks the Japanese sets) on pydicom's character-set files.

#include "common/Patience.h"
#include "dicom/CharacterSet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <iconv.h>
#include <map>
#include <thread>
#include <vector>

namespace
{
const QString kCharsetDir = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/charset_files");

// Lists every text element of a file in document order, items included: tag, the character set in
// effect (an item's own or its parent's), the raw value bytes and pydicom's decoded text, in hex.
const char* kExtractScript = R"PY(
import sys, pydicom
from pydicom.datadict import dictionary_VR
TEXT = {'PN', 'LO', 'SH', 'LT', 'ST', 'UT', 'UC'}
def scs_text(ds, parent):
    if 0x00080005 not in ds:
        return parent
    v = ds.get_item(0x00080005).value
    if isinstance(v, bytes):
        return v.decode('ascii').strip(' \0')
    if isinstance(v, (list, tuple)) or type(v).__name__ == 'MultiValue':
        return '\\'.join(v)
    return str(v or '')
def ref_text(v):
    if v is None:
        return ''
    if isinstance(v, (list, tuple)) or type(v).__name__ == 'MultiValue':
        return '\\'.join(str(x) for x in v)
    return str(v)
def walk(ds, parent):
    scs = scs_text(ds, parent)
    for tag in list(ds.keys()):
        raw = ds.get_item(tag)
        vr = raw.VR
        if vr is None:
            try:
                vr = dictionary_VR(tag)
            except KeyError:
                continue
        if vr == 'SQ':
            for item in ds[tag].value:
                walk(item, scs)
        elif vr in TEXT and isinstance(raw.value, (bytes, type(None))):
            ref = ref_text(ds[tag].value)
            print('%s\t%04x,%04x\t%s\t%s\t%s\t%s' % (name, tag >> 16, tag & 0xffff, scs.encode().hex() or '-',
                  (raw.value or b'').hex() or '-', ref.encode('utf-8').hex() or '-', vr))
for name in sys.argv[1:]:
    walk(pydicom.dcmread(name), '')
)PY";

struct TextElement
{
    QString tag;          // "gggg,eeee" in lower case
    int occurrence = 0;   // how many elements with this tag came before it in document order
    QString characterSet;
    QByteArray raw;
    QString pydicomText;
    QString vr;
};

QByteArray FromHex(const QString& hex)
{
    return hex == QLatin1String("-") ? QByteArray() : QByteArray::fromHex(hex.toLatin1());
}

// Path -> its text elements, for all files in one run of the interpreter.
std::map<QString, std::vector<TextElement>> ExtractTextElements(const QStringList& paths)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(kExtractScript)} + paths);
    python.waitForFinished(patience::kProcessMs);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::map<QString, std::vector<TextElement>> elements;
    std::map<std::pair<QString, QString>, int> seen;
    const QStringList lines = QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 6)
            continue;
        TextElement element;
        element.tag = fields[1];
        element.occurrence = seen[{fields[0], element.tag}]++;
        element.characterSet = QString::fromLatin1(FromHex(fields[2]));
        element.raw = FromHex(fields[3]);
        element.pydicomText = QString::fromUtf8(FromHex(fields[4]));
        element.vr = fields[5];
        elements[fields[0]].push_back(element);
    }
    return elements;
}

// dcmdump's UTF-8 rendering of the text elements: (tag, occurrence) -> value. Empty when dcmdump
// cannot convert the file.
std::map<std::pair<QString, int>, QString> DcmdumpUtf8(const QString& path)
{
    QProcess dump;
    dump.start(QStringLiteral("dcmdump"), {QStringLiteral("+U8"), QStringLiteral("+L"), path});
    dump.waitForFinished(patience::kProcessMs);
    std::map<std::pair<QString, int>, QString> values;
    if (dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0)
        return values;
    static const QRegularExpression line(QStringLiteral(R"(^\s*\(([0-9a-f]{4},[0-9a-f]{4})\) (PN|LO|SH|LT|ST|UT|UC) (.*)$)"));
    std::map<QString, int> seen;
    const QStringList lines = QString::fromUtf8(dump.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        QString value = match.captured(3);
        value = value.left(value.lastIndexOf(QLatin1String(" #")));
        value = value.trimmed();
        if (value.startsWith(QLatin1Char('[')) && value.endsWith(QLatin1Char(']')))
            value = value.mid(1, value.size() - 2);
        else
            value.clear();  // "(no value available)"
        const QString tag = match.captured(1);
        values[{tag, seen[tag]++}] = value;
    }
    return values;
}

QString RightTrimmed(QString text)
{
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QChar(0)))
        text.chop(1);
    return text;
}

QByteArray RightTrimmed(QByteArray bytes)
{
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.chop(1);
    return bytes;
}

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}
}

TEST(CharacterSet, DecodesPydicomCharsetFilesLikeTheReferences)
{
    const QStringList files = QDir(kCharsetDir).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 15) << "pydicom's charset_files are missing";

    QStringList paths;
    for (const QString& name : files)
        paths << kCharsetDir + QLatin1Char('/') + name;
    const auto extracted = ExtractTextElements(paths);

    int comparedWithDcmdump = 0;
    int nonAsciiValues = 0;
    for (const QString& name : files) {
        const QString path = kCharsetDir + QLatin1Char('/') + name;
        const std::vector<TextElement>& elements = extracted.count(path) ? extracted.at(path) : std::vector<TextElement>();
        ASSERT_FALSE(elements.empty()) << name.toStdString();
        const auto dcmdump = DcmdumpUtf8(path);

        for (const TextElement& element : elements) {
            SCOPED_TRACE((name + QLatin1Char(' ') + element.tag + QLatin1String(" under ") + element.characterSet).toStdString());
            const QString decoded = DecodeCharacterSetText(element.raw, element.characterSet, element.vr);
            if (!dcmdump.empty()) {
                const auto it = dcmdump.find({element.tag, element.occurrence});
                ASSERT_NE(it, dcmdump.end());
                EXPECT_EQ(RightTrimmed(decoded).toStdString(), it->second.toStdString());
                ++comparedWithDcmdump;
            } else {
                // dcmdump's converter has no ISO 2022 IR 87: pydicom is the reference here. It drops
                // empty trailing name groups, so compare without them.
                QString ours = RightTrimmed(decoded);
                while (ours.endsWith(QLatin1Char('=')))
                    ours.chop(1);
                EXPECT_EQ(ours.toStdString(), RightTrimmed(element.pydicomText).toStdString());
            }
            if (std::any_of(element.raw.begin(), element.raw.end(), [](char c) { return (c & 0x80) != 0 || c == 0x1b; }))
                ++nonAsciiValues;

            // Encoding back: the same text again in every case, and the same bytes wherever the file
            // designates as few sets as needed, returning to the first value's repertoire before each
            // delimiter. chrKoreanMulti.dcm ends its values with a needless ESC ( B; the two
            // chrSQEncoding files return with ESC ( B where the first value (ISO 2022 IR 13) has ESC ( J.
            const QByteArray encoded = EncodeCharacterSetText(decoded, element.characterSet, element.vr);
            EXPECT_EQ(DecodeCharacterSetText(encoded, element.characterSet, element.vr).toStdString(), decoded.toStdString());
            const bool exactForm = !element.characterSet.contains(QLatin1String("2022")) ||
                                   (element.raw.contains('\x1b') && name != QLatin1String("chrKoreanMulti.dcm") &&
                                    !name.startsWith(QLatin1String("chrSQEncoding")));
            if (exactForm) {
                EXPECT_EQ(RightTrimmed(encoded).toHex().toStdString(), RightTrimmed(element.raw).toHex().toStdString());
            }
        }
    }
    EXPECT_GT(comparedWithDcmdump, 50);
    EXPECT_GT(nonAsciiValues, 10);
}

TEST(CharacterSet, TermToCodePage)
{
    const struct
    {
        const char* term;
        uint16_t codePage;
    } cases[] = {
        {"", 0},
        {"ISO_IR 6", 0},
        {"ISO 2022 IR 6", 0},
        {"iso_ir 100", 0},  // the search is case-sensitive
        {"ISO_IR 100", 28591},
        {"ISO 2022 IR 100", 28591},
        {"ISO_IR 101", 28592},
        {"ISO_IR 109", 28593},
        {"ISO_IR 110", 28594},
        {"ISO_IR 144", 28595},
        {"ISO_IR 127", 28596},
        {"ISO_IR 126", 28597},
        {"ISO_IR 138", 28598},
        {"ISO_IR 148", 28599},
        {"ISO 2022 IR 149", 949},
        {"ISO_IR 192", 65001},
        {"GB18030", 54936},
        {"ISO_IR 166", 874},
        {"ISO_IR 13", 932},
        {"ISO 2022 IR 13", 932},
        {"ISO_IR 14", 932},
        {"ISO 2022 IR 87", 50222},
        {"ISO 2022 IR 159", 50222},
        {"ISO_IR 100\\ISO_IR 126", 28591},       // the first value counts, not the order of the table
        {"ISO 2022 IR 6\\ISO 2022 IR 87", 0},
        {"ISO_IR 1000", 0},                      // terms are compared whole
        {"GBK", 936},
        {"ISO 2022 IR 58", 936},
        {"\\ISO 2022 IR 100", 28591},
        {"ISO 2022 IR 13\\ISO 2022 IR 87", 932},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharacterSetToCodePage(QString::fromLatin1(c.term)), c.codePage) << c.term;
}

TEST(CharacterSet, SingleCodePageDecoding)
{
    // Windows-1252 stands for the default code page: 0x80 is the euro sign, 0xE9 e-acute.
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("\x80 caf\xe9"), QString()), Utf8("\u20ac caf\u00e9"));
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("caf\xe9"), QStringLiteral("   ")), Utf8("caf\u00e9"));
    // Greek and Hebrew as ISO 8859-7/-8 (0xC1 alpha, 0xE0 alef).
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("\xc1"), QStringLiteral("ISO_IR 126")), Utf8("\u0391"));
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("\xe0"), QStringLiteral("ISO_IR 138")), Utf8("\u05d0"));
    // The value ends at its first NUL.
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("AB\0CD", 5), QString()), QStringLiteral("AB"));
    // No value at all, and an empty one.
    EXPECT_TRUE(DecodeCharacterSetText(QByteArrayView(), QStringLiteral("ISO_IR 100")).isEmpty());
    EXPECT_TRUE(DecodeCodePageText(QByteArrayView(), QStringLiteral("ISO_IR 100")).isEmpty());
    EXPECT_TRUE(DecodeCharacterSetText(QByteArrayView(""), QString()).isEmpty());
}

namespace
{
// The text iconv makes of bytes in the named encoding; null when it cannot convert them all.
QString IconvDecode(const QByteArray& bytes, const char* encoding)
{
    iconv_t cd = iconv_open("UTF-16LE", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString();
    QByteArray out(bytes.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* to = out.data();
    size_t outLeft = size_t(out.size());
    const size_t result = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (result == size_t(-1) || inLeft != 0)
        return QString();
    return QString(reinterpret_cast<const QChar*>(out.constData()), (out.size() - qsizetype(outLeft)) / 2);
}
} // namespace

TEST(CharacterSet, AsciiAndEightBitValuesDecodeAsTheNamedEncodingDoes)
{
    // Each term with the encoding it names; every byte from 0x01 to 0x7F (ESC too: no term here
    // has code extensions), and a value with bytes above 0x7F that only the encoding decodes.
    const struct
    {
        const char* term;
        const char* encoding;
        const char* eightBit;
    } cases[] = {
        {"", "CP1252", "\x80 caf\xe9"},
        {"ISO_IR 6", "CP1252", "caf\xe9"},
        {"ISO_IR 100", "ISO-8859-1", "caf\xe9"},
        {"ISO_IR 101", "ISO-8859-2", "\xb1\xe6"},
        {"ISO_IR 109", "ISO-8859-3", "\xa1\xfe"},
        {"ISO_IR 110", "ISO-8859-4", "\xa2\xf9"},
        {"ISO_IR 144", "ISO-8859-5", "\xbf\xd0"},
        {"ISO_IR 127", "ISO-8859-6", "\xc7\xe1"},
        {"ISO_IR 126", "ISO-8859-7", "\xc1\xe1"},
        {"ISO_IR 138", "ISO-8859-8", "\xe0\xf9"},
        {"ISO_IR 148", "ISO-8859-9", "\xd0\xfe"},
        {"ISO_IR 166", "CP874", "\xa1\xe0"},
        {"ISO_IR 13", "CP932", "\x82\xa0\xd4"},
        {"ISO_IR 192", "UTF-8", "caf\xc3\xa9 \xe4\xb8\xad"},
        {"GB18030", "GB18030", "\xd6\xd0\xce\xc4"},
        {"GBK", "GBK", "\xd6\xd0\xce\xc4"},
    };
    QByteArray ascii;
    for (int b = 1; b < 0x80; ++b)
        ascii.append(char(b));
    for (const auto& c : cases) {
        const QString term = QString::fromLatin1(c.term);
        const QString expectedAscii = IconvDecode(ascii, c.encoding);
        ASSERT_EQ(expectedAscii.size(), ascii.size()) << c.term;
        EXPECT_EQ(DecodeCharacterSetText(ascii, term), expectedAscii) << c.term;
        EXPECT_EQ(DecodeCodePageText(ascii, term), expectedAscii) << c.term;
        const QByteArray eightBit(c.eightBit);
        const QString expected = IconvDecode(eightBit, c.encoding);
        ASSERT_FALSE(expected.isEmpty()) << c.term;
        EXPECT_EQ(DecodeCharacterSetText(eightBit, term), expected) << c.term;
        // ASCII before and after eight-bit bytes, and the value cut at a NUL.
        EXPECT_EQ(DecodeCharacterSetText(QByteArray("A^B ") + eightBit + QByteArray("\\Z", 2) + QByteArray("\0xyz", 4), term),
                  QStringLiteral("A^B ") + expected + QStringLiteral("\\Z"))
            << c.term;
    }
}

TEST(CharacterSet, InvalidBytesBecomeReplacementCharacters)
{
    // A broken UTF-8 lead byte in the middle: the rest still decodes.
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("A\xff" "B\xc3\xa9"), QStringLiteral("ISO_IR 192")), Utf8("A\ufffdB\u00e9"));
    // A truncated multi-byte character at the end.
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("AB\xe4\xb8"), QStringLiteral("ISO_IR 192")), Utf8("AB\ufffd"));
    // A byte that Windows-1252 leaves undefined.
    const QString undefined = DecodeCharacterSetText(QByteArrayView("x\x81y"), QString());
    EXPECT_TRUE(undefined.startsWith(QLatin1Char('x')) && undefined.endsWith(QLatin1Char('y'))) << undefined.toStdString();
    // A character the code page cannot hold is written as "?".
    EXPECT_EQ(EncodeCharacterSetText(Utf8("a\u4e2db"), QStringLiteral("ISO_IR 100")), QByteArray("a?b"));
    EXPECT_EQ(EncodeCharacterSetText(Utf8("a\U0001F600b"), QStringLiteral("ISO_IR 100")), QByteArray("a?b"));
}

TEST(CharacterSet, KoreanEscapes)
{
    const QString scs = QStringLiteral("\\ISO 2022 IR 149");
    const QByteArray raw("Hong^Gildong=\x1b$)C\xfb\xf3^\x1b$)C\xd1\xce\xd4\xd7=\x1b$)C\xc8\xab^\x1b$)C\xb1\xe6\xb5\xbf");
    const QString name = Utf8("Hong^Gildong=\u6d2a^\u5409\u6d1e=\ud64d^\uae38\ub3d9");
    EXPECT_EQ(DecodeCharacterSetText(raw, scs), name);
    // One designation before each of the four components after the first "=", none before the Latin ones.
    // A person name returns to the first value's repertoire at every "^" and "=", so each Korean component
    // designates its set again.
    EXPECT_EQ(EncodeCharacterSetText(name, scs, u"PN").toHex().toStdString(), raw.toHex().toStdString());
    // The same name with the default repertoire named explicitly as the first value.
    EXPECT_EQ(DecodeCharacterSetText(raw, QStringLiteral("ISO 2022 IR 6\\ISO 2022 IR 149")), name);
    // A designation that ends the value designates and shows nothing (pydicom: "\ud64d^").
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("\x1b$)C\xc8\xab^\x1b$)C"), scs), Utf8("\ud64d^"));
    // An escape that is not a Korean designation is not removed with the bytes after it.
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("A\x1bXYZB"), scs), Utf8("A\x1bXYZB"));
    // The shorter ASCII designation goes as a whole, and no more.
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("\x1b$)C\xc8\xab\x1b(BKim"), scs), Utf8("\ud64dKim"));
}

TEST(CharacterSet, JapanesePersonNameGroups)
{
    const QString scs = QStringLiteral("ISO 2022 IR 13\\ISO 2022 IR 87");
    const QByteArray raw("\xd4\xcf\xc0\xde^\xc0\xdb\xb3=\x1b$B;3ED\x1b(J^\x1b$BB@O:\x1b(J=\x1b$B$d$^$@\x1b(J^\x1b$B$?$m$&\x1b(J");
    const QString name = Utf8("\uff94\uff8f\uff80\uff9e^\uff80\uff9b\uff73=\u5c71\u7530^\u592a\u90ce=\u3084\u307e\u3060^\u305f\u308d\u3046");
    EXPECT_EQ(DecodeCharacterSetText(raw, scs), name);
    // Without "=" the whole value is Shift_JIS (code page 932): 0x82 0xA0 is hiragana a.
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("\x82\xa0^\xd4"), scs), Utf8("\u3042^\uff94"));
    // Encoding back gives the bytes of the file: katakana in G1, kanji and hiragana after ESC $ B, and
    // ESC ( J (the first value's G0) before each delimiter.
    const QByteArray encoded = EncodeCharacterSetText(name, scs, u"PN");
    EXPECT_EQ(encoded.toHex().toStdString(), raw.toHex().toStdString());
}

TEST(CharacterSet, SeparatorsUnderMultiValuedCharacterSet)
{
    const QString scs = QStringLiteral("ISO 2022 IR 6\\ISO 2022 IR 87");
    const struct
    {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"Yamada^Tarou=", "Yamada^Tarou="},
        {"=Yamada^Tarou", "=Yamada^Tarou"},
        {"Yamada^Tarou==", "Yamada^Tarou=="},
        {"Yamada==Tarou", "Yamada==Tarou"},
        {"A=B=C=D", "A=B=C=D"},  // a later "=" stays inside group 3
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeCharacterSetText(QString::fromLatin1(c.text), scs), QByteArray(c.bytes)) << c.text;
        EXPECT_EQ(DecodeCharacterSetText(QByteArrayView(c.bytes), scs), QString::fromLatin1(c.text)) << c.text;
    }
}

TEST(CharacterSet, ConvertersAreSafeOnManyThreads)
{
    const QByteArray raw("Hong^Gildong=\x1b$)C\xfb\xf3^\x1b$)C\xd1\xce\xd4\xd7");
    const QString expected = DecodeCharacterSetText(raw, QStringLiteral("\\ISO 2022 IR 149"));
    const QByteArray jis("\x1b$B;3ED\x1b(B");
    const QString expectedJis = DecodeCharacterSetText(jis, QStringLiteral("ISO 2022 IR 87"));
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (DecodeCharacterSetText(raw, QStringLiteral("\\ISO 2022 IR 149")) != expected)
                    ++failures[t];
                if (DecodeCharacterSetText(jis, QStringLiteral("ISO 2022 IR 87")) != expectedJis)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
    EXPECT_EQ(expectedJis, Utf8("\u5c71\u7530"));
}

TEST(CharacterSet, ArbitraryBytesNeverBreakDecoding)
{
    const char* sets[] = {"", "ISO_IR 100", "ISO_IR 192", "GB18030", "\\ISO 2022 IR 149", "ISO 2022 IR 87",
                          "ISO 2022 IR 13\\ISO 2022 IR 87", "ISO_IR 166", "ISO_IR 13", "GBK",
                          "ISO 2022 IR 100\\ISO 2022 IR 126\\ISO 2022 IR 159\\ISO 2022 IR 58\\ISO 2022 IR 13"};
    // Designations, some cut short, dropped among the random bytes.
    const char* designations[] = {"\x1b-F", "\x1b$B", "\x1b$(D", "\x1b$)A", "\x1b$)C", "\x1b)I", "\x1b(J", "\x1b$(", "\x1b-"};
    const char16_t* vrs[] = {u"PN", u"LO", u"LT"};
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return char(state >> 24);
    };
    for (const char* set : sets) {
        const QString characterSet = QString::fromLatin1(set);
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes;
            const int length = round % 40;
            for (int i = 0; i < length; ++i) {
                if (round % 3 == 1 && i % 7 == 0)
                    bytes.append(designations[uint8_t(next()) % std::size(designations)]);
                else
                    bytes.append(round % 3 == 0 && i % 5 == 0 ? '\x1b' : next());
            }
            const QStringView vr(vrs[round % std::size(vrs)]);
            const QString text = DecodeCharacterSetText(bytes, characterSet, vr);
            // Every byte becomes at most one unit or one surrogate pair.
            EXPECT_LE(text.size(), 2 * bytes.size() + 2);
            const QByteArray encoded = EncodeCharacterSetText(text, characterSet, vr);
            EXPECT_EQ(encoded.indexOf('\0'), -1);
        }
    }
}
