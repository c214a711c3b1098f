/*
 * Builds, copies, compares and serialises the element tree. Each CDicomTag holds a tag number, a
 * name (a dictionary index or its own text), a VR, a value in CTagData and an optional owned child
 * list whose members point back through m_parent. Setting a tag number clears the element and
 * fills VR and name from one dictionary lookup on the folded group; the value setters then copy
 * bytes and pad them to even length by the VR's padding rule. Deep copies are built in a temporary
 * with CopyTreeFrom, then exchanged by SwapContents, which re-points the children's parents. Pack
 * writes a flag byte and then the fields in a fixed order, and Unpack reads them back in that same
 * order, recursing for children.
 */
#include "dicom/CDicomTag.h"

#include "dicom/CDicomDictionary.h"
#include "dicom/CharacterSet.h"

#include <cstring>
#include <utility>

// Breaks the build if a new or reordered field makes the element larger than 88 bytes.
static_assert(sizeof(CDicomTag) <= 88, "an element should stay within the 96-byte allocation size class");

namespace
{
// The index of the dictionary's entry for the tag when it has a name.
uint32_t DictionaryNameIndex(const CDictionaryEntry* entry)
{
    // A tag with no entry and an entry with an empty name both give the no-name value, which
    // equals kNoName, so GetStoredName falls back to m_name.
    if (entry == nullptr || entry->name[0] == 0)
        return 0xFFFFFFFFu;
    // The entry's position in Entries(), which is the index GetStoredName later reads the name
    // back from.
    return uint32_t(entry - CDicomDictionary::Entries());
}
} // namespace

CDicomTag::CDicomTag(uint16_t group, uint16_t element) : m_group(group), m_element(element)
{
    // A new element has nothing to clear.
    SetDictionaryFacts();
}

// SetTagAndValue clears the element (nothing to clear here), looks up the dictionary, then copies
// and pads the bytes. A failed copy is not reported: the element keeps its tag but has no value.
CDicomTag::CDicomTag(uint16_t group, uint16_t element, uint32_t length, const void* bytes)
{
    SetTagAndValue(group, element, length, bytes);
}

CDicomTag::CDicomTag(uint16_t group, uint16_t element, const QString& text, const QString& characterSet)
{
    // If trimming empties the text (blanks only), the untrimmed text is used, so a value made only
    // of spaces stays as spaces.
    QString value = text.trimmed();
    if (value.isEmpty())
        value = text;
    QByteArray encoded = EncodeCharacterSetText(value, characterSet, GetDictionaryVR(group, element));
    // Cuts the encoded bytes at the first NUL, so anything after an embedded NUL in the text is
    // dropped.
    const qsizetype nul = encoded.indexOf('\0');
    if (nul >= 0)
        encoded.truncate(nul);
    // An empty result, or one as large as the undefined-length marker, gives an element with the
    // tag and dictionary facts only.
    if (encoded.isEmpty() || encoded.size() >= qsizetype(UndefinedLength))
        SetTagNumber(group, element);
    else
        SetTagAndValue(group, element, static_cast<uint32_t>(encoded.size()), encoded.constData());
}

// CopyTreeFrom never touches m_parent, so the parent is copied here. The copy claims the same
// parent without being in that parent's child list.
CDicomTag::CDicomTag(const CDicomTag& source)
{
    CopyTreeFrom(source);
    m_parent = source.m_parent;
}

CDicomTag& CDicomTag::operator=(const CDicomTag& source)
{
    // Through this base operator only CDicomTag::CopyFrom runs, so the frames of a pixel element
    // are neither copied nor replaced.
    CopyFrom(source);
    return *this;
}

CDicomTag::~CDicomTag() = default;

std::unique_ptr<CDicomTag> CDicomTag::Clone() const
{
    // make_unique of the base type: a derived class keeps its own state only by overriding Clone,
    // as the pixel element does.
    return std::make_unique<CDicomTag>(*this);
}

// Because SetTagNumber is skipped, the name index stays kNoName and the VR stays empty, so
// GetStoredName returns an empty string for such nodes.
std::unique_ptr<CDicomTag> CDicomTag::MakeItemNode(uint16_t group, uint16_t element)
{
    auto node = std::make_unique<CDicomTag>();
    node->m_group = group;
    node->m_element = element;
    return node;
}

void CDicomTag::Reset()
{
    m_group = 0;
    m_element = 0;
    m_name.reset();
    m_nameIndex = kNoName;
    m_vr.Reset();
    m_value = CTagData();
    m_valuePosition = 0;
    // Clearing m_parent means a caller that keeps the element in a tree, such as SetTagNumber,
    // must save the parent and put it back.
    m_parent = nullptr;
    // The list owns its children, so emptying it deletes them.
    m_children.reset();
}

void CDicomTag::Clear()
{
    // Frees the value and drops the children first; Reset then repeats both steps on state that is
    // already empty.
    m_value.Free();
    m_children.reset();
    Reset();
}

// Example: 0x5410 has high byte 0x54 and folds to 0x5400; 0x6002 lies in 0x6000..0x6FFF and folds
// to 0x6000; 0x0028 is returned unchanged.
uint16_t CDicomTag::FoldGroup(uint16_t group)
{
    if ((group & 0xFF00) == 0x5400)
        return 0x5400;
    if (group >= 0x6000 && group <= 0x6FFF)
        return 0x6000;
    return group;
}

QString CDicomTag::GetDictionaryVR(uint16_t group, uint16_t element)
{
    return CDicomDictionary::GetVR(FoldGroup(group), element);
}

QString CDicomTag::GetDictionaryName(uint16_t group, uint16_t element)
{
    return CDicomDictionary::GetName(FoldGroup(group), element);
}

QString CDicomTag::GetStoredName() const
{
    // Checked in this order: the group-length marker, then a dictionary index below the entry
    // count, then the element's own text. An index that passes neither test, such as kNoName,
    // falls through to m_name.
    if (m_nameIndex == kGroupLengthName)
        return QStringLiteral("Group Length");
    if (m_nameIndex < CDicomDictionary::EntryCount())
        return CDicomDictionary::NameText(CDicomDictionary::Entries()[m_nameIndex].name);
    return m_name ? *m_name : QString();
}

void CDicomTag::SetName(const QString& name)
{
    // An empty name stores nothing. Either way the dictionary index is dropped, so GetStoredName
    // returns this text, or empty.
    m_name = name.isEmpty() ? nullptr : std::make_unique<QString>(name);
    m_nameIndex = kNoName;
}

QString CDicomTag::GetName() const
{
    // Ignores the stored name and any SetName text, and looks the tag up in the dictionary each
    // call.
    return GetDictionaryName(m_group, m_element);
}

bool CDicomTag::SetTagNumber(uint16_t group, uint16_t element)
{
    // Clear resets m_parent, so the parent is saved and restored: renumbering an element keeps it
    // in its place in the tree.
    CDicomTag* parent = m_parent;
    Clear();
    m_parent = parent;
    m_group = group;
    m_element = element;
    // The result is false only when the group-length default value cannot be assigned.
    return SetDictionaryFacts();
}

bool CDicomTag::SetDictionaryFacts()
{
    const uint16_t group = m_group;
    const uint16_t element = m_element;
    // Element 0000 of any group is treated as a group length, with VR UL, the fixed group-length
    // name and a 4-byte zero value, and no dictionary lookup.
    if (element == 0x0000) {
        m_vr.SetCode(vrfacts::Code('U', 'L'));
        m_nameIndex = kGroupLengthName;
        static constexpr uint8_t kZero[4] = {0, 0, 0, 0};
        return m_value.Assign(kZero, 4);
    }
    // One look-up for both the VR and the name; the name becomes text only when asked for.
    const CDictionaryEntry* entry = CDicomDictionary::Find(FoldGroup(group), element);
    // A tag missing from the dictionary keeps an empty VR and kNoName, and still counts as
    // success.
    if (entry == nullptr)
        return true;
    const char* vr = entry->vr;
    // An exactly two-character VR uses the character overload. Any other non-empty text is stored
    // as a string. An empty VR leaves m_vr untouched.
    if (vr[0] != 0 && vr[1] != 0 && vr[2] == 0)
        m_vr.SetVR(vr[0], vr[1]);
    else if (vr[0] != 0)
        m_vr.SetVR(QString::fromLatin1(vr));
    m_nameIndex = DictionaryNameIndex(entry);
    return true;
}

bool CDicomTag::SetTagAndValue(uint16_t group, uint16_t element, uint32_t length, const void* bytes)
{
    if (!SetTagNumber(group, element))
        return false;
    // With no bytes, the element keeps what SetTagNumber gave it: the 4 zero bytes of a group
    // length, otherwise no value. PadValue changes nothing when the length is even or there is no
    // buffer.
    if (bytes == nullptr || length == 0) {
        PadValue();
        return true;
    }
    // A failed copy leaves the element without a value, but the tag and dictionary facts stay set.
    if (!m_value.Assign(bytes, length)) {
        m_value.Free();
        return false;
    }
    PadValue();
    return true;
}

void CDicomTag::SetValue(uint32_t length, const void* bytes)
{
    // Unlike ReplaceValue: a null pointer leaves the old value in place, a zero length frees it,
    // and a failed Assign is silent.
    if (bytes == nullptr)
        return;
    if (length == 0) {
        m_value.Free();
        return;
    }
    if (m_value.Assign(bytes, length))
        PadValue();
}

bool CDicomTag::ReplaceValue(uint32_t length, const void* bytes)
{
    // Null and zero are refused and the current value is kept. The undefined-length marker is
    // refused too, but it frees the current value.
    if (bytes == nullptr || length == 0)
        return false;
    if (length == UndefinedLength) {
        m_value.Free();
        return false;
    }
    // The old value is freed before the copy, so it is gone even when Assign fails.
    m_value.Free();
    if (!m_value.Assign(bytes, length))
        return false;
    PadValue();
    return true;
}

uint8_t* CDicomTag::AllocateValue(uint32_t length)
{
    return m_value.Allocate(length);
}

bool CDicomTag::LoadValue(const void* bytes)
{
    // An undefined length gives no byte count to copy. Otherwise the length set earlier (for
    // example by SetLength) decides how many bytes are read from bytes.
    if (GetLength() == UndefinedLength)
        return false;
    return ReplaceValue(GetLength(), bytes);
}

bool CDicomTag::HasLongLength() const
{
    // Items and delimiters (group FFFE) count as long whatever their VR; for other groups the VR's
    // facts decide.
    return m_group == 0xFFFE || m_vr.GetFacts().longLength;
}

void CDicomTag::PadValue()
{
    const uint32_t length = GetLength();
    // Example: a 5-byte value whose VR pads with blanks becomes 6 bytes ending in a space. An even
    // length, an undefined length, a length with no buffer, or a VR with no blank or NUL padding
    // is left alone. A failed append frees the value.
    if (length == UndefinedLength || (length & 1u) == 0 || !m_value.HasBuffer())
        return;
    uint8_t pad;
    switch (m_vr.GetFacts().padding) {
    case vrfacts::Padding::Blank:
        pad = ' ';
        break;
    case vrfacts::Padding::Nul:
        pad = 0;
        break;
    default:
        return;
    }
    if (!m_value.AppendByte(pad))
        m_value.Free();
}

void CDicomTag::CopyTreeFrom(const CDicomTag& source)
{
    // m_parent is left alone here; callers set it.
    m_group = source.m_group;
    m_element = source.m_element;
    m_name = source.m_name ? std::make_unique<QString>(*source.m_name) : nullptr;
    m_nameIndex = source.m_nameIndex;
    m_vr = source.m_vr;
    m_valuePosition = source.m_valuePosition;
    // The value is copied by CTagData's assignment.
    m_value = source.m_value;
    m_children.reset();
    // Children are cloned, so pixel children keep their frames, and each clone's parent becomes
    // this element. Null entries in the source list are skipped, so the copy can have fewer
    // children than the source.
    if (source.GetChildCount() == 0)
        return;
    CDicomTagList& children = ChildList();
    children.reserve(source.m_children->size());
    for (const auto& child : *source.m_children) {
        if (!child)
            continue;
        children.push_back(child->Clone());
        children.back()->m_parent = this;
    }
}

const CDicomTagList& CDicomTag::GetChildren() const
{
    // One shared empty list lets callers iterate over the many elements that have no children
    // without allocating m_children.
    static const CDicomTagList kNone;
    return m_children ? *m_children : kNone;
}

CDicomTag* CDicomTag::FindChild(uint16_t group, uint16_t element) const
{
    // A linear scan that returns the first match and skips null entries.
    for (const auto& child : GetChildren())
        if (child && child->GetGroup() == group && child->GetElement() == element)
            return child.get();
    return nullptr;
}

CDicomTagList& CDicomTag::ChildList()
{
    if (!m_children)
        m_children = std::make_unique<CDicomTagList>();
    return *m_children;
}

void CDicomTag::SwapContents(CDicomTag& other) noexcept
{
    // m_parent is not swapped. After the child lists change owners, each side's children are
    // pointed at their new owner, because a moved list still points at the old one.
    std::swap(m_group, other.m_group);
    std::swap(m_element, other.m_element);
    std::swap(m_name, other.m_name);
    std::swap(m_nameIndex, other.m_nameIndex);
    std::swap(m_vr, other.m_vr);
    m_value.Swap(other.m_value);
    std::swap(m_valuePosition, other.m_valuePosition);
    std::swap(m_children, other.m_children);
    for (auto& child : GetChildren())
        child->m_parent = this;
    for (auto& child : other.GetChildren())
        child->m_parent = &other;
}

void CDicomTag::CopyFrom(const CDicomTag& source)
{
    // Decide the parent before anything changes: an element that already sits in a tree keeps
    // its place; a free-standing one takes the source's parent unless the source lies inside it.
    CDicomTag* parent = m_parent;
    // Walks up from the source. If this element is among the source's ancestors, the source's
    // parent lies in the subtree about to be replaced and destroyed, so the parent stays null.
    if (parent == nullptr) {
        bool inside = false;
        for (const CDicomTag* p = &source; p != nullptr; p = p->m_parent)
            if (p == this) {
                inside = true;
                break;
            }
        if (!inside)
            parent = source.m_parent;
    }
    // Build the copy aside first, so a source inside this tree (or holding it) is read whole.
    CDicomTag copy;
    // After the swap, copy holds the old contents and destroys them at the end of this scope,
    // which is after the source has been read in full.
    copy.CopyTreeFrom(source);
    SwapContents(copy);
    // SwapContents leaves m_parent as it was, so this sets the parent decided above.
    m_parent = parent;
}

void CDicomTag::SetParents()
{
    // Recurses depth first; the recursion is as deep as the tree is nested.
    for (auto& child : GetChildren()) {
        child->m_parent = this;
        child->SetParents();
    }
}

void CDicomTag::AddChild(std::unique_ptr<CDicomTag> child)
{
    if (!child)
        return;
    child->m_parent = this;
    ChildList().push_back(std::move(child));
}

void CDicomTag::InsertChildAt(size_t index, std::unique_ptr<CDicomTag> child)
{
    if (!child)
        return;
    CDicomTagList& children = ChildList();
    // Example: index 10 on a list of 3 children inserts at position 3, the end.
    if (index > children.size())
        index = children.size();
    child->m_parent = this;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
}

std::unique_ptr<CDicomTag> CDicomTag::TakeChild(size_t index)
{
    // Without a child list the count is 0, so m_children is never dereferenced here.
    if (index >= GetChildCount())
        return nullptr;
    std::unique_ptr<CDicomTag> child = std::move((*m_children)[index]);
    m_children->erase(m_children->begin() + static_cast<std::ptrdiff_t>(index));
    // A null slot is still erased, and RemoveChild then reports false for it.
    if (child)
        child->m_parent = nullptr;
    return child;
}

bool CDicomTag::InsertChild(const CDicomTag* element)
{
    if (element == nullptr)
        return false;
    const CDicomTagList& children = GetChildren();
    // Looks for the same tag anywhere in the list first. A match is overwritten by CopyFrom, which
    // keeps its place and its parent because it already sits in this tree.
    for (auto& child : children) {
        if (child->m_group == element->m_group && child->m_element == element->m_element) {
            child->CopyFrom(*element);
            return true;
        }
    }
    // Skips smaller groups, then smaller elements within the same group; the order holds only if
    // the list is already sorted. Example: with children (0008,0020) and (0010,0010), the element
    // (0008,0030) lands at position 1.
    size_t pos = 0;
    while (pos < children.size() && children[pos]->m_group < element->m_group)
        ++pos;
    while (pos < children.size() && children[pos]->m_group == element->m_group
           && children[pos]->m_element < element->m_element)
        ++pos;
    // Clone keeps the dynamic type, so an inserted pixel element keeps its frames.
    InsertChildAt(pos, element->Clone());
    return true;
}

bool CDicomTag::IsEqual(const CDicomTag* a, const CDicomTag* b)
{
    // A null on either side, including two nulls, compares unequal.
    if (a == nullptr || b == nullptr)
        return false;
    if (a->m_group != b->m_group || a->m_element != b->m_element || a->GetLength() != b->GetLength()
        || a->GetChildCount() != b->GetChildCount())
        return false;
    // Two-character VRs compare by their codes; only other texts are made into strings.
    const CDicomVR::Code codeA = a->GetVRCode();
    const CDicomVR::Code codeB = b->GetVRCode();
    // When both codes are non-zero they decide. If either code is 0 (an empty VR, or one that is
    // not two ASCII characters), the VR texts are compared instead.
    if (codeA != 0 && codeB != 0 ? codeA != codeB : a->GetVR() != b->GetVR())
        return false;
    for (size_t i = 0; i < a->GetChildCount(); ++i)
        if (!IsEqual(a->GetChild(i), b->GetChild(i)))
            return false;
    const uint32_t length = a->GetLength();
    // Equal lengths count as equal when there are no bytes to compare or either side has no
    // buffer, so only two present buffers are compared byte by byte.
    if (length == 0 || !a->m_value.HasBuffer() || !b->m_value.HasBuffer())
        return true;
    return std::memcmp(a->m_value.GetData(), b->m_value.GetData(), length) == 0;
}

namespace
{
// Flags of a packed element.
constexpr uint8_t kPackDictionaryName = 1;  // the name is the dictionary's entry for the tag
constexpr uint8_t kPackOwnName = 2;         // a name index of its own follows
constexpr uint8_t kPackStoredName = 4;      // a name text follows
constexpr uint8_t kPackVRTexts = 8;         // the VR's two texts follow
constexpr uint8_t kPackBuffer = 16;         // the value bytes follow
constexpr uint8_t kPackChildren = 32;       // a child count and the children follow
constexpr uint8_t kPackSharedBuffer = 64;   // the index of the value in the shared values follows

// Writes the value's bytes in host byte order at any alignment. GetRaw reads them back with
// memcpy, which does not need alignment.
template <typename T>
void PutRaw(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool GetRaw(const char** at, const char* end, T& value)
{
    // Fails without moving *at when fewer than sizeof(T) bytes remain, so a truncated buffer stops
    // Unpack.
    if (end - *at < static_cast<std::ptrdiff_t>(sizeof value))
        return false;
    std::memcpy(&value, *at, sizeof value);
    *at += sizeof value;
    return true;
}

// A 32-bit count of UTF-16 units followed by those units as raw bytes. Example: "UL" takes 4 + 2 ×
// 2 = 8 bytes.
void PutText(QByteArray& out, const QString& text)
{
    PutRaw(out, uint32_t(text.size()));
    out.append(reinterpret_cast<const char*>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
}

bool GetText(const char** at, const char* end, QString& text)
{
    uint32_t size = 0;
    // The product is taken in 64 bits, so size × 2 cannot overflow before the bounds check.
    if (!GetRaw(at, end, size) || uint64_t(end - *at) < uint64_t(size) * sizeof(QChar))
        return false;
    text = QString(reinterpret_cast<const QChar*>(*at), qsizetype(size));
    *at += qsizetype(size) * qsizetype(sizeof(QChar));
    return true;
}

uint32_t DictionaryNameIndexOf(uint16_t group, uint16_t element)
{
    return DictionaryNameIndex(CDicomDictionary::Find(CDicomTag::FoldGroup(group), element));
}

// Searches the whole subtree, because a pixel element nested in an item would make the tree
// unpackable too.
bool HoldsPixelElement(const CDicomTag& tag)
{
    if (tag.AsPixelTag() != nullptr)
        return true;
    for (const auto& child : tag.GetChildren())
        if (child && HoldsPixelElement(*child))
            return true;
    return false;
}
} // namespace

bool CDicomTag::Pack(QByteArray& out, std::vector<CTagData>* shared) const
{
    if (HoldsPixelElement(*this))
        return false;
    uint8_t flags = 0;
    // An index that the tag's own lookup gives again is stored as a flag only, and Unpack
    // recomputes it. Any other index, such as the group-length marker, is written out.
    if (m_nameIndex != kNoName)
        flags |= m_nameIndex == DictionaryNameIndexOf(m_group, m_element) ? kPackDictionaryName : kPackOwnName;
    if (m_name)
        flags |= kPackStoredName;
    if (m_vr.HasTexts())
        flags |= kPackVRTexts;
    // A value held on the heap stays shared with the element packed rather than copied into the
    // bytes: packing a header never holds its values twice.
    const bool byIndex = shared != nullptr && m_value.IsShared();
    if (byIndex)
        flags |= kPackSharedBuffer;
    else if (m_value.HasBuffer())
        flags |= kPackBuffer;
    if (GetChildCount() != 0)
        flags |= kPackChildren;
    // The fixed header of every packed element, in the order Unpack reads it. The length is
    // written even without a buffer, so a length-only value can be restored.
    PutRaw(out, m_group);
    PutRaw(out, m_element);
    PutRaw(out, m_valuePosition);
    PutRaw(out, flags);
    PutRaw(out, m_vr.GetOwnCode());
    PutRaw(out, m_vr.GetAlternativeCode());
    PutRaw(out, m_value.GetLength());
    if (flags & kPackOwnName)
        PutRaw(out, m_nameIndex);
    if (flags & kPackStoredName)
        PutText(out, *m_name);
    if (flags & kPackVRTexts) {
        PutText(out, m_vr.GetOwnText());
        PutText(out, m_vr.GetAlternativeVR());
    }
    if (flags & kPackBuffer)
        out.append(m_value.GetView());
    if (flags & kPackSharedBuffer) {
        // The vector's size before the push is the index where this value lands.
        PutRaw(out, uint32_t(shared->size()));
        shared->push_back(m_value);
    }
    if (flags & kPackChildren) {
        // Each child is packed right after the count, depth first. Their results go unchecked: the
        // subtree test above has already ruled out pixel elements.
        PutRaw(out, uint32_t(GetChildCount()));
        for (const auto& child : GetChildren())
            child->Pack(out, shared);
    }
    return true;
}

std::unique_ptr<CDicomTag> CDicomTag::Unpack(const char** at, const char* end, const std::vector<CTagData>* shared)
{
    // On any failure the partly built tree is destroyed and null is returned, but *at has already
    // moved past whatever was read.
    auto tag = std::make_unique<CDicomTag>();
    uint8_t flags = 0;
    CDicomVR::Code code = 0;
    CDicomVR::Code alternativeCode = 0;
    uint32_t length = 0;
    if (!GetRaw(at, end, tag->m_group) || !GetRaw(at, end, tag->m_element) ||
        !GetRaw(at, end, tag->m_valuePosition) || !GetRaw(at, end, flags) || !GetRaw(at, end, code) ||
        !GetRaw(at, end, alternativeCode) || !GetRaw(at, end, length))
        return nullptr;
    // The dictionary index is recomputed from the tag, not read from the bytes.
    if (flags & kPackDictionaryName)
        tag->m_nameIndex = DictionaryNameIndexOf(tag->m_group, tag->m_element);
    if ((flags & kPackOwnName) && !GetRaw(at, end, tag->m_nameIndex))
        return nullptr;
    if (flags & kPackStoredName) {
        QString name;
        if (!GetText(at, end, name))
            return nullptr;
        tag->m_name = std::make_unique<QString>(name);
    }
    QString text;
    QString alternative;
    if ((flags & kPackVRTexts) && (!GetText(at, end, text) || !GetText(at, end, alternative)))
        return nullptr;
    // Without the text flag, both VR texts are restored as empty strings.
    tag->m_vr.Restore(code, alternativeCode, text, alternative);
    if (flags & kPackBuffer) {
        // The undefined-length marker, and a length longer than the bytes that remain, are refused
        // before anything is copied.
        if (length == UndefinedLength || uint64_t(end - *at) < length || !tag->m_value.Assign(*at, length))
            return nullptr;
        *at += length;
    } else if (flags & kPackSharedBuffer) {
        uint32_t index = 0;
        // The index must lie inside the vector, and the value there must have the length from the
        // header.
        if (!GetRaw(at, end, index) || shared == nullptr || index >= shared->size()
            || (*shared)[index].GetLength() != length)
            return nullptr;
        tag->m_value = (*shared)[index];
    } else {
        // No bytes follow, so only the length is restored.
        tag->m_value.SetLength(length);
    }
    if (flags & kPackChildren) {
        uint32_t count = 0;
        if (!GetRaw(at, end, count))
            return nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            std::unique_ptr<CDicomTag> child = Unpack(at, end, shared);
            if (!child)
                return nullptr;
            // AddChild also sets each child's parent to the new element.
            tag->AddChild(std::move(child));
        }
    }
    return tag;
}
