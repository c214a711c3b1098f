#pragma once

#include <cstddef>
#include <cstdint>

// One record of the built-in data dictionary table (resources/DicomDictionaryTable.cpp).
struct CDictionaryEntry
{
    uint16_t group;
    uint16_t element;
    const char* name;     // 8-bit text (Windows-1252), never null
    const char* vr;       // first VR code, "" when none
    const char* vr2;      // second VR code, "" when none
};

// The generated table: ascending (group, element), each tag once.
extern const CDictionaryEntry g_dicomDictionaryTable[];
extern const size_t g_dicomDictionaryTableSize;
