#pragma once

#include <QString>
#include <cstdint>

class CDicomTag;

// The tabs of the element list, in their order.
enum class ElementTab : int
{
    All = 0,
    Patient = 1,
    Study = 2,
    Physician = 3,
    Image = 4,
};

bool IsPatientTag(uint16_t group, uint16_t element);
bool IsStudyTag(uint16_t group, uint16_t element);
bool IsPhysicianTag(uint16_t group, uint16_t element);
bool IsImageTag(uint16_t group, uint16_t element);
bool PassesTab(ElementTab tab, uint16_t group, uint16_t element);

// The switches below the lists: hide elements of length zero, hide private (odd-group) elements.
struct ElementFilter
{
    ElementTab tab = ElementTab::All;
    bool hideZeroLength = false;
    bool hidePrivate = false;
};
bool PassesFilter(const ElementFilter& filter, const CDicomTag& element);

// "%04X".
QString TagWordText(uint16_t value);
// "FFFFFFFF" for an undefined length, else the unsigned decimal length.
QString ElementLengthText(uint32_t length);
