// ISO 2022 code extensions of the Specific Character Set: value 1 is the initial repertoire, escape
// sequences switch G0 and G1 in every text VR, and the VR's delimiters return to value 1. Crafted
// values are decoded by pydicom, and by DCMTK's dcmdump from a small file written here where pydicom
// cannot (it keeps the GB2312 designation in the text).

#include "common/Patience.h"
#include "dicom/CharacterSet.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace
{
// For each input line "character set \t VR \t value hex \t path": prints pydicom's decoding of the
// value (UTF-8 hex; a multi-valued value joined with "\", a name's groups with "=") and writes a
// DICOM file (preamble, meta group) at path holding (0008,0005) and the value, bytes unchanged.
const char* kReferenceScript = R"PY(
import struct, sys, warnings
warnings.simplefilter('ignore')
from pydicom.charset import decode_element
from pydicom.dataelem import DataElement
from pydicom.multival import MultiValue
from pydicom.valuerep import PersonName
TAGS = {'PN': 0x00100010, 'LO': 0x00081030, 'LT': 0x00324000, 'SH': 0x00080050, 'ST': 0x00324000}
def element(tag, vr, value):
    if len(value) % 2:
        value += b'\0' if vr in ('UI', 'OB') else b' '
    head = struct.pack('<HH', tag >> 16, tag & 0xffff) + vr.encode()
    if vr in ('OB', 'UT', 'UN', 'SQ'):
        return head + struct.pack('<HI', 0, len(value)) + value
    return head + struct.pack('<H', len(value)) + value
def dicom_file(scs, tag, vr, value):
    meta = element(0x00020001, 'OB', b'\0\1') + element(0x00020002, 'UI', b'1.2.840.10008.5.1.4.1.1.7') + \
           element(0x00020003, 'UI', b'1.2.3.4') + element(0x00020010, 'UI', b'1.2.840.10008.1.2.1')
    meta = element(0x00020000, 'UL', struct.pack('<I', len(meta))) + meta
    return b'\0' * 128 + b'DICM' + meta + element(0x00080005, 'CS', scs.encode()) + element(tag, vr, value)
for line in sys.stdin:
    scs, vr, hexv, path = line.rstrip('\n').split('\t')
    raw = bytes.fromhex(hexv)
    with open(path, 'wb') as f:
        f.write(dicom_file(scs, TAGS[vr], vr, raw))
    value = raw if vr in ('LT', 'ST') else (raw.split(b'\\') if b'\\' in raw else raw)
    if vr == 'PN':
        value = [PersonName(v) for v in value] if isinstance(value, list) else PersonName(value)
    elem = DataElement(TAGS[vr], vr, value)
    decode_element(elem, scs.split('\\'))
    v = elem.value
    text = '\\'.join(str(x) for x in v) if isinstance(v, (list, MultiValue)) else str(v)
    print(text.encode('utf-8').hex() or '-')
)PY";

enum class Reference { Pydicom, Dcmdump };

struct Case
{
    const char* characterSet;
    const char* vr;
    QByteArray bytes;
    Reference reference;
    // What encoding the decoded text gives: these bytes again (they are written as the standard asks,
    // with as few designations as needed); other bytes that decode to the same text; or a loss, where
    // the value holds a character no listed set has.
    enum { Same, SameText, Lossy } encoding;
};

QString DcmdumpValue(const QString& path, const QString& tag)
{
    QProcess dump;
    dump.start(QStringLiteral("dcmdump"), {QStringLiteral("-q"), QStringLiteral("+U8"), QStringLiteral("+P"), tag, path});
    if (!dump.waitForFinished(patience::kProcessMs) || dump.exitCode() != 0)
        return QStringLiteral("<dcmdump failed>");
    const QString line = QString::fromUtf8(dump.readAllStandardOutput());
    const qsizetype open = line.indexOf(QLatin1Char('['));
    const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
    return open >= 0 && close > open ? line.mid(open + 1, close - open - 1) : QStringLiteral("<no value>");
}
}

TEST(CharacterSetExtensions, DecodeLikePydicomAndDcmtk)
{
    const Case cases[] = {
        // Value 1 is the initial repertoire: no Greek unless designated.
        {"ISO 2022 IR 100\\ISO 2022 IR 126", "PN", "M\xfcller^Hans", Reference::Pydicom, Case::Same},
        // Greek in a description after ESC - F, Latin-1 again after ESC - A.
        {"ISO 2022 IR 100\\ISO 2022 IR 126", "LO", "Dr \x1b-F\xc1\xe8\xe7\xed\xe1\x1b-A M\xfcller", Reference::Pydicom, Case::SameText},
        // Japanese in a non-name value, then back to ASCII.
        {"\\ISO 2022 IR 87", "LO", "\x1b$B;3ED\x1b(B Clinic", Reference::Pydicom, Case::Same},
        // Latin-1 designated over the default repertoire.
        {"ISO 2022 IR 6\\ISO 2022 IR 100", "LO", "M\x1b-A\xfcller", Reference::Pydicom, Case::Same},
        // A name component returns to value 1 at "^", with and without the writer saying so.
        {"ISO 2022 IR 100\\ISO 2022 IR 126", "PN", "\x1b-F\xc1\xe8^M\xfcller", Reference::Pydicom, Case::SameText},
        {"ISO 2022 IR 100\\ISO 2022 IR 126", "PN", "\x1b-F\xc1\xe8\x1b-A^M\xfcller", Reference::Pydicom, Case::Same},
        // "\" between values of a multi-valued VR resets; in a text VR it is a character.
        {"ISO 2022 IR 100\\ISO 2022 IR 126", "LO", "\x1b-F\xc1\\M\xfcller", Reference::Pydicom, Case::SameText},
        {"ISO 2022 IR 100\\ISO 2022 IR 144", "LT", "\x1b-L\xbb\\\xee\x1b-A", Reference::Pydicom, Case::Same},
        // A line end resets every VR.
        {"ISO 2022 IR 100\\ISO 2022 IR 144", "LT", "\x1b-L\xbb\xee\r\n\xe9t\xe9", Reference::Pydicom, Case::SameText},
        {"ISO 2022 IR 100\\ISO 2022 IR 144", "LT", "\x1b-L\xbb\t\xe9", Reference::Pydicom, Case::SameText},
        // "=" resets a name but not a description.
        {"ISO 2022 IR 6\\ISO 2022 IR 126", "LO", "\x1b-F\xc1=\xc2", Reference::Pydicom, Case::Same},
        {"ISO 2022 IR 6\\ISO 2022 IR 126", "PN", "\x1b-F\xc1=\xc2", Reference::Pydicom, Case::Lossy},
        // Half-width katakana in G1 and kanji in G0, returning with ESC ( J.
        {"ISO 2022 IR 13\\ISO 2022 IR 87", "LO", "\xd4\xcf\xc0\xde\x1b$B;3ED\x1b(J", Reference::Pydicom, Case::Same},
        // JIS X 0212.
        {"\\ISO 2022 IR 159", "LO", "\x1b$(D0!\x1b(B", Reference::Pydicom, Case::Same},
        // Korean in a description.
        {"\\ISO 2022 IR 149", "LO", "\x1b$)C\xc8\xab\xb1\xe6\xb5\xbf", Reference::Pydicom, Case::Same},
        // A designation of a set the character set does not list is no designation.
        {"ISO 2022 IR 100", "LO", "A\x1b-FB", Reference::Pydicom, Case::Same},
        // GBK (a two-byte code outside GB2312 included) and GB2312 designated into G1.
        {"GBK", "LO", "\xb0\xa1\x81\x40", Reference::Pydicom, Case::Same},
        {"\\ISO 2022 IR 58", "PN", "Zhang^San=\x1b$)A\xd5\xc5^\x1b$)A\xc8\xfd", Reference::Dcmdump, Case::Same},
        {"\\ISO 2022 IR 58", "LO", "\x1b$)A\xd5\xc5 abc", Reference::Dcmdump, Case::Same},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray input;
    std::vector<QString> paths;
    for (size_t i = 0; i < std::size(cases); ++i) {
        paths.push_back(dir.filePath(QStringLiteral("case%1.dcm").arg(i)));
        input += QByteArray(cases[i].characterSet) + '\t' + cases[i].vr + '\t' + cases[i].bytes.toHex() + '\t' +
                 paths.back().toUtf8() + '\n';
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kReferenceScript)});
    python.write(input);
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), qsizetype(std::size(cases)));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QString characterSet = QString::fromLatin1(c.characterSet);
        const QString vr = QString::fromLatin1(c.vr);
        SCOPED_TRACE(std::string(c.characterSet) + " " + c.vr + " " + c.bytes.toHex().toStdString());
        const QString ours = DecodeCharacterSetText(c.bytes, characterSet, vr);
        QString expected;
        if (c.reference == Reference::Pydicom)
            expected = lines[qsizetype(i)] == "-" ? QString() : QString::fromUtf8(QByteArray::fromHex(lines[qsizetype(i)]));
        else
            expected = DcmdumpValue(paths[i], vr == QLatin1String("PN") ? QStringLiteral("0010,0010") : QStringLiteral("0008,1030"));
        EXPECT_EQ(ours.toStdString(), expected.toStdString());
        EXPECT_FALSE(ours.contains(QChar(0xFFFD)));

        const QByteArray encoded = EncodeCharacterSetText(ours, characterSet, vr);
        if (c.encoding != Case::Lossy) {
            EXPECT_EQ(DecodeCharacterSetText(encoded, characterSet, vr).toStdString(), ours.toStdString());
        }
        if (c.encoding == Case::Same) {
            EXPECT_EQ(encoded.toHex().toStdString(), c.bytes.toHex().toStdString());
        }
    }
}

TEST(CharacterSetExtensions, EncoderDesignatesOnlyListedSets)
{
    // Greek under a set that lists it: designated; the first value's set is named again before "^".
    EXPECT_EQ(EncodeCharacterSetText(QString::fromUtf8("\u0391\u03b8^M\u00fcller"), QStringLiteral("ISO 2022 IR 100\\ISO 2022 IR 126"), u"PN"),
              QByteArray("\x1b-F\xc1\xe8\x1b-A^M\xfc" "ller"));
    // Greek under Latin-1 alone cannot be written: "?" as for any character a code page lacks.
    EXPECT_EQ(EncodeCharacterSetText(QString::fromUtf8("\u0391b"), QStringLiteral("ISO 2022 IR 100")), QByteArray("?b"));
    // A kanji that JIS X 0208 lacks but JIS X 0212 holds takes the set that has it.
    EXPECT_EQ(EncodeCharacterSetText(QString::fromUtf8("\u4e02\u5c71"), QStringLiteral("\\ISO 2022 IR 87\\ISO 2022 IR 159")),
              QByteArray("\x1b$(D0!\x1b$B;3\x1b(B"));
    // Stand-alone sets ignore any further value, as the first value allows no extensions.
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("\xe4\xb8\x82\x1b-F\xc1"), QStringLiteral("ISO_IR 192\\ISO 2022 IR 126")),
              QString::fromUtf8("\u4e02\x1b-F\ufffd"));
}

TEST(CharacterSetExtensions, EveryControlButEscReturnsToTheFirstValue)
{
    // pydicom resets only at CR, LF, TAB and FF; the rule is every control character but ESC, so a
    // vertical tab ends the Cyrillic run as well (0xE9 is e-acute in the first value's Latin-1).
    const QString scs = QStringLiteral("ISO 2022 IR 100\\ISO 2022 IR 144");
    EXPECT_EQ(DecodeCharacterSetText(QByteArrayView("\x1b-L\xbb\x0b\xe9"), scs, u"LT"), QString::fromUtf8("\u041b\v\u00e9"));
    // Encoding designates the first value's set again before the control.
    EXPECT_EQ(EncodeCharacterSetText(QString::fromUtf8("\u041b\v\u00e9"), scs, u"LT"), QByteArray("\x1b-L\xbb\x1b-A\x0b\xe9"));
}
