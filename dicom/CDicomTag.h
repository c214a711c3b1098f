#pragma once

#include "dicom/CDicomVR.h"
#include "dicom/CTagData.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CDicomTag;
class CDicomTag7FE0;

// An owning list of elements: the children of an element, the top level of a data set.
using CDicomTagList = std::vector<std::unique_ptr<CDicomTag>>;

// One data element: tag, dictionary name, VR, value and child elements (the items of a sequence,
// the elements of an item, the fragments of encapsulated pixel data).
class CDicomTag
{
public:
    static constexpr uint32_t UndefinedLength = CTagData::UndefinedLength;

    CDicomTag() = default;
    CDicomTag(uint16_t group, uint16_t element);
    CDicomTag(uint16_t group, uint16_t element, uint32_t length, const void* bytes);
    // The value is the text (trimmed unless it is blanks only) encoded under characterSet.
    CDicomTag(uint16_t group, uint16_t element, const QString& text, const QString& characterSet);
    // Deep copy. Copying a pixel element this way gives a plain element; use Clone() to keep the frames.
    CDicomTag(const CDicomTag& source);
    CDicomTag& operator=(const CDicomTag& source);
    virtual ~CDicomTag();

    // A deep copy of the same dynamic type (a pixel element keeps its frames).
    virtual std::unique_ptr<CDicomTag> Clone() const;
    // Null unless this is the pixel element class.
    virtual CDicomTag7FE0* AsPixelTag() { return nullptr; }
    virtual const CDicomTag7FE0* AsPixelTag() const { return nullptr; }
    // A plain element holds no frames.
    virtual size_t GetFrameCount() const { return 0; }

    // A node for an item, a delimiter or a fragment (group FFFE) as the reader makes them: the tag
    // and nothing else, without the dictionary lookups of SetTagNumber (such tags have no VR, and
    // GetName looks the name up when asked). Keeps the many items of a large sequence light.
    static std::unique_ptr<CDicomTag> MakeItemNode(uint16_t group, uint16_t element);

    // Empties every field without deleting the children (they are released from the list).
    void Reset();
    // Frees the value and the children, then Reset.
    void Clear();

    uint16_t GetGroup() const { return m_group; }
    uint16_t GetElement() const { return m_element; }
    // Clears the element, then sets tag, dictionary VR and name (group length: "UL", 4 zero bytes).
    bool SetTagNumber(uint16_t group, uint16_t element);
    bool SetTagAndValue(uint16_t group, uint16_t element, uint32_t length, const void* bytes);

    // Value storage; each copies the caller's bytes and pads to even length.
    void SetValue(uint32_t length, const void* bytes);
    bool ReplaceValue(uint32_t length, const void* bytes);
    // Room for a value of length bytes that the caller fills, then pads (PadValue): a large value
    // read from a file goes straight into it. Null when it cannot be allocated.
    uint8_t* AllocateValue(uint32_t length);
    // ReplaceValue with the length the element already holds.
    bool LoadValue(const void* bytes);
    void PadValue();

    // The length in use; 0xFFFFFFFF for an undefined length.
    uint32_t GetLength() const { return m_value.GetLength(); }
    // Sets the length alone (the reader, sequences, items); a buffer of another size is dropped.
    void SetLength(uint32_t length) { m_value.SetLength(length); }
    // True when the explicit-VR encoding of this element uses the 32-bit length form.
    bool HasLongLength() const;

    // The raw value bytes; null / empty when there is no buffer.
    const uint8_t* GetValue() const { return m_value.GetData(); }
    uint8_t* GetValue() { return m_value.GetData(); }
    QByteArrayView GetValueView() const { return m_value.GetView(); }
    const CTagData& GetTagData() const { return m_value; }
    CTagData& GetTagData() { return m_value; }

    void SetVR(const QString& text) { m_vr.SetVR(text); }
    QString GetVR() const { return m_vr.GetVR(); }
    // The VR as its two-byte code (0 when empty or not two ASCII characters) and its facts.
    CDicomVR::Code GetVRCode() const { return m_vr.GetCode(); }
    void SetVRCode(CDicomVR::Code code) { m_vr.SetCode(code); }
    vrfacts::VrFacts GetVRFacts() const { return m_vr.GetFacts(); }
    bool IsVR(char first, char second) const { return m_vr.Is(first, second); }
    const CDicomVR& GetVRObject() const { return m_vr; }
    CDicomVR& GetVRObject() { return m_vr; }
    bool IsAT() const { return m_vr.IsAT(); }

    // The dictionary name, looked up anew.
    QString GetName() const;
    // The name stored when the tag number was set (made into text when asked for).
    QString GetStoredName() const;
    void SetName(const QString& name);

    uint32_t GetValuePosition() const { return m_valuePosition; }
    void SetValuePosition(uint32_t position) { m_valuePosition = position; }

    // Deep assignment (into a temporary first, so the source may be inside this tree).
    // The element's parent becomes the source's parent.
    void CopyFrom(const CDicomTag& source);
    // Every child's parent (through nested sequences) points at its owner.
    void SetParents();

    // Child list.
    CDicomTag* GetParent() const { return m_parent; }
    void SetParent(CDicomTag* parent) { m_parent = parent; }
    // Takes ownership and appends; a null child is ignored.
    void AddChild(std::unique_ptr<CDicomTag> child);
    // Inserts a copy in tag order, or copies onto the child of the same tag.
    bool InsertChild(const CDicomTag* element);
    // Takes ownership and inserts at index (clamped to the end).
    void InsertChildAt(size_t index, std::unique_ptr<CDicomTag> child);
    // Removes and returns the child at index (null when out of range); its parent becomes null.
    std::unique_ptr<CDicomTag> TakeChild(size_t index);
    bool RemoveChild(size_t index) { return TakeChild(index) != nullptr; }
    void RemoveAllChildren() { m_children.reset(); }
    CDicomTag* GetChild(size_t index) const
    {
        return index < GetChildCount() ? (*m_children)[index].get() : nullptr;
    }
    size_t GetChildCount() const { return m_children ? m_children->size() : 0; }
    const CDicomTagList& GetChildren() const;
    // The first child with this tag (an item's element), or null.
    CDicomTag* FindChild(uint16_t group, uint16_t element) const;

    // A compact byte form of the element and its subtree, for a header that is kept but seldom
    // read: Unpack gives back an element equal in every field (tag, stored name, VR and its
    // texts, length, value bytes, value position, children). False, with nothing appended, for
    // a tree that holds a pixel element (its frames have no such form). With `shared`, a value
    // held on the heap (CTagData::SharedFrom bytes or more) is appended to it (its bytes shared,
    // not copied) and only its index packed.
    bool Pack(QByteArray& out, std::vector<CTagData>* shared = nullptr) const;
    // Reads one element written by Pack from [*at, end) and moves *at past it; null when the
    // bytes do not hold one. `shared`: the values Pack appended to.
    static std::unique_ptr<CDicomTag> Unpack(const char** at, const char* end,
                                             const std::vector<CTagData>* shared = nullptr);

    // Equality of tag, VR, length, value bytes and children (names and positions ignored).
    static bool IsEqual(const CDicomTag* a, const CDicomTag* b);
    static QString GetDictionaryVR(uint16_t group, uint16_t element);
    static QString GetDictionaryName(uint16_t group, uint16_t element);
    // Repeating groups: 0x54xx -> 0x5400, 0x6000..0x6FFF -> 0x6000.
    static uint16_t FoldGroup(uint16_t group);

    // Value access and display text.
    QString GetValueText(const QString& characterSet) const;
    // The first maxChars characters of GetValueText, built without formatting the rest of the
    // value (a multi-megabyte number array costs only what is shown). `numbersFormatted`, when
    // given, receives how many numbers were turned into text.
    QString GetValueTextPrefix(const QString& characterSet, qsizetype maxChars,
                               size_t* numbersFormatted = nullptr) const;
    // The text of a list cell: GetValueText when shorter than 8,192 characters, else its first
    // 8,188 characters followed by "...".
    QString GetValueTextCapped(const QString& characterSet) const;
    static constexpr qsizetype ValueTextCutAt = 8192;
    static constexpr qsizetype ValueTextKept = 8188;
    // The value followed by a NUL (QByteArray keeps the terminator); empty without a buffer.
    QByteArray GetValueCopy() const;
    int32_t GetInteger() const;
    double GetFloat() const;
    int32_t GetIntegerFromText() const;
    double GetFloatFromText() const;
    // True for tags whose values may be offered for editing as text.
    static bool IsTextValueTag(uint16_t group, uint16_t element);

protected:
    // Copies everything but the frames; children are cloned. Used by the copy operations.
    void CopyTreeFrom(const CDicomTag& source);
    void SwapContents(CDicomTag& other) noexcept;

private:
    // The dictionary's VR and name for the tag (group length: "UL", 4 zero bytes), on an element
    // without VR, name or value.
    bool SetDictionaryFacts();
    // The list, made with the first child (most elements have none).
    CDicomTagList& ChildList();

    // The name's index: an entry of the dictionary's table, or one of these.
    static constexpr uint32_t kNoName = 0xFFFFFFFFu;
    static constexpr uint32_t kGroupLengthName = 0xFFFFFFFEu;

    uint16_t m_group = 0;
    uint16_t m_element = 0;
    uint32_t m_valuePosition = 0;
    // The name's index below goes into the VR's tail padding: a header holds thousands of
    // elements, and at 88 bytes each is one allocation size class smaller than at 104.
    [[no_unique_address]] CDicomVR m_vr;
    // The name: the dictionary entry's at m_nameIndex, otherwise m_name (held only for a name
    // given by SetName: nearly every element is named by the dictionary).
    uint32_t m_nameIndex = kNoName;
    std::unique_ptr<QString> m_name;
    CTagData m_value;
    CDicomTag* m_parent = nullptr;
    std::unique_ptr<CDicomTagList> m_children;
};
