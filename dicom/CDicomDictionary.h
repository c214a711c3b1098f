#pragma once

#include <QString>
#include <cstdint>

#include "resources/DicomDictionaryTable.h"

// The data dictionary: a sorted constant table searched in O(log n); nothing is built at start-up.
// Lookups take the tag unchanged: callers fold repeating groups (0x54xx -> 0x5400, 0x6000..0x6FFF -> 0x6000).
class CDicomDictionary
{
public:
    // The record of a tag, or null when the table does not hold it. Where the source table lists a tag
    // twice, the first record is the one kept.
    static const CDictionaryEntry* Find(uint16_t group, uint16_t element);

    // First VR code and name as text; empty texts for a tag the table does not hold.
    static QString GetVR(uint16_t group, uint16_t element);
    static QString GetName(uint16_t group, uint16_t element);
    // A name of the table as text.
    static QString NameText(const char* name);

    // The whole table in ascending tag order, without duplicates.
    static const CDictionaryEntry* Entries();
    static size_t EntryCount();
};
