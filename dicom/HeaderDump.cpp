/*
 * Produces a UTF-16LE text dump of a data set's element tree, starting with a little-endian BOM.
 * Each element gives one CRLF-terminated line: tab indent, tag, padded name, VR, length and a
 * value shown as numbers or as decoded text. WriteTextDump recurses through children. Elements in
 * group FFFE get no line of their own and keep their children at the same depth. A (0008,0005)
 * child changes the character set used for its siblings' subtrees. WriteHeaderTextDump stores the
 * dump through ReplaceFile.
 */
#include "dicom/HeaderDump.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CTagArray.h"
#include "dicom/DicomUtil.h"
#include "dicom/ImageGeometry.h"

#include <QIODevice>
#include <QStringList>

#include <cstring>

namespace
{
constexpr int kNameWidth = 48;
constexpr uint16_t kItemGroup = 0xFFFE;

void AppendUtf16LE(QByteArray& out, const QString& text)
{
    const qsizetype start = out.size();
    // The buffer is sized once, and each UTF-16 code unit is written low byte first. Surrogate
    // pairs pass through as two units.
    out.resize(start + text.size() * 2);
    char* p = out.data() + start;
    for (const QChar c : text)
    {
        const char16_t unit = c.unicode();
        *p++ = static_cast<char>(unit & 0xFF);
        *p++ = static_cast<char>(unit >> 8);
    }
}

QString HexWord(uint16_t value)
{
    // Gives upper-case, zero-padded hex, e.g. 0x8 becomes "0008".
    return QString::number(value, 16).toUpper().rightJustified(4, u'0');
}

QString NameField(const CDicomTag& tag)
{
    QString name = tag.GetName();
    if (name.isEmpty())
        name = QStringLiteral("<Unknown Tag>");
    // Names of 48 characters or more are cut to 45 characters plus "...", so every name field is
    // exactly 48 wide.
    if (name.size() >= kNameWidth)
        return name.left(kNameWidth - 3) + QStringLiteral("...");
    return name.leftJustified(kNameWidth, u' ');
}

template <typename T>
QString IntegerValues(QByteArrayView bytes)
{
    QString text;
    // Values are read in machine order without swapping, and a trailing partial value is dropped.
    // For example, 7 bytes of US give 3 values.
    const qsizetype count = bytes.size() / qsizetype(sizeof(T));
    for (qsizetype i = 0; i < count; ++i)
    {
        text += QString::number(ReadNumberAt<T>(bytes, i * qsizetype(sizeof(T))));
        text += u' ';
    }
    return text;
}

template <typename T>
QString FloatValues(QByteArrayView bytes)
{
    QString text;
    const qsizetype count = bytes.size() / qsizetype(sizeof(T));
    for (qsizetype i = 0; i < count; ++i)
    {
        text += QString::fromLatin1(FormatDecimal(double(ReadNumberAt<T>(bytes, i * qsizetype(sizeof(T)))), 'f'));
        text += u' ';
    }
    return text;
}

// The value part of a line; empty when nothing is to be shown.
QString ValuePart(const CDicomTag& tag, const QString& characterSet)
{
    const QByteArrayView bytes = tag.GetValueView();
    if (tag.GetValue() == nullptr || bytes.isEmpty())
        return QString();
    const QString vr = tag.GetVR();
    const QString prefix = QStringLiteral("Value: ");
    if (vr == u"OW")
    {
        // Up to the first four bytes, as many as the value has.
        QStringList parts;
        // Bytes are shown in lower-case hex without padding, e.g. 0x0A and 0xFF give "a,ff".
        for (qsizetype i = 0; i < bytes.size() && i < 4; ++i)
            parts << QString::number(uint8_t(bytes[i]), 16);
        return prefix + parts.join(u',');
    }
    if (vr == u"US")
        return prefix + IntegerValues<uint16_t>(bytes);
    if (vr == u"SS")
        return prefix + IntegerValues<int16_t>(bytes);
    if (vr == u"UL")
        return prefix + IntegerValues<uint32_t>(bytes);
    if (vr == u"SL")
        return prefix + IntegerValues<int32_t>(bytes);
    if (vr == u"FL")
        return prefix + FloatValues<float>(bytes);
    if (vr == u"FD")
        return prefix + FloatValues<double>(bytes);
    // Any VR not handled above is shown as text decoded with the given character set. Empty text
    // suppresses the value part.
    const QString text = tag.GetValueText(characterSet);
    if (text.isEmpty())
        return QString();
    return prefix + text;
}

QString DumpLine(const CDicomTag& tag, int depth, const QString& characterSet)
{
    // Top-level elements arrive with depth -1 and get no tab. The guard keeps a negative depth
    // from making a negative count.
    QString line(depth + 1 > 0 ? depth + 1 : 0, u'\t');
    line += u'(' + HexWord(tag.GetGroup()) + u',' + HexWord(tag.GetElement()) + QStringLiteral(")\t");
    line += NameField(tag) + u'\t';
    line += QStringLiteral("VR: ") + tag.GetVR() + u'\t';
    const uint32_t length = tag.GetLength();
    if (length == CDicomTag::UndefinedLength)
        line += QStringLiteral("Length: FFFFFFFF\t");
    else
        line += QStringLiteral("Length: ") + QString::number(length) + u'\t';
    // The space is added even when the value part is empty.
    line += u' ';
    line += ValuePart(tag, characterSet);
    line += QStringLiteral("\r\n");
    return line;
}
} // namespace

void CDicomHeader::WriteTextDump(QByteArray& out, const CDicomTag* element, int depth, QString characterSet)
{
    if (element == nullptr)
        return;
    int childDepth = depth;
    // Items (group FFFE) get no line, so their children stay at the item's own depth.
    if (element->GetGroup() != kItemGroup)
    {
        AppendUtf16LE(out, DumpLine(*element, depth, characterSet));
        childDepth = depth + 1;
    }
    // An item (or any element) that carries its own character set decodes all its children with it.
    QString childCharacterSet = characterSet;
    for (const auto& child : element->GetChildren())
    {
        if (child && child->GetGroup() == 0x0008 && child->GetElement() == 0x0005)
        {
            // The character set element's own text is decoded with the default repertoire. The
            // first such child wins and applies to all siblings, including those before it.
            childCharacterSet = child->GetValueText(QString());
            break;
        }
    }
    for (const auto& child : element->GetChildren())
        WriteTextDump(out, child.get(), childDepth, childCharacterSet);
}

QByteArray HeaderTextDump(const CTagArray& dataSet)
{
    // The BOM marks the rest as UTF-16 little endian, matching AppendUtf16LE.
    QByteArray out("\xFF\xFE", 2);
    const QString characterSet = dataSet.GetSpecificCharacterSet();
    for (const auto& tag : dataSet.GetTags())
        CDicomHeader::WriteTextDump(out, tag.get(), -1, characterSet);
    return out;
}

bool WriteHeaderTextDump(const CTagArray& dataSet, const QString& path)
{
    const QByteArray bytes = HeaderTextDump(dataSet);
    // The write counts as successful only when every byte was written. Otherwise ReplaceFile keeps
    // the old file.
    return ReplaceFile(path, [&bytes](QIODevice& file) { return file.write(bytes) == bytes.size(); });
}
