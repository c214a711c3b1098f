#pragma once

#include "dicom/CDicomTag.h"
#include "dicom/CPixelModule.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The top level of a data set: its elements in ascending tag order (owned), the encoding flags,
// and the pixel description (base CPixelModule).
class CTagArray : public CPixelModule
{
public:
    CTagArray() = default;
    // Deep copy of the elements (pixel elements keep their frames), the flags and the description.
    CTagArray(const CTagArray& source);
    CTagArray& operator=(const CTagArray& source);
    ~CTagArray() override;

    // List upkeep.
    // Appends at the end (file order) and takes ownership; null is ignored (true).
    bool AppendTag(std::unique_ptr<CDicomTag> element);
    // Stores a copy in tag order, or copies onto the listed element of that tag. False for null.
    bool InsertTag(const CDicomTag* element);
    // The first top-level element with that tag, or null.
    CDicomTag* FindTag(uint16_t group, uint16_t element) const;
    // Its index, or -1.
    int64_t FindTagIndex(uint16_t group, uint16_t element) const;
    size_t GetTagCount() const { return Tags().size(); }
    CDicomTag* GetTag(size_t index) const
    {
        const CDicomTagList& tags = Tags();
        return index < tags.size() ? tags[index].get() : nullptr;
    }
    const CDicomTagList& GetTags() const { return Tags(); }
    // Removes and returns the element at index (null when out of range).
    std::unique_ptr<CDicomTag> TakeTag(size_t index);
    // Deletes the element at index; false when out of range.
    bool RemoveTagAt(size_t index);
    // Inserts at index (clamped to the end) and takes ownership; null is ignored.
    void InsertTagAt(size_t index, std::unique_ptr<CDicomTag> element);
    // Deletes every element.
    void RemoveAllTags();

    // For a header that is kept but seldom read: its elements wait in the byte form of
    // CDicomTag::Pack (a third of their size as objects) until any call of this class reads or
    // changes the list, from any thread, which unpacks them all once. Elements from the first one
    // that has no packed form (a pixel element with its frames) on stay objects. When `same`
    // holds exactly the bytes the elements pack to (the same elements packed elsewhere), those
    // bytes are shared rather than kept twice. Values beyond an element's own room are not copied
    // into the packed bytes: they stay shared with the values they were packed from (see
    // CTagData). Pointers to elements other than those kept as objects are invalid afterwards.
    // False when no element could be packed.
    bool PackElements(const QByteArray& same = QByteArray());
    bool ElementsPacked() const { return m_packed.load(std::memory_order_acquire); }
    // The packed bytes while the elements wait packed; empty otherwise.
    QByteArray GetPackedElements() const;
    // Plain copies of the top-level elements in order (a pixel element's copy holds no frames),
    // made without unpacking the list: those that wait packed are read from their bytes, their
    // values shared. A header copied from a packed one costs its copy alone. Not while another
    // thread changes or unpacks this list.
    CDicomTagList CopyElements() const;
    // Calls visit with each top-level element in order until it returns false, without unpacking
    // the list: an element that waits packed is read into a temporary for the call. Not while
    // another thread changes or unpacks this list.
    void VisitElements(const std::function<bool(const CDicomTag&)>& visit) const;

    // Encoding flags.
    bool HasMetaGroup() const { return m_hasMetaGroup; }
    void SetHasMetaGroup(bool on) { m_hasMetaGroup = on; }
    bool IsExplicitVR() const { return m_explicitVR; }
    void SetExplicitVR(bool on) { m_explicitVR = on; }
    bool IsLittleEndian() const { return m_littleEndian; }
    void SetLittleEndian(bool on) { m_littleEndian = on; }
    bool GetWriteGroupLengths() const { return m_groupLengths; }
    // Sets the flag alone (the reader).
    void SetGroupLengthsFlag(bool on) { m_groupLengths = on; }
    // Sets the flag; switching it on creates the missing group-length elements.
    void SetWriteGroupLengths(bool on);

    // Group lengths.
    bool RemoveGroupLength(uint16_t group);
    void UpdateGroupLength(uint16_t group);
    void UpdateItemGroupLengths(CDicomTag* sequence, uint16_t group);
    void AddItemGroupLengths(CDicomTag* sequence);

    // Bytes the element takes when written with this data set's flags, header included.
    uint32_t GetEncodedLength(const CDicomTag* element) const;
    uint32_t GetItemEncodedLength(const CDicomTag* item) const;
    // The one rule for the bytes an element takes when written, header included, in the given VR
    // mode (the meta group is always explicit); the writer writes exactly this many. With
    // updateLengths the defined lengths of the sequences and items below it, and the length of
    // native pixel data, are set to their contents first, as the writer needs.
    uint64_t MeasureEncoded(const CDicomTag& element, bool explicitVR, bool updateLengths) const;
    uint64_t MeasureEncodedItem(const CDicomTag& item, bool explicitVR, bool updateLengths) const;
    // Top-level Pixel Data held as native frames, in a transfer syntax without compression.
    bool IsNativePixelData(const CDicomTag& element) const;
    // Bytes written for a native pixel value: the whole value as read (or the frames one after
    // another) and one pad byte for an odd total.
    static uint64_t NativePixelLength(const CDicomTag& element);

    // Attribute accessors: the value text decoded with the data set's character set, trimmed.
    QString GetSpecificCharacterSet() const;
    QString GetPatientName() const;
    QString GetPatientID() const;
    QString GetPatientSex() const;
    QString GetPatientBirthDate() const;
    QString GetAccessionNumber() const;
    QString GetModality() const;
    QString GetStudyDate() const;
    QString GetStudyID() const;
    QString GetStudyInstanceUID() const;
    QString GetStudyDescription() const;
    QString GetStudyDescriptionText() const { return GetStudyDescription(); }
    QString GetSeriesInstanceUID() const;
    QString GetSeriesDescription() const;
    QString GetSeriesDescriptionText() const { return GetSeriesDescription(); }
    QString GetSeriesNumber() const;
    QString GetFrameOfReferenceUID() const;
    QString GetImageType() const;
    QString GetAcquisitionDate() const;
    QString GetAcquisitionTime() const;
    // The trimmed value text of any top-level element under the data set's character set.
    QString GetAttributeText(uint16_t group, uint16_t element) const;

    // Transfer syntax (0002,0010), trimmed of blanks and NULs.
    QString GetTransferSyntaxUID() const;
    bool IsUncompressed() const;
    bool IsRleTransferSyntax() const;
    bool IsJpegLossyTransferSyntax() const;
    bool IsJpegLosslessTransferSyntax() const;
    bool IsJpegLsLossyTransferSyntax() const;
    bool IsJpegLsLosslessTransferSyntax() const;
    bool IsJpeg2000TransferSyntax() const;
    bool IsJpeg2000LosslessTransferSyntax() const;

    // Photometric interpretation (0028,0004).
    bool IsRGB() const;
    bool IsHSV() const;
    bool IsCMYK() const;
    bool IsARGB() const;
    bool IsRGBA() const;
    bool IsYBRFull() const;
    bool IsYBRFull422() const;
    bool IsYBRPartial422() const;
    bool IsYBRICT() const;
    bool IsYBRRCT() const;
    bool IsPaletteColor() const;
    bool IsMonochrome1() const;
    bool IsMonochrome2() const;
    bool IsMonochrome() const { return IsMonochrome1() || IsMonochrome2(); }
    bool IsUltrasound() const;

    // Bits of one native frame of this data set (CPixelModule::NativeFrameBits with its
    // photometric interpretation); 0 without rows, columns or bits allocated.
    uint64_t GetNativeFrameBits() const;

    // VOI LUT Sequence (0028,3010): the first one of the list.
    bool HasVoiLut() const;
    bool GetVoiLut(size_t itemIndex, std::vector<int32_t>& values, int32_t& firstMapped) const;

protected:
    // Photometric term of (0028,0004), trimmed; false when the element is not listed.
    bool GetPhotometricTerm(QString& term) const;
    bool TransferSyntaxIn(const char* const* uids, size_t count) const;

    // The element list, unpacked first when it waits packed.
    CDicomTagList& Tags()
    {
        Unpack();
        return m_tags;
    }
    const CDicomTagList& Tags() const
    {
        Unpack();
        return m_tags;
    }

private:
    void Unpack() const
    {
        if (m_packed.load(std::memory_order_acquire))
            UnpackElements();
    }
    void UnpackElements() const;
    // The packed bytes and their values as they are now (left empty when the list is not packed).
    void SnapshotPacked(QByteArray& packed, std::vector<CTagData>& values) const;

    // Read through Tags(): while the elements wait packed, it holds only those kept as objects.
    mutable CDicomTagList m_tags;
    mutable QByteArray m_packedElements;
    // The heap values of the packed elements, shared with the elements they were packed from.
    mutable std::vector<CTagData> m_packedValues;
    mutable std::atomic<bool> m_packed{false};

protected:
    bool m_hasMetaGroup = false;
    bool m_explicitVR = true;
    bool m_littleEndian = true;
    bool m_groupLengths = true;
};
