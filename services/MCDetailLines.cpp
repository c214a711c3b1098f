/*
 * Converts detail lines to and from their stored text and moves a modality's 13 lines between the
 * settings and memory. Load goes SectionName, then ReadSection (GetProfileString and Parse), and
 * falls back to Defaults; WriteSection goes through Format. Group and element are written as
 * signed decimals and read back from either form.
 */
#include "services/MCDetailLines.h"

#include "services/Profile.h"

#include <algorithm>
#include <charconv>

namespace detaillines {

namespace {

// A signed or unsigned 16-bit decimal as stored; nothing for anything else.
bool ParseNumber(const QString& text, uint16_t& out)
{
    // Trimmed first, so " 24 " parses. from_chars takes no leading '+', so one is skipped by hand,
    // and the whole text must be consumed. The range takes both forms: "-2" and "65534" both give
    // 0xFFFE.
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (first != last && *first == '+')
        ++first;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || value < -32768 || value > 65535)
        return false;
    out = uint16_t(value);
    return true;
}

MCDetailLine Line(const char* prefix, uint16_t group, uint16_t element, const char* suffix = "")
{
    return {QString::fromUtf8(prefix), group, element, QString::fromUtf8(suffix)};
}

} // namespace

QString SectionName(const QString& modality)
{
    if (modality.isEmpty())
        return QString();
    // The file's text names a section of the user's settings: the store's separators in it would
    // reach another section.
    QString name = modality;
    name.replace(u'/', u'_').replace(u'\\', u'_');
    return name + QStringLiteral("Details");
}

QString Format(const MCDetailLine& line)
{
    QString prefix = line.prefix;
    // The numbers go out signed: group 0xFFFE is written "-2", and 0x0018 is written "24".
    prefix.remove(u'|');
    // Joined, not formatted: a "%1" in the user's text must stay text.
    return prefix + u'|' + QString::number(int(int16_t(line.group))) + u'|' +
           QString::number(int(int16_t(line.element))) + u'|' + line.suffix;
}

MCDetailLine Parse(const QString& text)
{
    // Only the first three bars split the text. Any later "|" stays in the suffix, so "a|8|32|b|c"
    // has the suffix "b|c".
    const qsizetype bar1 = text.indexOf(u'|');
    const qsizetype bar2 = bar1 < 0 ? -1 : text.indexOf(u'|', bar1 + 1);
    const qsizetype bar3 = bar2 < 0 ? -1 : text.indexOf(u'|', bar2 + 1);
    if (bar3 < 0)
        return {};
    const QString groupText = text.mid(bar1 + 1, bar2 - bar1 - 1);
    const QString elementText = text.mid(bar2 + 1, bar3 - bar2 - 1);
    if (groupText.isEmpty() || elementText.isEmpty())
        return {};
    MCDetailLine line;
    if (!ParseNumber(groupText, line.group) || !ParseNumber(elementText, line.element))
        return {};
    line.prefix = text.left(bar1);
    line.suffix = text.mid(bar3 + 1);
    // A line that parses but carries nothing, such as "x|0|0|", comes back fully empty, prefix
    // included.
    if (line.IsEmpty())
        return {};
    return line;
}

MCDetailsBlock ReadSection(const QString& section)
{
    MCDetailsBlock block{};
    if (section.isEmpty())
        return block;
    // Value "n" lands at index n-1. A missing value gives an empty text, and Parse turns that into
    // an empty line.
    for (int n = 1; n <= 13; ++n)
        block[size_t(n - 1)] = Parse(GetProfileString(section, QString::number(n), QString()));
    return block;
}

void WriteSection(const QString& section, const MCDetailsBlock& block)
{
    if (section.isEmpty())
        return;
    // An empty line is written as "|0|0|", which Parse reads back as an empty line, so the 13
    // values round-trip.
    for (int n = 1; n <= 13; ++n)
        WriteProfileString(section, QString::number(n), Format(block[size_t(n - 1)]));
}

MCDetailsBlock Defaults(const QString& modality)
{
    MCDetailsBlock block{};
    // Indices 0 to 3 are filled for every modality. CT and MR add 4 to 9 and leave 10 to 12 empty,
    // and every other modality keeps only the four.
    block[0] = Line("", 0x0008, 0x0080);
    block[1] = Line("", 0x0008, 0x0090);
    block[2] = Line("", 0x0008, 0x0070);
    block[3] = Line("", 0x0008, 0x1090);
    if (modality == QLatin1String("CT")) {
        block[4] = Line("kV: ", 0x0018, 0x0060);
        block[5] = Line("mA: ", 0x0018, 0x1151);
        block[6] = Line("", 0x0018, 0x0050, " mm");
        block[7] = Line("Tilt: ", 0x0018, 0x1120);
        block[8] = Line("", 0x0018, 0x1150, " ms");
        block[9] = Line("DFOV: ", 0x0018, 0x1100, " mm");
    } else if (modality == QLatin1String("MR")) {
        block[4] = Line("TR: ", 0x0018, 0x0080, " ms");
        block[5] = Line("TE: ", 0x0018, 0x0081, " ms");
        block[6] = Line("", 0x0018, 0x0087, " T");
        block[7] = Line("", 0x0018, 0x0050, " mm");
        block[8] = Line("Tilt: ", 0x0018, 0x1120);
        block[9] = Line("DFOV: ", 0x0018, 0x1100, " mm");
    }
    return block;
}

bool AnyUsed(const MCDetailsBlock& block)
{
    // IsUsed needs both numbers non-zero or a suffix, so a stored line with group 8, element 0 and
    // no suffix does not count.
    return std::any_of(block.begin(), block.end(), [](const MCDetailLine& l) { return l.IsUsed(); });
}

MCDetailsBlock Load(const QString& modality)
{
    const MCDetailsBlock stored = ReadSection(SectionName(modality));
    // A section whose stored lines all fail IsUsed is replaced entirely by the built-in lines, not
    // merged with them.
    return AnyUsed(stored) ? stored : Defaults(modality);
}

} // namespace detaillines
