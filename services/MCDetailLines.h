#pragma once

// The detail lines shown in the corners of a frame: up to 13 per modality, each a prefix, the
// value of one element and a suffix. They are stored in the settings, section "<modality>Details",
// values "1".."13", each "prefix|group|element|suffix" with group and element as signed 16-bit
// decimals. The overlay drawing and the editing dialog read and write them only through here.

#include <QString>

#include <array>
#include <cstdint>

// One line: prefix, the element whose value is shown, suffix. Group and element both 0 with a
// suffix is a fixed text.
struct MCDetailLine
{
    QString prefix;
    uint16_t group = 0;
    uint16_t element = 0;
    QString suffix;

    bool IsEmpty() const { return group == 0 && element == 0 && suffix.isEmpty(); }
    // Whether the line counts when choosing between the stored lines and the defaults.
    bool IsUsed() const { return (group != 0 && element != 0) || !suffix.isEmpty(); }
    bool operator==(const MCDetailLine&) const = default;
};
using MCDetailsBlock = std::array<MCDetailLine, 13>;

namespace detaillines {

// The modalities the editing dialog offers, in its order.
inline constexpr const char* kModalities[] = {"CT", "MR", "US", "NM", "CR", "DX", "MG", "OT", "RF", "DR", "SC", "XA"};

// "CT" -> "CTDetails"; empty for an empty modality.
QString SectionName(const QString& modality);

// The stored text of a line. A "|" in the prefix would cut the line, so it is dropped.
QString Format(const MCDetailLine& line);
// The line a stored text gives: empty when it does not split into four parts, when its group or
// element text is empty or not a 16-bit decimal, or when group and element are 0 without suffix.
MCDetailLine Parse(const QString& text);

// The 13 stored lines of a section (all empty for an empty name).
MCDetailsBlock ReadSection(const QString& section);
// Writes all 13 values of the section, empty lines included.
void WriteSection(const QString& section, const MCDetailsBlock& block);

// The built-in lines: four for every modality, ten for CT and MR.
MCDetailsBlock Defaults(const QString& modality);
bool AnyUsed(const MCDetailsBlock& block);
// The stored lines of the modality when one of them is used, otherwise the built-in lines.
MCDetailsBlock Load(const QString& modality);

} // namespace detaillines
