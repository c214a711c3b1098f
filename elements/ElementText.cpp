/*
 * Sorts tags into the element list's tabs, filters rows and formats tag words and lengths as text.
 * Each tab test takes a raw group and element number; PassesFilter combines the tab with the
 * zero-length and private switches, and the text helpers feed the list's columns.
 */
#include "elements/ElementText.h"

#include "dicom/CDicomTag.h"

#include <algorithm>
#include <array>

namespace
{
// Elements 0x0000 and 0x0001 of a group are kept out of the Study, Physician and Image tabs, and
// out of Patient for group 0x0010.
bool NotGroupHeader(uint16_t element)
{
    return element != 0x0000 && element != 0x0001;
}
} // namespace

bool IsPatientTag(uint16_t group, uint16_t element)
{
    // Patient takes every element of group 0x0010 except those two, plus the single tag 0008,0050.
    return (group == 0x0008 && element == 0x0050) || (group == 0x0010 && NotGroupHeader(element));
}

bool IsStudyTag(uint16_t group, uint16_t element)
{
    if (!NotGroupHeader(element))
        return false;
    // Exact tags are found by a linear search, so the list needs no sorting.
    static constexpr std::array<std::pair<uint16_t, uint16_t>, 9> kTags{{{0x0008, 0x0020},
                                                                         {0x0008, 0x0021},
                                                                         {0x0008, 0x0030},
                                                                         {0x0008, 0x1030},
                                                                         {0x0008, 0x103E},
                                                                         {0x0020, 0x000D},
                                                                         {0x0020, 0x000E},
                                                                         {0x0020, 0x0010},
                                                                         {0x0020, 0x1070}}};
    if (std::find(kTags.begin(), kTags.end(), std::pair<uint16_t, uint16_t>(group, element)) != kTags.end())
        return true;
    // Beyond the exact tags, Study takes only the listed elements of group 0x0032; e.g. 0032,1032
    // is not among them and belongs to the Physician tab instead.
    static constexpr std::array<uint16_t, 20> kStudyGroup{0x000A, 0x000C, 0x0012, 0x0032, 0x0033, 0x0034, 0x0035,
                                                          0x1000, 0x1001, 0x1010, 0x1011, 0x1020, 0x1021, 0x1030,
                                                          0x1040, 0x1041, 0x1050, 0x1051, 0x1055, 0x4000};
    return group == 0x0032 && std::find(kStudyGroup.begin(), kStudyGroup.end(), element) != kStudyGroup.end();
}

bool IsPhysicianTag(uint16_t group, uint16_t element)
{
    if (!NotGroupHeader(element))
        return false;
    static constexpr std::array<std::pair<uint16_t, uint16_t>, 8> kTags{{{0x0008, 0x0090},
                                                                         {0x0008, 0x0092},
                                                                         {0x0008, 0x0094},
                                                                         {0x0008, 0x1048},
                                                                         {0x0008, 0x1050},
                                                                         {0x0008, 0x1060},
                                                                         {0x0008, 0x1070},
                                                                         {0x0032, 0x1032}}};
    return std::find(kTags.begin(), kTags.end(), std::pair<uint16_t, uint16_t>(group, element)) != kTags.end();
}

bool IsImageTag(uint16_t group, uint16_t element)
{
    if (!NotGroupHeader(element))
        return false;
    // Image takes all of group 0x0028, bar the two excluded elements, plus four single tags.
    if (group == 0x0028)
        return true;
    return (group == 0x0008 && (element == 0x0008 || element == 0x0023 || element == 0x0033))
           || (group == 0x0020 && element == 0x0013);
}

bool PassesTab(ElementTab tab, uint16_t group, uint16_t element)
{
    switch (tab)
    {
    case ElementTab::All:
        return true;
    case ElementTab::Patient:
        return IsPatientTag(group, element);
    case ElementTab::Study:
        return IsStudyTag(group, element);
    case ElementTab::Physician:
        return IsPhysicianTag(group, element);
    case ElementTab::Image:
        return IsImageTag(group, element);
    }
    // Reached only for a value outside the enum, which then passes no tab.
    return false;
}

bool PassesFilter(const ElementFilter& filter, const CDicomTag& element)
{
    if (!PassesTab(filter.tab, element.GetGroup(), element.GetElement()))
        return false;
    // Only a length of exactly zero hides the element; the undefined-length marker is not zero and
    // stays.
    if (filter.hideZeroLength && element.GetLength() == 0)
        return false;
    // Private means an odd group number, e.g. 0x0009 is hidden and 0x0008 is not.
    if (filter.hidePrivate && (element.GetGroup() & 1) != 0)
        return false;
    return true;
}

QString TagWordText(uint16_t value)
{
    // Upper-case hex padded to four digits, e.g. 0x8 gives 0008 and 0x7FE0 gives 7FE0.
    return QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString ElementLengthText(uint32_t length)
{
    // The undefined-length marker is shown as hex text rather than as a decimal number.
    if (length == CDicomTag::UndefinedLength)
        return QStringLiteral("FFFFFFFF");
    return QString::number(length);
}
