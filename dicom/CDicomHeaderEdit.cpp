/*
 * Edits the element list of a DICOM header while keeping derived values consistent. Set and remove
 * calls either overwrite an element in place or insert it in (group, element) order, then
 * recompute that group's length element. Changing the character-set element re-encodes text values
 * at the top level and inside nested sequence items. Sequence and item lengths are re-measured
 * from an edited node up to its top-level element. The file also builds a file meta group from
 * existing UIDs or defaults, and reports which tags callers may edit; the group-length rules read
 * the header's explicit-VR, endianness and write-group-lengths settings at each recomputation.
 */
#include "dicom/CDicomHeader.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/CharacterSet.h"
#include "dicom/NewUID.h"

#include <QByteArray>

#include <cstring>

namespace
{
// Group of the item tags; RefreshGroupLength never keeps a length for it, and
// RefreshItemGroupLengths skips its elements.
constexpr uint16_t kItemGroup = 0xFFFE;

bool IsItem(const CDicomTag& element)
{
    return element.GetGroup() == kItemGroup && element.GetElement() == 0xE000;
}

// Text VRs whose bytes depend on the character set; only these are rewritten when it changes, so
// UIDs, codes and numbers keep their bytes.
bool IsReencodedVR(const QString& vr)
{
    static constexpr const char* kText[] = {"SH", "LO", "ST", "LT", "PN", "UT"};
    for (const char* v : kText)
        if (vr == QLatin1String(v))
            return true;
    return false;
}

// The value bytes up to the first NUL.
QByteArray ValueUpToNul(const CDicomTag& element)
{
    const QByteArrayView view = element.GetValueView();
    const qsizetype nul = view.indexOf('\0');
    // Without a NUL the whole value is kept; a value "1.2\0\0" gives "1.2".
    return (nul < 0 ? view : view.first(nul)).toByteArray();
}

// A UID value as text: trailing blanks and NULs removed.
QByteArray UidText(const CDicomTag* element)
{
    if (element == nullptr)
        return {};
    // A null element gives an empty array, which AddFileMetaGroup reads as "keep the default";
    // trimmed() also strips leading whitespace.
    return ValueUpToNul(*element).trimmed();
}

// Group lengths are written as four little-endian bytes, saturating at 0xFFFFFFFF; a sum of
// 0x100000002 becomes FF FF FF FF.
QByteArray LittleEndian32(uint64_t value)
{
    const uint32_t v = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(v >> (8 * i));
    return bytes;
}

// For example, 12 gives the bytes 0C 00.
QByteArray LittleEndian16(uint16_t value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(value & 0xFF);
    bytes[1] = static_cast<char>(value >> 8);
    return bytes;
}
} // namespace

// The clone is owned by the caller and is independent of the header; an absent tag gives null.
std::unique_ptr<CDicomTag> CDicomHeader::CopyTag(uint16_t group, uint16_t element) const
{
    const CDicomTag* tag = FindTag(group, element);
    return tag != nullptr ? tag->Clone() : nullptr;
}

bool CDicomHeader::SetTag(const CDicomTag* element)
{
    return SetTagImpl(element, false);
}

// Differs from SetTag only when the tag is new: a pixel-data element then stays a plain CDicomTag
// instead of a CDicomTag7FE0.
bool CDicomHeader::SetPlainTag(const CDicomTag* element)
{
    return SetTagImpl(element, true);
}

// The argument is only copied from, never stored, so the caller keeps ownership; the result is
// false only for a null element.
bool CDicomHeader::SetTagImpl(const CDicomTag* element, bool plain)
{
    if (element == nullptr)
        return false;
    const uint16_t group = element->GetGroup();
    const uint16_t number = element->GetElement();
    const bool isCharacterSet = group == 0x0008 && number == 0x0005;
    // Read before the overwrite so the old text can still be decoded with the old character set
    // afterwards.
    const QString oldCharacterSet = isCharacterSet ? GetSpecificCharacterSet() : QString();

    const int64_t index = FindTagIndex(group, number);
    if (index >= 0)
    {
        // In place: the listed element keeps its identity.
        CDicomTag* listed = GetTag(static_cast<size_t>(index));
        if (CDicomTag7FE0* pixel = listed->AsPixelTag())
            pixel->CopyFrom(*element); // the frames follow the new content
        else
            listed->CopyFrom(*element);
        // A copied element always sits at the top level, so any parent link from the source is
        // cleared.
        listed->SetParent(nullptr);
    }
    else
    {
        std::unique_ptr<CDicomTag> copy;
        if (!plain && group == 0x7FE0 && number == 0x0010)
        {
            auto pixel = std::make_unique<CDicomTag7FE0>(group, number);
            pixel->CopyFrom(*element);
            copy = std::move(pixel);
        }
        else
        {
            copy = std::make_unique<CDicomTag>(group, number);
            copy->CopyFrom(*element);
        }
        copy->SetParent(nullptr);
        // Linear scan to the first tag with a higher group, or the same group and a higher
        // element, which keeps the list sorted; (0010,0020) lands between (0010,0010) and
        // (0010,0030).
        size_t position = 0;
        const auto& tags = GetTags();
        while (position < tags.size() && tags[position]->GetGroup() < group)
            ++position;
        while (position < tags.size() && tags[position]->GetGroup() == group && tags[position]->GetElement() < number)
            ++position;
        InsertTagAt(position, std::move(copy));
    }

    // Setting a group-length element keeps the caller's value instead of recomputing it.
    if (number == 0x0000)
        return true;
    // Re-encoding runs only after the new character set is in the list, so GetSpecificCharacterSet
    // returns the new value.
    if (isCharacterSet)
        ReencodeText(oldCharacterSet, GetSpecificCharacterSet());
    // Done after re-encoding, so the length matches the rewritten text bytes.
    RefreshGroupLength(group);
    return true;
}

bool CDicomHeader::RemoveTagAt(size_t index)
{
    const CDicomTag* tag = GetTag(index);
    if (tag == nullptr)
        return false;
    const uint16_t group = tag->GetGroup();
    const uint16_t number = tag->GetElement();
    CTagArray::RemoveTagAt(index);
    // Removing a group-length element does not recreate it; removing any other element recomputes
    // the length, which drops the length element once the group is empty.
    if (number != 0x0000)
        RefreshGroupLength(group);
    return true;
}

bool CDicomHeader::RemoveTag(uint16_t group, uint16_t element)
{
    const int64_t index = FindTagIndex(group, element);
    if (index < 0)
        return false;
    return RemoveTagAt(static_cast<size_t>(index));
}

// Sets (group,0000) to the summed encoded sizes of the group's other top-level elements, each
// measured with the encoding EncodingFor picks for it.
void CDicomHeader::RefreshGroupLength(uint16_t group)
{
    if (group == kItemGroup)
        return;
    const int64_t index = FindTagIndex(group, 0x0000);
    // When group lengths are not written, other groups lose their length element, and the meta
    // group is refreshed only if it already has one.
    if (!GetWriteGroupLengths())
    {
        // Without group lengths only an existing meta group length is kept up to date.
        if (group != 0x0002)
        {
            if (index >= 0)
                CTagArray::RemoveTagAt(static_cast<size_t>(index));
            return;
        }
        if (index < 0)
            return;
    }
    const WriteEncoding dataSet{IsExplicitVR(), IsLittleEndian()};
    uint64_t sum = 0;
    for (const auto& tag : GetTags())
        if (tag->GetGroup() == group && tag->GetElement() != 0x0000)
            sum += MeasureElement(*tag, EncodingFor(*tag, dataSet));
    // An empty group loses its length element instead of getting a zero length.
    if (sum == 0)
    {
        if (index >= 0)
            CTagArray::RemoveTagAt(static_cast<size_t>(index));
        return;
    }
    CDicomTag length(group, 0x0000);
    const QByteArray bytes = LittleEndian32(sum);
    length.ReplaceValue(4, bytes.constData());
    if (index >= 0)
        GetTag(static_cast<size_t>(index))->CopyFrom(length);
    else
        InsertTag(&length);
}

// Only updates group-length elements already inside the item, never adds or removes one; each
// becomes the summed size of the item's other elements in the same group.
void CDicomHeader::RefreshItemGroupLengths(CDicomTag& item, WriteEncoding encoding)
{
    for (const auto& child : item.GetChildren())
    {
        if (child->GetElement() != 0x0000 || child->GetGroup() == kItemGroup)
            continue;
        uint64_t sum = 0;
        for (const auto& other : item.GetChildren())
            if (other->GetGroup() == child->GetGroup() && other->GetElement() != 0x0000)
                sum += MeasureElement(*other, EncodingFor(*other, encoding));
        const QByteArray bytes = LittleEndian32(sum);
        child->ReplaceValue(4, bytes.constData());
    }
}

// Decodes the bytes up to the first NUL with the old character set, builds a temporary element
// from the text with the new one, and copies its bytes back.
void CDicomHeader::ReencodeElement(CDicomTag& element, const QString& oldCharacterSet, const QString& newCharacterSet)
{
    const QString text = DecodeCharacterSetText(ValueUpToNul(element), oldCharacterSet, element.GetVR());
    const CDicomTag fresh(element.GetGroup(), element.GetElement(), text, newCharacterSet);
    // A value that encodes to nothing leaves the element's old bytes in place.
    if (fresh.GetLength() == 0 || fresh.GetValue() == nullptr)
        return;
    // Padded by the element's own VR, which for a private tag may be unknown to the dictionary.
    element.ReplaceValue(fresh.GetLength(), fresh.GetValue());
}

// Items with a non-blank character-set element of their own keep their encoding, together with
// everything nested below them.
void CDicomHeader::ReencodeSequenceItems(CDicomTag& sequence, const QString& oldCharacterSet,
                                         const QString& newCharacterSet)
{
    const WriteEncoding dataSet{IsExplicitVR(), IsLittleEndian()};
    for (const auto& item : sequence.GetChildren())
    {
        bool ownCharacterSet = false;
        for (const auto& child : item->GetChildren())
            if (child->GetGroup() == 0x0008 && child->GetElement() == 0x0005 &&
                !child->GetValueText(QString()).trimmed().isEmpty())
                ownCharacterSet = true;
        if (ownCharacterSet)
            continue;
        bool changed = false;
        for (const auto& child : item->GetChildren())
        {
            if (child->GetVR() == QLatin1String("SQ"))
            {
                ReencodeSequenceItems(*child, oldCharacterSet, newCharacterSet);
                // Any nested sequence marks the item as changed, so its group lengths are
                // recomputed even if nothing below changed.
                changed = true;
            }
            else if (IsReencodedVR(child->GetVR()) && child->GetLength() > 0 && child->GetValue() != nullptr)
            {
                ReencodeElement(*child, oldCharacterSet, newCharacterSet);
                changed = true;
            }
        }
        // Once per item, after all of its elements changed.
        if (changed)
            RefreshItemGroupLengths(*item, dataSet);
    }
}

// Re-encodes one sequence, then propagates the new lengths from the sequence up to its top-level
// group length.
void CDicomHeader::ReencodeSequence(CDicomTag* sequence, const QString& oldCharacterSet, const QString& newCharacterSet)
{
    if (sequence == nullptr)
        return;
    ReencodeSequenceItems(*sequence, oldCharacterSet, newCharacterSet);
    UpdateSequenceLengths(sequence);
}

void CDicomHeader::ReencodeText(const QString& oldCharacterSet, const QString& newCharacterSet)
{
    const WriteEncoding dataSet{IsExplicitVR(), IsLittleEndian()};
    for (const auto& tag : GetTags())
    {
        if (tag->GetVR() == QLatin1String("SQ"))
        {
            ReencodeSequenceItems(*tag, oldCharacterSet, newCharacterSet);
            // One measuring pass refreshes every defined length below the sequence.
            MeasureElement(*tag, EncodingFor(*tag, dataSet));
        }
        else if (IsReencodedVR(tag->GetVR()) && tag->GetLength() > 0 && tag->GetValue() != nullptr)
            ReencodeElement(*tag, oldCharacterSet, newCharacterSet);
    }
    // Group numbers are collected first because RefreshGroupLength can insert or remove tags,
    // which would disturb a loop over GetTags; only groups that already have a length element are
    // refreshed.
    std::vector<uint16_t> groups;
    for (const auto& tag : GetTags())
        if (tag->GetElement() == 0x0000)
            groups.push_back(tag->GetGroup());
    for (uint16_t group : groups)
        RefreshGroupLength(group);
}

// Looks only among the direct children of the given item; a null sequence or an out-of-range index
// gives null, and an item without children is matched against the tag numbers itself.
CDicomTag* CDicomHeader::FindItemTag(const CDicomTag* sequence, size_t itemIndex, uint16_t group, uint16_t element)
{
    if (sequence == nullptr)
        return nullptr;
    CDicomTag* item = sequence->GetChild(itemIndex);
    if (item == nullptr)
        return nullptr;
    if (item->GetChildCount() == 0)
        return item->GetGroup() == group && item->GetElement() == element ? item : nullptr;
    for (const auto& child : item->GetChildren())
        if (child->GetGroup() == group && child->GetElement() == element)
            return child.get();
    return nullptr;
}

// Walks from the edited node through its parents, so children are measured before the nodes that
// contain them; undefined-length nodes are not measured, and the top-level element's group length
// is refreshed last.
void CDicomHeader::UpdateSequenceLengths(CDicomTag* element)
{
    CDicomTag* node = element;
    while (node != nullptr)
    {
        // The encoding in force at this node: implicit inside an undefined-length "UN" sequence.
        WriteEncoding encoding{IsExplicitVR(), IsLittleEndian()};
        for (const CDicomTag* up = node->GetParent(); up != nullptr; up = up->GetParent())
            if (up->GetVR() == QLatin1String("UN") && up->GetLength() == CDicomTag::UndefinedLength)
                encoding.explicitVR = false;
        // Any undefined-length "UN" ancestor has already forced implicit VR before EncodingFor
        // adjusts it for this node.
        encoding = EncodingFor(*node, encoding);
        if (IsItem(*node))
            RefreshItemGroupLengths(*node, encoding);
        if (node->GetLength() != CDicomTag::UndefinedLength && (IsItem(*node) || node->GetChildCount() > 0 ||
                                                                node->GetVR() == QLatin1String("SQ")))
            MeasureElement(*node, encoding);
        CDicomTag* parent = node->GetParent();
        if (parent == nullptr)
        {
            RefreshGroupLength(node->GetGroup());
            break;
        }
        node = parent;
    }
}

// Only group-length elements and (0028,0008) are barred from text editing.
bool CDicomHeader::IsTextEditableTag(uint16_t group, uint16_t element)
{
    if (element == 0x0000)
        return false;
    return !(group == 0x0028 && element == 0x0008);
}

// Bars group lengths, the meta elements AddFileMetaElements fills from fixed values or the
// transfer syntax, several group 0028 elements including bits allocated, stored and high bit, and
// the pixel data element.
bool CDicomHeader::IsEditableTag(uint16_t group, uint16_t element)
{
    if (element == 0x0000)
        return false;
    switch (group)
    {
    case 0x0002:
        return !(element == 0x0001 || element == 0x0010 || element == 0x0012 || element == 0x0013);
    case 0x0028:
        return !(element == 0x0002 || element == 0x0004 || element == 0x0008 || element == 0x0010 ||
                 element == 0x0011 || element == 0x0100 || element == 0x0101 || element == 0x0102 ||
                 element == 0x0103);
    case 0x7FE0:
        return element != 0x0010;
    default:
        return true;
    }
}

// Does nothing when a meta group exists; otherwise the transfer syntax follows the header's
// explicit-VR setting.
void CDicomHeader::AddFileMetaGroup()
{
    if (HasMetaGroup())
        return;
    QByteArray transferSyntax = IsExplicitVR() ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2";
    // Because the list is sorted, every element of groups up to 0002 sits at the front, so
    // removing index 0 repeatedly clears them.
    while (GetTagCount() > 0 && GetTag(0)->GetGroup() <= 0x0002)
        RemoveTagAt(0);

    SetPreamble({});
    SetMagic({'D', 'I', 'C', 'M'});
    SetHasMetaGroup(true);
    SetGroupLengthsFlag(true);

    QByteArray sopClass = "1.2.840.10008.5.1.4.1.1.7";
    // A fresh instance UID is generated up front and replaced if the data set already has one.
    QByteArray sopInstance = NewUID();
    // An empty value would give an invalid meta element; the defaults stay then.
    if (const QByteArray uid = UidText(FindTag(0x0008, 0x0016)); !uid.isEmpty())
        sopClass = uid;
    if (const QByteArray uid = UidText(FindTag(0x0008, 0x0018)); !uid.isEmpty())
        sopInstance = uid;

    // A data set that is not little-endian gets this syntax UID and is switched to explicit VR.
    if (!IsLittleEndian())
    {
        transferSyntax = "1.2.840.10008.1.2.2";
        SetExplicitVR(true);
    }

    // Bits stored and high bit are added only when bits stored is missing, taken from a
    // bits-allocated element of at least two bytes, else m_bitsAllocated; 16 gives bits stored 16
    // and high bit 15.
    if (FindTag(0x0028, 0x0101) == nullptr)
    {
        int32_t bitsAllocated = m_bitsAllocated;
        if (const CDicomTag* tag = FindTag(0x0028, 0x0100); tag != nullptr && tag->GetLength() >= 2)
            bitsAllocated = tag->GetInteger();
        // Without pixel data there is nothing to describe.
        if (bitsAllocated > 0 && bitsAllocated <= 0xFFFF)
        {
            const QByteArray stored = LittleEndian16(static_cast<uint16_t>(bitsAllocated));
            const QByteArray high = LittleEndian16(static_cast<uint16_t>(bitsAllocated - 1));
            const CDicomTag bitsStored(0x0028, 0x0101, 2, stored.constData());
            const CDicomTag highBit(0x0028, 0x0102, 2, high.constData());
            SetTag(&bitsStored);
            SetTag(&highBit);
        }
    }
    AddFileMetaElements(sopClass, sopInstance, transferSyntax);
}

// Each element goes through SetTag, which inserts it in order and refreshes the meta group length
// when allowed.
void CDicomHeader::AddFileMetaElements(const QByteArray& sopClassUID, const QByteArray& sopInstanceUID,
                                       const QByteArray& transferSyntaxUID)
{
    // Version bytes 00 01.
    const char version[2] = {0x00, 0x01};
    const QByteArray versionName = "ORLINWARE_200803";
    const QByteArray sourceTitle = "ORLINWARE ";
    const CDicomTag elements[] = {
        CDicomTag(0x0002, 0x0001, 2, version),
        CDicomTag(0x0002, 0x0002, static_cast<uint32_t>(sopClassUID.size()), sopClassUID.constData()),
        CDicomTag(0x0002, 0x0003, static_cast<uint32_t>(sopInstanceUID.size()), sopInstanceUID.constData()),
        CDicomTag(0x0002, 0x0010, static_cast<uint32_t>(transferSyntaxUID.size()), transferSyntaxUID.constData()),
        CDicomTag(0x0002, 0x0012, static_cast<uint32_t>(std::strlen(kImplementationClassUID)), kImplementationClassUID),
        CDicomTag(0x0002, 0x0013, static_cast<uint32_t>(versionName.size()), versionName.constData()),
        CDicomTag(0x0002, 0x0016, static_cast<uint32_t>(sourceTitle.size()), sourceTitle.constData()),
    };
    for (const CDicomTag& element : elements)
        SetTag(&element);
    // The meta group always carries its group length, whatever the group-lengths flag says.
    if (FindTag(0x0002, 0x0000) == nullptr)
    {
        // An empty placeholder, so RefreshGroupLength, which returns early for a missing meta
        // length when group lengths are off, has one to fill.
        const CDicomTag length(0x0002, 0x0000);
        InsertTag(&length);
    }
    RefreshGroupLength(0x0002);
}
