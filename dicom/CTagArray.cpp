/*
 * Keeps a data set's top-level elements for CTagArray, on top of the pixel description it
 * inherits, and answers lookups, edits and encoded-size questions about them. The elements live
 * either as objects in m_tags or, after PackElements, partly as one byte buffer plus a value list,
 * with the unpacked tail still in m_tags. One process-wide mutex and the atomic m_packed flag
 * guard the switch between these forms, and CopyElements and VisitElements decode a snapshot
 * without changing the header. MeasureEncoded and MeasureEncodedItem compute the bytes each
 * element takes in explicit or implicit VR and can write back defined lengths, and the
 * group-length methods build on them to keep the (gggg,0000) elements in step. The remaining
 * accessors read attributes, the transfer syntax, the photometric term and the VOI LUT from the
 * list.
 */
#include "dicom/CTagArray.h"

#include "dicom/CDicomTag7FE0.h"
#include "dicom/EncodedForm.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {


// Saturates a value to 32 bits for use in length fields: 5000000000 becomes 0xFFFFFFFF, while
// values that fit pass unchanged.
uint32_t Clamp32(uint64_t value)
{
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

bool IsSequence(const CDicomTag* tag)
{
    return tag->IsVR('S', 'Q');
}

// Replaces the element's value with the four bytes of `value` as they lie in memory, that is, in
// host byte order.
void StoreLength(CDicomTag* tag, uint32_t value)
{
    tag->ReplaceValue(4, &value);
}

// Returns the first direct child with this tag, searched linearly, or null when there is none;
// nested items are not searched.
CDicomTag* FindChild(const CDicomTag* parent, uint16_t group, uint16_t element)
{
    for (const auto& child : parent->GetChildren())
        if (child->GetGroup() == group && child->GetElement() == element)
            return child.get();
    return nullptr;
}

} // namespace

CTagArray::CTagArray(const CTagArray& source)
    : CPixelModule(source),
      m_hasMetaGroup(source.m_hasMetaGroup),
      m_explicitVR(source.m_explicitVR),
      m_littleEndian(source.m_littleEndian),
      m_groupLengths(source.m_groupLengths)
{
    // Each element is cloned and detached, so the copy shares no element objects with the source
    // and holds only objects, never a packed buffer.
    const CDicomTagList& from = source.Tags();
    m_tags.reserve(from.size());
    for (const auto& tag : from) {
        m_tags.push_back(tag->Clone());
        m_tags.back()->SetParent(nullptr);
    }
}

CTagArray& CTagArray::operator=(const CTagArray& source)
{
    if (this != &source) {
        // A full copy is built first and its elements swapped in, so the old elements, together
        // with any packed form dropped by RemoveAllTags, go only after copying has succeeded.
        CTagArray copy(source);
        static_cast<CPixelModule&>(*this) = static_cast<const CPixelModule&>(copy);
        RemoveAllTags();
        m_tags.swap(copy.m_tags);
        m_hasMetaGroup = copy.m_hasMetaGroup;
        m_explicitVR = copy.m_explicitVR;
        m_littleEndian = copy.m_littleEndian;
        m_groupLengths = copy.m_groupLengths;
    }
    return *this;
}

CTagArray::~CTagArray() = default;

// Appends at the end without checking tag order or duplicates; a null element is ignored and still
// reports true.
bool CTagArray::AppendTag(std::unique_ptr<CDicomTag> element)
{
    if (!element)
        return true;
    element->SetParent(nullptr);
    Tags().push_back(std::move(element));
    return true;
}

// Always inserts a copy, never the caller's object, and an element already listed with this tag is
// overwritten in place instead. Otherwise the copy goes before the first element with a higher
// tag, which assumes an ascending list: with (0010,0010) and (0010,0030) listed, (0010,0020) lands
// between them.
bool CTagArray::InsertTag(const CDicomTag* element)
{
    if (element == nullptr)
        return false;
    const uint16_t group = element->GetGroup();
    const uint16_t number = element->GetElement();
    if (CDicomTag* listed = FindTag(group, number)) {
        // A listed pixel element keeps its frames.
        listed->CDicomTag::CopyFrom(*element);
        listed->SetParent(nullptr);
        return true;
    }
    const CDicomTagList& tags = Tags();
    size_t pos = 0;
    while (pos < tags.size() && tags[pos]->GetGroup() < group)
        ++pos;
    while (pos < tags.size() && tags[pos]->GetGroup() == group && tags[pos]->GetElement() < number)
        ++pos;
    std::unique_ptr<CDicomTag> copy;
    // Pixel Data is built as a CDicomTag7FE0 so that AsPixelTag and the native-length checks work
    // on it; copy-constructing a plain CDicomTag would lose that type.
    if (group == 0x7FE0 && number == 0x0010) {
        auto pixel = std::make_unique<CDicomTag7FE0>();
        pixel->CopyFrom(*element);
        copy = std::move(pixel);
    } else {
        copy = std::make_unique<CDicomTag>(*element);
    }
    InsertTagAt(pos, std::move(copy));
    return true;
}

// Bits of one native frame, like GetFrameByteSize but counted in bits, and reduced to two thirds
// when the photometric term is YBR_FULL_422 or YBR_PARTIAL_422.
uint64_t CTagArray::GetNativeFrameBits() const
{
    if (m_rows == 0 || m_columns == 0 || m_bitsAllocated <= 0)
        return 0;
    const uint64_t samples = m_samplesPerPixel > 0 ? uint64_t(m_samplesPerPixel) : 1;
    return NativeFrameBits(m_rows, m_columns, samples, uint64_t(m_bitsAllocated), IsYBRFull422() || IsYBRPartial422());
}

// Returns null when the tag is absent. The pointer stays owned by the list and becomes invalid
// once the element is removed or the list is rebuilt.
CDicomTag* CTagArray::FindTag(uint16_t group, uint16_t element) const
{
    const int64_t index = FindTagIndex(group, element);
    return index < 0 ? nullptr : m_tags[size_t(index)].get();  // FindTagIndex unpacked the list
}

// Returns the index of the first match, or -1. The search is linear, so each lookup costs time in
// proportion to the list length.
int64_t CTagArray::FindTagIndex(uint16_t group, uint16_t element) const
{
    const CDicomTagList& tags = Tags();
    for (size_t i = 0; i < tags.size(); ++i)
        if (tags[i]->GetGroup() == group && tags[i]->GetElement() == element)
            return int64_t(i);
    return -1;
}

// Hands ownership to the caller and shifts every later element down by one; an out-of-range index
// gives null and changes nothing.
std::unique_ptr<CDicomTag> CTagArray::TakeTag(size_t index)
{
    CDicomTagList& tags = Tags();
    if (index >= tags.size())
        return nullptr;
    std::unique_ptr<CDicomTag> tag = std::move(tags[index]);
    tags.erase(tags.begin() + std::ptrdiff_t(index));
    return tag;
}

// False only when nothing was taken at that index.
bool CTagArray::RemoveTagAt(size_t index)
{
    return TakeTag(index) != nullptr;
}

// An index past the end appends. No order check is made, so the caller chooses the sorted
// position.
void CTagArray::InsertTagAt(size_t index, std::unique_ptr<CDicomTag> element)
{
    if (!element)
        return;
    element->SetParent(nullptr);
    CDicomTagList& tags = Tags();
    index = std::min(index, tags.size());
    tags.insert(tags.begin() + std::ptrdiff_t(index), std::move(element));
}

void CTagArray::RemoveAllTags()
{
    // The list's room goes too: an emptied header may be kept a long time.
    CDicomTagList().swap(m_tags);
    // The packed form is dropped too and the flag cleared, so later reads see an empty list rather
    // than stale packed elements.
    m_packedElements = QByteArray();
    std::vector<CTagData>().swap(m_packedValues);
    m_packed.store(false, std::memory_order_release);
}

namespace
{
// One lock for every unpacking: it is rare, and a header needs no lock of its own for it.
std::mutex& UnpackMutex()
{
    // Created on first use; the language makes that initialisation thread-safe.
    static std::mutex mutex;
    return mutex;
}
} // namespace

// Packs the leading run of elements that Pack accepts, stopping at the first null or refused one.
// The elements after it stay as objects and follow the packed ones in order. If nothing is
// packable, it returns false and leaves the header unchanged; an already packed header returns
// true.
bool CTagArray::PackElements(const QByteArray& same)
{
    if (ElementsPacked())
        return true;
    QByteArray packed;
    std::vector<CTagData> values;
    size_t count = 0;
    for (; count < m_tags.size(); ++count)
        if (!m_tags[count] || !m_tags[count]->Pack(packed, &values))
            break;
    if (count == 0)
        return false;
    // When the bytes equal `same`, that buffer is shared through QByteArray's implicit sharing
    // instead of keeping a second copy; otherwise spare capacity is released.
    if (!same.isEmpty() && same == packed)
        packed = same;
    else
        packed.squeeze();
    m_tags.erase(m_tags.begin(), m_tags.begin() + std::ptrdiff_t(count));
    m_tags.shrink_to_fit();
    m_packedElements = std::move(packed);
    values.shrink_to_fit();
    m_packedValues = std::move(values);
    // The release store comes last, after the buffers and list are in place, so a thread that
    // loads true with acquire ordering sees them complete.
    m_packed.store(true, std::memory_order_release);
    return true;
}

// The copy is taken under the mutex, so it cannot race with UnpackElements clearing the buffer;
// the result is empty when the header is not packed.
QByteArray CTagArray::GetPackedElements() const
{
    const std::lock_guard<std::mutex> lock(UnpackMutex());
    return m_packed.load(std::memory_order_relaxed) ? m_packedElements : QByteArray();
}

namespace
{
// Each element of a list in order until one of the calls returns false: those in `packed` (with
// their values) first, each read into an object of its own for `onPacked`, then those of `kept`.
template <typename OnPacked, typename OnKept>
void WalkElements(const QByteArray& packed, const std::vector<CTagData>& values, const CDicomTagList& kept,
                  OnPacked onPacked, OnKept onKept)
{
    const char* at = packed.constData();
    const char* end = at + packed.size();
    while (at < end) {
        // Unpack advances `at` past the element it reads and looks its values up in `values`.
        std::unique_ptr<CDicomTag> tag = CDicomTag::Unpack(&at, end, &values);
        if (!tag)
            break;  // cannot happen for bytes Pack wrote
        if (!onPacked(std::move(tag)))
            return;
    }
    for (const auto& tag : kept)
        if (tag && !onKept(*tag))
            return;
}
} // namespace

// Copies the packed form under the mutex. When the header is not packed, the outputs are left as
// they are, so callers pass empty ones.
void CTagArray::SnapshotPacked(QByteArray& packed, std::vector<CTagData>& values) const
{
    const std::lock_guard<std::mutex> lock(UnpackMutex());
    if (m_packed.load(std::memory_order_relaxed)) {
        packed = m_packedElements;
        values = m_packedValues;
    }
}

// Returns independent, detached copies of all elements in list order, without unpacking this
// header; the caller owns the result.
CDicomTagList CTagArray::CopyElements() const
{
    QByteArray packed;
    std::vector<CTagData> values;
    SnapshotPacked(packed, values);
    CDicomTagList copies;
    WalkElements(
        packed, values, m_tags,
        [&](std::unique_ptr<CDicomTag> tag) {
            copies.push_back(std::move(tag));
            return true;
        },
        [&](const CDicomTag& tag) {
            copies.push_back(std::make_unique<CDicomTag>(tag));
            copies.back()->SetParent(nullptr);
            return true;
        });
    return copies;
}

// Walks the packed elements, then the kept ones, without unpacking the header, and stops as soon
// as `visit` returns false. Each packed element is a temporary destroyed once `visit` returns, so
// `visit` must not keep its address.
void CTagArray::VisitElements(const std::function<bool(const CDicomTag&)>& visit) const
{
    QByteArray packed;
    std::vector<CTagData> values;
    SnapshotPacked(packed, values);
    WalkElements(packed, values, m_tags, [&](std::unique_ptr<CDicomTag> tag) { return visit(*tag); }, visit);
}

// Turns the packed form back into objects, packed ones first and then the kept tail, which
// restores the list order from before packing. The method is const yet rewrites members, so these
// are declared mutable, and the mutex keeps concurrent callers from building the list twice.
void CTagArray::UnpackElements() const
{
    const std::lock_guard<std::mutex> lock(UnpackMutex());
    if (!m_packed.load(std::memory_order_relaxed))
        return;  // another thread did it meanwhile
    CDicomTagList tags;
    const char* at = m_packedElements.constData();
    const char* end = at + m_packedElements.size();
    while (at < end) {
        std::unique_ptr<CDicomTag> tag = CDicomTag::Unpack(&at, end, &m_packedValues);
        if (!tag)
            break;  // cannot happen for bytes Pack wrote
        tags.push_back(std::move(tag));
    }
    for (auto& kept : m_tags)
        tags.push_back(std::move(kept));
    tags.shrink_to_fit();
    m_tags.swap(tags);
    m_packedElements = QByteArray();
    std::vector<CTagData>().swap(m_packedValues);
    m_packed.store(false, std::memory_order_release);
}

// Removes (group,0000) if it is listed, and returns false when there was none.
bool CTagArray::RemoveGroupLength(uint16_t group)
{
    const int64_t index = FindTagIndex(group, 0x0000);
    if (index < 0)
        return false;
    RemoveTagAt(size_t(index));
    return true;
}

// Bytes the element takes when written in this header's VR mode, clamped to 32 bits. It only
// measures and never rewrites stored lengths, and a null element gives 0.
uint32_t CTagArray::GetEncodedLength(const CDicomTag* element) const
{
    return element ? Clamp32(MeasureEncoded(*element, m_explicitVR, false)) : 0;
}

// The same measure for an item, including its 8-byte header and any delimiter.
uint32_t CTagArray::GetItemEncodedLength(const CDicomTag* item) const
{
    return item ? Clamp32(MeasureEncodedItem(*item, m_explicitVR, false)) : 0;
}

// Counts only a top-level Pixel Data object with no fragments, holding a native value or frames,
// in an uncompressed transfer syntax. Encapsulated data is measured from its fragments instead.
bool CTagArray::IsNativePixelData(const CDicomTag& element) const
{
    if (!encoded::IsPixelDataTag(element) || element.GetParent() != nullptr || element.GetChildCount() != 0)
        return false;
    const CDicomTag7FE0* pixel = element.AsPixelTag();
    return pixel && (pixel->HasNativeValue() || pixel->GetFrameCount() > 0) && IsUncompressed();
}

// The native length is rounded up to even, so 101 bytes measure as 102.
uint64_t CTagArray::NativePixelLength(const CDicomTag& element)
{
    const CDicomTag7FE0* pixel = element.AsPixelTag();
    if (!pixel)
        return 0;
    const uint64_t length = pixel->GetNativeLength();
    return length + (length & 1);  // one pad byte for an odd total
}

// Item header (tag and length, 8 bytes) plus content, plus an 8-byte delimiter when the item has
// undefined length; meta group children are measured as explicit VR. For example, children of 20
// and 14 bytes give 42 with a defined length, and 34 is stored when updateLengths is set; with an
// undefined length they give 50.
uint64_t CTagArray::MeasureEncodedItem(const CDicomTag& item, bool explicitVR, bool updateLengths) const
{
    using encoded::kUndefined, encoded::kMaxDefinedLength, encoded::PayloadOf, encoded::Saturate32;
    uint64_t content = 0;
    if (item.GetChildCount() == 0)
        content = uint64_t(PayloadOf(item).size());  // a lone fragment: its bytes are its value
    for (const auto& child : item.GetChildren())
        content += MeasureEncoded(*child, explicitVR || child->GetGroup() == 0x0002, updateLengths);
    const bool undefined = item.GetLength() == kUndefined;
    if (!undefined && updateLengths)
        const_cast<CDicomTag&>(item).SetLength(Saturate32(std::min<uint64_t>(content, kMaxDefinedLength)));
    return 8 + content + (undefined ? 8 : 0);
}

// Takes the first form that matches: encapsulated pixel data, item, other element of the item
// group, sequence, then a plain element. With updateLengths set, it also stores the content length
// of defined-length sequences, items and native pixel data, through const_cast, capped at
// kMaxDefinedLength.
uint64_t CTagArray::MeasureEncoded(const CDicomTag& element, bool explicitVR, bool updateLengths) const
{
    using encoded::kUndefined, encoded::kMaxDefinedLength, encoded::PayloadOf, encoded::Saturate32,
        encoded::IsEncapsulated, encoded::IsItem, encoded::kItemGroup, encoded::IsSequenceForm,
        encoded::ExplicitHeaderFor;
    // The meta group is explicit VR whatever the data set's encoding.
    if (element.GetGroup() == 0x0002)
        explicitVR = true;
    const uint64_t header = explicitVR ? 12 : 8;
    if (IsEncapsulated(element)) {
        uint64_t size = header + 8;  // header and the sequence delimiter
        // For example, in explicit VR with fragments of 0 and 1000 bytes: 12 + 8 + (8 + 0) + (8 +
        // 1000) = 1036.
        for (const auto& child : element.GetChildren())
            size += 8 + uint64_t(PayloadOf(*child).size());
        return size;
    }
    if (IsItem(element))
        return MeasureEncodedItem(element, explicitVR, updateLengths);
    // Item-group elements other than items, such as delimiters, count 8 bytes plus any payload.
    if (element.GetGroup() == kItemGroup)
        return 8 + uint64_t(PayloadOf(element).size());
    if (IsSequenceForm(element, explicitVR)) {
        // The contents of an undefined-length UN element are implicit VR.
        const bool inner = element.IsVR('U', 'N') ? false : explicitVR;
        uint64_t content = 0;
        for (const auto& child : element.GetChildren()) {
            // Children that are items or have undefined length are measured as items, with their
            // own header and delimiter.
            if (IsItem(*child) || child->GetLength() == kUndefined)
                content += MeasureEncodedItem(*child, inner, updateLengths);
            else
                content += MeasureEncoded(*child, inner, updateLengths);
        }
        const bool undefined = element.GetLength() == kUndefined;
        if (!undefined && updateLengths)
            const_cast<CDicomTag&>(element).SetLength(Saturate32(std::min<uint64_t>(content, kMaxDefinedLength)));
        // The sequence delimiter adds 8 bytes only when the length is undefined.
        return header + content + (undefined ? 8 : 0);
    }
    uint64_t length = 0;
    if (IsNativePixelData(element)) {
        length = NativePixelLength(element);
        if (updateLengths)
            const_cast<CDicomTag&>(element).SetLength(Saturate32(std::min<uint64_t>(length, kMaxDefinedLength)));
    } else {
        length = uint64_t(PayloadOf(element).size());
    }
    if (!explicitVR)
        return 8 + length;
    // The header form decides between 8 and 12 bytes: a short-form element with a 10-byte value
    // measures 18 and a long-form one 22. Implicit VR is always 8 plus the value.
    return (ExplicitHeaderFor(element, length).longForm ? 12 : 8) + length;
}

// Sets (group,0000) to the sum of the group's top-level element lengths, after first refreshing
// that group's existing item lengths inside every top-level sequence; elements of 18 and 16 bytes,
// for example, give 34. A group with nothing to sum loses its length element. With group lengths
// off, only an already present meta group length is kept and updated, and other groups' lengths
// are removed. The item group never gets a length.
void CTagArray::UpdateGroupLength(uint16_t group)
{
    if (group == 0xFFFE)
        return;
    for (const auto& tag : Tags())
        if (IsSequence(tag.get()))
            UpdateItemGroupLengths(tag.get(), group);
    uint64_t sum = 0;
    for (const auto& tag : Tags())
        if (tag->GetGroup() == group && tag->GetElement() != 0x0000)
            sum += GetEncodedLength(tag.get());
    if (sum == 0) {
        RemoveGroupLength(group);
        return;
    }
    if (!m_groupLengths) {
        if (group != 0x0002) {
            RemoveGroupLength(group);
            return;
        }
        if (FindTag(0x0002, 0x0000) == nullptr)
            return;
    }
    const uint32_t value = Clamp32(sum);
    CDicomTag length(group, 0x0000);
    length.SetVR(QStringLiteral("UL"));
    StoreLength(&length, value);
    // InsertTag overwrites an existing length element in place; otherwise it inserts the new one
    // first in its group.
    InsertTag(&length);
}

// For every item, refreshes an existing (group,0000) child with the summed lengths of that item's
// other elements of the group, recursing first into nested sequences of the same group. Items
// without such a child do not get one here.
void CTagArray::UpdateItemGroupLengths(CDicomTag* sequence, uint16_t group)
{
    if (sequence == nullptr)
        return;
    for (const auto& item : sequence->GetChildren()) {
        uint64_t sum = 0;
        CDicomTag* groupLength = nullptr;
        for (const auto& element : item->GetChildren()) {
            if (element->GetGroup() != group)
                continue;
            if (IsSequence(element.get()))
                UpdateItemGroupLengths(element.get(), group);
            if (element->GetElement() != 0x0000)
                sum += GetEncodedLength(element.get());
            else
                groupLength = element.get();
        }
        if (groupLength)
            StoreLength(groupLength, Clamp32(sum));
    }
}

// Adds length elements only when the setting turns on from off: then every top-level group except
// the item group gets one, and every sequence item gets them for its groups. Turning the setting
// off only records it; existing lengths go on the next UpdateGroupLength.
void CTagArray::SetWriteGroupLengths(bool on)
{
    const bool was = m_groupLengths;
    m_groupLengths = on;
    if (was || !on)
        return;
    // Groups are collected before inserting, because InsertTag changes the list being walked.
    std::vector<uint16_t> groups;
    for (const auto& tag : Tags())
        if (std::find(groups.begin(), groups.end(), tag->GetGroup()) == groups.end())
            groups.push_back(tag->GetGroup());
    // Item lengths are added first so the sequences' encoded sizes already include them when the
    // top-level groups are summed.
    for (const auto& tag : Tags())
        if (IsSequence(tag.get()))
            AddItemGroupLengths(tag.get());
    for (uint16_t group : groups) {
        if (group == 0xFFFE || FindTag(group, 0x0000) != nullptr)
            continue;
        CDicomTag length(group, 0x0000);
        // UpdateGroupLength then writes the value, or removes this element again when the group
        // sums to 0.
        InsertTag(&length);
        UpdateGroupLength(group);
    }
}

// Adds or refreshes (group,0000) in every item of the sequence for each group found in its items,
// nested sequences of that group first. Every item receives one per group, with value 0 when it
// has no elements of that group.
void CTagArray::AddItemGroupLengths(CDicomTag* sequence)
{
    if (sequence == nullptr)
        return;
    std::vector<uint16_t> groups;
    // Groups are listed in order of appearance, with only adjacent repeats dropped.
    for (const auto& item : sequence->GetChildren())
        for (const auto& element : item->GetChildren())
            if (groups.empty() || groups.back() != element->GetGroup())
                groups.push_back(element->GetGroup());
    for (uint16_t group : groups) {
        if (group == 0xFFFE)
            continue;
        for (const auto& item : sequence->GetChildren()) {
            uint64_t sum = 0;
            for (const auto& element : item->GetChildren()) {
                if (element->GetGroup() != group || element->GetElement() == 0x0000)
                    continue;
                if (IsSequence(element.get()))
                    AddItemGroupLengths(element.get());
                sum += GetEncodedLength(element.get());
            }
            if (CDicomTag* existing = FindChild(item.get(), group, 0x0000)) {
                StoreLength(existing, Clamp32(sum));
            } else {
                CDicomTag length(group, 0x0000);
                StoreLength(&length, Clamp32(sum));
                item->InsertChild(&length);
            }
        }
    }
}

// Attribute accessors.

QString CTagArray::GetSpecificCharacterSet() const
{
    // Raw value of (0008,0005), used to decode the text of other elements; empty when absent.
    const CDicomTag* tag = FindTag(0x0008, 0x0005);
    return tag ? tag->GetValueText(QString()) : QString();
}

// The value is decoded with the specific character set and trimmed, so the result is empty both
// when the element is absent and when it is blank.
QString CTagArray::GetAttributeText(uint16_t group, uint16_t element) const
{
    const CDicomTag* tag = FindTag(group, element);
    return tag ? tag->GetValueText(GetSpecificCharacterSet()).trimmed() : QString();
}

QString CTagArray::GetPatientName() const { return GetAttributeText(0x0010, 0x0010); }
QString CTagArray::GetPatientID() const { return GetAttributeText(0x0010, 0x0020); }
QString CTagArray::GetPatientBirthDate() const { return GetAttributeText(0x0010, 0x0030); }
QString CTagArray::GetAccessionNumber() const { return GetAttributeText(0x0008, 0x0050); }
QString CTagArray::GetModality() const { return GetAttributeText(0x0008, 0x0060); }
QString CTagArray::GetStudyDate() const { return GetAttributeText(0x0008, 0x0020); }
QString CTagArray::GetStudyID() const { return GetAttributeText(0x0020, 0x0010); }
QString CTagArray::GetStudyInstanceUID() const { return GetAttributeText(0x0020, 0x000D); }
QString CTagArray::GetStudyDescription() const { return GetAttributeText(0x0008, 0x1030); }
QString CTagArray::GetSeriesInstanceUID() const { return GetAttributeText(0x0020, 0x000E); }
QString CTagArray::GetSeriesDescription() const { return GetAttributeText(0x0008, 0x103E); }
QString CTagArray::GetSeriesNumber() const { return GetAttributeText(0x0020, 0x0011); }
QString CTagArray::GetFrameOfReferenceUID() const { return GetAttributeText(0x0020, 0x0052); }
QString CTagArray::GetImageType() const { return GetAttributeText(0x0008, 0x0008); }

// Values longer than two characters before trimming become "O": "F " gives "F", while "FEMALE"
// gives "O".
QString CTagArray::GetPatientSex() const
{
    const CDicomTag* tag = FindTag(0x0010, 0x0040);
    if (!tag)
        return QString();
    const QString text = tag->GetValueText(GetSpecificCharacterSet());
    return text.size() > 2 ? QStringLiteral("O") : text.trimmed();
}

QString CTagArray::GetAcquisitionDate() const
{
    // Falls back to (0008,0021) only when (0008,0022) is absent, so a present but empty
    // (0008,0022) gives an empty result.
    return FindTag(0x0008, 0x0022) ? GetAttributeText(0x0008, 0x0022) : GetAttributeText(0x0008, 0x0021);
}

QString CTagArray::GetAcquisitionTime() const
{
    // Uses the same fallback, from (0008,0032) to (0008,0031).
    return FindTag(0x0008, 0x0032) ? GetAttributeText(0x0008, 0x0032) : GetAttributeText(0x0008, 0x0031);
}

// Transfer syntax.

QString CTagArray::GetTransferSyntaxUID() const
{
    const CDicomTag* tag = FindTag(0x0002, 0x0010);
    if (!tag)
        return QString();
    // Strips trailing NULs as well as blanks, as CompressionNameForTransferSyntax does, so padded
    // values still compare equal.
    QString text = tag->GetValueText(QString());
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == QChar(0)))
        text.chop(1);
    return text.trimmed();
}

// Matches the UID against the list without regard to case; false when no UID is present.
bool CTagArray::TransferSyntaxIn(const char* const* uids, size_t count) const
{
    const QString uid = GetTransferSyntaxUID();
    if (uid.isEmpty())
        return false;
    for (size_t i = 0; i < count; ++i)
        if (uid.compare(QLatin1String(uids[i]), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {
// Each list feeds one Is...TransferSyntax test. kJpeg2000 holds only the lossy UID, because the
// lossless one has its own list.
constexpr const char* kRle[] = {"1.2.840.10008.1.2.5"};
constexpr const char* kJpegLossy[] = {
    "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.52", "1.2.840.10008.1.2.4.53",
    "1.2.840.10008.1.2.4.54", "1.2.840.10008.1.2.4.55", "1.2.840.10008.1.2.4.56", "1.2.840.10008.1.2.4.60",
    "1.2.840.10008.1.2.4.61", "1.2.840.10008.1.2.4.62", "1.2.840.10008.1.2.4.63", "1.2.840.10008.1.2.4.64"};
constexpr const char* kJpegLossless[] = {"1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.58",
                                         "1.2.840.10008.1.2.4.59", "1.2.840.10008.1.2.4.65",
                                         "1.2.840.10008.1.2.4.66", "1.2.840.10008.1.2.4.70"};
constexpr const char* kJpegLsLossy[] = {"1.2.840.10008.1.2.4.81"};
constexpr const char* kJpegLsLossless[] = {"1.2.840.10008.1.2.4.80"};
constexpr const char* kJpeg2000[] = {"1.2.840.10008.1.2.4.91"};
constexpr const char* kJpeg2000Lossless[] = {"1.2.840.10008.1.2.4.90"};
} // namespace

bool CTagArray::IsRleTransferSyntax() const { return TransferSyntaxIn(kRle, std::size(kRle)); }
bool CTagArray::IsJpegLossyTransferSyntax() const { return TransferSyntaxIn(kJpegLossy, std::size(kJpegLossy)); }
bool CTagArray::IsJpegLosslessTransferSyntax() const
{
    return TransferSyntaxIn(kJpegLossless, std::size(kJpegLossless));
}
bool CTagArray::IsJpegLsLossyTransferSyntax() const { return TransferSyntaxIn(kJpegLsLossy, std::size(kJpegLsLossy)); }
bool CTagArray::IsJpegLsLosslessTransferSyntax() const
{
    return TransferSyntaxIn(kJpegLsLossless, std::size(kJpegLsLossless));
}
bool CTagArray::IsJpeg2000TransferSyntax() const { return TransferSyntaxIn(kJpeg2000, std::size(kJpeg2000)); }
bool CTagArray::IsJpeg2000LosslessTransferSyntax() const
{
    return TransferSyntaxIn(kJpeg2000Lossless, std::size(kJpeg2000Lossless));
}

// True without checking the UID when there is no transfer syntax element or the header is
// big-endian. Otherwise any UID outside the compressed lists, including an unknown one, counts as
// uncompressed.
bool CTagArray::IsUncompressed() const
{
    if (FindTag(0x0002, 0x0010) == nullptr || !m_littleEndian)
        return true;
    return !(IsRleTransferSyntax() || IsJpegLossyTransferSyntax() || IsJpegLosslessTransferSyntax()
             || IsJpegLsLossyTransferSyntax() || IsJpegLsLosslessTransferSyntax() || IsJpeg2000TransferSyntax()
             || IsJpeg2000LosslessTransferSyntax());
}

// Photometric interpretation.

bool CTagArray::GetPhotometricTerm(QString& term) const
{
    // False leaves `term` untouched; true comes with a trimmed term that may be empty.
    const CDicomTag* tag = FindTag(0x0028, 0x0004);
    if (!tag)
        return false;
    term = tag->GetValueText(QString()).trimmed();
    return true;
}

namespace {
// An exact, case-sensitive match of the trimmed (0028,0004) text. `listed` tells whether the
// element exists, so callers can fall back on other fields when it does not.
bool TermIs(const CTagArray& tags, const char* wanted, bool& listed)
{
    QString term;
    listed = false;
    const CDicomTag* tag = tags.FindTag(0x0028, 0x0004);
    if (!tag)
        return false;
    listed = true;
    term = tag->GetValueText(QString()).trimmed();
    return term == QLatin1String(wanted);
}
bool TermIs(const CTagArray& tags, const char* wanted)
{
    bool listed;
    return TermIs(tags, wanted, listed);
}
} // namespace

bool CTagArray::IsRGB() const
{
    bool listed;
    const bool is = TermIs(*this, "RGB", listed);
    // Without a photometric element, three samples per pixel count as RGB.
    return listed ? is : m_samplesPerPixel == 3;
}
bool CTagArray::IsHSV() const { return TermIs(*this, "HSV"); }
bool CTagArray::IsCMYK() const { return TermIs(*this, "CMYK"); }
bool CTagArray::IsARGB() const { return TermIs(*this, "ARGB"); }
bool CTagArray::IsRGBA() const { return TermIs(*this, "RGBA"); }
bool CTagArray::IsYBRFull() const { return TermIs(*this, "YBR_FULL"); }
bool CTagArray::IsYBRFull422() const { return TermIs(*this, "YBR_FULL_422"); }
bool CTagArray::IsYBRPartial422() const { return TermIs(*this, "YBR_PARTIAL_422"); }
bool CTagArray::IsYBRICT() const { return TermIs(*this, "YBR_ICT"); }
bool CTagArray::IsYBRRCT() const { return TermIs(*this, "YBR_RCT"); }
bool CTagArray::IsMonochrome1() const { return TermIs(*this, "MONOCHROME1"); }

bool CTagArray::IsPaletteColor() const
{
    bool listed;
    const bool is = TermIs(*this, "PALETTE COLOR", listed);
    if (listed)
        return is;
    // Without a photometric element, one sample (or none given) together with a loaded blue table
    // counts as palette colour; only the blue table is looked at.
    return (m_samplesPerPixel == 0 || m_samplesPerPixel == 1) && !m_blueTable.isEmpty();
}

bool CTagArray::IsMonochrome2() const
{
    bool listed;
    const bool is = TermIs(*this, "MONOCHROME2", listed);
    if (listed)
        return is;
    // Without a photometric element, more than 8 bits allocated counts as MONOCHROME2 whatever the
    // sample count. Otherwise it needs a non-zero bit count, one sample and no blue table.
    return m_bitsAllocated > 8
           || (m_bitsAllocated != 0 && (m_samplesPerPixel == 0 || m_samplesPerPixel == 1) && m_blueTable.isEmpty());
}

bool CTagArray::IsUltrasound() const
{
    // Compares the trimmed modality without regard to case.
    return GetModality().compare(QLatin1String("US"), Qt::CaseInsensitive) == 0;
}

// VOI LUT.

bool CTagArray::HasVoiLut() const
{
    // Checks only the first item of (0028,3010): it needs a 6-byte US or SS descriptor and a US,
    // SS or OW table.
    const CDicomTag* sequence = FindTag(0x0028, 0x3010);
    if (!sequence || sequence->GetChildCount() == 0)
        return false;
    const CDicomTag* item = sequence->GetChild(0);
    const CDicomTag* descriptor = FindChild(item, 0x0028, 0x3002);
    const CDicomTag* data = FindChild(item, 0x0028, 0x3006);
    if (!descriptor || !data || descriptor->GetLength() != 6 || !descriptor->GetValue())
        return false;
    const QString dvr = descriptor->GetVR();
    const QString lvr = data->GetVR();
    return (dvr == QLatin1String("US") || dvr == QLatin1String("SS"))
           && (lvr == QLatin1String("US") || lvr == QLatin1String("SS") || lvr == QLatin1String("OW"));
}

// Reads item itemIndex of (0028,3010) into `values`, one value per 16-bit word, and `firstMapped`
// from the descriptor's second word. The HasVoiLut check looks at the first item whatever
// itemIndex is, and `values` is cleared only after that check passes.
bool CTagArray::GetVoiLut(size_t itemIndex, std::vector<int32_t>& values, int32_t& firstMapped) const
{
    if (!HasVoiLut())
        return false;
    values.clear();
    const CDicomTag* item = FindTag(0x0028, 0x3010)->GetChild(itemIndex);
    if (!item)
        return false;
    const CDicomTag* descriptor = FindChild(item, 0x0028, 0x3002);
    if (!descriptor || descriptor->GetLength() != 6 || !descriptor->GetValue())
        return false;
    const QString dvr = descriptor->GetVR();
    uint16_t word;
    std::memcpy(&word, descriptor->GetValue() + 2, 2);
    // An SS descriptor sign-extends the first mapped value: 0xFFFF gives -1 for SS and 65535
    // otherwise.
    if (dvr == QLatin1String("US") || dvr == QLatin1String("OW"))
        firstMapped = word;
    else if (dvr == QLatin1String("SS"))
        firstMapped = int16_t(word);
    else
        return false;
    const CDicomTag* data = FindChild(item, 0x0028, 0x3006);
    if (!data)
        return false;
    const QString lvr = data->GetVR();
    const bool isSigned = lvr == QLatin1String("SS");
    if (!isSigned && lvr != QLatin1String("US") && lvr != QLatin1String("OW"))
        return false;
    const uint8_t* bytes = data->GetValue();
    // Only whole words are read, so a 7-byte table gives 3 values; an element without a value
    // gives an empty list and true.
    const size_t count = bytes ? data->GetLength() / 2 : 0;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(&word, bytes + 2 * i, 2);
        // SS tables are sign-extended, while US and OW tables are read as unsigned.
        values.push_back(isSigned ? int32_t(int16_t(word)) : int32_t(word));
    }
    return true;
}
