#pragma once
// The rows of an element list model as tags, for comparing with an expected list.
#include "dicom/CDicomTag.h"
#include "elements/MCElementListModel.h"

#include <cstdint>
#include <vector>

struct TagId
{
    uint16_t group;
    uint16_t element;
    bool operator==(const TagId&) const = default;
};

// A row without an element shows as (FFFF,FFFF).
inline std::vector<TagId> Rows(const MCElementListModel& model)
{
    std::vector<TagId> rows;
    for (int r = 0; r < model.rowCount(); ++r)
    {
        const CDicomTag* e = model.ElementAt(r);
        rows.push_back(e ? TagId{e->GetGroup(), e->GetElement()} : TagId{0xFFFF, 0xFFFF});
    }
    return rows;
}
