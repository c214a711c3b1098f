#pragma once

#include <QStringView>
#include <cstddef>

// The modality table: the codes of (0008,0060) the library knows, with a description and, for some,
// the SOP class of their usual images. The folder scan accepts these codes as file-name extensions.
class CDicomModality
{
public:
    struct CDicomModalityData
    {
        int id;
        const char* code;         // "" for the first record
        const char* name;         // description, "" for the first record
        const char* sopClassUID;  // "" for most records
    };

    static constexpr size_t kCount = 56;

    // The whole table in its fixed order; the first record is empty in all columns.
    static const CDicomModalityData* Table();
    static size_t Count() { return kCount; }

    // The first record whose code equals the text exactly (case-sensitive), or null; the empty
    // text finds nothing.
    static const CDicomModalityData* FindByCode(QStringView code);
};
