// libFuzzer harness: element values decoded under every Specific Character Set. The first byte
// picks the character set (or, with its top bit set, the text up to the first line end is the
// character set itself), the second the VR; the rest is the value, read in place so that a read past
// its end is caught. Invariants: never more characters than value bytes, nothing after a NUL
// counts, and one value leaves no shift state behind for the next.

#include "dicom/CharacterSet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace
{
const char* const kCharacterSets[] = {
    "",
    "ISO_IR 6",
    "ISO_IR 100",
    "ISO_IR 101",
    "ISO_IR 109",
    "ISO_IR 110",
    "ISO_IR 144",
    "ISO_IR 127",
    "ISO_IR 126",
    "ISO_IR 138",
    "ISO_IR 148",
    "ISO_IR 166",
    "ISO_IR 13",
    "ISO_IR 14",
    "ISO_IR 87",
    "ISO_IR 159",
    "ISO_IR 149",
    "ISO_IR 58",
    "ISO_IR 192",
    "GB18030",
    "GBK",
    "ISO 2022 IR 6",
    "ISO 2022 IR 100",
    "ISO 2022 IR 87",
    "ISO 2022 IR 149",
    "ISO 2022 IR 58",
    "ISO 2022 IR 13",
    "\\ISO 2022 IR 87",
    "\\ISO 2022 IR 87\\ISO 2022 IR 159",
    "ISO 2022 IR 13\\ISO 2022 IR 87",
    "ISO 2022 IR 13\\ISO 2022 IR 87\\ISO 2022 IR 159",
    "\\ISO 2022 IR 149",
    "\\ISO 2022 IR 58",
    "ISO 2022 IR 6\\ISO 2022 IR 100\\ISO 2022 IR 144\\ISO 2022 IR 126",
    "ISO 2022 IR 100\\ISO 2022 IR 126",
    "ISO 2022 IR 144\\ISO 2022 IR 138\\ISO 2022 IR 127",
    "ISO_IR 100\\ISO_IR 144",
    "ISO_IR 192\\GB18030",
    "ISO 2022 IR 166\\ISO 2022 IR 87",
    "UNKNOWN",
};
const char* const kVRs[] = {"", "PN", "LO", "SH", "ST", "LT", "UT", "UC", "CS", "AE", "DA"};

void Fail(const char* what, const QString& characterSet, QStringView vr, const QString& text = {})
{
    std::fprintf(stderr, "%s under [%s] VR [%s]: [%s]\n", what, qPrintable(characterSet), qPrintable(vr.toString()),
                 text.toUtf8().constData());
    __builtin_trap();
}

qsizetype UpToNul(QByteArrayView value)
{
    const qsizetype nul = value.indexOf('\0');
    return nul >= 0 ? nul : value.size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    QByteArrayView rest(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    QString characterSet;
    if (data[0] & 0x80)
    {
        const qsizetype end = rest.indexOf('\n');
        if (end < 0)
            return 0;
        characterSet = QString::fromLatin1(rest.first(end));
        rest = rest.sliced(end + 1);
    }
    else
    {
        characterSet = QString::fromLatin1(kCharacterSets[data[0] % std::size(kCharacterSets)]);
    }
    const QString vr = QString::fromLatin1(kVRs[data[1] % std::size(kVRs)]);
    // A view of exactly the value's bytes, never a copy: the sanitizer sees any read beyond it.
    const QByteArrayView value = rest.isEmpty() ? QByteArrayView("", 0) : rest;
    const qsizetype length = UpToNul(value);

    // A plain value decoded before and after this one: no state may be carried over.
    const QByteArrayView probe("Abc^12 3", 8);
    const QString probeBefore = DecodeCharacterSetText(probe, characterSet, vr);
    const QString plainProbeBefore = DecodeCodePageText(probe, characterSet);

    const QString text = DecodeCharacterSetText(value, characterSet, vr);
    if (text.size() > length)
        Fail("more characters than bytes", characterSet, vr, text);
    const QString plain = DecodeCodePageText(value, characterSet);
    if (plain.size() > length)
        Fail("more characters than bytes (one code page)", characterSet, vr, plain);

    if (DecodeCharacterSetText(probe, characterSet, vr) != probeBefore
        || DecodeCodePageText(probe, characterSet) != plainProbeBefore)
        Fail("a value leaves state behind for the next", characterSet, vr);
    if (DecodeCharacterSetText(value, characterSet, vr) != text || DecodeCodePageText(value, characterSet) != plain)
        Fail("the same value decodes differently", characterSet, vr);

    // Bytes after a NUL change nothing.
    if (length < value.size())
    {
        if (DecodeCharacterSetText(value.first(length), characterSet, vr) != text)
            Fail("bytes after the NUL were read", characterSet, vr);
        if (DecodeCodePageText(value.first(length), characterSet) != plain)
            Fail("bytes after the NUL were read (one code page)", characterSet, vr);
    }

    // What was decoded can be encoded again without fault (the result is not compared: a
    // repertoire may lack a character that an invalid byte became).
    (void)EncodeCharacterSetText(text, characterSet, vr);
    (void)EncodeCodePageText(plain, characterSet);
    return 0;
}
