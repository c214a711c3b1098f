#include "dicom/CDicomDictionary.h"

#include "dicom/CharacterSet.h"

#include <algorithm>

namespace
{
uint32_t Key(uint16_t group, uint16_t element)
{
    return (uint32_t(group) << 16) | element;
}
}

const CDictionaryEntry* CDicomDictionary::Find(uint16_t group, uint16_t element)
{
    const uint32_t key = Key(group, element);
    // The files of a folder hold much the same tags: each thread keeps the answers it looked up
    // last (found or not), one slot per hash of the tag.
    struct Slot
    {
        uint64_t key = UINT64_MAX;  // no tag
        const CDictionaryEntry* entry = nullptr;
    };
    thread_local Slot cache[512];
    Slot& slot = cache[(key * 0x9E3779B1u) >> 23];
    if (slot.key == key)
        return slot.entry;

    const CDictionaryEntry* begin = g_dicomDictionaryTable;
    const CDictionaryEntry* end = begin + g_dicomDictionaryTableSize;
    const CDictionaryEntry* it = std::lower_bound(begin, end, key, [](const CDictionaryEntry& e, uint32_t k) {
        return Key(e.group, e.element) < k;
    });
    const CDictionaryEntry* entry = it == end || Key(it->group, it->element) != key ? nullptr : it;
    slot.key = key;
    slot.entry = entry;
    return entry;
}

QString CDicomDictionary::GetVR(uint16_t group, uint16_t element)
{
    const CDictionaryEntry* e = Find(group, element);
    return e ? QString::fromLatin1(e->vr) : QString();
}

QString CDicomDictionary::GetName(uint16_t group, uint16_t element)
{
    const CDictionaryEntry* e = Find(group, element);
    if (!e)
        return QString();
    return NameText(e->name);
}

QString CDicomDictionary::NameText(const char* text)
{
    // Names are 8-bit text in our default code page; nearly all are plain ASCII.
    const QByteArrayView name(text);
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return DecodeCodePageText(name, QString());
    return QString::fromLatin1(name);
}

const CDictionaryEntry* CDicomDictionary::Entries()
{
    return g_dicomDictionaryTable;
}

size_t CDicomDictionary::EntryCount()
{
    return g_dicomDictionaryTableSize;
}
